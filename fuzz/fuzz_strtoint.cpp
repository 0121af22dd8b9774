// StrToInt against a plain model of the integer-text rules: leading blanks, then either a sign and
// decimal digits within the 32-bit range, or a hexadecimal prefix and at most eight significant
// hexadecimal digits read as two's complement. Bit 0 of the first byte picks UTF-8 or Latin-1 for
// the rest.

#include "Conversions.h"
#include "Exceptions.h"
#include "FuzzSupport.h"

#include <optional>

namespace {

// Gives -1 for anything outside 0-9, A-F and a-f, so the caller can tell a refusal from the digit
// 0.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    // Setting bit 0x20 folds capitals onto small letters: "B" (0x42) becomes 0x62, hence 1 + 10 =
    // 11.
    if ((u | 0x20) >= u'a' && (u | 0x20) <= u'f')
        return (u | 0x20) - u'a' + 10;
    return -1;
}

// Only leading blanks are dropped; a trailing blank reaches one of the digit loops and is refused
// there. A prefix is looked for before a sign, so "-$10" is taken as decimal and fails at the "$".
std::optional<int32_t> model(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    const QString rest = text.mid(i);
    qsizetype prefix = 0;
    if (rest.startsWith(u'$') || rest.startsWith(u'x') || rest.startsWith(u'X'))
        prefix = 1;
    else if (rest.startsWith(QStringLiteral("0x")) || rest.startsWith(QStringLiteral("0X")))
        prefix = 2;

    if (prefix > 0) {
        const QString digits = rest.mid(prefix);
        // A prefix alone is no number.
        if (digits.isEmpty())
            return std::nullopt;
        uint64_t value = 0;
        for (QChar c : digits) {
            const int v = hexValue(c);
            if (v < 0)
                return std::nullopt;
            value = value * 16 + uint64_t(v);
            // Tested after each digit, so value stays below 2^32 and the next step cannot overflow
            // 64 bits. Leading zeros cost nothing; a ninth significant digit is refused.
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        // Two's complement: "$FFFFFFFF" gives -1, "$80000000" gives -2147483648.
        return int32_t(uint32_t(value));
    }

    qsizetype j = 0;
    bool negative = false;
    if (j < rest.size() && (rest[j] == u'+' || rest[j] == u'-'))
        negative = rest[j++] == u'-';
    // Catches the empty text, blanks alone and a lone sign.
    if (j == rest.size())
        return std::nullopt;
    int64_t value = 0;
    for (; j < rest.size(); ++j) {
        const char16_t u = rest[j].unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        value = value * 10 + (u - u'0');
        // The limit here is the magnitude of the lowest negative value; the positive range, one
        // smaller, is checked after the loop, once the sign counts.
        if (value > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        return int32_t(-value);
    if (value > 2147483647LL)
        return std::nullopt;
    return int32_t(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = mbfuzz::textFrom(data + 1, size - 1, data[0] & 1);
    const std::optional<int32_t> expected = model(text);
    try {
        const int32_t got = mb::StrToInt(text);
        if (!expected)
            mbfuzz::fail("StrToInt read a text the rules refuse", text, "read " + std::to_string(got));
        if (got != *expected)
            mbfuzz::fail("StrToInt read another value", text,
                         "read " + std::to_string(got) + ", expected " + std::to_string(*expected));
    } catch (const mb::EConvertError &error) {
        if (expected)
            mbfuzz::fail("StrToInt refused a valid text", text, "value " + std::to_string(*expected));
        // The message must quote the text as given, leading blanks included.
        if (error.message() != QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text))
            mbfuzz::fail("StrToInt refused with another message", text, error.message().toStdString());
    }
    return 0;
}
