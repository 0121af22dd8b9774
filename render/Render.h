#pragma once

#include "Bitmap.h"
#include "Conversions.h"
#include "Palette.h"
#include "RenderState.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace mb {

// Colours a point from its count and the |z|^2 of its last step (escapeStepsRowLast) in place of
// the palette: smooth colouring (colour/). Called from the render's threads, so it must be a pure
// function of its arguments.
class PointColours {
public:
    virtual ~PointColours() = default;
    // lastNorm by reference: an extended value passed by value goes through the x87 unit twice.
    virtual QRgb colour(int32_t count, const Extended &lastNorm, int32_t maxiter) const noexcept = 0;
    // The colours of n points of a row: out[i] = colour(counts[k], lastNorms[k], maxiter) with
    // k = indexes[i]. A colouring may work them out together.
    virtual void colourRow(const int32_t *counts, const Extended *lastNorms, const uint32_t *indexes, std::size_t n,
                           int32_t maxiter, QRgb *out) const noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = colour(counts[indexes[i]], lastNorms[indexes[i]], maxiter);
    }
};

// What a render reads besides its surface: the four bound texts, the iteration limit (the scroll
// bar's position), the decimal separator and the palette; or, with `colours`, the colouring that
// takes the palette's place (counts and step totals stay the same).
struct RenderInput {
    BoundTexts texts;
    int32_t limit = 50;
    NumberFormat format;
    const Palette *palette = nullptr;
    const PointColours *colours = nullptr;
};

// Thrown by a render whose stop flag was raised. Not a fault: the user asked for it, so the caller
// shows nothing.
struct RenderStopped : std::exception {
    const char *what() const noexcept override;
};

// What a picture keeps to be coloured again without rendering: per pixel (row by row from the
// top) its count and last |z|^2 as escapeStepsRowLast gives them (a point at the limit: 0 where a
// proof placed it inside, -1 where its steps ran out; a deep source's points alike). 20 bytes a
// pixel (4 + 16: an extended value takes 16 bytes in memory), 5 MB for 500 x 500.
struct KeptPoints {
    int width = 0;
    int height = 0;
    int32_t maxiter = 0;
    std::vector<int32_t> counts;
    std::vector<Extended> lastNorms;
    // The norms are those of the view's own render. A deep view drawn in bands with another view's
    // reference orbit has the same counts, but norms that may differ in their last bits.
    bool ownNorms = true;
};

// The kept pixels whose points reached the limit with no proof placing them inside (their steps ran
// out): a higher limit may see them escape.
inline int64_t pointsAtLimitUnproven(const KeptPoints &kept) noexcept
{
    int64_t n = 0;
    for (std::size_t i = 0; i < kept.counts.size() && i < kept.lastNorms.size(); ++i)
        n += kept.counts[i] >= kept.maxiter && kept.lastNorms[i] < 0 ? 1 : 0;
    return n;
}

struct RenderOptions {
    bool countSteps = false; // the screen render counts every step into insgesamt
    int threads = 0;         // 0: defaultThreadCount()
    // Called on the calling thread about every 40 ms while the workers run: rows done, rows in all.
    std::function<void(int, int)> progress;
    // May be raised from any thread. The workers take no new row and drop a row in hand (long rows
    // are checked every few points); the render reports the rows it finished and throws
    // RenderStopped.
    const std::atomic<bool> *stop = nullptr;
    // Drawing into a surface: pixel rows [first, end) of the surface are final, the render writes them no
    // more. Called on the calling thread in row order, about every 40 ms and once more at the end,
    // also before a fault or a stop is thrown. Rows never reported were not written.
    std::function<void(uint32_t first, uint32_t end)> rowsFinished;
    // Drawing into a surface: each drawn pixel's count and last |z|^2 go here too (sized to the
    // picture and zeroed first), so the picture can be coloured again; the pixels and totals stay
    // the same. Pixels not drawn (a stop, a fault) keep count 0.
    KeptPoints *keep = nullptr;
    // A row source being readied (renderSource): called on the calling thread about every 40 ms
    // with its steps done and in all.
    std::function<void(int64_t, int64_t)> preparing;
    // Anti-aliasing: N x N samples a pixel (1: none). The samples are the points of the view's grid
    // at N times the size: sample (i, j) of pixel (x, y) is point (N x + i, N y + j) of the
    // N W x N H picture, with exactly that picture's count, coloured as that picture colours it;
    // the pixel takes the mean of its samples' colours (supersampledMean). The step total is the
    // N W x N H picture's, its band's sample rows N first .. N end - 1 (and its closing row N H
    // with the last band). A surface drawn so keeps no points (options.keep stays untouched).
    int supersample = 1;
    // Drawing into a surface: a coarse pass first. The rows that pixel rows 0, n, 2n, ... take
    // their pixels from are computed before all others (each once, as it is in the picture; the
    // others follow), and coarseRow(row, line) hears each such pixel row on the calling thread once
    // its pixels are in `line`, before any row below it is reported final. 0 or 1: none. The
    // picture, its counts and its order of rowsFinished stay the same.
    uint32_t coarseStep = 0;
    std::function<void(uint32_t row, const QRgb *line)> coarseRow;
};

// The largest number of samples a pixel takes along each axis.
inline constexpr int maxSupersample = 16;

// The mean of `count` colours whose channels add up to red, green and blue: each channel rounded
// to the nearest integer, halves up. The one rule that turns a pixel's samples into its colour.
inline QRgb supersampledMean(uint32_t red, uint32_t green, uint32_t blue, uint32_t count) noexcept
{
    const uint32_t half = count / 2;
    return 0xff000000u | ((red + half) / count) << 16 | ((green + half) / count) << 8 | ((blue + half) / count);
}

