/*
 * Turns field texts into extended numbers, computes new bounds from them with range checks on the
 * sums, and writes the results as text again. The zooms leave their input alone and return new
 * texts, while pan changes the fields and the render state it is given, so there the order of
 * checks and stores matters.
 */
#include "Navigation.h"

#include "Exceptions.h"

#include <algorithm>
#include <cmath>

namespace mb {

namespace {

struct Parsed {
    // In the order xmin, xmax, ymax, ymin: the y pair has its upper bound first.
    Extended a, b, c, d;
};

Parsed parseAll(const BoundTexts &f, NumberFormat format)
{
    const Extended a = StrToFloat(f.xmin, format);
    const Extended b = StrToFloat(f.xmax, format);
    const Extended c = StrToFloat(f.ymax, format);
    const Extended d = StrToFloat(f.ymin, format);
    return {a, b, c, d};
}

BoundTexts write(Extended a, Extended b, Extended c, Extended d, NumberFormat format)
{
    return {FloatToStr(a, format), FloatToStr(b, format), FloatToStr(c, format), FloatToStr(d, format)};
}

// Moves the pair (low, high) apart by `half`, each end away from the other.
void widen(Extended &low, Extended &high, Extended half)
{
    if (low <= high) {
        low = overflowChecked(low - half);
        high = overflowChecked(high + half);
    } else {
        // A reversed pair needs the signs swapped, or it would shrink: (1, -2) with half = 1.5
        // becomes (2.5, -3.5), extent 6 instead of 3.
        low = overflowChecked(low + half);
        high = overflowChecked(high - half);
    }
}

} // namespace

Extended xkor(Extended a, Extended b)
{
    return std::fabs(overflowChecked(a - b));
}

BoundTexts zoomIn(const BoundTexts &fields, NumberFormat format)
{
    const Parsed p = parseAll(fields, format);
    // Each bound moves to the midpoint between itself and the centre: for -2 and 1 the centre is
    // -0.5 and the new bounds are -1.25 and 0.25, extent 1.5 instead of 3.
    const Extended e = overflowChecked(p.a + p.b) / 2;
    const Extended f = overflowChecked(p.c + p.d) / 2;
    return write(overflowChecked(p.a + e) / 2, overflowChecked(p.b + e) / 2, overflowChecked(p.c + f) / 2,
                 overflowChecked(p.d + f) / 2, format);
}

BoundTexts zoomOut(const BoundTexts &fields, NumberFormat format)
{
    Parsed p = parseAll(fields, format);
    // Both extents are taken before widen, which changes the bounds in place.
    const Extended w = xkor(p.a, p.b);
    const Extended h = xkor(p.c, p.d);
    // x min is the low end of its pair, y min (d) the low end of its.
    widen(p.a, p.b, w * Extended(0.5));
    widen(p.d, p.c, h * Extended(0.5));
    return write(p.a, p.b, p.c, p.d, format);
}

void pan(PanDirection direction, BoundTexts &fields, RenderState &bounds, NumberFormat format)
{
    const bool horizontal = direction == PanDirection::Left || direction == PanDirection::Right;
    QString &f1 = horizontal ? fields.xmin : fields.ymax;
    QString &f2 = horizontal ? fields.xmax : fields.ymin;
    Extended &s1 = horizontal ? bounds.xmin : bounds.ymax;
    Extended &s2 = horizontal ? bounds.xmax : bounds.ymin;

    const Extended v1 = StrToFloat(f1, format);
    const Extended v2 = StrToFloat(f2, format);
    // The extent is unsigned, so the direction alone sets the sign and a reversed view still moves
    // left towards smaller x: 0 and 4 panned left become -2 and 2.
    Extended step = xkor(v1, v2) * Extended(0.5);
    if (direction == PanDirection::Left || direction == PanDirection::Down)
        step = -step;
    const Extended n1 = overflowChecked(v1 + step);
    const Extended n2 = overflowChecked(v2 + step);
    // Stored only after both sums passed their check, so an overflow leaves state and fields as
    // they were. The state keeps the computed numbers, the fields their text form.
    s1 = n1;
    s2 = n2;
    f1 = FloatToStr(n1, format);
    f2 = FloatToStr(n2, format);
}

ExampleView exampleView(int number, NumberFormat format)
{
    struct Row {
        const char16_t *xmin, *xmax, *ymax, *ymin;
        int32_t limit;
    };
    static constexpr Row rows[] = {
        {u"0,334", u"0,336", u"-0,574", u"-0,576", 1500},
        {u"-0,78125", u"-0,7578125", u"0,1125", u"0,0875", 1000},
        {u"-1,63232421875", u"-1,62939453125", u"0,0015625", u"-0,0015625", 1000},
    };
    // Numbers outside 1 to 3 take the nearest example: 0 gives the first, 7 the third.
    const Row &r = rows[std::clamp(number, 1, 3) - 1];
    auto text = [&](const char16_t *t) { return QString::fromUtf16(t).replace(u',', format.decimalSeparator); };
    return {{text(r.xmin), text(r.xmax), text(r.ymax), text(r.ymin)}, r.limit};
}

} // namespace mb
