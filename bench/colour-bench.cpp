// What smooth colouring costs, side by side in one run:
//  1. the kernel on one thread: the counts-only rows (escapeStepsRow, what the three schemes run)
//     against the rows that also hand out the last |z|^2 (escapeStepsRowLast); with
//     MANDELBROT_BENCH_KERNEL_BEFORE set at configure time, also an earlier render/Kernel.cpp
//     compiled in beside them, so that the counts-only kernel is timed against its former self;
//  2. the whole render (renderView, all threads): palette against smooth colouring, same view;
//  3. recolour of a 500 x 500 picture's kept points (what the window does when a gradient changes);
//  4. the colour of one escaped point, one thread, in its parts: the smooth value, the gradient
//     position and the gradient's colour, over the escaped points of the start view.
// Times are the shortest of interleaved runs (A B A B ...), so a busy machine hurts both alike.

#include "Colouring.h"
#include "Kernel.h"
#include "Palette.h"
#include "Render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef MB_KERNEL_BEFORE
namespace mb_before {
// Declared by hand so that the kernel part can call the other kernel beside the current one.
// Namespace, name and parameter types have to match the separately compiled definition, or the
// program doesn't link.
int32_t escapeStepsRowBefore(const long double *cx, std::size_t count, long double cy, int32_t maxiter,
                             int32_t *steps) noexcept;
}
#endif

