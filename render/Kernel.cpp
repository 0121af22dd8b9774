#include "Kernel.h"

#include "InteriorProof.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mb {

int32_t escapeStepsPlain(Extended cx, Extended cy, int32_t maxiter) noexcept
{
    Extended zr = 0;
    Extended zi = 0;
    int32_t iter = 0;
    for (;;) {
        const Extended nr = (zr * zr - zi * zi) + cx;
        const Extended ni = (zr * 2) * zi + cy;
        zr = nr;
        zi = ni;
        ++iter;
        if (zr * zr + zi * zi > 8)
            return iter;
        if (iter == maxiter)
            return iter;
    }
}

// How the fast kernels run a point.
//
// After its first step a point that has not escaped has |c|^2 <= 8 (to within a rounding), and from
// then on it runs in batches of kBatch steps with no escape test between them. A batch that ends
// with |zr| < 2 and |zi| < 2 had no escape in it: once |z|^2 > 8 we have |z| > 2.82 >= |c|, so
// |z^2 + c| >= |z| (|z| - 1) grows with every further step (the roundings are far too small to undo
// that), and the end of the batch would show a part of size 2 or more. Eight steps from at most
// |z| = 11 stay below 1e133, so nothing overflows within a batch either. A batch that ends with a
// part of 2 or more (or not a number) is run again from its start with the test after each step;
// that gives the exact step of the escape, or shows that there was none.
//
// Cycles: a point whose z at the end of a batch equals (bit for bit, or +0 against -0, which the
// operations cannot tell apart) a z it had at the end of an earlier batch repeats forever without
// escaping, so it runs to the limit. Each batch end is compared with the end of the batch before
// (cycles whose length divides kBatch, found as soon as the orbit has settled) and, by Brent's
// scheme, with the z kept at batch 1, 2, 4, 8, ... (cycles of any length).
//
// A point stops batching where fewer than kBatch steps are left to the limit; the rest is tested
// step by step.
constexpr int32_t kBatch = 8;

