// The deep engine against a certified oracle: a per-point escape-time count in ball arithmetic
// (Arb), written here on its own from the bound texts, which either proves the exact count or
// says it cannot. Every point the oracle proves must have exactly the engine's count.

#include "DeepEngine.h"
#include "BallOracle.h"
#include "DeepTrace.h"
#include "EscapeTests.h"
#include "Reference.h"
#include "WideFloat.h"

#include <acb.h>
#include <arb.h>
#include <flint.h>
#include <fmpq.h>

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <atomic>
#include <cmath>
#include <thread>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace mb::deep;
using mb::deep::testing::oracleAt;

namespace {

// The exact count where the orbit stays short in rationals, for the points the balls cannot decide:
// one whose orbit meets |z|^2 = 8 exactly (no escape there), or returns to a value it had (it then
// repeats without end). Nothing where the numbers outgrow a few thousand bits first.
std::optional<int64_t> exactCount(const mpq_class &cx, const mpq_class &cy, int64_t limit)
{
    std::vector<std::pair<mpq_class, mpq_class>> seen;
    mpq_class x, y;
    for (int64_t n = 1; n <= limit; ++n) {
        const mpq_class t = x * x - y * y + cx;
        y = 2 * x * y + cy;
        x = t;
        if (n == limit)
            return limit;
        if (x * x + y * y > 8)
            return n;
        if (std::find(seen.begin(), seen.end(), std::pair{x, y}) != seen.end())
            return limit;
        seen.emplace_back(x, y);
        if (mpz_sizeinbase(x.get_den_mpz_t(), 2) + mpz_sizeinbase(y.get_den_mpz_t(), 2) > 20000)
            break;
    }
    return std::nullopt;
}

// An exact decimal text of q, whose denominator divides 10^digits.
std::string text(const mpq_class &q, int digits)
{
    mpz_class scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, unsigned(digits));
    const mpq_class scaled = q * scale;
    EXPECT_EQ(scaled.get_den(), 1);
    return scaled.get_num().get_str() + "e-" + std::to_string(digits);
}

mpq_class decimal(const std::string &digits, int exponent) // digits * 10^exponent
{
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, unsigned(std::abs(exponent)));
    return exponent >= 0 ? mpq_class(mpz_class(digits) * p) : mpq_class(mpz_class(digits), p);
}

// A table's first arithmetic: -1 by depth, else an Arithmetic value.
std::optional<Arithmetic> firstOf(int first)
{
    return first < 0 ? std::nullopt : std::optional<Arithmetic>(Arithmetic(first));
}

struct Case {
    const char *name;
    mpq_class re, im; // centre
    int depth;        // the view is 10^-depth wide (and high)
    uint32_t size;    // W = H = size: (size + 1)^2 sample points
    int64_t limit;
    int first = -1; // the engine's first arithmetic, -1 by depth
    // The engine takes the reference of a view four times as wide that holds this one off its
    // centre (0.8 of this view's width to the left of it, 0.4 above), as a drag or notch does.
    bool borrowed = false;
    bool everyPointDecided = false; // exact arithmetic decides them all
};

// Ball arithmetic widens a complex square's radius by the sum of the parts, not the modulus, so
// near spirals it loses a bit every step or two, and near parabolic points a little every step:
// where `prec` bits cannot decide, twice as many, up to 16 times (the seahorse valley needs 8).
std::optional<int64_t> oracle(const Texts &t, uint32_t w, uint32_t h, uint32_t i, uint32_t j, int64_t limit, slong prec)
{
    for (slong p = prec; p <= 16 * prec; p *= 2)
        if (auto r = oracleAt(t, w, h, i, j, limit, p))
            return r;
    return std::nullopt;
}

Texts viewAround(const Case &c)
{
    const mpq_class half = decimal("5", -c.depth - 1);
    const int digits = c.depth + 40;
    return {text(c.re - half, digits), text(c.re + half, digits), text(c.im + half, digits), text(c.im - half, digits)};
}

struct Tally {
    int agreed = 0, oracleOnly = 0, engineOnly = 0, neither = 0;
};

Tally check(const Case &c)
{
    const Texts t = viewAround(c);
    EngineOptions options;
    options.firstArithmetic = firstOf(c.first);
    std::shared_ptr<const Reference> borrowed;
    if (c.borrowed) {
        const mpq_class w = decimal("1", -c.depth);
        const mpq_class re = c.re + w * 4 / 5, im = c.im - w * 2 / 5;
        const int digits = c.depth + 40;
        const Texts wider{text(re - 2 * w, digits), text(re + 2 * w, digits), text(im + 2 * w, digits),
                          text(im - 2 * w, digits)};
        Engine parent(wider, c.size, c.size, c.limit, options);
        EXPECT_TRUE(parent.prepare());
        borrowed = parent.reference(); // outlives the engine that made it
    }
    Engine engine(t, c.size, c.size, c.limit, options, borrowed);
    EXPECT_EQ(engine.reusesReference(), c.borrowed) << c.name;
    EXPECT_TRUE(engine.prepare());
    const slong prec = 64 + slong(std::ceil(c.depth * 3.3219280948873623)) + slong(std::log2(c.size)) +
                       slong(std::ceil(std::log2(double(c.limit))));
    const uint32_t n = c.size + 1;
    std::vector<PointCount> counts(std::size_t(n) * n);
    for (uint32_t j = 0; j < n; ++j)
        engine.row(j, n, counts.data() + std::size_t(j) * n);
    // The oracle's points on two threads: the deepest views take it seconds per point.
    std::vector<std::optional<int64_t>> sure(counts.size());
    std::atomic<std::size_t> next{0};
    const mpq_class half = decimal("5", -c.depth - 1);
    const auto work = [&] {
        for (std::size_t k; (k = next++) < sure.size();) {
            sure[k] = oracle(t, c.size, c.size, uint32_t(k % n), uint32_t(k / n), c.limit, prec);
            if (!sure[k]) // on the circle or on a cycle: exactly, where the orbit is short
                sure[k] = exactCount(c.re - half + 2 * half * mpq_class(k % n, c.size),
                                     c.im + half - 2 * half * mpq_class(k / n, c.size), c.limit);
        }
        flint_cleanup();
    };
    std::thread helper(work);
    work();
    helper.join();
    Tally tally;
    // An arithmetic forced first decides points itself (a fault in it is not hidden by the next).
    if (c.first >= 0) {
        EXPECT_TRUE(std::any_of(counts.begin(), counts.end(), [&](const PointCount &p) {
            return int(p.by) == c.first;
        })) << c.name;
    }
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const PointCount &p = counts[k];
        const auto i = k % n, j = k / n;
        if (sure[k] && !p.undecided()) {
            EXPECT_EQ(p.count, *sure[k]) << c.name << " point (" << i << ", " << j << ")";
            ++tally.agreed;
        } else if (sure[k]) {
            // An undecided point counts only the steps that were decided.
            EXPECT_LE(p.count, *sure[k]) << c.name << " point (" << i << ", " << j << ")";
            ++tally.oracleOnly;
        } else if (!p.undecided()) {
            ++tally.engineOnly;
        } else {
            ++tally.neither;
        }
    }
    return tally;
}

// i: a Misiurewicz point (preperiod 1, period 2) whose neighbourhood spirals; -2: the tip, where
// neighbours part fastest along the real axis (the view sits just above it, so no point lies on
// the axis, whose chaotic orbits nothing can follow for long); -0.75 + 1e-4 i: the seahorse valley,
// escaping after about pi / 1e-4 steps; -1: the centre of the period-2 bulb, where every point
// stays to the limit. The deepest views sit at the tip, whose neighbours escape
// in the fewest steps, as the oracle's time grows with the steps times the precision's 1.6th power.
const mpq_class zero(0), one(1), two(2), minusTwo(-2);

