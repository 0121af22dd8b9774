#include "DeepEngine.h"

#include "DeepTrace.h"
#include "WideFloat.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

namespace mb::deep {

namespace {

// ---- exact decimal texts

struct Decimal {
    mpq_class value;
    std::size_t significant = 0; // significant digits
};

[[noreturn]] void refuse(int field, const std::string &why)
{
    throw InputError{field, why};
}

Decimal parseDecimal(const std::string &t, int field)
{
    if (t.size() > maxTextLength)
        refuse(field, "länger als " + std::to_string(maxTextLength) + " Zeichen");
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    std::string digits;
    std::size_t fraction = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const char ch = t[i];
        if (ch >= '0' && ch <= '9') {
            digits += ch;
            if (point)
                ++fraction;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.empty())
        refuse(field, "'" + t.substr(0, 40) + (t.size() > 40 ? "...'" : "'") + " ist keine Dezimalzahl");
    int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            minus = t[i++] == '-';
        const std::size_t start = i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            exponent = exponent * 10 + (t[i] - '0');
            if (exponent > maxExponent)
                refuse(field, "der Exponent liegt jenseits von +-" + std::to_string(maxExponent));
        }
        if (i == start)
            refuse(field, "'" + t.substr(0, 40) + (t.size() > 40 ? "...'" : "'") + " ist keine Dezimalzahl");
        if (minus)
            exponent = -exponent;
    }
    if (i != t.size())
        refuse(field, "'" + t.substr(0, 40) + (t.size() > 40 ? "...'" : "'") + " ist keine Dezimalzahl");

    Decimal d;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return d; // zero
    const std::size_t last = digits.find_last_not_of('0');
    d.significant = last - first + 1;
    mpz_class mantissa(digits.substr(first), 10);
    const int64_t scale = exponent - int64_t(fraction);
    // The magnitude in decimal digits, to refuse values far outside any view before building them.
    const int64_t magnitude = int64_t(digits.size() - first) + scale;
    if (magnitude > largestDigits)
        refuse(field, "liegt jenseits von +-1e" + std::to_string(largestDigits));
    if (magnitude < -2 * int64_t(maxExponent))
        refuse(field, "der Exponent liegt jenseits von +-" + std::to_string(maxExponent));
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, (unsigned long)std::llabs(scale));
    if (scale >= 0)
        d.value = mpq_class(mantissa * power);
    else
        d.value = mpq_class(mantissa, power);
    d.value.canonicalize();
    if (negative)
        d.value = -d.value;
    return d;
}

// floor(log2 |q|) for q != 0.
int64_t log2Floor(const mpq_class &q)
{
    mpfr_t f;
    mpfr_init2(f, 64);
    mpfr_set_q(f, q.get_mpq_t(), MPFR_RNDZ);
    const int64_t e = mpfr_get_exp(f) - 1;
    mpfr_clear(f);
    return e;
}

// ---- the number types of the perturbation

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

Wide wideOf(mpfr_srcptr x)
{
    return Kind<Wide>::from(x);
}

// Factors that keep a bound evaluated in 53-bit steps above the value it bounds: each evaluation
// of a bound takes fewer than 30 roundings of relative size 2^-53 each.
const Wide safety = Wide(1 + 0x1p-45);
const Wide two = Wide(2.0);

enum class Decision { Inside, Escaped, Unknown };

