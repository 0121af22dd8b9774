#pragma once

// The moves of the points a thread counts, each with the bound the engine claims for it, so that a
// test can hold every claim against an orbit computed far more precisely.

#include "DeepEngine.h"

#include <gmp.h>
#include <mpfr.h>

#include <cstdint>
#include <functional>

namespace mb::deep::trace {

enum class Move : uint8_t {
    Step,    // one step of the perturbation (or of MPFR's own orbit)
    Jump,    // a run of `length` steps of a jump table
    Rebase,  // a step from a rebase: the offset was the whole z before it
    Restart, // a step from the reference's start after its last stored step
};

struct Event {
    Arithmetic by; // the arithmetic of the stage (Mpfr: the point's own orbit)
    bool jumps;    // the stage may jump
    Move move;
    int64_t n;      // z is z_n
    int64_t length; // steps of the move
    // The computed z, exactly, and the claimed bound on the exact z_n's distance from it.
    mpfr_srcptr x, y, bound;
    // A jump: its offset with error bound against the node's radius (at most 1).
    double fill;
    // The perturbation's offset from the reference's step m, exactly, and the claimed bound on its
    // distance from the exact offset z_n - Z_m, with Z the exact orbit of the reference point C;
    // null for MPFR's own orbit.
    int64_t m;
    mpfr_srcptr dx, dy, offsetBound;
    mpq_srcptr cx, cy;
};

using Observer = std::function<void(const Event &)>;

// Every point counted on this thread from now on reports to `observer` (null: none). The engine
// holds the pointer only; the caller keeps the observer alive.
void observe(const Observer *observer);

} // namespace mb::deep::trace
