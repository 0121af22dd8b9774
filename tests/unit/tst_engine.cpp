// The render's scheduling: streamed bands against the whole-picture render, and a stopped render
// against the plain loop row by row.

#include "Exceptions.h"
#include "Kernel.h"
#include "ReferenceRender.h"
#include "Render.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <optional>
#include <vector>

using namespace mb;
using mbtest::view;

namespace {

const NumberFormat point{u'.'};

const Palette &complexPalette()
{
    static const auto palette = mbtest::paletteFor(Scheme::Complex);
    return *palette;
}

struct Whole {
    QImage picture;
    int64_t steps = 0;
    std::optional<QString> fault;
};

Whole wholeRender(const BoundTexts &texts, int32_t limit, int w, int h, bool count)
{
    Whole r;
    TBitmap bitmap;
    bitmap.setWidth(w);
    bitmap.setHeight(h);
    RenderState state;
    RenderOptions options;
    options.countSteps = count;
    try {
        renderView(state, bitmap, RenderInput{texts, limit, point, &complexPalette()}, options);
    } catch (const Exception &e) {
        r.fault = e.message();
    }
    r.picture = bitmap.image();
    r.steps = state.insgesamt;
    return r;
}

// The picture put together from bands, each rendered on its own, as separate machines would.
Whole bandedRender(const BoundTexts &texts, int32_t limit, int w, int h, bool count, const std::vector<uint32_t> &cuts,
                   int threads)
{
    Whole r;
    TBitmap bitmap;
    bitmap.setWidth(w);
    bitmap.setHeight(h);
    QImage &image = bitmap.image();
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        RenderState state;
        RenderOptions options;
        options.countSteps = count;
        options.threads = threads;
        uint32_t expected = cuts[i];
        const RowSink sink = [&](uint32_t row, const QRgb *pixels) {
            EXPECT_EQ(row, expected++) << "rows come in order";
            std::memcpy(image.scanLine(int(row)), pixels, std::size_t(w) * sizeof(QRgb));
        };
        try {
            const int64_t steps = renderRows(state, w, h, RowBand{cuts[i], cuts[i + 1]},
                                             RenderInput{texts, limit, point, &complexPalette()}, options, sink);
            EXPECT_EQ(steps, count ? state.insgesamt : 0);
            r.steps += steps;
        } catch (const Exception &e) {
            r.steps += state.insgesamt;
            r.fault = e.message();
            break;
        }
    }
    r.picture = image;
    return r;
}

// Steps of one sample row by the plain loop, with the grid of a loaded state.
int64_t plainRowSteps(const RenderState &s, uint32_t row, uint32_t columns)
{
    const Extended cy = Extended(row) * s.dy + s.ymax;
    int64_t steps = 0;
    for (uint32_t column = 0; column < columns; ++column)
        steps += escapeStepsPlain(Extended(column) * s.dx + s.xmin, cy, s.maxiter);
    return steps;
}

// Whether `steps` is the plain loop's count of the first k points of a sample row for some k: the
// work a stop leaves of a row in hand.
bool isRowPrefix(const RenderState &s, uint32_t row, uint32_t columns, int64_t steps)
{
    const Extended cy = Extended(row) * s.dy + s.ymax;
    int64_t sum = 0;
    for (uint32_t column = 0; sum < steps && column < columns; ++column)
        sum += escapeStepsPlain(Extended(column) * s.dx + s.xmin, cy, s.maxiter);
    return sum == steps;
}

} // namespace

TEST(Engine, BandsEqualTheWholeRender)
{
    struct Case {
        const char *name;
        BoundTexts texts;
        int32_t limit;
        int w, h;
        std::vector<uint32_t> cuts;
    };
    const Case cases[] = {
        {"start view in four bands", view("-2", "1", "1.6", "-1.6"), 300, 120, 90, {0, 20, 45, 46, 90}},
        {"one band", view("-2", "1", "1.6", "-1.6"), 300, 61, 47, {0, 47}},
        {"band per row", view("-0.75", "-0.74", "0.11", "0.1"), 800, 33, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"mirrored rows", view("-2", "0.5", "1", "-1"), 200, 80, 64, {0, 32, 64}},
        {"deep, 1e-16 wide", view("-0.1", "-0.0999999999999999", "1.00000000000000001", "1"), 500, 40, 40, {0, 13, 40}},
        {"empty band", view("-2", "1", "1.6", "-1.6"), 100, 30, 30, {0, 10, 10, 30}},
        {"fault in the second band", view("-2", "1", "1", "-4e2466"), 50, 20, 20, {0, 5, 8, 20}},
        {"fault on the first row", view("-2e2466", "2e2466", "1", "-1"), 50, 20, 20, {0, 5, 8, 20}},
    };
    for (const Case &c : cases) {
        for (const bool count : {true, false}) {
            const Whole whole = wholeRender(c.texts, c.limit, c.w, c.h, count);
            for (const int threads : {1, 2, 5}) {
                const Whole banded = bandedRender(c.texts, c.limit, c.w, c.h, count, c.cuts, threads);
                SCOPED_TRACE(std::string(c.name) + (count ? ", counting" : ", export") + ", threads " +
                             std::to_string(threads));
                EXPECT_EQ(banded.fault, whole.fault);
                if (count && whole.fault && c.cuts.size() == 2) {
                    EXPECT_EQ(banded.steps, whole.steps);
                }
                if (count && !whole.fault) {
                    EXPECT_EQ(banded.steps, whole.steps);
                }
                if (!whole.fault) {
                    EXPECT_EQ(mbtest::pictureDigest(banded.picture), mbtest::pictureDigest(whole.picture));
                }
            }
        }
    }
}

