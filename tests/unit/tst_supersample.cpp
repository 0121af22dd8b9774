// Anti-aliasing by supersampling in the render core: a picture of N x N samples a pixel is the box
// filter of the plain picture at N times the size (worked out here from that picture's pixels), in
// the extended kernel and through a row source (the deep engine), with the N-times picture's step
// total; the same bytes for any thread count and band split; a streamed render keeps few rows.

#include "Colouring.h"
#include "DeepEngine.h"
#include "DeepSource.h"
#include "Palette.h"
#include "Render.h"
#include "RowSource.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

using namespace mb;

namespace {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<QRgb> pixels;
    unsigned __int128 steps = 0;
    bool operator==(const Picture &o) const { return pixels == o.pixels && steps == o.steps; }
};

RowSink into(Picture &p, uint32_t firstRow = 0)
{
    return [&p, firstRow](uint32_t row, const QRgb *line) {
        std::copy_n(line, p.width, p.pixels.begin() + std::ptrdiff_t(row - firstRow) * p.width);
    };
}

// The plain picture box-filtered: each n x n block's channels summed and divided, halves up.
Picture boxFiltered(const Picture &fine, int n)
{
    Picture p;
    p.width = fine.width / uint32_t(n);
    p.height = fine.height / uint32_t(n);
    p.pixels.resize(std::size_t(p.width) * p.height);
    p.steps = fine.steps;
    const uint32_t count = uint32_t(n * n);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const QRgb c = fine.pixels[std::size_t(y * n + j) * fine.width + x * n + i];
                    r += uint32_t(qRed(c));
                    g += uint32_t(qGreen(c));
                    b += uint32_t(qBlue(c));
                }
            p.pixels[std::size_t(y) * p.width + x] =
                qRgb(int((r + count / 2) / count), int((g + count / 2) / count), int((b + count / 2) / count));
        }
    return p;
}

struct ExtendedView {
    BoundTexts texts;
    int32_t limit;
    bool smooth;
};

// The extended kernel's rows of `band`, streamed (or drawn into a surface), n x n samples a pixel.
Picture extended(const ExtendedView &v, uint32_t w, uint32_t h, int n, int threads, RowBand band, bool surface = false)
{
    Palette palette;
    fillScheme(palette, Scheme::Complex);
    ColourSettings settings = ColourSettings::defaults();
    settings.transfer = Transfer::Logarithmic;
    settings.density = 3;
    const SmoothColouring smooth(settings);
    const RenderInput input{v.texts, v.limit, NumberFormat{u'.'}, &palette, v.smooth ? &smooth : nullptr};
    RenderOptions options;
    options.countSteps = true;
    options.threads = threads;
    options.supersample = n;
    Picture p;
    p.width = w;
    p.height = band.end - band.first;
    p.pixels.assign(std::size_t(w) * p.height, 0);
    RenderState state;
    if (surface) {
        TBitmap bitmap;
        bitmap.setWidth(int(w));
        bitmap.setHeight(int(h));
        RowConsumer to;
        to.surface = &bitmap;
        p.steps = uint64_t(renderBand(state, int(w), int(h), band, input, options, to));
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < w; ++x)
                p.pixels[std::size_t(y) * w + x] = bitmap.image().pixel(int(x), int(y + band.first));
    } else {
        p.steps = uint64_t(renderRows(state, int(w), int(h), band, input, options, into(p, band.first)));
    }
    return p;
}

const ExtendedView extendedViews[] = {
    {{"-2", "1", "1.6", "-1.6"}, 60, false},                  // the start view, bands
    {{"-0.7454", "-0.7446", "0.1131", "0.1125"}, 900, false}, // seahorse filaments
    {{"-0.7454", "-0.7446", "0.1131", "0.1125"}, 900, true},  // the same, smooth
    {{"-1.25", "-1.2", "0.02", "-0.03"}, 400, true},          // across the real axis
};

