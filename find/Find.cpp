#include "Find.h"

#include "DecimalText.h"

#include <acb.h>
#include <arb.h>
#include <flint.h>
#include <fmpq.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace mb::find {

namespace {

// Bits of the derivative and of the size's products: they need relative, not absolute, accuracy.
constexpr long derivativeBits = 128;
// Newton's method gives up after this many steps, or when it leaves this many search radii.
constexpr int maxNewtonSteps = 200;
constexpr long wanderBits = 6; // 64 radii
// Candidates tried in one disc, and discs (each 16 times smaller) tried in all; the first nucleus
// proven within this many search radii of the point is the answer.
constexpr int candidatesPerDisc = 4;
constexpr int discs = 6;
constexpr int nearRadii = 16;

mpz_class power10(long n)
{
    mpz_class r;
    mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return r;
}

// floor(log2 |v|) within one either way; v != 0.
long log2Estimate(const mpq_class &v)
{
    return long(mpz_sizeinbase(v.get_num_mpz_t(), 2)) - long(mpz_sizeinbase(v.get_den_mpz_t(), 2));
}

long log2Ceil(int64_t n)
{
    long b = 0;
    while ((int64_t(1) << b) < n && b < 62)
        ++b;
    return b;
}

// The smallest k >= 0 with 10^-k <= v, v > 0.
long placesBelow(const mpq_class &v)
{
    long k = std::max(0L, long(double(-log2Estimate(v)) * 0.30103) - 2);
    while (mpq_class(1, 1) > v * power10(k))
        ++k;
    while (k > 0 && mpq_class(1, 1) <= v * power10(k - 1))
        --k;
    return k;
}

struct Complex {
    mpfr_t re, im;
    explicit Complex(long bits) { mpfr_inits2(bits, re, im, (mpfr_ptr) nullptr); }
    ~Complex() { mpfr_clears(re, im, (mpfr_ptr) nullptr); }
    Complex(const Complex &) = delete;
    Complex &operator=(const Complex &) = delete;
    void setBits(long bits)
    {
        mpfr_prec_round(re, bits, MPFR_RNDN);
        mpfr_prec_round(im, bits, MPFR_RNDN);
    }
    void zero()
    {
        mpfr_set_zero(re, 1);
        mpfr_set_zero(im, 1);
    }
};

struct Real {
    mpfr_t v;
    explicit Real(long bits) { mpfr_init2(v, bits); }
    ~Real() { mpfr_clear(v); }
    Real(const Real &) = delete;
    Real &operator=(const Real &) = delete;
};

// One step z <- z^2 + c, with temporaries of z's precision.
void square(Complex &z, const Complex &c, Real &s, Real &d)
{
    mpfr_add(s.v, z.re, z.im, MPFR_RNDN);
    mpfr_sub(d.v, z.re, z.im, MPFR_RNDN);
    mpfr_mul(z.im, z.re, z.im, MPFR_RNDN);
    mpfr_mul_2ui(z.im, z.im, 1, MPFR_RNDN);
    mpfr_add(z.im, z.im, c.im, MPFR_RNDN);
    mpfr_mul(z.re, s.v, d.v, MPFR_RNDN);
    mpfr_add(z.re, z.re, c.re, MPFR_RNDN);
}

// r <- 2 z r (+ 1 when `one`), r of the derivative's precision.
void doubleProduct(Complex &r, const Complex &z, Real &a, Real &b, bool one)
{
    mpfr_mul(a.v, z.re, r.re, MPFR_RNDN);
    mpfr_mul(b.v, z.im, r.im, MPFR_RNDN);
    mpfr_sub(a.v, a.v, b.v, MPFR_RNDN);
    mpfr_mul(b.v, z.re, r.im, MPFR_RNDN);
    mpfr_mul(r.im, z.im, r.re, MPFR_RNDN);
    mpfr_add(r.im, r.im, b.v, MPFR_RNDN);
    mpfr_mul_2ui(r.im, r.im, 1, MPFR_RNDN);
    mpfr_mul_2ui(r.re, a.v, 1, MPFR_RNDN);
    if (one)
        mpfr_add_ui(r.re, r.re, 1, MPFR_RNDN);
}

bool tooLarge(const Complex &z)
{
    auto big = [](const mpfr_t x) { return !mpfr_number_p(x) || (!mpfr_zero_p(x) && mpfr_get_exp(x) > 64); };
    return big(z.re) || big(z.im);
}

// |a - b| rounded to 64 bits.
void distance(Real &out, const Complex &a, const Complex &b)
{
    Real x(64), y(64);
    mpfr_sub(x.v, a.re, b.re, MPFR_RNDN);
    mpfr_sub(y.v, a.im, b.im, MPFR_RNDN);
    mpfr_hypot(out.v, x.v, y.v, MPFR_RNDU);
}

bool stopped(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

void advance(Progress *progress, int64_t steps)
{
    if (!progress)
        return;
    const int64_t done = progress->done.fetch_add(steps, std::memory_order_relaxed) + steps;
    if (done >= progress->all.load(std::memory_order_relaxed))
        progress->all.store(done + steps, std::memory_order_relaxed);
}

// The work ahead is about `steps` more.
void foresee(Progress *progress, int64_t steps)
{
    if (progress)
        progress->all.store(progress->done.load(std::memory_order_relaxed) + std::max<int64_t>(steps, 1),
                            std::memory_order_relaxed);
}

// Newton's method on z_{k+p}(c) - z_k(c) = 0 (k = 0: z_p(c) = 0, a nucleus) at c's precision
// until a step is at most 2^targetLog2; false when it does not get there, leaves 2^wanderBits
// radii about c0, or meets an orbit that escapes.
bool newton(Complex &c, int64_t k, int64_t p, long targetLog2, const Complex &c0, const mpq_class &radius,
            const std::atomic<bool> *stop, Progress *progress)
{
    const long bits = long(mpfr_get_prec(c.re));
    // A derivative to k bits gains about k bits a step once near the root: a quarter of the
    // precision takes a deep nucleus in a few steps for half again the cost of a step.
    const long db = std::clamp(bits / 4, derivativeBits, bits);
    Complex z(bits), dz(db), step(db), zr(db), zk(bits), dzk(db);
    Real s(bits), d(bits), a(db), b(db), n2(db), size(64), far(64);
    mpfr_set_q(far.v, radius.get_mpq_t(), MPFR_RNDU);
    mpfr_mul_2ui(far.v, far.v, wanderBits, MPFR_RNDU);
    for (int iteration = 0; iteration < maxNewtonSteps; ++iteration) {
        z.zero();
        dz.zero();
        zk.zero();
        dzk.zero();
        for (int64_t n = 1; n <= k + p; ++n) {
            doubleProduct(dz, z, a, b, true);
            square(z, c, s, d);
            if ((n & 255) == 0) {
                if (tooLarge(z) || stopped(stop))
                    return false;
                advance(progress, 256);
            }
            if (n == k) {
                mpfr_set(zk.re, z.re, MPFR_RNDN), mpfr_set(zk.im, z.im, MPFR_RNDN);
                mpfr_set(dzk.re, dz.re, MPFR_RNDN), mpfr_set(dzk.im, dz.im, MPFR_RNDN);
            }
        }
        mpfr_sub(z.re, z.re, zk.re, MPFR_RNDN), mpfr_sub(z.im, z.im, zk.im, MPFR_RNDN);
        mpfr_sub(dz.re, dz.re, dzk.re, MPFR_RNDN), mpfr_sub(dz.im, dz.im, dzk.im, MPFR_RNDN);
        if (tooLarge(z) || (mpfr_zero_p(dz.re) && mpfr_zero_p(dz.im)))
            return false;
        // step = z / dz
        mpfr_set(zr.re, z.re, MPFR_RNDN);
        mpfr_set(zr.im, z.im, MPFR_RNDN);
        mpfr_sqr(n2.v, dz.re, MPFR_RNDN);
        mpfr_sqr(a.v, dz.im, MPFR_RNDN);
        mpfr_add(n2.v, n2.v, a.v, MPFR_RNDN);
        mpfr_mul(a.v, zr.re, dz.re, MPFR_RNDN);
        mpfr_mul(b.v, zr.im, dz.im, MPFR_RNDN);
        mpfr_add(step.re, a.v, b.v, MPFR_RNDN);
        mpfr_mul(a.v, zr.im, dz.re, MPFR_RNDN);
        mpfr_mul(b.v, zr.re, dz.im, MPFR_RNDN);
        mpfr_sub(step.im, a.v, b.v, MPFR_RNDN);
        mpfr_div(step.re, step.re, n2.v, MPFR_RNDN);
        mpfr_div(step.im, step.im, n2.v, MPFR_RNDN);
        if (!mpfr_number_p(step.re) || !mpfr_number_p(step.im))
            return false;
        mpfr_sub(c.re, c.re, step.re, MPFR_RNDN);
        mpfr_sub(c.im, c.im, step.im, MPFR_RNDN);
        distance(size, c, c0);
        if (mpfr_cmp(size.v, far.v) > 0)
            return false;
        mpfr_hypot(size.v, step.re, step.im, MPFR_RNDU);
        if (mpfr_zero_p(size.v) || mpfr_get_exp(size.v) <= targetLog2)
            return true;
    }
    return false;
}

// |1 / (b l^2)| at c, l = prod_{k<p} 2 z_k, b = sum_{n<p} 1 / prod_{k<=n} 2 z_k (b starts at 1).
mpq_class sizeAt(const Complex &c, int64_t p)
{
    const long bits = long(mpfr_get_prec(c.re));
    Complex z(bits), l(derivativeBits), sum(derivativeBits);
    Real s(bits), d(bits), a(derivativeBits), b(derivativeBits), n2(derivativeBits);
    z.zero();
    mpfr_set_ui(l.re, 1, MPFR_RNDN);
    mpfr_set_zero(l.im, 1);
    mpfr_set_ui(sum.re, 1, MPFR_RNDN);
    mpfr_set_zero(sum.im, 1);
    for (int64_t n = 1; n < p; ++n) {
        square(z, c, s, d);
        doubleProduct(l, z, a, b, false);
        // sum += 1 / l = conj(l) / |l|^2
        mpfr_sqr(n2.v, l.re, MPFR_RNDN);
        mpfr_sqr(a.v, l.im, MPFR_RNDN);
        mpfr_add(n2.v, n2.v, a.v, MPFR_RNDN);
        mpfr_div(a.v, l.re, n2.v, MPFR_RNDN);
        mpfr_add(sum.re, sum.re, a.v, MPFR_RNDN);
        mpfr_div(a.v, l.im, n2.v, MPFR_RNDN);
        mpfr_sub(sum.im, sum.im, a.v, MPFR_RNDN);
    }
    // |size| = 1 / (|b| |l|^2)
    Real m(derivativeBits);
    mpfr_hypot(m.v, l.re, l.im, MPFR_RNDN);
    mpfr_sqr(m.v, m.v, MPFR_RNDN);
    mpfr_hypot(a.v, sum.re, sum.im, MPFR_RNDN);
    mpfr_mul(m.v, m.v, a.v, MPFR_RNDN);
    mpfr_ui_div(m.v, 1, m.v, MPFR_RNDN);
    mpq_class q;
    if (mpfr_number_p(m.v))
        mpfr_get_q(q.get_mpq_t(), m.v);
    return q;
}

mpq_class exactOf(const mpfr_t x)
{
    mpq_class q;
    mpfr_get_q(q.get_mpq_t(), x);
    return q;
}

void setBall(arb_t out, const mpq_class &q, long bits)
{
    fmpq_t f;
    fmpq_init(f);
    fmpq_set_mpq(f, q.get_mpq_t());
    arb_set_fmpq(out, f, bits);
    fmpq_clear(f);
}

// A disc of the plane: an exact midpoint (an acb ball of radius zero) and a radius. Arb's boxes
// would lose a factor of up to sqrt 2 a step on a long orbit (a square's box is wider than the
// square of the disc within it); discs keep the bound near |dz/dc| times the radius.
struct Disc {
    acb_t mid, t;
    mag_t rad, a, b;
    Disc()
    {
        acb_init(mid), acb_init(t);
        mag_init(rad), mag_init(a), mag_init(b);
    }
    ~Disc()
    {
        acb_clear(mid), acb_clear(t);
        mag_clear(rad), mag_clear(a), mag_clear(b);
    }
    Disc(const Disc &) = delete;
    Disc &operator=(const Disc &) = delete;
    void zero()
    {
        acb_zero(mid);
        mag_zero(rad);
    }
};

// |x|, rounded up.
void absUpper(mag_t out, const acb_t x)
{
    acb_get_mag(out, x);
}

// Moves the rounding error of `ball` (its box) into `rad` and keeps its midpoint exact in `mid`.
void settle(Disc &d, const acb_t ball)
{
    mag_add(d.rad, d.rad, arb_radref(acb_realref(ball)));
    mag_add(d.rad, d.rad, arb_radref(acb_imagref(ball)));
    acb_get_mid(d.mid, ball);
}

// z <- z^2 + c over discs.
void squareAdd(Disc &z, const Disc &c, long bits)
{
    // |z^2 - m^2| <= r (2 |m| + r) for |z - m| <= r
    absUpper(z.a, z.mid);
    mag_mul_2exp_si(z.a, z.a, 1);
    mag_add(z.a, z.a, z.rad);
    mag_mul(z.rad, z.rad, z.a);
    mag_add(z.rad, z.rad, c.rad);
    acb_sqr(z.t, z.mid, bits);
    acb_add(z.t, z.t, c.mid, bits);
    settle(z, z.t);
}

// r <- 2 z r + 1 over discs, r's midpoint to `bits`.
void derivativeStep(Disc &r, const Disc &z, long bits)
{
    // |z r - m n| <= |m| s + |n| q + q s for |z - m| <= q, |r - n| <= s
    absUpper(r.a, z.mid);
    mag_mul(r.a, r.a, r.rad);
    absUpper(r.b, r.mid);
    mag_mul(r.b, r.b, z.rad);
    mag_add(r.a, r.a, r.b);
    mag_mul(r.b, z.rad, r.rad);
    mag_add(r.rad, r.a, r.b);
    mag_mul_2exp_si(r.rad, r.rad, 1);
    acb_mul(r.t, z.mid, r.mid, bits);
    acb_mul_2exp_si(r.t, r.t, 1);
    acb_add_ui(r.t, r.t, 1, bits);
    settle(r, r.t);
}

// The first-order model of z_n over the disc |c - c0| <= r that both searches follow: for
// c = c0 + e, z_n(c) = Z + D e + w with |w| <= E, Z the orbit of c0 as computed and D about
// dz_n/dc there, each an exact midpoint. The next step is Z' = Z^2 + c0 and D' = 2 Z D + 1 as
// computed (rounding errors z and d), and
// |w'| <= z + d r + |D|^2 r^2 + 2 (|Z| + |D| r) E + E^2. So |z_n(c) - Z| <= |D| r + E on the disc:
// the bound grows as |dz/dc| r, far less than a sum of moduli would.
struct ModelState {
    acb_t z, d;
    mag_t e;
    ModelState() { acb_init(z), acb_init(d), mag_init(e); }
    ~ModelState() { acb_clear(z), acb_clear(d), mag_clear(e); }
    ModelState(const ModelState &) = delete;
    ModelState &operator=(const ModelState &) = delete;
};

// The disc of a model: its point c0 (exact) and radius r (the search radius widened by c0's own
// rounding), with the scratch of a step.
class Model {
public:
    Model(const mpq_class &re, const mpq_class &im, const mpq_class &radius, long bits) : m_bits(bits)
    {
        acb_init(m_c), acb_init(m_t);
        mag_init(m_r), mag_init(m_u), mag_init(m_v), mag_init(m_w);
        acb_t c;
        acb_init(c);
        setBall(acb_realref(c), re, bits);
        setBall(acb_imagref(c), im, bits);
        acb_get_mid(m_c, c);
        acb_sub(c, c, m_c, bits);
        acb_get_mag(m_r, c);
        acb_clear(c);
        arb_t r;
        arb_init(r);
        setBall(r, radius, bits);
        arb_get_mag(m_u, r);
        mag_add(m_r, m_r, m_u);
        arb_clear(r);
    }
    ~Model()
    {
        acb_clear(m_c), acb_clear(m_t);
        mag_clear(m_r), mag_clear(m_u), mag_clear(m_v), mag_clear(m_w);
    }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    long bits() const { return m_bits; }
    const mag_struct *radius() const { return m_r; }

    // The state of step n + 1 from that of step n (which `next` may be).
    void step(const ModelState &now, ModelState &next)
    {
        // E' = |D|^2 r^2 + 2 (|Z| + |D| r) E + E^2
        acb_get_mag(m_u, now.d);
        mag_mul(m_u, m_u, m_r);
        acb_get_mag(m_v, now.z);
        mag_add(m_w, m_v, m_u);
        mag_mul_2exp_si(m_w, m_w, 1);
        mag_add(m_w, m_w, now.e);
        mag_mul(m_w, m_w, now.e);
        mag_mul(m_u, m_u, m_u);
        mag_add(m_w, m_w, m_u);
        // D' = 2 Z D + 1, its rounding times r
        acb_mul(m_t, now.z, now.d, derivativeBits);
        acb_mul_2exp_si(m_t, m_t, 1);
        acb_add_ui(m_t, m_t, 1, derivativeBits);
        mag_add(m_u, arb_radref(acb_realref(m_t)), arb_radref(acb_imagref(m_t)));
        mag_mul(m_u, m_u, m_r);
        mag_add(m_w, m_w, m_u);
        acb_get_mid(next.d, m_t);
        // Z' = Z^2 + c0, its rounding
        acb_sqr(m_t, now.z, m_bits);
        acb_add(m_t, m_t, m_c, m_bits);
        mag_add(m_w, m_w, arb_radref(acb_realref(m_t)));
        mag_add(m_w, m_w, arb_radref(acb_imagref(m_t)));
        acb_get_mid(next.z, m_t);
        mag_swap(next.e, m_w);
    }

    // |D| r + E into `out`: how far z_n strays from Z on the disc.
    void reach(mag_t out, const acb_t d, const mag_t e) const
    {
        acb_get_mag(out, d);
        mag_mul(out, out, m_r);
        mag_add(out, out, e);
    }

private:
    long m_bits;
    acb_t m_c, m_t;
    mag_t m_r, m_u, m_v, m_w;
};

// The exclusion test of the header, step by step on the model: next() gives the next n at which
// z_n may vanish on the disc, or 0 when the disc escapes, the limit is reached or the stop flag
// rises.
class Candidates {
public:
    Candidates(const mpq_class &re, const mpq_class &im, const mpq_class &radius, long bits, int64_t maxPeriod)
        : m_model(re, im, radius, bits), m_maxPeriod(maxPeriod)
    {
        mag_init(m_u), mag_init(m_w), mag_init(m_low), mag_init(m_two);
        mag_set_ui(m_two, 2);
    }
    ~Candidates() { mag_clear(m_u), mag_clear(m_w), mag_clear(m_low), mag_clear(m_two); }
    Candidates(const Candidates &) = delete;
    Candidates &operator=(const Candidates &) = delete;

    bool escaped() const { return m_escaped; }

    int64_t next(const std::atomic<bool> *stop, Progress *progress)
    {
        while (m_n < m_maxPeriod) {
            m_model.step(m_s, m_s);
            ++m_n;
            if ((m_n & 1023) == 0) {
                if (stopped(stop))
                    return 0;
                // Newton's method and the proof ahead cost some twenty times the steps so far.
                advance(progress, 1024);
                foresee(progress, 20 * m_n);
            }
            m_model.reach(m_u, m_s.d, m_s.e);
            acb_get_mag_lower(m_low, m_s.z);
            mag_add(m_w, m_u, m_two);
            if (mag_cmp(m_low, m_w) > 0) {
                m_escaped = true;
                return 0;
            }
            if (mag_cmp(m_low, m_u) <= 0 || !mag_is_finite(m_u))
                return m_n;
        }
        return 0;
    }

private:
    Model m_model;
    ModelState m_s;
    int64_t m_maxPeriod;
    int64_t m_n = 0;
    bool m_escaped = false;
    mag_t m_u, m_w, m_low, m_two;
};

bool provePoint(const std::string &re, const std::string &im, const std::string &radius, int64_t k, int64_t p,
                long bits, const std::atomic<bool> *stop, Progress *progress);

// Newton's method and the proof for one candidate period.
std::optional<Minibrot> tryPeriod(const Search &search, const mpq_class &radius, int64_t p,
                                  const std::atomic<bool> *stop, Progress *progress)
{
    const long magnitude = std::max(0L, std::max(log2Estimate(search.re == 0 ? mpq_class(1) : search.re),
                                                 log2Estimate(search.im == 0 ? mpq_class(1) : search.im)));
    // Newton's method takes some twenty steps of p squarings, the proof about three times p.
    foresee(progress, 24 * p);
    const long periodBits = 2 * log2Ceil(p + 1);
    long bits = 96 + magnitude + std::max(0L, -log2Estimate(radius)) + periodBits;
    Complex c0(bits), c(bits);
    mpfr_set_q(c0.re, search.re.get_mpq_t(), MPFR_RNDN);
    mpfr_set_q(c0.im, search.im.get_mpq_t(), MPFR_RNDN);
    mpfr_set(c.re, c0.re, MPFR_RNDN);
    mpfr_set(c.im, c0.im, MPFR_RNDN);
    if (!newton(c, 0, p, log2Estimate(radius) - 64, c0, radius, stop, progress))
        return std::nullopt;

    mpq_class size, target;
    long places = 0;
    for (int round = 0; round < 4; ++round) {
        size = sizeAt(c, p);
        if (size <= 0)
            return std::nullopt;
        target = std::min(size, radius) / power10(12);
        if (search.accuracy)
            target = std::min(target, *search.accuracy);
        places = placesBelow(target);
        const long needed = 96 + magnitude + long(double(places) * 3.3220) + periodBits;
        if (needed > bits) {
            bits = needed;
            c.setBits(bits);
            c0.setBits(bits);
        }
        if (!newton(c, 0, p, -long(double(places) * 3.3220) - 32, c0, radius, stop, progress))
            return std::nullopt;
        const mpq_class again = sizeAt(c, p);
        if (again > size / 2 && again < size * 2)
            break;
    }

    Minibrot m;
    m.period = p;
    m.size = size;
    m.bits = int(bits);
    m.radiusValue = mpq_class(1) / power10(places);
    m.radius = "1e-" + std::to_string(places);
    // The centre to 10^-(places + 3): within radius / 2000 of Newton's result.
    m.re = decimal(exactOf(c.re), places + 3);
    m.im = decimal(exactOf(c.im), places + 3);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (provePoint(m.re, m.im, m.radius, 0, p, bits + 32, stop, progress)) {
            m.centreRe = deep::parseDecimal(m.re, -1).value;
            m.centreIm = deep::parseDecimal(m.im, -1).value;
            return m;
        }
        // Once more with twice the bits.
        bits *= 2;
        c.setBits(bits);
        c0.setBits(bits);
        if (!newton(c, 0, p, -long(double(places) * 3.3220) - 32, c0, radius, stop, progress))
            return std::nullopt;
        m.re = decimal(exactOf(c.re), places + 3);
        m.im = decimal(exactOf(c.im), places + 3);
        m.bits = int(bits);
    }
    return std::nullopt;
}

} // namespace

