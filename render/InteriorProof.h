#pragma once

#include "Extended.h"

#include <cstdint>

namespace mb {

// The kernels' interior proof, for tests: whether the ball around (mr, mi) of radius r0 maps into
// itself in p steps of z <- z^2 + c as the kernels compute them, with every point of the balls on
// the way passing the escape test. Every bound is rounded outward: the radius grows by
// 2|m| r + r^2 and the roundings of the step each time (Kernel.cpp says how). True only when the
// ball is proven to hold the orbit for ever.
bool interiorBallHolds(Extended mr, Extended mi, Extended cx, Extended cy, int32_t p, Extended r0) noexcept;

} // namespace mb
