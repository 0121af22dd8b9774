/*
 * Checks the text conversions for floating-point numbers, integers, hex and times of day against
 * tables of inputs and exact expected results. The parsers signal bad input by throwing
 * EConvertError; small wrappers turn that into an empty optional, so accepted and rejected texts
 * share one table. Floating-point results are compared with references from the C library's own
 * parser, including the sign of zero. A randomised test then feeds the writer's output back
 * through the parser. Number formats are passed explicitly in each call, so the expected
 * separators don't depend on the user's settings.
 */
#include "Conversions.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace mb;

namespace {

// The extended value nearest to a decimal text, independent of the process locale.
Extended dec(const char *text)
{
    // Created on the first call and reused by later ones. The "C" locale fixes the point as
    // decimal separator, so reference texts are written "1234.5" even where the row under test
    // reads "1234,5".
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtold_l(text, nullptr, c);
}

QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

constexpr NumberFormat comma{u','};
constexpr NumberFormat point{u'.'};

std::optional<Extended> parsed(const QString &text, NumberFormat format)
{
    try {
        // Only EConvertError counts as a rejection. An exception of another type passes through
        // and fails the test instead of looking like invalid input.
        return StrToFloat(text, format);
    } catch (const EConvertError &) {
        return std::nullopt;
    }
}

std::optional<int32_t> parsedInt(const QString &text)
{
    try {
        return StrToInt(text);
    } catch (const EConvertError &) {
        return std::nullopt;
    }
}

// Equal as bit patterns of the value, so that the sign of zero counts.
bool sameExtended(Extended a, Extended b)
{
    // The comparison alone treats 0.0 and -0.0 as equal, so the sign bit is checked as well. A NaN
    // is unequal to everything, itself included, so this helper can't confirm a NaN result.
    return a == b && std::signbit(a) == std::signbit(b);
}

} // namespace

TEST(StrToFloat, ParseRules)
{
    // An empty optional, used in the table to mark texts that must be rejected.
    const std::optional<Extended> invalid;
    struct Row {
        const char *name;
        const char *text;
        NumberFormat format;
        std::optional<Extended> expected;
    };
    // The range rows depend on digits and exponent together: 100000E4928 is 1E4933 and is
    // rejected, while 10000,0000E4928 is 1E4932 and fits, since the four fraction digits don't
    // raise the magnitude. Too small a value is no error: -1E-4960 gives zero and keeps its minus
    // sign. Blanks are accepted around the number, but not tabs, and not between sign and digits.
    const std::vector<Row> rows = {
        {"plain", "1,5", comma, 0x1.8p+0L},
        {"point separator", "1.5", point, 0x1.8p+0L},
        {"blanks around", "   -1,5   ", comma, -0x1.8p+0L},
        {"leading tab", "\t1", comma, invalid},
        {"trailing tab", "1\t", comma, invalid},
        {"plus sign", "+2", comma, 2.0L},
        {"blank after sign", "- 1", comma, invalid},
        {"lone separator", ",", comma, 0.0L},
        {"signed lone separator", "-,", comma, -0.0L},
        {"trailing separator", "5,", comma, 5.0L},
        {"no integer digits", ",25", comma, 0x1p-2L},
        {"negative zero", "-0", comma, -0.0L},
        {"negative zero fraction", "-0,000", comma, -0.0L},
        {"exponent", "12,345E2", comma, dec("1234.5")},
        {"lower-case exponent", "5e-1", comma, 0x1p-1L},
        {"E without digits", "1E", comma, 1.0L},
        {"E with sign only", "1e+", comma, 1.0L},
        {"E with minus only", "3E-", comma, 3.0L},
        {"separator then E", ",E5", comma, 0.0L},
        {"exponent 500 taken whole", "1E500", comma, dec("1e500")},
        {"leftover exponent digit", "1E5000", comma, invalid},
        {"leftover negative exponent digit", "1E-5000", comma, invalid},
        {"exponent leading zeros", "1E0000000001", comma, 10.0L},
        {"largest decade", "1E4932", comma, dec("1e4932")},
        {"beyond range", "1E4933", comma, invalid},
        {"beyond range by digits", "100000E4928", comma, invalid},
        {"largest value", "1,18973149535723176502E4932", comma, LDBL_MAX},
        {"fraction digits bring it back", "10000,0000E4928", comma, dec("1e4932")},
        {"denormal", "1E-4940", comma, dec("1e-4940")},
        {"underflow to zero", "-1E-4960", comma, -0.0L},
        {"nearest to 1.1", "1,1", comma, dec("1.1")},
        {"nearest to 0.1", "0,1", comma, dec("0.1")},
        {"beyond 64 mantissa bits", "18446744073709551617", comma, dec("18446744073709551617")},
        {"thousands separator", "1.000,5", comma, invalid},
        {"wrong separator", "1.5", comma, invalid},
        {"comma under point", "1,5", point, invalid},
        {"second separator", "1,5,0", comma, invalid},
        {"inner blank", "1 2", comma, invalid},
        {"letter", "1x", comma, invalid},
        {"empty", "", comma, invalid},
        {"blanks only", "   ", comma, invalid},
        {"plus only", "+", comma, invalid},
        {"minus only", "-", comma, invalid},
        {"exponent only", "E5", comma, invalid},
        {"non-ASCII digit", "\xd9\xa1", comma, invalid},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Extended> got = parsed(q(row.text), row.format);
        // This has to be an ASSERT: it leaves the test on a mismatch, so below, a value in got
        // guarantees one in row.expected and both can be dereferenced.
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << '"' << row.text << '"';
        if (got) {
            // The cast to double serves only the failure message. Values beyond double's range,
            // such as 1E4932, lose their magnitude there, although the comparison itself uses full
            // precision.
            EXPECT_TRUE(sameExtended(*got, *row.expected))
                << '"' << row.text << "\" read " << static_cast<double>(*got);
        }
    }
    // Dereferencing is fine here because the "denormal" row above has already asserted that this
    // text parses. The check shows that the value lies below LDBL_MIN, about 3.36E-4932, and still
    // isn't flushed to zero.
    EXPECT_EQ(std::fpclassify(*parsed(q("1E-4940"), comma)), FP_SUBNORMAL);
}

