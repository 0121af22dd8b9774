#include "Colouring.h"
#include "Gradient.h"
#include "Kernel.h"
#include "Navigation.h"
#include "Render.h"
#include "TableLog2.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

using namespace mb;
using mbtest::view;

namespace {

const NumberFormat point{u'.'};

bool sameBits(Extended a, Extended b)
{
    return std::memcmp(&a, &b, 10) == 0;
}

// Black at 0 to white at 1: the grey of a point is round(255 * position).
ColourSettings greyRamp()
{
    ColourSettings s = ColourSettings::defaults();
    s.gradient = parseGradient("mandelbrot-farbverlauf\n0 #000000\n1 #FFFFFF\n", QStringLiteral("grau.txt"), false);
    return s;
}

// The kernel's last |z|^2 is the plain loop's, bit for bit, and the counts are escapeStepsRow's:
// over a grid across the start view (escapes at every step count, interior points, cycles and
// proofs) at limits that end points at the first step, inside a batch and after many batches.
TEST(ColourKernel, LastNormIsThePlainLoops)
{
    for (int32_t limit : {1, 2, 9, 17, 50, 1000}) {
        int proven = 0, unproven = 0;
        const int n = 61;
        for (int row = 0; row <= n; ++row) {
            const Extended cy = Extended(1.6L) - Extended(row) * Extended(3.2L) / n;
            std::vector<Extended> xs;
            for (int col = 0; col <= n; ++col)
                xs.push_back(Extended(-2.1L) + Extended(col) * Extended(3.1L) / n);
            std::vector<int32_t> counts(xs.size());
            std::vector<int32_t> plainCounts(xs.size());
            std::vector<Extended> norms(xs.size(), -1);
            escapeStepsRow(xs.data(), xs.size(), cy, limit, plainCounts.data());
            escapeStepsRowLast(xs.data(), xs.size(), cy, limit, counts.data(), norms.data());
            for (std::size_t j = 0; j < xs.size(); ++j) {
                Extended plainNorm = -1;
                const int32_t plain = escapeStepsPlainLast(xs[j], cy, limit, plainNorm);
                Extended singleNorm = -1;
                const int32_t single = escapeStepsLast(xs[j], cy, limit, singleNorm);
                ASSERT_EQ(counts[j], plainCounts[j]) << "limit " << limit << " row " << row << " col " << j;
                ASSERT_EQ(counts[j], plain);
                ASSERT_EQ(single, plain);
                ASSERT_TRUE(sameBits(singleNorm, norms[j])) << "limit " << limit << " row " << row << " col " << j;
                if (plain < limit) {
                    ASSERT_TRUE(sameBits(norms[j], plainNorm)) << "limit " << limit << " row " << row << " col " << j;
                    ASSERT_GT(plainNorm, 8);
                } else {
                    ASSERT_EQ(plainNorm, 0);
                    // At the limit: 0 where a cycle or a proof ended the run, which the plain loop
                    // confirms at a limit far beyond; -1 where the steps ran out.
                    ASSERT_TRUE(norms[j] == 0 || norms[j] == -1) << double(norms[j]);
                    ++(norms[j] == 0 ? proven : unproven);
                    if (norms[j] == 0 && limit > 1) {
                        Extended far = -1;
                        ASSERT_EQ(escapeStepsPlainLast(xs[j], cy, 20000, far), 20000)
                            << "limit " << limit << " row " << row << " col " << j;
                    }
                }
            }
        }
        if (limit == 1000) {
            EXPECT_GT(proven, 100) << "the cardioid's and the bulbs' points are proven";
            EXPECT_GT(unproven, 0) << "points on the boundary run out of steps";
        }
    }
}

// Reference colours worked out by hand. With R^2 = 8 the smooth value is
// mu = n + 1 - log2(ln(|z|^2) / ln 8), ln 8 = 2.079442. Points on the axes, limit 50:
//   c = 2:    z1 = 2 (|z|^2 4), z2 = 4 + 2 = 6: n = 2, |z|^2 = 36,
//             ln 36 / ln 8 = 3.583519 / 2.079442 = 1.723308, log2 = 0.785181, mu = 2.214819
//   c = 3:    z1 = 3: n = 1, |z|^2 = 9, 2.197225 / 2.079442 = 1.056642, log2 = 0.079486, mu = 1.920514
//   c = -2.5: z1 = -2.5 (6.25), z2 = 6.25 - 2.5 = 3.75: n = 2, |z|^2 = 14.0625,
//             2.643512 / 2.079442 = 1.271260, log2 = 0.346260, mu = 2.653740
//   c = 2i:   z1 = 2i (4), z2 = -4 + 2i: n = 2, |z|^2 = 20, 2.995732 / 2.079442 = 1.440643,
//             log2 = 0.526713, mu = 2.473287
//   c = 10:   n = 1, |z|^2 = 100, 4.605170 / 2.079442 = 2.214619, log2 = 1.147058, mu = 0.852942
//   c = 100:  n = 1, |z|^2 = 10000: mu = 2 - 2.147058 < 0, taken as 0
//   c = 0:    never escapes: the interior colour
// On the grey ramp the grey is round(255 * position), position = offset + density * f(mu) mod 1.
// The colouring's logarithms (tableLog2) lie within about 1e-15 of these; the closest grey below
// lies 0.06 from a rounding edge (29.44, 47.44), so every row holds with them as worked out here.
TEST(ColourFormula, ReferenceColours)
{
    struct Row {
        const char *what;
        Extended cx, cy;
        Transfer transfer;
        double density, offset;
        int grey; // -1: the interior colour
    };
    const Row rows[] = {
        // linear, density 64: position = frac(mu)
        {"c=2 linear", 2, 0, Transfer::Linear, 64, 0, 55},         // 0.214819 * 255 = 54.78
        {"c=3 linear", 3, 0, Transfer::Linear, 64, 0, 235},        // 0.920514 * 255 = 234.73
        {"c=-2.5 linear", -2.5L, 0, Transfer::Linear, 64, 0, 167}, // 0.653740 * 255 = 166.70
        {"c=2i linear", 0, 2, Transfer::Linear, 64, 0, 121},       // 0.473287 * 255 = 120.69
        {"c=100 below 0", 100, 0, Transfer::Linear, 64, 0, 0},     // mu = 0
        // |z|^2 = 1e400, beyond the range of double: mu = 0 all the same
        {"c=1e200 far out", 1e200L, 0, Transfer::Linear, 64, 0, 0},
        // offset 0.5: frac(0.5 + mu)
        {"c=2 offset", 2, 0, Transfer::Linear, 64, 0.5, 182},       // 0.714819 * 255 = 182.28
        {"c=-2.5 offset", -2.5L, 0, Transfer::Linear, 64, 0.5, 39}, // 0.153740 * 255 = 39.20
        // square root, density 1: sqrt(mu) / 8
        {"c=2 sqrt", 2, 0, Transfer::SquareRoot, 1, 0, 47},   // 1.488227 / 8 = 0.186028 -> 47.44
        {"c=3 sqrt", 3, 0, Transfer::SquareRoot, 1, 0, 44},   // 1.385826 / 8 = 0.173228 -> 44.17
        {"c=10 sqrt", 10, 0, Transfer::SquareRoot, 1, 0, 29}, // 0.923548 / 8 = 0.115444 -> 29.44
        // logarithmic, density 1: ln(1 + mu) / ln 65, ln 65 = 4.174387
        {"c=2 log", 2, 0, Transfer::Logarithmic, 1, 0, 71},   // 1.167771 / 4.174387 = 0.279747 -> 71.34
        {"c=2i log", 0, 2, Transfer::Logarithmic, 1, 0, 76},  // 1.245102 / 4.174387 = 0.298272 -> 76.06
        {"c=10 log", 10, 0, Transfer::Logarithmic, 1, 0, 38}, // 0.616774 / 4.174387 = 0.147752 -> 37.68
        {"c=0 interior", 0, 0, Transfer::Linear, 64, 0, -1},
    };
    for (const Row &r : rows) {
        ColourSettings s = greyRamp();
        s.transfer = r.transfer;
        s.density = r.density;
        s.offset = r.offset;
        s.interior = qRgb(0x10, 0x20, 0x30);
        Extended norm = 0;
        const int32_t count = escapeStepsLast(r.cx, r.cy, 50, norm);
        const QRgb expected = r.grey < 0 ? qRgb(0x10, 0x20, 0x30) : qRgb(r.grey, r.grey, r.grey);
        EXPECT_EQ(smoothColour(count, norm, 50, s), expected) << r.what << " count " << count;
    }
}

// The table logarithms against the extended one (log2l): within two units in the last place of
// the result plus 2.5e-16 (the rounding of m * invc, times 1 / ln 2, which matters only where the
// result lies near 0; the smooth value feeds it numbers of 8 and more). Rows: the ends of the table's intervals and
// the doubles next to them (where the interval changes), powers of 2, the range the smooth value
// feeds it (|z|^2 from 8 to 1e300, then its logarithm from 3 to 997), and a spread of mantissas
// over every exponent.
TEST(ColourFormula, TableLog2WithinTwoUnitsOfTheExtendedLogarithm)
{
    auto check = [](double x) {
        const long double exact = log2l((long double)x);
        const double got = tableLog2(x);
        const long double ulp = (long double)std::nextafter(std::fabs(got), INFINITY) - std::fabs(got);
        ASSERT_LE(fabsl((long double)got - exact), 2 * ulp + 2.5e-16L)
            << "x = " << x << " got " << got << " exact " << double(exact);
    };
    for (int i = 0; i <= 256; ++i) {
        const double edge = 1 + i / 256.0;
        for (double x : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 4.0), edge + 1.0 / 512})
            for (int e : {-1022, -1, 0, 1, 3, 10, 1000})
                check(std::ldexp(x, e));
    }
    for (double x = 8; x < 1e300; x *= 1.0137) {
        check(x);
        // log2(log2(x)) in one piece, from the table of rows up to 2^35 and tableLog2 twice above.
        const long double exact = log2l(log2l((long double)x));
        const double got = tableLog2Log2(x);
        const long double ulp = (long double)std::nextafter(got, INFINITY) - got;
        ASSERT_LE(fabsl((long double)got - exact), 2 * ulp + 2.5e-16L) << "x = " << x;
    }
    for (double x = 3; x < 1000; x += 0.0173)
        check(x);
    uint64_t seed = 12345;
    for (int e = -1022; e <= 1023; ++e)
        for (int k = 0; k < 64; ++k) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            check(std::ldexp(1 + double(seed >> 12) / 4503599627370496.0, e));
        }
}

