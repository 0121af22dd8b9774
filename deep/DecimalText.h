#pragma once

// Exact decimal texts: a bound such as "-1.25e-1000" read into a rational number, with the checks
// every reader of view bounds shares.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace mb::deep {

struct Decimal {
    mpq_class value;
    std::size_t significant = 0; // significant digits
};

// Throws InputError{field, why}.
[[noreturn]] void refuse(int field, const std::string &why);

// The exact value of a decimal text ("." as separator, an optional sign and "e"/"E" exponent):
// at most maxTextLength characters, the exponent within +-maxExponent and the value within
// +-1e largestDigits. Throws InputError naming `field`.
Decimal parseDecimal(const std::string &text, int field);

// floor(log2 |q|) for q != 0.
int64_t log2Floor(const mpq_class &q);

} // namespace mb::deep
