#include "Palette.h"

#include "Conversions.h"

namespace mb {

SchemeLimits schemeLimits(Scheme scheme)
{
    switch (scheme) {
    case Scheme::Simple:
        return {500, 50};
    case Scheme::Complex:
        return {58000, 100};
    case Scheme::AllOrNothing:
        return {58000, 100};
    }
    return {500, 50};
}

TColor htc(QStringView text)
{
    if (text.size() != 7) {
        // Not a colour text: the same joining on a copy, for StrToInt to judge.
        const QString rest = text.mid(1).toString();
        return TColor(StrToInt(u'$' + rest.mid(4, 2) + rest.mid(2, 2) + rest.mid(0, 2)));
    }
    // "#RRGGBB" without its "#": blue (characters 5-6), green (3-4), red (1-2) behind a "$".
    const char16_t joined[7] = {u'$',
                                text[5].unicode(),
                                text[6].unicode(),
                                text[3].unicode(),
                                text[4].unicode(),
                                text[1].unicode(),
                                text[2].unicode()};
    return TColor(StrToInt(QStringView(joined, 7)));
}

TColor htc(QString text)
{
    return htc(QStringView(text));
}

namespace {

// A colour text in a fixed buffer: the palette builds tens of thousands of them per scheme.
struct ColourText {
    char16_t chars[7];
    QStringView view() const { return QStringView(chars, 7); }
};

// IntToHex(value, 2) for 0..255: two upper-case hexadecimal digits.
void hex2(int value, char16_t *out)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    out[0] = digits[(value >> 4) & 15];
    out[1] = digits[value & 15];
}

ColourText makeColourText(int red, int green, int blue)
{
    ColourText t;
    t.chars[0] = u'#';
    hex2(red, t.chars + 1);
    hex2(green, t.chars + 3);
    hex2(blue, t.chars + 5);
    return t;
}

TColor colour(int red, int green, int blue)
{
    return htc(makeColourText(red, green, blue).view());
}

} // namespace

QString colourText(int red, int green, int blue)
{
    return makeColourText(red, green, blue).view().toString();
}

void farben_erzeugen1(Palette &palette)
{
    int i = 0;
    for (; i <= 175; ++i)
        palette.farben[i] = colour(255 - i, 0, 0);
    for (; i <= 351; ++i)
        palette.farben[i] = colour(0, 431 - i, 0);
    for (; i <= 527; ++i)
        palette.farben[i] = colour(0, 0, 607 - i);
}

void farben_erzeugen2(Palette &palette)
{
    for (int i = 0; i <= 60479; ++i) {
        const int k = i % 36;
        int red = 0, green = 0, blue = 0;
        switch ((i % 144) / 36) {
        case 0:
            red = 255 - 2 * k;
            break;
        case 1:
            green = 255 - 5 * k;
            break;
        case 2:
            blue = 255 - 5 * k;
            break;
        default:
            red = 255;
            green = 255;
            blue = 5 * k;
            break;
        }
        palette.farben[i] = colour(red, green, blue);
    }
}

void farben_allesOderNichts(Palette &palette)
{
    const ColourText white = makeColourText(255, 255, 255); // "#FFFFFF"
    for (int i = 0; i <= 58001; ++i)
        palette.farben[i] = htc(white.view());
}

void fillScheme(Palette &palette, Scheme scheme)
{
    // Built aside and copied in whole, so a scheme is never left half written.
    Palette next = palette;
    switch (scheme) {
    case Scheme::Simple:
        farben_erzeugen1(next);
        break;
    case Scheme::Complex:
        farben_erzeugen2(next);
        break;
    case Scheme::AllOrNothing:
        farben_allesOderNichts(next);
        break;
    }
    palette = next;
}

} // namespace mb
