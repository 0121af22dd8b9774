#pragma once

#include "Extended.h"
#include "Gradient.h"
#include "Render.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace mb {

// How the smooth value is spread over the gradient: the gradient position is
// offset + density * f(value), taken modulo 1, with f(v) = v / 64 (linear), sqrt(v) / 8 (square
// root) or ln(1 + v) / ln 65 (logarithmic); all three give 1 at v = 64, so at density 1 the
// gradient runs once over the first 64 steps. The root and the logarithm slow the gradient down
// as the counts grow, so a deep picture with huge counts stays legible.
enum class Transfer { Linear, SquareRoot, Logarithmic };

QString transferName(Transfer transfer); // "linear", "sqrt", "log"
std::optional<Transfer> transferFromName(const QString &name);

// Everything smooth colouring reads besides the points. Density and offset are plain doubles:
// they place colours, not points of the plane.
struct ColourSettings {
    Gradient gradient; // a built-in one or one read from a file
    Transfer transfer = Transfer::Linear;
    double density = 1;         // > 0, at most kMaxDensity
    double offset = 0;          // 0..1
    QRgb interior = 0xff000000; // points that reach the limit
    // The density follows the picture (automaticDensity): `density` is then the one worked out for
    // the picture it was last chosen for, and the picture is coloured with it as with any other.
    bool autoDensity = false;

    static constexpr double kMaxDensity = 1e6;

    // The settings as given with no options: the first built-in gradient, linear, density 1,
    // offset 0, black inside.
    static ColourSettings defaults();
    bool operator==(const ColourSettings &o) const;
};

// The program's escape radius: a point has escaped once |z|^2 > kEscapeNorm.
inline constexpr int kEscapeNorm = 8;

// The normalised count of a point that escaped after `count` steps with |z|^2 = lastNorm (> 8) at
// its last step: count + 1 - log2(log|z| / log R) with R = sqrt(8), that is
// count + 1 - log2(ln(lastNorm) / ln 8). Between count and count + 1 for a point that came to the
// escape test from inside the radius with |z^2 + c| close to |z|^2; never below 0 (a point far
// outside that escapes at once can give less, and is taken as 0).
//
// The colour maths runs in double: it places colours, not points. The count and |z|^2 come exact
// from the kernel, |z|^2 is rounded once to double, and every step after that is a rounded double
// operation in a fixed order, with the logarithms from tableLog2, so the colour is a pure function
// of them, the same on every machine and run.
double smoothValue(int32_t count, Extended lastNorm) noexcept;
// |z|^2 as the colouring takes it: rounded once to double (to nearest, ties to even), 1e300 beyond
// 1e300 (only a far point's first step gets there: its value is below 0 from |z|^2 > 8^4 on
// anyway), and 8 below 8 (no escaped point is; the 0 of a point at the limit is).
double normAsDouble(Extended lastNorm) noexcept;
// The same from |z|^2 already in double (the deep engine's PointCount::norm); |z|^2 below 8 is
// taken as 8.
double smoothValueOfNorm(int64_t count, double norm) noexcept;

// The colour of one point: the interior colour at count >= maxiter, else the gradient at the
// position its smooth value gives. A pure function of its arguments.
QRgb smoothColour(int32_t count, Extended lastNorm, int32_t maxiter, const ColourSettings &settings) noexcept;
// The same from |z|^2 in double, for the deep engine's points.
QRgb smoothColourOfNorm(int64_t count, double norm, int64_t maxiter, const ColourSettings &settings) noexcept;

// smoothColour of n points: out[i] is the colour of counts[k], lastNorms[k] with k = indexes[i], or
// k = i without indexes.
void smoothColours(const int32_t *counts, const Extended *lastNorms, const uint32_t *indexes, std::size_t n,
                   int32_t maxiter, const ColourSettings &settings, QRgb *out) noexcept;

// The gradient position (0..1) of a smooth value under the settings' transfer, density and offset.
double gradientPosition(double value, const ColourSettings &settings) noexcept;
// f(value) of the transfer alone, before density and offset.
double transferValue(double value, Transfer transfer) noexcept;

// The density that follows a picture's counts: 1 (the density given no options), unless
// neighbouring pixels would then jump far through the gradient almost everywhere, as around a deep
// minibrot, where counts of 10^5 and more differ by tens or hundreds from one pixel to the next
// and density 1 gives colour noise. Of every pair of escaped pixels side by side or one above the
// other, the step |f(v1) - f(v2)| under the transfer is taken; the density is the largest of 1,
// 2^-1/4, 2^-1/2, ... (quarter octaves, down to kMinAutomaticDensity) under which the median step
// moves at most 1/32 of the gradient. The median, not a higher share: the filaments of a shallow
// view jump about at any density, and should not wash out the rest of its picture. A pure
// function of the counts and norms (the median is an order statistic, the steps rounded double
// operations in a fixed order), so a picture drawn again, in the window or from its file, takes the
// same density. A picture with no such pair takes 1. Memory the system cannot provide raises
// EOutOfResources.
double automaticDensity(const KeptPoints &points, Transfer transfer);
inline constexpr double kAutomaticStep = 1.0 / 32;   // of the gradient, for the median step
inline constexpr double kMinAutomaticDensity = 1e-6; // as low as a density may be set

// Smooth colouring for the render path (RenderInput::colours).
class SmoothColouring : public PointColours {
public:
    explicit SmoothColouring(ColourSettings settings) : m_settings(std::move(settings))
    {
        m_settings.gradient.prepareCells();
    }
    // smoothColour, worked out in one piece.
    QRgb colour(int32_t count, const Extended &lastNorm, int32_t maxiter) const noexcept override;
    // smoothColours.
    void colourRow(const int32_t *counts, const Extended *lastNorms, const uint32_t *indexes, std::size_t n,
                   int32_t maxiter, QRgb *out) const noexcept override;
    const ColourSettings &settings() const noexcept { return m_settings; }

private:
    ColourSettings m_settings;
};

// The kept points (KeptPoints) are declared with the render, which fills them (RenderOptions::keep).

// The picture of kept points under the settings, as a render with them would paint it
// (QImage::Format_RGB32). Memory the system cannot provide raises EOutOfResources.
QImage recolour(const KeptPoints &points, const ColourSettings &settings);

// The settings as text, as the PNG view chunk "Mandelbrot colouring" and the view text's key
// "colouring" carry them: lines "key=value" (gradient, transfer, density, offset, interior) after
// a first line "smooth"; a gradient from a file as its name, its form and, after a line
// "gradient-text", the file's text as it was read, so the picture renders again without the file.
QString formatColouring(const ColourSettings &settings);
// An automatic density (ColourSettings::autoDensity) adds a line "density-auto=true" after the
// density it was worked out to; a text without that line (every text before it existed) keeps its
// density as given.
// Reads that text back; a fault throws EGradientError naming `where` (the file or text it came from).
ColourSettings parseColouring(const QString &text, const QString &where);

// A colour "#RRGGBB" (either case), or nothing.
std::optional<QRgb> parseColourText(const QString &text);

} // namespace mb
