#pragma once

#include "Extended.h"

#include <QString>

#include <cstdint>

namespace mb {

// What the program keeps between renders. The view bounds are written field by field as each
// text is converted, and moved by the pans between renders; the rest serves one render.
struct RenderState {
    Extended xmin = 0;
    Extended xmax = 0;
    Extended ymin = 0;
    Extended ymax = 0;
    Extended dx = 0;
    Extended dy = 0;
    int32_t maxiter = 0;
    int64_t insgesamt = 0; // steps of the last screen render

    bool operator==(const RenderState &) const = default;
};

// The texts of the four bound fields.
struct BoundTexts {
    QString xmin; // Edit2
    QString xmax; // Edit3
    QString ymax; // Edit4
    QString ymin; // Edit5

    bool operator==(const BoundTexts &) const = default;
};

// The plane coordinates of a sample position of a view, as the render computes them: column * dx
// + xmin and row * dy + ymax, one rounding per operation. The render samples whole positions; the
// pointer's positions on the picture map the same way.
inline Extended sampleX(Extended column, Extended dx, Extended xmin)
{
    return column * dx + xmin;
}
inline Extended sampleY(Extended row, Extended dy, Extended ymax)
{
    return row * dy + ymax;
}

} // namespace mb
