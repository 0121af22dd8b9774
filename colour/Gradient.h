#pragma once

#include "Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGui/qrgb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mb {

// A gradient file that cannot be used: the message names the file and, where one is at fault,
// the line.
class EGradientError : public Exception {
public:
    using Exception::Exception;
};

// How a segment blends from its left colour to its right one (the GIMP's blend types).
enum class Blend { Linear = 0, Curved = 1, Sine = 2, SphereIncreasing = 3, SphereDecreasing = 4, Step = 5 };

// The colour space a segment blends in: RGB, or HSV with the hue turning one way or the other.
enum class Mixing { Rgb = 0, HsvCounterClockwise = 1, HsvClockwise = 2 };

// A colour with red, green and blue from 0 to 1.
struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
    bool operator==(const Rgb &) const = default;
};

// One piece of a gradient, [left, right] of the positions 0..1, with the midpoint where the blend
// is half done.
struct Segment {
    double left = 0;
    double mid = 0.5;
    double right = 1;
    Rgb leftColour;
    Rgb rightColour;
    Blend blend = Blend::Linear;
    Mixing mixing = Mixing::Rgb;
    bool operator==(const Segment &) const = default;
};

// The gradient file forms the program reads.
enum class GradientFormat { Own, Ggr, Map };

// A colour per position 0..1: segments that cover [0, 1] without gap, in order. Made only by
// the readers and builtInGradient, which check that.
class Gradient {
public:
    // The colour at t (clamped to 0..1) as 0xffRRGGBB; a pure function of t and the segments.
    // Looked up in the cells where prepareCells() has made them, else worked out: the same colour.
    QRgb at(double t) const noexcept
    {
        if (!(t >= 0))
            t = 0;
        if (t > 1)
            t = 1;
        if (const QRgb *cells = m_cells ? m_cells->colours.load(std::memory_order_acquire) : nullptr) {
            // t * kCells is exact: kCells is a power of 2.
            if (const QRgb c = cells[std::size_t(t * kCells)])
                return c;
        }
        return computedAt(t);
    }
    // at(p - floor(p)) for 0 <= p < 2^47, without working out p - floor(p) where a cell has the
    // colour: the cell of p - floor(p) is floor(p * kCells) mod kCells (p * kCells is exact).
    QRgb atFraction(double p) const noexcept { return atFraction(p, cellColours()); }
    // The same with the cells fetched once for many points (cellColours()).
    QRgb atFraction(double p, const QRgb *cells) const noexcept
    {
        if (cells) {
            if (const QRgb c = cells[uint64_t(p * kCells) & (kCells - 1)])
                return c;
        }
        return computedAt(p - double(int64_t(p)));
    }
    // The cells once prepareCells() has made them, else none.
    const QRgb *cellColours() const noexcept
    {
        return m_cells ? m_cells->colours.load(std::memory_order_acquire) : nullptr;
    }
    // The same colour worked out from the segments every time.
    QRgb computedAt(double t) const noexcept;
    const std::vector<Segment> &segments() const noexcept { return m_segments; }

    // Makes the cells for this gradient and its copies, once (256 KiB, about 1.3 ms): for renders
    // that colour many points. Safe from several threads; without memory for them, none.
    void prepareCells() const;
    // The positions 0..1 in kCells equal cells (and the cell of 1 alone): a cell's colour where
    // every position in it has that colour, else 0 (no alpha), and at() works it out.
    static constexpr int kCells = 65536;

    // Where the gradient came from: a built-in one's name, or a file's name and its text, which
    // the PNG view chunks carry so that the picture renders again without the file.
    QString name;
    std::optional<GradientFormat> format; // unset for a built-in gradient
    QByteArray text;                      // the file's bytes as read (not for a built-in one)

    bool operator==(const Gradient &o) const { return m_segments == o.m_segments; }

private:
    friend Gradient makeGradient(std::vector<Segment> segments);

    std::vector<Segment> m_segments;
    struct Cells {
        std::once_flag made;
        std::unique_ptr<QRgb[]> storage;
        std::atomic<const QRgb *> colours{nullptr};
    };
    std::shared_ptr<Cells> m_cells;
};

// The gradients that come with the program, by their German names.
QStringList builtInGradientNames();
std::optional<Gradient> builtInGradient(const QString &name);

// Largest gradient file read, and most stops or segments in it.
inline constexpr qint64 kMaxGradientFileBytes = 1 << 20;
inline constexpr int kMaxGradientStops = 4096;

// Reads a gradient from its text. The form is told by its first line: "mandelbrot-farbverlauf"
// (the program's own), "GIMP Gradient" (.ggr); otherwise a Fractint map when `mapAllowed` (a file
// named *.map). `fileName` names the file in messages. Throws EGradientError naming the file and
// the line at fault.
Gradient parseGradient(const QByteArray &text, const QString &fileName, bool mapAllowed);

// The same for text in a known form (as the view chunks carry it).
Gradient parseGradientAs(const QByteArray &text, GradientFormat format, const QString &fileName);

// Reads a gradient file (at most kMaxGradientFileBytes), a regular file only. Throws
// EGradientError with the reason.
Gradient readGradientFile(const QString &path);
// The same for a name given as the system's bytes (UTF-8 or not), shown as `shownName`.
Gradient readGradientFile(const QByteArray &path, const QString &shownName);

} // namespace mb
