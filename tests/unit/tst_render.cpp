#include "Exceptions.h"
#include "InteriorProof.h"
#include "Kernel.h"
#include "ReferenceRender.h"
#include "Render.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace mb;
using mbtest::view;

namespace {

const NumberFormat point{u'.'};

Extended ext(const char *text)
{
    return std::strtold(text, nullptr);
}

// One render, fast or plain, with what it leaves behind.
struct Outcome {
    RenderState state;
    QImage picture;
    std::optional<QString> fault;
};

Outcome run(bool reference, const BoundTexts &texts, int32_t limit, Scheme scheme, int w, int h, bool count,
            int threads = 0)
{
    static const auto palettes = [] {
        std::array<std::unique_ptr<Palette>, 3> p;
        p[0] = mbtest::paletteFor(Scheme::Simple);
        p[1] = mbtest::paletteFor(Scheme::Complex);
        p[2] = mbtest::paletteFor(Scheme::AllOrNothing);
        return p;
    }();
    Outcome o;
    TBitmap bitmap;
    bitmap.setWidth(w);
    bitmap.setHeight(h);
    const RenderInput input{texts, limit, point, palettes[std::size_t(scheme)].get()};
    try {
        if (reference) {
            referenceRenderView(o.state, bitmap, input, count);
        } else {
            RenderOptions options;
            options.countSteps = count;
            options.threads = threads;
            renderView(o.state, bitmap, input, options);
        }
    } catch (const Exception &e) {
        o.fault = e.message();
    }
    o.picture = bitmap.image();
    return o;
}

void expectSame(const Outcome &fast, const Outcome &plain, const char *what)
{
    EXPECT_EQ(fast.fault, plain.fault) << what;
    EXPECT_EQ(fast.state, plain.state) << what << ": steps " << fast.state.insgesamt << " vs " << plain.state.insgesamt;
    if (fast.picture != plain.picture)
        ADD_FAILURE() << what << ": pictures differ; fast " << mbtest::keepPicture(fast.picture, "fast").toStdString()
                      << ", plain " << mbtest::keepPicture(plain.picture, "plain").toStdString();
}

} // namespace