std::string decimal(const mpq_class &value, long places)
{
    const mpq_class scaled = abs(value) * power10(places);
    const mpz_class n = (2 * scaled.get_num() + scaled.get_den()) / (2 * scaled.get_den());
    std::string digits = n.get_str();
    if (long(digits.size()) <= places)
        digits.insert(0, std::size_t(places + 1 - long(digits.size())), '0');
    std::string whole = digits.substr(0, digits.size() - std::size_t(places));
    std::string fraction = digits.substr(digits.size() - std::size_t(places));
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string text = whole;
    if (!fraction.empty())
        text += "." + fraction;
    if (value < 0 && n != 0)
        text.insert(0, "-");
    return text;
}

std::string scientific(const mpq_class &value, int digits)
{
    Real v(64);
    mpfr_set_q(v.v, value.get_mpq_t(), MPFR_RNDN);
    char *text = nullptr;
    if (mpfr_asprintf(&text, "%.*Re", std::max(0, digits - 1), v.v) < 0 || !text)
        return "0";
    std::string s(text);
    mpfr_free_str(text);
    // "1.27e-201", "1.00e0": no plus sign and no leading zeros in the exponent.
    const std::size_t e = s.find('e');
    if (e == std::string::npos)
        return s;
    std::size_t i = e + 1;
    if (i < s.size() && s[i] == '+')
        s.erase(i, 1);
    else if (i < s.size() && s[i] == '-')
        ++i;
    while (i + 1 < s.size() && s[i] == '0')
        s.erase(i, 1);
    return s;
}

