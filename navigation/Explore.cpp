#include "Explore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mb {

namespace {

// The plane coordinates of a (possibly fractional) pixel position, as the render samples them.
Extended columnX(const PictureGrid &g, Extended column)
{
    return overflowChecked(sampleX(column, g.dx, g.xmin)); // an infinite product stays infinite
}

Extended rowY(const PictureGrid &g, Extended row)
{
    return overflowChecked(sampleY(row, g.dy, g.ymax));
}

// Whether the texts' extent `written` is the extent `meant` within gestureExtentTolerance.
bool keepsExtent(Extended meant, Extended written)
{
    return std::fabs(written - meant) <= std::fabs(meant) * gestureExtentTolerance;
}

BoundTexts write(Extended xmin, Extended xmax, Extended ymax, Extended ymin, NumberFormat format)
{
    // Only views the render can draw: every sample point's cx^2 + cy^2 stays in range.
    for (const Extended bound : {xmin, xmax, ymax, ymin})
        if (!(std::fabs(bound) <= gestureBoundLimit))
            throw EOverflow();
    BoundTexts texts{FloatToStr(xmin, format), FloatToStr(xmax, format), FloatToStr(ymax, format),
                     FloatToStr(ymin, format)};
    if (texts.xmin == texts.xmax || texts.ymax == texts.ymin)
        throw ECollapsedView();
    // Near the texts' 15 digits an axis can round to another extent than the other: both hold, or
    // the gesture is refused, so that the view never ends up squashed.
    const Extended wxmin = StrToFloat(texts.xmin, format);
    const Extended wxmax = StrToFloat(texts.xmax, format);
    const Extended wymax = StrToFloat(texts.ymax, format);
    const Extended wymin = StrToFloat(texts.ymin, format);
    if (!keepsExtent(xmax - xmin, wxmax - wxmin) || !keepsExtent(ymax - ymin, wymax - wymin))
        throw ECollapsedView();
    return texts;
}

// `point` + (`bound` - `point`) * `factor`: the bound scaled about the point.
Extended scaledAbout(Extended point, Extended bound, Extended factor)
{
    return overflowChecked(point + overflowChecked(overflowChecked(bound - point) * factor));
}

} // namespace

PictureGrid pictureGrid(const RenderState &state, int width, int height)
{
    return {state.xmin, state.xmax, state.ymax, state.ymin, state.dx, state.dy, width, height};
}

bool isDrag(QPoint anchor, QPoint pointer)
{
    return std::abs(pointer.x() - anchor.x()) >= minimumDragPixels ||
           std::abs(pointer.y() - anchor.y()) >= minimumDragPixels;
}

PixelRect heldRectangle(QPoint anchor, QPoint pointer, int width, int height)
{
    const int u = pointer.x() - anchor.x();
    const int v = pointer.y() - anchor.y();
    const Extended su = std::abs(u);
    const Extended sv = std::abs(v);
    const Extended w = width > 0 ? Extended(width) : 1;
    const Extended h = height > 0 ? Extended(height) : 1;
    // The side that allows the smaller rectangle decides; the other follows the ratio and stays
    // within the pointer. On a square picture both sides are the smaller of the two distances, in
    // whole pixels.
    Extended rw, rh;
    if (su * h <= sv * w) {
        rw = su;
        rh = su * h / w;
    } else {
        rh = sv;
        rw = sv * w / h;
    }
    PixelRect r;
    r.left = u < 0 ? anchor.x() - rw : Extended(anchor.x());
    r.right = r.left + rw;
    r.top = v < 0 ? anchor.y() - rh : Extended(anchor.y());
    r.bottom = r.top + rh;
    return r;
}

bool isDragRectangle(const PixelRect &rect)
{
    const Extended w = rect.right - rect.left;
    const Extended h = rect.bottom - rect.top;
    return w > 0 && h > 0 && (w >= minimumDragPixels || h >= minimumDragPixels);
}

BoundTexts rectangleView(const PictureGrid &grid, const PixelRect &rect, NumberFormat format)
{
    const Extended xmin = columnX(grid, rect.left);
    const Extended xmax = columnX(grid, rect.right);
    const Extended ymax = rowY(grid, rect.top);
    const Extended ymin = rowY(grid, rect.bottom);
    return write(xmin, xmax, ymax, ymin, format);
}

BoundTexts wheelView(const PictureGrid &grid, QPoint pixel, int notches, NumberFormat format)
{
    // 2^-notches is exact; beyond the extended range it is 0 or infinite and is refused below.
    const Extended factor = std::ldexp(Extended(1), -std::clamp(notches, -100000, 100000));
    const Extended px = columnX(grid, pixel.x());
    const Extended py = rowY(grid, pixel.y());
    const Extended xmin = scaledAbout(px, grid.xmin, factor);
    const Extended xmax = scaledAbout(px, grid.xmax, factor);
    const Extended ymax = scaledAbout(py, grid.ymax, factor);
    const Extended ymin = scaledAbout(py, grid.ymin, factor);
    return write(xmin, xmax, ymax, ymin, format);
}

BoundTexts centredView(const PictureGrid &grid, QPoint pixel, NumberFormat format)
{
    // The shift from the middle sample (W / 2, H / 2) to the pixel, applied to both bounds.
    const Extended sx = overflowChecked((Extended(pixel.x()) - Extended(grid.width) / 2) * grid.dx);
    const Extended sy = overflowChecked((Extended(pixel.y()) - Extended(grid.height) / 2) * grid.dy);
    return write(overflowChecked(grid.xmin + sx), overflowChecked(grid.xmax + sx), overflowChecked(grid.ymax + sy),
                 overflowChecked(grid.ymin + sy), format);
}

QString pointText(const PictureGrid &grid, QPoint pixel, NumberFormat format)
{
    const Extended x = sampleX(Extended(pixel.x()), grid.dx, grid.xmin);
    const Extended y = sampleY(Extended(pixel.y()), grid.dy, grid.ymax);
    return QStringLiteral("x = ") + FloatToStr(x, format) + QStringLiteral("\ny = ") + FloatToStr(y, format);
}

} // namespace mb