TEST(Kernel, EdgePoints)
{
    struct Case {
        const char *name;
        const char *cx, *cy;
        int32_t maxiter;
        int32_t steps;
    } cases[] = {
        // After one step z = 2 + 2i: |z|^2 = 8 exactly, which is not above 8; the second step escapes.
        {"2+2i escapes on the second step", "2", "2", 50, 2},
        {"2+2i at limit 2 ends on the limit", "2", "2", 2, 2},
        {"3+0i escapes on the first step", "3", "0", 50, 1},
        {"origin runs to the limit", "0", "0", 58000, 58000},
        {"-2 stays on the real axis at 4, 4, ...", "-2", "0", 1000, 1000},
        // c = -2.1: z1 = -2.1 (4.41), z2 = 2.31 (5.3361), z3 = 3.2361 (10.47 > 8).
        {"-2.1 escapes on the third step", "-2.1", "0", 50, 3},
        {"-2.1 escaping on the last step is counted as the limit", "-2.1", "0", 3, 3},
        {"limit 1 stops after one step", "0", "0", 1, 1},
        {"period-2 bulb point", "-1", "0", 30000, 30000},
        {"main cardioid point with a long transient", "0.25", "0.0000001", 58000, 58000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(escapeStepsPlain(ext(c.cx), ext(c.cy), c.maxiter), c.steps) << c.name;
        EXPECT_EQ(escapeSteps(ext(c.cx), ext(c.cy), c.maxiter), c.steps) << c.name;
    }
}

namespace {

// The counts of the points through the row kernel: each point alone, and the whole list as one
// row with every point twice in a row, so that where the build has the x87 kernel each point
// runs in both of its lanes and beside the others.
std::vector<int32_t> rowCounts(const std::vector<Extended> &cx, Extended cy, int32_t maxiter)
{
    std::vector<Extended> doubled;
    for (Extended x : cx) {
        doubled.push_back(x);
        doubled.push_back(x);
    }
    std::vector<int32_t> steps(doubled.size(), -1);
    escapeStepsRow(doubled.data(), doubled.size(), cy, maxiter, steps.data());
    std::vector<int32_t> out;
    for (std::size_t j = 0; j < cx.size(); ++j) {
        if (steps[2 * j] != steps[2 * j + 1])
            return {}; // the two lanes disagree: no answer
        out.push_back(steps[2 * j]);
    }
    return out;
}

int32_t rowCount(Extended cx, Extended cy, int32_t maxiter)
{
    const std::vector<int32_t> steps = rowCounts({cx, cx, cx}, cy, maxiter);
    return steps.empty() || steps[0] != steps[1] || steps[1] != steps[2] ? -1 : steps[0];
}

} // namespace

TEST(Kernel, EscapeTestAtExactlyEight)
{
    // Points whose |z|^2, as the steps compute it, is exactly 8 at step k: not above 8, so the
    // point goes on, and step k + 1 escapes. Found by an exact search: bisection on cx for the
    // place where step k starts to escape, then the neighbouring values of cx and cy one by one
    // until the computed sum was 8. Step 2 is the first of the first batch of 8 (steps 2 to 9),
    // step 5 lies inside it, step 13 inside the second batch (steps 10 to 17).
    struct Case {
        const char *name;
        Extended cx, cy;
        int32_t k;
    } cases[] = {
        {"|z2|^2 = 8", 0xa.bc6e639343d0e7p-4L, -0x9.9999999998c6814p-3L, 2},
        {"|z5|^2 = 8", 0x8.5c6508b79dd98d6p-4L, -0xa.66073288c6b3013p-5L, 5},
        {"|z5|^2 = 8, another", 0x8.73bfeae19f5f844p-7L, -0xf.a7e090720a4001p-4L, 5},
        {"|z13|^2 = 8", 0xc.79c624db8736f3ep-5L, -0x9.82671088cad97fep-4L, 13},
        {"|z13|^2 = 8, upper half", 0x8.21ff15cb7735e41p-9L, 0xb.eba54c978d3fffep-4L, 13},
    };
    for (const Case &c : cases) {
        // The fixture itself: no escape before step k, exactly 8 at step k.
        Extended zr = 0, zi = 0, size = 0;
        for (int32_t step = 1; step <= c.k; ++step) {
            const Extended nr = (zr * zr - zi * zi) + c.cx;
            const Extended ni = (zr * 2) * zi + c.cy;
            zr = nr;
            zi = ni;
            size = zr * zr + zi * zi;
            ASSERT_TRUE(step == c.k || size < 8) << c.name << ", step " << step;
        }
        ASSERT_EQ(size, 8) << c.name;
        // At limit k the point ends on the limit; at limit k + 1 it escapes on the limit, in the
        // steps the kernels test one by one after their last batch; with a high limit the escape
        // falls inside a batch that is run again step by step.
        for (int32_t maxiter : {c.k, c.k + 1, 50, 58000}) {
            const int32_t expected = std::min(c.k + 1, maxiter);
            EXPECT_EQ(escapeStepsPlain(c.cx, c.cy, maxiter), expected) << c.name << ", limit " << maxiter;
            EXPECT_EQ(escapeSteps(c.cx, c.cy, maxiter), expected) << c.name << ", limit " << maxiter;
            EXPECT_EQ(rowCount(c.cx, c.cy, maxiter), expected) << c.name << ", limit " << maxiter << ", row kernel";
        }
    }
}

TEST(Kernel, SlowOrbitsThatEscapeAreNotCycles)
{
    // Orbits that come back close to where they were, batch after batch, and still escape: only
    // an exact repeat proves a cycle. Just outside the cusp at 0.25 the orbit creeps past 0.5 by
    // about eps per step and escapes after about pi / sqrt(eps) steps; above -0.75 it turns about
    // the parabolic 2-cycle, escaping after about pi / eps steps. Beside the preperiodic points
    // i and -2 (z lands on a repelling cycle) an orbit starts within 1e-18 of that cycle and
    // leaves it only after dozens of steps. The counts come from the plain loop.
    struct Case {
        const char *name;
        const char *cx, *cy;
        int32_t steps;
    } cases[] = {
        {"0.25 + 1e-4", "0.2501", "0", 313},
        {"0.25 + 1e-6", "0.250001", "0", 3140},
        {"0.25 + 1e-8", "0.25000001", "0", 31415},
        {"0.25 + 3e-9, escaping 644 steps before the limit", "0.250000003", "0", 57356},
        {"-0.75 + 0.001i", "-0.75", "0.001", 3144},
        {"-0.75 + 0.0001i", "-0.75", "0.0001", 31417},
        {"-0.75 + 0.00006i", "-0.75", "0.00006", 52361},
        {"i + 1e-18i", "0", "1.000000000000000001", 50},
        {"i - 1e-18i", "0", "0.999999999999999999", 55},
        {"i + 1e-19i", "0", "1.0000000000000000001", 52},
        {"i + 1e-19", "0.0000000000000000001", "1", 53},
        {"-2 - 1e-18", "-2.000000000000000001", "0", 31},
        // Beside the tip of the 1/3 limb (z3 lands on the fixed point, multiplier 1.33) and the
        // principal point of the 2/5 limb (multiplier 1.14): batch ends two batches apart agree in
        // their first 53 bits, and the orbit escapes only after 152 and 312 steps.
        {"beside the tip of the 1/3 limb", "-0.1010963638456221610196465", "0.9562865108091415006262917", 152},
        {"beside a point of the 2/5 limb", "-0.5622026215230372127567432", "0.6428171490727752483457409", 312},
    };
    const int32_t maxiter = 58000;
    for (const Case &c : cases) {
        EXPECT_EQ(escapeStepsPlain(ext(c.cx), ext(c.cy), maxiter), c.steps) << c.name;
        EXPECT_EQ(escapeSteps(ext(c.cx), ext(c.cy), maxiter), c.steps) << c.name;
        EXPECT_EQ(rowCount(ext(c.cx), ext(c.cy), maxiter), c.steps) << c.name << ", row kernel";
    }
}

TEST(Kernel, NearParabolicPointsAreNeverProvenInterior)
{
    // Just outside the set near a parabolic point the orbit lingers for tens or hundreds of
    // thousands of steps by a cycle that is only nearly attracting, then escapes: no proof may
    // hold, and every kernel gives the plain loop's count. The limits go past the scroll bar's
    // 58000 so that the slowest of them still escape. The counts come from the plain loop.
    struct Case {
        const char *name;
        const char *cx, *cy;
        int32_t maxiter;
        int32_t steps;
    } cases[] = {
        {"0.25 + 1e-9", "0.250000001", "0", 200000, 99344},
        {"0.25 + 1e-8", "0.25000001", "0", 58000, 31415},
        {"-0.75 + 1e-5i", "-0.75", "0.00001", 400000, 314161},
        {"-0.75 + 1e-4i", "-0.75", "0.0001", 58000, 31417},
        {"-1.25 + 1e-4i, by the period-4 bulb", "-1.25", "0.0001", 58000, 15736},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(interiorProofStep(ext(c.cx), ext(c.cy), c.maxiter), 0) << c.name;
        EXPECT_EQ(escapeStepsPlain(ext(c.cx), ext(c.cy), c.maxiter), c.steps) << c.name;
        EXPECT_EQ(escapeSteps(ext(c.cx), ext(c.cy), c.maxiter), c.steps) << c.name;
        EXPECT_EQ(rowCount(ext(c.cx), ext(c.cy), c.maxiter), c.steps) << c.name << ", row kernel";
    }
}

TEST(Kernel, MinibrotCuspPointsAreNeverProvenInterior)
{
    // Just outside the cusp of the period-4 minibrot by -0.15652017 + 1.0322471i (the cusp is at
    // -0.15472460551192519697 + 1.03104722774895196979i) the orbit passes within 0.02 of 0 once a
    // round, where the r^2 term of the ball's growth outweighs 2|z| r: a bound without it, or one
    // letting the ball grow a little, "proves" these points interior. Beside them points by the
    // cusps of the period-4 minibrot on the axis and of the period-5 one by -1.2568 + 0.3797i.
    // The counts come from the plain loop.
    struct Case {
        const char *name;
        const char *cx, *cy;
        int32_t steps;
    } cases[] = {
        {"period-4 cusp, 4e-10 off", "-0.154724605090050196967", "1.03104722749895196974", 53621},
        {"period-4 cusp, 5e-10 off", "-0.154724605057340499115", "1.03104722747946840329", 51655},
        {"period-4 cusp, 1e-8 off", "-0.154724595951782050896", "1.03104722205830226316", 22523},
        {"period-4 cusp, 4e-8 off", "-0.15472457238035234754", "1.03104720801538552149", 6059},
        {"period-4 cusp on the axis, 1e-8 off", "-1.94055078037346972434", "-4.03527878573162190896e-11", 8607},
        {"period-5 cusp, 1e-8 off", "-1.25680200151298140541", "0.379741192786567660888", 15488},
    };
    const int32_t maxiter = 58000;
    for (const Case &c : cases) {
        EXPECT_EQ(interiorProofStep(ext(c.cx), ext(c.cy), maxiter), 0) << c.name;
        EXPECT_EQ(escapeStepsPlain(ext(c.cx), ext(c.cy), maxiter), c.steps) << c.name;
        EXPECT_EQ(escapeSteps(ext(c.cx), ext(c.cy), maxiter), c.steps) << c.name;
        EXPECT_EQ(rowCount(ext(c.cx), ext(c.cy), maxiter), c.steps) << c.name << ", row kernel";
    }
}

TEST(Kernel, InteriorBallBoundIsSound)
{
    // The ball bound itself, on balls around exact attracting cycles whose multiplier lambda is
    // 1 - 2^-10 (real) or -(1 - 2^-10): a ball of radius r comes back with radius about
    // |lambda| r + k r^2 + the roundings. Rows that must fail are built to close only when one
    // term of the bound is left out or the ball may grow a little.
    //   Fixed point z = 1/2 - 2^-11 of c = z - z^2 = 1/4 - 2^-22 (exact): one step gives
    //   r (1 - 2^-10) + r^2 + 2E with E about 2^-63 (5/4 + 1/4), about 3e-19.
    const Extended z1 = 0.5L - 0x1p-11L;
    const Extended c1 = 0.25L - 0x1p-22L;
    const Extended delta = 0x1p-10L;
    //   Period 2 around c = -5/4 + 2^-12 (lambda = 4 (c + 1) = -1 + 2^-10): over two steps
    //   r |lambda| + about 3 r^2.
    const Extended c2 = -1.25L + 0x1p-12L;
    const Extended z2 = (-1 + std::sqrt(-3 - 4 * c2)) / 2;
    struct Case {
        const char *name;
        Extended mr, mi, cx, cy;
        int32_t period;
        Extended r0;
        bool holds;
    } cases[] = {
        {"fixed point, r^2 well below the contraction", z1, 0, c1, 0, 1, delta / 16, true},
        {"fixed point, margins well below the contraction", z1, 0, c1, 0, 1, 1e-14L, true},
        // r delta = 2 delta^2 < r^2 = 4 delta^2: grows by delta, 0.1 %; closes without r^2.
        {"fixed point, closes only without r^2", z1, 0, c1, 0, 1, 2 * delta, false},
        // r delta = 1e-19 < 2E: closes only without the rounding margins.
        {"fixed point, closes only without the roundings", z1, 0, c1, 0, 1, 1e-16L, false},
        {"fixed point, centre off by 1.005 r", z1 + 1.005L * 1e-6L, 0, c1, 0, 1, 1e-6L, false},
        {"period 2, r^2 well below the contraction", z2, 0, c2, 0, 2, delta / 64, true},
        {"period 2, closes only without r^2", z2, 0, c2, 0, 2, delta, false},
        {"period 2, closes only without the roundings", z2, 0, c2, 0, 2, 1e-16L, false},
        // Rotated copies: the bound must not depend on the axis.
        {"fixed point off the axis, closes only without r^2", 0, 0, 0, 0, 1, 0, false},
        {"a ball leaving the escape radius", 2.8L, 0, 0, 0, 1, 0.1L, false},
    };
    // The fixed point z of c = z - z^2 with z = (1 - 2^-10) e^{it} / 2, off the axis; not exact,
    // but its centre's error (~1e-19) stays far below the rows' r delta.
    {
        const Extended t = 0.7L;
        const Extended zr = (1 - delta) / 2 * std::cos(t), zi = (1 - delta) / 2 * std::sin(t);
        Case &c = cases[8];
        c.mr = zr;
        c.mi = zi;
        c.cx = zr - (zr * zr - zi * zi);
        c.cy = zi - 2 * zr * zi;
        c.r0 = 2 * delta;
    }
    for (const Case &c : cases)
        EXPECT_EQ(interiorBallHolds(c.mr, c.mi, c.cx, c.cy, c.period, c.r0), c.holds) << c.name;
}

TEST(Kernel, InteriorPointsAreProvenEarly)
{
    // Points inside a component whose orbit settles on an attracting cycle are proven interior at
    // the first check (after 257 steps) or soon after, and end on the limit.
    struct Case {
        const char *name;
        const char *cx, *cy;
        int64_t provenBy;
    } cases[] = {
        {"centre of the main cardioid", "0", "0", 257},
        {"main cardioid, fixed point multiplier 0.55", "0.2", "0", 257},
        {"main cardioid off the axis", "-0.1", "0.1", 257},
        {"main cardioid near the cusp", "0.24", "0", 257},
        {"main cardioid by the cusp, 1e-8 above the axis", "0.2500000001", "0.00000001", 16385},
        {"main cardioid by the period-2 disc", "-0.74", "0.01", 513},
        {"centre of the period-2 disc", "-1", "0", 257},
        {"period-2 disc, multiplier -0.8", "-1.2", "0", 257},
        {"period-2 disc off the axis", "-1.1", "0.05", 257},
        {"period-3 bulb", "-0.12", "0.75", 257},
        {"period-3 minibrot by -1.75", "-1.7549", "0", 257},
        {"period-6 minibrot by -1.76877", "-1.76877", "0.000005", 257},
    };
    const int32_t maxiter = 58000;
    for (const Case &c : cases) {
        const int64_t proven = interiorProofStep(ext(c.cx), ext(c.cy), maxiter);
        EXPECT_GT(proven, 0) << c.name;
        EXPECT_LE(proven, c.provenBy) << c.name;
        EXPECT_EQ(escapeStepsPlain(ext(c.cx), ext(c.cy), maxiter), maxiter) << c.name;
        EXPECT_EQ(escapeSteps(ext(c.cx), ext(c.cy), maxiter), maxiter) << c.name;
        EXPECT_EQ(rowCount(ext(c.cx), ext(c.cy), maxiter), maxiter) << c.name << ", row kernel";
    }
}

TEST(Kernel, AgreesWithThePlainLoopNearTheBoundary)
{
    // Points near the boundary have long transients and cycles of many periods; the shortcut
    // of the fast kernel must never change a count.
    uint64_t seed = 12345;
    auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return Extended(seed >> 11) / Extended(1ull << 53);
    };
    for (int i = 0; i < 3000; ++i) {
        const Extended cx = -2 + 2.5L * next();
        const Extended cy = -1.2L + 2.4L * next();
        ASSERT_EQ(escapeSteps(cx, cy, 5000), escapeStepsPlain(cx, cy, 5000)) << double(cx) << " " << double(cy);
    }
}

