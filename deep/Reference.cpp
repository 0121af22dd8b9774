#include "Reference.h"

#include <new>

namespace mb::deep {

namespace {
// Room for n values, where the memory allows it: vectors that grow by doubling hold their old and
// new storage at once while they copy, and the peak memory is that of the copy. Pages not written
// are not in memory, so a reference that ends early costs only its own steps.
template <class V> void reserveFor(V &v, int64_t n)
{
    try {
        v.reserve(std::size_t(n));
    } catch (const std::bad_alloc &) {
        v.shrink_to_fit(); // it grows as it needs
    }
}
} // namespace

bool Reference::narrowFirst() const
{
    return first == Arithmetic::Double || first == Arithmetic::Extended || first == Arithmetic::Wide;
}

int Reference::tableLevel(Arithmetic a, int64_t steps) const
{
    // The double table serves the points once their offsets have grown into double's range (an
    // x87 view's from 2^6 steps on: with its wider forms it takes no more than a double view's).
    const bool fewer = steps >= fewerLevelsFrom && (first == Arithmetic::Extended || first == Arithmetic::Wide);
    switch (a) {
    case Arithmetic::Double:
        return fewer ? (first == Arithmetic::Extended ? 6 : 5) : BlaTable<double, long double>::firstLevelFor(steps);
    case Arithmetic::Extended:
        return fewer ? 5 : BlaTable<long double, long double>::firstLevelFor(steps);
    default:
        return fewer ? 6 : BlaTable<Wide, Wide>::firstLevelFor(steps);
    }
}

// The orbit of C in MPFR at P bits, rounded to nearest at every operation; its error bound grows by
//   E' = E (2 |Z| + E) + rounding of the step,
// and each step is stored, rounded to nearest, in the types `wider` asks for: a double, x87 or wide
// view's first pass keeps the doubles and their error bounds only, its wider pass the x87 and
// binary128 forms; every other view keeps every type it uses in one pass. Both passes do the same
// operations, so that the wider one gives the same orbit, step for step.
bool Reference::orbitPass(bool wider, const std::function<void(int64_t, int64_t)> &progress,
                          const std::atomic<bool> *stop)
{
    Reference &s = *this;
    const int P = s.bits;
    const bool narrow = s.narrowFirst();
    // The first pass keeps the wider forms too while the orbit is short: one that ends within
    // eagerSteps needs no wider pass.
    bool eager = narrow && !wider;
    const bool useD = s.uses(Arithmetic::Double) && !wider;
    bool useL = s.uses(Arithmetic::Extended) && (!narrow || wider || eager);
    bool useQ = s.uses(Arithmetic::Quad) && (!narrow || wider || eager);
    bool errorsL = useL || useQ;
    const bool errorsD = useD;
    // The steps to come: the limit's at first (only those written take memory), then the orbit's.
    const int64_t steps = (wider ? s.last : s.limit) + 1;
    const int64_t wideSteps = eager ? std::min(steps, eagerSteps + 1) : steps;
    if (useD) {
        reserveFor(s.refD.x, steps);
        reserveFor(s.refD.y, steps);
        reserveFor(s.refErrorDouble, steps);
    }
    if (useL) {
        reserveFor(s.refL.x, wideSteps);
        reserveFor(s.refL.y, wideSteps);
    }
    if (useQ) {
        reserveFor(s.refQ.x, wideSteps);
        reserveFor(s.refQ.y, wideSteps);
    }
    if (errorsL)
        reserveFor(s.refErrorExtended, wideSteps);
    mpfr_t x, y, t, u, px, py;
    for (mpfr_ptr v : {x, y, t, u, px, py})
        mpfr_init2(v, P);
    mpfr_set_q(px, s.cx.get_mpq_t(), MPFR_RNDN); // exact: C has P bits
    mpfr_set_q(py, s.cy.get_mpq_t(), MPFR_RNDN);
    mpfr_set_zero(x, 1);
    mpfr_set_zero(y, 1);
    int precision = P;
    Wide unit = Wide::raw(1, -P);
    const Wide lc = abs(wideOf(px)) + abs(wideOf(py));
    Wide error, closest;
    bool stopped = false;
    try {
        for (int64_t n = 0;; ++n) {
            if (eager && n == eagerSteps) {
                // A long orbit: its wider forms wait for a point that needs them.
                s.refL = {};
                s.refQ = {};
                s.refErrorExtended = {};
                useL = useQ = errorsL = eager = false;
            }
            if (useD) {
                s.refD.x.push_back(Kind<double>::from(x));
                s.refD.y.push_back(Kind<double>::from(y));
            }
            if (useL) {
                s.refL.x.push_back(Kind<long double>::from(x));
                s.refL.y.push_back(Kind<long double>::from(y));
            }
            if (useQ) {
                s.refQ.x.push_back(Kind<Quad>::from(x));
                s.refQ.y.push_back(Kind<Quad>::from(y));
            }
            if (errorsL)
                s.refErrorExtended.push_back(boundUpToExtended(error));
            if (errorsD)
                s.refErrorDouble.push_back(boundUpToDouble(error));
            const Wide wx = wideOf(x), wy = wideOf(y);
            const Wide n2 = wx * wx + wy * wy;
            // The wider pass ends where the first did, and leaves its figures alone (points read them).
            if (wider) {
                if (n == s.last)
                    break;
            } else if (n == s.limit || !lessMagnitude(n2, Wide(8.0))) {
                s.last = n;
                break;
            } else if (n >= 2 && lessMagnitude(n2 * Wide(0x1p80), closest)) {
                // The orbit returns close to 0: the points go on from the reference's start here.
                s.period = n;
                s.last = n;
                break;
            }
            if (n == 1 || lessMagnitude(n2, closest))
                closest = n2;
            if (n % stopEveryMpfrSteps == 0 && stopRaised(stop)) {
                stopped = true;
                break;
            }
            if (n % 4096 == 0 && progress)
                progress(n, s.limit);
            const Wide lz = abs(wx) + abs(wy);
            // The precision this step needs (its roundings a small share of the error carried);
            // lowering it rounds x and y once more.
            const Wide rounding = Wide(8.0) * (lz * lz + lc);
            const Wide carried = error * ((sqrtWide(n2) * safety).twice() + error);
            const int p = trimmedPrecision(carried, rounding + lz.twice(), s.limit, P);
            if (p != precision) {
                if (p < precision)
                    error = (error + Wide::raw(1, -p) * lz.twice()) * safety;
                setOrbitPrecision(p, x, y, t, u);
                precision = p;
                unit = Wide::raw(1, -p);
            }
            mpfr_sqr(t, x, MPFR_RNDN);
            mpfr_sqr(u, y, MPFR_RNDN);
            mpfr_sub(t, t, u, MPFR_RNDN);
            mpfr_mul(y, x, y, MPFR_RNDN);
            mpfr_mul_2ui(y, y, 1, MPFR_RNDN);
            mpfr_add(y, y, py, MPFR_RNDN);
            mpfr_add(x, t, px, MPFR_RNDN);
            error = (carried + unit * rounding) * safety;
        }
    } catch (...) {
        for (mpfr_ptr v : {x, y, t, u, px, py})
            mpfr_clear(v);
        throw;
    }
    for (mpfr_ptr v : {x, y, t, u, px, py})
        mpfr_clear(v);
    return !stopped;
}

bool Reference::compute(const std::function<void(int64_t, int64_t)> &progress, const std::atomic<bool> *stop)
{
    Reference &s = *this;
    // What a stopped computation left (a later one starts afresh).
    s.refD = {};
    s.refL = {};
    s.refQ = {};
    s.refErrorExtended = {};
    s.refErrorDouble = {};
    s.blaLD = {};
    const bool widerForms = s.uses(Arithmetic::Extended) || s.uses(Arithmetic::Quad);
    s.wider.store(narrowFirst() && widerForms ? 0 : 1, std::memory_order_relaxed);
    if (!orbitPass(false, progress, stop))
        return false;
    // A short orbit came with its wider forms.
    const bool widerToo = !narrowFirst() || !widerForms || s.refErrorExtended.size() == std::size_t(s.last + 1);
    // An x87 view of a long orbit follows its points along the double one first.
    s.doubleOrbitFirst = s.first == Arithmetic::Extended && !widerToo;
    const bool useD = s.uses(Arithmetic::Double), useW = s.uses(Arithmetic::Wide);
    if (s.options.bilinear) {
        // The tables from the double orbit with its double error bounds (x87 and the wide type
        // hold both exactly); the wider tables wait for the wider pass.
        const int64_t steps = s.last + 1;
        if (useD && !buildJumpTable(s.blaD, s.refD, s.refErrorDouble, s.rho, s.last, stop,
                                    tableLevel(Arithmetic::Double, steps)))
            return false;
        if (s.doubleOrbitFirst && !buildJumpTable(s.blaLD, s.refD, s.refErrorDouble, s.rho, s.last, stop,
                                                  tableLevel(Arithmetic::Extended, steps)))
            return false;
        if (widerToo && !buildWiderTables(stop))
            return false;
        if (useW &&
            !buildJumpTable(s.blaW, s.refD, s.refErrorDouble, s.rho, s.last, stop, tableLevel(Arithmetic::Wide, steps)))
            return false;
    }
    if (widerToo)
        s.wider.store(1, std::memory_order_relaxed);
    if (progress)
        progress(s.limit, s.limit);
    s.prepared = true;
    return true;
}

bool Reference::buildWiderTables(const std::atomic<bool> *stop)
{
    Reference &s = *this;
    if (!s.options.bilinear)
        return true;
    if (s.uses(Arithmetic::Extended) && !buildJumpTable(s.blaL, s.refL, s.refErrorExtended, s.rho, s.last, stop))
        return false;
    // At most half the limit's steps: the memory reckoned per step for the limit still holds.
    if (s.uses(Arithmetic::Quad) && s.period > 0 && s.period <= s.limit / 2 &&
        !buildJumpTable(s.blaQ, s.refQ, s.refErrorExtended, s.rho, s.last, stop))
        return false;
    return true;
}

Reference::Wider Reference::widerReady(const std::atomic<bool> *stop) const
{
    if (const int w = wider.load(std::memory_order_acquire); w != 0)
        return w == 1 ? Wider::Ready : Wider::Unavailable;
    const std::lock_guard<std::mutex> lock(widerLock);
    if (const int w = wider.load(std::memory_order_relaxed); w != 0)
        return w == 1 ? Wider::Ready : Wider::Unavailable;
    // Written once, under the lock, before any point reads it (the flag's release below); the
    // reference itself is never const.
    Reference &s = const_cast<Reference &>(*this);
    const auto drop = [&s] {
        s.refL = {};
        s.refQ = {};
        s.refErrorExtended = {};
        s.blaL = {};
        s.blaQ = {};
    };
    // Beyond the memory the process may take, the allocations could succeed and the pages not:
    // the points go on in MPFR instead.
    if (double(widerBytesPerStep()) * double(limit + 1) > double(widerBudget.load(std::memory_order_relaxed))) {
        wider.store(2, std::memory_order_release);
        return Wider::Unavailable;
    }
    try {
        if (!s.orbitPass(true, nullptr, stop) || !s.buildWiderTables(stop)) {
            drop();
            return Wider::Stopped; // the next point tries again
        }
    } catch (const std::bad_alloc &) {
        // The points the double type cannot decide go on in MPFR, which needs no stored orbit.
        drop();
        wider.store(2, std::memory_order_release);
        return Wider::Unavailable;
    }
    wider.store(1, std::memory_order_release);
    return Wider::Ready;
}

std::size_t Reference::widerBytesPerStep() const
{
    const bool l = uses(Arithmetic::Extended), q = uses(Arithmetic::Quad);
    if (!narrowFirst() || !(l || q))
        return 0;
    std::size_t b = 0;
    if (l || q)
        b += sizeof(long double);
    if (l)
        b += 2 * sizeof(Stored<long double>) +
             (options.bilinear ? BlaTable<long double, long double>::bytesPerStep(limit + 1) : 0);
    if (q)
        b += 2 * sizeof(Quad);
    return b;
}

std::size_t Reference::bytesPerStep() const
{
    // The orbit and its error bounds in double, then the jump tables' runs. The wider forms of a
    // double or x87 view (x87 and binary128 orbits, x87 error bounds and the x87 table) are
    // computed at its first point that the double orbit cannot decide.
    const bool d = uses(Arithmetic::Double), l = uses(Arithmetic::Extended), w = uses(Arithmetic::Wide);
    const bool q = uses(Arithmetic::Quad);
    const int64_t steps = limit + 1;
    std::size_t b = 0;
    if (d)
        b += 2 * sizeof(double) + sizeof(double);
    if (options.bilinear) {
        if (d)
            b += BlaTable<double, long double>::bytesPerStepFrom(tableLevel(Arithmetic::Double, steps));
        if (first == Arithmetic::Extended)
            b += BlaTable<long double, long double>::bytesPerStepFrom(tableLevel(Arithmetic::Extended, steps));
        if (w)
            b += BlaTable<Wide, Wide>::bytesPerStepFrom(tableLevel(Arithmetic::Wide, steps));
    }
    if (!narrowFirst()) {
        if (l || q)
            b += sizeof(long double);
        if (l)
            b += 2 * sizeof(Stored<long double>) +
                 (options.bilinear ? BlaTable<long double, long double>::bytesPerStep(limit + 1) : 0);
        if (q)
            b += 2 * sizeof(Quad);
    }
    return b;
}

} // namespace mb::deep