TEST(Supersample, ExtendedIsTheBoxFilterOfTheRenderAtNTimesTheSize)
{
    for (const ExtendedView &v : extendedViews)
        for (int n : {2, 3, 4}) {
            SCOPED_TRACE(v.texts.xmin.toStdString() + (v.smooth ? " smooth" : " bands") + " n=" + std::to_string(n));
            const uint32_t w = 23, h = 17;
            const Picture fine = extended(v, n * w, n * h, 1, 2, {0, n * h});
            const Picture sampled = extended(v, w, h, n, 2, {0, h});
            EXPECT_TRUE(sampled == boxFiltered(fine, n));
            // Drawn into a surface the same pixels and total.
            EXPECT_TRUE(extended(v, w, h, n, 3, {0, h}, true) == sampled);
        }
}

TEST(Supersample, ThreadsAndBandsGiveTheSameBytes)
{
    const ExtendedView &v = extendedViews[2];
    const uint32_t w = 41, h = 29;
    const int n = 3;
    const Picture whole = extended(v, w, h, n, 1, {0, h});
    for (int threads : {2, 5, 16})
        EXPECT_TRUE(extended(v, w, h, n, threads, {0, h}) == whole) << threads;
    // Bands of any split join to the whole picture, and their totals add up to its total.
    for (const std::vector<uint32_t> &cuts : {std::vector<uint32_t>{0, 1, h}, {0, 10, 11, 28, h}}) {
        Picture joined{w, 0, {}, 0};
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const Picture part = extended(v, w, h, n, 3, {cuts[i], cuts[i + 1]});
            joined.pixels.insert(joined.pixels.end(), part.pixels.begin(), part.pixels.end());
            joined.steps += part.steps;
        }
        EXPECT_TRUE(joined == whole);
    }
}

TEST(Supersample, OneSampleIsThePlainRenderAndBadFactorsAreRefused)
{
    const ExtendedView &v = extendedViews[1];
    const Picture plain = extended(v, 30, 20, 1, 2, {0, 20});
    EXPECT_TRUE(extended(v, 30, 20, 1, 4, {0, 20}) == plain);
    for (int n : {0, -1, maxSupersample + 1})
        EXPECT_THROW(extended(v, 30, 20, n, 2, {0, 20}), std::invalid_argument) << n;
    // A grid of samples past the sizes the render takes is memory, not a crash.
    Palette palette;
    fillScheme(palette, Scheme::Simple);
    RenderOptions options;
    options.supersample = 16;
    RenderState state;
    EXPECT_THROW(renderRows(state, 200000000, 10, {0, 1}, {v.texts, 50, NumberFormat{u'.'}, &palette, nullptr}, options,
                            [](uint32_t, const QRgb *) {}),
                 EOutOfResources);
}

// The deep engine through renderSource, n x n samples a pixel: the source computes the grid at n
// times the size.
Picture deepRender(const deep::Texts &texts, uint32_t w, uint32_t h, int n, int64_t limit, bool smooth, int threads,
                   RowBand band)
{
    deep::Engine engine(texts, w * uint32_t(n), h * uint32_t(n), limit);
    DeepSource source(engine);
    Palette palette;
    fillScheme(palette, Scheme::Complex);
    ColourSettings settings = ColourSettings::defaults();
    settings.gradient.prepareCells();
    const SourceColour colour = [&](const SourcePoint &p) {
        return smooth ? smoothColourOfNorm(p.count, p.norm, limit, settings)
                      : bandColour(p, palette, schemeLimits(Scheme::Complex).max, limit);
    };
    RenderOptions options;
    options.threads = threads;
    options.supersample = n;
    Picture p;
    p.width = w;
    p.height = band.end - band.first;
    p.pixels.assign(std::size_t(w) * p.height, 0);
    RowConsumer to;
    to.sink = into(p, band.first);
    SourceTotals totals;
    renderSource(source, w, h, band, colour, options, to, totals);
    p.steps = totals.steps;
    return p;
}

