#include "Render.h"

#include "Exceptions.h"
#include "EndingSignals.h"
#include "Kernel.h"
#include "Polling.h"
#include "RowSource.h"
#include "SystemCpus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace mb {

namespace {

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
    return sampleX(Extended(column), s.dx, s.xmin);
}

Extended rowY(const RenderState &s, uint32_t row)
{
    return sampleY(Extended(row), s.dy, s.ymax);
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
        uint32_t lo = 0;     // known clear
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
    KeptPoints *keep;            // drawing into a surface: each pixel's count and |z|^2
    // The steps of the rows a stop dropped in hand, up to the last piece each had done.
    std::atomic<int64_t> *dropped = nullptr;
};

// One worker's scratch, for one render: freed when the render ends, so a wide export leaves no
// memory behind.
struct RowScratch {
    std::vector<Extended> xs;        // the distinct cx of the row, in order
    std::vector<int32_t> counts;     // their counts
    std::vector<uint32_t> slot;      // for each column the index of its cx
    std::vector<Extended> norms;     // their last |z|^2, with PointColours only
    std::vector<SourcePoint> points; // a row source's points of the row
    std::vector<QRgb> samples;       // supersampled: the colours of one sample row
    std::vector<uint32_t> sums;      // supersampled: each pixel's red, green and blue so far
};

// Supersampled rows: the colours of a row of samples, n to a pixel, added to the pixels' sums.
void addSample(uint32_t *sum, QRgb colour)
{
    sum[0] += uint32_t(qRed(colour));
    sum[1] += uint32_t(qGreen(colour));
    sum[2] += uint32_t(qBlue(colour));
}

void addSamples(uint32_t *sums, const QRgb *samples, uint32_t width, int n)
{
    for (uint32_t x = 0; x < width; ++x)
        for (int i = 0; i < n; ++i)
            addSample(sums + 3 * std::size_t(x), samples[std::size_t(x) * uint32_t(n) + uint32_t(i)]);
}

// The pixels of a row from their sums of n x n samples each.
void meanRow(const uint32_t *sums, uint32_t width, int n, QRgb *line)
{
    const uint32_t count = uint32_t(n) * uint32_t(n);
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t *sum = sums + 3 * std::size_t(x);
        line[x] = supersampledMean(sum[0], sum[1], sum[2], count);
    }
}

// The samples a pixel takes along each axis, as the options ask.
int supersampleOf(const RenderOptions &options)
{
    if (options.supersample < 1 || options.supersample > maxSupersample)
        throw std::invalid_argument("render: supersampling outside 1..maxSupersample");
    return options.supersample;
}

