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

} // namespace

void referenceRenderView(RenderState &s, TBitmap &surface, const RenderInput &input, bool countSteps)
{
    if (countSteps)
        s.insgesamt = 0;
    const int w = surface.width();
    const int h = surface.height();
    loadView(s, input, w, h);
    for (uint32_t row = 0; row <= uint32_t(h); ++row)
        referenceRenderRow(s, surface, *input.palette, row, countSteps);
}

void referenceRenderRow(RenderState &s, TBitmap &surface, const Palette &farben, uint32_t row, bool countSteps)
{
    for (uint32_t column = 0; column <= uint32_t(surface.width()); ++column) {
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

} // namespace mb
