#include "Render.h"

#include "Exceptions.h"
#include "Kernel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <stdexcept>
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
    const std::atomic<bool> *stop;
    const PointColours *colours; // null: the palette
};

// One worker's scratch, for one render: freed when the render ends, so a wide export leaves no
// memory behind.
struct RowScratch {
    std::vector<Extended> xs;     // the distinct cx of the row, in order
    std::vector<int32_t> counts;  // their counts
    std::vector<uint32_t> slot;   // for each column the index of its cx
    std::vector<Extended> norms;  // their last |z|^2, with PointColours only
};

bool stopRequested(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// Renders columns [0, end) of one sample row into `line` (when the row is drawn) and returns its
// steps; nothing when a stop came first, and then nothing is drawn. Neighbouring columns with the
// same cx (deep views) share their result.
std::optional<int64_t> renderRow(const RowJob &job, RowScratch &scratch, uint32_t row, uint32_t end, QRgb *line)
{
    const Extended cy = rowY(job.s, row);
    const int32_t maxiter = job.s.maxiter;
    auto &[xs, counts, slot, norms] = scratch;
    xs.clear();
    slot.resize(end);
    for (uint32_t column = 0; column < end; ++column) {
        const Extended cx = columnX(job.s, column);
        if (xs.empty() || !(cx == xs.back()))
            xs.push_back(cx);
        slot[column] = uint32_t(xs.size() - 1);
    }
    counts.resize(xs.size());
    if (job.colours)
        norms.resize(xs.size());
    // With a stop flag, a row goes in short pieces, so a stop never waits for a whole long row.
    constexpr std::size_t piece = 32;
    const std::size_t step = job.stop ? piece : xs.size();
    for (std::size_t from = 0; from < xs.size(); from += step) {
        if (stopRequested(job.stop))
            return std::nullopt;
        const std::size_t n = std::min(step, xs.size() - from);
        if (job.colours)
            escapeStepsRowLast(xs.data() + from, n, cy, maxiter, counts.data() + from, norms.data() + from);
        else
            escapeStepsRow(xs.data() + from, n, cy, maxiter, counts.data() + from);
    }
    if (job.colours) {
        int64_t steps = 0;
        for (uint32_t column = 0; column < end; ++column) {
            const int32_t iter = counts[slot[column]];
            steps += iter;
            if (line && column < job.width)
                line[column] = job.colours->colour(iter, norms[slot[column]], maxiter);
        }
        return steps;
    }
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

int threadCount(const RenderOptions &options, std::size_t jobs)
{
    const int wanted =
        options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::min<std::size_t>(std::size_t(wanted), std::max<std::size_t>(1, jobs)));
}

// Runs the jobs 0..count-1 on `threads` workers, handed out in order. `compute(job, scratch)` does
// one job and says whether it finished (false: stopped). `poll()` runs on the calling thread about
// every 40 ms and whenever a job finishes (one thread: after every job); it returns how many jobs
// may have been handed out so far, which holds the workers back when the caller consumes results
// in order. A failure in any worker stops the others and is thrown here, memory shortage as
// EOutOfResources.
template <typename Compute, typename Poll>
void runJobs(std::size_t count, int threads, Compute compute, Poll poll)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;       // the next job to hand out
    std::size_t allowed = poll(); // jobs below this may be handed out
    int running = 0;
    bool finishedOne = false;
    bool quit = false;
    std::exception_ptr failure;

    auto worker = [&] {
        try {
            RowScratch scratch;
            for (;;) {
                std::size_t job;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return quit || next >= count || next < allowed; });
                    if (quit || next >= count)
                        return;
                    job = next++;
                }
                const bool done = compute(job, scratch);
                std::lock_guard lock(mutex);
                finishedOne = true;
                if (!done)
                    quit = true;
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            quit = true;
            changed.notify_all();
        }
    };
    auto rethrow = [&] {
        if (!failure)
            return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc &) {
            throw EOutOfResources();
        }
    };

    if (threads <= 1) {
        // The calling thread works alone, and polls between jobs.
        RowScratch scratch;
        while (next < count) {
            while (next >= allowed)
                allowed = poll(); // a caller that holds jobs back consumes one each time
            if (!compute(next++, scratch))
                break;
            allowed = poll();
        }
        return;
    }

    std::vector<std::thread> pool;
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            quit = true;
            changed.notify_all();
        }
        for (auto &t : pool)
            t.join();
    };
    try {
        pool.reserve(std::size_t(threads));
        for (int t = 0; t < threads; ++t) {
            {
                std::lock_guard lock(mutex);
                ++running;
            }
            pool.emplace_back([&] {
                worker();
                std::lock_guard lock(mutex);
                --running;
                changed.notify_all();
            });
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            --running; // the thread that did not start
        }
        finish();
        throw EOutOfResources();
    }
    try {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait_for(lock, std::chrono::milliseconds(40), [&] { return running == 0 || finishedOne; });
            finishedOne = false;
            const bool over = running == 0;
            lock.unlock();
            const std::size_t nowAllowed = poll();
            lock.lock();
            if (nowAllowed != allowed) {
                allowed = nowAllowed;
                changed.notify_all();
            }
            if (over)
                break;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    rethrow();
}