namespace {

// One point's run. The layout is shared with the x87 kernel (KernelX87.S); change both together.
struct alignas(16) Lane {
    Extended cx;      // 0
    Extended zr;      // 16: z after 1 + kBatch * batches steps, none of them escaping
    Extended zi;      // 32
    Extended curZr;   // 48: z at the end of the batch the x87 kernel ran last
    Extended curZi;   // 64
    Extended sr;      // 80: the z that cycles are looked for against
    Extended si;      // 96
    int64_t batches;  // 112
    int64_t nextSave; // 120: the batch count at which z is kept next
    int32_t event;    // 128: why the x87 kernel stopped: 0 no reason here, 1 the batch may have
                      //      escaped, 2 a cycle, 3 the limit is near, 4 z was kept at a batch
                      //      where an interior proof is due (kFirstProofBatch or later)
    int32_t proven;   // 132: the run ended at the limit on a cycle or a proof, not by running out
    int32_t pad[2];
};
static_assert(sizeof(Extended) == 16 && offsetof(Lane, zr) == 16 && offsetof(Lane, curZr) == 48 &&
              offsetof(Lane, sr) == 80 && offsetof(Lane, batches) == 112 && offsetof(Lane, event) == 128 &&
              sizeof(Lane) == 144);

struct Pair {
    Lane lane[2];
    Extended cy;        // 288
    int64_t maxBatches; // 304
};
static_assert(offsetof(Pair, cy) == 288 && offsetof(Pair, maxBatches) == 304);

// The first step. Returns the count when the point is done with it, else 0 with the lane set up.
// The sums with +0 are kept so that a -0 input behaves as it would.
int32_t startLane(Lane &l, Extended cx, Extended cy, int32_t maxiter) noexcept
{
    l.cx = cx;
    l.proven = 0;
    l.zr = Extended(0) + cx;
    l.zi = Extended(0) + cy;
    if (l.zr * l.zr + l.zi * l.zi > 8 || maxiter == 1)
        return 1;
    l.sr = l.zr;
    l.si = l.zi;
    l.batches = 0;
    l.nextSave = 1;
    l.event = 0;
    return 0;
}

// Up to n steps from (zr, zi), which is z after `iter` steps, each tested. Returns the count if
// the point is done within them, else 0 with (zr, zi) moved on by n steps.
int32_t testedSteps(Extended &zr, Extended &zi, Extended cx, Extended cy, int32_t iter, int32_t n,
                    int32_t maxiter) noexcept
{
    for (int32_t k = 0; k < n; ++k) {
        const Extended ni = (zr * 2) * zi + cy;
        zr = (zr * zr - zi * zi) + cx;
        zi = ni;
        ++iter;
        if (zr * zr + zi * zi > 8 || iter == maxiter)
            return iter;
    }
    return 0;
}

int32_t laneIter(const Lane &l) noexcept
{
    return int32_t(1 + kBatch * l.batches);
}

// The steps left after the last whole batch, tested.
int32_t finishLane(Lane &l, Extended cy, int32_t maxiter) noexcept
{
    const int32_t iter = laneIter(l);
    if (iter == maxiter)
        return maxiter;
    return testedSteps(l.zr, l.zi, l.cx, cy, iter, maxiter - iter, maxiter);
}

// Proofs that a point never escapes.
//
// A point whose orbit has settled near an attracting cycle of period p is shown to stay there
// for good with a ball B0 = (z, r) around its current z: the balls B1, ..., Bp, each enclosing
// the images of all points of the ball before it under one step as the kernel computes it
// (every operation rounded to nearest), are worked out with bounds rounded outward; if Bp lies
// inside B0 and every point of B0, ..., Bp-1 passes the escape test as computed, the orbit stays
// in those balls for ever and the count is the limit. A proof that does not hold changes nothing:
// the point goes on as before.
//
// One step of a ball (m, r): for z in it, |z^2 - m^2| <= |z - m| |z + m| <= 2|m| r + r^2, and the
// rounding of each of the step's operations moves the computed result by at most u = 2^-64 of
// its size (or the least denormal below the normal range): at most u (3|z|^2 + |cx|) in the real
// part and u (2|z|^2 + |cy|) in the imaginary part. The centre moves by the kernel's own step, so
// the new radius is 2|m| r + r^2 + 2E with E = 2u (5 R^2 + |cx| + |cy|) + tiny, R = |m| + r.
// All bounds are computed upwards (see interiorBallHolds).
//
// Candidates come from the orbit: each of the next few steps that comes back to within
// kPeriodTolerance of z gives a period p to try (the first few of them), and the product of 2 z
// over the cycle its multiplier, from which the radius is chosen.
constexpr int64_t kFirstProofBatch = 32; // checks at batches 32, 64, 128, ... (the kept z's)
constexpr int32_t kLongestPeriod = 4096;
constexpr Extended kPeriodTolerance = 1e-3L;
constexpr int kProofAttempts = 3;
static_assert(firstInteriorProofStep == 1 + kBatch * kFirstProofBatch);

// A rough look first, in plain arithmetic: whether the ball's radius, carried through the p steps
// without the roundings, comes back well inside r0. Most candidates that fail, fail here, for a
// fraction of the bounded run's cost.
bool ballMayHold(Extended mr, Extended mi, Extended cx, Extended cy, int32_t p, Extended r0) noexcept
{
    Extended zr = mr;
    Extended zi = mi;
    Extended r = r0;
    for (int32_t j = 0; j < p; ++j) {
        r = 2 * std::sqrt(zr * zr + zi * zi) * r + r * r;
        const Extended ni = (zr * 2) * zi + cy;
        zr = (zr * zr - zi * zi) + cx;
        zi = ni;
    }
    return std::max(std::fabs(zr - mr), std::fabs(zi - mi)) + r < r0;
}

} // namespace

// Whether the ball around (mr, mi) of radius r0 proves the point interior with period p.
//
// The bounds are computed upwards: each is a short chain of operations on values of one sign,
// each rounded to nearest and so off by at most 2^-64 of its result; multiplying the chain's
// result by 1 + 2^-56 puts it above the exact value for any chain of fewer than 200 operations.
// The sums under the square roots get `floor` added, so that every chain stays in the normal
// range, where that relative bound holds (a square that falls below it is off by less than
// 1e-4950, nothing beside the floor).
bool interiorBallHolds(Extended mr, Extended mi, Extended cx, Extended cy, int32_t p, Extended r0) noexcept
{
    const Extended inflate = 1 + 0x1p-56L;
    const Extended twoU = 0x1p-63L;
    const Extended tiny = 1e-4900L;
    const Extended floor = 1e-4000L;
    const Extended cAbs = (std::fabs(cx) + std::fabs(cy)) * inflate;
    Extended zr = mr;
    Extended zi = mi;
    Extended r = r0;
    for (int32_t j = 0; j < p; ++j) {
        const Extended m = std::sqrt(zr * zr + zi * zi + floor) * inflate; // |centre|
        const Extended big2 = ((m + r) * (m + r) + tiny) * inflate;        // |z|^2 in the ball
        // Every point of this ball passes the escape test: the computed |z|^2 is at most
        // |z|^2 (1 + 2^-64)^2.
        if (!(big2 * inflate <= 8))
            return false;
        const Extended e = (twoU * (5 * big2 + cAbs) + tiny) * inflate;
        r = ((2 * m) * r + r * r + 2 * e + tiny) * inflate;
        if (!(r < 1))
            return false;
        const Extended ni = (zr * 2) * zi + cy;
        zr = (zr * zr - zi * zi) + cx;
        zi = ni;
    }
    const Extended dr = std::fabs(zr - mr);
    const Extended di = std::fabs(zi - mi);
    const Extended dist = std::sqrt(dr * dr + di * di + floor) * inflate;
    return (dist + r) * inflate <= r0;
}

