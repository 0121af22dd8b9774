/*
 * Prepares the texts shown for a fault and turns a non-finite result into an exception. Conversion
 * errors keep the full text in their message and add a shortened form for display when the quoted
 * text is long. The error box's final wording and title are made here too.
 */
#include "Exceptions.h"

#include <cmath>

namespace mb {

namespace {

constexpr qsizetype shownHead = 200;
constexpr qsizetype shownTail = 20;

EConvertError quoting(const QString &pattern, const QString &text)
{
    const QString shown = shortenedText(text);
    // A cut text is always shorter, since 222 characters already become 221, so equal sizes mean
    // nothing was cut.
    if (shown.size() == text.size())
        return EConvertError(pattern.arg(text));
    return EConvertError(pattern.arg(text), pattern.arg(shown));
}

} // namespace

Extended overflowChecked(Extended value)
{
    // The operands are finite, so a result out of range is infinite, never NaN; NaN is refused too.
    if (!std::isfinite(value))
        throw EOverflow();
    return value;
}

QString shortenedText(const QString &text)
{
    if (text.size() <= shownHead + 1 + shownTail)
        return text;
    qsizetype head = shownHead;
    // Cutting after a high surrogate would leave half a character, so the head gives that unit up.
    if (text.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = shownTail;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + u'…' + text.right(tail);
}

EConvertError EConvertError::notAFloat(const QString &text)
{
    return quoting(QStringLiteral("'%1' ist kein gültiger Gleitkommawert"), text);
}

EConvertError EConvertError::notAnInteger(const QString &text)
{
    return quoting(QStringLiteral("'%1' ist kein gültiger Integerwert"), text);
}

QString errorBoxText(const QString &message)
{
    // "!" (33) lies below "." (46) and stays as it is, while "?" (63) still gets a full stop.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString applicationTitle(const QString &programPath)
{
    QString name = programPath;
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

} // namespace mb
