#include "JumpTables.h"

#include "DeepModulus.h"

#include <algorithm>
#include <bit>

namespace mb::deep {

namespace {
bool stopped(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}
} // namespace

BlaEntry<double, long double>::BlaEntry(const BlaNode<double, long double> &n, int scale)
    : ax(n.ax), ay(n.ay), bx(n.bx), by(n.by), an(boundUpToDouble(modulusUp(n.ax, n.ay))),
      bn(boundUpToDouble(modulusUp(n.bx, n.by))), omega(boundUpToDouble(std::ldexp(n.omega, -scale))),
      alpha(boundUpToDouble(n.alpha)), beta(boundUpToDouble(n.beta)), qa(boundUpToDouble(std::ldexp(n.qa, scale))),
      qb(boundUpToDouble(std::ldexp(n.qb, scale))), qc(boundUpToDouble(std::ldexp(n.qc, scale)))
{
}

bool BlaEntry<double, long double>::usable() const
{
    for (const double v : {an, bn, omega, alpha, beta, qa, qb, qc})
        if (!(v < 0x1p1000))
            return false;
    return true;
}

template <class T, class B, class S, class E>
bool buildJumpTable(BlaTable<T, B> &table, const Orbit<S> &stored, const std::vector<E> &refErr, Wide rho, int64_t last,
                    const std::atomic<bool> *stop, int first)
{
    using K = Kind<T>;
    using BK = BoundKind<B>;
    using Node = BlaNode<T, B>;
    table.levels.clear();
    table.radii.clear();
    table.firstLevel = first > 0 ? first : BlaTable<T, B>::firstLevelFor(last + 1);
    table.scale = rho.m == 0 ? 0 : int(std::clamp<int64_t>(rho.e, -900, 0));
    const OrbitRead<T, S> ref(stored);
    const B u = BK::of(K::unit());
    const B eta = BK::of(K::eta()) + BK::floor();
    // The stored reference's rounding (to nearest in S) and its subnormals' gap.
    const B uS = BK::of(Kind<S>::unit());
    const B etaS2 = twiceBound(BK::of(Kind<S>::eta()) + BK::floor());
    const B safe = BK::number(1 + 0x1p-45);
    const B down = BK::number(1 - 0x1p-45);
    const B zero = BK::number(0);
    const B rhoB = BK::of(rho);
    // binary128's runs may leave out more of their 113 bits: 2^-60 of the linear terms is still far
    // below what a 64-bit type's step rounds, and a radius of 2^-86 would hold almost no offset.
    const B accuracy = u * BK::number(std::ldexp(1.0, std::is_same_v<T, Quad> ? 52 : blaAccuracyBits));
    const B gamma = BK::number(8.0) * u; // a complex product and a sum, rounded, with room
    const B eta16 = BK::number(16.0) * eta;
    const B radius = BK::number(std::sqrt(8.0) * (1 - 0x1p-40));
    const auto norm = [](T x, T y) { return BK::from(x) + BK::from(y); };
    // The multipliers' moduli, rounded up: a bound passed through k runs then grows with the product
    // of the |A|, not of the |A_x| + |A_y|, which are up to sqrt 2 times larger each.
    const auto modulus = [](T x, T y) { return B(modulusUp(x, y)); };
    const auto zeta = [&](int64_t k) { return loadedBound<B>(refErr[k]) + uS * norm(ref.x[k], ref.y[k]) + etaS2; };
    // How far from its reference point z_k may be while certainly inside: sqrt 8 - |Z_k| - zeta_k.
    const auto margin = [&](int64_t k) {
        const B X = BK::signedFrom(ref.x[k]), Y = BK::signedFrom(ref.y[k]);
        const B size = sqrtBound(X * X + Y * Y) * safe + zeta(k);
        return lessMagnitude(size, radius) ? (radius - size) * down : zero;
    };
    const auto useless = [&](Node &n) {
        if (!finiteBound(n.R) || !finiteBound(n.omega) || !finiteBound(n.alpha) || !finiteBound(n.beta) ||
            !finiteBound(n.qa) || !finiteBound(n.qb) || !finiteBound(n.qc) || !finite(n.ax) || !finite(n.ay) ||
            !finite(n.bx) || !finite(n.by))
            n.R = zero;
    };
    const auto single = [&](int64_t k) {
        Node n;
        n.ax = twice(ref.x[k]);
        n.ay = twice(ref.y[k]);
        n.bx = T(1.0);
        n.by = T(0.0);
        n.omega = zero;
        n.alpha = twiceBound(zeta(k)) * safe;
        n.beta = zero;
        n.qa = BK::number(1.0);
        n.qb = zero;
        n.qc = zero;
        n.R = accuracy * modulus(n.ax, n.ay) * down;
        useless(n);
        return n;
    };
    // n1 from step m, then n2 from the step `junction` where n1 ends.
    const auto merge = [&](const Node &n1, const Node &n2, int64_t junction) {
        Node n;
        if (!lessMagnitude(zero, n1.R) || !lessMagnitude(zero, n2.R)) {
            n = n1;
            n.R = zero;
            return n;
        }
        const B a1 = modulus(n1.ax, n1.ay), b1 = modulus(n1.bx, n1.by);
        const B a2 = modulus(n2.ax, n2.ay), b2 = modulus(n2.bx, n2.by);
        // |delta at the junction| <= p |delta_m| + q |dc| + omega1
        const B p = (a1 + n1.alpha + n1.qa * n1.R) * safe;
        const B q = (b1 + n1.beta + n1.qb * n1.R + n1.qc * rhoB) * safe;
        n.ax = n2.ax * n1.ax - n2.ay * n1.ay;
        n.ay = n2.ax * n1.ay + n2.ay * n1.ax;
        n.bx = (n2.ax * n1.bx - n2.ay * n1.by) + n2.bx;
        n.by = (n2.ax * n1.by + n2.ay * n1.bx) + n2.by;
        const B an = modulus(n.ax, n.ay), bn = modulus(n.bx, n.by);
        // The radius: within n1's, and the junction's offset within n2's radius and certainly inside.
        B limit2 = lessMagnitude(n2.R, margin(junction)) ? n2.R : margin(junction);
        const B used = (q * rhoB + n1.omega) * safe;
        B R = zero;
        if (lessMagnitude(used, limit2))
            R = (limit2 - used) * down * down / (p * safe);
        if (lessMagnitude(n1.R, R))
            R = n1.R;
        const B xr = (p * R + q * rhoB + n1.omega) * safe;
        n.alpha = (a2 * n1.alpha + n2.alpha * p + gamma * a2 * a1) * safe;
        n.beta = (a2 * n1.beta + n2.alpha * q + n2.beta + gamma * (a2 * b1 + b2)) * safe;
        n.omega = (a2 * n1.omega + n2.omega + n2.alpha * n1.omega + n2.qa * n1.omega * (twiceBound(xr) + n1.omega) +
                   n2.qb * n1.omega * rhoB + eta16) *
                  safe;
        n.qa = (a2 * n1.qa + n2.qa * p * p) * safe;
        n.qb = (a2 * n1.qb + twiceBound(n2.qa * p * q) + n2.qb * p) * safe;
        n.qc = (a2 * n1.qc + n2.qa * q * q + n2.qb * q + n2.qc) * safe;
        // Kept only where the quadratic terms stay small beside the linear ones.
        const B cap = accuracy * an / n.qa;
        if (lessMagnitude(cap, R))
            R = cap;
        if (lessMagnitude(accuracy * an, n.qb * rhoB) || lessMagnitude(accuracy * bn, n.qc * rhoB))
            R = zero;
        n.R = R;
        useless(n);
        return n;
    };

    // A stop is looked at every 2^16 runs: a few milliseconds of merging.
    constexpr std::size_t stopEvery = std::size_t(1) << 16;
    // The runs of each level: c_1 = (last - 1) / 2 of two steps from 1, 3, 5, ..., then
    // c_{k+1} = c_k / 2 (a last run without its neighbour stays unmerged).
    std::vector<int64_t> count{0, last >= 3 ? (last - 1) / 2 : 0};
    while (count.back() > 1)
        count.push_back(count.back() / 2);
    for (std::size_t k = table.firstLevel; k < count.size() && count[k] > 0; ++k) {
        table.levels.emplace_back().reserve(std::size_t(count[k]));
        table.radii.emplace_back().reserve(std::size_t(count[k]));
    }
    // The left halves waiting for their right neighbours, one a level.
    std::vector<Node> pending(count.size() + 1);
    const auto keep = [&](const Node &node, std::size_t k) {
        if (k < std::size_t(table.firstLevel))
            return;
        if constexpr (std::is_same_v<T, double>) {
            const BlaEntry<T, B> &entry = table.levels[k - table.firstLevel].emplace_back(node, table.scale);
            // a double not above it
            table.radii[k - table.firstLevel].push_back(entry.usable() ? roundDownToDouble(node.R) : 0.0);
        } else {
            table.levels[k - table.firstLevel].emplace_back(node);
            table.radii[k - table.firstLevel].push_back(node.R);
        }
    };
    for (int64_t m = 1; m + 2 <= last; m += 2) {
        if (std::size_t(m) % (2 * stopEvery) == 1 && stopped(stop))
            return false;
        Node node = merge(single(m), single(m + 1), m + 1);
        int64_t j = (m - 1) / 2; // its index in level k
        for (std::size_t k = 1;; ++k) {
            keep(node, k);
            if (j % 2 == 0) {
                pending[k] = node;
                break;
            }
            // The right half of a run of 2^(k+1) steps, which starts where it starts.
            node = merge(pending[k], node, 1 + j * (int64_t(1) << k));
            j /= 2;
        }
    }
    return true;
}

template bool buildJumpTable(BlaTable<double, long double> &, const Orbit<double> &, const std::vector<double> &, Wide,
                             int64_t, const std::atomic<bool> *, int);
template bool buildJumpTable(BlaTable<long double, long double> &, const Orbit<long double> &,
                             const std::vector<long double> &, Wide, int64_t, const std::atomic<bool> *, int);
template bool buildJumpTable(BlaTable<long double, long double> &, const Orbit<double> &, const std::vector<double> &,
                             Wide, int64_t, const std::atomic<bool> *, int);
template bool buildJumpTable(BlaTable<Wide, Wide> &, const Orbit<double> &, const std::vector<double> &, Wide, int64_t,
                             const std::atomic<bool> *, int);
template bool buildJumpTable(BlaTable<Quad, long double> &, const Orbit<Quad> &, const std::vector<long double> &, Wide,
                             int64_t, const std::atomic<bool> *, int);

} // namespace mb::deep