// A number known only to lie in [lo, hi], both at 256 bits.
struct Enclosure {
    mpfr_t lo, hi;
    Enclosure()
    {
        mpfr_init2(lo, 256);
        mpfr_init2(hi, 256);
    }
    ~Enclosure()
    {
        mpfr_clear(lo);
        mpfr_clear(hi);
    }
    Enclosure(const Enclosure &) = delete;
    Enclosure &operator=(const Enclosure &) = delete;
};

// Whether the double d is the value enclosed rounded to nearest: the enclosure lies strictly between
// the midpoints from d to the doubles either side (so no tie and no doubt either way).
bool roundsToNearest(double d, const Enclosure &x)
{
    mpfr_t below, above, t;
    mpfr_inits2(64, below, above, t, (mpfr_ptr) nullptr);
    mpfr_set_d(below, d, MPFR_RNDN);
    mpfr_set_d(t, std::nextafter(d, -INFINITY), MPFR_RNDN);
    mpfr_add(below, below, t, MPFR_RNDN); // exact in 64 bits
    mpfr_div_2ui(below, below, 1, MPFR_RNDN);
    mpfr_set_d(above, d, MPFR_RNDN);
    mpfr_set_d(t, std::nextafter(d, INFINITY), MPFR_RNDN);
    mpfr_add(above, above, t, MPFR_RNDN);
    mpfr_div_2ui(above, above, 1, MPFR_RNDN);
    const bool nearest = mpfr_greater_p(x.lo, below) && mpfr_less_p(x.hi, above);
    mpfr_clears(below, above, t, (mpfr_ptr) nullptr);
    return nearest;
}

