#include "Aspect.h"

#include "DeepView.h"

namespace mb {

BoundTexts fitToShape(const BoundTexts &texts, uint32_t width, uint32_t height, NumberFormat format)
{
    if (width == 0 || height == 0)
        return texts;
    const deepview::Bounds b = deepview::readBounds(texts, format);
    const mpq_class sx = abs(b.xmax - b.xmin) / width;
    const mpq_class sy = abs(b.ymax - b.ymin) / height;
    if (sx == sy)
        return texts; // square already, or no extent at all
    const bool widenX = sx < sy;
    const mpq_class spacing = widenX ? sy : sx;
    // The pair of the axis that grows, in the order of the texts: low then high for x, ymax then
    // ymin for y; an axis without extent takes the usual direction.
    const mpq_class &first = widenX ? b.xmin : b.ymax;
    const mpq_class &second = widenX ? b.xmax : b.ymin;
    const int direction = first == second ? (widenX ? 1 : -1) : (second > first ? 1 : -1);
    const mpq_class centre = (first + second) / 2;
    const mpq_class half = spacing * (widenX ? width : height) / 2;
    const long places = deepview::placesFor(spacing);
    BoundTexts out = texts;
    (widenX ? out.xmin : out.ymax) = deepview::writeNumber(centre - direction * half, places, format);
    (widenX ? out.xmax : out.ymin) = deepview::writeNumber(centre + direction * half, places, format);
    return out;
}

} // namespace mb
