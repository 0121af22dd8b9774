#include "EscapeTests.h"
#include "Reference.h"
#include "TraceHooks.h"

#include "DeepModulus.h"

#include <bit>
#include <cmath>

namespace mb::deep {

namespace {
// log2 of a bound that is not negative, roughly (for choices, never for a bound).
inline double log2Of(double x)
{
    return std::log2(x);
}
inline double log2Of(long double x)
{
    return double(std::log2(x));
}
inline double log2Of(Wide x)
{
    return x.m == 0 ? -HUGE_VAL : std::log2(x.m) + double(x.e);
}
// A precise stage takes a jump only where what the jump leaves out (its quadratic terms and the
// rounding of its coefficients) stays within 2^preciseBits roundings of its linear terms, 2^10
// times fewer than the tables allow: shorter jumps, a tighter bound.
constexpr int preciseBits = 16;
// The most periods of the reference an interior proof follows a point for (the orbits of the
// bulbs on a minibrot close after two, three ... of its periods).
constexpr int64_t proofPeriods = 6;
} // namespace

// Follows the point C + dc along the reference in T. The bound e on |d - exact delta| grows by
//   e' = e (2 |Z + d| + e) + 2 zeta (|d| + e) + |dc rounded - dc| + rounding of the step,
// from exact delta' = (2Z + delta) delta + dc, where zeta bounds |stored Z - exact Z| (the orbit
// stored in S: its error bound, its rounding to S and S's subnormals).
// Where the reference has a period p (it returns close to 0 after p steps, as at the nucleus of a
// minibrot), the point tries now and then to prove that its orbit stays bounded (interiorProof).
template <class T, class B, class S>
Outcome Reference::perturb(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, const std::atomic<bool> *stop,
                           const Resume *from, Resume *handoff, Pass how) const
{
    using K = Kind<T>;
    using BK = BoundKind<B>;
    const OrbitRead<T, S> ref(orbit<S>());
    const auto &storedErrors = errors<S>();
    const BoundsRead<B, typename std::decay_t<decltype(storedErrors)>::value_type> refErr{storedErrors};
    const B u = BK::of(K::unit());
    const B eta = BK::of(K::eta()) + BK::floor();
    const B u2 = twiceBound(u);
    const B eta2 = twiceBound(eta);
    const B uS = BK::of(Kind<S>::unit());
    const B etaS2 = twiceBound(BK::of(Kind<S>::eta()) + BK::floor());
    const B stepRounding = BK::number(6.25) * u; // gamma_5 of the five roundings on a path, with room
    const B eta10 = BK::number(10.0) * eta;
    const B safe = BK::number(1 + 0x1p-45);

    const RoundedOffset<T, B> dc = roundOffset<T, B>(dcxExact, dcyExact);
    const T dcx = dc.x, dcy = dc.y;
    const B ldc = dc.size, dcError = dc.error;
    const B sc = (ldc + dcError) * safe; // |exact dc|
    using TB = TableBound<T>;
    using TBK = BoundKind<TB>;
    using Table = BlaTable<T, TB>;
    const Table &table = bla<T, TB, S>();
    const TB tSafe = TBK::number(1 + 0x1p-45);
    const TB tStepRounding = TBK::number(6.25) * TBK::of(K::unit());
    const TB tEta10 = TBK::number(10.0) * (TBK::of(K::eta()) + TBK::floor() + TBK::of(Wide(BK::floor())));
    const TB tDcError = TB(dcError), tSc = TB(sc), tLdc = TB(ldc);
    const TB tPrecise = TBK::number(std::ldexp(1.0, preciseBits)) * TBK::of(K::unit());
    // The double table's scale 2^s and its inverse (exact: s lies within [-900, 0]).
    const double fromScale = std::ldexp(1.0, table.scale), toScale = std::ldexp(1.0, -table.scale);
    const auto narrow = [](TB x) {
        if constexpr (std::is_same_v<TB, B>)
            return x;
        else
            return boundUpToDouble(x);
    };

    const trace::Observer *observer = trace::current;
    trace::Move move = trace::Move::Step;
    int64_t length = 1;
    double fill = 0;

    // One move of the offset (a, b) with bound e from reference step m, where n2z is the computed
    // |Z_m + d|^2: the longest jump that takes the offset with its error and is at most `room`
    // steps long, else one step. Returns the steps taken; `gain`, where given, gets the log2 of the
    // move's multiplier of the bound added (for the interior proof's choice of its disc). Inlined
    // into both callers: as a call it took a fifth more time on views of short orbits.
    // The attribute's place after the parameters is one clang-format misreads.
    // clang-format off
    const auto advance = [&](T &a, T &b, B &e, int64_t &m, B n2z, int64_t room, bool useJumps,
                             double *gain) __attribute__((always_inline)) -> int64_t {
        // clang-format on
        const B ld = BK::from(a) + BK::from(b);
        if (useJumps && m >= 1 && !table.levels.empty()) {
            // The longest run from step m whose radius takes the offset with its error.
            const int top =
                m == 1 ? int(table.levels.size()) - 1 + table.firstLevel
                       : std::min(int(table.levels.size()) - 1 + table.firstLevel, std::countr_zero(uint64_t(m - 1)));
            typename Table::Radius rq{};
            if (top >= table.firstLevel) {
                if constexpr (std::is_same_v<T, double>)
                    rq = (ld + e) * safe; // B is double here
                else
                    rq = (TB(ld) + TB(e)) * tSafe;
            }
            for (int k = top; k >= table.firstLevel; --k) {
                const auto &level = table.levels[std::size_t(k - table.firstLevel)];
                const uint64_t j = uint64_t(m - 1) >> k;
                const int64_t l = int64_t(1) << k;
                if (j >= level.size() || l > room)
                    continue;
                if (!lessMagnitude(rq, table.radii[std::size_t(k - table.firstLevel)][j]))
                    continue;
                const BlaEntry<T, TB> &node = level[j];
                if constexpr (std::is_same_v<T, double>) {
                    const double sld = ld * toScale, se = e * toScale, ssc = sc * toScale, sldc = ldc * toScale;
                    if (how.precise &&
                        double(tPrecise) * (node.an * sld + node.bn * sldc) < scaledJumpRemainder(node, sld, se, ssc))
                        continue;
                    const T ax = node.ax, ay = node.ay, bx = node.bx, by = node.by;
                    const T na = (ax * a - ay * b) + (bx * dcx - by * dcy);
                    const T nb = (ax * b + ay * a) + (bx * dcy + by * dcx);
                    e = scaledJumpBound(node, sld, se, ssc, dcError * toScale, sldc, fromScale);
                    a = na;
                    b = nb;
                    m += l;
                    if (gain)
                        *gain += log2Of(node.an);
                    else if (observer) {
                        move = trace::Move::Jump;
                        length = l;
                        fill = trace::ratio(rq, table.radii[std::size_t(k - table.firstLevel)][j]);
                    }
                    return l;
                } else {
                    const TB tld = TB(ld), te = TB(e);
                    const TB r = (tld + te) * tSafe;
                    const T ax = node.ax(), ay = node.ay(), bx = node.bx(), by = node.by();
                    const TB an = TB(modulusUp(ax, ay)), bn = TB(modulusUp(bx, by));
                    const TB q = node.omega() + r * (node.alpha() + node.qa() * r + node.qb() * tSc) +
                                 tSc * (node.beta() + node.qc() * tSc);
                    if (how.precise && lessMagnitude(tPrecise * (an * tld + bn * tLdc), q))
                        continue;
                    const T na = (ax * a - ay * b) + (bx * dcx - by * dcy);
                    const T nb = (ax * b + ay * a) + (bx * dcy + by * dcx);
                    e = narrow((an * te + q + bn * tDcError + tStepRounding * (an * tld + bn * tLdc) + tEta10) * tSafe);
                    a = na;
                    b = nb;
                    m += l;
                    if (gain)
                        *gain += log2Of(an);
                    else if (observer) {
                        move = trace::Move::Jump;
                        length = l;
                        fill = trace::ratio(rq, table.radii[std::size_t(k - table.firstLevel)][j]);
                    }
                    return l;
                }
            }
        }
        const T X = ref.x[m], Y = ref.y[m];
        const B lZ = BK::from(X) + BK::from(Y);
        const B zeta = refErr[m] + uS * lZ + etaS2;
        // |Z + d| exactly; where |Z + d|^2 fell below the normal range, its square root says
        // little, and the triangle inequality takes over.
        const B sumBound =
            lessMagnitude(n2z, BK::smallSquare()) ? (lZ + ld) * safe : sqrtBound(n2z) * safe + u2 * (lZ + ld) + eta2;
        const T na = twice(X * a - Y * b) + (a * a - b * b) + dcx;
        const T nb = twice(X * b + Y * a) + twice(a * b) + dcy;
        if (gain)
            *gain += log2Of(twiceBound(sumBound) + e);
        e = (e * (twiceBound(sumBound) + e) + twiceBound(zeta) * (ld + e) + dcError +
             stepRounding * (twiceBound(lZ * ld) + ld * ld + ldc) + eta10) *
            safe;
        a = na;
        b = nb;
        ++m;
        return 1;
    };

    // The reference ends at step m: the orbit goes on from its start with the whole z as offset.
    const auto restart = [&](T &a, T &b, B &e, int64_t &m) {
        const T zx = ref.x[m] + a, zy = ref.y[m] + b;
        const B lz = BK::from(zx) + BK::from(zy);
        const B lZ = BK::from(ref.x[m]) + BK::from(ref.y[m]);
        e = (refErr[m] + uS * lZ + etaS2 + e + u2 * lz + eta2) * safe;
        a = zx;
        b = zy;
        m = 0;
    };

    // The interior proof. The bound's recurrence holds for every exact offset within e of the
    // computed one, so q moves from step m, started with e = rho, carry the whole disc
    // D = {Z_m + delta : |delta - d| <= rho} into the disc about Z_{m+q} + d' of radius e'. Where
    // that disc lies inside D, the q-th iterate of the map maps D into itself; with rho at least
    // the point's own bound, D holds the point's exact z, so every q-th z stays in D: the orbit is
    // bounded, c lies in the set, every |z| stays at most 2 and no test can ever find |z|^2 > 8.
    // q is a multiple k p of the reference's period (k > 1 for the bulbs on a minibrot), and k
    // and rho are picked from a first pass with the point's own bound over several periods, which
    // shows how far z moves in k p steps and how much they multiply a bound; every number of the
    // second pass, which decides, is a rigorous bound as in the following itself.
    const auto interiorProof = [&](T a0, T b0, B e0, int64_t m0, B n2z0) {
        // A bound on |(exact Z_end + d) - (exact Z_m0 + d0)| from the stored values: the three
        // roundings of each part take at most 2u of the magnitudes involved and 3 eta.
        const auto distance = [&](int64_t end, T a, T b) {
            const T dx = (ref.x[end] - ref.x[m0]) + (a - a0), dy = (ref.y[end] - ref.y[m0]) + (b - b0);
            const B l0 = BK::from(ref.x[m0]) + BK::from(ref.y[m0]), l1 = BK::from(ref.x[end]) + BK::from(ref.y[end]);
            const B mags = l0 + l1 + BK::from(a) + BK::from(b) + BK::from(a0) + BK::from(b0);
            return (BK::from(dx) + BK::from(dy) + BK::number(4.0) * u * mags + BK::number(8.0) * eta + refErr[m0] +
                    uS * l0 + etaS2 + refErr[end] + uS * l1 + etaS2) *
                   safe;
        };
        // `steps` steps from m0 with bound e, on from the reference's start where it ends (at its
        // period); false where a value leaves the type's range or the stop flag is raised.
        T a = a0, b = b0;
        B e = e0, n2z = n2z0;
        int64_t m = m0, done = 0;
        const auto pass = [&](int64_t steps, double *gain) {
            int untilStop = stopEverySteps;
            while (done < steps) {
                if (--untilStop == 0) {
                    untilStop = stopEverySteps;
                    if (stopRaised(stop))
                        return false;
                }
                if (m == last)
                    restart(a, b, e, m);
                done += advance(a, b, e, m, n2z, steps - done, jumps, gain);
                const T zx = ref.x[m] + a, zy = ref.y[m] + b;
                if (!finite(zx) || !finite(zy) || !finite(a) || !finite(b) || !finiteBound(e))
                    return false;
                const B wzx = BK::signedFrom(zx), wzy = BK::signedFrom(zy);
                n2z = wzx * wzx + wzy * wzy;
            }
            return true;
        };
        int64_t best = 0;
        B rho{};
        double gain = 0;
        for (int64_t k = 1; k <= proofPeriods; ++k) {
            if (!pass(k * period, &gain))
                break;
            if (!(gain < -0.1)) // a contraction by at least 2^-0.1 in all
                continue;
            const B moved = distance(m, a, b) + e;
            const B r = moved * BK::number(2 / (1 - std::exp2(gain)));
            if (finiteBound(r) && (best == 0 || lessMagnitude(r, rho))) {
                best = k;
                rho = r;
            }
        }
        if (best == 0)
            return false;
        if (lessMagnitude(rho, twiceBound(e0)))
            rho = twiceBound(e0);
        a = a0;
        b = b0;
        e = rho;
        n2z = n2z0;
        m = m0;
        done = 0;
        if (!pass(best * period, nullptr))
            return false;
        const B image = (distance(m, a, b) + e) * safe;
        return finiteBound(image) && lessMagnitude(image, rho);
    };
    // The first try after a few periods, then after twice the steps each time: the tries take
    // a few periods' work in all, and a point that escapes early never pays for one.
    int64_t nextProof = period > 0 && how.proofs ? 8 * period : limit;

    T a = T(0.0), b = T(0.0);
    B e = BK::number(0);   // bound on |d - exact delta|
    B n2z = BK::number(0); // computed |Z_m + d|^2
    int64_t m = 0, n = 0;
    if constexpr (std::is_same_v<T, double>) {
        if (from) {
            n = from->n;
            m = from->m;
            a = from->a;
            b = from->b;
            e = from->e;
            n2z = from->n2z;
        }
    }
    int untilStop = stopEverySteps;
    while (n < limit) {
        if (--untilStop == 0) {
            untilStop = stopEverySteps;
            if (stopRaised(stop))
                return {n, false, 0, false, true};
        }
        if (m == last) {
            restart(a, b, e, m);
            move = trace::Move::Restart;
        }
        if constexpr (!std::is_same_v<T, double>) {
            const B ld = BK::from(a) + BK::from(b);
            if (handoff && !lessMagnitude(ld, BK::of(Wide(handoffSize)))) {
                // Rounding the offset to double adds at most 2^-53 of it.
                handoff->n = n;
                handoff->m = m;
                handoff->a = nearestDouble(BK::signedFrom(a));
                handoff->b = nearestDouble(BK::signedFrom(b));
                handoff->e = boundUpToDouble((e + BK::number(0x1p-52) * ld) * safe);
                handoff->n2z = nearestDouble(n2z);
                return {n, false, 0, true};
            }
        }
        n += advance(a, b, e, m, n2z, limit - n, jumps, nullptr);
        if (n == limit)
            return {limit, true};
        const T zx = ref.x[m] + a, zy = ref.y[m] + b;
        if constexpr (std::is_same_v<T, double>) {
            // An offset past double's range makes z and |z|^2 infinite or NaN as well.
            const double square = zx * zx + zy * zy;
            if (!(square < HUGE_VAL) || !(e < HUGE_VAL))
                return {n, false};
        } else if (!finite(zx) || !finite(zy) || !finite(a) || !finite(b) || !finiteBound(e)) {
            return {n, false};
        }
        const B wzx = BK::signedFrom(zx), wzy = BK::signedFrom(zy);
        n2z = wzx * wzx + wzy * wzy;
        const B lz = BK::from(zx) + BK::from(zy);
        const B lZn = BK::from(ref.x[m]) + BK::from(ref.y[m]);
        const B r = (refErr[m] + uS * lZn + etaS2 + e + u2 * lz + eta2) * safe;
        if (observer) {
            trace::report(*observer, K::arithmetic, jumps, move, n, length, zx, zy, r, fill, m, a, b, e, cx, cy);
            move = trace::Move::Step;
            length = 1;
            fill = 0;
        }
        Decision d = quickInside(n2z, r) ? Decision::Inside : escapeTest(n2z, r);
        if (d == Decision::Unknown)
            d = exactEscapeTest(zx, zy, r);
        switch (d) {
        case Decision::Escaped:
            return {n, true, nearestDouble(n2z)};
        case Decision::Unknown:
            return {.count = n,
                    .decided = false,
                    .escapes = aboveTwo(n2z, r),
                    .byReference = lessMagnitude(r, twiceBound(refErr[m]))};
        case Decision::Inside:
            break;
        }
        const B wa = BK::signedFrom(a), wb = BK::signedFrom(b);
        if (lessMagnitude(n2z, wa * wa + wb * wb)) {
            // Rebase: the orbit came closer to 0 than its offset.
            a = zx;
            b = zy;
            e = r;
            m = 0;
            move = trace::Move::Rebase;
        }
        if (n >= nextProof && m == last) {
            if (interiorProof(a, b, e, m, n2z))
                return {.count = limit, .decided = true, .proven = true};
            nextProof = 2 * n;
        }
    }
    return {limit, true};
}

// A point of a view whose offsets start below double's range: followed in T until its offset
// reaches handoffSize (where `hand`), then in double.
template <class T, class B, class S>
Outcome Reference::follow(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, bool hand,
                          const std::atomic<bool> *stop, Pass how) const
{
    Resume resume;
    const Outcome o =
        perturb<T, B, S>(dcxExact, dcyExact, jumps, stop, nullptr, hand && !refD.x.empty() ? &resume : nullptr, how);
    if (!o.handed)
        return o;
    return perturb<double, double, double>(dcxExact, dcyExact, jumps, stop, &resume, nullptr, how);
}

template Outcome Reference::perturb<double, double, double>(const mpfr_t, const mpfr_t, bool, const std::atomic<bool> *,
                                                            const Resume *, Resume *, Pass) const;
template Outcome Reference::perturb<Quad, long double, Quad>(const mpfr_t, const mpfr_t, bool,
                                                             const std::atomic<bool> *, const Resume *, Resume *,
                                                             Pass) const;
template Outcome Reference::follow<long double, long double, long double>(const mpfr_t, const mpfr_t, bool, bool,
                                                                          const std::atomic<bool> *, Pass) const;
template Outcome Reference::follow<long double, long double, double>(const mpfr_t, const mpfr_t, bool, bool,
                                                                     const std::atomic<bool> *, Pass) const;
template Outcome Reference::follow<Wide, Wide, double>(const mpfr_t, const mpfr_t, bool, bool,
                                                       const std::atomic<bool> *, Pass) const;

} // namespace mb::deep