// Every entry of both logarithm tables is its definition rounded to nearest, from enclosures in
// directed rounding at 256 bits: invc_i = 1 / c, c = 1 + (2i + 1) / 512; log2c_i = -log2(invc_i)
// of that double; and in row e - 3 (e = 3..34), with A = e - log2(invc_i) exact, invA = 1 / A and
// log2A = log2(A). A table regenerated with one entry a unit off, or rows in another order, fails.
TEST(ColourFormula, LogarithmTablesAreTheirDefinitionsRoundedToNearest)
{
    for (int i = 0; i < 256; ++i) {
        const detail::Log2Entry &t = detail::log2Table[i];
        Enclosure invc;
        mpfr_set_ui(invc.lo, 512, MPFR_RNDN);
        mpfr_div_ui(invc.lo, invc.lo, 513 + 2 * i, MPFR_RNDD);
        mpfr_set_ui(invc.hi, 512, MPFR_RNDN);
        mpfr_div_ui(invc.hi, invc.hi, 513 + 2 * i, MPFR_RNDU);
        ASSERT_TRUE(roundsToNearest(t.invc, invc)) << "invc, interval " << i;

        Enclosure l; // -log2(invc) of the table's double
        mpfr_set_d(l.lo, t.invc, MPFR_RNDN);
        mpfr_log2(l.lo, l.lo, MPFR_RNDU);
        mpfr_neg(l.lo, l.lo, MPFR_RNDN);
        mpfr_set_d(l.hi, t.invc, MPFR_RNDN);
        mpfr_log2(l.hi, l.hi, MPFR_RNDD);
        mpfr_neg(l.hi, l.hi, MPFR_RNDN);
        ASSERT_TRUE(roundsToNearest(t.log2c, l)) << "log2c, interval " << i;

        for (int e = 3; e <= 34; ++e) {
            const detail::Log2Log2Entry &r = detail::log2Log2Table[(e - 3) * 256 + i];
            Enclosure a, invA, log2A;
            mpfr_add_ui(a.lo, l.lo, e, MPFR_RNDD);
            mpfr_add_ui(a.hi, l.hi, e, MPFR_RNDU);
            mpfr_ui_div(invA.lo, 1, a.hi, MPFR_RNDD);
            mpfr_ui_div(invA.hi, 1, a.lo, MPFR_RNDU);
            mpfr_log2(log2A.lo, a.lo, MPFR_RNDD);
            mpfr_log2(log2A.hi, a.hi, MPFR_RNDU);
            ASSERT_TRUE(roundsToNearest(r.invA, invA)) << "invA, e " << e << ", interval " << i;
            ASSERT_TRUE(roundsToNearest(r.log2A, log2A)) << "log2A, e " << e << ", interval " << i;
        }
    }
}

// |z|^2 rounded to double on its bits is the hardware's conversion: random significands over the
// range, ties to even both ways, a significand of all ones (rounds up to the next power of 2), and
// the clamps at 1e300 and 8.
TEST(ColourFormula, NormAsDoubleIsTheConversion)
{
    auto check = [](Extended x) {
        const double expected = x < 8 ? 8 : x < Extended(1e300) ? double(x) : 1e300;
        ASSERT_EQ(normAsDouble(x), expected) << double(x);
    };
    uint64_t seed = 7;
    for (int e = 3; e < 1100; ++e)
        for (int k = 0; k < 40; ++k) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            check(ldexpl(Extended(seed | (1ull << 63)), e - 63));
        }
    for (uint64_t low : {0x400ull, 0xc00ull, 0x3ffull, 0x401ull, 0xbffull, 0xc01ull, 0x7ffull})
        for (int e : {3, 4, 100, 996})
            check(ldexpl(Extended((1ull << 63) | (0x123456789ull << 11) | low), e - 63));
    check(ldexpl(Extended(~0ull), 10 - 64));
    check(ldexpl(Extended(~0ull), 997 - 64));
    check(Extended(1e300));
    check(std::nextafter(Extended(1e300), Extended(0)));
    check(Extended(1e4000L));
    check(0);
    check(std::nextafter(Extended(8), Extended(0)));
    check(8);
}

// The smooth value from the table logarithms stays within 2e-13 of the formula worked out in
// extended precision with the library's logarithms, over |z|^2 from 8 to 1e300 and counts up to
// 10^9 (where the double's spacing is 1.2e-7, so the bound there is that of the sum).
TEST(ColourFormula, SmoothValueAgainstTheExtendedFormula)
{
    for (int32_t count : {0, 1, 7, 1000, 1000000000}) {
        for (long double norm = 8.0000001L; norm < 1e300L; norm *= 1.0731L) {
            const long double exact = (long double)count + 1 - log2l(logl((long double)double(norm)) / logl(8.0L));
            const long double expected = exact > 0 ? exact : 0;
            const double tolerance = count >= 1000000000 ? 2.5e-7 : 2e-13;
            ASSERT_NEAR(smoothValue(count, norm), double(expected), tolerance) << count << " " << double(norm);
            ASSERT_EQ(smoothValueOfNorm(count, double(norm)), smoothValue(count, norm));
        }
    }
}

// The smooth value runs on across a step boundary: a point that just escapes at step n + 1 and
// its neighbour that escapes at n lie within a fraction of a step of each other.
TEST(ColourFormula, SmoothAcrossStepBoundaries)
{
    // Along the real axis beyond 1/4 the count falls step by step; sample finely and check that
    // neighbouring samples never jump by more than 0.3 in smooth value.
    double previous = -1;
    for (int k = 0; k <= 20000; ++k) {
        const Extended cx = Extended(0.26L) + Extended(k) * Extended(1.5L) / 20000;
        Extended norm = 0;
        const int32_t count = escapeStepsLast(cx, 0, 1000, norm);
        ASSERT_LT(count, 1000);
        const double v = smoothValue(count, norm);
        if (previous >= 0) {
            ASSERT_LT(std::fabs(v - previous), 0.3) << "at " << double(cx);
        }
        previous = v;
    }
}

