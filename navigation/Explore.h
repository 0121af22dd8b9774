#pragma once

#include "Conversions.h"
#include "Exceptions.h"
#include "RenderState.h"

#include <QPoint>

namespace mb {

// Pointing at the picture: the plane maths of a dragged rectangle, a wheel notch and a double
// click. Every function works in extended precision from the sampling grid of the last screen
// render, computes all four bounds before it returns any, and writes them with FloatToStr. A
// result the render could not draw (a bound past gestureBoundLimit) throws EOverflow; a result
// whose two bounds of an axis would read the same, or whose written extent on either axis is not
// the one meant (the 15 digits cannot hold it, gestureExtentTolerance), throws ECollapsedView; so
// a failed gesture changes nothing and no gesture leaves a view that cannot be drawn as meant.

// The bounds and steps of the last screen render and its size in pixels: pixel (column, row)
// shows the point (column * dx + xmin, row * dy + ymax), as the render computed it.
struct PictureGrid {
    Extended xmin = 0;
    Extended xmax = 0;
    Extended ymax = 0;
    Extended ymin = 0;
    Extended dx = 0;
    Extended dy = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PictureGrid &) const = default;
};

// The grid a screen render of width x height pixels left in the render state.
PictureGrid pictureGrid(const RenderState &state, int width, int height);

// The largest bound a gesture writes: the render squares cx and cy and adds them, which stays in
// the extended range for both up to 2^8191 and not much beyond; past it a gesture throws EOverflow.
inline constexpr Extended gestureBoundLimit = 0x1p8191L;

// How far the extent of an axis may move from the one a gesture meant when its bounds are written
// with 15 digits; past it the gesture throws ECollapsedView rather than squash the view.
inline constexpr Extended gestureExtentTolerance = 1.0L / 64;

// A view whose two bounds of an axis would be the same text: nothing would be left to show.
class ECollapsedView : public Exception {
public:
    ECollapsedView() : Exception(QStringLiteral("Ausschnitt zu klein: die Grenzen fallen zusammen")) {}
};

// A rectangle in picture pixels, left <= right and top <= bottom; its corners are fractional
// only when the picture is not square.
struct PixelRect {
    Extended left = 0;
    Extended top = 0;
    Extended right = 0;
    Extended bottom = 0;

    bool operator==(const PixelRect &) const = default;
};

// A drag shorter than this, in both directions, is a click and chooses nothing.
inline constexpr int minimumDragPixels = 5;

// Whether the pointer moved far enough from the anchor for a drag.
bool isDrag(QPoint anchor, QPoint pointer);

// The rectangle of a drag from `anchor` to `pointer`, held to the aspect ratio of a picture of
// width x height pixels: the anchor is one corner, and the opposite corner follows the pointer.
// It is the largest such rectangle between anchor and pointer: it reaches the pointer in the
// direction the pointer has moved less (relative to the picture's sides) and stays short of it in
// the other, never running past it.
PixelRect heldRectangle(QPoint anchor, QPoint pointer, int width, int height);

// Whether a held rectangle is large enough to choose a view: minimumDragPixels on its longer side
// and not flat. A drag along one edge holds a flat rectangle and chooses nothing.
bool isDragRectangle(const PixelRect &rect);

// The view a rectangle of the picture shows; the orientation of a reversed view is kept.
BoundTexts rectangleView(const PictureGrid &grid, const PixelRect &rect, NumberFormat format);

// The view after `notches` wheel notches about the point under `pixel`, which stays under it:
// each notch forward halves the extent ("Tiefer"), each notch backward doubles it ("Weiter").
BoundTexts wheelView(const PictureGrid &grid, QPoint pixel, int notches, NumberFormat format);

// The view of the same size centred on the point under `pixel`.
BoundTexts centredView(const PictureGrid &grid, QPoint pixel, NumberFormat format);

// The point under `pixel` as two lines, "x = …" and "y = …".
QString pointText(const PictureGrid &grid, QPoint pixel, NumberFormat format);

} // namespace mb
