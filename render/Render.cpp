#include "Render.h"

#include "Exceptions.h"
#include "Kernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace mb {

namespace {

Extended checkedDifference(Extended a, Extended b)
{
    const Extended d = a - b;
    if (std::isinf(d))
        throw EOverflow();
    return d;
}

Extended checkedQuotient(Extended a, int divisor)
{
    if (divisor == 0) {
        if (a == 0)
            throw EInvalidOp();
        throw EZeroDivide();
    }
    return a / Extended(divisor);
}

Extended columnX(const RenderState &s, uint32_t column)
{
    return Extended(column) * s.dx + s.xmin;
}

Extended rowY(const RenderState &s, uint32_t row)
{
    return Extended(row) * s.dy + s.ymax;
}

// The first point in row order whose cx, cy or first escape test leaves the extended range.
struct Fault {
    uint32_t row = 0;
    uint32_t column = 0;
    bool stepDone = false; // the fault came in the escape test, after the point's first step
};

// Whether the point faults, and whether its first step was done by then.
std::optional<bool> pointFault(Extended cx, Extended cy)
{
    if (std::isinf(cx) || std::isinf(cy))
        return false;
    if (std::isinf(cx * cx + cy * cy))
        return true;
    return std::nullopt;
}

// cx is monotonic in the column (each rounding is), so |cx| is largest at one end of a row and the
// faulting columns of a row, if any, are a run at the start and/or the end. Checking both ends
// clears a row; a binary search finds the first fault. O(H log W) for the whole grid.
std::optional<Fault> firstFault(const RenderState &s, uint32_t width, uint32_t height)
{
    for (uint32_t row = 0; row <= height; ++row) {
        const Extended cy = rowY(s, row);
        if (auto f = pointFault(columnX(s, 0), cy))
            return Fault{row, 0, *f};
        auto last = pointFault(columnX(s, width), cy);
        if (!last)
            continue;
        uint32_t lo = 0; // known clear
        uint32_t hi = width; // known faulting
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (auto f = pointFault(columnX(s, mid), cy)) {
                hi = mid;
                last = f;
            } else {
                lo = mid;
            }
        }
        return Fault{row, hi, *last};
    }
    return std::nullopt;
}

struct RowJob {
    const RenderState &s;
    const Palette &farben;
    uint32_t width;
    uint32_t height;
    bool countSteps;
};

// Renders columns [0, end) of one row into `line` (when the row is drawn) and returns its steps.
// Neighbouring columns with the same cx (deep views) share their result.
int64_t renderRow(const RowJob &job, uint32_t row, uint32_t end, QRgb *line)
{
    const Extended cy = rowY(job.s, row);
    const int32_t maxiter = job.s.maxiter;
    // The distinct cx of the row, in order, and for each column the index of its cx.
    thread_local std::vector<Extended> xs;
    thread_local std::vector<int32_t> counts;
    thread_local std::vector<uint32_t> slot;
    xs.clear();
    slot.resize(end);
    for (uint32_t column = 0; column < end; ++column) {
        const Extended cx = columnX(job.s, column);
        if (xs.empty() || !(cx == xs.back()))
            xs.push_back(cx);
        slot[column] = uint32_t(xs.size() - 1);
    }
    counts.resize(xs.size());
    escapeStepsRow(xs.data(), xs.size(), cy, maxiter, counts.data());
    int64_t steps = 0;
    for (uint32_t column = 0; column < end; ++column) {
        const int32_t iter = counts[slot[column]];
        steps += iter;
        if (line && column < job.width)
            line[column] = toRgb(iter == maxiter ? TColor(0) : job.farben[std::size_t(iter)]);
    }
    return steps;
}

// Bits of |cy|: rows whose cy are equal or exact negatives of each other have mirror-image
// orbits (rounding to nearest is symmetric), so the same counts in every column.
struct MagnitudeKey {
    unsigned char bytes[10];
    bool operator==(const MagnitudeKey &o) const { return std::memcmp(bytes, o.bytes, 10) == 0; }
};
struct MagnitudeHash {
    std::size_t operator()(const MagnitudeKey &k) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (unsigned char b : k.bytes)
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
MagnitudeKey magnitudeKey(Extended v)
{
    Extended m = std::fabs(v);
    if (m == 0)
        m = 0; // +0 and -0 alike
    MagnitudeKey key;
    std::memcpy(key.bytes, &m, 10);
    return key;
}

} // namespace

void loadView(RenderState &s, const RenderInput &input, int width, int height)
{
    s.xmin = StrToFloat(input.texts.xmin, input.format);
    s.ymax = StrToFloat(input.texts.ymax, input.format);
    s.xmax = StrToFloat(input.texts.xmax, input.format);
    s.ymin = StrToFloat(input.texts.ymin, input.format);
    s.maxiter = input.limit;
    s.dx = checkedQuotient(checkedDifference(s.xmax, s.xmin), width);
    s.dy = checkedQuotient(checkedDifference(s.ymin, s.ymax), height);
}

