// StrToFloat against a plain model of the coordinate-text rules. The first byte picks the decimal
// separator (bit 0: "," or ".") and how the rest is decoded (bit 1: UTF-8 or Latin-1); the rest is
// the field text. Every text must be read exactly as the model reads it, or refused with the
// message that quotes it whole.

#include "Conversions.h"
#include "Exceptions.h"
#include "FuzzSupport.h"

#include <clocale>
#include <cmath>
#include <locale.h>
#include <optional>
#include <string>

namespace {

bool digit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The rules written out again, separately: blanks off both ends, a sign, the mantissa up to the
// first "E", the exponent after it; the value by the C library's correctly rounded conversion.
std::optional<long double> model(const QString &text, QChar separator)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    std::string c = "0";
    bool negative = false;
    if (begin < end && (text[begin] == u'+' || text[begin] == u'-'))
        negative = text[begin++] == u'-';

    qsizetype e = begin;
    while (e < end && text[e] != u'E' && text[e] != u'e')
        ++e;
    // Mantissa: digits with at most one separator, at least one character.
    if (e == begin)
        return std::nullopt;
    int separators = 0;
    for (qsizetype i = begin; i < e; ++i) {
        if (text[i] == separator) {
            ++separators;
            c += '.';
        } else if (digit(text[i])) {
            c += char(text[i].unicode());
        } else {
            return std::nullopt;
        }
    }
    if (separators > 1)
        return std::nullopt;
    if (separators == 0)
        c += '.';

    // Exponent: an optional sign and digits whose value is below 5000 (the digits are taken while
    // the value is below 500, so a fourth significant digit is the last one taken).
    c += 'e';
    if (e < end) {
        qsizetype i = e + 1;
        if (i < end && (text[i] == u'+' || text[i] == u'-'))
            c += char(text[i++].unicode());
        long value = 0;
        for (; i < end; ++i) {
            if (!digit(text[i]))
                return std::nullopt;
            value = value * 10 + (text[i].unicode() - u'0');
            if (value >= 5000)
                return std::nullopt;
        }
        c += std::to_string(value);
    } else {
        c += '0';
    }

    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const long double magnitude = strtold_l(c.c_str(), nullptr, cLocale);
    if (std::isinf(magnitude))
        return std::nullopt;
    return negative ? -magnitude : magnitude;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const mb::NumberFormat format{(data[0] & 1) ? u',' : u'.'};
    const QString text = mbfuzz::textFrom(data + 1, size - 1, data[0] & 2);

    const std::optional<long double> expected = model(text, format.decimalSeparator);
    try {
        const long double got = mb::StrToFloat(text, format);
        if (!expected)
            mbfuzz::fail("StrToFloat read a text the rules refuse", text, "read " + mbfuzz::hexOf(got));
        if (!mbfuzz::same(got, *expected))
            mbfuzz::fail("StrToFloat read another value", text,
                         "read " + mbfuzz::hexOf(got) + ", nearest is " + mbfuzz::hexOf(*expected));
    } catch (const mb::EConvertError &error) {
        if (expected)
            mbfuzz::fail("StrToFloat refused a valid text", text, "value " + mbfuzz::hexOf(*expected));
        if (error.message() != QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text))
            mbfuzz::fail("StrToFloat refused with another message", text, error.message().toStdString());
    }
    return 0;
}
