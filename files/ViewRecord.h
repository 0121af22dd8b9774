#pragma once

#include "Conversions.h"
#include "Palette.h"
#include "RenderState.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace mb {

// Rows FIRST..LAST (both included) of a picture: the band a strip holds.
struct StripBand {
    uint32_t first = 0;
    uint32_t last = 0;

    uint32_t rows() const noexcept { return last - first + 1; }
    bool operator==(const StripBand &) const = default;
};

// Everything needed to render a picture again: what the program writes beside the pixels of every
// PNG and in the one-line text form for the clipboard.
struct ViewRecord {
    BoundTexts texts;       // the four bound texts exactly as they were read
    QChar separator = u'.'; // the decimal separator they were read with
    int32_t limit = 50;
    Scheme scheme = Scheme::Simple;
    uint32_t width = 500; // 1 .. 2^31 - 1
    uint32_t height = 500;
    std::optional<int64_t> steps;     // the step total, where it was counted (a strip: its band's)
    QString wideSteps;                // a deep total past 2^63 - 1 as its decimal digits (steps then unset)
    std::optional<int64_t> undecided; // a deep view's points no arithmetic decided, where counted (a strip: its band's)
    QString version;                  // the program version that wrote it
    std::optional<StripBand> band;    // set for a strip
    QString precision;                // empty: the extended engine; precisionDeep: the deep engine
    QString colouring;                // empty: the scheme's palette; else formatColouring's text
    QString interpolated;             // a film frame scaled from a keyframe: which one (empty: rendered)
    int supersample = 1;              // anti-aliased: N x N samples a pixel (1: none)

    NumberFormat format() const { return NumberFormat{separator}; }
    // The same view, ignoring what describes one picture of it (size, total, version, band).
    bool sameView(const ViewRecord &other) const;
    bool operator==(const ViewRecord &other) const;
};

// The precision value of a view rendered by the deep engine.
inline constexpr const char *precisionDeep = "deep";

// A record as this program writes it: the given view, this program's version.
ViewRecord makeViewRecord(const BoundTexts &texts, NumberFormat format, int32_t limit, Scheme scheme, uint32_t width,
                          uint32_t height);

// The scheme's name in files and on the command line: "simple", "complex", "all-or-nothing".
QString schemeName(Scheme scheme);
std::optional<Scheme> schemeFromName(const QString &name);

// The bound texts with the decimal separator of `to` in place of the record's one: a valid
// coordinate text has at most one separator and no thousands separators, so the value stays the
// same to the last bit.
BoundTexts textsFor(const ViewRecord &record, NumberFormat to);

// The decimal separator of four bound texts that do not name one (the command line's --view): ","
// where no text holds a "." and one holds a "," (bounds copied from the window under a locale with
// the decimal comma, "-2", "1", "1,6", "-1,6"), else ".". Texts that mix both are read with "." and
// so refused where they hold a ",".
QChar boundsSeparator(const BoundTexts &texts);

// The PNG text chunk keys (README: "Views in PNG files").
namespace viewkey {
inline constexpr const char *xmin = "Mandelbrot xmin";
inline constexpr const char *xmax = "Mandelbrot xmax";
inline constexpr const char *ymax = "Mandelbrot ymax";
inline constexpr const char *ymin = "Mandelbrot ymin";
inline constexpr const char *separator = "Mandelbrot separator";
inline constexpr const char *limit = "Mandelbrot limit";
inline constexpr const char *scheme = "Mandelbrot scheme";
inline constexpr const char *size = "Mandelbrot size";
inline constexpr const char *steps = "Mandelbrot steps";
inline constexpr const char *version = "Mandelbrot version";
inline constexpr const char *rows = "Mandelbrot rows";
inline constexpr const char *precision = "Mandelbrot precision"; // only in deep views
inline constexpr const char *colouring = "Mandelbrot colouring";
inline constexpr const char *interpolated = "Mandelbrot interpolated"; // only in frames scaled from keyframes
inline constexpr const char *undecided = "Mandelbrot undecided";       // only in deep views, after the pixels
inline constexpr const char *supersample = "Mandelbrot supersample";   // only in anti-aliased pictures
} // namespace viewkey

// One key and its value, as written into (or read from) the PNG.
struct ViewEntry {
    QString key;
    QString value;
};

// The entries of a record, in the order they are written; `steps` and `undecided` last (they are
// known only at the end of a streamed render, so the writer puts them after the pixels).
QList<ViewEntry> viewEntries(const ViewRecord &record);

// A record from entries read out of a file; entries under other keys are ignored. Throws
// mb::Exception with a German message naming the fault; `where` names the source in it.
ViewRecord viewFromEntries(const QList<ViewEntry> &entries, const QString &where);

// The one-line text form, e.g.
//   mandelbrot-ansicht:?xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&sep=.&limit=50&scheme=simple&size=500x500&version=1.1.0
// Values are UTF-8 as they are, percent-encoded only where a character would end the pair or the
// line or be lost to trimming; a text without "sep" takes the separator its bounds use (README:
// "The view as text").
QString formatViewText(const ViewRecord &record);
// Reads the text form; blanks and line ends around it are ignored. Throws mb::Exception with a
// German message when the text is not such a view.
ViewRecord parseViewText(const QString &text);

} // namespace mb
