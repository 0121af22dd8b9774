#pragma once

// Finding minibrots: the period of the lowest-period nucleus near a point, the nucleus by
// Newton's method, and a proof of both in ball arithmetic. No Qt.
//
// Search: the orbit of the search point c0 is followed with a first-order model over the whole
// search disc |c - c0| <= r: z_n(c) = Z + D (c - c0) + w, Z the orbit of c0 and D about dz_n/dc
// there, each with its rounding, and |w| <= E (E' = |D|^2 r^2 + 2 (|Z| + |D| r) E + E^2 plus the
// roundings). Where |Z| > |D| r + E no c of the disc has z_n(c) = 0, so no nucleus of period n lies
// in it; the first n where that exclusion fails is the candidate period. Newton's method on
// z_p(c) = 0 from c0 (derivative dz/dc) then gives the nucleus; a nucleus found inside the disc is
// the disc's lowest-period one. Otherwise the next candidates are tried, then smaller discs; the
// first nucleus proven within 16 r of c0 is the answer.
//
// Proof: around the centre text d, a Krawczyk step in disc arithmetic (Arb's exact midpoints,
// radii rounded up) over the disc B of radius 2 radius about d shows that g(c) = c - Y z_p(c)
// (Y about 1 / z_p'(d)) maps B into the disc of `radius` about d and contracts there: exactly one
// root of z_p lies in B, and it lies in that disc. z_d(B) is shown to exclude 0 for every proper
// divisor d of p, so the root's period is exactly p.

#include <gmpxx.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace mb::find {

// Input that cannot be searched (a radius of zero, a point beyond reach), in German.
struct InputError {
    std::string message;
};

inline constexpr int64_t defaultMaxPeriod = 1000000;

// How far a search has come, for a caption: `done` of `all` orbit steps of the work it foresees.
// The search's thread writes it, any thread may read it; `all` grows where the work does, so the
// share stays below 1 until the search ends.
struct Progress {
    std::atomic<int64_t> done{0}, all{1};
};

struct Search {
    mpq_class re, im; // the search point c0
    mpq_class radius; // the search disc's radius, > 0
    int64_t maxPeriod = defaultMaxPeriod;
    // The proven radius to aim for; without it 10^-12 of the smaller of the minibrot's size and
    // the search radius.
    std::optional<mpq_class> accuracy;
};

struct Minibrot {
    int64_t period = 0;
    std::string re, im; // the centre, exact decimals
    std::string radius; // exactly one root of z_period within this distance of the centre ("1e-40")
    mpq_class centreRe, centreIm, radiusValue;
    // The minibrot's size |1 / (b l^2)| (l = prod 2 z_k, b = sum 1 / prod_{k<=n} 2 z_k over
    // k, n = 1 .. p-1 at the nucleus), about half the width of its cardioid's image of the set.
    mpq_class size;
    // No nucleus of period below `period` lies within this of c0 (0: the answer came from a later
    // candidate, which claims nothing of the kind).
    mpq_class searchRadius;
    int bits = 0; // the working precision of Newton's method and the proof
};

// Throws InputError; nothing when no nucleus is found (the disc escapes, no candidate up to
// maxPeriod converges, or the stop flag was raised).
std::optional<Minibrot> findMinibrot(const Search &search, const std::atomic<bool> *stop = nullptr,
                                     Progress *progress = nullptr);

// The proof above for a given centre text, radius text and period, at `bits` bits: true when it
// holds.
bool proveNucleus(const std::string &re, const std::string &im, const std::string &radius, int64_t period, long bits);

// Misiurewicz points: c with z_{k+p}(c) = z_k(c), the preperiod k >= 1 and the period p the
// smallest such. The search follows the same model as above for z_{n+p} - z_n, p up to
// maxCyclePeriod, over at most maxMisiurewiczSteps steps; the first pair (n, p) it cannot exclude
// (in the order of n + p, then p) is the candidate, Newton's method on z_{k+p} - z_k gives the
// point, and the proof is the Krawczyk step for z_{k+p} - z_k with z_{k+d} - z_k apart from 0 for
// every proper divisor d of p and z_{k-1+p} - z_{k-1} apart from 0 (so no smaller preperiod).
inline constexpr int64_t maxCyclePeriod = 64;
inline constexpr int64_t maxMisiurewiczSteps = 100000;

struct Misiurewicz {
    int64_t preperiod = 0, period = 0;
    std::string re, im, radius; // as in Minibrot
    mpq_class centreRe, centreIm, radiusValue;
    int bits = 0;
};

std::optional<Misiurewicz> findMisiurewicz(const Search &search, const std::atomic<bool> *stop = nullptr,
                                           Progress *progress = nullptr);

bool proveMisiurewicz(const std::string &re, const std::string &im, const std::string &radius, int64_t preperiod,
                      int64_t period, long bits);

// A view of width x height pixels about the nucleus that holds the minibrot in any orientation:
// the set reaches at most 2.1 of its sizes from its nucleus (at -2), so 2.25 sizes either way on
// the shorter side.
struct Frame {
    mpq_class xmin, xmax, ymax, ymin;
};
Frame frame(const Minibrot &m, int width, int height);

// A suggested iteration limit for a picture framing the minibrot.
int64_t suggestedLimit(int64_t period);

// `value` > 0 in scientific notation with `digits` significant digits ("1.27e-201").
std::string scientific(const mpq_class &value, int digits);

// `value` rounded to the nearest multiple of 10^-places, trailing zeros dropped ("-1.25").
std::string decimal(const mpq_class &value, long places);

// Frees what the ball arithmetic keeps for the calling thread; a thread that searched calls it
// before it ends.
void releaseThreadCaches();

} // namespace mb::find
