#pragma once

// The number types the perturbation runs in (double, x87 extended, binary128 and the wide type,
// a double with a 64-bit exponent) and the types its error bounds are kept in, with the roundings
// that keep a bound above the value it bounds.

#include "DeepEngine.h"
#include "WideFloat.h"

#include <mpfr.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace mb::deep {

inline double twice(double x)
{
    return x * 2;
}
inline long double twice(long double x)
{
    return x * 2;
}
inline Wide twice(Wide x)
{
    return x.twice();
}
inline Wide wide(double x)
{
    return Wide(x);
}
inline Wide wide(long double x)
{
    return Wide(x);
}
inline Wide wide(Wide x)
{
    return x;
}
inline bool finite(double x)
{
    return std::isfinite(x);
}
inline bool finite(long double x)
{
    return std::isfinite(x);
}
inline bool finite(Wide x)
{
    return x.finite();
}

template <class T> struct Kind;
template <> struct Kind<double> {
    static constexpr Arithmetic arithmetic = Arithmetic::Double;
    static Wide unit() { return Wide::raw(1, -53); }
    static Wide eta() { return Wide::raw(1, -1074); } // the gap between subnormals
    static double from(mpfr_srcptr x) { return mpfr_get_d(x, MPFR_RNDN); }
};
template <> struct Kind<long double> {
    static constexpr Arithmetic arithmetic = Arithmetic::Extended;
    static Wide unit() { return Wide::raw(1, -64); }
    static Wide eta() { return Wide::raw(1, -16445); }
    static long double from(mpfr_srcptr x) { return mpfr_get_ld(x, MPFR_RNDN); }
};
using Quad = __float128;
inline Quad twice(Quad x)
{
    return x * 2;
}
inline bool finite(Quad x)
{
    return x == x && x - x == 0; // NaN and the infinities fail
}
inline void setExact(mpfr_ptr to, Quad x)
{
    const long double hi = (long double)x;
    const long double lo = (long double)(x - Quad(hi)); // exact: the 49 bits below hi's 64
    mpfr_t rest;
    mpfr_init2(rest, 64);
    mpfr_set_ld(rest, lo, MPFR_RNDN);
    mpfr_set_ld(to, hi, MPFR_RNDN);
    mpfr_add(to, to, rest, MPFR_RNDN); // exact in 128 bits
    mpfr_clear(rest);
}
template <> struct Kind<Quad> {
    static constexpr Arithmetic arithmetic = Arithmetic::Quad;
    // Stored as the sum of two x87 values (hi, then the rest), rounded to 113 bits: within 2^-112.
    static Wide unit() { return Wide::raw(1, -112); }
    static Wide eta() { return Wide::raw(1, -16440); } // x87's subnormals in the parts, with room
    static Quad from(mpfr_srcptr x)
    {
        const long double hi = mpfr_get_ld(x, MPFR_RNDN);
        mpfr_t rest;
        mpfr_init2(rest, mpfr_get_prec(x));
        mpfr_set_ld(rest, hi, MPFR_RNDN);
        mpfr_sub(rest, x, rest, MPFR_RNDN); // exact: x and hi agree in their leading 64 bits
        const long double lo = mpfr_get_ld(rest, MPFR_RNDN);
        mpfr_clear(rest);
        return Quad(hi) + Quad(lo);
    }
};

template <> struct Kind<Wide> {
    static constexpr Arithmetic arithmetic = Arithmetic::Wide;
    static Wide unit() { return Wide::raw(1, -53); }
    static Wide eta() { return Wide(); }
    static Wide from(mpfr_srcptr x)
    {
        long e = 0;
        const double m = mpfr_get_d_2exp(&e, x, MPFR_RNDN);
        return Wide::raw(m, e);
    }
};

inline Wide wideOf(mpfr_srcptr x)
{
    return Kind<Wide>::from(x);
}

// Factors that keep a bound evaluated in 53-bit steps above the value it bounds: each evaluation
// of a bound takes fewer than 30 roundings of relative size 2^-53 each.
const Wide safety = Wide(1 + 0x1p-45);