Frame frame(const Minibrot &m, int width, int height)
{
    const mpq_class half = m.size * mpq_class(9, 4);
    const int shorter = std::max(1, std::min(width, height));
    const mpq_class hx = half * std::max(width, 1) / shorter, hy = half * std::max(height, 1) / shorter;
    return {m.centreRe - hx, m.centreRe + hx, m.centreIm + hy, m.centreIm - hy};
}

int64_t suggestedLimit(int64_t period)
{
    return std::clamp<int64_t>(period * 100, 1000, 1000000000);
}

namespace {

// True when 0 lies outside a - b for discs a, b.
bool apart(const Disc &a, const Disc &b, acb_t t, mag_t u, mag_t v, long bits)
{
    acb_sub(t, a.mid, b.mid, bits);
    acb_get_mag_lower(u, t);
    mag_add(v, a.rad, b.rad);
    mag_add(v, v, arb_radref(acb_realref(t)));
    mag_add(v, v, arb_radref(acb_imagref(t)));
    return mag_cmp(u, v) > 0;
}

// Disc a - b into out.
void difference(Disc &out, const Disc &a, const Disc &b, long bits)
{
    mag_add(out.rad, a.rad, b.rad);
    acb_sub(out.t, a.mid, b.mid, bits);
    settle(out, out.t);
}

// The proof of the header for F = z_{k+p} - z_k (k = 0: z_p): Krawczyk over B for F, then
// z_{k+d} - z_k apart from 0 on B for every proper divisor d of p, and for k >= 1
// z_{k-1+p} - z_{k-1} apart from 0 (so the preperiod is not below k).
bool provePoint(const std::string &re, const std::string &im, const std::string &radius, int64_t k, int64_t p,
                long bits, const std::atomic<bool> *stop, Progress *progress)
{
    if (p < 1 || k < 0)
        return false;
    acb_t m, y, t;
    arb_t r;
    mag_t rho, u, v, low;
    acb_init(m), acb_init(y), acb_init(t);
    arb_init(r);
    mag_init(rho), mag_init(u), mag_init(v), mag_init(low);
    Disc centre, box, z, dz, f, fk, zk, dzk, zk1;
    bool proven = false;
    [&] {
        if (arb_set_str(acb_realref(m), re.c_str(), bits) || arb_set_str(acb_imagref(m), im.c_str(), bits) ||
            arb_set_str(r, radius.c_str(), bits) || !arb_is_positive(r))
            return;
        // The centre d within the disc `centre` (its text's rounding), the disc B of radius 2 radius
        // about it.
        centre.zero();
        settle(centre, m);
        arb_get_mag(rho, r);
        mag_mul_2exp_si(rho, rho, 1);
        acb_set(box.mid, centre.mid);
        mag_add(box.rad, centre.rad, rho);
        // In one pass: f holds z_n(d), z and dz z_n and dz_n/dc over B, with z_{k-1}, z_k and dz_k
        // kept (fk: z_k(d)).
        f.zero();
        fk.zero();
        z.zero();
        dz.zero();
        zk.zero();
        dzk.zero();
        zk1.zero();
        for (int64_t n = 1; n <= k + p; ++n) {
            if ((n & 1023) == 0) {
                if (stopped(stop))
                    return;
                advance(progress, 1024);
            }
            squareAdd(f, centre, bits);
            derivativeStep(dz, z, derivativeBits);
            squareAdd(z, box, bits);
            if (n == k) {
                acb_set(fk.mid, f.mid);
                mag_set(fk.rad, f.rad);
            }
            if (n == k - 1) {
                acb_set(zk1.mid, z.mid);
                mag_set(zk1.rad, z.rad);
            }
            if (n == k) {
                acb_set(zk.mid, z.mid);
                mag_set(zk.rad, z.rad);
                acb_set(dzk.mid, dz.mid);
                mag_set(dzk.rad, dz.rad);
            }
            if (n > k && n < k + p && p % (n - k) == 0 && !apart(z, zk, t, u, v, bits))
                return;
            if (k >= 1 && n == k - 1 + p && !apart(z, zk1, t, u, v, bits))
                return;
        }
        difference(f, f, fk, bits);
        difference(dz, dz, dzk, derivativeBits);
        if (!mag_is_finite(z.rad) || !mag_is_finite(dz.rad) || !mag_is_finite(f.rad))
            return;
        // y = 1 / F' at the midpoint, a point; |1 - y dz(B)| <= |1 - y mid| + |y| rad must be below 1.
        if (acb_is_zero(dz.mid))
            return;
        acb_inv(y, dz.mid, derivativeBits);
        acb_get_mid(y, y);
        acb_mul(t, y, dz.mid, bits);
        acb_sub_ui(t, t, 1, bits);
        absUpper(u, t);
        absUpper(v, y);
        mag_mul(v, v, dz.rad);
        mag_add(u, u, v); // u >= |q| on B
        mag_one(v);
        if (mag_cmp(u, v) >= 0)
            return;
        // g(B) - d lies within |y| |f| + |q| (|B - d|): |B - d| <= 2 radius + 2 |rounding of d|.
        mag_mul_2exp_si(v, centre.rad, 1);
        mag_add(v, v, rho);
        mag_mul(u, u, v);
        absUpper(v, f.mid);
        mag_add(v, v, f.rad);
        absUpper(low, y);
        mag_mul(v, v, low);
        mag_add(u, u, v);
        // ... plus d's own rounding, and that must stay within the radius (so within B).
        mag_add(u, u, centre.rad);
        arb_get_mag_lower(low, r);
        proven = mag_cmp(u, low) < 0;
    }();
    acb_clear(m), acb_clear(y), acb_clear(t);
    arb_clear(r);
    mag_clear(rho), mag_clear(u), mag_clear(v), mag_clear(low);
    return proven;
}

void checkSearch(const Search &search)
{
    if (search.radius <= 0)
        throw InputError{"der Suchradius muss größer als 0 sein"};
    if (search.maxPeriod < 1 || search.maxPeriod > 1000000000)
        throw InputError{"die größte Periode muss in 1..1000000000 liegen"};
    if (abs(search.re) > 4 || abs(search.im) > 4)
        throw InputError{"der Suchpunkt liegt zu weit draußen: |Re| und |Im| höchstens 4"};
    if (log2Estimate(search.radius) < -66439)
        throw InputError{"der Suchradius ist zu klein: mindestens 1e-20000"};
    if (search.accuracy && (*search.accuracy <= 0 || log2Estimate(*search.accuracy) < -79726))
        throw InputError{"die Genauigkeit muss größer als 0 und mindestens 1e-24000 sein"};
}

} // namespace

