#pragma once

#include "Conversions.h"
#include "RenderState.h"

#include <array>

namespace mb {

// Zoom, pan and the example views as pure functions over the field texts and the view bounds.
// Every field is parsed and every result computed before anything is returned or stored, so a
// text that is no number (EConvertError) or a result beyond the extended range (EOverflow)
// changes nothing. Results are written back with FloatToStr.

// |a - b|: the extent of an axis.
Extended xkor(Extended a, Extended b);

// "Tiefer": width and height halved around the centre; a reversed pair stays reversed.
BoundTexts zoomIn(const BoundTexts &fields, NumberFormat format);

// "Weiter": width and height doubled around the centre; a reversed pair is widened with its own
// orientation.
BoundTexts zoomOut(const BoundTexts &fields, NumberFormat format);

enum class PanDirection { Left, Right, Up, Down };

// "<", ">", "^", "v": both bounds of the axis and its extent are taken from the fields, moved by
// half the extent, stored into the view bounds of that axis and written back into its fields.
// The other axis is not touched.
void pan(PanDirection direction, BoundTexts &fields, RenderState &bounds, NumberFormat format);

struct ExampleView {
    BoundTexts texts;
    int32_t limit;
};

// The three example views ("1", "2", "3"), their texts written with the given separator.
ExampleView exampleView(int number, NumberFormat format);

} // namespace mb
