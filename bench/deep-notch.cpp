// What a wheel notch costs in the window with "Beliebige Genauigkeit" on, step by step as the
// window does it: the new bounds (exact, deepview::wheelView), the engine on the new texts, the
// reference orbit (prepare), the first band of sample rows the window shows (four rows per worker)
// and the whole picture. Run side by side for views of growing depth; the first rows are what the
// user waits for.
//
//   mandelbrot-deep-notch [--size W H] [--limit N] [--threads N] [--notches N] [--centre FILE] [WIDTH...]
//
// The views are WIDTH wide (default 1e-100 1e-300 1e-1000) about the centre in FILE (real part,
// imaginary part, one a line; default the Misiurewicz point M(24,2) of bench/m24-2.txt), and the
// notches go in one by one at pixel (W/2 + W/10, H/2 - H/10) (one by default; with more, the first
// and every fourth are timed), each rendered with a reference of its own and with the start view's
// ("reused", or "refused" where the engine would not take it).

#include "DeepEngine.h"
#include "DeepSource.h"
#include "DeepView.h"
#include "SystemCpus.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

struct Timing {
    double bounds = 0, engine = 0, reference = 0, firstRows = 0, picture = 0;
    int bits = 0;
    int64_t referenceLength = 0; // steps stored
    bool reused = false;
    std::shared_ptr<const mb::deep::Reference> prepared;
};

Timing render(const mb::BoundTexts &texts, uint32_t w, uint32_t h, int64_t limit, unsigned threads,
              std::shared_ptr<const mb::deep::Reference> reuse = {})
{
    Timing t;
    const mb::NumberFormat format{u'.'};
    const mb::deep::Texts engineTexts{
        mb::deepview::engineText(texts.xmin, format, 0), mb::deepview::engineText(texts.xmax, format, 1),
        mb::deepview::engineText(texts.ymax, format, 2), mb::deepview::engineText(texts.ymin, format, 3)};
    auto start = Clock::now();
    mb::deep::Engine engine(engineTexts, w, h, limit, {}, std::move(reuse));
    t.engine = seconds(start);
    start = Clock::now();
    engine.prepare();
    t.reference = seconds(start);
    t.bits = engine.referenceBits();
    t.referenceLength = engine.referenceLength();
    t.reused = engine.reusesReference();
    t.prepared = engine.reference();
    // The rows through the render core, as the window draws them: the first few rows' time is the
    // first sight of the picture.
    const uint32_t firstRows = std::min<uint32_t>(h, std::max<uint32_t>(1, threads * 4));
    mb::DeepSource source(engine);
    mb::RenderOptions options;
    options.threads = int(threads);
    mb::RowConsumer to;
    start = Clock::now();
    to.sink = [&](uint32_t row, const QRgb *) {
        if (row + 1 == firstRows)
            t.firstRows = seconds(start);
    };
    mb::SourceTotals totals;
    mb::renderSource(
        source, w, h, mb::RowBand{0, h}, [](const mb::SourcePoint &) { return QRgb(0); }, options, to, totals);
    t.picture = seconds(start);
    return t;
}

// The view `width` wide about the centre, with the digits the window would write.
mb::BoundTexts viewAbout(const mpq_class &cx, const mpq_class &cy, const mpq_class &width, uint32_t w, uint32_t h)
{
    const mpq_class height = width * h / w;
    mb::deepview::Bounds b{cx - width / 2, cx + width / 2, cy + height / 2, cy - height / 2};
    return mb::deepview::writeBounds(b, int(w), int(h), mb::NumberFormat{u'.'});
}

mpq_class exact(const QString &decimal)
{
    return mb::deepview::readBounds({decimal, decimal, decimal, decimal}, mb::NumberFormat{u'.'}).xmin;
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t w = 500, h = 500;
    int64_t limit = 10000;
    unsigned threads = unsigned(mb::usableCpus());
    QString centreFile = QStringLiteral(MB_BENCH_DIR "/m24-2.txt");
    std::vector<std::string> widths;
    int reach = 1; // notches in from the start view
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 2 < argc) {
            w = uint32_t(std::atoi(argv[++i]));
            h = uint32_t(std::atoi(argv[++i]));
        } else if (a == "--limit" && i + 1 < argc) {
            limit = std::atoll(argv[++i]);
        } else if (a == "--notches" && i + 1 < argc) {
            reach = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            threads = unsigned(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--centre" && i + 1 < argc) {
            centreFile = QString::fromLocal8Bit(argv[++i]);
        } else if (!a.empty() && a[0] != '-') {
            widths.push_back(a);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--size W H] [--limit N] [--threads N] [--notches N] [--centre FILE] [WIDTH...]\n",
                         argv[0]);
            return 2;
        }
    }
    if (widths.empty())
        widths = {"1e-100", "1e-300", "1e-1000"};
    QFile file(centreFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(centreFile));
        return 1;
    }
    const QStringList parts =
        QString::fromLatin1(file.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        std::fprintf(stderr, "%s: two numbers expected\n", qPrintable(centreFile));
        return 1;
    }
    const mpq_class cx = exact(parts[0]), cy = exact(parts[1]);

    std::printf("%u x %u, limit %lld, %u threads; times in seconds\n", w, h, static_cast<long long>(limit), threads);
    std::printf("%-8s %-9s %6s %7s %7s %8s %8s %10s %10s %8s\n", "width", "view", "bits", "steps", "bounds", "engine",
                "ref", "first rows", "shown at", "picture");
    const auto print = [](const std::string &width, const std::string &name, const Timing &t) {
        std::printf("%-8s %-9s %6d %7lld %7.3f %8.3f %8.3f %10.3f %10.3f %8.3f\n", width.c_str(), name.c_str(), t.bits,
                    static_cast<long long>(t.referenceLength), t.bounds, t.engine, t.reference, t.firstRows,
                    t.bounds + t.engine + t.reference + t.firstRows, t.picture);
    };
    for (const std::string &width : widths) {
        const mb::BoundTexts first = viewAbout(cx, cy, exact(QString::fromStdString(width)), w, h);
        const Timing a = render(first, w, h, limit, threads);
        print(width, "start", a);
        // Notches in at a pixel off the middle, as the wheel computes them from the picture drawn:
        // with a reference of their own, and with the start view's.
        mb::BoundTexts view = first;
        for (int k = 1; k <= reach; ++k) {
            auto start = Clock::now();
            const mb::deepview::Grid grid{mb::deepview::readBounds(view, mb::NumberFormat{u'.'}), int(w), int(h)};
            view = mb::deepview::wheelView(grid, QPoint(int(w / 2 + w / 10), int(h / 2 - h / 10)), 1,
                                           mb::NumberFormat{u'.'});
            const double bounds = seconds(start);
            if (k != 1 && k % 4 != 0)
                continue;
            Timing b = render(view, w, h, limit, threads);
            b.bounds = bounds;
            print(width, "notch " + std::to_string(k), b);
            Timing c = render(view, w, h, limit, threads, a.prepared);
            c.bounds = bounds;
            print(width, c.reused ? "  reused" : "  refused", c);
        }
    }
    return 0;
}