bool proveNucleus(const std::string &re, const std::string &im, const std::string &radius, int64_t p, long bits)
{
    return provePoint(re, im, radius, 0, p, bits, nullptr, nullptr);
}

bool proveMisiurewicz(const std::string &re, const std::string &im, const std::string &radius, int64_t k, int64_t p,
                      long bits)
{
    return k >= 1 && provePoint(re, im, radius, k, p, bits, nullptr, nullptr);
}

std::optional<Minibrot> findMinibrot(const Search &search, const std::atomic<bool> *stop, Progress *progress)
{
    checkSearch(search);
    const mpq_class radius = std::min(search.radius, mpq_class(4));
    const long magnitude = 3;
    mpq_class disc = radius;
    for (int round = 0; round < discs; ++round) {
        const long bits = 96 + magnitude + std::max(0L, -log2Estimate(disc));
        Candidates candidates(search.re, search.im, disc, bits, search.maxPeriod);
        int64_t first = 0;
        for (int attempt = 0; attempt < candidatesPerDisc; ++attempt) {
            const int64_t p = candidates.next(stop, progress);
            if (p == 0) {
                // Every period up to the limit excluded (or the disc escaped): a smaller disc,
                // which lies inside this one, holds no nucleus either.
                if (first == 0)
                    return std::nullopt;
                break;
            }
            if (first == 0)
                first = p;
            std::optional<Minibrot> m = tryPeriod(search, disc, p, stop, progress);
            if (m) {
                const mpq_class dx = m->centreRe - search.re, dy = m->centreIm - search.im;
                const mpq_class d2 = dx * dx + dy * dy;
                if (d2 <= nearRadii * nearRadii * radius * radius) {
                    m->searchRadius = p == first ? disc : mpq_class(0);
                    return m;
                }
            }
            if (stopped(stop))
                return std::nullopt;
        }
        if (candidates.escaped() || stopped(stop))
            break;
        disc /= 16;
    }
    return std::nullopt;
}

