#pragma once

// How the engine reports to a test's observer (DeepTrace.h): each claimed bound with the values
// it claims for, exactly in MPFR.

#include "DeepTrace.h"
#include "NumberTypes.h"

#include <gmpxx.h>

namespace mb::deep::trace {

// The observer of the points counted on this thread (observe()), or null.
extern thread_local const Observer *current;

inline double ratio(double a, double b)
{
    return a / b;
}
inline double ratio(long double a, long double b)
{
    return double(a / b);
}
inline double ratio(Wide a, Wide b)
{
    return nearestDouble(a / b);
}

template <class T, class B>
void report(const Observer &observer, Arithmetic by, bool jumps, Move move, int64_t n, int64_t length, T zx, T zy,
            B bound, double fill, int64_t m, T a, T b, B e, const mpq_class &cx, const mpq_class &cy)
{
    mpfr_t x, y, r, dx, dy, re;
    for (mpfr_ptr v : {x, y, dx, dy})
        mpfr_init2(v, 128);
    mpfr_init2(r, 64);
    mpfr_init2(re, 64);
    setExact(x, zx);
    setExact(y, zy);
    setExact(r, bound);
    setExact(dx, a);
    setExact(dy, b);
    setExact(re, e);
    observer(Event{by, jumps, move, n, length, x, y, r, fill, m, dx, dy, re, cx.get_mpq_t(), cy.get_mpq_t()});
    for (mpfr_ptr v : {x, y, dx, dy, r, re})
        mpfr_clear(v);
}

} // namespace mb::deep::trace
