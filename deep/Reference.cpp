#include "Reference.h"

namespace mb::deep {

// The orbit of C in MPFR at P bits, rounded to nearest at every operation; its error bound grows by
//   E' = E (2 |Z| + E) + rounding of the step,
// and each step is stored, rounded to nearest, in every type the view's points go in.
bool Reference::compute(const std::function<void(int64_t, int64_t)> &progress, const std::atomic<bool> *stop)
{
    Reference &s = *this;
    const int P = s.bits;
    // What a stopped computation left (a later one starts afresh).
    s.refD = {};
    s.refL = {};
    s.refW = {};
    s.refQ = {};
    s.refError.clear();
    s.refErrorExtended.clear();
    s.refErrorDouble.clear();
    mpfr_t x, y, t, u, px, py;
    for (mpfr_ptr v : {x, y, t, u, px, py})
        mpfr_init2(v, P);
    mpfr_set_q(px, s.cx.get_mpq_t(), MPFR_RNDN); // exact: C has P bits
    mpfr_set_q(py, s.cy.get_mpq_t(), MPFR_RNDN);
    mpfr_set_zero(x, 1);
    mpfr_set_zero(y, 1);
    const bool useD = s.uses(Arithmetic::Double), useL = s.uses(Arithmetic::Extended), useW = s.uses(Arithmetic::Wide);
    const bool useQ = s.uses(Arithmetic::Quad);
    const Wide unit = Wide::raw(1, -P);
    const Wide lc = abs(wideOf(px)) + abs(wideOf(py));
    Wide error, closest;
    bool stopped = false;
    try {
        for (int64_t n = 0;; ++n) {
            if (useD) {
                s.refD.x.push_back(Kind<double>::from(x));
                s.refD.y.push_back(Kind<double>::from(y));
            }
            if (useL) {
                s.refL.x.push_back(Kind<long double>::from(x));
                s.refL.y.push_back(Kind<long double>::from(y));
            }
            if (useW) {
                s.refW.x.push_back(Kind<Wide>::from(x));
                s.refW.y.push_back(Kind<Wide>::from(y));
            }
            if (useQ) {
                s.refQ.x.push_back(Kind<Quad>::from(x));
                s.refQ.y.push_back(Kind<Quad>::from(y));
            }
            s.refError.push_back(error);
            const Wide wx = wideOf(x), wy = wideOf(y);
            const Wide n2 = wx * wx + wy * wy;
            if (n == s.limit || !lessMagnitude(n2, Wide(8.0))) {
                s.last = n;
                break;
            }
            if (n >= 2 && lessMagnitude(n2 * Wide(0x1p80), closest)) {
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
            mpfr_sqr(t, x, MPFR_RNDN);
            mpfr_sqr(u, y, MPFR_RNDN);
            mpfr_sub(t, t, u, MPFR_RNDN);
            mpfr_mul(y, x, y, MPFR_RNDN);
            mpfr_mul_2ui(y, y, 1, MPFR_RNDN);
            mpfr_add(y, y, py, MPFR_RNDN);
            mpfr_add(x, t, px, MPFR_RNDN);
            error = (error * ((sqrtWide(n2) * safety).twice() + error) + Wide(8.0) * unit * (lz * lz + lc)) * safety;
        }
    } catch (...) {
        for (mpfr_ptr v : {x, y, t, u, px, py})
            mpfr_clear(v);
        throw;
    }
    for (mpfr_ptr v : {x, y, t, u, px, py})
        mpfr_clear(v);
    if (stopped)
        return false;
    if (useD || useL || useQ) {
        s.refErrorExtended.reserve(s.refError.size());
        for (const Wide &w : s.refError)
            s.refErrorExtended.push_back(boundUpToExtended(w));
    }
    if (useD) {
        s.refErrorDouble.reserve(s.refError.size());
        for (const Wide &w : s.refError)
            s.refErrorDouble.push_back(boundUpToDouble(w));
    }
    if (s.options.bilinear) {
        if (useD && !buildJumpTable(s.blaD, s.refD, s.refErrorExtended, s.rho, s.last, stop))
            return false;
        if (useL && !buildJumpTable(s.blaL, s.refL, s.refErrorExtended, s.rho, s.last, stop))
            return false;
        if (useW && !buildJumpTable(s.blaW, s.refW, s.refError, s.rho, s.last, stop))
            return false;
        // At most half the limit's steps: the memory reckoned per step for the limit still holds.
        if (useQ && s.period > 0 && s.period <= s.limit / 2 &&
            !buildJumpTable(s.blaQ, s.refQ, s.refErrorExtended, s.rho, s.last, stop))
            return false;
    }
    if (progress)
        progress(s.limit, s.limit);
    s.prepared = true;
    return true;
}

std::size_t Reference::bytesPerStep() const
{
    // The orbit and its error bounds, then the jump tables: about one run for every four steps of
    // each type kept, and while a table is built its runs of 2 and 4 steps besides (three for
    // every four steps), one table at a time.
    const bool d = uses(Arithmetic::Double), l = uses(Arithmetic::Extended), w = uses(Arithmetic::Wide);
    std::size_t b = sizeof(Wide);
    if (d)
        b += 2 * sizeof(double) + sizeof(double);
    if (d || l)
        b += sizeof(long double);
    if (l)
        b += 2 * sizeof(long double);
    if (w)
        b += 2 * sizeof(Wide);
    if (uses(Arithmetic::Quad))
        b += 2 * sizeof(Quad);
    if (options.bilinear) {
        std::size_t largest = 0;
        for (const auto &[used, node] :
             {std::pair{d, sizeof(BlaNode<double, long double>)},
              std::pair{l, sizeof(BlaNode<long double, long double>)}, std::pair{w, sizeof(BlaNode<Wide, Wide>)}}) {
            if (used) {
                b += (node + 3) / 4;
                largest = std::max(largest, node);
            }
        }
        b += largest * 3 / 4;
    }
    return b;
}

} // namespace mb::deep
