#pragma once

// A binary float with a double mantissa and a 64-bit exponent: the value m * 2^e with m in
// [0.5, 1) or 0. Each operation rounds once to 53 bits, like double, but its range reaches far
// past the extended format's 1e-4932, so neither the orbit offsets of the deepest views nor the
// error bounds of any view underflow.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mb::deep {

struct Wide {
    double m = 0;
    int64_t e = 0;

    Wide() = default;
    static Wide raw(double m, int64_t e)
    {
        Wide w;
        int k = 0;
        w.m = std::frexp(m, &k);
        w.e = w.m == 0 ? 0 : e + k;
        return w;
    }
    explicit Wide(double x) { *this = raw(x, 0); }
    explicit Wide(long double x)
    {
        int k = 0;
        const long double f = std::frexp(x, &k);
        *this = raw(double(f), k); // one rounding of the mantissa to 53 bits
    }

    // Exponents past +-2^62 stay there: a bound that large is no bound at all, and one that small is
    // nothing, and neither may wrap round into an ordinary value.
    static int64_t exponentSum(int64_t a, int64_t b)
    {
        constexpr int64_t far = int64_t(1) << 62;
        int64_t sum = 0;
        if (__builtin_add_overflow(a, b, &sum))
            return a > 0 ? far : -far; // both of a's sign
        return std::clamp(sum, -far, far);
    }
    friend Wide operator*(Wide a, Wide b) { return raw(a.m * b.m, exponentSum(a.e, b.e)); }
    friend Wide operator+(Wide a, Wide b)
    {
        if (a.m == 0)
            return b;
        if (b.m == 0)
            return a;
        if (a.e < b.e)
            std::swap(a, b);
        const int64_t d = a.e - b.e;
        if (d > 1100) // b is below a's last bit by far more than a rounding
            return a;
        return raw(a.m + std::ldexp(b.m, -int(d)), a.e);
    }
    friend Wide operator/(Wide a, Wide b)
    {
        return a.m == 0 ? a : raw(a.m / b.m, exponentSum(a.e, -b.e)); // |b.e| <= 2^62
    }
    friend Wide operator-(Wide a) { return Wide::raw(-a.m, a.e); }
    friend Wide operator-(Wide a, Wide b) { return a + (-b); }
    Wide twice() const { return m == 0 ? *this : raw(m, e + 1); }
    bool finite() const { return std::isfinite(m); }
    bool zero() const { return m == 0; }
};

inline Wide abs(Wide a)
{
    a.m = std::fabs(a.m);
    return a;
}

// Order of two values that are not negative.
inline bool lessMagnitude(Wide a, Wide b)
{
    if (a.m == 0)
        return b.m != 0;
    if (b.m == 0)
        return false;
    if (a.e != b.e)
        return a.e < b.e;
    return a.m < b.m;
}

// The square root of a value that is not negative, rounded once.
inline Wide sqrtWide(Wide a)
{
    if (a.m == 0)
        return a;
    if (a.e % 2 != 0)
        return Wide::raw(std::sqrt(a.m * 2), (a.e - 1) / 2);
    return Wide::raw(std::sqrt(a.m), a.e / 2);
}

// A double not below (Up) or not above (Down) a non-negative value; a value past double's range
// gives infinity (Up) or the largest double (Down), one below it 2^-1000 (Up) or 0 (Down).
inline double roundUpToDouble(Wide a)
{
    if (a.m == 0)
        return 0;
    if (a.e > 1000)
        return HUGE_VAL;
    if (a.e < -1000)
        return std::ldexp(1.0, -1000);
    return std::ldexp(a.m, int(a.e)) * (1 + 0x1p-52);
}
inline double roundDownToDouble(Wide a)
{
    if (a.m == 0 || a.e < -1000)
        return 0;
    if (a.e > 1000)
        return 0x1p1000;
    return std::ldexp(a.m, int(a.e)) * (1 - 0x1p-52);
}

} // namespace mb::deep