namespace {

// The bounds stay decimal texts, which loadView and renderView receive inside a RenderInput. Their
// order is xmin, xmax, ymax, ymin, with the top edge before the bottom one, and the entries of the
// table below rely on it because they are filled in by position.
struct View {
    const char *name;
    const char *xmin, *xmax, *ymax, *ymin;
    int32_t limit;
};

// The order matters beyond the printout: the recolour part takes views[2] and the point part
// views[0], whose name and limit of 1000 also stand as fixed text in that part's heading. New
// views therefore belong at the end.
const View views[] = {
    {"start view", "-2", "1", "1.6", "-1.6", 1000},
    {"example 1", "0.334", "0.336", "-0.574", "-0.576", 1500},
    {"example 2", "-0.78125", "-0.7578125", "0.1125", "0.0875", 1000},
    {"example 3", "-1.63232421875", "-1.62939453125", "0.0015625", "-0.0015625", 1000},
    {"all interior", "-0.1", "0.1", "0.1", "-0.1", 2000},
};

// The clock is a steady one, so a change of the system time can't distort a run. The call through
// std::function is paid once per run, not once per point.
double seconds(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The shortest time of each function over `rounds` interleaved rounds.
std::vector<double> interleaved(const std::vector<std::function<void()>> &fs, int rounds)
{
    // The huge start value makes the first round's time win in each slot. It would come back as a
    // result if rounds were 0, which main rules out by replacing values below 1 with a default.
    std::vector<double> best(fs.size(), 1e300);
    // Rounds are the outer loop, so all functions run once before any runs again. They also run in
    // list order within a round, which lets a later function read what an earlier one has written;
    // the point part depends on that.
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < fs.size(); ++i)
            best[i] = std::min(best[i], seconds(fs[i]));
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // --quick: a smoke run; --only kernel|render|recolour|point: one part; --size N, --rounds N;
    // --threads N for the whole render (0, the default: one per core).
    bool quick = false;
    const char *only = nullptr;
    int size = 0;
    int rounds = 0;
    int threads = 0;
    // An option that lacks its value fails the i + 1 < argc test and falls through to the usage
    // text and exit status 2, as an unknown option does.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            size = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: mandelbrot-colour-bench [--quick] [--only kernel|render|recolour|point] "
                                 "[--size N] [--rounds N] [--threads N]\n");
            return 2;
        }
    }
    // The defaults are chosen after the loop, so --quick works at any place on the command line
    // and an explicit --size or --rounds still wins over it. Text that isn't a number comes out of
    // atoi as 0 and gets the default too.
    if (size <= 0)
        size = quick ? 64 : 500;
    if (rounds <= 0)
        rounds = quick ? 1 : 7;
    auto part = [&](const char *name) { return !only || !std::strcmp(only, name); };
    mb::Palette palette;
    mb::fillScheme(palette, mb::Scheme::Complex);
    const mb::NumberFormat point{u'.'};
    const mb::SmoothColouring colours(mb::ColourSettings::defaults());

    std::printf("kernel: %s; %d x %d, the shortest of %d interleaved rounds\n\n", mb::kernelName(), size, size, rounds);
    bool same = true;
    if (part("kernel")) {
        std::printf("1. kernel, one thread: counts only against counts + last |z|^2\n");
#ifdef MB_KERNEL_BEFORE
        std::printf("%-14s %6s %12s %12s %12s %9s %9s\n", "view", "limit", "before s", "counts s", "+ last z s",
                    "cnt/bef", "last/cnt");
#else
        std::printf("%-14s %6s %12s %12s %9s\n", "view", "limit", "counts s", "+ last z s", "last/cnt");
#endif
        for (const View &v : views) {
            mb::RenderState s;
            const mb::RenderInput input{{v.xmin, v.xmax, v.ymax, v.ymin}, v.limit, point, &palette};
            mb::loadView(s, input, size, size);
            // Both ends are included here: size 500 gives 501 columns, and with the 501 rows below
            // 251001 points per run.
            std::vector<long double> xs(static_cast<std::size_t>(size + 1));
            for (int x = 0; x <= size; ++x)
                xs[std::size_t(x)] = (long double)(x)*s.dx + s.xmin;
            // Each kernel has a row buffer of its own that it overwrites for each y. After the
            // timing they hold the counts of row y = size, and these are what the comparisons
            // below read.
            std::vector<int32_t> a(xs.size()), b(xs.size()), c(xs.size());
            std::vector<long double> norms(xs.size());
            auto rows = [&](auto kernel) {
                // The kernel is captured by copy because it is a parameter of the outer lambda and
                // would dangle once that returns. The rest is captured by reference and lives
                // until the end of this view's turn.
                return [&, kernel] {
                    for (int y = 0; y <= size; ++y)
                        kernel((long double)(y)*s.dy + s.ymax);
                };
            };
            // The position in this list is the index into t: 0 for counts only, 1 for counts with
            // the last |z|^2, 2 for the earlier kernel if it is compiled in. A last/cnt of 1.100x,
            // say from 0.50 s and 0.55 s, means that handing out the last |z|^2 costs 10 percent
            // more.
            std::vector<std::function<void()>> fs{
                rows([&](long double cy) { mb::escapeStepsRow(xs.data(), xs.size(), cy, v.limit, a.data()); }),
                rows([&](long double cy) {
                    mb::escapeStepsRowLast(xs.data(), xs.size(), cy, v.limit, b.data(), norms.data());
                }),
            };
#ifdef MB_KERNEL_BEFORE
            fs.push_back(rows(
                [&](long double cy) { mb_before::escapeStepsRowBefore(xs.data(), xs.size(), cy, v.limit, c.data()); }));
#endif
            const std::vector<double> t = interleaved(fs, rounds);
            // One mismatch in any view keeps this false to the end and turns the exit status into
            // 1.
            same = same && a == b;
#ifdef MB_KERNEL_BEFORE
            same = same && a == c;
            std::printf("%-14s %6d %12.4f %12.4f %12.4f %8.3fx %8.3fx\n", v.name, v.limit, t[2], t[0], t[1],
                        t[0] / t[2], t[1] / t[0]);
#else
            std::printf("%-14s %6d %12.4f %12.4f %8.3fx\n", v.name, v.limit, t[0], t[1], t[1] / t[0]);
#endif
            std::fflush(stdout);
        }
    }

    if (part("render")) {
        std::printf("\n2. whole render (renderView, %s, counting): palette against smooth colouring\n",
                    threads > 0 ? (std::to_string(threads) + " thread(s)").c_str() : "all threads");
        std::printf("%-14s %6s %12s %12s %9s\n", "view", "limit", "palette s", "smooth s", "ratio");
        for (const View &v : views) {
            mb::RenderInput plain{{v.xmin, v.xmax, v.ymax, v.ymin}, v.limit, point, &palette};
            // The copy differs from the plain input in the colours pointer alone, so the ratio
            // shows the cost of the colouring.
            mb::RenderInput smooth = plain;
            smooth.colours = &colours;
            // The returned function refers to the input it was given instead of copying it, so it
            // must be passed a variable that outlives the timing, not a temporary.
            auto renderWith = [&](const mb::RenderInput &input) {
                return [&] {
                    // State and bitmap are made anew in each run, so no run starts from an earlier
                    // one's results; their setup is part of both times.
                    mb::RenderState s;
                    mb::TBitmap bitmap;
                    bitmap.setWidth(size);
                    bitmap.setHeight(size);
                    mb::RenderOptions o;
                    o.countSteps = true;
                    o.threads = threads;
                    mb::renderView(s, bitmap, input, o);
                };
            };
            const std::vector<double> t = interleaved({renderWith(plain), renderWith(smooth)}, rounds);
            std::printf("%-14s %6d %12.4f %12.4f %8.3fx\n", v.name, v.limit, t[0], t[1], t[1] / t[0]);
            std::fflush(stdout);
        }
    }

    if (part("recolour")) {
        std::printf("\n3. recolour of kept points, one thread\n");
        const View &v = views[2];
        mb::RenderState s;
        const mb::RenderInput input{{v.xmin, v.xmax, v.ymax, v.ymin}, v.limit, point, &palette};
        mb::loadView(s, input, size, size);
        // The points are stored row by row, with point (x, y) at y * size + x in both arrays. The
        // factors are widened before they are multiplied, so the product isn't formed in int.
        mb::KeptPoints kept{size, size, v.limit, std::vector<int32_t>(std::size_t(size) * std::size_t(size)),
                            std::vector<long double>(std::size_t(size) * std::size_t(size))};
        std::vector<long double> xs(static_cast<std::size_t>(size));
        for (int x = 0; x < size; ++x)
            xs[std::size_t(x)] = (long double)(x)*s.dx + s.xmin;
        // The points are computed once, outside the timing, and serve all three transfers.
        for (int y = 0; y < size; ++y)
            mb::escapeStepsRowLast(xs.data(), xs.size(), (long double)(y)*s.dy + s.ymax, v.limit,
                                   kept.counts.data() + std::size_t(y) * std::size_t(size),
                                   kept.lastNorms.data() + std::size_t(y) * std::size_t(size));
        for (mb::Transfer transfer : {mb::Transfer::Linear, mb::Transfer::SquareRoot, mb::Transfer::Logarithmic}) {
            mb::ColourSettings settings = mb::ColourSettings::defaults();
            settings.transfer = transfer;
            const double t = interleaved({[&] { (void)mb::recolour(kept, settings); }}, rounds)[0];
            // For 500 x 500 points at 4 + 16 bytes each this prints 5.0 MB.
            std::printf("%s, %d x %d, %s: %.1f ms; kept points %.1f MB (count 4 + last |z|^2 16 bytes a pixel)\n",
                        v.name, size, size, qPrintable(mb::transferName(transfer)), t * 1000,
                        double(kept.counts.size() * (sizeof(int32_t) + sizeof(long double))) / 1e6);
            double density = 0;
            const double a = interleaved({[&] { density = mb::automaticDensity(kept, transfer); }}, rounds)[0];
            std::printf("  the automatic density of those points: %.1f ms (%g)\n", a * 1000, density);
        }
    }
    if (part("point")) {
        std::printf("\n4. the colour of one escaped point, one thread (start view, limit 1000, %d x %d)\n", size, size);
        const View &v = views[0];
        mb::RenderState s;
        const mb::RenderInput input{{v.xmin, v.xmax, v.ymax, v.ymin}, v.limit, point, &palette};
        mb::loadView(s, input, size, size);
        std::vector<long double> xs(static_cast<std::size_t>(size));
        for (int x = 0; x < size; ++x)
            xs[std::size_t(x)] = (long double)(x)*s.dx + s.xmin;
        // Entry i of both arrays belongs to the same escaped point. Points whose count reaches the
        // limit are left out: at limit 1000 a count of 999 is kept and 1000 is not.
        std::vector<int32_t> counts;
        std::vector<long double> norms;
        {
            std::vector<int32_t> c(xs.size());
            std::vector<long double> n(xs.size());
            for (int y = 0; y < size; ++y) {
                mb::escapeStepsRowLast(xs.data(), xs.size(), (long double)(y)*s.dy + s.ymax, v.limit, c.data(),
                                       n.data());
                for (std::size_t j = 0; j < xs.size(); ++j)
                    if (c[j] < v.limit) {
                        counts.push_back(c[j]);
                        norms.push_back(n[j]);
                    }
            }
        }
        const std::size_t n = counts.size();
        // The first timed function fills values, the second turns them into positions and the
        // third reads those, so the first three must stay in this order.
        std::vector<double> values(n), positions(n);
        std::vector<QRgb> out(n);
        for (mb::Transfer transfer : {mb::Transfer::Linear, mb::Transfer::SquareRoot, mb::Transfer::Logarithmic}) {
            mb::ColourSettings settings = mb::ColourSettings::defaults();
            settings.transfer = transfer;
            settings.gradient.prepareCells(); // as a render's SmoothColouring does
            const std::vector<double> t = interleaved(
                {[&] {
                     for (std::size_t i = 0; i < n; ++i)
                         values[i] = mb::smoothValue(counts[i], norms[i]);
                 },
                 [&] {
                     for (std::size_t i = 0; i < n; ++i)
                         positions[i] = mb::gradientPosition(values[i], settings);
                 },
                 [&] {
                     for (std::size_t i = 0; i < n; ++i)
                         out[i] = settings.gradient.at(positions[i]);
                 },
                 [&] {
                     for (std::size_t i = 0; i < n; ++i)
                         out[i] = mb::smoothColour(counts[i], norms[i], v.limit, settings);
                 },
                 [&] { mb::smoothColours(counts.data(), norms.data(), nullptr, n, v.limit, settings, out.data()); }},
                rounds);
            // Turns seconds per run into nanoseconds per point: with 200000 points the factor is
            // 5000, so 0.002 s gives 10 ns. The lower bound of 1 avoids a division by zero when no
            // point escaped.
            const double ns = 1e9 / double(std::max<std::size_t>(n, 1));
            std::printf("%zu points, %s: value %.1f ns, position %.1f ns, gradient %.1f ns; whole colour %.1f ns "
                        "one by one, %.1f ns in rows (smoothColours)\n",
                        n, qPrintable(mb::transferName(transfer)), t[0] * ns, t[1] * ns, t[2] * ns, t[3] * ns,
                        t[4] * ns);
        }
    }
    if (!same) {
        std::printf("FAILED: the kernels disagree on a count\n");
        return 1;
    }
    std::printf("\nall kernels: same counts\n");
    return 0;
}
