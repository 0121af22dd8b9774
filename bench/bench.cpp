// Renders a fixed set of views with the program's render path and with the plain one-thread loop,
// checks that both give the same pixels, step totals and faults, and prints the times side by side.
//
//   mandelbrot-bench           the full set (the plain loop alone takes about a minute)
//   mandelbrot-bench --quick   the same views at small sizes, a few seconds: a smoke run
//   mandelbrot-bench [--quick] TEXT   only the views whose name contains TEXT
//
// Exit status 1 when any view differs between the two renders, 2 on bad arguments.

#include "Bitmap.h"
#include "Conversions.h"
#include "Exceptions.h"
#include "Kernel.h"
#include "Palette.h"
#include "ReferenceRender.h"
#include "Render.h"
#include "SystemCpus.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct View {
    const char *name;
    const char *xmin, *xmax, *ymax, *ymin;
    int32_t limit;
    mb::Scheme scheme;
    bool exportRender; // the export: no step counting, its own size
    int size = 0;      // width and height when not the screen's
    int threads = 0;   // render threads: 0 all cores, 1 to compare with the plain loop core for core
};

const View views[] = {
    {"start view", "-2", "1", "1.6", "-1.6", 50, mb::Scheme::Simple, false},
    {"start view", "-2", "1", "1.6", "-1.6", 1000, mb::Scheme::Complex, false},
    {"start view", "-2", "1", "1.6", "-1.6", 58000, mb::Scheme::Complex, false},
    {"example 1", "0.334", "0.336", "-0.574", "-0.576", 1500, mb::Scheme::Complex, false},
    {"example 2", "-0.78125", "-0.7578125", "0.1125", "0.0875", 1000, mb::Scheme::Complex, false},
    {"example 3", "-1.63232421875", "-1.62939453125", "0.0015625", "-0.0015625", 1000, mb::Scheme::Complex, false},
    {"all interior", "-0.1", "0.1", "0.1", "-0.1", 2000, mb::Scheme::Complex, false},
    {"deep, 1e-16 wide", "-5e-17", "5e-17", "1.00000000000000005", "0.99999999999999995", 2000, mb::Scheme::Complex,
     false},
    {"export, start view", "-2", "1", "1.6", "-1.6", 1000, mb::Scheme::Complex, true},
    // Points that never escape, near the edge of their component: settled orbits, proven interior.
    {"minibrot interior", "-1.76878", "-1.76876", "0.00001", "-0.00001", 58000, mb::Scheme::Complex, false, 500},
    {"period-3 cusp", "-0.1250005", "-0.1249995", "0.6495195", "0.6495185", 58000, mb::Scheme::Complex, false, 100},
    // Just around cusps and roots most points escape late after lingering by a nearly parabolic
    // cycle: every period comes back close and none can be proven. One thread, so that the
    // kernel's time compares with the plain loop's directly: it must never be slower.
    {"cusp at 0.25", "0.249999995", "0.250000005", "5.0e-9", "-5.0e-9", 58000, mb::Scheme::Complex, false, 40, 1},
    {"root at -0.75", "-0.750000005", "-0.749999995", "5.0e-9", "-5.0e-9", 58000, mb::Scheme::Complex, false, 40, 1},
    {"cusp at -1.75", "-1.750000005", "-1.749999995", "5.0e-9", "-5.0e-9", 58000, mb::Scheme::Complex, false, 40, 1},
    {"period-5 cusp", "-1.256801999", "-1.256801989", "0.379741207", "0.379741197", 58000, mb::Scheme::Complex, false,
     40, 1},
};