namespace {

// The model of Candidates for z_{n+p} - z_n: the states of the last maxCyclePeriod + 1 steps in a
// ring, each pair (m - p, m) tested as the step m arrives.
class CycleCandidates {
public:
    CycleCandidates(const mpq_class &re, const mpq_class &im, const mpq_class &radius, long bits, int64_t maxSteps)
        : m_model(re, im, radius, bits), m_maxSteps(maxSteps), m_ring(new ModelState[ringSize])
    {
        for (mag_struct *m : {m_u, m_w, m_low, m_two})
            mag_init(m);
        acb_init(m_t);
        mag_set_ui(m_two, 2);
    }
    ~CycleCandidates()
    {
        for (mag_struct *m : {m_u, m_w, m_low, m_two})
            mag_clear(m);
        acb_clear(m_t);
    }
    CycleCandidates(const CycleCandidates &) = delete;
    CycleCandidates &operator=(const CycleCandidates &) = delete;

    bool escaped() const { return m_escaped; }

    // The next (preperiod, period) not excluded, or (0, 0).
    std::pair<int64_t, int64_t> next(const std::atomic<bool> *stop, Progress *progress)
    {
        for (;;) {
            if (m_p == 0) {
                if (m_m >= m_maxSteps || !step())
                    return {0, 0};
                if ((m_m & 255) == 0) {
                    if (stopped(stop))
                        return {0, 0};
                    advance(progress, 256);
                    foresee(progress, 20 * m_m);
                }
                m_p = 1;
            }
            for (; m_p <= maxCyclePeriod && m_m - m_p >= 1; ++m_p) {
                const ModelState &a = m_ring[m_m % ringSize], &b = m_ring[(m_m - m_p) % ringSize];
                // |W| > |D_m - D_n| r + E_m + E_n excludes z_m - z_n = 0 on the disc
                acb_sub(m_t, a.z, b.z, m_model.bits());
                acb_get_mag_lower(m_low, m_t);
                mag_add(m_w, arb_radref(acb_realref(m_t)), arb_radref(acb_imagref(m_t)));
                acb_sub(m_t, a.d, b.d, derivativeBits);
                m_model.reach(m_u, m_t, a.e);
                mag_add(m_u, m_u, b.e);
                mag_add(m_u, m_u, m_w);
                if (mag_cmp(m_low, m_u) <= 0 || !mag_is_finite(m_u)) {
                    const int64_t p = m_p++;
                    return {m_m - p, p};
                }
            }
            m_p = 0;
        }
    }

private:
    static constexpr int64_t ringSize = maxCyclePeriod + 1;

