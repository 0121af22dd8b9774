// The command line's four bounds without a named separator (--view XMIN XMAX YMAX YMIN): the
// separator boundsSeparator picks reads each text as "." reads it with its "," put back to ".", so
// a decimal comma never changes a value, and a "," is taken only where no text holds a ".". The
// input is the four texts split at NUL bytes; bit 0 of the first byte picks UTF-8 or Latin-1.

#include "Conversions.h"
#include "Exceptions.h"
#include "FuzzSupport.h"
#include "ViewRecord.h"

#include <optional>

namespace {

std::optional<long double> read(const QString &text, QChar separator)
{
    try {
        return mb::StrToFloat(text, mb::NumberFormat{separator});
    } catch (const mb::Exception &) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QStringList parts = mbfuzz::textFrom(data + 1, size - 1, data[0] & 1).split(QChar(0));
    if (parts.size() != 4)
        return 0;
    const mb::BoundTexts texts{parts[0], parts[1], parts[2], parts[3]};
    const QChar separator = mb::boundsSeparator(texts);
    bool anyDot = false, anyComma = false;
    for (const QString &t : parts) {
        anyDot = anyDot || t.contains(u'.');
        anyComma = anyComma || t.contains(u',');
    }
    if (separator != (anyComma && !anyDot ? QChar(u',') : QChar(u'.')))
        mbfuzz::fail("the separator is not the one the texts name", parts.join(u'|'), QString(separator).toStdString());
    for (const QString &t : parts) {
        const auto asRead = read(t, separator);
        const auto withDot = read(QString(t).replace(separator, u'.'), u'.');
        if (asRead.has_value() != withDot.has_value() || (asRead && !mbfuzz::same(*asRead, *withDot)))
            mbfuzz::fail("the separator changes the reading", t,
                         (asRead ? mbfuzz::hexOf(*asRead) : std::string("refused")) + " / " +
                             (withDot ? mbfuzz::hexOf(*withDot) : std::string("refused")));
    }
    return 0;
}
