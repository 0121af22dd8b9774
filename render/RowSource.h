#pragma once

// A source of a picture's sample rows for the render core: an engine that computes the counts of
// the points of a row, which the core runs on its threads and colours, counts, streams or draws,
// stops and reports as it does for the extended kernel.

#include "Palette.h"
#include "Render.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace mb {

// One point as a source computes it.
struct SourcePoint {
    int64_t count = 0; // 1..limit; for an undecided point the steps that were decided
    // |z|^2 after the last step of an escaped point, for smooth colours; at the limit 0 where a
    // proof places the point inside, -1 where the steps ran out (as KeptPoints keeps it).
    double norm = 0;
    bool undecided = false; // no arithmetic the source has could decide the point
};

class RowSource {
public:
    virtual ~RowSource() = default;
    // Readies the source (a reference orbit, say) on one of the core's threads; progress(done, all)
    // may be called from that thread. False: the raised stop flag ended it.
    virtual bool prepare(const std::function<void(int64_t, int64_t)> &progress, const std::atomic<bool> *stop) = 0;
    // Points [first, end) of sample row `row`. Called from several threads at once after prepare.
    // False: the raised stop flag ended it within a point, and `out` is incomplete.
    virtual bool points(uint32_t row, uint32_t first, uint32_t end, SourcePoint *out,
                        const std::atomic<bool> *stop) const = 0;
    // The iteration limit: a point at it is inside.
    virtual int64_t limit() const = 0;
};

// The grey of an undecided point, in every colouring.
inline constexpr QRgb undecidedColour = 0xff808080;

// A source's point in a scheme's bands: black at the limit, else the palette's entry of the count,
// a count past the scheme's highest limit taking that of 1 + (count - 1) mod that limit.
QRgb bandColour(const SourcePoint &point, const Palette &palette, int64_t schemeMax, int64_t limit) noexcept;

// The colour of a point that is not undecided.
using SourceColour = std::function<QRgb(const SourcePoint &)>;

struct SourceTotals {
    unsigned __int128 steps = 0; // every step of every sample point done
    uint64_t undecided = 0;      // the undecided points among them
};

// The rows of `band` of a width x height picture from the source, as renderBand renders the
// extended kernel's: the source prepared first (options.preparing reports it), then every sample
// point of (W + 1) x (H + 1), its rows spread over the threads, handed to `to` in order, and their
// steps counted into `totals`. Stops (options.stop, also during the preparation) throw
// RenderStopped with the steps done in `totals`; memory or a thread that cannot be had throws
// EOutOfResources. With options.supersample N the source is one of the N width x N height
// picture, whose sample rows N r .. N r + N - 1 make pixel row r (RenderOptions::supersample), and
// the totals are that picture's.
void renderSource(RowSource &source, uint32_t width, uint32_t height, RowBand band, const SourceColour &colour,
                  const RenderOptions &options, const RowConsumer &to, SourceTotals &totals);

// The memory renderSource takes for each column of a streamed picture `width` wide, with
// `supersample` samples a pixel along each axis.
qsizetype sourceStreamBytesPerColumn(int threads, std::size_t sampleRows, uint32_t width, int supersample = 1);

} // namespace mb