TEST(StrToFloat, LongTextsReadInOnePass)
{
    // A megabyte of digits: the nearest value to 0.333… is that of 1/3.
    const QString third = QStringLiteral("0,") + QString(1 << 20, u'3');
    // Thirty digits are enough for the reference: neighbouring 64-bit mantissa values near 1/3 lie
    // about 2.7E-20 apart, far more than the error of about 3E-31 from cutting the text.
    EXPECT_TRUE(sameExtended(StrToFloat(third, comma), dec("0.333333333333333333333333333333")));
    const QString tiny = QStringLiteral("0,") + QString(1 << 20, u'0') + QStringLiteral("1");
    // The single 1 stands at decimal place 1048577, far below the smallest denormal, so the result
    // is a positive zero.
    EXPECT_TRUE(sameExtended(StrToFloat(tiny, comma), 0.0L));
    // The value is 10 to the power 1048576 - 499 = 1048077. The negative exponent doesn't bring it
    // back into range, so the text must be rejected.
    const QString huge = QStringLiteral("1") + QString(1 << 20, u'0') + QStringLiteral(",E-499");
    EXPECT_FALSE(parsed(huge, comma).has_value());
}

TEST(Conversions, ErrorMessagesQuoteTheWholeText)
{
    try {
        // The blanks would be ignored in a valid number, yet the message must show them, so the
        // error text has to be built from the untrimmed input.
        StrToFloat(q("  1,5x "), comma);
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message().toStdString(), "'  1,5x ' ist kein gültiger Gleitkommawert");
    }
    try {
        // The trailing blank alone makes this invalid: StrToInt skips leading blanks only, unlike
        // StrToFloat, which accepts them on both sides.
        StrToInt(q("12 "));
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message().toStdString(), "'12 ' ist kein gültiger Integerwert");
    }
}