    // The state of step m + 1 from that of step m (step 0: all zero); false when the disc escaped:
    // |Z| - |D| r - E > 2.
    bool step()
    {
        ModelState &n = m_ring[(m_m + 1) % ringSize];
        m_model.step(m_ring[m_m % ringSize], n);
        ++m_m;
        m_model.reach(m_u, n.d, n.e);
        mag_add(m_u, m_u, m_two);
        acb_get_mag_lower(m_low, n.z);
        if (mag_cmp(m_low, m_u) > 0) {
            m_escaped = true;
            return false;
        }
        return true;
    }

    Model m_model;
    int64_t m_maxSteps;
    int64_t m_m = 0; // the last step computed
    int64_t m_p = 0; // the next period to test at step m, 0: none left
    bool m_escaped = false;
    std::unique_ptr<ModelState[]> m_ring;
    acb_t m_t;
    mag_t m_u, m_w, m_low, m_two;
};

std::optional<Misiurewicz> tryPoint(const Search &search, const mpq_class &radius, int64_t k, int64_t p,
                                    const std::atomic<bool> *stop, Progress *progress)
{
    const long magnitude = 3;
    const long stepBits = 2 * log2Ceil(k + p + 1);
    foresee(progress, 24 * (k + p));
    mpq_class target = radius / power10(12);
    if (search.accuracy)
        target = std::min(target, *search.accuracy);
    const long places = placesBelow(target);
    long bits = 96 + magnitude + long(double(places) * 3.3220) + stepBits;
    Complex c0(bits), c(bits);
    mpfr_set_q(c0.re, search.re.get_mpq_t(), MPFR_RNDN);
    mpfr_set_q(c0.im, search.im.get_mpq_t(), MPFR_RNDN);
    mpfr_set(c.re, c0.re, MPFR_RNDN);
    mpfr_set(c.im, c0.im, MPFR_RNDN);
    Misiurewicz m;
    m.preperiod = k;
    m.period = p;
    m.radiusValue = mpq_class(1) / power10(places);
    m.radius = "1e-" + std::to_string(places);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!newton(c, k, p, -long(double(places) * 3.3220) - 32, c0, radius, stop, progress))
            return std::nullopt;
        m.re = decimal(exactOf(c.re), places + 3);
        m.im = decimal(exactOf(c.im), places + 3);
        m.bits = int(bits);
        if (provePoint(m.re, m.im, m.radius, k, p, bits + 32, stop, progress)) {
            m.centreRe = deep::parseDecimal(m.re, -1).value;
            m.centreIm = deep::parseDecimal(m.im, -1).value;
            return m;
        }
        bits *= 2;
        c.setBits(bits);
        c0.setBits(bits);
    }
    return std::nullopt;
}

} // namespace