TEST(Kernel, ComponentEdgesAgreeWithThePlainLoop)
{
    // Points a little inside and a little outside the edges of the main cardioid and the
    // period-2 disc, where attracting cycles are weak and escapes slow: the interior proof must
    // never change a count, alone or in rows.
    const Extended pi = 3.14159265358979323846264338327950288L;
    std::vector<Extended> xs, ys;
    for (int k = 0; k < 64; ++k) {
        const Extended t = 2 * pi * (Extended(k) + 0.37L) / 64;
        const Extended offset = (k % 2 ? 1 : -1) * std::pow(10.0L, -2 - Extended(k % 5)); // 1e-2 .. 1e-6, in and out
        // Main cardioid edge c = e^{it}/2 - e^{2it}/4, pushed along the radius from 0.25 - ...
        const Extended er = std::cos(t) / 2 - std::cos(2 * t) / 4, ei = std::sin(t) / 2 - std::sin(2 * t) / 4;
        xs.push_back(er * (1 + offset));
        ys.push_back(ei * (1 + offset));
        // Period-2 disc edge |c + 1| = 1/4.
        xs.push_back(-1 + (0.25L + offset / 4) * std::cos(t));
        ys.push_back((0.25L + offset / 4) * std::sin(t));
    }
    for (std::size_t j = 0; j < xs.size(); ++j) {
        const int32_t plain = escapeStepsPlain(xs[j], ys[j], 58000);
        ASSERT_EQ(escapeSteps(xs[j], ys[j], 58000), plain) << double(xs[j]) << " " << double(ys[j]);
        ASSERT_EQ(rowCount(xs[j], ys[j], 58000), plain) << double(xs[j]) << " " << double(ys[j]) << ", row kernel";
    }
}