namespace {

// Whether the orbit, now at (zr, zi) after `steps` steps none of which escaped, provably never
// escapes. Looks for the period among the next steps / 32 steps (at least 16, at most
// kLongestPeriod), so that a point that is not proven pays a small part of the steps it has
// already taken.
bool provenInterior(Extended zr, Extended zi, Extended cx, Extended cy, int64_t steps) noexcept
{
    const int32_t longest = int32_t(std::clamp<int64_t>(steps / 32, 16, kLongestPeriod));
    Extended r = zr;
    Extended i = zi;
    int attempts = kProofAttempts;
    for (int32_t p = 1; p <= longest; ++p) {
        const Extended ni = (r * 2) * i + cy;
        r = (r * r - i * i) + cx;
        i = ni;
        if (!(std::fabs(r) < 2 && std::fabs(i) < 2))
            return false;
        const Extended d = std::max(std::fabs(r - zr), std::fabs(i - zi));
        if (d <= kPeriodTolerance) {
            // The multiplier of the candidate cycle: the product of 2 z over it.
            Extended lr = 1;
            Extended li = 0;
            Extended wr = zr;
            Extended wi = zi;
            for (int32_t j = 0; j < p; ++j) {
                const Extended nr = lr * (2 * wr) - li * (2 * wi);
                li = lr * (2 * wi) + li * (2 * wr);
                lr = nr;
                const Extended nwi = (wr * 2) * wi + cy;
                wr = (wr * wr - wi * wi) + cx;
                wi = nwi;
            }
            // A candidate that is no attracting cycle uses up an attempt too: near a cusp or a
            // root every period comes back close, and trying them all costs O(p) each.
            const Extended lambda = std::sqrt(lr * lr + li * li);
            if (!(lambda < 1)) {
                if (--attempts == 0)
                    return false;
                continue;
            }
            // Around z* + e with the cycle's point z*, a round of p steps leaves z* + lambda e:
            // d is about |lambda - 1| |e|, and a ball of radius r maps into itself once
            // r (1 - |lambda|) exceeds d and the roundings.
            const Extended radius = 2 * (1.5L * d + 1e-17L * Extended(p)) / (1 - lambda);
            for (Extended tried : {radius, 8 * radius})
                if (ballMayHold(zr, zi, cx, cy, p, tried) && interiorBallHolds(zr, zi, cx, cy, p, tried))
                    return true;
            if (--attempts == 0)
                return false;
        }
    }
    return false;
}

// After a batch that did not escape, ending in (r, i): true if it closed a cycle, either with the
// z the batch began with (a cycle whose length divides kBatch, the common case once an orbit has
// settled) or with the kept z, or if the point is proven never to escape. Keeps z at batch 1, 2,
// 4, ... and tries a proof there from batch kFirstProofBatch on.
bool afterBatch(Lane &l, Extended r, Extended i, Extended cy) noexcept
{
    const bool repeat = r == l.zr && i == l.zi;
    l.zr = r;
    l.zi = i;
    ++l.batches;
    if (repeat || (r == l.sr && i == l.si))
        return true;
    if (l.batches == l.nextSave) {
        l.sr = r;
        l.si = i;
        l.nextSave *= 2;
        if (l.batches >= kFirstProofBatch && provenInterior(r, i, l.cx, cy, laneIter(l)))
            return true;
    }
    return false;
}

// A batch whose end may lie past an escape, run again with every step tested. Returns the count if
// the point is done, else 0 with the lane one batch further.
[[maybe_unused]] int32_t testedBatch(Lane &l, Extended cy, int32_t maxiter) noexcept
{
    Extended r = l.zr;
    Extended i = l.zi;
    if (int32_t done = testedSteps(r, i, l.cx, cy, laneIter(l), kBatch, maxiter)) {
        l.zr = r; // the last z, for lastNorm
        l.zi = i;
        return done;
    }
    if (!afterBatch(l, r, i, cy))
        return 0;
    l.proven = 1;
    return maxiter;
}

// The rest of a point's run, one point at a time.
int32_t runLane(Lane &l, Extended cy, int32_t maxiter, int64_t maxBatches) noexcept
{
    // In locals, so that they stay in registers.
    const Extended cx = l.cx;
    Extended zr = l.zr;
    Extended zi = l.zi;
    Extended sr = l.sr;
    Extended si = l.si;
    int64_t batches = l.batches;
    int64_t nextSave = l.nextSave;
    for (;;) {
        if (batches == maxBatches) {
            l.zr = zr;
            l.zi = zi;
            l.batches = batches;
            return finishLane(l, cy, maxiter);
        }
        Extended r = zr;
        Extended i = zi;
#pragma GCC unroll 8
        for (int k = 0; k < kBatch; ++k) {
            const Extended ni = (r * 2) * i + cy;
            r = (r * r - i * i) + cx;
            i = ni;
        }
        if (!(std::fabs(r) < 2 && std::fabs(i) < 2)) {
            r = zr;
            i = zi;
            if (int32_t done = testedSteps(r, i, cx, cy, int32_t(1 + kBatch * batches), kBatch, maxiter)) {
                l.zr = r; // the last z, for lastNorm
                l.zi = i;
                return done;
            }
        }
        const bool repeat = r == zr && i == zi;
        zr = r;
        zi = i;
        ++batches;
        if (repeat || (zr == sr && zi == si)) {
            l.proven = 1;
            return maxiter;
        }
        if (batches == nextSave) {
            sr = zr;
            si = zi;
            nextSave *= 2;
            if (batches >= kFirstProofBatch && provenInterior(zr, zi, cx, cy, 1 + kBatch * batches)) {
                l.proven = 1;
                return maxiter;
            }
        }
    }
}

} // namespace