// Decides |z|^2 > 8 for the exact z with |z - computed| <= r, where n2 is the computed |z|^2
// (a few roundings off): only when the whole disc lies on one side.
// The bounds of views within the extended range are evaluated in x87 extended, several times
// faster than the wide type. Every bound gets an absolute 2^-16300 more, so that a product rounded
// down into the subnormals (at most 2^-16445 each) cannot make it too small.
inline long double upperExtended(Wide w)
{
    if (w.m == 0)
        return 0;
    if (w.e < -16300)
        return 0x1p-16300L;
    if (w.e > 16000)
        return HUGE_VALL;
    return std::ldexp((long double)w.m, int(w.e)) * (1 + 0x1p-60L);
}
inline double upper(long double x)
{
    if (!(x < 0x1p1000L))
        return HUGE_VAL;
    if (x < 0x1p-1000L)
        return x == 0 ? 0 : std::ldexp(1.0, -1000);
    return double(x) * (1 + 0x1p-52);
}
inline double lower(long double x)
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
inline double upper(double x)
{
    return x < 0x1p1000 ? x : HUGE_VAL;
}
inline double lower(double x)
{
    return x < 0x1p1000 ? x : 0x1p1000;
}
inline double sqrtBound(double x)
{
    return std::sqrt(x);
}
// A double not below x (x >= 0).
inline double upperDouble(long double x)
{
    if (!(x < 0x1p1020L))
        return HUGE_VAL;
    return double(x) * (1 + 0x1p-52) + 0x1p-1074;
}
inline double upperDouble(Wide w)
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
    static double of(Wide x) { return upperDouble(x); }
    template <class T> static double from(T x) { return std::fabs(double(x)); }
    template <class T> static double signedFrom(T x) { return double(x); }
    static double floor() { return 0x1p-1060; }
    static double smallSquare() { return 0x1p-1000; }
    static double number(double x) { return x; }
};
template <> struct BoundKind<long double> {
    static long double of(Wide x) { return upperExtended(x); }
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

template <class B> Decision escapeTest(B n2, B r)
{
    const double rr = upper(r);
    if (!(rr < 1))
        return Decision::Unknown;
    const double hi = (std::sqrt(upper(n2) * (1 + 0x1p-45)) * (1 + 0x1p-50) + rr) * (1 + 0x1p-50);
    if (hi * hi * (1 + 0x1p-50) < 8)
        return Decision::Inside;
    const double lo = (std::sqrt(lower(n2) * (1 - 0x1p-45)) * (1 - 0x1p-50) - rr) * (1 - 0x1p-50);
    if (lo > 0 && lo * lo * (1 - 0x1p-50) > 8)
        return Decision::Escaped;
    return Decision::Unknown;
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

// escapeTest without double's slack: x + iy is the computed z (exact), r bounds the exact z's
// distance from it. |x + iy|^2 is formed at twice the precision of its parts and every step after
// it is rounded outward, so the test stays open only within a relative 2^-(2 p + 64) of the circle
// beyond the error disc itself: a point that is not exactly on |z|^2 = 8 is decided once its
// arithmetic is precise enough.
Decision escapeTestMpfr(mpfr_srcptr x, mpfr_srcptr y, mpfr_srcptr r)
{
    if (!mpfr_number_p(r) || !mpfr_number_p(x) || !mpfr_number_p(y))
        return Decision::Unknown;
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

template <class T> struct Orbit {
    std::vector<T> x, y;
};

struct Outcome {
    int64_t count;
    bool decided;
    double norm = 0;     // |z|^2 at an escape
    bool handed = false; // the orbit goes on in double from a Resume
};

// Where a point's orbit goes on in double once its offset has grown into double's range.
struct Resume {
    int64_t n = 0, m = 0;
    double a = 0, b = 0, e = 0, n2z = 0;
};
// Offsets from this size on go on in double (far above its subnormals, so that dc, which may
// underflow to 0 there, only adds its tiny size to the bound).
const long double handoffSize = 0x1p-800L;

inline double nearest(long double x)
{
    return double(x);
}
inline double nearest(double x)
{
    return x;
}
inline double nearest(Wide x)
{
    return x.e > 1000 ? HUGE_VAL : std::ldexp(x.m, int(x.e));
}

// ---- bilinear approximation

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

template <class T, class B> struct BlaTable {
    static constexpr int firstLevel = 3;            // runs of 8 steps and longer are kept
    std::vector<std::vector<BlaNode<T, B>>> levels; // levels[k - firstLevel]: runs of 2^k steps from 1 + j 2^k
    // The radii again, packed, for the search of the longest run that takes an offset (one cache
    // line holds eight of them where the nodes take three lines each); for double views as doubles
    // rounded down, compared in double.
    using Radius = std::conditional_t<std::is_same_v<T, double>, double, B>;
    std::vector<std::vector<Radius>> radii;
    std::size_t bytes() const
    {
        std::size_t b = 0;
        for (const auto &l : levels)
            b += l.size() * (sizeof(BlaNode<T, B>) + sizeof(Radius));
        return b;
    }
};

// The bounds of the jump tables: x87 extended (wide enough for their coefficients, which grow like
// 1 / radius^2) but for the wide type's views.
template <class T> using TableBound = std::conditional_t<std::is_same_v<T, Wide>, Wide, long double>;

const int blaAccuracyBits = 26;

} // namespace

// An offset from the reference point as a fraction that is not reduced: the sample points of a row
// differ by a constant numerator step, and only the rare point that MPFR must decide needs the
// reduced value.
struct Offset {
    mpz_class num, den;
    mpq_class exact() const
    {
        mpq_class q(num, den);
        q.canonicalize();
        return q;
    }
    // The value rounded to nearest in `to`'s precision.
    void round(mpfr_t to, mpfr_t scratch) const
    {
        mpfr_set_prec(scratch, mpfr_prec_t(std::max<std::size_t>(mpz_sizeinbase(num.get_mpz_t(), 2), 2)));
        mpfr_set_z(scratch, num.get_mpz_t(), MPFR_RNDN); // exact
        mpfr_div_z(to, scratch, den.get_mpz_t(), MPFR_RNDN);
    }
};

// ---- what a test may watch

namespace trace {
namespace {
thread_local const Observer *current = nullptr;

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
    return nearest(a / b);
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
} // namespace

void observe(const Observer *observer)
{
    current = observer;
}
} // namespace trace

// ---- the engine

struct Reference {
    int64_t limit = 0;
    EngineOptions options;
    Arithmetic first = Arithmetic::Double;
    int bits = 0;     // the reference's precision P
    mpq_class cx, cy; // the reference point C, exactly
    bool prepared = false;
    int64_t last = 0; // the reference's last stored step N
    Orbit<double> refD;
    Orbit<long double> refL;
    Orbit<Wide> refW;
    std::vector<Wide> refError; // E_n: |stored MPFR Z_n - exact Z_n|

    std::vector<Arithmetic> chain() const
    {
        switch (first) {
        case Arithmetic::Double:
            return {Arithmetic::Double, Arithmetic::Extended};
        case Arithmetic::Extended:
            return {Arithmetic::Extended};
        case Arithmetic::Wide:
            return {Arithmetic::Wide};
        default:
            return {};
        }
    }
    bool uses(Arithmetic a) const
    {
        if (a == Arithmetic::Quad)
            return first == Arithmetic::Double || first == Arithmetic::Extended || first == Arithmetic::Quad;
        if (a == Arithmetic::Double) // every view's offsets go on in double once they are large enough
            return !chain().empty();
        const auto c = chain();
        return std::find(c.begin(), c.end(), a) != c.end();
    }
    Orbit<Quad> refQ; // for the points a double or x87 view must do again wider
    template <class T> const Orbit<T> &orbit() const
    {
        if constexpr (std::is_same_v<T, Quad>)
            return refQ;
        else if constexpr (std::is_same_v<T, double>)
            return refD;
        else if constexpr (std::is_same_v<T, long double>)
            return refL;
        else
            return refW;
    }

    std::vector<long double> refErrorExtended; // the same, as extended upper bounds
    std::vector<double> refErrorDouble;        // and as double upper bounds
    template <class B> const std::vector<B> &errors() const
    {
        if constexpr (std::is_same_v<B, Wide>)
            return refError;
        else if constexpr (std::is_same_v<B, double>)
            return refErrorDouble;
        else
            return refErrorExtended;
    }
    BlaTable<double, long double> blaD;
    BlaTable<long double, long double> blaL;
    BlaTable<Wide, Wide> blaW;
    BlaTable<Quad, long double> blaQ; // never built: the wider type goes step by step
    Wide rho;                         // the largest |dc| (|x| + |y|) of the view's sample points, rounded up
    template <class T, class B> BlaTable<T, B> &bla()
    {
        if constexpr (std::is_same_v<T, Quad>)
            return blaQ;
        else if constexpr (std::is_same_v<T, double>)
            return blaD;
        else if constexpr (std::is_same_v<T, long double>)
            return blaL;
        else
            return blaW;
    }
    template <class T, class B> const BlaTable<T, B> &bla() const { return const_cast<Reference *>(this)->bla<T, B>(); }
    template <class T, class B> void buildBla();
    template <class T, class B>
    Outcome perturb(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, const Resume *from = nullptr,
                    Resume *handoff = nullptr) const;
    template <class T, class B>
    Outcome follow(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, bool hand) const;
    Outcome direct(const mpq_class &cxq, const mpq_class &cyq, int precision) const;
    Outcome exact(const mpq_class &cxq, const mpq_class &cyq) const;
    // `axis`: the point lies exactly on the real axis.
    PointCount count(const Offset &dcx, const Offset &dcy, const mpfr_t dcx64, const mpfr_t dcy64, int viewBits,
                     bool axis) const;
};

// The jump tables of type T from the stored reference: runs of one step, merged pairwise.
template <class T, class B> void Reference::buildBla()
{
    using K = Kind<T>;
    using BK = BoundKind<B>;
    using Node = BlaNode<T, B>;
    BlaTable<T, B> &table = bla<T, B>();
    table.levels.clear();
    const Orbit<T> &ref = orbit<T>();
    const std::vector<B> &refErr = errors<B>();
    const B u = BK::of(K::unit());
    const B eta = BK::of(K::eta()) + BK::floor();
    const B eta2 = twiceBound(eta);
    const B safe = BK::number(1 + 0x1p-45);
    const B down = BK::number(1 - 0x1p-45);
    const B zero = BK::number(0);
    const B rhoB = BK::of(rho);
    const B accuracy = u * BK::number(std::ldexp(1.0, blaAccuracyBits));
    const B gamma = BK::number(8.0) * u; // a complex product and a sum, rounded, with room
    const B eta16 = BK::number(16.0) * eta;
    const B radius = BK::number(std::sqrt(8.0) * (1 - 0x1p-40));
    const auto norm = [](T x, T y) { return BK::from(x) + BK::from(y); };
    const auto zeta = [&](int64_t k) { return refErr[k] + u * norm(ref.x[k], ref.y[k]) + eta2; };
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
        n.R = accuracy * norm(n.ax, n.ay) * down;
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
        const B a1 = norm(n1.ax, n1.ay), b1 = norm(n1.bx, n1.by);
        const B a2 = norm(n2.ax, n2.ay), b2 = norm(n2.bx, n2.by);
        // |delta at the junction| <= p |delta_m| + q |dc| + omega1
        const B p = (a1 + n1.alpha + n1.qa * n1.R) * safe;
        const B q = (b1 + n1.beta + n1.qb * n1.R + n1.qc * rhoB) * safe;
        n.ax = n2.ax * n1.ax - n2.ay * n1.ay;
        n.ay = n2.ax * n1.ay + n2.ay * n1.ax;
        n.bx = (n2.ax * n1.bx - n2.ay * n1.by) + n2.bx;
        n.by = (n2.ax * n1.by + n2.ay * n1.bx) + n2.by;
        const B an = norm(n.ax, n.ay), bn = norm(n.bx, n.by);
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

    std::vector<Node> previous;
    for (int64_t m = 1; m + 2 <= last; m += 2)
        previous.push_back(merge(single(m), single(m + 1), m + 1));
    for (int k = 2; !previous.empty(); ++k) {
        std::vector<Node> next;
        next.reserve(previous.size() / 2);
        const int64_t half = int64_t(1) << (k - 1);
        for (std::size_t j = 0; j + 1 < previous.size(); j += 2)
            next.push_back(merge(previous[j], previous[j + 1], 1 + int64_t(j / 2) * 2 * half + half));
        if (k > BlaTable<T, B>::firstLevel) {
            std::vector<typename BlaTable<T, B>::Radius> radius;
            radius.reserve(previous.size());
            for (const Node &node : previous) {
                if constexpr (std::is_same_v<T, double>)
                    radius.push_back(lower(node.R)); // a double not above it
                else
                    radius.push_back(node.R);
            }
            table.radii.push_back(std::move(radius));
            table.levels.push_back(std::move(previous));
        }
        previous = std::move(next);
    }
}

// Follows the point C + dc along the reference in T. The bound e on |d - exact delta| grows by
//   e' = e (2 |Z + d| + e) + 2 zeta (|d| + e) + |dc rounded - dc| + rounding of the step,
// from exact delta' = (2Z + delta) delta + dc, where zeta bounds |stored Z - exact Z|.
template <class T, class B>
Outcome Reference::perturb(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, const Resume *from,
                           Resume *handoff) const
{
    using K = Kind<T>;
    using BK = BoundKind<B>;
    const Orbit<T> &ref = orbit<T>();
    const std::vector<B> &refErr = errors<B>();
    const B u = BK::of(K::unit());
    const B eta = BK::of(K::eta()) + BK::floor();
    const B u2 = twiceBound(u);
    const B eta2 = twiceBound(eta);
    const B stepRounding = BK::number(6.25) * u; // gamma_5 of the five roundings on a path, with room
    const B eta10 = BK::number(10.0) * eta;
    const B safe = BK::number(1 + 0x1p-45);

    const T dcx = K::from(dcxExact);
    const T dcy = K::from(dcyExact);
    const B ldc = BK::from(dcx) + BK::from(dcy);
    // Two roundings: to 64 bits, then to T. Where T is wider than 64 bits the first is the larger.
    const B dcError = (std::is_same_v<T, Quad> ? BK::number(0x1p-63) : u2) * ldc + eta2;
    const B sc = (ldc + dcError) * safe; // |exact dc|
    using TB = TableBound<T>;
    using TBK = BoundKind<TB>;
    using Table = BlaTable<T, TB>;
    const Table &table = bla<T, TB>();
    const TB tSafe = TBK::number(1 + 0x1p-45);
    const TB tStepRounding = TBK::number(6.25) * TBK::of(K::unit());
    const TB tEta10 = TBK::number(10.0) * (TBK::of(K::eta()) + TBK::floor() + TBK::of(Wide(BK::floor())));
    const TB tDcError = TB(dcError), tSc = TB(sc), tLdc = TB(ldc);
    const auto narrow = [](TB x) {
        if constexpr (std::is_same_v<TB, B>)
            return x;
        else
            return upperDouble(x);
    };

    const trace::Observer *observer = trace::current;
    trace::Move move = trace::Move::Step;
    int64_t length = 1;
    double fill = 0;

    T a = T(0.0), b = T(0.0);
    B e = BK::number(0);   // bound on |d - exact delta|
    B n2z = BK::number(0); // computed |Z_m + d|^2
    int64_t m = 0, n = 0;
    if constexpr (std::is_same_v<T, double>) {
        if (from) {
            n = from->n;
            m = from->m;
            a = from->a;
            b = from->b;
            e = from->e;
            n2z = from->n2z;
        }
    }
    while (n < limit) {
        if (m == last) {
            // The reference ends here: go on from its start with the whole z as offset.
            const T zx = ref.x[m] + a, zy = ref.y[m] + b;
            const B lz = BK::from(zx) + BK::from(zy);
            const B lZ = BK::from(ref.x[m]) + BK::from(ref.y[m]);
            e = (refErr[m] + u * lZ + eta2 + e + u2 * lz + eta2) * safe;
            a = zx;
            b = zy;
            m = 0;
            move = trace::Move::Restart;
        }
        const B ld = BK::from(a) + BK::from(b);
        if constexpr (!std::is_same_v<T, double>) {
            if (handoff && !lessMagnitude(ld, BK::of(Wide(handoffSize)))) {
                // Rounding the offset to double adds at most 2^-53 of it.
                handoff->n = n;
                handoff->m = m;
                handoff->a = nearest(BK::signedFrom(a));
                handoff->b = nearest(BK::signedFrom(b));
                handoff->e = upperDouble((e + BK::number(0x1p-52) * ld) * safe);
                handoff->n2z = nearest(n2z);
                return {n, false, 0, true};
            }
        }
        bool jumped = false;
        if (jumps && m >= 1 && !table.levels.empty()) {
            // The longest run from step m whose radius takes the offset with its error.
            const int top =
                m == 1 ? int(table.levels.size()) - 1 + Table::firstLevel
                       : std::min(int(table.levels.size()) - 1 + Table::firstLevel, std::countr_zero(uint64_t(m - 1)));
            typename Table::Radius rq{};
            if (top >= Table::firstLevel) {
                if constexpr (std::is_same_v<T, double>)
                    rq = (ld + e) * safe; // B is double here
                else
                    rq = (TB(ld) + TB(e)) * tSafe;
            }
            for (int k = top; k >= Table::firstLevel; --k) {
                const auto &level = table.levels[std::size_t(k - Table::firstLevel)];
                const uint64_t j = uint64_t(m - 1) >> k;
                const int64_t l = int64_t(1) << k;
                if (j >= level.size() || n + l > limit)
                    continue;
                if (!lessMagnitude(rq, table.radii[std::size_t(k - Table::firstLevel)][j]))
                    continue;
                const BlaNode<T, TB> &node = level[j];
                const TB tld = TB(ld), te = TB(e);
                const TB r = (tld + te) * tSafe;
                const TB an = TBK::from(node.ax) + TBK::from(node.ay), bn = TBK::from(node.bx) + TBK::from(node.by);
                const T na = (node.ax * a - node.ay * b) + (node.bx * dcx - node.by * dcy);
                const T nb = (node.ax * b + node.ay * a) + (node.bx * dcy + node.by * dcx);
                const TB q =
                    node.omega + r * (node.alpha + node.qa * r + node.qb * tSc) + tSc * (node.beta + node.qc * tSc);
                e = narrow((an * te + q + bn * tDcError + tStepRounding * (an * tld + bn * tLdc) + tEta10) * tSafe);
                a = na;
                b = nb;
                m += l;
                n += l;
                jumped = true;
                if (observer) {
                    move = trace::Move::Jump;
                    length = l;
                    fill = trace::ratio(rq, table.radii[std::size_t(k - Table::firstLevel)][j]);
                }
                break;
            }
        }
        if (!jumped) {
            const T X = ref.x[m], Y = ref.y[m];
            const B lZ = BK::from(X) + BK::from(Y);
            const B zeta = refErr[m] + u * lZ + eta2;
            // |Z + d| exactly; where |Z + d|^2 fell below the normal range, its square root says
            // little, and the triangle inequality takes over.
            const B sumBound = lessMagnitude(n2z, BK::smallSquare()) ? (lZ + ld) * safe
                                                                     : sqrtBound(n2z) * safe + u2 * (lZ + ld) + eta2;
            const T na = twice(X * a - Y * b) + (a * a - b * b) + dcx;
            const T nb = twice(X * b + Y * a) + twice(a * b) + dcy;
            e = (e * (twiceBound(sumBound) + e) + twiceBound(zeta) * (ld + e) + dcError +
                 stepRounding * (twiceBound(lZ * ld) + ld * ld + ldc) + eta10) *
                safe;
            a = na;
            b = nb;
            ++m;
            ++n;
        }
        if (n == limit)
            return {limit, true};
        const T zx = ref.x[m] + a, zy = ref.y[m] + b;
        if constexpr (std::is_same_v<T, double>) {
            // An offset past double's range makes z and |z|^2 infinite or NaN as well.
            const double square = zx * zx + zy * zy;
            if (!(square < HUGE_VAL) || !(e < HUGE_VAL))
                return {n, false};
        } else if (!finite(zx) || !finite(zy) || !finite(a) || !finite(b) || !finiteBound(e)) {
            return {n, false};
        }
        const B wzx = BK::signedFrom(zx), wzy = BK::signedFrom(zy);
        n2z = wzx * wzx + wzy * wzy;
        const B lz = BK::from(zx) + BK::from(zy);
        const B lZn = BK::from(ref.x[m]) + BK::from(ref.y[m]);
        const B r = (refErr[m] + u * lZn + eta2 + e + u2 * lz + eta2) * safe;
        if (observer) {
            trace::report(*observer, K::arithmetic, jumps, move, n, length, zx, zy, r, fill, m, a, b, e, cx, cy);
            move = trace::Move::Step;
            length = 1;
            fill = 0;
        }
        Decision d = quickInside(n2z, r) ? Decision::Inside : escapeTest(n2z, r);
        if (d == Decision::Unknown)
            d = exactEscapeTest(zx, zy, r);
        switch (d) {
        case Decision::Escaped:
            return {n, true, nearest(n2z)};
        case Decision::Unknown:
            return {n, false};
        case Decision::Inside:
            break;
        }
        const B wa = BK::signedFrom(a), wb = BK::signedFrom(b);
        if (lessMagnitude(n2z, wa * wa + wb * wb)) {
            // Rebase: the orbit came closer to 0 than its offset.
            a = zx;
            b = zy;
            e = r;
            m = 0;
            move = trace::Move::Rebase;
        }
    }
    return {limit, true};
}

// A point of a view whose offsets start below double's range: followed in T until its offset
// reaches handoffSize (where `hand`), then in double.
template <class T, class B>
Outcome Reference::follow(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, bool hand) const
{
    Resume resume;
    const Outcome o = perturb<T, B>(dcxExact, dcyExact, jumps, nullptr, hand && !refD.x.empty() ? &resume : nullptr);
    if (!o.handed)
        return o;
    return perturb<double, double>(dcxExact, dcyExact, jumps, &resume);
}

// The point c itself in MPFR at `precision` bits, with the same kind of bound:
// e' = e (2 |z| + e) + |c rounded - c| + rounding of the step.
Outcome Reference::direct(const mpq_class &cxq, const mpq_class &cyq, int precision) const
{
    mpfr_t x, y, t, s, px, py;
    for (mpfr_ptr v : {x, y, t, s, px, py})
        mpfr_init2(v, precision);
    mpfr_set_q(px, cxq.get_mpq_t(), MPFR_RNDN);
    mpfr_set_q(py, cyq.get_mpq_t(), MPFR_RNDN);
    mpfr_set_zero(x, 1);
    mpfr_set_zero(y, 1);
    const Wide u = Wide::raw(1, -precision);
    const Wide lc = abs(wideOf(px)) + abs(wideOf(py));
    const Wide cError = u.twice() * lc;
    const Wide stepRounding = Wide(8.0) * u;
    Wide e, n2;
    mpfr_t r;
    mpfr_init2(r, 64);
    Outcome result{limit, true};
    for (int64_t n = 0; n < limit;) {
        const Wide wx = wideOf(x), wy = wideOf(y);
        const Wide lz = abs(wx) + abs(wy);
        const Wide size = sqrtWide(n2) * safety;
        mpfr_sqr(t, x, MPFR_RNDN);
        mpfr_sqr(s, y, MPFR_RNDN);
        mpfr_sub(t, t, s, MPFR_RNDN);
        mpfr_mul(y, x, y, MPFR_RNDN);
        mpfr_mul_2ui(y, y, 1, MPFR_RNDN);
        mpfr_add(y, y, py, MPFR_RNDN);
        mpfr_add(x, t, px, MPFR_RNDN);
        e = (e * (size.twice() + e) + cError + stepRounding * (lz * lz + lc)) * safety;
        ++n;
        if (n == limit)
            break;
        const Wide nx = wideOf(x), ny = wideOf(y);
        n2 = nx * nx + ny * ny;
        if (trace::current) {
            setExact(r, e);
            (*trace::current)(trace::Event{Arithmetic::Mpfr, false, trace::Move::Step, n, 1, x, y, r, 0.0, 0, nullptr,
                                           nullptr, nullptr, nullptr, nullptr});
        }
        Decision d = escapeTest(n2, e);
        if (d == Decision::Unknown) {
            setExact(r, e);
            d = escapeTestMpfr(x, y, r);
        }
        if (d == Decision::Escaped) {
            result = {n, true, nearest(n2)};
            break;
        }
        if (d == Decision::Unknown) {
            result = {n, false};
            break;
        }
    }
    for (mpfr_ptr v : {x, y, t, s, px, py, r})
        mpfr_clear(v);
    return result;
}

// The point c in exact rational arithmetic while its numbers stay short: decides a point whose
// orbit meets |z|^2 = 8 exactly, which no rounded arithmetic can, and one whose orbit closes
// (z_n = z_k for some k < n, as c = i: i, -1 + i, -i, -1 + i, ...), which then repeats without end
// inside the circle. A c that is no Gaussian integer doubles its denominator's digits every step,
// so such an orbit either closes within a few steps or soon outgrows the budget.
Outcome Reference::exact(const mpq_class &cxq, const mpq_class &cyq) const
{
    constexpr std::size_t budget = std::size_t(1) << 18; // bits of z's numerators and denominators
    constexpr std::size_t remembered = 64;               // the earliest values compared with each new one
    std::vector<std::pair<mpq_class, mpq_class>> seen;
    mpq_class x, y, t, n2;
    const auto bits = [](const mpq_class &q) {
        return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
    };
    for (int64_t n = 0; n < limit;) {
        t = x * x - y * y + cxq;
        y = 2 * x * y + cyq;
        x = t;
        ++n;
        if (n == limit)
            return {limit, true};
        n2 = x * x + y * y;
        if (n2 > 8)
            return {n, true, n2.get_d()};
        for (const auto &[sx, sy] : seen)
            if (sx == x && sy == y)
                return {limit, true};
        if (bits(x) + bits(y) > budget)
            return {n, false};
        if (seen.size() < remembered)
            seen.emplace_back(x, y);
    }
    return {limit, true};
}

PointCount Reference::count(const Offset &dcx, const Offset &dcy, const mpfr_t dcx64, const mpfr_t dcy64, int viewBits,
                            bool axis) const
{
    if (axis) {
        // A real c in [-2, 1/4] lies in the set: with b = (1 + sqrt(1 - 4c)) / 2 <= 2 its fixed
        // point, z in [-b, b] gives z^2 + c in [c, b] and c >= -b, so |z|^2 <= 4 at every step.
        // Decided at once, where a chaotic orbit would outrun every bound long before the limit.
        const mpq_class px = cx + dcx.exact();
        if (px >= -2 && px <= mpq_class(1, 4))
            return {limit, Arithmetic::Mpfr};
    }
    // The count is the point's own whichever reference served: exact, or for a point nothing
    // decides, the steps that MPFR at the view's own precisions decided.
    int64_t decided = 0;
    // First with the jumps (and, below double's range, on in double once the offset allows), then,
    // where a test stayed open, with the tighter jumps of the wider type and without the double
    // tail, and last step by step, whose bound is tighter still.
    struct Stage {
        Arithmetic a;
        bool jumps, hand;
    };
    std::vector<Stage> stages;
    const std::vector<Arithmetic> types = chain();
    if (options.bilinear && !types.empty()) {
        stages.push_back({types.front(), true, true});
        stages.push_back({types.back(), true, false});
        stages.push_back({types.back(), false, false});
    } else {
        for (Arithmetic a : types)
            stages.push_back({a, false, false});
    }
    if (uses(Arithmetic::Quad))
        stages.push_back({Arithmetic::Quad, false, false});
    for (const Stage &stage : stages) {
        Outcome o{0, false};
        if (stage.a == Arithmetic::Double)
            o = perturb<double, double>(dcx64, dcy64, stage.jumps);
        else if (stage.a == Arithmetic::Quad)
            o = perturb<Quad, long double>(dcx64, dcy64, false);
        else if (stage.a == Arithmetic::Extended)
            o = follow<long double, long double>(dcx64, dcy64, stage.jumps, stage.hand);
        else
            o = follow<Wide, Wide>(dcx64, dcy64, stage.jumps, stage.hand);
        if (o.decided)
            return {o.count, stage.a, o.norm};
    }
    const mpq_class px = cx + dcx.exact(), py = cy + dcy.exact();
    int precision = viewBits;
    for (int round = 0; round < options.mpfrRounds; ++round, precision *= 2) {
        const Outcome o = direct(px, py, precision);
        if (o.decided)
            return {o.count, Arithmetic::Mpfr, o.norm};
        decided = std::max(decided, o.count);
    }
    const Outcome o = exact(px, py);
    if (o.decided)
        return {o.count, Arithmetic::Mpfr, o.norm};
    decided = std::max(decided, o.count);
    return {decided, Arithmetic::Undecided};
}

// What a view needs besides the reference: its bounds, the grid and the sample points' offsets
// from the reference point.
struct Engine::View {
    uint32_t width = 0, height = 0;
    mpq_class xmin, xmax, ymax, ymin;
    mpq_class dx, dy; // (xmax - xmin) / W, (ymax - ymin) / H
    mpq_class ox, oy; // xmin - Cx, ymax - Cy
    int bits = 0;     // the precision the view needs (its MPFR fallback's first)
};

namespace {
// A reference serves views down to 2^-reuseReach of its reach (about three wheel notches in), and
// is made precise enough for them. Deeper, a reference of their own serves them faster: far from
// its point, fewer steps fit into one jump (a view 2^8 times narrower took a third longer).
constexpr int reuseReach = 3;
constexpr int referenceHeadroom = reuseReach + 1;
} // namespace

Engine::Engine(const Texts &texts, uint32_t width, uint32_t height, int64_t limit, EngineOptions options,
               std::shared_ptr<const Reference> reuse)
    : v(std::make_unique<View>())
{
    View &w = *v;
    w.width = width;
    w.height = height;
    w.xmin = parseDecimal(texts.xmin, 0).value;
    w.xmax = parseDecimal(texts.xmax, 1).value;
    w.ymax = parseDecimal(texts.ymax, 2).value;
    w.ymin = parseDecimal(texts.ymin, 3).value;
    if (w.xmin == w.xmax)
        refuse(-1, "die Ansicht hat die Breite null (xmin = xmax)");
    if (w.ymax == w.ymin)
        refuse(-1, "die Ansicht hat die Höhe null (ymax = ymin)");
    w.dx = (w.xmax - w.xmin) / mpq_class(width);
    w.dy = (w.ymax - w.ymin) / mpq_class(height);
    const int64_t spacing = std::min(log2Floor(w.dx), log2Floor(w.dy)); // 2^spacing <= pixel spacing
    // 10^-deepestDigits is about 2^-(deepestDigits * 3.3219)
    if (spacing < -int64_t(double(deepestDigits) * 3.3219280948873623) - 1)
        refuse(-1, "die Rasterpunkte liegen näher beieinander als 1e-" + std::to_string(deepestDigits));
    int64_t magnitude = 0;
    for (const mpq_class *q : {&w.xmin, &w.xmax, &w.ymax, &w.ymin})
        if (*q != 0)
            magnitude = std::max(magnitude, log2Floor(*q) + 1);
    const int limitBits = int(std::ceil(std::log2(double(limit))));
    w.bits = int(64 + (-spacing) + limitBits + 32 + magnitude);

    // The type of the offsets: double while they and their squares' roundings stay far above its
    // subnormals, x87 extended likewise, beyond that the wide exponent.
    Arithmetic first = Arithmetic::Wide;
    if (options.firstArithmetic >= 0)
        first = Arithmetic(options.firstArithmetic);
    else if (spacing > -900)
        first = Arithmetic::Double;
    else if (spacing > -16000)
        first = Arithmetic::Extended;

    // The largest |dc| of the view about C, rounded up: every sample point lies within the bounds.
    const auto reach = [&w](const mpq_class &cx, const mpq_class &cy) {
        const auto largest = [](const mpq_class &a, const mpq_class &b) {
            const mpq_class q = std::max(abs(a), abs(b));
            mpfr_t f;
            mpfr_init2(f, 64);
            mpfr_set_q(f, q.get_mpq_t(), MPFR_RNDU);
            const Wide r = wideOf(f);
            mpfr_clear(f);
            return r;
        };
        return (largest(w.xmin - cx, w.xmax - cx) + largest(w.ymax - cy, w.ymin - cy)) * Wide(1 + 0x1p-40);
    };
    if (reuse && reuse->prepared && reuse->limit == limit && reuse->options == options && reuse->first == first &&
        reuse->bits >= w.bits) {
        const Wide rho = reach(reuse->cx, reuse->cy);
        if (!lessMagnitude(reuse->rho, rho) && !lessMagnitude(rho * Wide(std::ldexp(1.0, reuseReach)), reuse->rho)) {
            m = std::const_pointer_cast<Reference>(reuse);
            reused = true;
        }
    }
    if (!reused) {
        m = std::make_shared<Reference>();
        m->limit = limit;
        m->options = options;
        m->first = first;
        m->bits = options.referenceBits > 0 ? std::max(options.referenceBits, 64) : w.bits + referenceHeadroom;
        mpfr_t c;
        mpfr_init2(c, m->bits);
        mpq_class half = (w.xmin + w.xmax) / 2;
        mpfr_set_q(c, half.get_mpq_t(), MPFR_RNDN);
        mpfr_get_q(m->cx.get_mpq_t(), c);
        half = (w.ymax + w.ymin) / 2;
        mpfr_set_q(c, half.get_mpq_t(), MPFR_RNDN);
        mpfr_get_q(m->cy.get_mpq_t(), c);
        mpfr_clear(c);
        m->rho = reach(m->cx, m->cy);
    }
    w.ox = w.xmin - m->cx;
    w.oy = w.ymax - m->cy;
}

Engine::~Engine() = default;

bool Engine::prepare(const std::function<void(int64_t, int64_t)> &progress, const std::atomic<bool> *stop)
{
    if (m->prepared)
        return true;
    Reference &s = *m;
    const int P = s.bits;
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
    Wide error;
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
            if (n % 4096 == 0) {
                if (stop && stop->load(std::memory_order_relaxed)) {
                    stopped = true;
                    break;
                }
                if (progress)
                    progress(n, s.limit);
            }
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
            s.refErrorExtended.push_back(upperExtended(w));
    }
    if (useD) {
        s.refErrorDouble.reserve(s.refError.size());
        for (const Wide &w : s.refError)
            s.refErrorDouble.push_back(upperDouble(w));
    }
    if (s.options.bilinear) {
        if (useD)
            s.buildBla<double, long double>();
        if (useL)
            s.buildBla<long double, long double>();
        if (useW)
            s.buildBla<Wide, Wide>();
    }
    if (progress)
        progress(s.limit, s.limit);
    s.prepared = true;
    return true;
}

void Engine::row(uint32_t row, uint32_t columns, PointCount *out) const
{
    this->row(row, 0, columns, out);
}

void Engine::row(uint32_t row, uint32_t first, uint32_t end, PointCount *out) const
{
    const Reference &s = *m;
    const View &w = *v;
    // dc of (i, row): ox + i dx and oy - row dy, as ON / OD + i DN / DD over the common OD DD.
    Offset dcx, dcy;
    const mpq_class y = w.oy - mpq_class(row) * w.dy;
    dcy.num = y.get_num();
    dcy.den = y.get_den();
    dcx.num = w.ox.get_num() * w.dx.get_den();
    dcx.den = w.ox.get_den() * w.dx.get_den();
    const mpz_class step = w.dx.get_num() * w.ox.get_den();
    dcx.num += step * first;
    mpfr_t fx, fy, scratch;
    mpfr_init2(fx, 64);
    mpfr_init2(fy, 64);
    mpfr_init2(scratch, 64);
    dcy.round(fy, scratch);
    const bool axis = s.cy + y == 0;
    for (uint32_t i = first; i < end; ++i) {
        dcx.round(fx, scratch);
        out[i - first] = s.count(dcx, dcy, fx, fy, w.bits, axis);
        dcx.num += step;
    }
    mpfr_clear(fx);
    mpfr_clear(fy);
    mpfr_clear(scratch);
}

PointCount Engine::point(uint32_t column, uint32_t row) const
{
    const Reference &s = *m;
    const View &w = *v;
    const mpq_class x = w.ox + mpq_class(column) * w.dx;
    const mpq_class y = w.oy - mpq_class(row) * w.dy;
    const Offset dcx{x.get_num(), x.get_den()}, dcy{y.get_num(), y.get_den()};
    mpfr_t fx, fy, scratch;
    mpfr_init2(fx, 64);
    mpfr_init2(fy, 64);
    mpfr_init2(scratch, 64);
    dcx.round(fx, scratch);
    dcy.round(fy, scratch);
    const PointCount p = s.count(dcx, dcy, fx, fy, w.bits, s.cy + y == 0);
    mpfr_clear(fx);
    mpfr_clear(fy);
    mpfr_clear(scratch);
    return p;
}

std::shared_ptr<const Reference> Engine::reference() const
{
    return m->prepared ? m : nullptr;
}
bool Engine::reusesReference() const
{
    return reused;
}

int Engine::referenceBits() const
{
    return m->bits;
}
int64_t Engine::referenceLength() const
{
    return m->last + 1;
}
std::size_t Engine::referenceBytesPerStep() const
{
    // The orbit and its error bounds, then the jump tables: about one run for every four steps of
    // each type kept, and while a table is built its runs of 2 and 4 steps besides (three for
    // every four steps), one table at a time.
    const bool d = m->uses(Arithmetic::Double), l = m->uses(Arithmetic::Extended), w = m->uses(Arithmetic::Wide);
    std::size_t b = sizeof(Wide);
    if (d)
        b += 2 * sizeof(double) + sizeof(double);
    if (d || l)
        b += sizeof(long double);
    if (l)
        b += 2 * sizeof(long double);
    if (w)
        b += 2 * sizeof(Wide);
    if (m->uses(Arithmetic::Quad))
        b += 2 * sizeof(Quad);
    if (m->options.bilinear) {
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
Arithmetic Engine::firstArithmetic() const
{
    return m->first;
}
int64_t Engine::limit() const
{
    return m->limit;
}

void checkText(const std::string &text, int field)
{
    parseDecimal(text, field);
}

bool needsDeep(const Texts &texts, uint32_t width, uint32_t height)
{
    const Decimal v[4] = {parseDecimal(texts.xmin, 0), parseDecimal(texts.xmax, 1), parseDecimal(texts.ymax, 2),
                          parseDecimal(texts.ymin, 3)};
    for (const Decimal &d : v) {
        if (d.significant > 20)
            return true;
        if (d.value != 0) {
            const int64_t e = log2Floor(d.value);
            if (e < -16382 || e > 16383)
                return true;
        }
    }
    if (width == 0 || height == 0)
        return false;
    const auto crowded = [](const mpq_class &a, const mpq_class &b, uint32_t n) {
        if (a == b)
            return false; // the extended engine reports a view of zero width
        const mpq_class step = abs(b - a) / mpq_class(n);
        const mpq_class largest = std::max(abs(a), abs(b));
        return step * mpq_class(mpz_class(1) << 60) < largest;
    };
    return crowded(v[0].value, v[1].value, width) || crowded(v[3].value, v[2].value, height);
}

std::string decimalText(unsigned __int128 value)
{
    std::string s;
    do {
        s.insert(s.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return s;
}

} // namespace mb::deep
