/*
 * Decides in MPFR which side of |z|^2 = 8 a disc lies on, bounding its farthest point from above,
 * then its nearest from below.
 */
#include "EscapeTests.h"

#include <algorithm>

namespace mb::deep {

Decision escapeTestMpfr(mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr r)
{
    // An infinite x with a finite r would otherwise pass the second test as Escaped.
    if (!mpfr_number_p(r) || !mpfr_number_p(x) || !mpfr_number_p(y))
        return Decision::Unknown;
    // 128-bit parts give p = 320, so their squares, at most 256 bits, are exact.
    const mpfr_prec_t p = 2 * std::max(mpfr_get_prec(x), mpfr_get_prec(y)) + 64;
    mpfr_t s, t;
    mpfr_init2(s, p);
    mpfr_init2(t, p);
    Decision d = Decision::Unknown;
    // (|z| + r)^2 < 8: the whole disc lies inside.
    mpfr_sqr(s, x, MPFR_RNDU);
    mpfr_sqr(t, y, MPFR_RNDU);
    mpfr_add(s, s, t, MPFR_RNDU);
    mpfr_sqrt(s, s, MPFR_RNDU);
    mpfr_add(s, s, r, MPFR_RNDU);
    mpfr_sqr(s, s, MPFR_RNDU);
    if (mpfr_cmp_ui(s, 8) < 0) {
        d = Decision::Inside;
    } else {
        // (|z| - r)^2 > 8 with |z| - r > 0: the whole disc lies outside.
        mpfr_sqr(s, x, MPFR_RNDD);
        mpfr_sqr(t, y, MPFR_RNDD);
        mpfr_add(s, s, t, MPFR_RNDD);
        mpfr_sqrt(s, s, MPFR_RNDD);
        mpfr_sub(s, s, r, MPFR_RNDD);
        // Squaring loses the sign: |z| = 1 and r = 5 give -4, whose square 16 would pass as
        // Escaped.
        if (mpfr_sgn(s) > 0) {
            mpfr_sqr(s, s, MPFR_RNDD);
            if (mpfr_cmp_ui(s, 8) > 0)
                d = Decision::Escaped;
        }
    }
    mpfr_clear(s);
    mpfr_clear(t);
    return d;
}

} // namespace mb::deep