// The render with smooth colouring: the same bytes on one thread, two threads and streamed in
// strips, the same step total as the palette render, and recolour of the kept points gives the
// same picture.
TEST(ColourRender, SameBytesOnAnyThreadCountAndStrips)
{
    auto palette = mbtest::paletteFor(Scheme::Complex);
    SmoothColouring colours(ColourSettings::defaults());
    const BoundTexts texts = view("-0.8", "-0.4", "0.3", "-0.1");
    const int w = 120;
    const int h = 90;
    const int32_t limit = 400;
    RenderInput input{texts, limit, point, palette.get(), &colours};

    auto render = [&](int threads) {
        RenderState s;
        TBitmap bitmap;
        bitmap.setWidth(w);
        bitmap.setHeight(h);
        RenderOptions o;
        o.countSteps = true;
        o.threads = threads;
        renderView(s, bitmap, input, o);
        return std::pair{bitmap.image(), s.insgesamt};
    };
    const auto [one, oneSteps] = render(1);
    const auto [two, twoSteps] = render(2);
    EXPECT_EQ(mbtest::pictureDigest(one), mbtest::pictureDigest(two));
    EXPECT_EQ(oneSteps, twoSteps);

    // The palette render counts the same steps.
    RenderInput plainInput{texts, limit, point, palette.get()};
    RenderState ps;
    TBitmap plain;
    plain.setWidth(w);
    plain.setHeight(h);
    RenderOptions po;
    po.countSteps = true;
    renderView(ps, plain, plainInput, po);
    EXPECT_EQ(ps.insgesamt, oneSteps);
    EXPECT_NE(mbtest::pictureDigest(plain.image()), mbtest::pictureDigest(one));

    // Streamed in three strips of uneven height.
    QImage streamed(w, h, QImage::Format_RGB32);
    for (RowBand band : {RowBand{0, 7}, RowBand{7, 50}, RowBand{50, uint32_t(h)}}) {
        RenderState s;
        RenderOptions o;
        o.threads = 2;
        renderRows(s, w, h, band, input, o, [&](uint32_t row, const QRgb *pixels) {
            std::memcpy(streamed.scanLine(int(row)), pixels, std::size_t(w) * sizeof(QRgb));
        });
    }
    EXPECT_EQ(mbtest::pictureDigest(streamed), mbtest::pictureDigest(one));

    // Kept points coloured again give the render's picture.
    RenderState s;
    loadView(s, input, w, h);
    KeptPoints kept{w, h, limit, std::vector<int32_t>(std::size_t(w * h)), std::vector<Extended>(std::size_t(w * h))};
    std::vector<Extended> xs(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        xs[std::size_t(x)] = Extended(x) * s.dx + s.xmin;
    for (int y = 0; y < h; ++y)
        escapeStepsRowLast(xs.data(), xs.size(), Extended(y) * s.dy + s.ymax, limit, kept.counts.data() + y * w,
                           kept.lastNorms.data() + y * w);
    const QImage again = recolour(kept, colours.settings());
    EXPECT_EQ(mbtest::pictureDigest(again), mbtest::pictureDigest(one));
}

// A row coloured at once (smoothColours, what the render and recolour run) is the row coloured
// point by point (smoothColour), for each transfer, with and without an index per pixel (neighbouring
// pixels sharing a point, as a deep view's do), over escaped and interior points.
TEST(ColourRender, RowsAsPointByPoint)
{
    const int n = 301;
    std::vector<Extended> xs;
    for (int i = 0; i < n; ++i)
        xs.push_back(Extended(-2.1L) + Extended(i) * Extended(2.7L) / n);
    std::vector<int32_t> counts(xs.size());
    std::vector<Extended> norms(xs.size());
    escapeStepsRowLast(xs.data(), xs.size(), Extended(0.3L), 300, counts.data(), norms.data());
    std::vector<uint32_t> indexes;
    for (int i = 0; i < n; ++i)
        indexes.push_back(uint32_t(i - i % 3));
    for (Transfer transfer : {Transfer::Linear, Transfer::SquareRoot, Transfer::Logarithmic})
        for (double density : {1.0, 37.5, 1e6}) {
            ColourSettings s = ColourSettings::defaults();
            s.transfer = transfer;
            s.density = density;
            s.offset = 0.3;
            s.gradient.prepareCells();
            std::vector<QRgb> row(xs.size()), shared(xs.size());
            smoothColours(counts.data(), norms.data(), nullptr, xs.size(), 300, s, row.data());
            smoothColours(counts.data(), norms.data(), indexes.data(), xs.size(), 300, s, shared.data());
            for (std::size_t i = 0; i < xs.size(); ++i) {
                ASSERT_EQ(row[i], smoothColour(counts[i], norms[i], 300, s))
                    << transferName(transfer).toStdString() << " density " << density << " at " << i;
                ASSERT_EQ(shared[i], row[indexes[i]]);
            }
        }
}

// A surface render that keeps its points (RenderOptions::keep, as the window's screen render
// does): with the palette its pixels and total stay those of a render without keeping, and the
// kept points coloured again give the smooth render's picture; rows drawn as mirror copies keep
// their points too (the view is symmetric about the real axis, so most rows are copies), on one
// thread and on two.
TEST(ColourRender, KeptPointsOfASurfaceRender)
{
    auto palette = mbtest::paletteFor(Scheme::Simple);
    SmoothColouring colours(ColourSettings::defaults());
    const BoundTexts texts = view("-2", "1", "1.2", "-1.2");
    const int w = 90;
    const int h = 72;
    const int32_t limit = 200;
    auto render = [&](const PointColours *with, KeptPoints *keep, int threads) {
        RenderState s;
        TBitmap bitmap;
        bitmap.setWidth(w);
        bitmap.setHeight(h);
        RenderOptions o;
        o.countSteps = true;
        o.threads = threads;
        o.keep = keep;
        renderView(s, bitmap, RenderInput{texts, limit, point, palette.get(), with}, o);
        return std::pair{mbtest::pictureDigest(bitmap.image()), s.insgesamt};
    };
    const auto plain = render(nullptr, nullptr, 1);
    const auto smooth = render(&colours, nullptr, 1);
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        KeptPoints kept;
        EXPECT_EQ(render(nullptr, &kept, threads), plain);
        ASSERT_EQ(kept.width, w);
        ASSERT_EQ(kept.height, h);
        EXPECT_EQ(kept.maxiter, limit);
        EXPECT_EQ(mbtest::pictureDigest(recolour(kept, colours.settings())), smooth.first);
        KeptPoints keptSmooth;
        EXPECT_EQ(render(&colours, &keptSmooth, threads), smooth);
        EXPECT_EQ(keptSmooth.counts, kept.counts);
    }
    EXPECT_EQ(plain.second, smooth.second);
}

// The kept points of a surface render of a view at w x h.
KeptPoints keptOf(const BoundTexts &texts, int32_t limit, int w, int h)
{
    auto palette = mbtest::paletteFor(Scheme::Complex);
    RenderState s;
    TBitmap bitmap;
    bitmap.setWidth(w);
    bitmap.setHeight(h);
    RenderOptions o;
    KeptPoints kept;
    o.keep = &kept;
    renderView(s, bitmap, RenderInput{texts, limit, point, palette.get(), nullptr}, o);
    return kept;
}

// |z|^2 = 8^(2^t) gives the smooth value count + 1 - t.
Extended normFor(double t)
{
    return std::pow(8.0L, std::pow(2.0L, Extended(t)));
}

// What a picture shows of its colouring: of the pairs of escaped neighbours (side by side, one
// above the other), the share whose gradient positions lie more than a quarter of the gradient
// apart (the shorter way round), where the colours of neighbours have nothing to do with each
// other any more.
double shareOfJumps(const KeptPoints &k, const ColourSettings &s)
{
    std::vector<double> at(k.counts.size(), -1);
    for (std::size_t i = 0; i < at.size(); ++i)
        if (k.counts[i] < k.maxiter)
            at[i] = gradientPosition(smoothValue(k.counts[i], k.lastNorms[i]), s);
    int pairs = 0, jumps = 0;
    auto pair = [&](std::size_t a, std::size_t b) {
        if (at[a] < 0 || at[b] < 0)
            return;
        const double d = std::fabs(at[a] - at[b]);
        ++pairs;
        jumps += std::min(d, 1 - d) > 0.25;
    };
    const std::size_t w = std::size_t(k.width);
    for (std::size_t y = 0; y < std::size_t(k.height); ++y)
        for (std::size_t x = 0; x < w; ++x) {
            if (x + 1 < w)
                pair(y * w + x, y * w + x + 1);
            if (y + 1 < std::size_t(k.height))
                pair(y * w + x, (y + 1) * w + x);
        }
    return pairs ? double(jumps) / pairs : 0;
}