TEST(Engine, BandOfTheWholePictureCountsAsTheScreenRender)
{
    // A fault on the last sample row: every pixel row is delivered, and the steps up to the fault
    // are counted as the screen render counts them.
    const BoundTexts texts = view("-2", "1", "1", "-2e2466");
    const Whole whole = wholeRender(texts, 50, 16, 16, true);
    ASSERT_TRUE(whole.fault);
    RenderState state;
    RenderOptions options;
    options.countSteps = true;
    int rows = 0;
    EXPECT_THROW(renderRows(state, 16, 16, RowBand{0, 16}, RenderInput{texts, 50, point, &complexPalette()}, options,
                            [&](uint32_t, const QRgb *) { ++rows; }),
                 EOverflow);
    EXPECT_EQ(state.insgesamt, whole.steps);
}

TEST(Engine, StoppedRenderKeepsFinishedRowsAndCountsTheirSteps)
{
    const BoundTexts texts = view("-2", "1", "1.3", "-1.1"); // no mirrored rows
    const int w = 64, h = 48;
    const int32_t limit = 2000;
    const QRgb old = qRgb(1, 2, 3);
    const Whole complete = wholeRender(texts, limit, w, h, true);

    for (const int threads : {1, 2, 3}) {
        for (const int stopAfter : {0, 1, 7, 30}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", stop after " + std::to_string(stopAfter) + " rows");
            TBitmap bitmap;
            bitmap.setWidth(w);
            bitmap.setHeight(h);
            bitmap.image().fill(old);
            RenderState state;
            std::atomic<bool> stop{stopAfter == 0};
            std::vector<bool> reported(std::size_t(h), false);
            uint32_t lastEnd = 0;
            RenderOptions options;
            options.countSteps = true;
            options.threads = threads;
            options.stop = &stop;
            options.rowsFinished = [&](uint32_t first, uint32_t end) {
                EXPECT_LE(lastEnd, first) << "in row order";
                EXPECT_LT(first, end);
                lastEnd = end;
                for (uint32_t row = first; row < end; ++row)
                    reported[row] = true;
                if (end >= uint32_t(stopAfter))
                    stop = true;
            };
            // One thread polls after every row, so its stop is exact; with more, the workers may finish
            // the picture before they see the flag, and then the run simply completes.
            bool stopped = false;
            try {
                renderView(state, bitmap, RenderInput{texts, limit, point, &complexPalette()}, options);
            } catch (const RenderStopped &) {
                stopped = true;
            }
            if (threads == 1) {
                EXPECT_TRUE(stopped);
            }
            if (!stopped) {
                EXPECT_EQ(state.insgesamt, complete.steps);
                EXPECT_EQ(bitmap.image(), complete.picture);
                continue;
            }
            int64_t expected = 0;
            int finishedRows = 0;
            for (int row = 0; row < h; ++row) {
                const QImage got = bitmap.image().copy(0, row, w, 1);
                if (reported[std::size_t(row)]) {
                    ++finishedRows;
                    expected += plainRowSteps(state, uint32_t(row), uint32_t(w + 1));
                    EXPECT_EQ(got, complete.picture.copy(0, row, w, 1)) << "finished row " << row;
                } else {
                    QImage oldRow(w, 1, got.format());
                    oldRow.fill(old);
                    EXPECT_EQ(got, oldRow) << "row " << row << " was not reported, so it keeps the old picture";
                }
            }
            // Beyond the finished rows, the steps of the points done in the rows in hand count. One
            // thread holds one row, the first not finished (the closing sample row, no pixel row,
            // when every pixel row is), and has done some of its points in order.
            EXPECT_GE(state.insgesamt, expected);
            EXPECT_LE(state.insgesamt, complete.steps);
            if (threads == 1) {
                uint32_t inHand = 0;
                while (inHand < uint32_t(h) && reported[inHand])
                    ++inHand;
                EXPECT_TRUE(isRowPrefix(state, inHand, uint32_t(w + 1), state.insgesamt - expected))
                    << state.insgesamt << " vs " << expected << " in row " << inHand;
            }
            if (stopAfter == 0) {
                EXPECT_EQ(finishedRows, 0);
            }
        }
    }
}