class DeepOracle : public ::testing::TestWithParam<Case> {};

TEST_P(DeepOracle, EveryCertifiedPointHasTheEnginesCount)
{
    const Case &c = GetParam();
    const Tally t = check(c);
    std::printf("%s: %d agreed, %d certified by the oracle only, %d by the engine only, %d by neither\n", c.name,
                t.agreed, t.oracleOnly, t.engineOnly, t.neither);
    // The table is chosen so that both certify most points: a test that compares nothing proves nothing.
    EXPECT_GE(t.agreed * 10, int((c.size + 1) * (c.size + 1)) * 9) << c.name;
    if (c.everyPointDecided) {
        EXPECT_EQ(t.oracleOnly + t.neither, 0) << c.name;
    }
}

mpq_class offAxis(int depth) // 0.3 of the view's height above the axis
{
    return decimal("3", -depth - 1);
}

// 0.17 of the view's width beside i (on both axes): no sample point lies on i itself, whose
// repelling cycle no finite precision follows to the limit.
mpq_class nearI(int depth)
{
    return decimal("17", -depth - 2);
}

INSTANTIATE_TEST_SUITE_P(
    Views, DeepOracle,
    ::testing::Values(Case{"i_1e-20", nearI(20), one + nearI(20), 20, 16, 100000},
                      Case{"seahorse_1e-20", decimal("-75", -2), decimal("1", -4), 20, 8, 100000},
                      Case{"seahorse_1e-20_limit_1e6", decimal("-75", -2), decimal("5", -5), 20, 4, 1000000},
                      Case{"i_1e-300", nearI(300), one + nearI(300), 300, 8, 100000},
                      Case{"tip_1e-300", minusTwo, offAxis(300), 300, 8, 100000},
                      Case{"i_1e-320", nearI(320), one + nearI(320), 320, 8, 100000},
                      // About i itself, whose reference never escapes: an x87 view of a reference
                      // longer than its first pass keeps in x87 follows its points along the
                      // double orbit first.
                      Case{"on_i_1e-300_long_reference", zero, one, 300, 6, 70000},
                      Case{"i_1e-1000", nearI(1000), one + nearI(1000), 1000, 8, 100000},
                      Case{"tip_1e-1000", minusTwo, offAxis(1000), 1000, 4, 100000},
                      Case{"tip_1e-4940", minusTwo, offAxis(4940), 4940, 4, 100000},
                      Case{"tip_1e-10000", minusTwo, offAxis(10000), 10000, 4, 100000},
                      // Every arithmetic of the chain on its own, where each reaches.
                      Case{"double_1e-20", nearI(20), one + nearI(20), 20, 6, 10000, int(Arithmetic::Double)},
                      Case{"extended_1e-300", nearI(300), one + nearI(300), 300, 6, 10000, int(Arithmetic::Extended)},
                      Case{"wide_1e-20", decimal("-75", -2), decimal("1", -3), 20, 6, 10000, int(Arithmetic::Wide)},
                      Case{"wide_1e-320", nearI(320), one + nearI(320), 320, 6, 10000, int(Arithmetic::Wide)},
                      Case{"quad_1e-300", nearI(300), one + nearI(300), 300, 6, 10000, int(Arithmetic::Quad)},
                      Case{"mpfr_1e-300", minusTwo, offAxis(300), 300, 4, 10000, int(Arithmetic::Mpfr)},
                      // The reference of a wider view, off the centre, as the window passes it on.
                      Case{"reused_i_1e-20", nearI(20), one + nearI(20), 20, 8, 100000, -1, true},
                      Case{"reused_i_1e-300", nearI(300), one + nearI(300), 300, 6, 100000, -1, true},
                      Case{"reused_tip_1e-1000", minusTwo, offAxis(1000), 1000, 4, 100000, -1, true},
                      // On and near the escape circle: 2 + 2i and 14/5 + 2/5 i lie on it (their z_1),
                      // the neighbours within 1e-40 to 1e-6 of them, the nearest down to 1e-81
                      // from it (where MPFR at the view's precision leaves the test open and twice
                      // that decides it), in every arithmetic.
                      Case{"circle_2_2i_1e-20", two, two, 20, 8, 1000, -1, false, true},
                      Case{"circle_2_2i_1e-6", two, two, 6, 16, 1000, -1, false, true},
                      Case{"circle_2_2i_1e-40", two, two, 40, 8, 1000, -1, false, true},
                      Case{"circle_14_5_2_5i_1e-25", mpq_class(14, 5), mpq_class(2, 5), 25, 8, 1000, -1, false, true},
                      Case{"circle_extended_1e-16", two, two, 16, 4, 1000, int(Arithmetic::Extended), false, true},
                      Case{"circle_wide_1e-12", two, two, 12, 4, 1000, int(Arithmetic::Wide), false, true},
                      Case{"circle_quad_1e-20", two, two, 20, 4, 1000, int(Arithmetic::Quad), false, true},
                      Case{"circle_mpfr_1e-40", two, two, 40, 4, 1000, int(Arithmetic::Mpfr), false, true},
                      // Centred on the Misiurewicz point M(4,1) to its first 340 digits, the
                      // centre a sample point: it lies far closer to the point than the view's
                      // precision resolves and escapes some 300 steps after its neighbours.
                      Case{"misiurewicz_centre_1e-300",
                           decimal("-1010963638456221610257854457386225654638054428262534838769311776607808407404705842"
                                   "7482121981051677903340453190855674119397154614426091188235570390768030161575841814"
                                   "3435454482306810666402941937826741189160781952644899539699533446682339312669900981"
                                   "7557150425206538866991861344333961600610562775385144259609560703568221643279956133"
                                   "036926714760",
                                   -340),
                           decimal("9562865108091415007710960577299774358098333365105291700343143215005246590657167325"
                                   "2697841078733980720434447249264692843667524065674657226562008157197415513138312280"
                                   "5488444381057167787020373839505547727930954831195319038517002487791767011310564946"
                                   "2054553485859930615004427397447762045980085973915977603864276670744042253335354323"
                                   "566859404712",
                                   -340),
                           300, 4, 10000, -1, false, true},
                      // i itself: its orbit closes after three steps (i, -1 + i, -i, -1 + i).
                      Case{"on_i_1e-30", zero, one, 30, 8, 10000, -1, false, true}),
    [](const ::testing::TestParamInfo<Case> &info) {
        std::string n = info.param.name;
        for (char &ch : n)
            if (ch == '-')
                ch = 'm';
        return n;
    });

} // namespace

