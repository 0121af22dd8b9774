#pragma once

#include "Render.h"

namespace mb {

// The render written plainly, one thread, one point after the other, with every fault checked
// where it arises. The fast path must give the same pixels, totals and faults.
void referenceRenderView(RenderState &state, TBitmap &surface, const RenderInput &input, bool countSteps);

} // namespace mb