int32_t escapeSteps(Extended cx, Extended cy, int32_t maxiter) noexcept
{
    Lane l;
    if (int32_t done = startLane(l, cx, cy, maxiter))
        return done;
    return runLane(l, cy, maxiter, (maxiter - 1) / kBatch);
}

namespace {

// |z|^2 of the z a lane ended with, as the escape test computed it. Every exit of a point that
// escaped leaves that z in (zr, zi): startLane, finishLane and testedSteps in place, testedBatch
// and runLane by copying it back.
Extended laneNorm(const Lane &l) noexcept
{
    return l.zr * l.zr + l.zi * l.zi;
}

// The last |z|^2 a point's run hands out: the escape test's for a point that escaped before the
// limit; at the limit 0 where a cycle or a proof ended the run, -1 where the steps ran out.
Extended lastNormOf(const Lane &l, int32_t done, int32_t maxiter) noexcept
{
    if (done < maxiter)
        return laneNorm(l);
    return l.proven ? Extended(0) : Extended(-1);
}

} // namespace

int32_t escapeStepsLast(Extended cx, Extended cy, int32_t maxiter, Extended &lastNorm) noexcept
{
    Lane l;
    int32_t done = startLane(l, cx, cy, maxiter);
    if (!done)
        done = runLane(l, cy, maxiter, (maxiter - 1) / kBatch);
    lastNorm = lastNormOf(l, done, maxiter);
    return done;
}

int32_t escapeStepsPlainLast(Extended cx, Extended cy, int32_t maxiter, Extended &lastNorm) noexcept
{
    Extended zr = 0;
    Extended zi = 0;
    int32_t iter = 0;
    for (;;) {
        const Extended nr = (zr * zr - zi * zi) + cx;
        const Extended ni = (zr * 2) * zi + cy;
        zr = nr;
        zi = ni;
        ++iter;
        const Extended norm = zr * zr + zi * zi;
        if (norm > 8) {
            lastNorm = iter < maxiter ? norm : Extended(0);
            return iter;
        }
        if (iter == maxiter) {
            lastNorm = 0;
            return iter;
        }
    }
}

int64_t interiorProofStep(Extended cx, Extended cy, int32_t maxiter) noexcept
{
    Extended zr = Extended(0) + cx;
    Extended zi = Extended(0) + cy;
    if (zr * zr + zi * zi > 8)
        return 0;
    for (int64_t batches = 1; 1 + kBatch * batches <= maxiter; ++batches) {
        for (int k = 0; k < kBatch; ++k) {
            const Extended ni = (zr * 2) * zi + cy;
            zr = (zr * zr - zi * zi) + cx;
            zi = ni;
            if (zr * zr + zi * zi > 8)
                return 0;
        }
        const int64_t steps = 1 + kBatch * batches;
        if (batches >= kFirstProofBatch && (batches & (batches - 1)) == 0 && provenInterior(zr, zi, cx, cy, steps))
            return steps;
    }
    return 0;
}

