// The deep engine's interior proofs around a minibrot's nucleus, against a certified oracle (ball
// arithmetic, Arb): a point the engine proves to stay bounded gets the limit without being followed
// to it, and no point that escapes, however late, may be proven so.

#include "DeepEngine.h"
#include "BallOracle.h"
#include "DeepTrace.h"

#include <acb.h>
#include <arb.h>
#include <flint.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace mb::deep;
using mb::deep::testing::oracle;

namespace {

struct View {
    const char *name;
    Texts texts; // centred on the nucleus, so that the reference has its period
    uint32_t width, height;
    int64_t limit;
    std::optional<Arithmetic> first; // the engine's first arithmetic, none: by depth
    slong prec;
    int64_t late; // escapes after this many steps come after some tries of a proof
};

struct Result {
    int agreed = 0, proven = 0, escapedLate = 0;
    int againInDouble = 0; // decided in double by a second pass there, with precise jumps
};

// Every point the oracle decides must have the engine's count; a point counts as proven where the
// engine gave it the limit but followed it no further than half way, and then it carries the
// engine's mark of a proof.
Result check(const View &v)
{
    EngineOptions options;
    options.firstArithmetic = v.first;
    Engine engine(v.texts, v.width, v.height, v.limit, options);
    EXPECT_TRUE(engine.prepare());
    const uint32_t columns = v.width + 1, rows = v.height + 1;
    std::vector<PointCount> counts(std::size_t(columns) * rows);
    std::vector<int64_t> followed(counts.size());
    std::vector<int> doublePasses(counts.size());
    for (std::size_t k = 0; k < counts.size(); ++k) {
        int64_t furthest = 0, previous = INT64_MAX;
        int passes = 0;
        const trace::Observer observer = [&](const trace::Event &e) {
            furthest = std::max(furthest, e.n);
            if (e.by != Arithmetic::Double)
                return;
            passes += e.n <= previous; // a pass starts again from the first step
            previous = e.n;
        };
        trace::observe(&observer);
        counts[k] = engine.point(uint32_t(k % columns), uint32_t(k / columns));
        trace::observe(nullptr);
        followed[k] = furthest;
        doublePasses[k] = passes;
    }
    std::vector<std::optional<int64_t>> sure(counts.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next++) < sure.size();)
            sure[k] = oracle(v.texts, v.width, v.height, uint32_t(k % columns), uint32_t(k / columns), v.limit, v.prec);
        flint_cleanup();
    };
    std::thread helper(work);
    work();
    helper.join();
    Result r;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const PointCount &p = counts[k];
        EXPECT_FALSE(p.undecided()) << v.name << " point " << k;
        const bool proven = p.count == v.limit && followed[k] < v.limit / 2;
        r.proven += proven;
        // The engine says so itself: a point ended early at the limit is marked proven, and a
        // proven point is at the limit (where the oracle decides it, its count is the oracle's).
        if (proven) {
            EXPECT_TRUE(p.proven) << v.name << " point " << k;
        }
        if (p.proven) {
            EXPECT_EQ(p.count, v.limit) << v.name << " point " << k;
        }
        if (sure[k]) {
            EXPECT_EQ(p.count, *sure[k]) << v.name << " point (" << k % columns << ", " << k / columns << ")";
            ++r.agreed;
            const int64_t sureCount = *sure[k];
            r.escapedLate += sureCount < v.limit && sureCount > v.late;
            r.againInDouble += p.by == Arithmetic::Double && doublePasses[k] > 1;
        }
    }
    return r;
}

// The period-3 minibrot on the real axis (its nucleus to 40 digits; W x H with H odd, so that no
// row lies on the axis, which the engine decides without following), wide enough to hold the
// cusp at -1.75, beyond which points escape slowly, and the bulbs on it: in every arithmetic. The
// reference's period is 3, the first tries of a proof come after 24, 48, 96 ... steps.
View airplane(std::optional<Arithmetic> first)
{
    return {
        "airplane",
        {"-1.779877666246692760049508896358528691895", "-1.729877666246692760049508896358528691895", "0.025", "-0.025"},
        24,
        23,
        20000,
        first,
        128,
        100};
}

TEST(DeepInterior, ProvenPointsAreInsideInEveryArithmetic)
{
    for (const std::optional<Arithmetic> first : {std::optional<Arithmetic>(), std::optional(Arithmetic::Extended),
                                                  std::optional(Arithmetic::Wide), std::optional(Arithmetic::Quad)}) {
        SCOPED_TRACE(first ? int(*first) : -1);
        const Result r = check(airplane(first));
        // Most of the minibrot is proven; the oracle decides most points; some escape late.
        EXPECT_GT(r.proven, 100);
        EXPECT_GT(r.agreed, 300);
        EXPECT_GT(r.escapedLate, 0);
    }
}

// The period-6402 minibrot of the benchmark (width 3e-29, 10^6 steps there) on a coarse grid: the
// tries of a proof come after 8, 16 and 32 periods, and most points that escape do so after the
// first (the balls decide them all at 256 bits). Some of the late escapes take double's second
// pass with precise jumps.
TEST(DeepInterior, ADeepMinibrotsPointsAreProvenWhereTheyStay)
{
    // The view's bounds, exactly: its centre -+ 1.5e-29 across, -+ 0.75e-29 up and down.
    const View v{"minibrot",
                 {"-1749003590289506348254390419589519838115418884685722721673595704918356137158058608795059990e-90",
                  "-1749003590289506348254390419559519838115418884685722721673595704918356137158058608795059990e-90",
                  "383924750560771542733037819316424536288805016066644754493635551810678373e-90",
                  "383924750545771542733037819316424536288805016066644754493635551810678373e-90"},
                 8,
                 4,
                 250000,
                 {},
                 256,
                 8 * 6402};
    const Result r = check(v);
    EXPECT_GT(r.proven, 0);
    EXPECT_GT(r.agreed, 40);
    EXPECT_GT(r.escapedLate, 5);
    // Late escapes that double's jumps lose over the periods: decided in double again with precise
    // jumps (the oracle checked their counts above).
    EXPECT_GT(r.againInDouble, 0);
}

} // namespace