// Around a deep minibrot: counts of 3 * 10^5 and more that rise towards the minibrot (an interior
// disc) by a hundred to thousands of steps from one pixel to the next (the rings about it come
// closer as the logarithm of the distance), with a filament of counts that jump about. At density 1 most neighbours are
// unrelated colours; the automatic density makes the picture legible under every transfer, and it is the largest
// quarter octave that does.
TEST(AutomaticDensity, DeepMinibrotIsNoNoise)
{
    const int w = 160, h = 120;
    KeptPoints k{w, h, 2000000, std::vector<int32_t>(std::size_t(w * h)), std::vector<Extended>(std::size_t(w * h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x - 70.3, y - 55.6);
            const std::size_t i = std::size_t(y * w + x);
            if (r < 6) {
                k.counts[i] = k.maxiter; // inside the minibrot
                continue;
            }
            double v = 300000 + 20000 * std::log(200 / r) + 35 * std::sin(x * 0.37) * std::cos(y * 0.23);
            if (x == 100) // a filament
                v += (y % 3) * 5000;
            k.counts[i] = int32_t(std::floor(v));
            k.lastNorms[i] = normFor(1 - (v - std::floor(v)));
        }
    for (Transfer transfer : {Transfer::Linear, Transfer::SquareRoot, Transfer::Logarithmic}) {
        SCOPED_TRACE(transferName(transfer).toStdString());
        ColourSettings s = ColourSettings::defaults();
        s.transfer = transfer;
        const double d = automaticDensity(k, transfer);
        ColourSettings chosen = s;
        chosen.density = d;
        if (transfer == Transfer::Linear) { // the root and the logarithm slow the gradient down themselves
            EXPECT_GT(shareOfJumps(k, s), 0.3);
        }
        EXPECT_LT(shareOfJumps(k, chosen), 0.02);
        EXPECT_GE(d, kMinAutomaticDensity);
        EXPECT_LE(d, 1);
        // A quarter octave, 2^(-j/4), and the largest one under which half the steps between
        // neighbours move at most 1/32 of the gradient.
        const double j = -4 * std::log2(d);
        EXPECT_NEAR(j, std::round(j), 1e-9);
        auto within = [&](double density) {
            int pairs = 0, small = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (auto [nx, ny] : {std::pair{x + 1, y}, std::pair{x, y + 1}}) {
                        if (nx >= w || ny >= h)
                            continue;
                        const std::size_t a = std::size_t(y * w + x), b = std::size_t(ny * w + nx);
                        if (k.counts[a] >= k.maxiter || k.counts[b] >= k.maxiter)
                            continue;
                        ++pairs;
                        small +=
                            density * std::fabs(transferValue(smoothValue(k.counts[a], k.lastNorms[a]), transfer) -
                                                transferValue(smoothValue(k.counts[b], k.lastNorms[b]), transfer)) <=
                            kAutomaticStep;
                    }
            return double(small) / pairs;
        };
        EXPECT_GE(within(d), 0.5);
        if (d < 1) {
            EXPECT_LT(within(d * std::pow(2.0, 0.25) * (1 + 1e-12)), 0.5);
        }
    }
}

// Shallow views keep today's colours: the start view and the three examples (whose filaments jump
// about at any density) take density 1 under every transfer in the window's 500 x 500, and so do
// pictures with no two escaped neighbours. Counts that jump by 2^30 from
// pixel to pixel take the lowest density, never 0.
TEST(AutomaticDensity, ShallowViewsAndEdgeCases)
{
    struct Case {
        const char *what;
        BoundTexts texts;
        int32_t limit;
    };
    std::vector<Case> cases{{"start view", view("-2.1", "1", "1.6", "-1.6"), 1000}};
    const char *names[] = {"example 1", "example 2", "example 3"};
    for (int n = 1; n <= 3; ++n) {
        const ExampleView e = exampleView(n, point);
        cases.push_back({names[n - 1], e.texts, e.limit});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const KeptPoints k = keptOf(c.texts, c.limit, 500, 500);
        for (Transfer transfer : {Transfer::Linear, Transfer::SquareRoot, Transfer::Logarithmic})
            EXPECT_EQ(automaticDensity(k, transfer), 1.0) << transferName(transfer).toStdString();
    }

    KeptPoints inside{3, 2, 100, std::vector<int32_t>(6, 100), std::vector<Extended>(6)};
    EXPECT_EQ(automaticDensity(inside, Transfer::Linear), 1.0);
    inside.counts[0] = 5; // one escaped point, no escaped neighbour
    EXPECT_EQ(automaticDensity(inside, Transfer::Linear), 1.0);
    EXPECT_EQ(automaticDensity(KeptPoints{}, Transfer::Linear), 1.0);

    KeptPoints wild{8, 8, INT32_MAX, std::vector<int32_t>(64), std::vector<Extended>(64, normFor(0.5))};
    for (int i = 0; i < 64; ++i)
        wild.counts[std::size_t(i)] = (i / 8 + i % 8) % 2 ? 1 << 30 : 1;
    const double d = automaticDensity(wild, Transfer::Linear);
    EXPECT_GE(d, kMinAutomaticDensity);
    EXPECT_LT(d, 2 * kMinAutomaticDensity);
}

// Colours at known positions of each reader's form.
TEST(Gradients, ReadersGiveTheColoursWritten)
{
    struct Row {
        const char *what;
        QByteArray text;
        bool map;
        double t;
        QRgb expected;
    };
    const QByteArray own = "mandelbrot-farbverlauf\r\n# comment\n0 #FF0000\n0.5 #00ff00\n\n1 #0000FF\n";
    const QByteArray ggr = "GIMP Gradient\nName: Zwei\n2\n"
                           "0.000000 0.250000 0.500000 1 0 0 1 0 0 1 1 0 0\n"
                           "0.500000 0.750000 1.000000 0 0 1 1 1 1 1 1 5 0 0 0\n";
    // red to blue in HSV: counter-clockwise through green, clockwise through magenta
    const QByteArray hsv = "GIMP Gradient\nName: Farbkreis\n1\n0 0.5 1 1 0 0 1 0 0 1 1 0 1\n";
    const QByteArray hsvCw = "GIMP Gradient\nName: Farbkreis\n1\n0 0.5 1 1 0 0 1 0 0 1 1 0 2\n";
    const QByteArray map = "0 0 0 schwarz\n255 255 255\n 0 0 255\n";
    const Row rows[] = {
        {"own at a stop", own, false, 0.5, qRgb(0, 255, 0)},
        {"own between", own, false, 0.25, qRgb(128, 128, 0)}, // 127.5 rounds away from 0
        {"own at the end", own, false, 1.0, qRgb(0, 0, 255)},
        {"ggr at its midpoint", ggr, false, 0.25, qRgb(128, 0, 128)},
        // linear blend with the midpoint at 0.25 of the segment: at 0.125, a quarter done
        {"ggr before its midpoint", ggr, false, 0.125, qRgb(191, 0, 64)},
        {"ggr step before", ggr, false, 0.7, qRgb(0, 0, 255)},
        {"ggr step after", ggr, false, 0.8, qRgb(255, 255, 255)},
        {"ggr hsv counter-clockwise", hsv, false, 0.5, qRgb(0, 255, 0)}, // hue 0 + (2/3) / 2 = 1/3
        {"ggr hsv clockwise", hsvCw, false, 0.5, qRgb(255, 0, 255)},     // hue 0 - (1/3) / 2 = 5/6
        {"map first", map, true, 0.0, qRgb(0, 0, 0)},
        {"map middle", map, true, 0.5, qRgb(255, 255, 255)},
        {"map between", map, true, 0.75, qRgb(128, 128, 255)},
    };
    for (const Row &r : rows) {
        const Gradient g = parseGradient(r.text, QStringLiteral("test"), r.map);
        EXPECT_EQ(g.at(r.t), r.expected) << r.what;
    }
    for (const QString &name : builtInGradientNames()) {
        const auto g = builtInGradient(name);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->at(0), g->at(1)) << name.toStdString() << ": no seam where it wraps";
    }
    // A file's positions rounded apart by less than 1e-6: the segment is moved onto the previous
    // one's end, its middle and end with it where they lay below that, so the segments stay in order.
    const Gradient rounded = parseGradient("GIMP Gradient\nName: Gerundet\n3\n"
                                           "0 0.2 0.4500005 1 0 0 1 0 0 1 1 0 0\n"
                                           "0.45 0.45 0.45 0 1 0 1 0 1 0 1 0 0\n"
                                           "0.45 0.7 1 0 0 1 1 0 0 1 1 0 0\n",
                                           QStringLiteral("test"), false);
    double end = 0;
    for (const Segment &seg : rounded.segments()) {
        EXPECT_EQ(seg.left, end);
        EXPECT_LE(seg.left, seg.mid);
        EXPECT_LE(seg.mid, seg.right);
        end = seg.right;
    }
    EXPECT_EQ(end, 1.0);
}

