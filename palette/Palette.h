#pragma once

#include "Bitmap.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace mb {

// The colour of every iteration count: a render paints an escaped point farben[iter].
// All entries start black; each scheme overwrites only its own range.
struct Palette {
    static constexpr std::size_t size = 61001;
    std::array<TColor, size> farben{};

    TColor operator[](std::size_t i) const noexcept { return farben[i]; }
    bool operator==(const Palette &) const = default;
};

// A colour scheme with the range it gives the iteration-limit scroll bar.
enum class Scheme { Simple, Complex, AllOrNothing };

struct SchemeLimits {
    int32_t max;
    int32_t largeChange;
};
SchemeLimits schemeLimits(Scheme scheme);

// Colour text "#RRGGBB" to TColor (blue * 65536 + green * 256 + red), through StrToInt of "$BBGGRR".
TColor htc(QString text);
TColor htc(QStringView text);

// "#" followed by red, green and blue as two upper-case hexadecimal digits each.
QString colourText(int red, int green, int blue);

void farben_erzeugen1(Palette &palette);       // simple: entries 0..527
void farben_erzeugen2(Palette &palette);       // complex: entries 0..60479
void farben_allesOderNichts(Palette &palette); // all or nothing: entries 0..58001 white

void fillScheme(Palette &palette, Scheme scheme);

} // namespace mb