namespace {

Texts square(const mpq_class &re, const mpq_class &im, const mpq_class &width)
{
    const mpq_class half = width / 2;
    const int digits = 400;
    return {text(re - half, digits), text(re + half, digits), text(im + half, digits), text(im - half, digits)};
}

// Which views may take another view's reference: only those it serves as well as their own.
TEST(DeepReference, TakenOnlyWhereItServes)
{
    const mpq_class re = nearI(40), im = one + nearI(40), w = decimal("1", -40);
    Engine parent(square(re, im, w), 8, 8, 1000);
    EXPECT_EQ(parent.reference(), nullptr) << "before its orbit exists";
    ASSERT_TRUE(parent.prepare());
    const auto ref = parent.reference();
    ASSERT_NE(ref, nullptr);
    EngineOptions stepwise;
    stepwise.bilinear = false;
    struct Row {
        const char *what;
        Texts view;
        int64_t limit;
        EngineOptions options;
        bool taken;
    } rows[] = {
        {"the same view", square(re, im, w), 1000, {}, true},
        {"a notch in off the centre", square(re + w / 5, im - w / 8, w / 2), 1000, {}, true},
        {"4 times narrower", square(re, im, w / 4), 1000, {}, true},
        {"16 times narrower", square(re, im, w / 16), 1000, {}, false},
        {"half a view beside", square(re + w / 2, im, w), 1000, {}, false},
        {"a notch out", square(re, im, w * 2), 1000, {}, false},
        {"another limit", square(re, im, w / 2), 1001, {}, false},
        {"other options", square(re, im, w / 2), 1000, stepwise, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Engine(r.view, 8, 8, r.limit, r.options, ref).reusesReference(), r.taken) << r.what;

    // Across the depth where offsets leave double for the x87 format.
    const mpq_class x = decimal("-75", -2), y = decimal("1", -1);
    Engine shallow(square(x, y, decimal("2", -270)), 8, 8, 1000);
    ASSERT_TRUE(shallow.prepare());
    EXPECT_TRUE(Engine(square(x, y, decimal("2", -270)), 8, 8, 1000, {}, shallow.reference()).reusesReference());
    EXPECT_FALSE(Engine(square(x, y, decimal("5", -271)), 8, 8, 1000, {}, shallow.reference()).reusesReference());
}

// A double or x87 view keeps a long reference in double only; the x87 and binary128 forms, their
// error bounds and the x87 table come when a point needs them (a short one's at once), and are the
// same for both, step for step (a coarse reference that never escapes, and a reference cut at its
// period).
TEST(DeepReference, WiderFormsComeLaterAsTheSameOrbit)
{
    struct Case {
        const char *what;
        Texts view;
        int64_t limit;
        int bits;
        bool later; // the wider forms wait for a point
    } cases[] = {
        {"inside the cardioid", square(decimal("-1", -1), decimal("1", -1), decimal("1", -20)),
         3 * Reference::eagerSteps, 96, true},
        {"at a period-3 nucleus",
         square(decimal("-12256116687665361", -17), decimal("74486176661974424", -17), decimal("1", -20)), 5000, 0,
         false},
    };
    for (const Case &c : cases) {
        EngineOptions later, atOnce;
        later.firstArithmetic = Arithmetic::Double;
        later.referenceBits = atOnce.referenceBits = c.bits;
        atOnce.firstArithmetic = Arithmetic::Extended;
        Engine narrow(c.view, 8, 8, c.limit, later), wide(c.view, 8, 8, c.limit, atOnce);
        ASSERT_TRUE(narrow.prepare());
        ASSERT_TRUE(wide.prepare());
        const Reference &n = *narrow.reference(), &w = *wide.reference();
        for (const Reference *r : {&n, &w})
            EXPECT_EQ(r->refL.x.empty() && r->refQ.x.empty() && r->refErrorExtended.empty() && r->blaL.levels.empty(),
                      c.later)
                << c.what << ", " << r->last << " steps";
        EXPECT_EQ(w.doubleOrbitFirst, c.later) << c.what;
        EXPECT_TRUE(n.refD.x == w.refD.x && n.refD.y == w.refD.y && n.refErrorDouble == w.refErrorDouble) << c.what;
        ASSERT_EQ(n.widerReady(nullptr), Reference::Wider::Ready) << c.what;
        ASSERT_EQ(w.widerReady(nullptr), Reference::Wider::Ready) << c.what;
        EXPECT_EQ(n.last, w.last) << c.what;
        EXPECT_EQ(n.period, w.period) << c.what;
        EXPECT_TRUE(n.refL.x == w.refL.x && n.refL.y == w.refL.y) << c.what;
        EXPECT_TRUE(n.refQ.x == w.refQ.x && n.refQ.y == w.refQ.y) << c.what;
        EXPECT_EQ(n.refErrorExtended, w.refErrorExtended) << c.what;
        EXPECT_EQ(n.blaL.radii, w.blaL.radii) << c.what;
        EXPECT_EQ(n.blaQ.radii, w.blaQ.radii) << c.what;
        EXPECT_EQ(n.blaL.bytes(), w.blaL.bytes()) << c.what;
    }
}

// Wider forms that would not fit the memory left are not made: the points that need them go on in
// MPFR, with the same counts.
TEST(DeepReference, WiderFormsBeyondTheMemoryLeftAreNotMade)
{
    // Across the edge of the period-2 bulb, with a reference of 200001 steps: three points outside
    // the bulb fall back to x87.
    const Texts view = square(decimal("-750000224999939583", -18), decimal("249999858333352", -18), decimal("1", -6));
    const int64_t limit = 200000;
    Engine scarce(view, 64, 36, limit), plenty(view, 64, 36, limit);
    ASSERT_GT(scarce.laterReferenceBytes(), 0);
    scarce.limitLaterReferenceBytes(scarce.laterReferenceBytes() - 1);
    ASSERT_TRUE(scarce.prepare());
    ASSERT_TRUE(plenty.prepare());
    for (const auto &[i, j] : {std::pair{41u, 4u}, {48u, 4u}, {49u, 35u}, {0u, 0u}}) {
        const PointCount a = scarce.point(i, j), b = plenty.point(i, j);
        EXPECT_EQ(a.count, b.count) << i << ", " << j;
        EXPECT_EQ(b.by != Arithmetic::Double, i != 0) << i << ", " << j;
        if (i != 0) {
            EXPECT_EQ(a.by, Arithmetic::Mpfr) << i << ", " << j;
        }
    }
    EXPECT_EQ(scarce.reference()->widerReady(nullptr), Reference::Wider::Unavailable);
    EXPECT_TRUE(scarce.reference()->refL.x.empty());
    EXPECT_EQ(plenty.reference()->widerReady(nullptr), Reference::Wider::Ready);
}

} // namespace

namespace {

// binary128 where the offsets are as large as the plane: dc reaches it rounded to 64 bits, and that
// rounding, not binary128's own, bounds its error. With the smaller bound these points of a view
// 1.5 wide were decided wrongly (-0.71 + 0.256i, which escapes after 972 steps, ran to the limit).
TEST(DeepOracle, BinaryQuadOnAWideView)
{
    const Texts view{"-1.874", "-0.374", "0.8", "-0.8"};
    EngineOptions options;
    options.firstArithmetic = Arithmetic::Quad;
    Engine engine(view, 500, 500, 1000, options);
    ASSERT_TRUE(engine.prepare());
    for (const auto &[i, j] : {std::pair{388u, 170u}, {416u, 110u}, {491u, 62u}, {250u, 250u}}) {
        const auto sure = oracle(view, 500, 500, i, j, 1000, 128);
        ASSERT_TRUE(sure.has_value()) << i << ", " << j;
        const PointCount p = engine.point(i, j);
        EXPECT_FALSE(p.undecided()) << i << ", " << j;
        EXPECT_EQ(p.count, *sure) << i << ", " << j;
    }
}

} // namespace

namespace {

// The real axis from -2.1 to 0.3: every point the oracle can certify has the engine's count, and
// the engine decides every point, also the chaotic ones between -2 and -1.4 whose orbits no
// precision follows for 1000 steps: a real c in [-2, 1/4] lies in the set.
TEST(DeepOracle, TheRealAxisIsDecided)
{
    const Texts view{"-2.1", "0.3", "0.05", "-0.05"};
    const uint32_t w = 48, h = 2; // row 1 is the axis, sample spacing 0.05
    Engine engine(view, w, h, 1000);
    ASSERT_TRUE(engine.prepare());
    int certified = 0;
    for (uint32_t i = 0; i <= w; ++i) {
        const PointCount p = engine.point(i, 1);
        EXPECT_FALSE(p.undecided()) << i;
        const mpq_class x = mpq_class(-21, 10) + mpq_class(i, 20);
        if (x >= -2 && x <= mpq_class(1, 4)) {
            EXPECT_EQ(p.count, 1000) << i;
        }
        if (const auto sure = oracle(view, w, h, i, 1, 1000, 128)) {
            EXPECT_EQ(p.count, *sure) << i;
            ++certified;
        }
    }
    EXPECT_GE(certified, 20); // the escaping ends and the attracting cycles' points
}

} // namespace

namespace {

// c* = 0.35780855676986653536... on the real axis has z_8 = sqrt 8 exactly (z_8 grows with c
// there, by dz_8/dc = 93.79...). The view lies on the axis about a reference d = 3.19857e-11 left
// of c*, whose z_8 stays 3e-9 inside the circle and which escapes at step 9, and reaches 1.005 d to
// either side: a jump over steps 1..9 takes offsets up to about 0.97 d, where the margin at step 8
// less what the view's largest offset adds there leaves no more, and the points right of c*, which
// escape at step 8, lie a little beyond that.
const mpq_class circleCrossing = decimal("3578085567698665353602716841497214571670", -40);
const mpq_class crossingOffset = decimal("319857", -16);

Texts crossingView()
{
    const mpq_class centre = circleCrossing - crossingOffset, half = crossingOffset * 201 / 200;
    return {text(centre - half, 60), text(centre + half, 60), text(decimal("1", -16), 60),
            text(decimal("-1", -16), 60)};
}

// A jump skips the escape tests of the steps it covers; its radius must keep them all inside.
TEST(DeepOracle, NoJumpPassesOverAnEscape)
{
    const Texts view = crossingView();
    const uint32_t w = 2000, h = 2; // row 1 is the axis; columns 1996..2000 lie right of c*
    Engine engine(view, w, h, 100);
    ASSERT_TRUE(engine.prepare());
    int escapedAt8 = 0, escapedAt9 = 0;
    for (uint32_t j = 0; j <= h; ++j) {
        for (uint32_t i = 0; i <= w; ++i) {
            const PointCount p = engine.point(i, j);
            const auto sure = oracle(view, w, h, i, j, 100, 160);
            ASSERT_TRUE(sure.has_value()) << i << ", " << j;
            EXPECT_FALSE(p.undecided()) << i << ", " << j;
            EXPECT_EQ(p.count, *sure) << i << ", " << j;
            escapedAt8 += *sure == 8;
            escapedAt9 += *sure == 9;
        }
    }
    // The circle crosses the view: points on both sides of it.
    EXPECT_GE(escapedAt8, 3 * 5);
    EXPECT_GT(escapedAt9, 3 * 1000);
}

} // namespace

namespace {

// Without any oracle: the counts of a view are the point's own, whichever reference served, so the
// view's own and references borrowed from wider views about other centres must give the same
// count at every point that both decide.
TEST(DeepReference, BorrowedReferencesGiveTheSameCounts)
{
    struct View {
        const char *name;
        mpq_class re, im, width;
        uint32_t size;
        int64_t limit;
        int first;
    } views[] = {
        {"near i", nearI(20), one + nearI(20), decimal("1", -20), 12, 20000, -1},
        {"the seahorse valley", decimal("-75", -2), decimal("1", -4), decimal("1", -20), 8, 100000, -1},
        {"the tip", minusTwo, offAxis(300), decimal("1", -300), 8, 20000, -1},
        {"near i in x87", nearI(300), one + nearI(300), decimal("1", -300), 8, 20000, -1},
        {"near i in the wide type", nearI(320), one + nearI(320), decimal("1", -320), 8, 20000, -1},
        {"near i in binary128", nearI(40), one + nearI(40), decimal("1", -40), 8, 20000, int(Arithmetic::Quad)},
        {"on the circle", two, two, decimal("1", -20), 8, 1000, -1},
        {"at the cusp", decimal("26", -2), decimal("1", -3), decimal("4", -3), 12, 5000, -1},
        {"across the circle at step 8", circleCrossing - crossingOffset, zero, crossingOffset * 201 / 100, 40, 100, -1},
    };
    // The centres of the wider views the references come from, in widths of this view.
    const std::pair<mpq_class, mpq_class> shifts[] = {
        {mpq_class(4, 5), mpq_class(-2, 5)}, {mpq_class(-7, 10), mpq_class(3, 5)}, {mpq_class(6, 5), mpq_class(1)}};
    for (const View &v : views) {
        EngineOptions options;
        options.firstArithmetic = firstOf(v.first);
        Engine own(square(v.re, v.im, v.width), v.size, v.size, v.limit, options);
        ASSERT_TRUE(own.prepare());
        const uint32_t n = v.size + 1;
        std::vector<PointCount> mine(std::size_t(n) * n);
        for (uint32_t j = 0; j < n; ++j)
            own.row(j, n, mine.data() + std::size_t(j) * n);
        for (const auto &[sx, sy] : shifts) {
            Engine parent(square(v.re + sx * v.width, v.im + sy * v.width, v.width * 4), 4 * v.size, 4 * v.size,
                          v.limit, options);
            ASSERT_TRUE(parent.prepare());
            Engine engine(square(v.re, v.im, v.width), v.size, v.size, v.limit, options, parent.reference());
            ASSERT_TRUE(engine.reusesReference()) << v.name;
            ASSERT_TRUE(engine.prepare());
            std::vector<PointCount> theirs(mine.size());
            for (uint32_t j = 0; j < n; ++j)
                engine.row(j, n, theirs.data() + std::size_t(j) * n);
            int compared = 0;
            for (std::size_t k = 0; k < mine.size(); ++k) {
                if (mine[k].undecided() || theirs[k].undecided())
                    continue;
                ++compared;
                EXPECT_EQ(theirs[k].count, mine[k].count) << v.name << ", reference from " << sx.get_d() << ", "
                                                          << sy.get_d() << ": point (" << k % n << ", " << k / n << ")";
            }
            EXPECT_GE(compared * 10, int(mine.size()) * 9) << v.name;
        }
    }
}

} // namespace

namespace {

// Every bound the engine claims, held against the orbit of the same point at eight times the
// precision: after each move (a step, a jump, a step from a rebase or from the reference's start)
// of each arithmetic, that z_n lies within the claimed distance of the computed z_n, and no z
// between a jump's ends lies outside the circle. The orbit is Arb's midpoints, rounded at every
// step like MPFR: its rounding lies far below every claim, where a ball's radius would outgrow its
// use in a long contracting spiral (Arb widens a square by the sum of the parts).
std::string shown(double x)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

struct Watch {
    explicit Watch(const mpq_class &re, const mpq_class &im, slong bits) : prec(bits)
    {
        acb_init(c), acb_init(d), arb_init(a), arb_init(r);
        fmpq_t q;
        fmpq_init(q);
        fmpq_set_mpq(q, re.get_mpq_t());
        arb_set_fmpq(acb_realref(c), q, prec);
        fmpq_set_mpq(q, im.get_mpq_t());
        arb_set_fmpq(acb_imagref(c), q, prec);
        fmpq_clear(q);
        orbit.emplace_back();
        acb_init(orbit.back().z);
        acb_zero(orbit.back().z);
    }
    ~Watch()
    {
        for (Ball &b : orbit)
            acb_clear(b.z);
        for (Ball &b : reference)
            acb_clear(b.z);
        acb_clear(c), acb_clear(d), arb_clear(a), arb_clear(r);
    }
    struct Ball {
        acb_t z;
    };
    std::deque<Ball> orbit;     // exact z_0, z_1, ... as balls
    std::deque<Ball> reference; // and the reference point's, Z_0, Z_1, ...
    acb_t C;
    double tightestOffset = 0; // the largest actual offset error over its claim
    slong prec;
    acb_t c, d;
    arb_t a, r;
    std::string failure;
    std::map<std::pair<int, int>, int64_t> moves; // (arithmetic, move): events checked
    double fullest = 0;                           // a jump's largest use of its radius
    double tightest = 0;                          // the largest actual error over its claim

