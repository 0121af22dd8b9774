#include "ReferenceRender.h"

#include "Exceptions.h"

#include <cmath>

namespace mb {

namespace {

Extended checked(Extended value)
{
    if (std::isinf(value))
        throw EOverflow();
    return value;
}

// x / n for a size n: the fault the floating-point unit raises for a zero divisor.
Extended quotient(Extended x, int n)
{
    if (n == 0) {
        if (x == 0)
            throw EInvalidOp(); // 0 / 0
        throw EZeroDivide();
    }
    return x / Extended(n);
}

// The view as a render loads it: each bound stored as soon as its text is converted, in the order
// x min, y max, x max, y min; then the limit and the two steps. Written out here on its own, so
// that a fault in the render path's loading shows as a difference from this loop.
void loadViewPlainly(RenderState &s, const RenderInput &input, int w, int h)
{
    s.xmin = StrToFloat(input.texts.xmin, input.format);
    s.ymax = StrToFloat(input.texts.ymax, input.format);
    s.xmax = StrToFloat(input.texts.xmax, input.format);
    s.ymin = StrToFloat(input.texts.ymin, input.format);
    s.maxiter = input.limit;
    s.dx = quotient(checked(s.xmax - s.xmin), w);
    s.dy = quotient(checked(s.ymin - s.ymax), h);
}

} // namespace

void referenceRenderView(RenderState &s, TBitmap &surface, const RenderInput &input, bool countSteps)
{
    if (countSteps)
        s.insgesamt = 0;
    const int w = surface.width();
    const int h = surface.height();
    loadViewPlainly(s, input, w, h);
    const Palette &farben = *input.palette;
    for (uint32_t row = 0; row <= uint32_t(h); ++row) {
        for (uint32_t column = 0; column <= uint32_t(w); ++column) {
            const Extended cx = checked(Extended(column) * s.dx + s.xmin);
            const Extended cy = checked(Extended(row) * s.dy + s.ymax);
            Extended zr = 0;
            Extended zi = 0;
            int32_t iter = 0;
            for (;;) {
                const Extended nr = (zr * zr - zi * zi) + cx;
                const Extended ni = (zr * 2) * zi + cy;
                zr = nr;
                zi = ni;
                ++iter;
                if (countSteps)
                    ++s.insgesamt;
                if (checked(zr * zr + zi * zi) > 8)
                    break;
                if (iter == s.maxiter)
                    break;
            }
            surface.setPixel(int(column), int(row), iter == s.maxiter ? TColor(0) : farben[std::size_t(iter)]);
        }
    }
}

} // namespace mb
