#pragma once

#include <bit>
#include <cstdint>

namespace mb {

namespace detail {
struct Log2Entry {
    double invc;  // 1 / c, c the middle of the interval, rounded to double
    double log2c; // -log2(invc), correctly rounded
};
extern const Log2Entry log2Table[256];
struct Log2Log2Entry {
    double invA;
    double log2A;
};
extern const Log2Log2Entry log2Log2Table[32 * 256];

// log2(1 + r) for |r| <= 1 / 511: (r - r^2 / 2 + r^3 / 3 - r^4 / 4 + r^5 / 5) / ln 2, each
// 1 / (k ln 2) rounded to double; the first term left out, r^6 / (6 ln 2), stays below 1.5e-17.
inline double log2OfOnePlus(double r) noexcept
{
    constexpr double c1 = 0x1.71547652b82fep+0;
    constexpr double c2 = -0x1.71547652b82fep-1;
    constexpr double c3 = 0x1.ec709dc3a03fdp-2;
    constexpr double c4 = -0x1.71547652b82fep-2;
    constexpr double c5 = 0x1.2776c50ef9bfep-2;
    const double r2 = r * r;
    return r * (c1 + r * c2) + r2 * r * (c3 + r * c4 + r2 * c5);
}
} // namespace detail

// log2(x) for a finite double x >= the smallest normal double, from the exponent and a table of
// 256 intervals of the mantissa with a polynomial of degree 5: within two units in the last place
// of log2l's result plus 2.5e-16 (from rounding m * invc; it shows only for x near 1), at a few
// nanoseconds. Plain double additions and multiplications in a
// fixed order (the build contracts none into fused ones), so the result is a pure function of x,
// the same on every machine and run; the C library picks its logarithm by processor at load time.
inline double tableLog2(double x) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int exponent = int(bits >> 52) - 1023;
    const detail::Log2Entry &e = detail::log2Table[(bits >> 44) & 0xff];
    // The mantissa in [1, 2); m * invc lies within 1 +- 1 / 511, so subtracting 1 is exact.
    const double m = std::bit_cast<double>((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    const double r = m * e.invc - 1;
    return (double(exponent) + e.log2c) + detail::log2OfOnePlus(r);
}

// log2(log2(x)) for x in [8, 2^997], as tableLog2(tableLog2(x)) within the same bounds, in one
// piece: with x = 2^e m and m in interval i, log2(x) = A + u, A = e - log2(invc_i),
// u = log2(m invc_i), so log2(log2(x)) = log2(A) + log2(1 + u / A), |u / A| < 1 / 1000, with
// log2(A) and 1 / A from a table for e up to 34 (x below 2^35); above, tableLog2 twice.
inline double tableLog2Log2(double x) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int exponent = int(bits >> 52) - 1023;
    const unsigned interval = unsigned(bits >> 44) & 0xff;
    const detail::Log2Entry &e = detail::log2Table[interval];
    const double m = std::bit_cast<double>((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    const double u = detail::log2OfOnePlus(m * e.invc - 1);
    if (exponent <= 34) {
        const detail::Log2Log2Entry &a = detail::log2Log2Table[unsigned(exponent - 3) * 256 + interval];
        return a.log2A + detail::log2OfOnePlus(u * a.invA);
    }
    return tableLog2((double(exponent) + e.log2c) + u);
}

} // namespace mb