const char *schemeName(mb::Scheme s)
{
    switch (s) {
    case mb::Scheme::Simple:
        return "simple";
    case mb::Scheme::Complex:
        return "complex";
    case mb::Scheme::AllOrNothing:
        return "all-or-nothing";
    }
    return "?";
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

struct Outcome {
    mb::RenderState state;
    QImage picture;
    std::optional<QString> fault;
    double seconds = 0;
};

Outcome render(bool plain, const View &v, const mb::Palette &palette, int w, int h)
{
    Outcome o;
    mb::TBitmap bitmap;
    bitmap.setWidth(w);
    bitmap.setHeight(h);
    const mb::RenderInput input{{QString::fromLatin1(v.xmin), QString::fromLatin1(v.xmax), QString::fromLatin1(v.ymax),
                                 QString::fromLatin1(v.ymin)},
                                v.limit,
                                mb::NumberFormat{u'.'},
                                &palette};
    const bool count = !v.exportRender;
    const auto start = std::chrono::steady_clock::now();
    try {
        if (plain) {
            mb::referenceRenderView(o.state, bitmap, input, count);
        } else {
            mb::RenderOptions options;
            options.countSteps = count;
            options.threads = v.threads;
            mb::renderView(o.state, bitmap, input, options);
        }
    } catch (const mb::Exception &e) {
        o.fault = e.message();
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.picture = bitmap.image();
    return o;
}

// The shortest of a few runs: the machine is shared, so a single time says little. Runs again
// while less than `budget` seconds have gone by, at most `most` runs.
// With peakAfterFirst, the peak resident size right after the first run (later runs hold the
// first run's picture beside their own).
Outcome timed(bool plain, const View &v, const mb::Palette &palette, int w, int h, double budget, int most,
              long *peakAfterFirst = nullptr)
{
    Outcome best = render(plain, v, palette, w, h);
    if (peakAfterFirst)
        *peakAfterFirst = peakKiB();
    double spent = best.seconds;
    for (int run = 1; run < most && spent < budget; ++run) {
        Outcome again = render(plain, v, palette, w, h);
        spent += again.seconds;
        if (again.seconds < best.seconds)
            best.seconds = again.seconds;
    }
    return best;
}

// The system's load averages, to show how busy the machine was around the figures.
std::string loadAverage()
{
    char text[64] = "unknown";
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            std::strcpy(text, "unknown");
        std::fclose(f);
    }
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

unsigned x87ControlWord()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned short cw = 0;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
#else
    return 0;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    const char *only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) {
            quick = true;
        } else if (argv[i][0] != '-' && !only) {
            only = argv[i];
        } else {
            std::fprintf(stderr, "usage: mandelbrot-bench [--quick] [VIEW-NAME-PART]\n");
            return 2;
        }
    }
    const int screen = quick ? 64 : 500;
    const int exportSize = quick ? 200 : 2000;

    std::array<std::unique_ptr<mb::Palette>, 3> palettes;
    for (mb::Scheme s : {mb::Scheme::Simple, mb::Scheme::Complex, mb::Scheme::AllOrNothing}) {
        palettes[std::size_t(s)] = std::make_unique<mb::Palette>();
        mb::fillScheme(*palettes[std::size_t(s)], s);
    }

    const unsigned cw = x87ControlWord();
    std::printf("kernel: %s; threads: %u; x87 control word 0x%04x (precision %s)\n", mb::kernelName(),
                unsigned(mb::usableCpus()), cw, ((cw >> 8) & 3) == 3 ? "extended, 64-bit mantissa" : "NOT extended");
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    std::printf("seconds: the shortest of up to 5 runs, repeated while under 1 s in all; ratio = plain / fast\n\n");
    std::printf("%-20s %-11s %6s  %-8s %10s %10s %8s  %s\n", "view", "size", "limit", "scheme", "plain s", "fast s",
                "ratio", "steps");

    bool allSame = true;
    long exportPeak = 0, beforeExport = 0;
    std::size_t exportBitmap = 0;
    // The export runs first, while the process holds nothing else, so that its peak shows what an
    // export of that size needs.
    std::vector<const View *> order;
    for (const View &v : views)
        if (v.exportRender && (!only || std::strstr(v.name, only)))
            order.push_back(&v);
    for (const View &v : views)
        if (!v.exportRender && (!only || std::strstr(v.name, only)))
            order.push_back(&v);

    for (const View *v : order) {
        // The views at the highest limit run at 16 x 16 in the smoke run: the plain loop takes
        // nearly 60000 steps for each of their points.
        const int w = v->exportRender ? exportSize
                      : quick         ? (v->limit > 20000 && v->size ? 16 : screen)
                      : v->size       ? v->size
                                      : screen;
        const int h = w;
        const mb::Palette &palette = *palettes[std::size_t(v->scheme)];
        if (v->exportRender)
            beforeExport = peakKiB();
        const Outcome fast = timed(false, *v, palette, w, h, 1.0, 5, v->exportRender ? &exportPeak : nullptr);
        if (v->exportRender)
            exportBitmap = std::size_t(fast.picture.sizeInBytes());
        const Outcome plain = timed(true, *v, palette, w, h, 1.0, 5);
        const bool same = fast.fault == plain.fault && fast.state == plain.state && fast.picture == plain.picture;
        allSame = allSame && same;
        const std::string size = std::to_string(w) + " x " + std::to_string(h);
        std::printf("%-20s %-11s %6d  %-8s %10.3f %10.3f %7.1fx  %s%s\n", v->name, size.c_str(), v->limit,
                    schemeName(v->scheme), plain.seconds, fast.seconds, plain.seconds / fast.seconds,
                    v->exportRender ? "(not counted)" : std::to_string(fast.state.insgesamt).c_str(),
                    same ? "" : "   DIFFERENT from the plain loop");
        if (!same) {
            std::printf("    fast: fault %s, steps %lld; plain: fault %s, steps %lld; pictures %s\n",
                        fast.fault ? qPrintable(*fast.fault) : "none", static_cast<long long>(fast.state.insgesamt),
                        plain.fault ? qPrintable(*plain.fault) : "none", static_cast<long long>(plain.state.insgesamt),
                        fast.picture == plain.picture ? "equal" : "differ");
        }
        std::fflush(stdout);
    }

    std::printf("\nexport %d x %d: bitmap %.1f MiB; peak resident size %.1f MiB before the export, %.1f MiB after its "
                "first run\n",
                exportSize, exportSize, double(exportBitmap) / 1048576.0, double(beforeExport) / 1024.0,
                double(exportPeak) / 1024.0);
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    if (!allSame) {
        std::printf("FAILED: the render path and the plain loop differ\n");
        return 1;
    }
    std::printf("all views: same pixels, step totals and faults as the plain loop\n");
    return 0;
}