// The bounds of views within the extended range are evaluated in x87 extended, several times
// faster than the wide type. Every bound gets an absolute 2^-16300 more, so that a product rounded
// down into the subnormals (at most 2^-16445 each) cannot make it too small.
inline long double boundUpToExtended(Wide w)
{
    if (w.m == 0)
        return 0;
    if (w.e < -16300)
        return 0x1p-16300L;
    if (w.e > 16000)
        return HUGE_VALL;
    return std::ldexp((long double)w.m, int(w.e)) * (1 + 0x1p-60L);
}
inline double roundUpToDouble(long double x)
{
    if (!(x < 0x1p1000L))
        return HUGE_VAL;
    if (x < 0x1p-1000L)
        return x == 0 ? 0 : std::ldexp(1.0, -1000);
    return double(x) * (1 + 0x1p-52);
}
inline double roundDownToDouble(long double x)
{
    if (x < 0x1p-1000L)
        return 0;
    if (!(x < 0x1p1000L))
        return 0x1p1000;
    return double(x) * (1 - 0x1p-52);
}
inline long double sqrtBound(long double x)
{
    return std::sqrt(x);
}
inline Wide sqrtBound(Wide x)
{
    return sqrtWide(x);
}
inline bool lessMagnitude(long double a, long double b)
{
    return a < b;
}
inline bool lessMagnitude(double a, double b)
{
    return a < b;
}
inline double roundUpToDouble(double x)
{
    return x < 0x1p1000 ? x : HUGE_VAL;
}
inline double roundDownToDouble(double x)
{
    return x < 0x1p1000 ? x : 0x1p1000;
}
inline double sqrtBound(double x)
{
    return std::sqrt(x);
}
// A double not below x (x >= 0).
inline double boundUpToDouble(long double x)
{
    if (!(x < 0x1p1020L))
        return HUGE_VAL;
    return double(x) * (1 + 0x1p-52) + 0x1p-1074;
}
inline double boundUpToDouble(Wide w)
{
    if (w.m == 0)
        return 0;
    if (w.e > 1020)
        return HUGE_VAL;
    if (w.e < -1074)
        return 0x1p-1074;
    return std::ldexp(w.m, int(w.e)) * (1 + 0x1p-52) + 0x1p-1074;
}

template <class B> struct BoundKind;
template <> struct BoundKind<Wide> {
    static Wide of(Wide x) { return x; }
    template <class T> static Wide from(T x) { return abs(wide(x)); }
    template <class T> static Wide signedFrom(T x) { return wide(x); }
    static Wide floor() { return Wide(); }
    static Wide smallSquare() { return Wide(); } // never: the wide type does not underflow
    static Wide number(double x) { return Wide(x); }
};
// Bounds in double for the views whose offsets are doubles: every bound there stays far above
// double's subnormals but for the floor added to each, which also covers what products rounded
// into the subnormals lose (at most 2^-1075 each).
template <> struct BoundKind<double> {
    static double of(Wide x) { return boundUpToDouble(x); }
    template <class T> static double from(T x) { return std::fabs(double(x)); }
    template <class T> static double signedFrom(T x) { return double(x); }
    static double floor() { return 0x1p-1060; }
    static double smallSquare() { return 0x1p-1000; }
    static double number(double x) { return x; }
};
template <> struct BoundKind<long double> {
    static long double of(Wide x) { return boundUpToExtended(x); }
    template <class T> static long double from(T x) { return std::fabs((long double)x); }
    template <class T> static long double signedFrom(T x) { return (long double)x; }
    static long double floor() { return 0x1p-16300L; }
    static long double smallSquare() { return 0x1p-16000L; }
    static long double number(double x) { return x; }
};
inline long double twiceBound(long double x)
{
    return x * 2;
}
inline double twiceBound(double x)
{
    return x * 2;
}
inline bool finiteBound(double x)
{
    return std::isfinite(x);
}
inline Wide twiceBound(Wide x)
{
    return x.twice();
}
inline bool finiteBound(long double x)
{
    return std::isfinite(x);
}
inline bool finiteBound(Wide x)
{
    return x.finite();
}

// The computed values in MPFR, exactly (a binary128 value as its x87 leading part and the rest).
inline void setExact(mpfr_ptr to, double x)
{
    mpfr_set_d(to, x, MPFR_RNDN);
}
inline void setExact(mpfr_ptr to, long double x)
{
    mpfr_set_ld(to, x, MPFR_RNDN);
}
inline void setExact(mpfr_ptr to, Wide x)
{
    mpfr_set_d(to, x.m, MPFR_RNDN);
    mpfr_mul_2si(to, to, long(x.e), MPFR_RNDN);
}

