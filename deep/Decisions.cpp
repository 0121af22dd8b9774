#include "EscapeTests.h"
#include "Reference.h"
#include "TraceHooks.h"

namespace mb::deep {

// e' = e (2 |z| + e) + |c rounded - c| + rounding of the step.
Outcome Reference::direct(const mpq_class &cxq, const mpq_class &cyq, int precision,
                          const std::atomic<bool> *stop) const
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
    int working = precision;
    Wide unit = u;
    Wide e, n2;
    mpfr_t r;
    mpfr_init2(r, 64);
    Outcome result{limit, true};
    for (int64_t n = 0; n < limit;) {
        if (n % stopEveryMpfrSteps == 0 && stopRaised(stop)) {
            result = {n, false, 0, false, true};
            break;
        }
        const Wide wx = wideOf(x), wy = wideOf(y);
        const Wide lz = abs(wx) + abs(wy);
        const Wide size = sqrtWide(n2) * safety;
        // The step at the precision it needs (Reference.h); c keeps its own.
        const Wide rounding = Wide(8.0) * (lz * lz + lc);
        const int p = trimmedPrecision(e * (size.twice() + e), rounding + lz.twice(), limit, precision);
        if (p != working) {
            if (p < working)
                e = (e + Wide::raw(1, -p) * lz.twice()) * safety;
            setOrbitPrecision(p, x, y, t, s);
            working = p;
            unit = Wide::raw(1, -p);
        }
        mpfr_sqr(t, x, MPFR_RNDN);
        mpfr_sqr(s, y, MPFR_RNDN);
        mpfr_sub(t, t, s, MPFR_RNDN);
        mpfr_mul(y, x, y, MPFR_RNDN);
        mpfr_mul_2ui(y, y, 1, MPFR_RNDN);
        mpfr_add(y, y, py, MPFR_RNDN);
        mpfr_add(x, t, px, MPFR_RNDN);
        e = (e * (size.twice() + e) + cError + unit * rounding) * safety;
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
            result = {n, true, nearestDouble(n2)};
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
                return {.count = limit, .decided = true, .proven = true};
        if (bits(x) + bits(y) > budget)
            return {n, false};
        if (seen.size() < remembered)
            seen.emplace_back(x, y);
    }
    return {limit, true};
}

std::optional<PointCount> Reference::decide(const Offset &dcx, const Offset &dcy, const mpfr_t dcx64,
                                            const mpfr_t dcy64, int viewBits, bool axis,
                                            const std::atomic<bool> *stop) const
{
    if (axis) {
        // A real c in [-2, 1/4] lies in the set: with b = (1 + sqrt(1 - 4c)) / 2 <= 2 its fixed
        // point, z in [-b, b] gives z^2 + c in [c, b] and c >= -b, so |z|^2 <= 4 at every step.
        // Decided at once, where a chaotic orbit would outrun every bound long before the limit.
        const mpq_class px = cx + dcx.exact();
        if (px >= -2 && px <= mpq_class(1, 4))
            return PointCount{limit, Arithmetic::Mpfr, 0, true};
    }
    // The count is the point's own whichever reference served: exact, or for a point nothing
    // decides, the steps that MPFR at the view's own precisions decided.
    int64_t decided = 0;
    // First with the jumps (and, below double's range, on in double once the offset allows), then,
    // where a test stayed open, with the tighter jumps of the wider type and without the double
    // tail (a double view: double and then x87 with precise jumps), and last step by step, whose
    // bound is tighter still. An x87 view of a long orbit tries each point along the double orbit
    // first (`narrow`), which needs no wider pass.
    struct Stage {
        Arithmetic a;
        bool jumps, hand, narrow = false, precise = false;
    };
    std::vector<Stage> stages;
    const std::vector<Arithmetic> types = chain();
    if (doubleOrbitFirst)
        stages.push_back({.a = Arithmetic::Extended, .jumps = options.bilinear, .hand = true, .narrow = true});
    if (options.bilinear && !types.empty()) {
        stages.push_back({types.front(), true, true});
        if (types.front() == Arithmetic::Double) {
            // A double view's late escapes near a minibrot: what the jumps leave out adds up over
            // the periods, and shorter, precise jumps decide most of them in double again.
            stages.push_back({.a = Arithmetic::Double, .jumps = true, .hand = true, .precise = true});
            stages.push_back({.a = types.back(), .jumps = true, .hand = false, .precise = true});
        } else {
            stages.push_back({types.back(), true, false});
        }
        stages.push_back({types.back(), false, false});
    } else {
        for (Arithmetic a : types)
            stages.push_back({a, false, false});
    }
    if (uses(Arithmetic::Quad))
        stages.push_back({Arithmetic::Quad, false, false});
    Pass how;
    bool byReference = !stages.empty(); // every stage lost the point to the reference's own error
    for (const Stage &stage : stages) {
        how.precise = stage.precise;
        if (stage.a != Arithmetic::Double && stage.a != Arithmetic::Wide && !stage.narrow) {
            const Wider w = widerReady(stop);
            if (w == Wider::Stopped)
                return std::nullopt;
            if (w == Wider::Unavailable)
                break;
        }
        Outcome o{0, false};
        if (stage.a == Arithmetic::Double)
            o = perturb<double, double, double>(dcx64, dcy64, stage.jumps, stop, nullptr, nullptr, how);
        else if (stage.a == Arithmetic::Quad)
            o = perturb<Quad, long double, Quad>(dcx64, dcy64, !bla<Quad, long double>().levels.empty(), stop, nullptr,
                                                 nullptr, how);
        else if (stage.a == Arithmetic::Extended && stage.narrow)
            o = follow<long double, long double, double>(dcx64, dcy64, stage.jumps, stage.hand, stop, how);
        else if (stage.a == Arithmetic::Extended)
            o = follow<long double, long double, long double>(dcx64, dcy64, stage.jumps, stage.hand, stop, how);
        else
            o = follow<Wide, Wide, double>(dcx64, dcy64, stage.jumps, stage.hand, stop, how);
        if (o.stopped)
            return std::nullopt;
        if (o.decided)
            return PointCount{o.count, stage.a, o.norm, o.proven};
        if (o.escapes)
            how.proofs = false; // none can hold
        byReference = byReference && o.byReference;
    }
    const mpq_class px = cx + dcx.exact(), py = cy + dcy.exact();
    // The view's precision first, then a sixteenth more: a point closer to the reference than the
    // reference's own precision resolves (a view centred on a Misiurewicz point, whose centre lies
    // on it to the digits of its text) needs a few hundred bits more, not twice as many. Then
    // twice as many each round. Where the reference's error lost the point, the view's precision
    // (about the reference's) would lose it as well: the rounds start with the second.
    for (int round = byReference && options.mpfrRounds > 1 ? 1 : 0; round < options.mpfrRounds; ++round) {
        const int precision = round == 0 ? viewBits : round == 1 ? viewBits + viewBits / 16 : viewBits << (round - 1);
        const Outcome o = direct(px, py, precision, stop);
        if (o.stopped)
            return std::nullopt;
        if (o.decided)
            return PointCount{o.count, Arithmetic::Mpfr, o.norm};
        decided = std::max(decided, o.count);
    }
    const Outcome o = exact(px, py);
    if (o.decided)
        return PointCount{o.count, Arithmetic::Mpfr, o.norm, o.proven};
    decided = std::max(decided, o.count);
    return PointCount{decided, Arithmetic::Undecided};
}

} // namespace mb::deep
