// Every text FloatToStr writes parses back to a value that FloatToStr writes as the same text.
//
// Input: the first 10 bytes are an 80-bit extended value (little-endian, as in memory); bit 0 of
// an 11th byte, when present, picks "," instead of "." as the separator.
//
// Which values are tried:
// - The integer bit (bit 63) is set from the exponent field, so every input is a value the
//   program can hold. Arithmetic never makes unnormals or pseudo-denormals, and the conversions
//   do not promise anything for them.
// - Infinities and NaNs are left out: they are written "INF" and "NAN", which are no coordinate
//   texts, and the program never writes them (a result outside the range faults first).
// - Magnitudes below the smallest normal value (denormals, zeros) are written "0", which reads
//   back as 0 and is written "0" again: they are tried like any other value.
// - Exactly one text does not come back: "3.36210314311209E-4932" (either sign, either
//   separator). It is the 15-digit rounding of every magnitude from the smallest normal value
//   2^-16382 = 3.362103143112093506…E-4932 up to just below 3.362103143112095E-4932, and it lies
//   below 2^-16382 itself, so it reads back as a denormal value, which is written "0". Every
//   other normal magnitude has a 15-digit text that is a normal value again: the text reads back
//   within half a unit in the 64th bit of the 15-digit decimal, whose 18-digit rounding is the
//   decimal itself followed by zeros, so the same 15 digits and exponent are written.
//   Skipping that one text, not a whole band of magnitudes near the smallest normal, keeps every
//   other value of the lowest binade in the run.

#include "Conversions.h"
#include "Exceptions.h"
#include "FuzzSupport.h"

#include <cfloat>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10)
        return 0;
    uint8_t bytes[16] = {};
    std::memcpy(bytes, data, 10);
    const bool normalExponent = (bytes[8] | (bytes[9] & 0x7F)) != 0;
    bytes[7] = normalExponent ? (bytes[7] | 0x80) : (bytes[7] & 0x7F);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    if (!std::isfinite(value))
        return 0;
    const mb::NumberFormat format{size > 10 && (data[10] & 1) ? u',' : u'.'};

    const QString text = mb::FloatToStr(value, format);
    QString lowest = QStringLiteral("3.36210314311209E-4932");
    lowest.replace(u'.', format.decimalSeparator);
    if (text == lowest || text == u'-' + lowest)
        return 0;

    long double back;
    try {
        back = mb::StrToFloat(text, format);
    } catch (const mb::EConvertError &) {
        mbfuzz::fail("a written text does not parse", text, "value " + mbfuzz::hexOf(value));
    }
    const QString again = mb::FloatToStr(back, format);
    if (again != text)
        mbfuzz::fail("the text read back is written otherwise", text,
                     "value " + mbfuzz::hexOf(value) + " read back as " + mbfuzz::hexOf(back) + ", written \"" +
                         again.toStdString() + "\"");
    if ((text == u'0') != !(std::fabs(value) >= LDBL_MIN))
        mbfuzz::fail("\"0\" is not exactly the text of magnitudes below the smallest normal", text,
                     "value " + mbfuzz::hexOf(value));
    return 0;
}