// Rate-limits the progress callback to about every 40 ms, plus the final call.
struct ProgressTicker {
    const std::function<void(int, int)> &callback;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    void operator()(std::size_t done, std::size_t total, bool force = false)
    {
        if (!callback)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last < std::chrono::milliseconds(40))
            return;
        last = now;
        callback(int(std::min<std::size_t>(done, INT32_MAX)), int(std::min<std::size_t>(total, INT32_MAX)));
    }
};

// Memory the system could not provide, on the calling thread, is the program's own fault too.
template <typename F>
auto withResources(F &&f)
{
    try {
        return f();
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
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

const char *RenderStopped::what() const noexcept
{
    return "render stopped";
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
    withResources([&] {
    const uint32_t width = uint32_t(w);
    const uint32_t height = uint32_t(h);
    const RowJob job{s, *input.palette, width, options.stop, input.colours};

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
    // Set by a worker once its row is final; read by the calling thread.
    std::unique_ptr<std::atomic<bool>[]> computed(new std::atomic<bool>[fullRows]);
    for (uint32_t row = 0; row < fullRows; ++row)
        computed[row].store(false, std::memory_order_relaxed);
    std::vector<bool> finished(fullRows, false);

    // Row addresses from one detach here: QImage::scanLine() detaches on every call, which the
    // workers must not do concurrently.
    QImage &image = surface.image();
    uchar *const bits = image.isNull() ? nullptr : image.bits();
    const qsizetype stride = image.bytesPerLine();
    auto lineOf = [&](uint32_t row) -> QRgb * {
        return row < height && bits ? reinterpret_cast<QRgb *>(bits + qsizetype(row) * stride) : nullptr;
    };

    // The calling thread finishes rows in order: a computed row, or a copy once its source is
    // computed. `reported` pixel rows have been announced to rowsFinished.
    uint32_t ready = 0;
    uint32_t reported = 0;
    std::atomic<std::size_t> rowsDone{0};
    ProgressTicker ticker{options.progress};
    auto finishRow = [&](uint32_t row) {
        const uint32_t from = source[row];
        if (from != row) {
            rowSteps[row] = rowSteps[from];
            if (QRgb *line = lineOf(row))
                std::memcpy(line, lineOf(from), std::size_t(width) * sizeof(QRgb));
        }
        finished[row] = true;
    };
    auto report = [&](uint32_t first, uint32_t end) {
        end = std::min(end, height);
        if (options.rowsFinished && first < end)
            options.rowsFinished(first, end);
    };
    auto advance = [&] {
        while (ready < fullRows && computed[source[ready]].load(std::memory_order_acquire))
            finishRow(ready++);
        if (ready > reported) {
            report(reported, ready);
            reported = ready;
        }
    };

    runJobs(work.size(), threadCount(options, work.size()),
            [&](std::size_t i, RowScratch &scratch) {
                const uint32_t row = work[i];
                const std::optional<int64_t> steps = renderRow(job, scratch, row, columns, lineOf(row));
                if (!steps)
                    return false;
                rowSteps[row] = *steps;
                computed[row].store(true, std::memory_order_release);
                rowsDone.fetch_add(1, std::memory_order_relaxed);
                return true;
            },
            [&] {
                advance();
                ticker(rowsDone.load(std::memory_order_relaxed), work.size());
                return work.size();
            });
    advance();
    ticker(rowsDone.load(std::memory_order_relaxed), work.size(), true);

    if (stopRequested(options.stop) && ready < fullRows) {
        // Rows finished out of order past the first gap stay too, with their copies.
        for (uint32_t row = ready; row < fullRows; ++row)
            if (computed[source[row]].load(std::memory_order_acquire))
                finishRow(row);
        int64_t total = 0;
        for (uint32_t row = 0; row < fullRows; ++row) {
            if (!finished[row])
                continue;
            total += rowSteps[row];
            uint32_t end = row + 1;
            while (end < fullRows && finished[end])
                total += rowSteps[end++];
            if (row >= reported)
                report(row, end);
            row = end - 1;
        }
        if (options.countSteps)
            s.insgesamt = total;
        throw RenderStopped();
    }

    int64_t total = 0;
    for (uint32_t row = 0; row < fullRows; ++row)
        total += rowSteps[row];

    if (fault) {
        // The faulting row up to the faulting point, then the fault itself. An export does not
        // sample the points past its last pixel, but their faults stand as in the screen render.
        if (fault->row < rows) {
            const RowJob unstoppable{s, *input.palette, width, nullptr, input.colours};
            RowScratch scratch;
            total += *renderRow(unstoppable, scratch, fault->row, std::min(fault->column, columns),
                                lineOf(fault->row));
            report(fault->row, fault->row + 1);
        }
        if (fault->stepDone)
            total += 1;
        if (options.countSteps)
            s.insgesamt = total;
        throw EOverflow();
    }
    if (options.countSteps)
        s.insgesamt = total;
    });
}

int64_t renderRows(RenderState &s, int w, int h, RowBand band, const RenderInput &input,
                   const RenderOptions &options, const RowSink &sink)
{
    if (options.countSteps)
        s.insgesamt = 0;
    loadView(s, input, w, h);
    if (s.maxiter < 1)
        throw EInvalidOp();
    if (w < 0 || h < 0 || band.first > band.end || band.end > uint32_t(h))
        throw std::invalid_argument("renderRows: the band lies outside the picture");
    return withResources([&]() -> int64_t {
        const uint32_t width = uint32_t(w);
        const uint32_t height = uint32_t(h);
        const RowJob job{s, *input.palette, width, options.stop, input.colours};
        const uint32_t columns = options.countSteps ? width + 1 : width;
        // The band's sample rows: its pixel rows, and the closing row of the grid with the last band.
        const uint32_t lastSample = options.countSteps && band.end == height ? height + 1 : band.end;

        const std::optional<Fault> fault = firstFault(s, width, height);
        const uint32_t first = band.first;
        const uint32_t end = fault ? std::clamp(fault->row, first, lastSample) : lastSample;
        const std::size_t count = end - first;

        // Rows are handed out in order and delivered in order through a ring of a few rows per
        // worker; a worker waits while the ring is full.
        const int threads = threadCount(options, count);
        const std::size_t ringSize = std::size_t(threads) * 4 + 2;
        std::vector<QRgb> ring(ringSize * std::max<std::size_t>(width, 1));
        std::vector<int64_t> ringSteps(ringSize, 0);
        std::unique_ptr<std::atomic<bool>[]> ringFull(new std::atomic<bool>[ringSize]);
        for (std::size_t i = 0; i < ringSize; ++i)
            ringFull[i].store(false, std::memory_order_relaxed);

        std::size_t delivered = 0;
        int64_t total = 0;
        ProgressTicker ticker{options.progress};
        auto deliver = [&] {
            while (delivered < count && ringFull[delivered % ringSize].load(std::memory_order_acquire)) {
                const std::size_t at = delivered % ringSize;
                const uint32_t row = first + uint32_t(delivered);
                total += ringSteps[at];
                if (row < height)
                    sink(row, ring.data() + at * width);
                ringFull[at].store(false, std::memory_order_release);
                ++delivered;
            }
            ticker(delivered, count);
            return delivered + ringSize;
        };

        runJobs(count, threads,
                [&](std::size_t i, RowScratch &scratch) {
                    const std::size_t at = i % ringSize;
                    const uint32_t row = first + uint32_t(i);
                    QRgb *line = row < height ? ring.data() + at * width : nullptr;
                    const std::optional<int64_t> steps = renderRow(job, scratch, row, columns, line);
                    if (!steps)
                        return false;
                    ringSteps[at] = *steps;
                    ringFull[at].store(true, std::memory_order_release);
                    return true;
                },
                deliver);
        deliver();
        ticker(delivered, count, true);

        if (delivered < count && stopRequested(options.stop)) {
            if (options.countSteps)
                s.insgesamt = total;
            throw RenderStopped();
        }
        if (fault) {
            // As renderView counts it: the faulting row up to the faulting point, when it lies in
            // the band; nothing of it is delivered.
            if (fault->row >= first && fault->row < lastSample) {
                RowScratch scratch;
                const RowJob unstoppable{s, *input.palette, width, nullptr, input.colours};
                total += *renderRow(unstoppable, scratch, fault->row, std::min(fault->column, columns), nullptr);
                if (fault->stepDone)
                    total += 1;
            }
            if (options.countSteps)
                s.insgesamt = total;
            throw EOverflow();
        }
        if (!options.countSteps)
            return 0;
        s.insgesamt = total;
        return total;
    });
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
