#pragma once

#include "Extended.h"

#include <cstddef>
#include <cstdint>

namespace mb {

// Escape-time steps of the point c = (cx, cy): z <- z^2 + c from z = 0, each operation rounded
// to extended on its own and in this order: new zr = (zr*zr - zi*zi) + cx, new zi = (zr*2)*zi + cy;
// escaped once zr*zr + zi*zi > 8. Returns 1..maxiter (maxiter >= 1).
//
// The caller guarantees that cx*cx + cy*cy does not overflow (the render checks that up front);
// all later iterates stay within a few units of the origin.
int32_t escapeSteps(Extended cx, Extended cy, int32_t maxiter) noexcept;

// The counts of the points (cx[i], cy), i < count, of one row into steps[i]: each the same as
// escapeSteps gives. Where the build has the x87 kernel, two points run side by side.
void escapeStepsRow(const Extended *cx, std::size_t count, Extended cy, int32_t maxiter, int32_t *steps) noexcept;

// The same count by the plain loop, exactly as the steps are defined: no shortcuts. The fast
// kernel must agree with it on every point.
int32_t escapeStepsPlain(Extended cx, Extended cy, int32_t maxiter) noexcept;

// The step after which the kernels' interior proof holds for the point c, taking the proof at the
// same steps as they do (z after 1 + 8 * 2^k steps, k >= 5); 0 when the point escapes or no proof
// holds within maxiter steps. The kernels end such a point at the limit then; a point whose
// orbit repeats exactly may end there earlier. For tests and the benchmark's figures.
int64_t interiorProofStep(Extended cx, Extended cy, int32_t maxiter) noexcept;

// The first step at which the kernels try an interior proof: below it no point at the limit is
// proven, so the limit says nothing about the points that reach it.
inline constexpr int32_t firstInteriorProofStep = 1 + 8 * 32;

// The same counts, and for each point that escaped before the limit (count < maxiter) the |z|^2
// its escape test saw: zr*zr + zi*zi of the last z, computed as the test computes it, so > 8 and
// bit for bit the plain loop's (escapeStepsPlainLast). For a point at the limit 0 where the kernel
// ended it there on a cycle or an interior proof (it never escapes), -1 where its steps ran out
// with neither (a higher limit may see it escape); the plain loop proves nothing and gives 0.
// Smooth colouring reads it; the counts-only entry points above run without it, at their own speed.
int32_t escapeStepsLast(Extended cx, Extended cy, int32_t maxiter, Extended &lastNorm) noexcept;
void escapeStepsRowLast(const Extended *cx, std::size_t count, Extended cy, int32_t maxiter, int32_t *steps,
                        Extended *lastNorms) noexcept;
int32_t escapeStepsPlainLast(Extended cx, Extended cy, int32_t maxiter, Extended &lastNorm) noexcept;

// Which kernel the build runs: "x87 pair" (hand-written, two points at a time) or "C++".
const char *kernelName() noexcept;

} // namespace mb
