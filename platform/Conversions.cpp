#include "Conversions.h"

#include "Exceptions.h"

#include <QLocale>
#include <QTime>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace mb {

namespace {

// The "C" locale, made once and never installed: the digit string handed to strtold_l has no
// decimal point, but the conversion still must not depend on the process locale.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool isDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The largest decimal exponent that StrToFloat can read: the exponent digits are taken while the
// value read so far is below this bound.
constexpr int kExponentBound = 500;

} // namespace

NumberFormat systemNumberFormat()
{
    NumberFormat format;
    const QString symbol = QLocale::system().decimalPoint();
    if (symbol.size() == 1)
        format.decimalSeparator = symbol.front();
    return format;
}

Extended StrToFloat(const QString &text, NumberFormat format)
{
    const QChar *p = text.constData();
    const qsizetype n = text.size();
    const QChar separator = format.decimalSeparator;
    qsizetype i = 0;

    while (i < n && p[i] == u' ')
        ++i;

    bool negative = false;
    if (i < n && (p[i] == u'+' || p[i] == u'-')) {
        negative = p[i] == u'-';
        ++i;
    }

    // Mantissa digits, integer and fraction part together, as one ASCII integer.
    std::string digits;
    digits.reserve(static_cast<size_t>(n - i) + 1);
    bool mantissaSeen = false;
    while (i < n && isDecimalDigit(p[i])) {
        digits.push_back(static_cast<char>(p[i].unicode()));
        mantissaSeen = true;
        ++i;
    }
    long long fractionDigits = 0;
    if (i < n && p[i] == separator) {
        mantissaSeen = true;
        ++i;
        while (i < n && isDecimalDigit(p[i])) {
            digits.push_back(static_cast<char>(p[i].unicode()));
            ++fractionDigits;
            ++i;
        }
    }
    if (!mantissaSeen)
        throw EConvertError::notAFloat(text);

    int exponent = 0;
    bool exponentNegative = false;
    if (i < n && (p[i] == u'E' || p[i] == u'e')) {
        ++i;
        if (i < n && (p[i] == u'+' || p[i] == u'-')) {
            exponentNegative = p[i] == u'-';
            ++i;
        }
        while (i < n && isDecimalDigit(p[i]) && exponent < kExponentBound) {
            exponent = exponent * 10 + (p[i].unicode() - u'0');
            ++i;
        }
        if (i < n && isDecimalDigit(p[i]))
            throw EConvertError::notAFloat(text);
    }

    while (i < n && p[i] == u' ')
        ++i;
    if (i != n)
        throw EConvertError::notAFloat(text);

    // The value is digits × 10^(exponent − fraction digits). Leading and trailing zeros of the
    // digits are dropped (the trailing ones into the power of ten), which leaves the value as it is
    // and keeps the text for strtold_l short where it can be.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return negative ? -0.0L : 0.0L;
    const size_t last = digits.find_last_not_of('0');
    long long power =
        (exponentNegative ? -exponent : exponent) - fractionDigits + static_cast<long long>(digits.size() - 1 - last);
    digits.erase(last + 1);
    digits.erase(0, first);

    // The magnitude lies in [10^(k−1), 10^k) with k = significant digits + power. Above 10^4933
    // it is beyond the extended range; below 10^−4952 it is less than half the smallest denormal
    // and reads as zero. Between those bounds the exact conversion decides.
    const long long magnitudeDigits = static_cast<long long>(digits.size()) + power;
    if (magnitudeDigits > 4933)
        throw EConvertError::notAFloat(text);
    if (magnitudeDigits < -4952)
        return negative ? -0.0L : 0.0L;

    digits.push_back('E');
    digits += std::to_string(power);
    const Extended magnitude = strtold_l(digits.c_str(), nullptr, cLocale());
    if (std::isinf(magnitude))
        throw EConvertError::notAFloat(text);
    return negative ? -magnitude : magnitude;
}

QString FloatToStr(Extended value, NumberFormat format)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const Extended magnitude = std::fabs(value);
    if (!(magnitude >= LDBL_MIN))
        return QStringLiteral("0");

    // 18 significant digits rounded to nearest, "d.ddddddddddddddddde±x". The point printed may
    // follow the process locale, so the digits are picked out rather than cut at fixed places.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", magnitude);
    char d[18];
    int count = 0;
    const char *c = buffer;
    for (; *c != '\0' && *c != 'e'; ++c) {
        if (*c >= '0' && *c <= '9' && count < 18)
            d[count++] = *c;
    }
    if (*c != 'e' || count != 18)
        return QStringLiteral("NAN"); // cannot happen for a finite value
    // The magnitude is 0.d1d2d3… × 10^decimalExponent.
    int decimalExponent = std::atoi(c + 1) + 1;

    // Keep 15 digits, rounded up when the 16th is 5 or more.
    int length = 15;
    if (d[15] >= '5') {
        int k = 14;
        while (k >= 0 && d[k] == '9') {
            d[k] = '0';
            --k;
        }
        if (k < 0) {
            d[0] = '1';
            length = 1;
            ++decimalExponent;
        } else {
            ++d[k];
        }
    }
    while (length > 1 && d[length - 1] == '0')
        --length;

    QString out;
    out.reserve(32);
    if (value < 0)
        out += u'-';
    const QChar separator = format.decimalSeparator;
    if (decimalExponent >= 1 && decimalExponent <= 15) {
        for (int k = 0; k < decimalExponent; ++k)
            out += k < length ? QChar(u'0' + (d[k] - '0')) : QChar(u'0');
        if (length > decimalExponent) {
            out += separator;
            for (int k = decimalExponent; k < length; ++k)
                out += QChar(u'0' + (d[k] - '0'));
        }
    } else if (decimalExponent >= -3 && decimalExponent <= 0) {
        out += u'0';
        out += separator;
        for (int k = 0; k < -decimalExponent; ++k)
            out += u'0';
        for (int k = 0; k < length; ++k)
            out += QChar(u'0' + (d[k] - '0'));
    } else {
        out += QChar(u'0' + (d[0] - '0'));
        if (length > 1) {
            out += separator;
            for (int k = 1; k < length; ++k)
                out += QChar(u'0' + (d[k] - '0'));
        }
        out += u'E';
        const int shown = decimalExponent - 1;
        if (shown < 0)
            out += u'-';
        out += QString::number(shown < 0 ? -shown : shown);
    }
    return out;
}