void renderView(RenderState &s, TBitmap &surface, const RenderInput &input, const RenderOptions &options)
{
    if (options.countSteps)
        s.insgesamt = 0;
    const int w = surface.width();
    const int h = surface.height();
    loadView(s, input, w, h);
    if (s.maxiter < 1)
        throw EInvalidOp();
    const uint32_t width = uint32_t(w);
    const uint32_t height = uint32_t(h);
    const RowJob job{s, *input.palette, width, height, options.countSteps};

    // The export has no use for the points past the last pixel; the screen render counts them.
    const uint32_t columns = options.countSteps ? width + 1 : width;
    const uint32_t rows = options.countSteps ? height + 1 : height;

    const std::optional<Fault> fault = firstFault(s, width, height);
    const uint32_t fullRows = fault ? std::min(fault->row, rows) : rows;

    // Each row is either computed or a copy of an earlier row with the same |cy|.
    std::vector<uint32_t> source(fullRows);
    {
        std::unordered_map<MagnitudeKey, uint32_t, MagnitudeHash> first;
        first.reserve(fullRows);
        for (uint32_t row = 0; row < fullRows; ++row)
            source[row] = first.try_emplace(magnitudeKey(rowY(s, row)), row).first->second;
    }
    std::vector<uint32_t> work;
    for (uint32_t row = 0; row < fullRows; ++row)
        if (source[row] == row)
            work.push_back(row);
    // A source row is always drawn: it comes before its copies, and only the last row is undrawn.

    std::vector<int64_t> rowSteps(fullRows, 0);
    // Row addresses from one detach here: QImage::scanLine() detaches on every call, which the
    // workers must not do concurrently.
    QImage &image = surface.image();
    uchar *const bits = image.isNull() ? nullptr : image.bits();
    const qsizetype stride = image.bytesPerLine();
    auto lineOf = [&](uint32_t row) -> QRgb * {
        return row < height && bits ? reinterpret_cast<QRgb *>(bits + qsizetype(row) * stride) : nullptr;
    };

    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
    auto worker = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= work.size())
                return;
            const uint32_t row = work[i];
            rowSteps[row] = renderRow(job, row, columns, lineOf(row));
            done.fetch_add(1, std::memory_order_relaxed);
        }
    };

    int threads = options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    threads = int(std::min<std::size_t>(std::size_t(threads), std::max<std::size_t>(1, work.size())));
    if (threads <= 1 && !options.progress) {
        worker();
    } else {
        std::vector<std::thread> pool;
        std::mutex mutex;
        std::condition_variable finished;
        int running = threads;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                worker();
                std::lock_guard lock(mutex);
                if (--running == 0)
                    finished.notify_all();
            });
        {
            std::unique_lock lock(mutex);
            while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; }))
                if (options.progress) {
                    lock.unlock();
                    options.progress(done.load(std::memory_order_relaxed), int(work.size()));
                    lock.lock();
                }
        }
        for (auto &t : pool)
            t.join();
    }

    int64_t total = 0;
    for (uint32_t row = 0; row < fullRows; ++row) {
        const uint32_t from = source[row];
        if (from != row) {
            rowSteps[row] = rowSteps[from];
            if (QRgb *line = lineOf(row))
                std::memcpy(line, lineOf(from), std::size_t(width) * sizeof(QRgb));
        }
        total += rowSteps[row];
    }

    if (fault) {
        // The faulting row up to the faulting point, then the fault itself. An export does not
        // sample the points past its last pixel, but their faults stand as in the screen render.
        if (fault->row < rows)
            total += renderRow(job, fault->row, std::min(fault->column, columns), lineOf(fault->row));
        if (fault->stepDone)
            total += 1;
        if (options.countSteps)
            s.insgesamt = total;
        throw EOverflow();
    }
    if (options.countSteps)
        s.insgesamt = total;
}

void iterieren(RenderState &state, TBitmap &image, int imageWidth, int imageHeight, const RenderInput &input,
               const RenderOptions &options)
{
    if (!image.hasPixels()) {
        image.setWidth(imageWidth);
        image.setHeight(imageHeight);
    }
    RenderOptions counting = options;
    counting.countSteps = true;
    renderView(state, image, input, counting);
}

void exportieren(RenderState &state, std::unique_ptr<TBitmap> &exportbild, const QString &widthText,
                 const QString &heightText, const RenderInput &input, const RenderOptions &options)
{
    exportbild = std::make_unique<TBitmap>();
    exportbild->setWidth(StrToInt(widthText));
    exportbild->setHeight(StrToInt(heightText));
    RenderOptions plain = options;
    plain.countSteps = false;
    renderView(state, *exportbild, input, plain);
}

} // namespace mb