// A gradient prepared for a render looks most positions up in cells; each looked-up colour is the
// one worked out from the segments. Gradients of every kind of segment: the built-in ones; steep
// stops (a channel turns over within one cell); a white spike inside one cell whose ends are
// black; a .ggr with every blend, both HSV mixings and a segment of width 0; a map of 256 entries. Positions: each
// cell's ends and the doubles next to them, each cell's middle, and a spread of positions.
TEST(Gradients, CellsGiveTheWorkedOutColour)
{
    std::vector<Gradient> gradients;
    for (const QString &name : builtInGradientNames())
        gradients.push_back(*builtInGradient(name));
    gradients.push_back(parseGradient("mandelbrot-farbverlauf\n0 #000000\n0.0001 #FFFFFF\n0.5 #FF00FF\n"
                                      "0.50002 #00FF00\n1 #102030\n",
                                      QStringLiteral("steil"), false));
    // Cell 32768 spans [0.5, 0.5 + 1 / 65536]; its middle, 0.50000763, is white.
    gradients.push_back(parseGradient("mandelbrot-farbverlauf\n0 #000000\n0.500006 #000000\n0.50000763 #FFFFFF\n"
                                      "0.500009 #000000\n1 #000000\n",
                                      QStringLiteral("spitze"), false));
    gradients.push_back(parseGradient("GIMP Gradient\nName: alle\n7\n"
                                      "0 0.1 0.2 1 0 0 1 0 0 1 1 0 0\n"
                                      "0.2 0.25 0.3 0 0 1 1 1 1 0 1 1 0\n"
                                      "0.3 0.31 0.4 1 1 0 1 0 1 1 1 2 0\n"
                                      "0.4 0.45 0.5 0 1 1 1 1 0 0 1 3 0\n"
                                      "0.5 0.5 0.5 1 1 1 1 0 0 0 1 4 0\n"
                                      "0.5 0.7 0.8 0.2 0.4 0.6 1 0.9 0.1 0.5 1 5 0\n"
                                      "0.8 0.9 1 1 0 0 1 0 0 1 1 0 1\n",
                                      QStringLiteral("alle.ggr"), false));
    QByteArray map;
    for (int i = 0; i < 256; ++i)
        map += QByteArray::number((i * 37) % 256) + ' ' + QByteArray::number((i * 91) % 256) + ' ' +
               QByteArray::number(255 - i) + '\n';
    gradients.push_back(parseGradient(map, QStringLiteral("bunt.map"), true));

    for (const Gradient &g : gradients) {
        SCOPED_TRACE(g.name.toStdString());
        g.prepareCells();
        auto same = [&](double t) { ASSERT_EQ(g.at(t), g.computedAt(t)) << "t = " << t; };
        const int cells = Gradient::kCells;
        for (int k = 0; k <= cells; ++k) {
            const double t = double(k) / cells;
            same(t);
            same(std::nextafter(t, -1.0));
            same(std::nextafter(t, 2.0));
            same(t + 0.5 / cells);
        }
        uint64_t seed = 99;
        for (int i = 0; i < 100000; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            same(double(seed >> 11) / 9007199254740992.0);
        }
        same(-0.5);
        same(1.5);
        same(std::nan(""));
    }
}