#if MANDELBROT_X87_KERNEL
// KernelX87.S: runs whole batches of both lanes of the pair, two points side by side in the x87
// registers, until a lane has an event. Needs both lanes with event 0 and batches < maxBatches.
extern "C" void mb_x87PairRun(Pair *pair) noexcept;
#endif

namespace {

#if MANDELBROT_X87_KERNEL
// With kLast, norms[j] gets laneNorm of each point that escaped before the limit, else 0; without
// it norms is not touched, and the row runs as it always has.
template <bool kLast>
void pairedRow(const Extended *cx, std::size_t count, Extended cy, int32_t maxiter, int32_t *steps,
               [[maybe_unused]] Extended *norms) noexcept
{
    auto put = [&](std::size_t j, int32_t done, [[maybe_unused]] const Lane &l) {
        steps[j] = done;
        if constexpr (kLast)
            norms[j] = lastNormOf(l, done, maxiter);
    };
    Pair p;
    p.cy = cy;
    p.maxBatches = (maxiter - 1) / kBatch;
    std::size_t next = 0;
    std::size_t point[2];
    bool active[2];
    // Puts the next point that needs batches into lane k; points done before go straight out.
    auto fill = [&](int k) {
        Lane &l = p.lane[k];
        while (next < count) {
            const std::size_t j = next++;
            if (int32_t done = startLane(l, cx[j], cy, maxiter)) {
                put(j, done, l);
            } else if (p.maxBatches == 0) {
                put(j, finishLane(l, cy, maxiter), l);
            } else {
                point[k] = j;
                active[k] = true;
                return;
            }
        }
        active[k] = false;
    };
    fill(0);
    fill(1);
    while (active[0] && active[1]) {
        mb_x87PairRun(&p);
        const bool mayHaveEscaped = p.lane[0].event == 1 || p.lane[1].event == 1;
        for (int k = 0; k < 2; ++k) {
            Lane &l = p.lane[k];
            const int32_t event = l.event;
            l.event = 0;
            int32_t done = 0;
            if (event == 1) {
                done = testedBatch(l, cy, maxiter);
            } else if (event == 2) {
                done = maxiter;
                l.proven = 1;
            } else if (event == 0 && mayHaveEscaped) {
                // This lane's batch ended cleanly while the other's did not: take it.
                if (afterBatch(l, l.curZr, l.curZi, cy)) {
                    done = maxiter;
                    l.proven = 1;
                }
            } else if (event == 4) {
                // The batch has been taken and z kept: time to try a proof.
                if (provenInterior(l.zr, l.zi, l.cx, cy, laneIter(l))) {
                    done = maxiter;
                    l.proven = 1;
                }
            }
            if (!done && l.batches == p.maxBatches)
                done = finishLane(l, cy, maxiter);
            if (done) {
                put(point[k], done, l);
                fill(k);
            }
        }
    }
    for (int k = 0; k < 2; ++k)
        if (active[k])
            put(point[k], runLane(p.lane[k], cy, maxiter, p.maxBatches), p.lane[k]);
}
#endif

} // namespace

void escapeStepsRow(const Extended *cx, std::size_t count, Extended cy, int32_t maxiter, int32_t *steps) noexcept
{
#if MANDELBROT_X87_KERNEL
    pairedRow<false>(cx, count, cy, maxiter, steps, nullptr);
#else
    for (std::size_t j = 0; j < count; ++j)
        steps[j] = escapeSteps(cx[j], cy, maxiter);
#endif
}

void escapeStepsRowLast(const Extended *cx, std::size_t count, Extended cy, int32_t maxiter, int32_t *steps,
                        Extended *lastNorms) noexcept
{
#if MANDELBROT_X87_KERNEL
    pairedRow<true>(cx, count, cy, maxiter, steps, lastNorms);
#else
    for (std::size_t j = 0; j < count; ++j)
        steps[j] = escapeStepsLast(cx[j], cy, maxiter, lastNorms[j]);
#endif
}

const char *kernelName() noexcept
{
#if MANDELBROT_X87_KERNEL
    return "x87 pair";
#else
    return "C++";
#endif
}

} // namespace mb
