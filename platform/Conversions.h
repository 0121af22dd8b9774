#pragma once

#include "Extended.h"

#include <QChar>
#include <QString>

#include <cstdint>

namespace mb {

// The decimal separator that coordinate texts are read and written with. It is read from the
// user's locale at one boundary (the window, at start and on a locale change) and passed in as a
// value; the process locale is never changed for parsing.
struct NumberFormat {
    QChar decimalSeparator = u'.';
};

// The separator of the user's locale: the first character of its decimal symbol, or "." when that
// symbol is longer than one character or cannot be read.
NumberFormat systemNumberFormat();

// Coordinate text to extended value, by the coordinate-text rules (blanks before and after, sign,
// digits with the separator, exponent taken while below 500). The result is the extended value
// nearest to the decimal text. Throws EConvertError ("'%s' ist kein gültiger Gleitkommawert").
Extended StrToFloat(const QString &text, NumberFormat format);

// Extended value to coordinate text: general format, at most 15 significant digits, fixed
// notation for decimal exponents -3..15, else exponent form ("1,23E-5", "1E15").
QString FloatToStr(Extended value, NumberFormat format);

// Integer text: decimal with optional sign, or hexadecimal after "$", "x", "X", "0x", "0X"
// (at most 8 significant digits, 32-bit two's complement). Leading blanks only.
// Throws EConvertError ("'%s' ist kein gültiger Integerwert").
int32_t StrToInt(const QString &text);
int32_t StrToInt(QStringView text);

// Unsigned 32-bit hexadecimal, upper case, padded with zeros to at least `digits`.
QString IntToHex(int32_t value, int digits);

QString IntToStr(int32_t value);
QString IntToStr(int64_t value);

// The locale's long time format as the time readout needs it.
struct TimeFormat {
    QChar separator = u':';
    bool leadingZeroHours = true;
    bool twelveHour = false;
    QString amText = QStringLiteral("AM");
    QString pmText = QStringLiteral("PM");
    bool markerFirst = false;
};

TimeFormat systemTimeFormat();

// The time format that a locale's long time pattern (QLocale pattern letters) describes: the
// separator is the first non-letter after the hour letters, two hour letters ask for a leading
// zero, an "a"/"A" marker makes a 12-hour clock (marker first when it precedes the hours). Empty
// marker texts and a pattern without hours leave the defaults.
TimeFormat timeFormatFromPattern(const QString &pattern, const QString &amText, const QString &pmText);

// The local wall-clock time of day as a fraction of a day, in steps of one millisecond.
double Time();

// A fraction of a day as hours, minutes and seconds (milliseconds dropped after rounding to the
// nearest millisecond); a negative value is written as the time of day of its magnitude.
QString TimeToStr(double dayFraction, const TimeFormat &format);

} // namespace mb