// Broken gradients: each refused with a message that names the file and the line at fault.
TEST(Gradients, MalformedInputIsRefusedNamingFileAndLine)
{
    struct Row {
        const char *what;
        QByteArray text;
        bool map;
        const char *message; // the whole message
    };
    const Row rows[] = {
        {"empty", "", true, "Der Farbverlauf 'f' ist leer."},
        {"only blanks", " \n\n", false, "Der Farbverlauf 'f' ist leer."},
        {"unknown form", "hallo\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 1: erwartet: 'mandelbrot-farbverlauf', 'GIMP Gradient' oder eine "
         "Fractint-Farbtabelle (*.map)."},
        {"own, one stop", "mandelbrot-farbverlauf\n0 #000000\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 3: ein Farbverlauf braucht mindestens zwei Farben."},
        {"own, no stop", "mandelbrot-farbverlauf\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 2: ein Farbverlauf braucht mindestens zwei Farben."},
        {"own, NaN", "mandelbrot-farbverlauf\n0 #000000\nnan #FFFFFF\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 3: 'nan' ist keine Zahl (die Position)."},
        {"own, infinity", "mandelbrot-farbverlauf\n0 #000000\ninf #FFFFFF\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 3: 'inf' ist keine Zahl (die Position)."},
        {"own, beyond 1", "mandelbrot-farbverlauf\n0 #000000\n1.5 #FFFFFF\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 3: die Position 1.5 liegt nicht zwischen 0 und 1."},
        {"own, descending", "mandelbrot-farbverlauf\n0 #000000\n0.6 #FFFFFF\n0.5 #000000\n1 #000000\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 4: die Positionen müssen aufsteigen."},
        {"own, not from 0", "mandelbrot-farbverlauf\n0.1 #000000\n1 #FFFFFF\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 2: die erste Position muss 0 sein."},
        {"own, not to 1", "mandelbrot-farbverlauf\n0 #000000\n0.9 #FFFFFF\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 3: die letzte Position muss 1 sein."},
        {"own, bad colour", "mandelbrot-farbverlauf\n0 #00000G\n1 #FFFFFF\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 2: '#00000G' ist keine Farbe #RRGGBB."},
        {"own, three words", "mandelbrot-farbverlauf\n0 #000000 x\n1 #FFFFFF\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 2: erwartet: eine Position und eine Farbe #RRGGBB."},
        {"own, NUL byte", QByteArray("mandelbrot-farbverlauf\n0 #000000\n1 #FF\0FFF\n", 43), false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 3: ein Nullbyte ist kein Text."},
        {"ggr, no count", "GIMP Gradient\nName: x\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 3: die Zahl der Abschnitte fehlt."},
        {"ggr, count 0", "GIMP Gradient\nName: x\n0\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 3: die Zahl der Abschnitte '0' ist keine ganze Zahl von 1 bis "
         "4096."},
        {"ggr, huge count", "GIMP Gradient\nName: x\n99999999999\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 3: die Zahl der Abschnitte '99999999999' ist keine ganze Zahl "
         "von 1 bis 4096."},
        {"ggr, missing segment", "GIMP Gradient\nName: x\n2\n0 0.25 0.5 0 0 0 1 1 1 1 1 0 0\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 5: es fehlen Abschnitte: 2 angesagt, 1 gefunden."},
        {"ggr, short segment", "GIMP Gradient\nName: x\n1\n0 0.5 1 0 0 0 1 1 1 1\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 4: ein Abschnitt hat 13 oder 15 Werte, hier sind es 10."},
        {"ggr, colour above 1", "GIMP Gradient\nName: x\n1\n0 0.5 1 0 0 2 1 1 1 1 1 0 0\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 4: der Farbwert 2 liegt nicht zwischen 0 und 1."},
        {"ggr, NaN colour", "GIMP Gradient\nName: x\n1\n0 0.5 1 0 0 0 1 nan 1 1 1 0 0\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 4: 'nan' ist keine Zahl (der Farbwert)."},
        {"ggr, gap", "GIMP Gradient\nName: x\n2\n0 0.2 0.4 0 0 0 1 1 1 1 1 0 0\n0.5 0.7 1 0 0 0 1 1 1 1 1 0 0\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 5: der Abschnitt schließt nicht an den vorigen an."},
        {"ggr, short of 1", "GIMP Gradient\nName: x\n1\n0 0.2 0.4 0 0 0 1 1 1 1 1 0 0\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 4: der letzte Abschnitt muss bei 1 enden."},
        {"ggr, mid outside", "GIMP Gradient\nName: x\n1\n0 0.9 0.5 0 0 0 1 1 1 1 1 0 0\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 4: die Positionen müssen links ≤ Mitte ≤ rechts sein."},
        {"ggr, unknown blend", "GIMP Gradient\nName: x\n1\n0 0.5 1 0 0 0 1 1 1 1 1 9 0\n", false,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 4: die Überblendung '9' ist keine ganze Zahl von 0 bis 5."},
        {"ggr, extra segment", "GIMP Gradient\nName: x\n1\n0 0.5 1 0 0 0 1 1 1 1 1 0 0\n0 0.5 1 0 0 0 1 1 1 1 1 0 0\n",
         false, "Der Farbverlauf 'f' ist fehlerhaft, Zeile 5: mehr Abschnitte als angesagt."},
        {"map, one entry", "0 0 0\n", true,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 2: ein Farbverlauf braucht mindestens zwei Farben."},
        {"map, 256 out of range", "0 0 0\n0 256 0\n", true,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 2: der Farbwert '256' ist keine ganze Zahl von 0 bis 255."},
        {"map, negative", "0 0 0\n0 -1 0\n", true,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 2: der Farbwert '-1' ist keine ganze Zahl von 0 bis 255."},
        {"map, two values", "0 0 0\n0 0\n", true,
         "Der Farbverlauf 'f' ist fehlerhaft, Zeile 2: erwartet: Rot, Grün und Blau von 0 bis 255."},
    };
    for (const Row &r : rows) {
        try {
            parseGradient(r.text, QStringLiteral("f"), r.map);
            ADD_FAILURE() << r.what << ": accepted";
        } catch (const EGradientError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(r.message)) << r.what;
        }
    }
    // Too many stops.
    QByteArray many = "mandelbrot-farbverlauf\n";
    for (int i = 0; i <= kMaxGradientStops; ++i)
        many += QByteArray::number(double(i) / kMaxGradientStops) + " #000000\n";
    try {
        parseGradient(many, QStringLiteral("f"), false);
        ADD_FAILURE() << "too many stops accepted";
    } catch (const EGradientError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Der Farbverlauf 'f' ist fehlerhaft, Zeile 4098: mehr als 4096 Farben."));
    }
}

// Files: missing, not regular, a loop of links, a folder, too large, empty; the file's name in
// the message, the system's reason in German whatever the locale.
TEST(Gradients, FilesThatCannotBeRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("fehlt.ggr"));
    const QString big = dir.filePath(QStringLiteral("gross.map"));
    const QString empty = dir.filePath(QStringLiteral("leer.map"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray line(1000, ' ');
        for (int i = 0; i < 1100; ++i)
            f.write(line + "\n");
    }
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Anything but a regular file is refused at once: a named pipe without a writer would hold
    // the read, a device would give what it has.
    const QString fifo = dir.filePath(QStringLiteral("pipe.ggr"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString loop = dir.filePath(QStringLiteral("schleife.ggr"));
    ASSERT_EQ(symlink("schleife.ggr", QFile::encodeName(loop).constData()), 0);
    const QString notRegular = QStringLiteral("Der Farbverlauf '%1' kann nicht gelesen werden: Das Ziel ist keine "
                                              "gewöhnliche Datei.");
    struct Row {
        QString path;
        QString message;
    };
    std::vector<Row> rows = {
        {missing,
         QStringLiteral("Der Farbverlauf '%1' kann nicht gelesen werden: Die Datei existiert nicht.").arg(missing)},
        {fifo, notRegular.arg(fifo)},
        {loop, QStringLiteral("Der Farbverlauf '%1' kann nicht gelesen werden: Zu viele Ebenen symbolischer "
                              "Verknüpfungen.")
                   .arg(loop)},
        {dir.path(),
         QStringLiteral("Der Farbverlauf '%1' kann nicht gelesen werden: Das ist ein Ordner.").arg(dir.path())},
        {big, QStringLiteral("Der Farbverlauf '%1' kann nicht gelesen werden: Die Datei ist größer als 1048576 Bytes.")
                  .arg(big)},
        {empty, QStringLiteral("Der Farbverlauf '%1' ist leer.").arg(empty)},
    };
    if (geteuid() == 0) { // making a device node needs root (CI runs as root)
        for (const auto &[name, minor] : {std::pair{"null.map", 3}, std::pair{"zero.map", 5}}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            ASSERT_EQ(mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, minor)), 0);
            rows.push_back({path, notRegular.arg(path)});
        }
    }
    for (const Row &r : rows) {
        try {
            readGradientFile(r.path);
            ADD_FAILURE() << r.path.toStdString() << ": accepted";
        } catch (const EGradientError &e) {
            EXPECT_EQ(e.message(), r.message);
        }
    }
}

// The settings as text and back: built-in and file gradients, every transfer; a file gradient
// carries its text, so it reads back without the file.
TEST(ColouringText, RoundTripsAndRefusals)
{
    ColourSettings a = ColourSettings::defaults();
    a.transfer = Transfer::Logarithmic;
    a.density = 0.1;
    a.offset = 1.0 / 3;
    a.interior = qRgb(1, 2, 255);
    EXPECT_EQ(parseColouring(formatColouring(a), QStringLiteral("x")), a);

    ColourSettings b = ColourSettings::defaults();
    b.transfer = Transfer::SquareRoot;
    b.gradient = parseGradient("GIMP Gradient\nName: ä\n1\n0 0.5 1 0 0 0 1 1 1 1 1 1 0\n",
                               QStringLiteral("/tmp/verläufe/a b.ggr"), false);
    const QString text = formatColouring(b);
    EXPECT_EQ(parseColouring(text, QStringLiteral("x")), b);

    // An automatic density reads back as automatic, with the density it was worked out to; a
    // density as given is written as it always was, without the new line, and a text without it
    // (every one written before) keeps its density as given.
    ColourSettings c = a;
    c.density = 0.125;
    c.autoDensity = true;
    EXPECT_TRUE(formatColouring(c).contains(QStringLiteral("\ndensity=0.125\ndensity-auto=true\n")));
    EXPECT_EQ(parseColouring(formatColouring(c), QStringLiteral("x")), c);
    EXPECT_FALSE(formatColouring(a).contains(QStringLiteral("auto")));
    EXPECT_EQ(formatColouring(ColourSettings::defaults()),
              QStringLiteral("smooth\ntransfer=linear\ndensity=1\noffset=0\ninterior=#000000\ngradient=Himmel"));
    const ColourSettings old = parseColouring(QStringLiteral("smooth\ntransfer=log\ndensity=2"), QStringLiteral("x"));
    EXPECT_FALSE(old.autoDensity);
    EXPECT_EQ(old.density, 2);
    EXPECT_FALSE(parseColouring(QStringLiteral("smooth\ndensity-auto=false"), QStringLiteral("x")).autoDensity);

    const struct {
        const char *what;
        QString text;
        QString message;
    } rows[] = {
        {"no smooth line", QStringLiteral("bands"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: die erste Zeile muss 'smooth' sein.")},
        {"density 0", QStringLiteral("smooth\ndensity=0"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: die Dichte '0' liegt nicht über 0 und bis 1000000.")},
        {"density NaN", QStringLiteral("smooth\ndensity=nan"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: die Dichte 'nan' liegt nicht über 0 und bis 1000000.")},
        {"offset 2", QStringLiteral("smooth\noffset=2"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: der Versatz '2' liegt nicht zwischen 0 und 1.")},
        {"twice", QStringLiteral("smooth\noffset=0\noffset=0"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: 'offset' steht doppelt.")},
        {"density-auto not a truth value", QStringLiteral("smooth\ndensity-auto=ja"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: 'density-auto' ist 'ja', nicht 'true' oder 'false'.")},
        {"density-auto twice", QStringLiteral("smooth\ndensity-auto=true\ndensity-auto=true"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: 'density-auto' steht doppelt.")},
        {"density-auto empty", QStringLiteral("smooth\ndensity-auto="),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: 'density-auto' ist '', nicht 'true' oder 'false'.")},
        {"unknown gradient", QStringLiteral("smooth\ngradient=Blau"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: unbekannter Farbverlauf 'Blau'.")},
        {"unknown key", QStringLiteral("smooth\nfoo=1"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: unbekannter Schlüssel 'foo'.")},
        {"text without form", QStringLiteral("smooth\ngradient-text\n0 0 0\n1 1 1\n"),
         QStringLiteral("Die Farbgebung in 'x' ist fehlerhaft: dem Text des Farbverlaufs fehlen Name oder Form.")},
        {"broken carried gradient",
         QStringLiteral("smooth\ngradient-file=g.map\ngradient-format=map\ngradient-text\n0 0 0\n"),
         QStringLiteral(
             "Der Farbverlauf 'g.map' ist fehlerhaft, Zeile 2: ein Farbverlauf braucht mindestens zwei Farben.")},
    };
    for (const auto &r : rows) {
        try {
            parseColouring(r.text, QStringLiteral("x"));
            ADD_FAILURE() << r.what << ": accepted";
        } catch (const EGradientError &e) {
            EXPECT_EQ(e.message(), r.message) << r.what;
        }
    }
}

} // namespace