TEST(Kernel, RowsAgreeWithThePlainLoop)
{
    // Whole rows go through the row kernel, two points at a time where the build has the x87
    // kernel: lanes end at different times, on the limit, in a cycle, by escape, or in the last
    // steps before the limit, and are refilled from the row.
    struct Case {
        const char *name;
        const char *x0, *x1, *cy;
        int32_t maxiter;
    } cases[] = {
        {"start view row at limit 1", "-2", "1", "0.5", 1},
        {"start view row at limit 8, one batch", "-2", "1", "0.5", 8},
        {"start view row at limit 9, one batch and a step", "-2", "1", "0.5", 9},
        {"start view row at limit 17", "-2", "1", "0.3", 17},
        {"real axis, cycles and the point -2", "-2", "0.25", "0", 3000},
        {"seahorse valley", "-0.78125", "-0.7578125", "0.1", 1000},
        {"through the main cardioid", "-0.8", "0.3", "0.01", 20000},
        {"tendrils near -1.63", "-1.63232421875", "-1.62939453125", "0.0001", 1000},
        {"negative zero row", "-1.5", "0.4", "-0", 500},
    };
    for (const Case &c : cases) {
        for (int n : {1, 2, 3, 251}) {
            std::vector<Extended> cx(static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j)
                cx[std::size_t(j)] = ext(c.x0) + (ext(c.x1) - ext(c.x0)) * Extended(j) / Extended(std::max(1, n - 1));
            std::vector<int32_t> steps(static_cast<std::size_t>(n), -1);
            escapeStepsRow(cx.data(), cx.size(), ext(c.cy), c.maxiter, steps.data());
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(steps[std::size_t(j)], escapeStepsPlain(cx[std::size_t(j)], ext(c.cy), c.maxiter))
                    << c.name << ", " << n << " points, point " << j;
        }
    }
}

