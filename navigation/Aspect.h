#pragma once

#include "Conversions.h"
#include "RenderState.h"

#include <cstdint>

namespace mb {

// How a view meets a picture of another shape: stretched to it, each axis over its own side (the
// pixels as wide as the view's shape makes them), or fitted, the view widened about its centre to
// the picture's shape, so that its pixels are square.
enum class Aspect { Stretch, Fit };

// The view of `texts` widened about its centre to the shape of a width x height picture: the axis
// whose pixel spacing (|xmax - xmin| / width, |ymax - ymin| / height) is the smaller grows to the
// other's, keeping its direction (a reversed pair stays reversed); the other axis keeps its texts
// as they are, and so does a view whose spacings are already equal. The texts are read exactly
// (any length, the format's separator), and the two new bounds are written by the deep views' rule
// (deepview::writeBounds): to the nearest multiple of 10^-k, k the smallest with 10^-k at most
// 1/1000 of the new pixel spacing, so they lie within 1/2000 of a pixel of the exact ones and
// draw the same in either arithmetic. A view with no extent on either axis, or a picture without
// pixels, is returned as it is (the render says what is wrong with it). A text that is no number
// throws EConvertError; one the exact reading cannot take throws the deep views' fault naming it.
BoundTexts fitToShape(const BoundTexts &texts, uint32_t width, uint32_t height, NumberFormat format);

} // namespace mb