TEST(Supersample, DeepIsTheBoxFilterOfTheRenderAtNTimesTheSize)
{
    // Seahorse filaments, and 1e-30 wide just above the tip at -2, far past the extended format's
    // grid.
    const deep::Texts views[] = {
        {"-0.7454", "-0.7446", "0.1131", "0.1125"},
        {"-2.000000000000000000000000000000500000000", "-1.999999999999999999999999999999500000000",
         "0.000000000000000000000000000001000000000", "0.000000000000000000000000000000250000000"}};
    for (const deep::Texts &texts : views)
        for (bool smooth : {false, true})
            for (int n : {2, 3}) {
                SCOPED_TRACE(texts.xmin + (smooth ? " smooth" : " bands") + " n=" + std::to_string(n));
                const uint32_t w = 12, h = 10;
                const Picture fine = deepRender(texts, n * w, n * h, 1, 3000, smooth, 2, {0, n * h});
                const Picture sampled = deepRender(texts, w, h, n, 3000, smooth, 2, {0, h});
                EXPECT_TRUE(sampled == boxFiltered(fine, n));
                // One thread and a split into bands: the same bytes and, added up, the same total.
                Picture joined{w, 0, {}, 0};
                for (RowBand band : {RowBand{0, 3}, RowBand{3, h}}) {
                    const Picture part = deepRender(texts, w, h, n, 3000, smooth, 1, band);
                    joined.pixels.insert(joined.pixels.end(), part.pixels.begin(), part.pixels.end());
                    joined.steps += part.steps;
                }
                EXPECT_TRUE(joined == sampled);
            }
}

// A source whose points are cheap and whose caller notes how far ahead of the delivered rows the
// workers have gone.
class WatchedSource : public RowSource {
public:
    bool prepare(const std::function<void(int64_t, int64_t)> &, const std::atomic<bool> *) override { return true; }
    bool points(uint32_t row, uint32_t first, uint32_t end, SourcePoint *out, const std::atomic<bool> *) const override
    {
        uint32_t seen = furthest.load();
        while (row > seen && !furthest.compare_exchange_weak(seen, row)) {
        }
        for (uint32_t i = first; i < end; ++i)
            out[i - first] = SourcePoint{int64_t(1 + (row * 7 + i * 3) % 40), 0, false};
        return true;
    }
    int64_t limit() const override { return 40; }
    mutable std::atomic<uint32_t> furthest{0};
};

TEST(Supersample, AStreamedRenderKeepsFewRowsInFlight)
{
    // A tall picture: a render that held it whole would run the workers far ahead of the sink.
    const uint32_t w = 2048, h = 3000;
    const int n = 4;
    WatchedSource source;
    Palette palette;
    fillScheme(palette, Scheme::Simple);
    const SourceColour colour = [&](const SourcePoint &p) { return bandColour(p, palette, 500, 40); };
    uint32_t mostAhead = 0;
    uint32_t next = 0;
    bool inOrder = true;
    RowConsumer to;
    to.sink = [&](uint32_t row, const QRgb *) {
        inOrder = inOrder && row == next++;
        const uint32_t ahead = source.furthest.load() / uint32_t(n) - row;
        mostAhead = std::max(mostAhead, ahead);
    };
    for (int threads : {1, 4}) {
        source.furthest = 0;
        next = 0;
        mostAhead = 0;
        RenderOptions options;
        options.threads = threads;
        options.supersample = n;
        SourceTotals totals;
        renderSource(source, w, h, {0, h}, colour, options, to, totals);
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(next, h);
        // The rows in flight are within what the render reckons its memory for each column (a pixel
        // row in flight takes at least a colour a column), and far from the picture's height.
        const qsizetype reckoned = sourceStreamBytesPerColumn(threads, h + 1, w, n);
        EXPECT_LE(qsizetype(mostAhead) * qsizetype(sizeof(QRgb)), reckoned) << threads;
        EXPECT_LT(mostAhead, h / 10) << threads;
    }
    // Wide pictures of 4 x 4 samples: the rows in flight stay within the streaming budget of
    // 64 MiB, plus the ring's spare pixel rows (two of them at these widths, under 1 MiB).
    for (uint32_t width : {100000u, 200000u})
        for (bool colours : {false, true}) {
            EXPECT_LE(qsizetype(width) * streamBytesPerColumn(15, 1000, width, colours, 4), qsizetype(65) << 20)
                << width;
            EXPECT_LE(qsizetype(width) * (sourceStreamBytesPerColumn(15, 1000, width, 4)), qsizetype(65) << 20)
                << width;
        }
}

} // namespace
