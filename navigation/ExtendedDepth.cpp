/*
 * Decides whether a view lies too deep for the extended format by replaying what that arithmetic
 * does to it. One test loads the view and compares neighbouring sample points, the other sends the
 * bounds through text and back, and pastExtendedDepth joins the two. An Exception on the way
 * becomes an answer instead of reaching the caller.
 */
#include "ExtendedDepth.h"

#include "Exceptions.h"
#include "Explore.h"
#include "Render.h"

#include <cmath>

namespace mb {

bool extendedGridCollapses(const BoundTexts &texts, NumberFormat format, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    RenderState state;
    try {
        loadView(state, RenderInput{texts, 50, format}, width, height);
    } catch (const Exception &) {
        return false; // the extended engine's fault, reported as it reports it
    }
    const auto collapses = [](const Extended &step, const Extended &from, int n, bool rows) {
        const auto at = [&](int i) {
            return rows ? sampleY(Extended(i), step, from) : sampleX(Extended(i), step, from);
        };
        constexpr int ends = 64;
        for (int i = 0; i < n; ++i) {
            // With n = 1000, i runs from 0 to 63, jumps to 936 and ends at 999, whose neighbour is
            // the far edge. Up to n = 128 nothing is skipped.
            if (i == ends && n - ends > i)
                i = n - ends;
            if (at(i) == at(i + 1))
                return true;
        }
        return false;
    };
    return collapses(state.dx, state.xmin, width, false) || collapses(state.dy, state.ymax, height, true);
}

bool extendedTextsHold(const BoundTexts &texts, NumberFormat format)
{
    try {
        const Extended xmin = StrToFloat(texts.xmin, format), xmax = StrToFloat(texts.xmax, format);
        const Extended ymax = StrToFloat(texts.ymax, format), ymin = StrToFloat(texts.ymin, format);
        const BoundTexts written{FloatToStr(xmin, format), FloatToStr(xmax, format), FloatToStr(ymax, format),
                                 FloatToStr(ymin, format)};
        if (written.xmin == written.xmax || written.ymax == written.ymin)
            return false;
        const auto keeps = [](Extended meant, Extended got) {
            return std::fabs(got - meant) <= std::fabs(meant) * gestureExtentTolerance;
        };
        return keeps(xmax - xmin, StrToFloat(written.xmax, format) - StrToFloat(written.xmin, format)) &&
               keeps(ymax - ymin, StrToFloat(written.ymax, format) - StrToFloat(written.ymin, format));
    } catch (const Exception &) {
        return false; // a bound the extended format cannot take
    }
}

bool pastExtendedDepth(const BoundTexts &texts, NumberFormat format, int width, int height)
{
    // A bound the extended format cannot take counts as past the depth: extendedTextsHold is false
    // for it, and the grid, which would answer false as well, is no longer asked.
    return !extendedTextsHold(texts, format) || extendedGridCollapses(texts, format, width, height);
}

} // namespace mb