TEST(Render, WholePictureTotals)
{
    // Limit 2 on the start view: no point has |c|^2 above 8, so every point takes two steps:
    // 501 * 501 * 2 = 502002, and the picture is black.
    const Outcome two = run(false, view("-2", "1", "1.6", "-1.6"), 2, Scheme::Simple, 500, 500, true);
    EXPECT_EQ(two.state.insgesamt, 502002);
    // Inside the set: every one of the 251001 points (both ends of the grid) runs to 50.
    const Outcome inside = run(false, view("-0.1", "0.1", "0.1", "-0.1"), 50, Scheme::Complex, 500, 500, true);
    EXPECT_EQ(inside.state.insgesamt, 12550050);
    for (const QImage &picture : {two.picture, inside.picture}) {
        QImage black(500, 500, QImage::Format_RGB32);
        black.fill(Qt::black);
        EXPECT_EQ(picture, black);
    }
}

TEST(Render, FastPathMatchesThePlainLoop)
{
    struct Case {
        const char *name;
        BoundTexts texts;
        int32_t limit;
        Scheme scheme;
        int w, h;
    } cases[] = {
        {"start view", view("-2", "1", "1.6", "-1.6"), 50, Scheme::Simple, 500, 500},
        {"start view complex", view("-2", "1", "1.6", "-1.6"), 300, Scheme::Complex, 200, 160},
        {"example 1", view("0.334", "0.336", "-0.574", "-0.576"), 1500, Scheme::Complex, 120, 120},
        {"example 2", view("-0.78125", "-0.7578125", "0.1125", "0.0875"), 1000, Scheme::Complex, 150, 150},
        {"example 3", view("-1.63232421875", "-1.62939453125", "0.0015625", "-0.0015625"), 1000, Scheme::AllOrNothing,
         150, 150},
        {"x bounds exchanged", view("1", "-2", "1.6", "-1.6"), 60, Scheme::Simple, 101, 77},
        {"y bounds exchanged", view("-2", "1", "-1.6", "1.6"), 60, Scheme::Simple, 77, 101},
        {"equal x bounds", view("-0.75", "-0.75", "1", "-1"), 200, Scheme::Complex, 40, 60},
        {"deep view 1e-16 wide", view("-5e-17", "5e-17", "1.00000000000000005", "0.99999999999999995"), 2000,
         Scheme::Complex, 64, 64},
        {"deep view, columns sharing cx", view("-1.7490131", "-1.74901309999999999999", "0.00000001", "-0.00000001"),
         500, Scheme::Simple, 90, 40},
        {"non-square", view("-2", "1", "1.6", "-1.6"), 100, Scheme::Simple, 300, 7},
        {"one pixel", view("-2", "1", "1.6", "-1.6"), 50, Scheme::Simple, 1, 1},
        {"one row", view("-2", "1", "1.6", "-1.6"), 50, Scheme::Simple, 50, 1},
        // Orbits creeping past 0.5 that escape after 30000 to 57000 steps.
        {"slow escapes past 0.25", view("0.250000003", "0.25000003", "0.000000003", "-0.000000003"), 58000,
         Scheme::Complex, 12, 4},
        // Rows about one unit in the last place apart, around i, where a unit changes the count.
        {"rows near i one unit apart",
         view("-0.0000000000000000002", "0.0000000000000000002", "1.0000000000000000008", "0.9999999999999999992"),
         1000, Scheme::Complex, 4, 16},
        // Every point the same: one whose |z|^2 is exactly 8 at step 5 (EscapeTestAtExactlyEight),
        // and one whose batch ends repeat in their first 53 bits before it escapes.
        {"|z5|^2 = 8 at every point",
         view("0.5225572910802526288001277", "0.5225572910802526288001277", "-0.3249546038625424909261543",
              "-0.3249546038625424909261543"),
         50, Scheme::Simple, 3, 2},
        {"near repeats at every point",
         view("-0.1010963638456221610196465", "-0.1010963638456221610196465", "0.9562865108091415006262917",
              "0.9562865108091415006262917"),
         1000, Scheme::Complex, 2, 3},
        // Interior points proven early, and points near a parabolic cusp that are not.
        {"minibrot interior", view("-1.76878", "-1.76876", "0.00001", "-0.00001"), 58000, Scheme::Complex, 8, 8},
        {"period-3 cusp", view("-0.1250005", "-0.1249995", "0.6495195", "0.6495185"), 58000, Scheme::Complex, 5, 5},
        {"seahorse valley at the highest limit", view("-0.78125", "-0.7578125", "0.1125", "0.0875"), 58000,
         Scheme::Complex, 8, 8},
        // Rows near i and -i whose |cy| differ in the last bits only.
        {"mirrored rows near i and -i",
         view("-0.0000000000000000002", "0.0000000000000000002", "1.0000000000000000002", "-1.0000000000000000001"),
         1000, Scheme::Complex, 4, 2},
    };
    for (const Case &c : cases) {
        for (bool count : {true, false}) {
            const Outcome plain = run(true, c.texts, c.limit, c.scheme, c.w, c.h, count);
            for (int threads : {1, 2, 5}) {
                const Outcome fast = run(false, c.texts, c.limit, c.scheme, c.w, c.h, count, threads);
                expectSame(fast, plain, c.name);
            }
        }
    }
}