TEST(FloatToStr, Format)
{
    struct Row {
        Extended value;
        NumberFormat format;
        const char *expected;
    };
    const Extended denormal = LDBL_MIN / 4;
    // Output has at most 15 significant digits, with trailing zeros dropped. Rounding comes before
    // the choice of notation: 999999999999999.5 rounds up to a sixteenth integer digit and is
    // written 1E15, while 1e14 still fits in plain form. At the small end 0.0001 stays plain and
    // 0.00001 becomes 1E-5. Denormals and both zeros give "0" without a sign.
    const std::vector<Row> rows = {
        {dec("-1.25"), comma, "-1,25"},
        {dec("-1.25"), point, "-1.25"},
        {dec("1234.5"), comma, "1234,5"},
        {dec("1e14"), comma, "100000000000000"},
        {dec("999999999999999.5"), comma, "1E15"},
        {dec("1e15"), comma, "1E15"},
        {dec("123456789012345678"), comma, "1,23456789012346E17"},
        {dec("0.0001"), comma, "0,0001"},
        {dec("0.00001"), comma, "1E-5"},
        {dec("0.0000123"), comma, "1,23E-5"},
        {2.0L / 3.0L, comma, "0,666666666666667"},
        {dec("-0.0015625"), comma, "-0,0015625"},
        {dec("9.999999999999995"), comma, "10"},
        {dec("0.1"), point, "0.1"},
        {dec("-2.0"), comma, "-2"},
        {LDBL_MAX, comma, "1,18973149535723E4932"},
        {LDBL_MIN, comma, "3,36210314311209E-4932"},
        {dec("1e-4940"), comma, "0"},
        {-denormal, comma, "0"},
        {0.0L, comma, "0"},
        {-0.0L, comma, "0"},
        {std::numeric_limits<Extended>::infinity(), comma, "INF"},
        {-std::numeric_limits<Extended>::infinity(), comma, "-INF"},
        {std::numeric_limits<Extended>::quiet_NaN(), comma, "NAN"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(FloatToStr(row.value, row.format).toStdString(), row.expected);
}

// Every text written parses back to a value that is written the same way. Values within a
// factor of two of the smallest normal value are left out: their 15-digit text may read back
// as a denormal value, which is written "0".
TEST(FloatToStr, RoundTripsThroughStrToFloat)
{
    // The fixed seed repeats the same engine sequence on each run, so a failure can be reproduced.
    std::mt19937_64 random(20240611);
    // A drawn exponent e yields a magnitude from 2^e up to, but not including, 2^(e+1). The lower
    // bound -16381 therefore starts at twice LDBL_MIN, which is 2^-16382, and the upper bound
    // 16383 reaches the top of the finite range. LDBL_MAX rounds down at 15 digits, so even the
    // largest text parses.
    std::uniform_int_distribution<int> binaryExponent(-16381, 16383);
    for (const NumberFormat format : {comma, point}) {
        for (int n = 0; n < 5000; ++n) {
            // Setting the top bit keeps the mantissa in [2^63, 2^64). Without it, small random
            // values would fall below the exponent range chosen above.
            const uint64_t mantissa = random() | (uint64_t(1) << 63);
            Extended value = std::ldexp(static_cast<Extended>(mantissa), binaryExponent(random) - 63);
            if (random() & 1)
                value = -value;
            const QString text = FloatToStr(value, format);
            // The texts are compared, not the values, because 15 digits can't carry a 64-bit
            // mantissa: the parsed value may differ slightly from the original, but must be
            // written identically.
            const QString again = FloatToStr(StrToFloat(text, format), format);
            ASSERT_EQ(again.toStdString(), text.toStdString());
        }
    }
}

TEST(StrToInt, Rules)
{
    const std::optional<int32_t> invalid;
    struct Row {
        const char *text;
        std::optional<int32_t> expected;
    };
    // Decimal input is limited to the signed 32-bit range, while hex input may fill all 32 bits
    // and is taken as a bit pattern, so $FFFFFFFF is -1. Leading zeros don't count towards
    // overflow: $000000001 is 1, but $100000000 is rejected. A sign is allowed before decimal
    // digits, not before a hex prefix.
    const std::vector<Row> rows = {
        {"0", 0},
        {"+42", 42},
        {"-42", -42},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", invalid},
        {"-2147483649", invalid},
        {"99999999999999999999999", invalid},
        {"000000000000000000000012", 12},
        {"   7", 7},
        {"7 ", invalid},
        {"\t7", invalid},
        {"", invalid},
        {" ", invalid},
        {"-", invalid},
        {"1.5", invalid},
        {"$FF00FF", 0xFF00FF},
        {"$ff", 255},
        {"x1A", 26},
        {"X1a", 26},
        {"0x10", 16},
        {"0X10", 16},
        {"  $10", 16},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$100000000", invalid},
        {"$000000001", 1},
        {"$", invalid},
        {"0x", invalid},
        {"$G", invalid},
        {"$1 ", invalid},
        {"-$1", invalid},
        {"+$1", invalid},
        {"-0x1", invalid},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // Two empty optionals compare equal, so this one line also covers the rejected texts, with
        // no dereference.
        EXPECT_EQ(parsedInt(q(row.text)), row.expected);
    }
}

TEST(IntegerText, IntToHexAndIntToStr)
{
    EXPECT_EQ(IntToHex(0, 2).toStdString(), "00");
    EXPECT_EQ(IntToHex(171, 2).toStdString(), "AB");
    EXPECT_EQ(IntToHex(0xABC, 6).toStdString(), "000ABC");
    // The second argument is a minimum width: five digits stay five digits, nothing is cut off. A
    // negative number shows its 32-bit two's complement, hence eight F digits below.
    EXPECT_EQ(IntToHex(0x12345, 2).toStdString(), "12345");
    EXPECT_EQ(IntToHex(-1, 2).toStdString(), "FFFFFFFF");
    EXPECT_EQ(IntToHex(10, 0).toStdString(), "A");

    EXPECT_EQ(IntToStr(int32_t(50)).toStdString(), "50");
    EXPECT_EQ(IntToStr(INT32_MIN).toStdString(), "-2147483648");
    EXPECT_EQ(IntToStr(int64_t(0)).toStdString(), "0");
    // Casting the first factor makes the whole product 64-bit; 14558058000 would overflow a 32-bit
    // int.
    EXPECT_EQ(IntToStr(int64_t(501) * 501 * 58000).toStdString(), "14558058000");
    EXPECT_EQ(IntToStr(INT64_MAX).toStdString(), "9223372036854775807");
    // The magnitude of INT64_MIN doesn't fit in int64_t, so an implementation that simply negates
    // the value first would fail here.
    EXPECT_EQ(IntToStr(INT64_MIN).toStdString(), "-9223372036854775808");
}

TEST(TimeToStr, Format)
{
    const TimeFormat h24;
    TimeFormat h12;
    h12.twelveHour = true;
    h12.leadingZeroHours = false;
    TimeFormat h12First = h12;
    h12First.markerFirst = true;
    h12First.amText = QStringLiteral("vorm.");
    // Copied from h12, not from h12First, so the marker stays behind the time and the default AM
    // and PM texts apply.
    TimeFormat h12Zero = h12;
    h12Zero.leadingZeroHours = true;
    TimeFormat dots;
    dots.separator = u'.';
    dots.leadingZeroHours = false;

    auto seconds = [](double s) { return s / 86400.0; };
    struct Row {
        double dayFraction;
        // Held by reference, so each format must be a named local that outlives the table.
        const TimeFormat &format;
        const char *expected;
    };
    // The expected texts follow from rounding to milliseconds and then dropping the rest of the
    // second: 0.9994 s gives 999 ms and second 0, 0.9996 s gives 1000 ms and second 1. 86399.9996
    // s rounds up to a full day and wraps to 00:00:00. The sign and whole days are dropped, so 25
    // h and 61 s reads 01:01:01. On the 12-hour clock, hours 0 and 12 both show 12.
    const std::vector<Row> rows = {
        {0.0, h24, "00:00:00"},
        {seconds(83.4), h24, "00:01:23"},
        {seconds(-83.4), h24, "00:01:23"},
        {seconds(0.9994), h24, "00:00:00"},
        {seconds(0.9996), h24, "00:00:01"},
        {seconds(86399.9996), h24, "00:00:00"},
        {seconds(25 * 3600 + 61), h24, "01:01:01"},
        {seconds(9 * 3600 + 5 * 60 + 3), dots, "9.05.03"},
        {seconds(23 * 3600 + 59 * 60 + 59), dots, "23.59.59"},
        {seconds(5 * 60 + 9), h12, "12:05:09 AM"},
        {seconds(11 * 3600), h12, "11:00:00 AM"},
        {seconds(12 * 3600), h12, "12:00:00 PM"},
        {seconds(13 * 3600 + 7 * 60), h12, "1:07:00 PM"},
        {seconds(13 * 3600 + 7 * 60), h12Zero, "01:07:00 PM"},
        {seconds(3600), h12First, "vorm. 1:00:00"},
        {seconds(23 * 3600), h12First, "PM 11:00:00"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(TimeToStr(row.dayFraction, row.format).toStdString(), row.expected);
}

TEST(TimeFormatPattern, Rules)
{
    struct Row {
        const char *pattern;
        char16_t separator;
        bool leadingZeroHours;
        bool twelveHour;
        bool markerFirst;
    };
    // The literal with the \xe2\x80\xaf bytes is split because the "a" of "ap" would otherwise be
    // read as another hex digit of the escape. Quoted text is not interpreted: 'a' doesn't switch
    // to 12 hours, and 'h' between the fields isn't taken as the separator, which stays a colon. A
    // pattern without an hour field keeps the leading zero.
    const std::vector<Row> rows = {
        {"HH:mm:ss t", u':', true, false, false},
        {"h:mm:ss AP t", u':', false, true, false},
        {"h:mm:ss\xe2\x80\xaf"
         "ap t",
         u':', false, true, false},
        {"AP h:mm:ss", u':', false, true, true},
        {"H.mm.ss t", u'.', false, false, false},
        {"t HH:mm:ss", u':', true, false, false},
        {"HH'h'mm", u':', true, false, false},
        {"'a' HH:mm:ss", u':', true, false, false},
        {"mm:ss", u':', true, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pattern);
        const TimeFormat f = timeFormatFromPattern(q(row.pattern), q("vorm."), QString());
        EXPECT_EQ(f.separator, QChar(row.separator));
        EXPECT_EQ(f.leadingZeroHours, row.leadingZeroHours);
        EXPECT_EQ(f.twelveHour, row.twelveHour);
        EXPECT_EQ(f.markerFirst, row.markerFirst);
    }
    // The supplied AM text is taken over, while the null QString for PM gives way to "PM".
    const TimeFormat f = timeFormatFromPattern(q("h:mm:ss AP"), q("vorm."), QString());
    EXPECT_EQ(f.amText.toStdString(), "vorm.");
    EXPECT_EQ(f.pmText.toStdString(), "PM");
}
