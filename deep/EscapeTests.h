#pragma once

// The escape test of every stage: |z|^2 > 8 decided for the exact z within a bound of the computed
// one, only when the whole disc lies on one side of the circle.

#include "NumberTypes.h"

#include <mpfr.h>

namespace mb::deep {

enum class Decision { Inside, Escaped, Unknown };

// Decides |z|^2 > 8 for the exact z with |z - computed| <= r, where n2 is the computed |z|^2
// (a few roundings off): only when the whole disc lies on one side.
template <class B> Decision escapeTest(B n2, B r)
{
    const double rr = roundUpToDouble(r);
    if (!(rr < 1))
        return Decision::Unknown;
    const double hi = (std::sqrt(roundUpToDouble(n2) * (1 + 0x1p-45)) * (1 + 0x1p-50) + rr) * (1 + 0x1p-50);
    if (hi * hi * (1 + 0x1p-50) < 8)
        return Decision::Inside;
    const double lo = (std::sqrt(roundDownToDouble(n2) * (1 - 0x1p-45)) * (1 - 0x1p-50) - rr) * (1 - 0x1p-50);
    if (lo > 0 && lo * lo * (1 - 0x1p-50) > 8)
        return Decision::Escaped;
    return Decision::Unknown;
}

// True where every z within r of the computed one (|z|^2 computed as n2) has |z| > 2: then c lies
// outside the set (|c| > 2 escapes itself, and with |c| <= 2 < |z| the orbit grows without end).
template <class B> bool aboveTwo(B n2, B r)
{
    const double rr = roundUpToDouble(r);
    if (!(rr < 1))
        return false;
    const double lo = (std::sqrt(roundDownToDouble(n2) * (1 - 0x1p-45)) * (1 - 0x1p-50) - rr) * (1 - 0x1p-50);
    return lo > 2;
}

// escapeTest without double's slack: x + iy is the computed z (exact), r bounds the exact z's
// distance from it. |x + iy|^2 is formed at twice the precision of its parts and every step after
// it is rounded outward, so the test stays open only within a relative 2^-(2 p + 64) of the circle
// beyond the error disc itself: a point that is not exactly on |z|^2 = 8 is decided once its
// arithmetic is precise enough.
Decision escapeTestMpfr(mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr r);

// The same for a computed z of a hardware type where the quick test stayed open.
template <class T, class B> Decision exactEscapeTest(T zx, T zy, B r)
{
    mpfr_t x, y, rr;
    mpfr_init2(x, 128);
    mpfr_init2(y, 128);
    mpfr_init2(rr, 64);
    setExact(x, zx);
    setExact(y, zy);
    setExact(rr, r);
    const Decision d = escapeTestMpfr(x, y, rr);
    mpfr_clear(x);
    mpfr_clear(y);
    mpfr_clear(rr);
    return d;
}

// The common case of escapeTest's Inside without its roundings: sqrt 7 + 0.1 is far below sqrt 8.
inline bool quickInside(double n2, double r)
{
    return n2 <= 7 && r <= 0.1;
}
inline bool quickInside(long double n2, long double r)
{
    return n2 <= 7 && r <= 0.1L;
}
inline bool quickInside(Wide n2, Wide r)
{
    return lessMagnitude(n2, Wide(7.0)) && lessMagnitude(r, Wide(0.1));
}

} // namespace mb::deep