TEST(Render, EveryPointIsItsOwn)
{
    // Each pixel and the total against the kernel run on that very point, cx and cy worked out
    // from the stored view by the grid's rules: no row may take another's counts because their
    // |cy| are nearly equal, no column another's because their cx are.
    struct Case {
        const char *name;
        BoundTexts texts;
        int32_t limit;
        int w, h;
    } cases[] = {
        {"rows near i one unit apart",
         view("-0.0000000000000000002", "0.0000000000000000002", "1.0000000000000000008", "0.9999999999999999992"),
         1000, 4, 16},
        {"mirrored rows near i and -i",
         view("-0.0000000000000000002", "0.0000000000000000002", "1.0000000000000000002", "-1.0000000000000000001"),
         1000, 4, 2},
        {"slow escapes past 0.25", view("0.250000003", "0.25000003", "0.000000003", "-0.000000003"), 58000, 6, 2},
        {"mirror image rows", view("-2", "1", "1", "-1"), 200, 30, 20},
    };
    const auto palette = mbtest::paletteFor(Scheme::Complex);
    for (const Case &c : cases) {
        const Outcome o = run(false, c.texts, c.limit, Scheme::Complex, c.w, c.h, true, 2);
        ASSERT_FALSE(o.fault) << c.name;
        int64_t total = 0;
        std::vector<int32_t> seen;
        for (uint32_t row = 0; row <= uint32_t(c.h); ++row)
            for (uint32_t column = 0; column <= uint32_t(c.w); ++column) {
                const Extended cx = Extended(column) * o.state.dx + o.state.xmin;
                const Extended cy = Extended(row) * o.state.dy + o.state.ymax;
                const int32_t steps = escapeStepsPlain(cx, cy, c.limit);
                total += steps;
                seen.push_back(steps);
                if (int(column) < c.w && int(row) < c.h) {
                    ASSERT_EQ(o.picture.pixel(int(column), int(row)),
                              toRgb(steps == c.limit ? TColor(0) : palette->farben[std::size_t(steps)]))
                        << c.name << ", column " << column << ", row " << row;
                }
            }
        EXPECT_EQ(o.state.insgesamt, total) << c.name;
        // The view is worth its place only if its points do not all take the same count.
        std::sort(seen.begin(), seen.end());
        EXPECT_NE(seen.front(), seen.back()) << c.name;
    }
}

