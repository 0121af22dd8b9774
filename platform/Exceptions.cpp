#include "Exceptions.h"

namespace mb {

EConvertError EConvertError::notAFloat(const QString &text)
{
    return EConvertError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
}

EConvertError EConvertError::notAnInteger(const QString &text)
{
    return EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

QString errorBoxText(const QString &message)
{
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