std::optional<Misiurewicz> findMisiurewicz(const Search &search, const std::atomic<bool> *stop, Progress *progress)
{
    checkSearch(search);
    const mpq_class radius = std::min(search.radius, mpq_class(4));
    const long magnitude = 3;
    mpq_class disc = radius;
    const int64_t steps = std::min(search.maxPeriod, maxMisiurewiczSteps);
    for (int round = 0; round < discs; ++round) {
        const long bits = 96 + magnitude + std::max(0L, -log2Estimate(disc));
        CycleCandidates candidates(search.re, search.im, disc, bits, steps);
        bool any = false;
        for (int attempt = 0; attempt < candidatesPerDisc; ++attempt) {
            const auto [k, p] = candidates.next(stop, progress);
            if (p == 0) {
                if (!any)
                    return std::nullopt;
                break;
            }
            any = true;
            std::optional<Misiurewicz> m = tryPoint(search, disc, k, p, stop, progress);
            if (m) {
                const mpq_class dx = m->centreRe - search.re, dy = m->centreIm - search.im;
                if (dx * dx + dy * dy <= nearRadii * nearRadii * radius * radius)
                    return m;
            }
            if (stopped(stop))
                return std::nullopt;
        }
        if (candidates.escaped() || stopped(stop))
            break;
        disc /= 16;
    }
    return std::nullopt;
}

void releaseThreadCaches()
{
    flint_cleanup();
}

} // namespace mb::find