TEST(Render, ViewLoadingSteps)
{
    // dx = (xmax - xmin) / W and dy = (ymin - ymax) / H, each rounded once: where the difference
    // is exact the step is the extended value nearest to the decimal quotient.
    struct Case {
        const char *name;
        BoundTexts texts;
        int w, h;
        const char *dx, *dy;
    } cases[] = {
        {"start view width", view("-2", "1", "1", "-2"), 500, 500, "0.006", "-0.006"},
        {"thirds", view("0", "1", "1.5", "-1.5"), 3, 9, "0.33333333333333333333333333333333333",
         "-0.33333333333333333333333333333333333"},
        {"sevenths", view("-2", "1", "0", "-1"), 7, 7, "0.42857142857142857142857142857142857",
         "-0.14285714285714285714285714285714286"},
        {"exchanged", view("1", "-2", "-1", "0"), 11, 13, "-0.27272727272727272727272727272727273",
         "0.076923076923076923076923076923076923"},
    };
    for (const Case &c : cases) {
        for (bool reference : {false, true}) {
            const Outcome o = run(reference, c.texts, 2, Scheme::Simple, c.w, c.h, true);
            ASSERT_FALSE(o.fault) << c.name;
            EXPECT_EQ(o.state.dx, ext(c.dx)) << c.name << (reference ? ", plain loop" : "");
            EXPECT_EQ(o.state.dy, ext(c.dy)) << c.name << (reference ? ", plain loop" : "");
        }
    }
}

TEST(Render, DeepViewNeedsExtendedPrecision)
{
    // 1e-16 wide: in double precision neighbouring columns collapse onto the same few values,
    // so a double loop would give another total.
    // Around c = i, on the boundary: neighbouring points escape after different numbers of steps.
    const BoundTexts deep = view("-5e-17", "5e-17", "1.00000000000000005", "0.99999999999999995");
    const Outcome fast = run(false, deep, 2000, Scheme::Complex, 64, 64, true);
    RenderState s;
    TBitmap b;
    b.setWidth(64);
    b.setHeight(64);
    loadView(s, RenderInput{deep, 2000, point, nullptr}, 64, 64);
    int64_t doubleTotal = 0;
    for (int row = 0; row <= 64; ++row)
        for (int column = 0; column <= 64; ++column) {
            const double cx = double(Extended(column) * s.dx + s.xmin), cy = double(Extended(row) * s.dy + s.ymax);
            double zr = 0, zi = 0;
            int iter = 0;
            do {
                const double nr = zr * zr - zi * zi + cx;
                zi = zr * 2 * zi + cy;
                zr = nr;
                ++iter;
            } while (!(zr * zr + zi * zi > 8) && iter != 2000);
            doubleTotal += iter;
        }
    EXPECT_NE(fast.state.insgesamt, doubleTotal);
}

TEST(Render, OnePixelExportComputesFourPointsAndShowsTheTopLeftOne)
{
    const auto palette = mbtest::paletteFor(Scheme::Simple);
    // (3, 2): escapes on the first step, colour farben[1]; the other three points do not matter.
    const Outcome o = run(false, view("3", "-2", "2", "-2"), 50, Scheme::Simple, 1, 1, true);
    EXPECT_EQ(o.picture.pixel(0, 0), toRgb(palette->farben[1]));
    EXPECT_EQ(o.state.insgesamt, escapeStepsPlain(3, 2, 50) + escapeStepsPlain(-2, 2, 50) +
                                     escapeStepsPlain(3, -2, 50) + escapeStepsPlain(-2, -2, 50));
}

