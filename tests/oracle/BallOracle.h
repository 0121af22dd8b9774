#pragma once

// The certified oracle of the deep tests: a sample point's exact count in ball arithmetic (Arb).

#include "DeepEngine.h"

#include <acb.h>
#include <arb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace mb::deep::testing {

// The exact count of sample point (i, j), or nothing where the balls cannot decide a test.
inline std::optional<int64_t> oracleAt(const Texts &t, uint32_t w, uint32_t h, uint32_t i, uint32_t j, int64_t limit,
                                       slong prec)
{
    arb_t xmin, xmax, ymax, ymin, n2, eight;
    acb_t c, z;
    arb_init(xmin), arb_init(xmax), arb_init(ymax), arb_init(ymin), arb_init(n2), arb_init(eight);
    acb_init(c), acb_init(z);
    const bool parsed = arb_set_str(xmin, t.xmin.c_str(), prec) == 0 && arb_set_str(xmax, t.xmax.c_str(), prec) == 0 &&
                        arb_set_str(ymax, t.ymax.c_str(), prec) == 0 && arb_set_str(ymin, t.ymin.c_str(), prec) == 0;
    EXPECT_TRUE(parsed);
    // re c = xmin + i (xmax - xmin) / w, im c = ymax - j (ymax - ymin) / h
    arb_sub(acb_realref(c), xmax, xmin, prec);
    arb_mul_ui(acb_realref(c), acb_realref(c), i, prec);
    arb_div_ui(acb_realref(c), acb_realref(c), w, prec);
    arb_add(acb_realref(c), acb_realref(c), xmin, prec);
    arb_sub(acb_imagref(c), ymax, ymin, prec);
    arb_mul_ui(acb_imagref(c), acb_imagref(c), j, prec);
    arb_div_ui(acb_imagref(c), acb_imagref(c), h, prec);
    arb_sub(acb_imagref(c), ymax, acb_imagref(c), prec);
    arb_set_ui(eight, 8);
    std::optional<int64_t> result;
    acb_zero(z);
    for (int64_t n = 1;; ++n) {
        acb_sqr(z, z, prec);
        acb_add(z, z, c, prec);
        if (n == limit) {
            result = limit;
            break;
        }
        arb_sqr(n2, acb_realref(z), prec);
        arb_addmul(n2, acb_imagref(z), acb_imagref(z), prec);
        if (arb_gt(n2, eight)) {
            result = n;
            break;
        }
        if (!arb_le(n2, eight))
            break; // the ball straddles |z|^2 = 8
    }
    arb_clear(xmin), arb_clear(xmax), arb_clear(ymax), arb_clear(ymin), arb_clear(n2), arb_clear(eight);
    acb_clear(c), acb_clear(z);
    return result;
}

// oracleAt at twice the precision each time, up to 8 times the first, until the balls decide.
inline std::optional<int64_t> oracle(const Texts &t, uint32_t w, uint32_t h, uint32_t i, uint32_t j, int64_t limit,
                                     slong first)
{
    for (slong prec = first; prec <= 8 * first; prec *= 2)
        if (const std::optional<int64_t> count = oracleAt(t, w, h, i, j, limit, prec))
            return count;
    return std::nullopt;
}

} // namespace mb::deep::testing
