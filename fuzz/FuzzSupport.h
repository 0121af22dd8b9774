#pragma once

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mbfuzz {

// Stops the run with a readable account; libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const char *what, const QString &text, const std::string &detail = {})
{
    std::fprintf(stderr, "FUZZ FAILURE: %s\n  text: \"%s\"\n  %s\n", what, qPrintable(text.left(200)), detail.c_str());
    std::abort();
}

// A field text from fuzz bytes: Latin-1 (each byte one character, blanks, tabs and no-break
// spaces included) or UTF-8 (any character), as `utf8` asks.
inline QString textFrom(const uint8_t *data, size_t size, bool utf8)
{
    const char *chars = reinterpret_cast<const char *>(data);
    const qsizetype n = static_cast<qsizetype>(size);
    return utf8 ? QString::fromUtf8(chars, n) : QString::fromLatin1(chars, n);
}

inline std::string hexOf(long double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%La", value);
    return buffer;
}

// Equal as values and in the sign of zero.
inline bool same(long double a, long double b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

} // namespace mbfuzz