TEST(Render, Faults)
{
    struct Case {
        const char *name;
        BoundTexts texts;
        int w, h;
        QString message;
    } cases[] = {
        {"width 0", view("-2", "1", "1.6", "-1.6"), 0, 500, QStringLiteral("Gleitkommadivision durch Null")},
        {"height 0", view("-2", "1", "1.6", "-1.6"), 500, 0, QStringLiteral("Gleitkommadivision durch Null")},
        {"width 0, equal x bounds", view("1", "1", "1.6", "-1.6"), 0, 500,
         QStringLiteral("Ungültige Gleitkommaoperation")},
        {"extent beyond the range", view("-1E4932", "1E4932", "1", "-1"), 50, 50, QStringLiteral("Gleitkommaüberlauf")},
        {"first point overflows", view("1E3000", "2", "1", "-1"), 50, 50, QStringLiteral("Gleitkommaüberlauf")},
        // Row 0 is drawn whole; the first point of row 1 has cy near -2E2998.
        {"second row overflows", view("-2", "1", "1", "-1E3000"), 40, 30, QStringLiteral("Gleitkommaüberlauf")},
        // Column 0 of row 0 is fine, column 1 has cx near 2.5E2998.
        {"second column overflows", view("-2", "1E3000", "1", "-1"), 40, 30, QStringLiteral("Gleitkommaüberlauf")},
        // Only the last, undrawn column overflows: the export still stops there.
        {"last column overflows", view("-2", "1E2467", "1", "-1"), 4, 3, QStringLiteral("Gleitkommaüberlauf")},
        {"bad text", view("-2", "1", "1,6", "-1.6"), 50, 50, QStringLiteral("'1,6' ist kein gültiger Gleitkommawert")},
    };
    for (const Case &c : cases) {
        for (bool count : {true, false}) {
            const Outcome plain = run(true, c.texts, 50, Scheme::Simple, c.w, c.h, count);
            ASSERT_TRUE(plain.fault) << c.name;
            EXPECT_EQ(*plain.fault, c.message) << c.name;
            expectSame(run(false, c.texts, 50, Scheme::Simple, c.w, c.h, count), plain, c.name);
        }
    }
}

TEST(Render, FaultKeepsThePixelsBeforeIt)
{
    const Outcome o = run(false, view("-2", "1", "1", "-1E3000"), 50, Scheme::Simple, 40, 30, true);
    ASSERT_EQ(o.fault, QStringLiteral("Gleitkommaüberlauf"));
    // Row 0 drawn, everything after it still white; the steps are row 0's 41 points and the first
    // step of the faulting point.
    int64_t row0 = 0;
    for (int column = 0; column <= 40; ++column)
        row0 += escapeStepsPlain(Extended(column) * o.state.dx + o.state.xmin, 1, 50);
    EXPECT_EQ(o.state.insgesamt, row0 + 1);
    EXPECT_NE(o.picture.pixel(20, 0), qRgb(255, 255, 255));
    for (int y = 1; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(o.picture.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

TEST(Render, BoundsAreStoredFieldByFieldUntilABadText)
{
    RenderState s;
    s.xmax = 7;
    TBitmap b;
    b.setWidth(10);
    b.setHeight(10);
    // The order is Edit2 (xmin), Edit4 (ymax), Edit3 (xmax), Edit5 (ymin): a bad xmax leaves xmin
    // and ymax stored and xmax untouched.
    EXPECT_THROW(renderView(s, b, RenderInput{view("-2", "x", "1.5", "-1"), 50, point, nullptr}, {}), EConvertError);
    EXPECT_EQ(s.xmin, -2);
    EXPECT_EQ(s.ymax, 1.5L);
    EXPECT_EQ(s.xmax, 7);
    EXPECT_EQ(s.ymin, 0);
}

TEST(Render, PictureDigests)
{
    struct Case {
        const char *name;
        BoundTexts texts;
        int32_t limit;
        Scheme scheme;
        int w, h;
        const char *digest;
    } cases[] = {
        {"start view simple", view("-2", "1", "1.6", "-1.6"), 50, Scheme::Simple, 500, 500,
         "0b5e6e348edbff913d1e8f202b58c1425564b93b306c218ad24f4b17ba7c4e38"},
        {"example 2 complex", view("-0.78125", "-0.7578125", "0.1125", "0.0875"), 1000, Scheme::Complex, 500, 500,
         "f063df0f03b6cee2ca729ea37093ff94542c6ef7e8e42686e207804e1a997095"},
        {"example 3 all or nothing", view("-1.63232421875", "-1.62939453125", "0.0015625", "-0.0015625"), 1000,
         Scheme::AllOrNothing, 320, 200, "f054cbae3198d5ec699c46fdd497be2e1a0e2dd286eed2df35bbcf6046bce7e2"},
    };
    for (const Case &c : cases) {
        const Outcome o = run(false, c.texts, c.limit, c.scheme, c.w, c.h, true);
        const QByteArray digest = mbtest::pictureDigest(o.picture);
        if (digest != c.digest)
            ADD_FAILURE()
                << c.name << ": digest " << digest.toStdString() << ", picture kept at "
                << mbtest::keepPicture(o.picture, QString::fromUtf8(c.name).replace(u' ', u'-')).toStdString();
    }
}