int32_t StrToInt(QStringView text)
{
    const QChar *p = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && p[i] == u' ')
        ++i;

    qsizetype hexStart = -1;
    if (i < n && (p[i] == u'$' || p[i] == u'x' || p[i] == u'X'))
        hexStart = i + 1;
    else if (i + 1 < n && p[i] == u'0' && (p[i + 1] == u'x' || p[i + 1] == u'X'))
        hexStart = i + 2;

    if (hexStart >= 0) {
        i = hexStart;
        uint32_t value = 0;
        int significant = 0;
        const qsizetype digitsStart = i;
        for (; i < n; ++i) {
            const int v = hexDigitValue(p[i]);
            if (v < 0)
                break;
            if (significant > 0 || v != 0) {
                if (++significant > 8)
                    throw EConvertError::notAnInteger(text.toString());
                value = (value << 4) | static_cast<uint32_t>(v);
            }
        }
        if (i == digitsStart || i != n)
            throw EConvertError::notAnInteger(text.toString());
        return static_cast<int32_t>(value);
    }

    bool negative = false;
    if (i < n && (p[i] == u'+' || p[i] == u'-')) {
        negative = p[i] == u'-';
        ++i;
    }
    const qsizetype digitsStart = i;
    // Accumulated only up to just past the largest magnitude allowed, so a long text cannot overflow.
    constexpr int64_t limit = int64_t(1) << 31;
    int64_t magnitude = 0;
    for (; i < n && isDecimalDigit(p[i]); ++i) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (p[i].unicode() - u'0');
    }
    if (i == digitsStart || i != n)
        throw EConvertError::notAnInteger(text.toString());
    if (magnitude > (negative ? limit : limit - 1))
        throw EConvertError::notAnInteger(text.toString());
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t StrToInt(const QString &text)
{
    return StrToInt(QStringView(text));
}

QString IntToHex(int32_t value, int digits)
{
    QString hex = QString::number(static_cast<uint32_t>(value), 16).toUpper();
    if (hex.size() < digits)
        hex.prepend(QString(digits - hex.size(), u'0'));
    return hex;
}

QString IntToStr(int32_t value)
{
    return QString::number(value);
}

QString IntToStr(int64_t value)
{
    return QString::number(static_cast<qlonglong>(value));
}

TimeFormat timeFormatFromPattern(const QString &pattern, const QString &amText, const QString &pmText)
{
    TimeFormat format;
    if (!amText.isEmpty())
        format.amText = amText;
    if (!pmText.isEmpty())
        format.pmText = pmText;

    qsizetype hourAt = -1;
    qsizetype markerAt = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (hourAt < 0 && (c == u'h' || c == u'H')) {
            hourAt = i;
            qsizetype end = i;
            while (end < pattern.size() && pattern.at(end) == c)
                ++end;
            format.leadingZeroHours = end - i >= 2;
            // The separator is the first character after the hour letters that is no letter.
            qsizetype s = end;
            while (s < pattern.size() && pattern.at(s).isLetter())
                ++s;
            if (s < pattern.size() && pattern.at(s) != u'\'')
                format.separator = pattern.at(s);
            i = end - 1;
            continue;
        }
        if (markerAt < 0 && (c == u'a' || c == u'A'))
            markerAt = i;
    }
    if (hourAt < 0)
        return TimeFormat{};
    format.twelveHour = markerAt >= 0;
    format.markerFirst = format.twelveHour && markerAt < hourAt;
    return format;
}

TimeFormat systemTimeFormat()
{
    const QLocale locale = QLocale::system();
    return timeFormatFromPattern(locale.timeFormat(QLocale::LongFormat), locale.amText(), locale.pmText());
}

double Time()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 86400000.0;
}

QString TimeToStr(double dayFraction, const TimeFormat &format)
{
    constexpr double msPerDay = 86400000.0;
    double ms = std::round(std::fabs(dayFraction) * msPerDay);
    if (!std::isfinite(ms))
        ms = 0;
    ms = std::fmod(ms, msPerDay);
    const long long total = static_cast<long long>(ms);
    int hours = static_cast<int>(total / 3600000);
    const int minutes = static_cast<int>(total / 60000 % 60);
    const int seconds = static_cast<int>(total / 1000 % 60);

    QString marker;
    if (format.twelveHour) {
        marker = hours < 12 ? format.amText : format.pmText;
        if (hours == 0)
            hours = 12;
        else if (hours > 12)
            hours -= 12;
    }

    QString out =
        format.leadingZeroHours ? QStringLiteral("%1").arg(hours, 2, 10, QChar(u'0')) : QString::number(hours);
    out += format.separator;
    out += QStringLiteral("%1").arg(minutes, 2, 10, QChar(u'0'));
    out += format.separator;
    out += QStringLiteral("%1").arg(seconds, 2, 10, QChar(u'0'));

    if (format.twelveHour && !marker.isEmpty())
        out = format.markerFirst ? marker + u' ' + out : out + u' ' + marker;
    return out;
}

} // namespace mb
