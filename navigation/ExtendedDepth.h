#pragma once

#include "Conversions.h"
#include "RenderState.h"

namespace mb {

// Where the extended format's depth ends: whether the sample points of a width x height picture of
// `texts`, as the extended render reads and computes them, fall together, two neighbouring columns
// or rows with the same coordinate. The rounding is coarsest where the coordinates are largest, at
// the ends of an axis: the 64 first and last steps of each are looked at. False where the extended
// render cannot read the texts at all (it reports that itself), or the picture is empty. The
// command line draws such a view deep without --precision; the window's gestures switch
// "Beliebige Genauigkeit" on there ("Genauigkeit automatisch").
bool extendedGridCollapses(const BoundTexts &texts, NumberFormat format, int width, int height);

// Whether the texts the extended gestures write (FloatToStr's 15 digits) hold the view of `texts`:
// its bounds read in extended and written again keep two different bounds on each axis and each
// axis's extent within gestureExtentTolerance, as the gestures require of their own views.
bool extendedTextsHold(const BoundTexts &texts, NumberFormat format);

// Whether a view lies past the extended format's depth: its grid falls together, or the extended
// texts cannot hold it.
bool pastExtendedDepth(const BoundTexts &texts, NumberFormat format, int width, int height);

} // namespace mb
