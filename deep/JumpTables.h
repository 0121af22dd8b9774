#pragma once

// The jump tables: runs of 2^k steps of the perturbation along the reference as one linear map
// (bilinear approximation) with rigorous bounds on what the map leaves out.

#include "NumberTypes.h"

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace mb::deep {

// A run of l = 2^k steps of the perturbation from reference step m as one linear map: for every
// exact offset delta_m with |delta_m| <= R and every |dc| <= rho (the largest offset of the view),
//   exact delta_{m+l} = A delta_m + B dc + q  with
//   |q| <= omega + alpha |delta_m| + beta |dc| + qa |delta_m|^2 + qb |delta_m| |dc| + qc |dc|^2,
// and every z between (steps m+1 .. m+l-1) lies certainly inside |z|^2 <= 8, so that no escape
// test is skipped that could have decided. A and B are the stored values (rounded products of the
// stored reference); alpha and beta hold what their rounding and the reference's error add. Norms
// are |x| + |y| (not below the modulus). A run is kept only where its quadratic terms stay below
// 2^blaAccuracyBits units of rounding of its linear ones (a jump adds an error a little above rounding).
template <class T, class B> struct BlaNode {
    T ax, ay, bx, by;
    B R, omega, alpha, beta, qa, qb, qc;
};

// A run as a table keeps it: what a jump reads (its radius is in the table's radii), x87 values in 10 bytes.
template <class T, class B> struct BlaEntry {
    Stored<T> sax, say, sbx, sby;
    Stored<B> somega, salpha, sbeta, sqa, sqb, sqc;
    BlaEntry() = default;
    explicit BlaEntry(const BlaNode<T, B> &n)
        : sax(pack(n.ax)), say(pack(n.ay)), sbx(pack(n.bx)), sby(pack(n.by)), somega(pack(n.omega)),
          salpha(pack(n.alpha)), sbeta(pack(n.beta)), sqa(pack(n.qa)), sqb(pack(n.qb)), sqc(pack(n.qc))
    {
    }
    T ax() const { return unpack(sax); }
    T ay() const { return unpack(say); }
    T bx() const { return unpack(sbx); }
    T by() const { return unpack(sby); }
    B omega() const { return unpack(somega); }
    B alpha() const { return unpack(salpha); }
    B beta() const { return unpack(sbeta); }
    B qa() const { return unpack(sqa); }
    B qb() const { return unpack(sqb); }
    B qc() const { return unpack(sqc); }
};

// A double table's run as a jump reads it, all in double: the bound's coefficients that carry a
// length are kept in units of the table's scale 2^s (omega 2^-s; qa, qb and qc, which go like
// 1 / R^2, 2^s), so that neither they nor the offsets' squares leave double's range on views far
// below 1e-154, each rounded up, with the moduli |A| and |B| rounded up as well. A run whose scaled
// values do not fit in double is not usable (its radius is kept as 0).
template <> struct BlaEntry<double, long double> {
    double ax, ay, bx, by;
    double an, bn, omega, alpha, beta, qa, qb, qc;
    BlaEntry() = default;
    BlaEntry(const BlaNode<double, long double> &n, int scale);
    bool usable() const;
};

// The bound on the offset's error after a jump over the run `n` of a double table with scale 2^s
// (down = 2^s): ld and e are the offset's size |x| + |y| and its bound before it, sc a bound on the
// point's |dc|, dcError on |dc rounded - dc| and ldc the rounded dc's size, all five in units of
// 2^s (exact: scaled by a power of 2). From the run's claim, |exact d' - A d - B dc| <= q(|delta|,
// |dc|) with |delta| <= r = ld + e, the stored A and B applied to the computed d and dc rounded
// (four products and three sums, within 6.25 units of their magnitudes |A| ld + |B| ldc):
//   e' = |A| e + q(r, sc) + |B| dcError + 6.25 u (|A| ld + |B| ldc) + 10 eta,
// evaluated in double: fewer than 20 roundings to nearest on any path, each within a relative
// 2^-53 (the factor 1 + 2^-45 covers them), and products falling into the subnormals lose at most
// 2^-1075 each in units of 2^s, r at most 8 times that once scaled back, which the floor 2^-1060
// added covers, as it covers the loss of scaling the sum back.
// The run's claim q(r, sc) with r = ld + e, in units of 2^s as above.
inline double scaledJumpRemainder(const BlaEntry<double, long double> &n, double ld, double e, double sc)
{
    constexpr double safe = 1 + 0x1p-45;
    const double r = (ld + e) * safe;
    return n.omega + r * (n.alpha + n.qa * r + n.qb * sc) + sc * (n.beta + n.qc * sc);
}

inline double scaledJumpBound(const BlaEntry<double, long double> &n, double ld, double e, double sc, double dcError,
                              double ldc, double down)
{
    constexpr double safe = 1 + 0x1p-45;
    constexpr double stepRounding = 6.25 * 0x1p-53;
    // 10 eta of the step (eta = 2^-1074 + 2^-16300 + 2^-1060, rounded up) and the floor.
    constexpr double floor = 11 * 0x1p-1074 + 11 * 0x1p-1060;
    const double q = scaledJumpRemainder(n, ld, e, sc);
    const double sum = n.an * e + q + n.bn * dcError + stepRounding * (n.an * ld + n.bn * ldc);
    return (sum * down + floor) * safe;
}

// Below this many steps the double table's runs of 8 steps take at most 7 MB.
inline constexpr int64_t fewerLevelsFrom = int64_t(1) << 19;

template <class T, class B> struct BlaTable {
    // Runs of 2^firstLevel steps and longer are kept: from 8 steps on, but from 16 in the double
    // table of a long reference (fewerLevelsFrom steps and more), which every view holds: half its
    // runs, for a few more single steps before a jump (a tenth more time on the Flake's view).
    int firstLevel = 3;
    // The exponent s of the double table's scale 2^s (BlaEntry<double, long double>): about the
    // views' largest |dc|, within [-900, 0].
    int scale = 0;
    std::vector<std::vector<BlaEntry<T, B>>> levels; // levels[k - firstLevel]: runs of 2^k steps from 1 + j 2^k
    // The radii again, packed, for the search of the longest run that takes an offset (one cache
    // line holds eight of them where the nodes take three lines each); for double views as doubles
    // rounded down, compared in double.
    using Radius = std::conditional_t<std::is_same_v<T, double>, double, B>;
    std::vector<std::vector<Radius>> radii;
    std::size_t bytes() const
    {
        std::size_t b = 0;
        for (const auto &l : levels)
            b += l.size() * (sizeof(BlaEntry<T, B>) + sizeof(Radius));
        return b;
    }
    // The runs' first level for a reference of `steps` steps, and their memory for each step.
    static int firstLevelFor(int64_t steps) { return std::is_same_v<T, double> && steps >= fewerLevelsFrom ? 4 : 3; }
    static std::size_t bytesPerStep(int64_t steps) { return bytesPerStepFrom(firstLevelFor(steps)); }
    static std::size_t bytesPerStepFrom(int first)
    {
        return ((sizeof(BlaEntry<T, B>) + sizeof(Radius)) * 2 >> first) + 1;
    }
};

// The bounds of the jump tables: x87 extended (wide enough for their coefficients, which grow like
// 1 / radius^2) but for the wide type's views.
template <class T> using TableBound = std::conditional_t<std::is_same_v<T, Wide>, Wide, long double>;

const int blaAccuracyBits = 26;

// Builds `table` from the stored reference `ref` (steps 0..last, in T or a type T holds exactly)
// with its error bounds `refErr`, (upper bounds, in B or a type B holds exactly) for views whose
// offsets stay within rho: runs of one step, merged pairwise, each run as soon as its two halves
// are there, so that only the runs kept (of 2^first steps and longer; 0: firstLevelFor) are held.
// False: the raised stop flag ended it (the table is then incomplete).
template <class T, class B, class S, class E>
bool buildJumpTable(BlaTable<T, B> &table, const Orbit<S> &ref, const std::vector<E> &refErr, Wide rho, int64_t last,
                    const std::atomic<bool> *stop, int first = 0);

} // namespace mb::deep
