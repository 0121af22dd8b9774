#include "EscapeTests.h"
#include "Reference.h"
#include "TraceHooks.h"

#include <bit>

namespace mb::deep {

// Follows the point C + dc along the reference in T. The bound e on |d - exact delta| grows by
//   e' = e (2 |Z + d| + e) + 2 zeta (|d| + e) + |dc rounded - dc| + rounding of the step,
// from exact delta' = (2Z + delta) delta + dc, where zeta bounds |stored Z - exact Z|.
template <class T, class B>
Outcome Reference::perturb(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, const std::atomic<bool> *stop,
                           const Resume *from, Resume *handoff) const
{
    using K = Kind<T>;
    using BK = BoundKind<B>;
    const Orbit<T> &ref = orbit<T>();
    const std::vector<B> &refErr = errors<B>();
    const B u = BK::of(K::unit());
    const B eta = BK::of(K::eta()) + BK::floor();
    const B u2 = twiceBound(u);
    const B eta2 = twiceBound(eta);
    const B stepRounding = BK::number(6.25) * u; // gamma_5 of the five roundings on a path, with room
    const B eta10 = BK::number(10.0) * eta;
    const B safe = BK::number(1 + 0x1p-45);

    const T dcx = K::from(dcxExact);
    const T dcy = K::from(dcyExact);
    const B ldc = BK::from(dcx) + BK::from(dcy);
    // Two roundings: to 64 bits, then to T. Where T is wider than 64 bits the first is the larger.
    const B dcError = (std::is_same_v<T, Quad> ? BK::number(0x1p-63) : u2) * ldc + eta2;
    const B sc = (ldc + dcError) * safe; // |exact dc|
    using TB = TableBound<T>;
    using TBK = BoundKind<TB>;
    using Table = BlaTable<T, TB>;
    const Table &table = bla<T, TB>();
    const TB tSafe = TBK::number(1 + 0x1p-45);
    const TB tStepRounding = TBK::number(6.25) * TBK::of(K::unit());
    const TB tEta10 = TBK::number(10.0) * (TBK::of(K::eta()) + TBK::floor() + TBK::of(Wide(BK::floor())));
    const TB tDcError = TB(dcError), tSc = TB(sc), tLdc = TB(ldc);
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
            // The reference ends here: go on from its start with the whole z as offset.
            const T zx = ref.x[m] + a, zy = ref.y[m] + b;
            const B lz = BK::from(zx) + BK::from(zy);
            const B lZ = BK::from(ref.x[m]) + BK::from(ref.y[m]);
            e = (refErr[m] + u * lZ + eta2 + e + u2 * lz + eta2) * safe;
            a = zx;
            b = zy;
            m = 0;
            move = trace::Move::Restart;
        }
        const B ld = BK::from(a) + BK::from(b);
        if constexpr (!std::is_same_v<T, double>) {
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
        bool jumped = false;
        if (jumps && m >= 1 && !table.levels.empty()) {
            // The longest run from step m whose radius takes the offset with its error.
            const int top =
                m == 1 ? int(table.levels.size()) - 1 + Table::firstLevel
                       : std::min(int(table.levels.size()) - 1 + Table::firstLevel, std::countr_zero(uint64_t(m - 1)));
            typename Table::Radius rq{};
            if (top >= Table::firstLevel) {
                if constexpr (std::is_same_v<T, double>)
                    rq = (ld + e) * safe; // B is double here
                else
                    rq = (TB(ld) + TB(e)) * tSafe;
            }
            for (int k = top; k >= Table::firstLevel; --k) {
                const auto &level = table.levels[std::size_t(k - Table::firstLevel)];
                const uint64_t j = uint64_t(m - 1) >> k;
                const int64_t l = int64_t(1) << k;
                if (j >= level.size() || n + l > limit)
                    continue;
                if (!lessMagnitude(rq, table.radii[std::size_t(k - Table::firstLevel)][j]))
                    continue;
                const BlaNode<T, TB> &node = level[j];
                const TB tld = TB(ld), te = TB(e);
                const TB r = (tld + te) * tSafe;
                const TB an = TBK::from(node.ax) + TBK::from(node.ay), bn = TBK::from(node.bx) + TBK::from(node.by);
                const T na = (node.ax * a - node.ay * b) + (node.bx * dcx - node.by * dcy);
                const T nb = (node.ax * b + node.ay * a) + (node.bx * dcy + node.by * dcx);
                const TB q =
                    node.omega + r * (node.alpha + node.qa * r + node.qb * tSc) + tSc * (node.beta + node.qc * tSc);
                e = narrow((an * te + q + bn * tDcError + tStepRounding * (an * tld + bn * tLdc) + tEta10) * tSafe);
                a = na;
                b = nb;
                m += l;
                n += l;
                jumped = true;
                if (observer) {
                    move = trace::Move::Jump;
                    length = l;
                    fill = trace::ratio(rq, table.radii[std::size_t(k - Table::firstLevel)][j]);
                }
                break;
            }
        }
        if (!jumped) {
            const T X = ref.x[m], Y = ref.y[m];
            const B lZ = BK::from(X) + BK::from(Y);
            const B zeta = refErr[m] + u * lZ + eta2;
            // |Z + d| exactly; where |Z + d|^2 fell below the normal range, its square root says
            // little, and the triangle inequality takes over.
            const B sumBound = lessMagnitude(n2z, BK::smallSquare()) ? (lZ + ld) * safe
                                                                     : sqrtBound(n2z) * safe + u2 * (lZ + ld) + eta2;
            const T na = twice(X * a - Y * b) + (a * a - b * b) + dcx;
            const T nb = twice(X * b + Y * a) + twice(a * b) + dcy;
            e = (e * (twiceBound(sumBound) + e) + twiceBound(zeta) * (ld + e) + dcError +
                 stepRounding * (twiceBound(lZ * ld) + ld * ld + ldc) + eta10) *
                safe;
            a = na;
            b = nb;
            ++m;
            ++n;
        }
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
        const B r = (refErr[m] + u * lZn + eta2 + e + u2 * lz + eta2) * safe;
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
            return {n, false};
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
    }
    return {limit, true};
}

// A point of a view whose offsets start below double's range: followed in T until its offset
// reaches handoffSize (where `hand`), then in double.
template <class T, class B>
Outcome Reference::follow(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, bool hand,
                          const std::atomic<bool> *stop) const
{
    Resume resume;
    const Outcome o =
        perturb<T, B>(dcxExact, dcyExact, jumps, stop, nullptr, hand && !refD.x.empty() ? &resume : nullptr);
    if (!o.handed)
        return o;
    return perturb<double, double>(dcxExact, dcyExact, jumps, stop, &resume);
}

template Outcome Reference::perturb<double, double>(const mpfr_t, const mpfr_t, bool, const std::atomic<bool> *,
                                                    const Resume *, Resume *) const;
template Outcome Reference::perturb<Quad, long double>(const mpfr_t, const mpfr_t, bool, const std::atomic<bool> *,
                                                       const Resume *, Resume *) const;
template Outcome Reference::follow<long double, long double>(const mpfr_t, const mpfr_t, bool, bool,
                                                             const std::atomic<bool> *) const;
template Outcome Reference::follow<Wide, Wide>(const mpfr_t, const mpfr_t, bool, bool, const std::atomic<bool> *) const;

} // namespace mb::deep
