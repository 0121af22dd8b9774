#include "Palette.h"

#include "Conversions.h"

namespace mb {

SchemeLimits schemeLimits(Scheme scheme)
{
    switch (scheme) {
    case Scheme::Simple: return {500, 50};
    case Scheme::Complex: return {58000, 100};
    case Scheme::AllOrNothing: return {58000, 100};
    }
    return {500, 50};
}

TColor htc(QString text)
{
    text.remove(0, 1);
    const QString joined = u'$' + text.mid(4, 2) + text.mid(2, 2) + text.mid(0, 2);
    return TColor(StrToInt(joined));
}

QString colourText(int red, int green, int blue)
{
    return u'#' + IntToHex(red, 2) + IntToHex(green, 2) + IntToHex(blue, 2);
}

void farben_erzeugen1(Palette &palette)
{
    int i = 0;
    for (; i <= 175; ++i)
        palette.farben[i] = htc(colourText(255 - i, 0, 0));
    for (; i <= 351; ++i)
        palette.farben[i] = htc(colourText(0, 431 - i, 0));
    for (; i <= 527; ++i)
        palette.farben[i] = htc(colourText(0, 0, 607 - i));
}

void farben_erzeugen2(Palette &palette)
{
    for (int i = 0; i <= 60479; ++i) {
        const int k = i % 36;
        int red = 0, green = 0, blue = 0;
        switch ((i % 144) / 36) {
        case 0: red = 255 - 2 * k; break;
        case 1: green = 255 - 5 * k; break;
        case 2: blue = 255 - 5 * k; break;
        default: red = 255; green = 255; blue = 5 * k; break;
        }
        palette.farben[i] = htc(colourText(red, green, blue));
    }
}

void farben_allesOderNichts(Palette &palette)
{
    for (int i = 0; i <= 58001; ++i)
        palette.farben[i] = htc(QStringLiteral("#FFFFFF"));
}

void fillScheme(Palette &palette, Scheme scheme)
{
    // Built aside and copied in whole, so a scheme is never left half written.
    Palette next = palette;
    switch (scheme) {
    case Scheme::Simple: farben_erzeugen1(next); break;
    case Scheme::Complex: farben_erzeugen2(next); break;
    case Scheme::AllOrNothing: farben_allesOderNichts(next); break;
    }
    palette = next;
}

} // namespace mb