// Pixel rows [first, end) of a picture.
struct RowBand {
    uint32_t first = 0;
    uint32_t end = 0;
};

// Receives one finished pixel row of `width` values (0xffRRGGBB) on the calling thread, in order.
using RowSink = std::function<void(uint32_t row, const QRgb *pixels)>;

// Where a render's finished rows go: drawn straight into a surface of the picture's size (the
// workers write into it, rows with the same |cy| are copied, and options.rowsFinished reports the
// rows that are final), or else handed one by one, in order, to the sink.
struct RowConsumer {
    TBitmap *surface = nullptr;
    RowSink sink;
};

// Loads the view: xmin, ymax, xmax, ymin from their texts in that order, each stored as soon as
// it is converted, then maxiter, dx = (xmax - xmin) / W and dy = (ymin - ymax) / H.
void loadView(RenderState &state, const RenderInput &input, int width, int height);

// The extended kernel's render (renderSource in RowSource.h renders any other engine's rows through
// the same threads, stops and deliveries): renders the pixel rows of `band` of a width x height
// picture and hands each finished row to `to`; renderView, renderRows, iterieren and exportieren
// are its callers. Loads the
// view as loadView does (same texts, same faults), refuses a limit below 1 (EInvalidOp) and a band
// outside the picture (std::invalid_argument). With countSteps, insgesamt is set to 0 first and
// the return value (also stored in insgesamt) is the step total over the band's sample points:
// sample rows first..end-1, plus sample row `height` when the band ends the picture, W + 1 columns
// each; so the bands of a picture add up to the whole picture's total. Faults, stops and memory
// as renderView says below.
int64_t renderBand(RenderState &state, int width, int height, RowBand band, const RenderInput &input,
                   const RenderOptions &options, const RowConsumer &to);

// The render's threads when RenderOptions::threads is 0: one for each processor the process may use
// (its affinity mask and its control group's CPU quota, see usableCpus).
int defaultThreadCount();

// The workers renderRows runs for a picture `width` wide on `sampleRows` sample rows with
// `threads` asked for (0: defaultThreadCount): no more than rows, and no more than keep their rows
// in flight within 64 MiB, but at least one. So a streamed picture's memory does not grow with the
// number of processors.
int streamThreads(int threads, std::size_t sampleRows, uint32_t width, bool colours = false, int supersample = 1);

// The memory renderRows takes for each column of a picture `width` wide with the workers
// streamThreads gives: the workers' scratch (with `colours` also the last |z|^2) and the delivery
// ring. A caller checks a wide picture against it before it starts.
// With `supersample` the picture's columns and rows are pixels, each of supersample^2 samples.
qsizetype streamBytesPerColumn(int threads, std::size_t sampleRows, uint32_t width, bool colours = false,
                               int supersample = 1);

// The whole picture drawn into the surface. Loads the view from the texts (xmin, ymax, xmax, ymin, each stored as soon
// as it is converted), then samples (W + 1) x (H + 1) points, rows from the top and columns from
// the left with both ends included, and paints the W x H surface. With countSteps, insgesamt is
// set to 0 first and holds every step of every point.
//
// Faults as the plain one-thread loop has them: a text that is no number (EConvertError), a zero
// width or height (EZeroDivide, or EInvalidOp when the bounds are equal), a result beyond the
// extended range (EOverflow) at the first point in row order whose cx, cy or first escape test
// overflows; the pixels before that point are drawn, none after it, and insgesamt holds the steps
// done up to it.
//
// Stopped (options.stop): the finished rows stay drawn, the rest of the surface is untouched, and
// insgesamt holds exactly the steps done: those of the finished sample rows and those of the points
// done in the rows the stop dropped in hand (a run stopped within its first row counts them too);
// then RenderStopped. Memory the
// system cannot provide, in any thread, ends the render with EOutOfResources. Scratch memory lives
// as long as the render.
void renderView(RenderState &state, TBitmap &surface, const RenderInput &input, const RenderOptions &options);

// The rows of `band` streamed to the sink: loads the view for a width x height picture as renderView does (same
// texts, same faults), then hands the pixel rows of `band` to `sink` in order. Memory grows with the
// width only. With countSteps the return value (also stored in insgesamt) is the step total over the
// band's sample points: sample rows first..end-1, plus sample row `height` when the band ends the
// picture, W + 1 columns each; so the bands of a picture add up to the whole picture's total. A
// fault anywhere in the picture's (W + 1) x (H + 1) points ends the band there: the rows before it
// are delivered, then the fault is thrown. Stopped: RenderStopped after the rows delivered; the
// count holds every step done, as renderView's does.
int64_t renderRows(RenderState &state, int width, int height, RowBand band, const RenderInput &input,
                   const RenderOptions &options, const RowSink &sink);

// The screen render: the image's bitmap is made white at the image's size on first use.
void iterieren(RenderState &state, TBitmap &image, int imageWidth, int imageHeight, const RenderInput &input,
               const RenderOptions &options = {});

// The export render: a new bitmap sized from the two size texts (StrToInt; width first), then the
// view drawn into it without counting. `exportbild` refers to the new bitmap from the start, so
// after a fault it holds the unfinished one.
void exportieren(RenderState &state, std::unique_ptr<TBitmap> &exportbild, const QString &widthText,
                 const QString &heightText, const RenderInput &input, const RenderOptions &options = {});

} // namespace mb
