#pragma once

#include <limits>

namespace mb {

// Every plane coordinate, step and iterate is held in the x87 80-bit extended format.
// A step count or picture depends on every last bit of it, so no other format may stand in.
using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64,
              "long double must be the 80-bit extended format with a 64-bit mantissa");
static_assert(std::numeric_limits<Extended>::max_exponent == 16384,
              "long double must have the 15-bit exponent of the extended format");

} // namespace mb