inline double nearestDouble(long double x)
{
    return double(x);
}
inline double nearestDouble(double x)
{
    return x;
}
inline double nearestDouble(Wide x)
{
    return x.e > 1000 ? HUGE_VAL : std::ldexp(x.m, int(x.e));
}

// An x87 value in its 10 bytes (the type's own 16 hold 6 of padding), loaded straight into the FPU.
struct Packed80 {
    unsigned char bytes[10];
};
inline Packed80 pack(long double x)
{
    Packed80 p;
    std::memcpy(p.bytes, &x, sizeof p.bytes);
    return p;
}
inline long double unpack(const Packed80 &p)
{
    long double x;
    asm("fldt %1" : "=t"(x) : "m"(p));
    return x;
}
template <class T> T pack(T x)
{
    return x;
}
template <class T> T unpack(T x)
{
    return x;
}
template <class T> using Stored = std::conditional_t<std::is_same_v<T, long double>, Packed80, T>;

// The values of one part of a stored orbit, x87 values in 10 bytes each.
template <class T> class Column {
public:
    T operator[](std::size_t i) const { return unpack(m_values[i]); }
    void push_back(T x) { m_values.push_back(pack(x)); }
    void reserve(std::size_t n) { m_values.reserve(n); }
    void shrink_to_fit() { m_values.shrink_to_fit(); }
    std::size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    // The same values, bit for bit.
    friend bool operator==(const Column &a, const Column &b)
    {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.m_values.data(), b.m_values.data(), a.size() * sizeof(Stored<T>)) == 0);
    }

private:
    std::vector<Stored<T>> m_values;
};

// A stored orbit, its real and imaginary parts.
template <class T> struct Orbit {
    Column<T> x, y;
};

// A stored value as T, exactly: an orbit or bound stored in double serves the x87 and wide types,
// which views that deep take for their exponent range (the orbit itself stays within double's).
template <class T, class S> T loaded(S x)
{
    if constexpr (std::is_same_v<T, S>)
        return x;
    else
        return T(x);
}
// An orbit stored in S, read in T (each value converted as it is loaded).
template <class T, class S> struct OrbitRead {
    struct Part {
        const Column<S> &values;
        T operator[](std::size_t i) const { return loaded<T>(values[i]); }
    };
    Part x, y;
    explicit OrbitRead(const Orbit<S> &o) : x{o.x}, y{o.y} {}
};
// An upper bound stored in E, as B: a double bound past double's range (infinite) becomes the
// wide type's largest, which every test takes for no bound at all (its exponent stays there; an
// infinite mantissa would carry an exponent that orders it below ordinary values).
template <class B, class E> B loadedBound(E x)
{
    if constexpr (std::is_same_v<B, Wide> && !std::is_same_v<E, Wide>)
        if (!std::isfinite(x))
            return Wide::raw(1, int64_t(1) << 62);
    return loaded<B>(x);
}
template <class B, class E> struct BoundsRead {
    const std::vector<E> &values;
    B operator[](std::size_t i) const { return loadedBound<B>(values[i]); }
};

// The offset dc in T from its rounding to 64 bits, with its size |x| + |y| and a bound on the
// distance of x + iy from the exact dc: two roundings, to 64 bits and then to T (ties of the second
// may go the way the first one came from, so they add up). Where T is wider than 64 bits the first
// is the larger and the second exact.
template <class T, class B> struct RoundedOffset {
    T x, y;
    B size, error;
};
template <class T, class B> RoundedOffset<T, B> roundOffset(mpfr_srcptr x64, mpfr_srcptr y64)
{
    using K = Kind<T>;
    using BK = BoundKind<B>;
    RoundedOffset<T, B> o{K::from(x64), K::from(y64), {}, {}};
    o.size = BK::from(o.x) + BK::from(o.y);
    const B u2 = twiceBound(BK::of(K::unit()));
    const B eta2 = twiceBound(BK::of(K::eta()) + BK::floor());
    o.error = (std::is_same_v<T, Quad> ? BK::number(0x1p-63) : u2) * o.size + eta2;
    return o;
}

} // namespace mb::deep
