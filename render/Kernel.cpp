#include "Kernel.h"

namespace mb {

int32_t escapeStepsPlain(Extended cx, Extended cy, int32_t maxiter) noexcept
{
    Extended zr = 0;
    Extended zi = 0;
    int32_t iter = 0;
    for (;;) {
        const Extended nr = (zr * zr - zi * zi) + cx;
        const Extended ni = (zr * 2) * zi + cy;
        zr = nr;
        zi = ni;
        ++iter;
        if (zr * zr + zi * zi > 8)
            return iter;
        if (iter == maxiter)
            return iter;
    }
}

int32_t escapeSteps(Extended cx, Extended cy, int32_t maxiter) noexcept
{
    // First step from z = 0: the sums with +0 are kept so that a -0 input behaves as it would.
    Extended zr = Extended(0) + cx;
    Extended zi = Extended(0) + cy;
    // The squares of the escape test are the squares of the next step: computed once.
    Extended zr2 = zr * zr;
    Extended zi2 = zi * zi;
    int32_t iter = 1;
    if (zr2 + zi2 > 8 || iter == maxiter)
        return iter;

    // An iterate that comes back bit for bit equal has entered a cycle of non-escaping values,
    // so the point runs to the limit. Brent's scheme: remember z at growing powers of two.
    Extended sr = zr;
    Extended si = zi;
    int64_t nextSave = 2;
    for (;;) {
        const Extended ni = (zr * 2) * zi + cy;
        zr = (zr2 - zi2) + cx;
        zi = ni;
        zr2 = zr * zr;
        zi2 = zi * zi;
        ++iter;
        if (zr2 + zi2 > 8 || iter == maxiter)
            return iter;
        if (zr == sr && zi == si)
            return maxiter;
        if (iter == nextSave) {
            sr = zr;
            si = zi;
            nextSave *= 2;
        }
    }
}

} // namespace mb
