#pragma once

#include "Render.h"

namespace mb {

// The render written plainly, one thread, one point after the other, with every fault checked
// where it arises. The fast path must give the same pixels, totals and faults.
void referenceRenderView(RenderState &state, TBitmap &surface, const RenderInput &input, bool countSteps);

// The view loaded as that loop loads it, for a W x H picture.
void referenceLoadView(RenderState &state, const RenderInput &input, int width, int height);

// One sample row of that loop for a view already loaded into `state`: the points of columns 0 to W
// of `row`, drawn into `surface`, their steps added to insgesamt when countSteps.
void referenceRenderRow(RenderState &state, TBitmap &surface, const Palette &farben, uint32_t row, bool countSteps);

} // namespace mb
