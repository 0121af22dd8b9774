#pragma once

// The deep engine: escape-time counts of the exact sample points of a view whose bounds are
// decimal texts of any length, for views far narrower than the extended format can hold.
//
// Sample point (i, j) of a W x H view is exactly xmin + i (xmax - xmin) / W + (ymax - j (ymax - ymin) / H) i,
// in rational arithmetic. Its count is the count of the plain escape-time loop in exact arithmetic:
// z from 0, z <- z^2 + c, then the test |z|^2 > 8, at most `limit` steps. One reference orbit
// (MPFR, at the centre rounded to the working precision) is computed once; every point follows
// it by perturbation in hardware floats (double, x87 extended, or a double with a wide exponent,
// picked by depth) and rebases to the reference's start when its orbit comes closer to 0 than its
// offset. Each point carries a rigorous bound on the distance of its computed orbit from the exact
// one; an escape test is decided only when the whole error disc lies on one side of |z|^2 = 8.
// Where it does not, the point is done again in a wider type, then in MPFR at growing precision,
// then in exact rationals while its numbers stay short, and a point that even that cannot decide
// is reported as undecided, never guessed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mb::deep {

// The highest limit: counts and reference indexes stay within 32 bits, and a reference orbit of
// 10^9 steps with its tables already takes up to 332 GB (referenceBytesPerStep()).
inline constexpr int64_t maxLimit = 1000000000;
// The longest bound text and the widest decimal exponent taken.
inline constexpr std::size_t maxTextLength = 100000;
inline constexpr int64_t maxExponent = 100000;
// The deepest view: sample points at least 10^-deepestDigits apart. The reference's precision grows
// with the depth and its time with the precision's 1.6th power: about a minute per 10^5 steps here.
inline constexpr int deepestDigits = 20000;
// Bounds beyond this magnitude are refused (they escape at once anyway).
inline constexpr int largestDigits = 100;

// A bound text that is no number, or a view the engine cannot take. `field`: 0..3 the bounds in
// the order xmin, xmax, ymax, ymin; -1 the view as a whole.
struct InputError {
    int field;
    std::string message;
};

struct Texts {
    std::string xmin, xmax, ymax, ymin; // "." as decimal separator, "e"/"E" exponent allowed
};

// The arithmetic that decided a point.
// Quad: the binary128 format (113-bit mantissa, in software) against a reference stored to 128 bits,
// the wider type a point of a double or x87 view is tried in before MPFR. Mpfr also stands for a
// point decided exactly without following it (the real axis from -2 to 1/4 lies in the set) and
// for one decided in exact rationals (an orbit that meets |z|^2 = 8 exactly, or closes, as c = i's).
enum class Arithmetic : uint8_t { Double, Extended, Wide, Quad, Mpfr, Undecided };

struct PointCount {
    int64_t count = 0; // 1..limit; for an undecided point the steps that were decided
    Arithmetic by = Arithmetic::Double;
    // |z|^2 after the last step of an escaped point as computed (within its error bound), rounded
    // to double for smooth colouring; 0 for points at the limit and undecided points. The same for
    // the same view and reference on every run and thread count.
    double norm = 0;
    // At the limit because a proof places the point in the set (an interior proof near a minibrot's
    // nucleus, an orbit that closes exactly, the real axis from -2 to 1/4), not because the steps
    // ran out: a higher limit would give it the same count.
    bool proven = false;
    bool undecided() const { return by == Arithmetic::Undecided; }
};

// For tests: the hardware type to start with instead of the one the depth picks, and how far the
// MPFR fallback may go.
struct EngineOptions {
    std::optional<Arithmetic> firstArithmetic; // empty: by depth; else Double, Extended, Wide, Quad or Mpfr
    int mpfrRounds = 4;                        // MPFR at P, 17P/16, 2P, 4P bits ...
    bool bilinear = true;                      // jump over runs of steps by bilinear approximation where it is safe
    int referenceBits = 0; // the reference's precision; 0: as the view needs (fewer make its error real)
    bool operator==(const EngineOptions &) const = default;
};

// Checks a text: an exact decimal number ("-1.25e-1000"); throws InputError naming the field.
void checkText(const std::string &text, int field);

// True where the deep engine is needed: a text holds more than 20 significant digits or lies
// outside the extended format's normal range, or the sample spacing is below 2^-60 of the largest
// bound's magnitude (the extended grid then cannot keep neighbouring points apart). Throws
// InputError as Engine does.
bool needsDeep(const Texts &texts, uint32_t width, uint32_t height);

// A prepared reference orbit with its error bounds and jump tables. Engines of several views may
// share one, from several threads.
struct Reference;

class Engine {
public:
    // Parses the texts exactly and checks the view; throws InputError. width, height >= 1,
    // 2 <= limit <= maxLimit (the caller checks those).
    // `reuse`, a prepared reference of another view, is taken where it serves this one: the same
    // limit and options, the same first arithmetic, at least this view's precision, and every
    // sample point within the reach its jump tables were built for (so a view inside the one it
    // was made for, at most 2^3 times narrower). The counts (and so the totals and the pictures in
    // bands) are the same either way. The norms are not: each is |z|^2 as the arithmetic that
    // followed the point computed it, so it may differ in its last bits; a smooth colouring that
    // must equal another render's takes the view's own reference.
    Engine(const Texts &texts, uint32_t width, uint32_t height, int64_t limit, EngineOptions options = {},
           std::shared_ptr<const Reference> reuse = {});
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Computes the reference orbit (once). progress(done, limit) is called from this thread now
    // and then; a raised stop flag ends it with false. Throws std::bad_alloc when memory runs out.
    bool prepare(const std::function<void(int64_t, int64_t)> &progress = {}, const std::atomic<bool> *stop = nullptr);

    // The counts of columns 0..columns-1 of sample row `row`. Thread safe after prepare().
    void row(uint32_t row, uint32_t columns, PointCount *out) const;
    // The counts of columns first..end-1 of sample row `row` into out[0 .. end - first). False:
    // the raised stop flag ended it within a point (a few milliseconds), and `out` is incomplete.
    bool row(uint32_t row, uint32_t first, uint32_t end, PointCount *out,
             const std::atomic<bool> *stop = nullptr) const;
    PointCount point(uint32_t column, uint32_t row) const;

    // The reference once prepared (else null), for the next view's engine.
    std::shared_ptr<const Reference> reference() const;
    bool reusesReference() const; // the constructor took `reuse`

    int referenceBits() const;                 // MPFR precision of the reference
    int64_t referenceLength() const;           // steps stored
    std::size_t referenceBytesPerStep() const; // the orbit, its error bounds and the jump tables
    // A double or x87 view keeps its reference in double until its first point that the double
    // orbit cannot decide; the wider forms then take laterReferenceBytes() more. Beyond `bytes` they are not
    // made and such points go on in MPFR (slower, the same counts).
    int64_t laterReferenceBytes() const;
    void limitLaterReferenceBytes(int64_t bytes);
    int64_t limit() const;

private:
    struct View;
    std::shared_ptr<Reference> m_reference; // shared with other engines once prepared, then never changed
    std::unique_ptr<View> m_view;
    bool m_reused = false;
};

// An unsigned 128-bit total as decimal text.
std::string decimalText(unsigned __int128 value);

} // namespace mb::deep