TEST(Engine, StoppedStreamDeliversOnlyFinishedRowsInOrder)
{
    const BoundTexts texts = view("-2", "1", "1.6", "-1.6");
    std::atomic<bool> stop{false};
    RenderState state;
    RenderOptions options;
    options.countSteps = true;
    options.threads = 2;
    options.stop = &stop;
    uint32_t next = 0;
    int64_t expected = 0;
    EXPECT_THROW(renderRows(state, 50, 40, RowBand{5, 40}, RenderInput{texts, 1000, point, &complexPalette()}, options,
                            [&](uint32_t row, const QRgb *) {
                                EXPECT_EQ(row, 5 + next++);
                                expected += plainRowSteps(state, row, 51);
                                if (next == 4)
                                    stop = true;
                            }),
                 RenderStopped);
    EXPECT_GE(next, 4u);
    EXPECT_LT(next, 35u);
    // The rows delivered, and whatever the workers did past them, up to the whole band.
    EXPECT_GE(state.insgesamt, expected);
    int64_t band = 0;
    for (uint32_t row = 5; row <= 40; ++row)
        band += plainRowSteps(state, row, 51);
    EXPECT_LE(state.insgesamt, band);
}

// A run stopped before its first row finished still counts the steps it did: those of the first
// points of the rows in hand, no more.
TEST(Engine, StopWithinTheFirstRowCountsThePointsDone)
{
    // Points near the valley between the cardioid and the period-2 bulb escape only after tens of
    // thousands of steps, so one row of 4000 of them takes a good part of a second of processor time.
    const BoundTexts texts = view("-0.750000009", "-0.749999993", "0.000065016", "0.000065");
    const int w = 4000, h = 1;
    const int32_t limit = 58000;
    for (const int threads : {1, 2}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TBitmap bitmap;
        bitmap.setWidth(w);
        bitmap.setHeight(h);
        RenderState state;
        std::atomic<bool> stop{false};
        RenderOptions options;
        options.countSteps = true;
        options.threads = threads;
        options.stop = &stop;
        bool finishedAny = false;
        options.rowsFinished = [&](uint32_t, uint32_t) { finishedAny = true; };
        // The stop comes once the render has done 50 ms of work, as this process's processor time
        // tells, however busy the machine: a piece of the row done, far from all of it.
        const auto cpuMs = [] {
            rusage use{};
            getrusage(RUSAGE_SELF, &use);
            return int64_t(use.ru_utime.tv_sec) * 1000 + use.ru_utime.tv_usec / 1000;
        };
        const int64_t before = cpuMs();
        std::thread stopper([&] {
            while (cpuMs() - before < 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop = true;
        });
        EXPECT_THROW(renderView(state, bitmap, RenderInput{texts, limit, point, &complexPalette()}, options),
                     RenderStopped);
        stopper.join();
        ASSERT_FALSE(finishedAny) << "the first row finished before the stop";
        EXPECT_GT(state.insgesamt, 0);
        // Two threads hold both sample rows; each did at most its row's points.
        EXPECT_LE(state.insgesamt, int64_t(limit) * 2 * (w + 1));
        if (threads == 1) {
            EXPECT_TRUE(isRowPrefix(state, 0, w + 1, state.insgesamt)) << state.insgesamt;
        }
    }
}

TEST(Engine, RunNotStoppedReportsEveryRowOnceInOrder)
{
    const BoundTexts texts = view("-2", "1", "1.6", "-1.6"); // mirrored rows are copies
    const Whole complete = wholeRender(texts, 500, 70, 71, true);
    std::atomic<bool> stop{false};
    TBitmap bitmap;
    bitmap.setWidth(70);
    bitmap.setHeight(71);
    RenderState state;
    RenderOptions options;
    options.countSteps = true;
    options.stop = &stop;
    uint32_t next = 0;
    int progressCalls = 0;
    options.rowsFinished = [&](uint32_t first, uint32_t end) {
        EXPECT_EQ(first, next);
        next = end;
    };
    options.progress = [&](int done, int total) {
        EXPECT_LE(done, total);
        ++progressCalls;
    };
    renderView(state, bitmap, RenderInput{texts, 500, point, &complexPalette()}, options);
    EXPECT_EQ(next, 71u);
    EXPECT_GE(progressCalls, 1);
    EXPECT_EQ(state.insgesamt, complete.steps);
    EXPECT_EQ(bitmap.image(), complete.picture);
}

TEST(Engine, StreamRefusesABandOutsideThePicture)
{
    RenderState state;
    const RowSink sink = [](uint32_t, const QRgb *) {};
    const RenderInput input{view("-2", "1", "1.6", "-1.6"), 50, point, &complexPalette()};
    EXPECT_THROW(renderRows(state, 10, 10, RowBand{3, 11}, input, {}, sink), std::invalid_argument);
    EXPECT_THROW(renderRows(state, 10, 10, RowBand{5, 4}, input, {}, sink), std::invalid_argument);
    EXPECT_THROW(renderRows(state, 0, 10, RowBand{0, 0}, input, {}, sink), EZeroDivide);
}
