#pragma once

// A prepared reference orbit: the orbit of the reference point C in MPFR, stored in each number
// type a view's points are followed in, with its error bounds and jump tables, and the ways a point
// is followed along it and decided.

#include "DeepEngine.h"
#include "JumpTables.h"
#include "NumberTypes.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace mb::deep {

struct Outcome {
    int64_t count;
    bool decided;
    double norm = 0;      // |z|^2 at an escape
    bool handed = false;  // the orbit goes on in double from a Resume
    bool stopped = false; // the raised stop flag ended it (not decided)
    bool proven = false;  // at the limit because the orbit is proven bounded, not because the steps ran out
    bool escapes = false; // not decided, but the open test showed the exact |z| above 2: c lies outside the set
    // Undecided where the reference's own error bound made up most of the disc: MPFR at the
    // reference's precision would lose the point's orbit about as soon.
    bool byReference = false;
};

// How a point is followed: with precise jumps (shorter, what each leaves out within a few roundings),
// and with tries of the interior proof (pointless once an earlier pass showed that it escapes).
struct Pass {
    bool precise = false;
    bool proofs = true;
};

// Where a point's orbit goes on in double once its offset has grown into double's range.
struct Resume {
    int64_t n = 0, m = 0;
    double a = 0, b = 0, e = 0, n2z = 0;
};
// Offsets from this size on go on in double (far above its subnormals, so that dc, which may
// underflow to 0 there, only adds its tiny size to the bound).
const long double handoffSize = 0x1p-800L;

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

struct Reference {
    int64_t limit = 0;
    EngineOptions options;
    Arithmetic first = Arithmetic::Double;
    int bits = 0;     // the reference's precision P
    mpq_class cx, cy; // the reference point C, exactly
    bool prepared = false;
    int64_t last = 0; // the reference's last stored step N
    // The reference's period p where it has one: the first p >= 2 where |Z_p| lies below 2^-40
    // times every earlier |Z_k|, k >= 1 (at a minibrot's nucleus Z_p is 0 but for the nucleus'
    // rounding); else 0. The orbit is stored up to there (N = p): the points go on from its start,
    // as they would rebase there. It is only the interior proofs' choice of their number of steps,
    // which they prove on their own.
    int64_t period = 0;
    // The orbit in double, which every view reads (the x87 and wide types of the deeper views too,
    // converting each value as it is loaded: they need their exponent range for the offsets, not
    // for Z, which stays within double's), and in x87 for the points that need its 64 bits.
    Orbit<double> refD;
    Orbit<long double> refL;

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
    // The orbit as stored in S.
    template <class S> const Orbit<S> &orbit() const
    {
        if constexpr (std::is_same_v<S, Quad>)
            return refQ;
        else if constexpr (std::is_same_v<S, double>)
            return refD;
        else
            return refL;
    }

    // E_n: |stored MPFR Z_n - exact Z_n|, as extended upper bounds (for the x87 and binary128
    // orbits) and as double upper bounds (for the double orbit).
    std::vector<long double> refErrorExtended;
    std::vector<double> refErrorDouble;
    template <class S> const auto &errors() const
    {
        if constexpr (std::is_same_v<S, double>)
            return refErrorDouble;
        else
            return refErrorExtended;
    }
    BlaTable<double, long double> blaD;
    BlaTable<long double, long double> blaL;  // from the x87 orbit
    BlaTable<long double, long double> blaLD; // an x87 view's first, from the double orbit
    BlaTable<Wide, Wide> blaW;                // from the double orbit
    // binary128's, for a reference kept for one period only (short, so that its table costs little):
    // the late escapes near a minibrot that 64 bits cannot decide take it.
    BlaTable<Quad, long double> blaQ;
    Wide rho; // the largest |dc| (|x| + |y|) of the view's sample points, rounded up
    // The jump table of type T built from the orbit stored in S; binary128's is empty but for a
    // reference kept for one period.
    template <class T, class B, class S = T> const BlaTable<T, B> &bla() const
    {
        if constexpr (std::is_same_v<T, double>)
            return blaD;
        else if constexpr (std::is_same_v<T, Quad> && std::is_same_v<B, long double>)
            return blaQ;
        else if constexpr (std::is_same_v<T, long double> && std::is_same_v<S, double>)
            return blaLD;
        else if constexpr (std::is_same_v<T, long double>)
            return blaL;
        else if constexpr (std::is_same_v<T, Wide>)
            return blaW;
        else {
            static const BlaTable<T, B> none;
            return none;
        }
    }

    // Computes the orbit of C at `bits` bits with its error bounds, then the jump tables
    // (Reference.cpp). progress(done, limit) now and then; false: the raised stop flag ended it.
    bool compute(const std::function<void(int64_t, int64_t)> &progress, const std::atomic<bool> *stop);
    // The memory of the orbit, its error bounds and its jump tables for each step stored, as
    // compute() leaves them; a double or x87 view's wider forms, where a point needs them, take 98
    // bytes a step more (x87 and binary128 orbits 52, x87 bounds 16, the x87 table 30).
    std::size_t bytesPerStep() const;
    // The first level of the first pass's table of type a (Double: the double table) for an orbit
    // of `steps` steps: an x87 or wide view of a long reference keeps fewer levels of its two
    // tables, within the 40 bytes a step that a double view takes.
    int tableLevel(Arithmetic a, int64_t steps) const;
    // The first pass of an x87 view of a long orbit left the x87 orbit for later: its points are
    // followed first along the double orbit (compute() sets it).
    bool doubleOrbitFirst = false;
    // What a double or x87 view's wider forms take a step once its first point needs them (0 where they
    // come at once), and the bytes they may take then (unlimited at first).
    std::size_t widerBytesPerStep() const;
    mutable std::atomic<int64_t> widerBudget{INT64_MAX};

