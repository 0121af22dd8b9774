#pragma once

// |x + iy| rounded up, for the multipliers of the jump tables: a bound multiplied by |A| instead of
// |A_x| + |A_y| (up to sqrt 2 times |A|) keeps its ratio to the offset over thousands of jumps,
// where the sum of parts made it grow by that factor at every jump.

#include "WideFloat.h"

#include <algorithm>
#include <cmath>

namespace mb::deep {

// x87 extended: where the larger part lies far from both ends of the range, directly (the smaller
// one's square, where it falls into the subnormals, loses at most 2^-16445, which the floor added
// covers); else the larger part scaled to [0.5, 1), so that neither square overflows nor the
// larger one underflows. The four roundings (two squares, the sum, the root) take at most 2^-62
// of the result together; the factor adds 2^-60. A smaller part that falls into the subnormals
// when scaled loses at most 2^-16445 against a result of at least 0.5. Values too small to scale
// back give a bound above them (2^-16298 >= sqrt 2 max(|x|, |y|)); values too large give infinity.
inline long double modulusUp(long double x, long double y)
{
    const long double ax = std::fabs(x), ay = std::fabs(y);
    const long double hi = std::max(ax, ay), lo = std::min(ax, ay);
    if (hi == 0)
        return 0;
    if (hi > 0x1p-8000L && hi < 0x1p8000L) // neither square leaves the normal range where it matters
        return std::sqrt(hi * hi + lo * lo) * (1 + 0x1p-60L) + 0x1p-16300L;
    if (!std::isfinite(hi) || !(lo == lo))
        return HUGE_VALL;
    int k = 0;
    const long double hs = std::frexp(hi, &k);
    if (k < -16300)
        return 0x1p-16298L;
    const long double ls = std::ldexp(lo, -k);
    const long double r = std::sqrt(hs * hs + ls * ls) * (1 + 0x1p-60L);
    return std::ldexp(r, k);
}
// Doubles and their squares lie far inside x87's range: no scaling.
inline long double modulusUp(double x, double y)
{
    const long double lx = x, ly = y; // exact
    return std::sqrt(lx * lx + ly * ly) * (1 + 0x1p-60L);
}
// binary128 parts, rounded to x87 upward first (no table of that type is built; kept sound anyway).
inline long double modulusUp(__float128 x, __float128 y)
{
    const auto up = [](__float128 v) {
        const long double a = std::fabs((long double)v);
        return a * (1 + 0x1p-62L) + 0x1p-16400L;
    };
    return modulusUp(up(x), up(y));
}
// The wide type: its exponent does not overflow, and the five roundings of 53 bits stay far below
// the factor's 2^-45.
inline Wide modulusUp(Wide x, Wide y)
{
    return sqrtWide(x * x + y * y) * Wide(1 + 0x1p-45);
}

} // namespace mb::deep