    const acb_struct *exact(int64_t n)
    {
        while (int64_t(orbit.size()) <= n) {
            const acb_struct *last = orbit.back().z;
            orbit.emplace_back();
            acb_init(orbit.back().z);
            acb_sqr(orbit.back().z, last, prec);
            acb_add(orbit.back().z, orbit.back().z, c, prec);
            acb_get_mid(orbit.back().z, orbit.back().z);
        }
        return orbit[std::size_t(n)].z;
    }
    const acb_struct *exactReference(int64_t m, mpq_srcptr cx, mpq_srcptr cy)
    {
        if (reference.empty()) {
            acb_init(C);
            fmpq_t q;
            fmpq_init(q);
            fmpq_set_mpq(q, cx);
            arb_set_fmpq(acb_realref(C), q, prec);
            fmpq_set_mpq(q, cy);
            arb_set_fmpq(acb_imagref(C), q, prec);
            fmpq_clear(q);
            reference.emplace_back();
            acb_init(reference.back().z);
            acb_zero(reference.back().z);
        }
        while (int64_t(reference.size()) <= m) {
            const acb_struct *last = reference.back().z;
            reference.emplace_back();
            acb_init(reference.back().z);
            acb_sqr(reference.back().z, last, prec);
            acb_add(reference.back().z, reference.back().z, C, prec);
            acb_get_mid(reference.back().z, reference.back().z);
        }
        return reference[std::size_t(m)].z;
    }
    void operator()(const trace::Event &e)
    {
        if (!failure.empty())
            return;
        const std::string what = "arithmetic " + std::to_string(int(e.by)) + (e.jumps ? " with jumps" : "") +
                                 ", move " + std::to_string(int(e.move)) + " to step " + std::to_string(e.n);
        if (e.move == trace::Move::Jump) {
            fullest = std::max(fullest, e.fill);
            for (int64_t k = e.n - e.length + 1; k < e.n; ++k) {
                const acb_struct *z = exact(k);
                arb_sqr(a, acb_realref(z), prec);
                arb_addmul(a, acb_imagref(z), acb_imagref(z), prec);
                arb_set_ui(r, 8);
                if (arb_gt(a, r))
                    failure = what + ": z_" + std::to_string(k) + " escapes inside the jump";
            }
        }
        arf_t x;
        arf_init(x);
        arf_set_mpfr(x, e.x);
        arb_set_arf(acb_realref(d), x);
        arf_set_mpfr(x, e.y);
        arb_set_arf(acb_imagref(d), x);
        acb_sub(d, exact(e.n), d, prec);
        acb_abs(a, d, prec);
        arf_set_mpfr(x, e.bound);
        arb_set_arf(r, x);
        arf_clear(x);
        if (arb_gt(a, r))
            failure = what + ": the exact z is " + shown(arf_get_d(arb_midref(a), ARF_RND_NEAR)) + " away, the claim " +
                      shown(mpfr_get_d(e.bound, MPFR_RNDN));
        const double claim = mpfr_get_d(e.bound, MPFR_RNDN);
        if (claim > 0 && std::isfinite(claim))
            tightest = std::max(tightest, arf_get_d(arb_midref(a), ARF_RND_NEAR) / claim);
        if (e.dx && failure.empty()) {
            // The offset on its own: its error lies far below the rounding of z = Z + d.
            acb_t delta;
            acb_init(delta);
            arf_init(x);
            arf_set_mpfr(x, e.dx);
            arb_set_arf(acb_realref(delta), x);
            arf_set_mpfr(x, e.dy);
            arb_set_arf(acb_imagref(delta), x);
            acb_sub(d, exact(e.n), exactReference(e.m, e.cx, e.cy), prec);
            acb_sub(d, d, delta, prec);
            acb_abs(a, d, prec);
            arf_set_mpfr(x, e.offsetBound);
            arb_set_arf(r, x);
            if (arb_gt(a, r))
                failure = what + ": the exact offset from Z_" + std::to_string(e.m) + " is " +
                          shown(arf_get_d(arb_midref(a), ARF_RND_NEAR)) + " away, the claim " +
                          shown(mpfr_get_d(e.offsetBound, MPFR_RNDN));
            const double offsetClaim = mpfr_get_d(e.offsetBound, MPFR_RNDN);
            if (offsetClaim > 0 && std::isfinite(offsetClaim))
                tightestOffset = std::max(tightestOffset, arf_get_d(arb_midref(a), ARF_RND_NEAR) / offsetClaim);
            arf_clear(x);
            acb_clear(delta);
        }
        ++moves[{int(e.by), int(e.move)}];
    }
};

TEST(DeepBounds, EveryClaimHoldsAgainstAPreciseOrbit)
{
    struct View {
        const char *name;
        Texts texts;
        uint32_t w, h;
        int64_t limit;
        int first;
        int digits;                                        // the view is about 10^-digits wide
        std::vector<std::pair<uint32_t, uint32_t>> points; // sample points followed
        int referenceBits = 0;
    };
    const std::vector<std::pair<uint32_t, uint32_t>> spread = {{0, 0}, {4, 4}, {8, 8}, {0, 8}, {8, 0}, {2, 6}, {7, 3}};
    const std::vector<std::pair<uint32_t, uint32_t>> aroundTheCentre = {{0, 0}, {8, 8}, {2, 6}, {7, 3}, {4, 5}};
    // About the offset where the jump's radius ends, and beyond it.
    std::vector<std::pair<uint32_t, uint32_t>> crossing = {{1000, 1}, {1900, 1}, {1950, 0}, {1955, 1}};
    for (uint32_t i = 1985; i <= 2000; ++i)
        crossing.emplace_back(i, 1);
    const View views[] = {
        {"near i", square(nearI(20), one + nearI(20), decimal("1", -20)), 8, 8, 20000, -1, 20, spread},
        {"the seahorse valley",
         square(decimal("-75", -2), decimal("1", -4), decimal("1", -20)),
         8,
         8,
         40000,
         -1,
         20,
         {{0, 0}, {8, 8}, {3, 5}}},
        {"at the cusp", square(decimal("26", -2), decimal("1", -3), decimal("4", -3)), 8, 8, 3000, -1, 3, spread},
        // Inside the period-2 bulb and the main cardioid, where offsets shrink towards the attracting
        // cycle (near the cardioid's edge slowly, turning by an irrational angle, so that runs from
        // different steps differ) and a jump from a later step may take a run meant for another.
        {"in the period-2 bulb",
         square(decimal("-11", -1), decimal("1", -1), decimal("1", -20)),
         8,
         8,
         20000,
         -1,
         20,
         {{0, 0}, {8, 8}, {3, 5}}},
        {"inside the cardioid",
         square(decimal("-3823016670", -10), decimal("-5701709110", -10), decimal("1", -12)),
         8,
         8,
         20000,
         -1,
         20,
         {{0, 0}, {8, 8}, {3, 5}}},
        {"across the circle", crossingView(), 2000, 2, 100, -1, 12, crossing},
        // On the real axis beyond 1/4 the orbit and the offsets' derivatives are positive, so the
        // errors a step's roundings make add up instead of cancelling; at these two points (found
        // among 1.4 million such) the roundings of the first steps all fall the same way, and the
        // offset's error at step 3 is a quarter of its claim, most of which is the steps' rounding
        // term: with that term at a twelfth of its size the claim falls below the error.
        {"the real axis, roundings in line",
         {"1.017702865746", "1.017705712079", "0.000001", "-0.000001"},
         8000,
         2,
         1000,
         -1,
         6,
         {{203, 1}}},
        {"the real axis, roundings in line again",
         {"1.237280618908", "1.237318862217", "0.000001", "-0.000001"},
         8000,
         2,
         1000,
         -1,
         5,
         {{450, 1}}},
        // 2e-5 from the nucleus of a period-5 component: every fifth z passes within 3e-4 of 0, where
        // the offset collapses to about dc, so just after it an offset is far smaller than the one
        // the runs over that pass had to take 2^k steps earlier. The width puts the outer points'
        // offsets between the two sizes against the radius of the run of 8 steps from step 17 (which
        // the view's largest offset narrows: at 1.4e-13 no point falls between them, at 8e-14 a few):
        // a jump from step 21 may take only runs that start there, and a run of the level above,
        // which starts at step 17 and ends at 25, would land 2e-12 off its claim of 5e-16.
        {"near a period-5 nucleus",
         {"-0.04421822868946", "-0.04421822868934", "0.98659949605516", "0.98659949605504"},
         8,
         8,
         3000,
         -1,
         13,
         spread},
        {"near the circle", square(two, two, decimal("1", -6)), 8, 8, 1000, -1, 6, spread},
        {"the tip", square(minusTwo, offAxis(300), decimal("1", -300)), 8, 8, 20000, -1, 300, spread},
        {"x87", square(nearI(300), one + nearI(300), decimal("1", -300)), 8, 8, 20000, -1, 300, spread},
        {"the wide type", square(nearI(320), one + nearI(320), decimal("1", -320)), 8, 8, 20000, -1, 320, spread},
        // About i itself, whose orbit never escapes, so that the reference runs to the limit: an
        // x87 view of so long a reference follows its points along the double orbit first, with
        // fewer levels of its tables (from 2^19 steps on), as the wide type does.
        {"x87 along the double orbit", square(zero, one, decimal("1", -300)), 8, 8, int64_t(1) << 19, -1, 300,
         aroundTheCentre},
        {"the wide type along a long reference", square(zero, one, decimal("1", -320)), 8, 8, int64_t(1) << 19,
         int(Arithmetic::Wide), 320, aroundTheCentre},
        {"binary128 near i", square(nearI(40), one + nearI(40), decimal("1", -40)), 8, 8, 20000, int(Arithmetic::Quad),
         40, spread},
        {"binary128 on a wide view",
         {"-1.874", "-0.374", "0.8", "-0.8"},
         500,
         500,
         1000,
         int(Arithmetic::Quad),
         0,
         {{388, 170}, {416, 110}, {491, 62}, {250, 250}}},
        {"MPFR", square(minusTwo, offAxis(300), decimal("1", -300)), 8, 8, 20000, int(Arithmetic::Mpfr), 300, spread},
        // A reference far less precise than the view needs: its error is real and grows.
        {"a coarse reference", square(nearI(20), one + nearI(20), decimal("1", -20)), 8, 8, 20000, -1, 20, spread, 96},
        {"a coarse reference in binary128",
         {"-1.874", "-0.374", "0.8", "-0.8"},
         500,
         500,
         1000,
         int(Arithmetic::Quad),
         0,
         {{388, 170}, {416, 110}, {491, 62}},
         100},
        {"the wide type on a wide view",
         {"-1.874", "-0.374", "0.8", "-0.8"},
         500,
         500,
         1000,
         int(Arithmetic::Wide),
         0,
         {{388, 170}, {416, 110}, {491, 62}}},
    };
    for (const View &v : views) {
        for (const bool jumps : {true, false}) {
            EngineOptions options;
            options.firstArithmetic = firstOf(v.first);
            options.bilinear = jumps;
            options.referenceBits = v.referenceBits;
            Engine engine(v.texts, v.w, v.h, v.limit, options);
            ASSERT_TRUE(engine.prepare());
            double fullest = 0, tightest = 0, tightestOffset = 0;
            std::map<std::pair<int, int>, int64_t> moves;
            for (const auto &[i, j] : v.points) {
                mpq_class re, im;
                {
                    // The sample point exactly, from the texts as the oracle reads them.
                    const auto exactText = [](const std::string &t) {
                        const auto e = t.find('e');
                        if (e == std::string::npos) {
                            const auto dot = t.find('.');
                            std::string digits = t;
                            int scale = 0;
                            if (dot != std::string::npos) {
                                digits.erase(dot, 1);
                                scale = int(t.size() - dot - 1);
                            }
                            mpq_class q(mpz_class(digits, 10));
                            for (int k = 0; k < scale; ++k)
                                q /= 10;
                            return q;
                        }
                        return decimal(t.substr(0, e), std::stoi(t.substr(e + 1)));
                    };
                    const mpq_class x0 = exactText(v.texts.xmin), x1 = exactText(v.texts.xmax);
                    const mpq_class y0 = exactText(v.texts.ymax), y1 = exactText(v.texts.ymin);
                    re = x0 + (x1 - x0) * mpq_class(i, v.w);
                    im = y0 - (y0 - y1) * mpq_class(j, v.h);
                }
                Watch watch(re, im, slong(8 * (64 + 3.33 * v.digits + 64)));
                const trace::Observer observer = [&watch](const trace::Event &e) { watch(e); };
                trace::observe(&observer);
                const PointCount p = engine.point(i, j);
                trace::observe(nullptr);
                EXPECT_EQ(watch.failure, "") << v.name << (jumps ? " with jumps" : "") << ", point (" << i << ", " << j
                                             << "), count " << p.count;
                fullest = std::max(fullest, watch.fullest);
                tightest = std::max(tightest, watch.tightest);
                tightestOffset = std::max(tightestOffset, watch.tightestOffset);
                for (const auto &[k, count] : watch.moves)
                    moves[k] += count;
            }
            std::printf("%s%s: errors up to %.3g of their claims (offsets %.3g), jumps up to %.3f of their radius; "
                        "moves",
                        v.name, jumps ? " with jumps" : "", tightest, tightestOffset, fullest);
            for (const auto &[k, count] : moves)
                std::printf(" (%d, %d) %lld", k.first, k.second, static_cast<long long>(count));
            std::printf("\n");
        }
    }
}

} // namespace

// An error bound that squares itself step after step grows past any exponent: it stays the largest
// value, never wraps round into a small one that would decide points it cannot.
TEST(DeepWide, HugeAndTinyExponentsStayWhereTheyAre)
{
    using mb::deep::Wide;
    Wide huge = Wide::raw(0.75, int64_t(1) << 61);
    for (int i = 0; i < 4; ++i)
        huge = huge * huge;
    EXPECT_TRUE(mb::deep::lessMagnitude(Wide::raw(0.5, int64_t(1) << 61), huge));
    EXPECT_TRUE(mb::deep::lessMagnitude(Wide(1.0), huge / Wide::raw(0.5, -(int64_t(1) << 61))));
    Wide tiny = Wide::raw(0.75, -(int64_t(1) << 61));
    for (int i = 0; i < 4; ++i)
        tiny = tiny * tiny;
    EXPECT_TRUE(mb::deep::lessMagnitude(tiny, Wide(1e-300)));
    EXPECT_TRUE(mb::deep::lessMagnitude(Wide(0.0), tiny));
}

// A stop raised while a point is being followed ends the row within that point: in the hardware
// types, in binary128 and in MPFR's own orbit. The reference point 0.5 + 0.05i escapes at once; the
// first point of the top row, 0.1i, is inside and would be followed (restarting along the short
// reference) to 10^9 steps, which takes minutes in any of them.
TEST(DeepStop, ARaisedFlagEndsTheRowWithinAPoint)
{
    const Texts view{"0", "1", "0.1", "0"};
    for (const std::optional<Arithmetic> first :
         {std::optional<Arithmetic>(), std::optional(Arithmetic::Quad), std::optional(Arithmetic::Mpfr)}) {
        SCOPED_TRACE(first ? int(*first) : -1);
        EngineOptions options;
        options.firstArithmetic = first;
        Engine engine(view, 2, 1, maxLimit, options);
        ASSERT_TRUE(engine.prepare({}, nullptr));
        std::atomic<bool> stop{false};
        PointCount out[3];
        std::thread raise([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop = true;
        });
        const bool complete = engine.row(0, 0, 3, out, &stop);
        raise.join();
        // Complete only where something proved the point inside before the flag was raised.
        if (complete) {
            EXPECT_EQ(out[0].count, maxLimit);
        }
    }
}

// A stop raised during the reference orbit or its jump tables ends prepare() with false, and a
// later prepare() computes the reference afresh, as if nothing had been stopped.
TEST(DeepStop, AStoppedReferenceIsComputedAfreshLater)
{
    const Texts view{"-0.00000000000000000000000000001", "0.00000000000000000000000000001",
                     "0.00000000000000000000000000001", "-0.00000000000000000000000000001"};
    Engine fresh(view, 4, 4, 200000);
    ASSERT_TRUE(fresh.prepare({}, nullptr));
    for (const int64_t after : {int64_t(0), int64_t(4096), int64_t(196608)}) {
        SCOPED_TRACE(after);
        Engine engine(view, 4, 4, 200000);
        std::atomic<bool> stop{false};
        ASSERT_FALSE(engine.prepare(
            [&](int64_t done, int64_t) {
                if (done >= after)
                    stop = true;
            },
            &stop));
        ASSERT_TRUE(engine.prepare({}, nullptr));
        EXPECT_EQ(engine.referenceLength(), fresh.referenceLength());
        for (uint32_t row = 0; row <= 4; ++row)
            for (uint32_t column = 0; column <= 4; ++column)
                EXPECT_EQ(engine.point(column, row).count, fresh.point(column, row).count);
    }
}

namespace {

using mb::deep::Decision;

// A disc of centre |z| on the real axis and radius r against the circle |z|^2 = 8 (|z| = 2.8284…),
// and whether it lies wholly beyond |z| = 2 (c then lies outside the set: no interior proof is tried).
struct Disc {
    double z, r;
    Decision expected;
    bool aboveTwo = true;
};

const Disc discs[] = {
    {2.83, 0.02, Decision::Unknown},                                         // reaches inside: 2.81^2 < 8
    {2.80, 0.03, Decision::Unknown},                                         // reaches outside: 2.83^2 > 8
    {2.90, 0.0717, Decision::Unknown},                                       // its inner edge 2.8283 is just inside
    {2.83, 0.001, Decision::Escaped},                                        // wholly outside
    {2.80, 0.02, Decision::Inside},                                          // wholly inside
    {2.8285, 0.00005, Decision::Escaped},                                    // close to the circle, still outside
    {1.0, 2.0, Decision::Unknown, false},                                    // a bound as large as the circle
    {3.0, 1.5, Decision::Unknown, false},  {2.05, 0.0499, Decision::Inside}, // its inner edge 2.0001
    {2.05, 0.05, Decision::Inside, false},                                   // its inner edge on |z| = 2
};

} // namespace

// Each escape test decides a disc only where the whole disc lies on one side of the circle: a test
// that weighed the computed |z| alone would take a point for escaped whose exact z may still be
// inside.
TEST(DeepEscape, ADiscIsDecidedOnlyWhereItLiesOnOneSide)
{
    using mb::deep::Wide;
    for (const Disc &d : discs) {
        SCOPED_TRACE(std::to_string(d.z) + " r " + std::to_string(d.r));
        EXPECT_EQ(mb::deep::escapeTest(d.z * d.z, d.r), d.expected);
        const long double zl = d.z;
        EXPECT_EQ(mb::deep::escapeTest(zl * zl, static_cast<long double>(d.r)), d.expected);
        EXPECT_EQ(mb::deep::escapeTest(Wide(d.z) * Wide(d.z), Wide(d.r)), d.expected);
        EXPECT_EQ(mb::deep::exactEscapeTest(d.z, 0.0, d.r), d.expected);
        EXPECT_EQ(mb::deep::exactEscapeTest(0.0L, zl, static_cast<long double>(d.r)), d.expected);
        EXPECT_EQ(mb::deep::aboveTwo(d.z * d.z, d.r), d.aboveTwo);
        EXPECT_EQ(mb::deep::aboveTwo(zl * zl, static_cast<long double>(d.r)), d.aboveTwo);
        EXPECT_EQ(mb::deep::aboveTwo(Wide(d.z) * Wide(d.z), Wide(d.r)), d.aboveTwo);
        if (d.expected != Decision::Inside) {
            EXPECT_FALSE(mb::deep::quickInside(d.z * d.z, d.r));
            EXPECT_FALSE(mb::deep::quickInside(zl * zl, static_cast<long double>(d.r)));
            EXPECT_FALSE(mb::deep::quickInside(Wide(d.z) * Wide(d.z), Wide(d.r)));
        }
    }
}

// The conversions a bound passes through round outward: a bound converted to a narrower type is
// never below the value it had, a value rounded down never above it, near each type's limits too.
TEST(DeepBounds, ConversionsRoundOutward)
{
    using mb::deep::Wide;
    mpfr_t exact, converted;
    mpfr_init2(exact, 128);
    mpfr_init2(converted, 128);
    const auto compare = [&](auto from, auto to) {
        mb::deep::setExact(exact, from);
        mb::deep::setExact(converted, to);
        return mpfr_cmp(converted, exact);
    };
    for (const double m : {0.5, 0.75, 1 - 0x1p-53, 0.5 + 0x1p-53, 0.6180339887498949}) {
        for (const int64_t e : {-20000, -16301, -16300, -16000, -1100, -1075, -1074, -1060, -1022, -1, 0, 1, 60, 1000,
                                1020, 1021, 16000, 16001}) {
            const Wide w = Wide::raw(m, e);
            SCOPED_TRACE(std::to_string(m) + " * 2^" + std::to_string(e));
            EXPECT_GE(compare(w, mb::deep::boundUpToDouble(w)), 0);
            EXPECT_GE(compare(w, mb::deep::boundUpToExtended(w)), 0);
            if (e > -16300 && e < 16000) {
                const long double x = std::ldexp(static_cast<long double>(m), int(e)) * (1 + 0x1p-63L);
                EXPECT_GE(compare(x, mb::deep::boundUpToDouble(x)), 0);
                EXPECT_GE(compare(x, mb::deep::roundUpToDouble(x)), 0);
                EXPECT_LE(compare(x, mb::deep::roundDownToDouble(x)), 0);
            }
        }
    }
    mpfr_clear(exact);
    mpfr_clear(converted);
}

namespace {

// The exact dc * 2^scale, its rounding to 64 bits (as the engine rounds an offset) and the check
// that each type's claim covers the distance of its rounded offset from the exact one.
template <class T, class B> void expectOffsetBounded(const mpq_class &x, const mpq_class &y)
{
    mpfr_t x64, y64, dx, dy, claim;
    mpfr_init2(x64, 64), mpfr_init2(y64, 64), mpfr_init2(dx, 512), mpfr_init2(dy, 512), mpfr_init2(claim, 128);
    mpfr_set_q(x64, x.get_mpq_t(), MPFR_RNDN);
    mpfr_set_q(y64, y.get_mpq_t(), MPFR_RNDN);
    const mb::deep::RoundedOffset<T, B> o = mb::deep::roundOffset<T, B>(x64, y64);
    // |rounded - exact|^2, rounded up, against the claim squared.
    mb::deep::setExact(dx, o.x);
    mb::deep::setExact(dy, o.y);
    mpfr_sub_q(dx, dx, x.get_mpq_t(), MPFR_RNDA);
    mpfr_sub_q(dy, dy, y.get_mpq_t(), MPFR_RNDA);
    mpfr_sqr(dx, dx, MPFR_RNDU);
    mpfr_sqr(dy, dy, MPFR_RNDU);
    mpfr_add(dx, dx, dy, MPFR_RNDU);
    mb::deep::setExact(claim, o.error);
    mpfr_sqr(claim, claim, MPFR_RNDD);
    EXPECT_LE(mpfr_cmp(dx, claim), 0) << typeid(T).name();
    for (mpfr_ptr v : {x64, y64, dx, dy, claim})
        mpfr_clear(v);
}

} // namespace

// A point's offset is rounded twice, to 64 bits and then to the type it is followed in. Where the
// first rounding lands on a tie of the second, the two add up (1 + 2^-53 + 2^-66 becomes 1 + 2^-53
// and then 1): the claim must hold that much and not only one unit of the type.
TEST(DeepBounds, TheOffsetsTwoRoundingsAreCovered)
{
    using mb::deep::Quad;
    using mb::deep::Wide;
    const mpq_class one(1), tieUp = one + mpq_class(1, mpz_class(1) << 53) + mpq_class(1, mpz_class(1) << 66),
                            tie64 = one + mpq_class(1, mpz_class(1) << 64) + mpq_class(1, mpz_class(1) << 80),
                            third(1, 3);
    for (const int scale : {-30, -200, -1000}) {
        SCOPED_TRACE(scale);
        const mpq_class s = mpq_class(1, mpz_class(1) << -scale);
        for (const auto &[x, y] : std::vector<std::pair<mpq_class, mpq_class>>{
                 {tieUp * s, 0}, {0, -tieUp * s}, {tie64 * s, 0}, {third * s, -tieUp * s}, {-tieUp * s, tie64 * s}}) {
            if (scale > -1000)
                expectOffsetBounded<double, double>(x, y);
            expectOffsetBounded<long double, long double>(x, y);
            expectOffsetBounded<Wide, Wide>(x, y);
            expectOffsetBounded<Quad, long double>(x, y);
        }
    }
}

namespace {

// The claim of a jump over `n` (JumpTables.h) for the offset size ld with bound e and the point's
// sc, dcError and ldc, exactly, rounded up in MPFR:
//   |A| e + omega + r (alpha + qa r + qb sc) + sc (beta + qc sc) + |B| dcError
//     + 6.25 2^-53 (|A| ld + |B| ldc) + 10 (2^-1074 + 2^-16300 + 2^-1060),  r = ld + e.
struct Upward {
    mpfr_t v;
    Upward() { mpfr_init2(v, 256); }
    explicit Upward(long double x) : Upward() { mpfr_set_ld(v, x, MPFR_RNDU); }
    Upward(const Upward &o) : Upward() { mpfr_set(v, o.v, MPFR_RNDU); }
    Upward &operator=(const Upward &o)
    {
        mpfr_set(v, o.v, MPFR_RNDU);
        return *this;
    }
    ~Upward() { mpfr_clear(v); }
    friend Upward operator+(const Upward &a, const Upward &b)
    {
        Upward r;
        mpfr_add(r.v, a.v, b.v, MPFR_RNDU);
        return r;
    }
    friend Upward operator*(const Upward &a, const Upward &b)
    {
        Upward r;
        mpfr_mul(r.v, a.v, b.v, MPFR_RNDU);
        return r;
    }
};
Upward modulusOf(double x, double y)
{
    Upward r = Upward(x) * Upward(x) + Upward(y) * Upward(y);
    mpfr_sqrt(r.v, r.v, MPFR_RNDU);
    return r;
}
Upward jumpClaim(const BlaNode<double, long double> &n, double ld, double e, double sc, double dcError, double ldc)
{
    const Upward r = Upward(ld) + Upward(e), s(sc), an = modulusOf(n.ax, n.ay), bn = modulusOf(n.bx, n.by);
    const Upward q = Upward(n.omega) + r * (Upward(n.alpha) + Upward(n.qa) * r + Upward(n.qb) * s) +
                     s * (Upward(n.beta) + Upward(n.qc) * s);
    Upward eta(0x1p-1074);
    eta = eta + Upward(0x1p-16300L) + Upward(0x1p-1060);
    return an * Upward(e) + q + bn * Upward(dcError) + Upward(6.25 * 0x1p-53) * (an * Upward(ld) + bn * Upward(ldc)) +
           Upward(10) * eta;
}

} // namespace

// A double table's jump evaluates its bound in doubles scaled by the table's 2^s: its result is
// never below the claim it stands for, evaluated exactly from the run's own x87 coefficients, and
// stays within a few units of it. Random mantissas make the roundings to nearest fall below the
// exact values about half the time, so a sum or a coefficient not rounded up shows; the offsets of
// the deepest double views (2^-900 and below) and a point with dc and offset 0 (only the floor
// left) are among the cases.
TEST(DeepBounds, AScaledJumpBoundCoversItsClaim)
{
    std::mt19937_64 random(20261220);
    std::uniform_real_distribution<double> mantissa(0.5, 1.0);
    std::uniform_int_distribution<int> spread(-40, 0);
    // x times a random mantissa and a random power of 2 down to 2^-40: now one term of the sum
    // outweighs the others, now another.
    const auto near = [&](long double x) { return std::ldexp(x * mantissa(random), spread(random)); };
    for (const int scale : {0, -40, -521, -900}) {
        SCOPED_TRACE(scale);
        const long double unit = std::ldexp(1.0L, scale);
        for (int i = 0; i < 400; ++i) {
            BlaNode<double, long double> n{};
            n.ax = std::ldexp(mantissa(random), i % 20) * (i % 3 ? 1 : -1);
            n.ay = std::ldexp(mantissa(random), i % 13) * (i % 2 ? 1 : -1);
            n.bx = std::ldexp(mantissa(random), i % 17);
            n.by = -std::ldexp(mantissa(random), i % 11);
            const long double radius = unit * std::ldexp(mantissa(random), i % 30);
            const bool zero = i == 0;
            n.R = radius;
            n.omega = zero ? 0 : near(unit * 0x1p-40L);
            n.alpha = near(0x1p-30L);
            n.beta = near(0x1p-30L);
            n.qa = near(0x1p-20L / radius);
            n.qb = near(0x1p-20L / unit);
            n.qc = near(0x1p-20L / unit);
            const BlaEntry<double, long double> entry(n, scale);
            ASSERT_TRUE(entry.usable());
            const double ld = zero ? 0 : double(near(radius / 2));
            const double e = zero ? 0 : double(near(ld * 0x1p-10L));
            const double sc = zero ? 0 : double(near(unit));
            const double dcError = zero ? 0 : double(near(sc * 0x1p-10L));
            const double ldc = double(near(sc));
            const double up = std::ldexp(1.0, -scale), down = std::ldexp(1.0, scale);
            const double bound = scaledJumpBound(entry, ld * up, e * up, sc * up, dcError * up, ldc * up, down);
            const Upward claim = jumpClaim(n, ld, e, sc, dcError, ldc);
            EXPECT_LE(mpfr_cmp_d(claim.v, bound), 0) << i;
            Upward loose = claim * Upward(1 + 0x1p-40);
            loose = loose + Upward(0x1p-1050);
            EXPECT_GT(mpfr_cmp_d(loose.v, bound), 0) << i;
        }
    }
}