    // A double, x87 or wide view keeps the orbit at first in double only, with its double error
    // bounds and tables: most of its points are decided there (the wide type has double's 53 bits,
    // and needs nothing wider). The x87 and binary128 orbits, the x87 error bounds and their tables
    // are computed once, by the first point of a double or x87 view that the double orbit cannot
    // decide, from C again (the same orbit, step for step). Ready: they are there (at once for
    // every other view); Stopped: the raised stop flag ended their computation (the
    // next point tries again); Unavailable: the memory could not hold them, and the points go on
    // in MPFR, which needs no stored orbit.
    // An orbit of fewer steps than eagerSteps comes with them at once (at most 7 MB): no second pass.
    static constexpr int64_t eagerSteps = int64_t(1) << 16;
    enum class Wider { Ready, Stopped, Unavailable };
    Wider widerReady(const std::atomic<bool> *stop) const;
    bool narrowFirst() const;
    bool orbitPass(bool wider, const std::function<void(int64_t, int64_t)> &progress, const std::atomic<bool> *stop);
    bool buildWiderTables(const std::atomic<bool> *stop);
    mutable std::mutex widerLock;
    mutable std::atomic<int> wider{0}; // 0 not yet, 1 there, 2 not to be had

    // The ways a point is followed (Perturbation.cpp, Decisions.cpp). Each looks at `stop` now and
    // then and gives up, with Outcome::stopped, once it is raised.
    // S: the type of the stored orbit it reads.
    template <class T, class B, class S>
    Outcome perturb(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, const std::atomic<bool> *stop,
                    const Resume *from = nullptr, Resume *handoff = nullptr, Pass how = {}) const;
    template <class T, class B, class S>
    Outcome follow(const mpfr_t dcxExact, const mpfr_t dcyExact, bool jumps, bool hand, const std::atomic<bool> *stop,
                   Pass how = {}) const;
    Outcome direct(const mpq_class &cxq, const mpq_class &cyq, int precision, const std::atomic<bool> *stop) const;
    Outcome exact(const mpq_class &cxq, const mpq_class &cyq) const;
    // The count of the point C + (dcx, dcy), from the first arithmetic of the chain to exact
    // rationals; dcx64 and dcy64 are the offsets rounded to 64 bits. `axis`: the point lies exactly
    // on the real axis. Empty where the raised stop flag ended it.
    std::optional<PointCount> decide(const Offset &dcx, const Offset &dcy, const mpfr_t dcx64, const mpfr_t dcy64,
                                     int viewBits, bool axis, const std::atomic<bool> *stop) const;
};

// A stop is looked at every this many steps of a point's orbit: a fraction of a millisecond in
// hardware types, a few milliseconds in MPFR at the deepest views' precision.
inline constexpr int stopEverySteps = 4096;
inline constexpr int stopEveryMpfrSteps = 64;
inline bool stopRaised(const std::atomic<bool> *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// The precision one step of an MPFR orbit takes: the error the orbit carries into the step's
// result (the earlier bound times the step's factor, `carried`) grows with it, so the step's
// roundings (at most weight 2^-p) need only stay below carried / (2 steps), where `steps` bounds
// the orbit's length; over the whole orbit they then add at most a factor
// (1 + 1/(2 steps))^steps < e^(1/2) to the bound. Deep views' orbits lose a bit in every few steps
// to their own growth, so the later steps take a fraction of the first ones' bits; where the
// orbit passes close to 0 and the factor shrinks the bound, the step takes more bits again. In
// whole limbs, from `least` (every stored form's rounding stays one rounding) up to `full`. Below
// `shortest` bits a step costs too little for this to pay: every step takes `full` bits.
inline int trimmedPrecision(Wide carried, Wide weight, int64_t steps, int full, int least = 192, int shortest = 1024)
{
    if (full < shortest || carried.zero() || !carried.finite() || weight.zero())
        return full;
    const Wide q = weight * Wide(2 * double(steps)) / carried; // below 2^q.e
    const int64_t limbs = q.e <= 0 ? 0 : (q.e + 63) / 64;
    return int(std::clamp<int64_t>(limbs * 64, std::min(least, full), full));
}
// Sets the precision of the working values to p: x and y (the orbit's z) rounded to nearest, at
// most 2^-p |x| + 2^-p |y| off where p is lower than theirs (exact where it is higher), and the
// scratch values, whose contents go.
inline void setOrbitPrecision(int p, mpfr_ptr x, mpfr_ptr y, mpfr_ptr t, mpfr_ptr u)
{
    mpfr_prec_round(x, p, MPFR_RNDN);
    mpfr_prec_round(y, p, MPFR_RNDN);
    mpfr_set_prec(t, p);
    mpfr_set_prec(u, p);
}

} // namespace mb::deep