bool stopRequested(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// Renders columns [0, end) of one sample row into `line` (when the row is drawn) and returns its
// steps; nothing when a stop came first, and then nothing is drawn, but the steps of the columns
// done by then go to job.dropped. Neighbouring columns with the same cx (deep views) share their
// result.
std::optional<int64_t> renderRow(const RowJob &job, RowScratch &scratch, uint32_t row, uint32_t end, QRgb *line)
{
    const Extended cy = rowY(job.s, row);
    const int32_t maxiter = job.s.maxiter;
    auto &xs = scratch.xs;
    auto &counts = scratch.counts;
    auto &slot = scratch.slot;
    auto &norms = scratch.norms;
    xs.clear();
    slot.resize(end);
    for (uint32_t column = 0; column < end; ++column) {
        const Extended cx = columnX(job.s, column);
        if (xs.empty() || !(cx == xs.back()))
            xs.push_back(cx);
        slot[column] = uint32_t(xs.size() - 1);
    }
    counts.resize(xs.size());
    const bool last = job.colours || job.keep;
    if (last)
        norms.resize(xs.size());
    // With a stop flag, a row goes in short pieces, so a stop never waits for a whole long row.
    constexpr std::size_t piece = 32;
    const std::size_t step = job.stop ? piece : xs.size();
    for (std::size_t from = 0; from < xs.size(); from += step) {
        if (stopRequested(job.stop)) {
            if (job.dropped) {
                int64_t done = 0;
                for (uint32_t column = 0; column < end && slot[column] < from; ++column)
                    done += counts[slot[column]];
                job.dropped->fetch_add(done, std::memory_order_relaxed);
            }
            return std::nullopt;
        }
        const std::size_t n = std::min(step, xs.size() - from);
        if (last)
            escapeStepsRowLast(xs.data() + from, n, cy, maxiter, counts.data() + from, norms.data() + from);
        else
            escapeStepsRow(xs.data() + from, n, cy, maxiter, counts.data() + from);
    }
    if (last) {
        const std::size_t at = std::size_t(row) * job.width;
        int32_t *keptCounts = job.keep && line ? job.keep->counts.data() + at : nullptr;
        Extended *keptNorms = job.keep && line ? job.keep->lastNorms.data() + at : nullptr;
        int64_t steps = 0;
        if (line && job.colours)
            job.colours->colourRow(counts.data(), norms.data(), slot.data(), std::min(end, job.width), maxiter, line);
        for (uint32_t column = 0; column < end; ++column) {
            const int32_t iter = counts[slot[column]];
            steps += iter;
            if (line && column < job.width) {
                if (!job.colours)
                    line[column] = toRgb(iter == maxiter ? TColor(0) : job.farben[std::size_t(iter)]);
                if (keptCounts) {
                    keptCounts[column] = iter;
                    keptNorms[column] = norms[slot[column]];
                }
            }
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

// The rows of a streamed render's delivery ring: a few per worker and two spare, and for narrow
// pictures as many as 1 MiB holds (up to 4096), so that workers on short rows seldom wait for the
// calling thread to hand rows on.
std::size_t ringRows(int threads, uint32_t width)
{
    const std::size_t few = std::size_t(threads) * 4 + 2;
    const std::size_t narrow = (std::size_t(1) << 20) / (std::max<std::size_t>(width, 1) * sizeof(QRgb));
    return std::max(few, std::min<std::size_t>(narrow, 4096));
}

int threadCount(const RenderOptions &options, std::size_t jobs)
{
    const int wanted = options.threads > 0 ? options.threads : usableCpus();
    return int(std::min<std::size_t>(std::size_t(wanted), std::max<std::size_t>(1, jobs)));
}

// A streamed render keeps its rows in flight (the workers' scratch and their rows of the ring)
// within this budget whatever the number of processors: a very wide picture is rendered by fewer
// workers, down to one.
constexpr qsizetype streamBudget = qsizetype(64) << 20;

// One worker's scratch for each sample column: an extended cx, a count and a slot (with colours
// the last |z|^2).
qsizetype scratchBytesPerColumn(bool colours)
{
    const qsizetype norms = colours ? qsizetype(sizeof(Extended)) : 0;
    return qsizetype(sizeof(Extended) + sizeof(int32_t) + sizeof(uint32_t)) + norms;
}

// One worker's bytes for each pixel column of a streamed render: the scratch of its `n` sample
// columns, and with supersampling a sample row's colours and the pixel's three sums, then its four
// rows of the ring.
qsizetype pixelWorkerBytes(qsizetype sampleBytes, int n)
{
    const qsizetype supersampled = n > 1 ? n * qsizetype(sizeof(QRgb)) + 3 * qsizetype(sizeof(uint32_t)) : 0;
    return n * sampleBytes + supersampled + 4 * qsizetype(sizeof(QRgb));
}

qsizetype workerBytesPerColumn(bool colours, int n = 1)
{
    return pixelWorkerBytes(scratchBytesPerColumn(colours), n);
}

int streamThreadCount(const RenderOptions &options, std::size_t jobs, uint32_t columns, qsizetype bytesPerColumn)
{
    const qsizetype perWorker = bytesPerColumn * std::max<qsizetype>(qsizetype(columns), 1);
    const qsizetype fit = std::max<qsizetype>(1, streamBudget / perWorker);
    return int(std::min<qsizetype>(threadCount(options, jobs), fit));
}

// Runs the jobs 0..count-1 on `threads` workers, handed out in order. `compute(job, scratch)` does
// one job and says whether it finished (false: stopped). `poll()` runs on the calling thread about
// every 40 ms and whenever a job finishes (one thread: after every job); it returns how many jobs
// may have been handed out so far, which holds the workers back when the caller consumes results
// in order. A failure in any worker stops the others and is thrown here, memory shortage as
// EOutOfResources.
template <typename Compute, typename Poll> void runJobs(std::size_t count, int threads, Compute compute, Poll poll)
{
    std::mutex mutex;
    std::condition_variable changed; // the calling thread wakes the workers: more jobs allowed, or quit
    std::condition_variable polled;  // the workers wake the calling thread: one waits, or all ended
    std::size_t next = 0;            // the next job to hand out
    std::size_t allowed = poll();    // jobs below this may be handed out
    int running = 0;
    int waiting = 0; // workers held back by `allowed`
    bool finishedOne = false;
    bool quit = false;
    std::exception_ptr failure;

    auto worker = [&] {
        blockEndingSignals(); // they reach the thread that runs the render
        try {
            RowScratch scratch;
            for (;;) {
                std::size_t first, end;
                {
                    std::unique_lock lock(mutex);
                    while (!(quit || next >= count || next < allowed)) {
                        ++waiting;
                        polled.notify_one();
                        changed.wait(lock);
                        --waiting;
                    }
                    if (quit || next >= count)
                        return;
                    // Guided: a share of what is left, so that many small jobs cost few hand-outs
                    // and the last ones still spread over every worker.
                    const std::size_t share = (count - next) / (std::size_t(threads) * 8);
                    first = next;
                    end = std::min({count, allowed, next + std::max<std::size_t>(1, share)});
                    next = end;
                }
                bool done = true;
                for (std::size_t job = first; job < end && done; ++job)
                    done = compute(job, scratch);
                std::lock_guard lock(mutex);
                finishedOne = true;
                if (!done) {
                    quit = true;
                    changed.notify_all();
                }
                if (waiting > 0 || !done)
                    polled.notify_one();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
            quit = true;
            changed.notify_all();
            polled.notify_one();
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
                polled.notify_one();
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
            polled.wait_for(lock, std::chrono::milliseconds(40),
                            [&] { return running == 0 || (finishedOne && waiting > 0); });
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
template <typename F> auto withResources(F &&f)
{
    try {
        return f();
    } catch (const std::bad_alloc &) {
        throw EOutOfResources();
    }
}

// What a pass over the band's rows leaves: the steps of the rows it kept, and whether a stop ended
// it early (then the rows dropped in hand are counted by the caller).
struct Pass {
    __int128 total = 0;
    uint64_t undecided = 0;
    bool stopped = false;
};

// What a worker hands back for a finished row: its steps and its undecided points.
struct RowTotal {
    int64_t steps = 0;
    uint64_t undecided = 0;
};

// The address of pixel row `row` of a surface; none past its last row.
struct SurfaceLines {
    uchar *bits = nullptr;
    qsizetype stride = 0;
    uint32_t height = 0;
    // One detach here: QImage::scanLine() detaches on every call, which the workers must not do
    // concurrently.
    explicit SurfaceLines(TBitmap &surface)
        : bits(surface.image().isNull() ? nullptr : surface.image().bits()), stride(surface.image().bytesPerLine()),
          height(uint32_t(surface.height()))
    {
    }
    QRgb *operator()(uint32_t row) const
    {
        return row < height && bits ? reinterpret_cast<QRgb *>(bits + qsizetype(row) * stride) : nullptr;
    }
};

// Sample rows [first, end) drawn straight into the surface. Each row is either computed or a copy
// of an earlier row with the same |cy|; the calling thread finishes rows in order and reports them
// to options.rowsFinished. Stopped: rows finished out of order past the first gap stay too, with
// their copies, and count. `source[row]` is the row whose pixels and steps row `row` takes (itself where it is
// computed); `compute(scratch, row, line)` computes a row, drawing it into `line` where that is not null.
template <typename Compute>
Pass drawIntoSurface(TBitmap &surface, uint32_t first, uint32_t end, uint32_t width, int threads,
                     const std::vector<uint32_t> &source, KeptPoints *keep, const RenderOptions &options,
                     Compute compute)
{
    const SurfaceLines lineOf(surface);
    std::vector<uint32_t> work;
    for (uint32_t row = first; row < end; ++row)
        if (source[row] == row)
            work.push_back(row);
    // A source row is always drawn: it comes before its copies, and only the last row is undrawn.

    // The coarse pass: the rows that every step-th pixel row takes its pixels from go first.
    const uint32_t step = options.coarseStep > 1 && options.coarseRow ? options.coarseStep : 0;
    std::vector<uint32_t> coarse; // the pixel rows of the coarse pass, in order
    if (step) {
        std::vector<bool> early(end, false);
        for (uint32_t row = first; row < std::min(end, lineOf.height); ++row)
            if (row % step == 0) {
                coarse.push_back(row);
                early[source[row]] = true;
            }
        std::stable_partition(work.begin(), work.end(), [&](uint32_t row) { return bool(early[row]); });
    }
    std::size_t coarseHeard = 0;

    std::vector<RowTotal> rowSteps(end);
    // Set by a worker once its row is final; read by the calling thread.
    std::unique_ptr<std::atomic<bool>[]> computed(new std::atomic<bool>[end]);
    for (uint32_t row = 0; row < end; ++row)
        computed[row].store(false, std::memory_order_relaxed);
    std::vector<bool> finished(end, false);

    // `reported` pixel rows have been announced to rowsFinished.
    uint32_t ready = first;
    uint32_t reported = first;
    std::atomic<std::size_t> rowsDone{0};
    ProgressTicker ticker{options.progress};
    auto finishRow = [&](uint32_t row) {
        const uint32_t from = source[row];
        if (from != row) {
            rowSteps[row] = rowSteps[from];
            if (QRgb *line = lineOf(row)) {
                std::memcpy(line, lineOf(from), std::size_t(width) * sizeof(QRgb));
                if (keep) {
                    const std::size_t to = std::size_t(row) * width, at = std::size_t(from) * width;
                    std::copy_n(keep->counts.begin() + at, width, keep->counts.begin() + to);
                    std::copy_n(keep->lastNorms.begin() + at, width, keep->lastNorms.begin() + to);
                }
            }
        }
        finished[row] = true;
    };
    auto report = [&](uint32_t from, uint32_t to) {
        to = std::min(to, lineOf.height);
        if (options.rowsFinished && from < to)
            options.rowsFinished(from, to);
    };
    auto advance = [&] {
        // The coarse rows first, so that none is heard after a row below it is final.
        while (coarseHeard < coarse.size() && computed[source[coarse[coarseHeard]]].load(std::memory_order_acquire)) {
            const uint32_t row = coarse[coarseHeard++];
            options.coarseRow(row, lineOf(source[row]));
        }
        while (ready < end && computed[source[ready]].load(std::memory_order_acquire))
            finishRow(ready++);
        if (ready > reported) {
            report(reported, ready);
            reported = ready;
        }
    };

    runJobs(
        work.size(), std::min<int>(threads, int(std::max<std::size_t>(1, work.size()))),
        [&](std::size_t i, RowScratch &scratch) {
            const uint32_t row = work[i];
            const std::optional<RowTotal> steps = compute(scratch, row, lineOf(row));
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

    Pass pass;
    if (stopRequested(options.stop) && ready < end) {
        for (uint32_t row = ready; row < end; ++row)
            if (computed[source[row]].load(std::memory_order_acquire))
                finishRow(row);
        for (uint32_t row = first; row < end; ++row) {
            if (!finished[row])
                continue;
            pass.total += rowSteps[row].steps;
            pass.undecided += rowSteps[row].undecided;
            uint32_t to = row + 1;
            while (to < end && finished[to]) {
                pass.total += rowSteps[to].steps;
                pass.undecided += rowSteps[to++].undecided;
            }
            if (row >= reported)
                report(row, to);
            row = to - 1;
        }
        pass.stopped = true;
        return pass;
    }
    for (uint32_t row = first; row < end; ++row) {
        pass.total += rowSteps[row].steps;
        pass.undecided += rowSteps[row].undecided;
    }
    return pass;
}

// Sample rows [first, end) handed to the sink in order, through a ring of a few rows per worker;
// a worker waits while the ring is full, so memory grows with the width only. Sample rows past the
// picture's last pixel row count but are not handed over. Stopped: every row finished counts,
// delivered or not.
template <typename Compute>
Pass streamRows(uint32_t width, uint32_t height, uint32_t first, uint32_t end, int threads,
                const RenderOptions &options, const RowSink &sink, Compute compute)
{
    const std::size_t count = end - first;
    const std::size_t ringSize = ringRows(threads, width);
    std::vector<QRgb> ring(ringSize * std::max<std::size_t>(width, 1));
    std::vector<RowTotal> ringSteps(ringSize);
    std::unique_ptr<std::atomic<bool>[]> ringFull(new std::atomic<bool>[ringSize]);
    for (std::size_t i = 0; i < ringSize; ++i)
        ringFull[i].store(false, std::memory_order_relaxed);

    std::size_t delivered = 0;
    Pass pass;
    ProgressTicker ticker{options.progress};
    auto deliver = [&] {
        // A stop hands on no more rows; those finished still count.
        while (delivered < count && !stopRequested(options.stop) &&
               ringFull[delivered % ringSize].load(std::memory_order_acquire)) {
            const std::size_t at = delivered % ringSize;
            const uint32_t row = first + uint32_t(delivered);
            pass.total += ringSteps[at].steps;
            pass.undecided += ringSteps[at].undecided;
            if (row < height)
                sink(row, ring.data() + at * width);
            ringFull[at].store(false, std::memory_order_release);
            ++delivered;
        }
        ticker(delivered, count);
        return delivered + ringSize;
    };

    runJobs(
        count, threads,
        [&](std::size_t i, RowScratch &scratch) {
            const std::size_t at = i % ringSize;
            const uint32_t row = first + uint32_t(i);
            QRgb *line = row < height ? ring.data() + at * width : nullptr;
            const std::optional<RowTotal> steps = compute(scratch, row, line);
            if (!steps)
                return false;
            ringSteps[at] = *steps;
            ringFull[at].store(true, std::memory_order_release);
            return true;
        },
        deliver);
    deliver();
    ticker(delivered, count, true);
    pass.stopped = delivered < count && stopRequested(options.stop);
    if (pass.stopped) {
        // Rows finished past the first one missing are not delivered, but their steps were done.
        for (std::size_t at = 0; at < ringSize; ++at)
            if (ringFull[at].load(std::memory_order_acquire)) {
                pass.total += ringSteps[at].steps;
                pass.undecided += ringSteps[at].undecided;
            }
    }
    return pass;
}

// Where a render drawing into a surface keeps each pixel's count and last |z|^2: sized to the
// picture and zeroed; none for a sink or without options.keep.
KeptPoints *keptPoints(const RowConsumer &to, const RenderOptions &options, uint32_t width, uint32_t height,
                       int32_t maxiter)
{
    KeptPoints *keep = to.surface ? options.keep : nullptr;
    if (keep) {
        const std::size_t pixels = std::size_t(width) * height;
        *keep = KeptPoints{int(width), int(height), maxiter, {}, {}};
        keep->counts.assign(pixels, 0);
        keep->lastNorms.assign(pixels, Extended(0));
    }
    return keep;
}

// A row source's worker for each pixel column: its points of the row (n for each pixel), and its
// four rows of the ring.
qsizetype sourceWorkerBytesPerColumn(int n = 1)
{
    return pixelWorkerBytes(qsizetype(sizeof(SourcePoint)), n);
}

} // namespace

void loadView(RenderState &s, const RenderInput &input, int width, int height)
{
    s.xmin = StrToFloat(input.texts.xmin, input.format);
    s.ymax = StrToFloat(input.texts.ymax, input.format);
    s.xmax = StrToFloat(input.texts.xmax, input.format);
    s.ymin = StrToFloat(input.texts.ymin, input.format);
    s.maxiter = input.limit;
    s.dx = checkedQuotient(overflowChecked(s.xmax - s.xmin), width);
    s.dy = checkedQuotient(overflowChecked(s.ymin - s.ymax), height);
}

const char *RenderStopped::what() const noexcept
{
    return "render stopped";
}

namespace {

// renderBand with n x n samples a pixel: the view loaded for the n w x n h picture, each pixel row
// the mean of its n sample rows (RenderOptions::supersample). A fault anywhere in that picture's
// points ends the band before the pixel row that holds it: the rows before it are handed over,
// then the fault is thrown.
int64_t renderBandSupersampled(RenderState &s, int w, int h, RowBand band, const RenderInput &input,
                               const RenderOptions &options, const RowConsumer &to, int n)
{
    if (options.countSteps)
        s.insgesamt = 0;
    if (w > INT_MAX / n || h > INT_MAX / n)
        throw EOutOfResources(); // a grid of samples past the picture sizes there are
    loadView(s, input, n * w, n * h);
    if (s.maxiter < 1)
        throw EInvalidOp();
    if (w < 0 || h < 0 || band.first > band.end || band.end > uint32_t(h))
        throw std::invalid_argument("renderBand: the band lies outside the picture");
    if (to.surface && (to.surface->width() != w || to.surface->height() != h))
        throw std::invalid_argument("renderBand: the surface is not the picture's size");
    return withResources([&]() -> int64_t {
        const uint32_t width = uint32_t(w), height = uint32_t(h);
        const uint32_t fineWidth = uint32_t(n) * width, fineHeight = uint32_t(n) * height;
        std::atomic<int64_t> dropped{0};
        const RowJob job{s, *input.palette, fineWidth, options.stop, input.colours, nullptr, &dropped};
        const uint32_t columns = options.countSteps ? fineWidth + 1 : fineWidth;
        // Pixel rows, and with a counted last band the job of the grid's closing sample row.
        const uint32_t lastJob = options.countSteps && band.end == height ? height + 1 : band.end;
        const std::optional<Fault> fault = firstFault(s, fineWidth, fineHeight);
        const uint32_t end = fault ? std::clamp(fault->row / uint32_t(n), band.first, lastJob) : lastJob;

        const auto compute = [&](RowScratch &scratch, uint32_t row, QRgb *line) -> std::optional<RowTotal> {
            if (row >= height) {
                const std::optional<int64_t> steps = renderRow(job, scratch, fineHeight, columns, nullptr);
                if (!steps)
                    return std::nullopt;
                return RowTotal{*steps, 0};
            }
            if (line) {
                scratch.samples.resize(fineWidth);
                scratch.sums.assign(3 * std::size_t(width), 0);
            }
            int64_t steps = 0;
            for (int j = 0; j < n; ++j) {
                const std::optional<int64_t> rowSteps = renderRow(job, scratch, row * uint32_t(n) + uint32_t(j),
                                                                  columns, line ? scratch.samples.data() : nullptr);
                if (!rowSteps) {
                    dropped.fetch_add(steps, std::memory_order_relaxed);
                    return std::nullopt;
                }
                steps += *rowSteps;
                if (line)
                    addSamples(scratch.sums.data(), scratch.samples.data(), width, n);
            }
            if (line)
                meanRow(scratch.sums.data(), width, n, line);
            return RowTotal{steps, 0};
        };
        Pass pass;
        if (to.surface) {
            std::vector<uint32_t> itself(end);
            for (uint32_t row = band.first; row < end; ++row)
                itself[row] = row;
            pass = drawIntoSurface(*to.surface, band.first, end, width, threadCount(options, end - band.first), itself,
                                   nullptr, options, compute);
        } else {
            const int threads = streamThreadCount(options, end - band.first, width + 1,
                                                  workerBytesPerColumn(input.colours != nullptr, n));
            pass = streamRows(width, height, band.first, end, threads, options, to.sink, compute);
        }
        const int64_t total = int64_t(pass.total) + (pass.stopped ? dropped.load() : 0);
        if (options.countSteps)
            s.insgesamt = total;
        if (pass.stopped)
            throw RenderStopped();
        if (fault)
            throw EOverflow();
        return options.countSteps ? total : 0;
    });
}

} // namespace

int64_t renderBand(RenderState &s, int w, int h, RowBand band, const RenderInput &input, const RenderOptions &options,
                   const RowConsumer &to)
{
    if (const int n = supersampleOf(options); n > 1)
        return renderBandSupersampled(s, w, h, band, input, options, to, n);
    if (options.countSteps)
        s.insgesamt = 0;
    loadView(s, input, w, h);
    if (s.maxiter < 1)
        throw EInvalidOp();
    if (w < 0 || h < 0 || band.first > band.end || band.end > uint32_t(h))
        throw std::invalid_argument("renderBand: the band lies outside the picture");
    if (to.surface && (to.surface->width() != w || to.surface->height() != h))
        throw std::invalid_argument("renderBand: the surface is not the picture's size");
    return withResources([&]() -> int64_t {
        const uint32_t width = uint32_t(w);
        const uint32_t height = uint32_t(h);
        KeptPoints *keep = keptPoints(to, options, width, height, s.maxiter);
        std::atomic<int64_t> dropped{0};
        const RowJob job{s, *input.palette, width, options.stop, input.colours, keep, &dropped};
        // The export has no use for the points past the last pixel; a counted render samples them.
        const uint32_t columns = options.countSteps ? width + 1 : width;
        // The band's sample rows: its pixel rows, and the closing row of the grid with the last band.
        const uint32_t lastSample = options.countSteps && band.end == height ? height + 1 : band.end;

        const std::optional<Fault> fault = firstFault(s, width, height);
        const uint32_t end = fault ? std::clamp(fault->row, band.first, lastSample) : lastSample;

        const auto compute = [&](RowScratch &scratch, uint32_t row, QRgb *line) -> std::optional<RowTotal> {
            const std::optional<int64_t> steps = renderRow(job, scratch, row, columns, line);
            if (!steps)
                return std::nullopt;
            return RowTotal{*steps, 0};
        };
        Pass pass;
        if (to.surface) {
            // Rows with the same |cy| are computed once.
            std::vector<uint32_t> source(end);
            std::unordered_map<MagnitudeKey, uint32_t, MagnitudeHash> firstWith;
            firstWith.reserve(end - std::min(band.first, end));
            for (uint32_t row = band.first; row < end; ++row)
                source[row] = firstWith.try_emplace(magnitudeKey(rowY(s, row)), row).first->second;
            firstWith = {};
            pass = drawIntoSurface(*to.surface, band.first, end, width, threadCount(options, end - band.first), source,
                                   keep, options, compute);
        } else {
            const int threads =
                streamThreadCount(options, end - band.first, columns, workerBytesPerColumn(job.colours || job.keep));
            pass = streamRows(width, height, band.first, end, threads, options, to.sink, compute);
        }
        int64_t total = int64_t(pass.total);
        if (pass.stopped) {
            // Every step done counts, also those of the rows in hand when the stop came.
            total += dropped.load();
            if (options.countSteps)
                s.insgesamt = total;
            throw RenderStopped();
        }
        if (fault) {
            // The faulting row up to the faulting point, when it lies in the band, then the fault
            // itself. A surface shows that part of the row; a sink is handed nothing of it. An
            // export does not sample the points past its last pixel, but their faults stand as in
            // the screen render.
            if (fault->row >= band.first && fault->row < lastSample) {
                const RowJob unstoppable{s, *input.palette, width, nullptr, input.colours, job.keep};
                RowScratch scratch;
                QRgb *line = to.surface ? SurfaceLines(*to.surface)(fault->row) : nullptr;
                total += *renderRow(unstoppable, scratch, fault->row, std::min(fault->column, columns), line);
                if (line && options.rowsFinished)
                    options.rowsFinished(fault->row, fault->row + 1);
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

void renderView(RenderState &s, TBitmap &surface, const RenderInput &input, const RenderOptions &options)
{
    RowConsumer to;
    to.surface = &surface;
    renderBand(s, surface.width(), surface.height(), RowBand{0, uint32_t(std::max(surface.height(), 0))}, input,
               options, to);
}

int64_t renderRows(RenderState &s, int w, int h, RowBand band, const RenderInput &input, const RenderOptions &options,
                   const RowSink &sink)
{
    RowConsumer to;
    to.sink = sink;
    return renderBand(s, w, h, band, input, options, to);
}

int defaultThreadCount()
{
    return usableCpus();
}

int streamThreads(int threads, std::size_t sampleRows, uint32_t width, bool colours, int supersample)
{
    RenderOptions options;
    options.threads = threads;
    return streamThreadCount(options, sampleRows, width + 1, workerBytesPerColumn(colours, supersample));
}

qsizetype streamBytesPerColumn(int threads, std::size_t sampleRows, uint32_t width, bool colours, int supersample)
{
    // Per worker its scratch and its rows of the ring; then the ring's spare rows.
    const int workers = streamThreads(threads, sampleRows, width, colours, supersample);
    const qsizetype ring = qsizetype(ringRows(workers, width) - std::size_t(workers) * 4) * qsizetype(sizeof(QRgb));
    return workerBytesPerColumn(colours, supersample) * workers + ring;
}

QRgb bandColour(const SourcePoint &point, const Palette &palette, int64_t schemeMax, int64_t limit) noexcept
{
    if (point.count == limit)
        return toRgb(TColor(0));
    const int64_t index = point.count <= schemeMax ? point.count : 1 + (point.count - 1) % schemeMax;
    return toRgb(palette[std::size_t(index)]);
}

void renderSource(RowSource &source, uint32_t width, uint32_t height, RowBand band, const SourceColour &colour,
                  const RenderOptions &options, const RowConsumer &to, SourceTotals &totals)
{
    totals = {};
    const int supersample = supersampleOf(options);
    if (band.first > band.end || band.end > height)
        throw std::invalid_argument("renderSource: the band lies outside the picture");
    if (width > (UINT32_MAX - 1) / uint32_t(supersample) || height > (UINT32_MAX - 1) / uint32_t(supersample))
        throw EOutOfResources(); // a grid of samples past the picture sizes there are
    if (to.surface && (uint32_t(to.surface->width()) != width || uint32_t(to.surface->height()) != height))
        throw std::invalid_argument("renderSource: the surface is not the picture's size");
    withResources([&] {
        // The source first, on a thread of its own, reporting and stoppable.
        std::atomic<int64_t> done{0}, all{0};
        bool prepared = false;
        runWhilePolling(
            [&] {
                prepared = source.prepare(
                    [&](int64_t d, int64_t a) {
                        done.store(d, std::memory_order_relaxed);
                        all.store(a, std::memory_order_relaxed);
                    },
                    options.stop);
            },
            [&] {
                if (options.preparing)
                    options.preparing(done.load(std::memory_order_relaxed), all.load(std::memory_order_relaxed));
            });
        if (!prepared || stopRequested(options.stop))
            throw RenderStopped();

        // The source's grid: n samples a pixel along each axis.
        const uint32_t n = uint32_t(supersample);
        const uint32_t columns = n * width + 1;
        // The band's sample rows: its pixel rows, and the closing row of the grid with the last band.
        const uint32_t end = band.end == height ? height + 1 : band.end;
        const int64_t limit = source.limit();
        KeptPoints *keep =
            n == 1 ? keptPoints(to, options, width, height, int32_t(std::min<int64_t>(limit, INT32_MAX))) : nullptr;
        std::atomic<int64_t> dropped{0};
        // One sample row of the source's grid into scratch.points, its steps and undecided points
        // added to `total`; false: stopped, with the steps done in that row counted as dropped.
        const auto sampleRow = [&](RowScratch &scratch, uint32_t row, RowTotal &total) {
            std::vector<SourcePoint> &points = scratch.points;
            points.resize(columns);
            // A few points at a time, so that a stop never waits for a whole row of slow points.
            constexpr uint32_t piece = 4;
            for (uint32_t from = 0; from < columns; from += piece) {
                if (stopRequested(options.stop) ||
                    !source.points(row, from, std::min(columns, from + piece), points.data() + from, options.stop)) {
                    int64_t steps = 0;
                    for (uint32_t i = 0; i < from; ++i)
                        steps += points[i].count;
                    dropped.fetch_add(steps, std::memory_order_relaxed);
                    return false;
                }
            }
            for (const SourcePoint &p : points) {
                total.steps += p.count;
                total.undecided += p.undecided ? 1 : 0;
            }
            return true;
        };
        const auto colourOf = [&](const SourcePoint &p) { return p.undecided ? undecidedColour : colour(p); };
        const auto compute = [&](RowScratch &scratch, uint32_t row, QRgb *line) -> std::optional<RowTotal> {
            RowTotal total;
            if (n > 1) {
                if (row >= height)
                    return sampleRow(scratch, n * height, total) ? std::optional<RowTotal>(total) : std::nullopt;
                if (line)
                    scratch.sums.assign(3 * std::size_t(width), 0);
                for (uint32_t j = 0; j < n; ++j) {
                    if (!sampleRow(scratch, n * row + j, total)) {
                        dropped.fetch_add(total.steps, std::memory_order_relaxed);
                        return std::nullopt;
                    }
                    if (line)
                        for (uint32_t x = 0; x < width; ++x)
                            for (uint32_t i = 0; i < n; ++i)
                                addSample(scratch.sums.data() + 3 * std::size_t(x),
                                          colourOf(scratch.points[n * x + i]));
                }
                if (line)
                    meanRow(scratch.sums.data(), width, int(n), line);
                return total;
            }
            if (!sampleRow(scratch, row, total))
                return std::nullopt;
            const std::vector<SourcePoint> &points = scratch.points;
            if (line) {
                for (uint32_t i = 0; i < width; ++i)
                    line[i] = colourOf(points[i]);
                if (keep) {
                    const std::size_t at = std::size_t(row) * width;
                    for (uint32_t i = 0; i < width; ++i) {
                        keep->counts[at + i] = int32_t(points[i].count);
                        keep->lastNorms[at + i] = Extended(points[i].norm);
                    }
                }
            }
            return total;
        };
        Pass pass;
        if (to.surface) {
            std::vector<uint32_t> itself(end);
            for (uint32_t row = band.first; row < end; ++row)
                itself[row] = row;
            pass = drawIntoSurface(*to.surface, band.first, end, width, threadCount(options, end - band.first), itself,
                                   keep, options, compute);
        } else {
            const int threads =
                streamThreadCount(options, end - band.first, width + 1, sourceWorkerBytesPerColumn(supersample));
            pass = streamRows(width, height, band.first, end, threads, options, to.sink, compute);
        }
        totals.steps = (unsigned __int128)pass.total;
        totals.undecided = pass.undecided;
        if (pass.stopped) {
            totals.steps += uint64_t(dropped.load());
            throw RenderStopped();
        }
    });
}

qsizetype sourceStreamBytesPerColumn(int threads, std::size_t sampleRows, uint32_t width, int supersample)
{
    RenderOptions options;
    options.threads = threads;
    const qsizetype perWorker = sourceWorkerBytesPerColumn(supersample);
    const int workers = streamThreadCount(options, sampleRows, width + 1, perWorker);
    const qsizetype ring = qsizetype(ringRows(workers, width) - std::size_t(workers) * 4) * qsizetype(sizeof(QRgb));
    return perWorker * workers + ring;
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
    plain.coarseStep = 0; // the coarse pass is the screen's
    renderView(state, *exportbild, input, plain);
}

} // namespace mb
