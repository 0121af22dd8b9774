#pragma once

#include "Conversions.h"
#include "Exceptions.h"
#include "Explore.h"
#include "Navigation.h"
#include "RenderState.h"

#include <gmpxx.h>

#include <QPoint>
#include <QString>

namespace mb::deepview {

// The plane maths of the deep views: bound texts of any length read as exact rationals, zooms,
// pans and gestures computed exactly, and the new bounds written with as many digits as the new
// view needs and no more.
//
// Digits: each new bound is written rounded to the nearest multiple of 10^-k, with the smallest
// k >= 0 for which 10^-k is at most 1/1000 of the new view's pixel spacing (the smaller of
// |xmax - xmin| / W and |ymax - ymin| / H), trailing zeros dropped. So every written bound lies
// within 1/2000 of a pixel of the exact one, no two bounds of an axis fall together, and a zoom
// adds about log10(2) = 0.3 digits, not one digit per halving.

// The four bounds as exact rationals.
struct Bounds {
    mpq_class xmin, xmax, ymax, ymin;
};

// The texts as the deep engine takes them: "." as decimal separator. A text that is no decimal
// number throws EConvertError as the window's conversions do; a number the deep engine cannot
// take (too long, an exponent out of reach) throws mb::Exception naming its field.
std::string engineText(const QString &text, NumberFormat format, int field);

// Reads the four texts exactly.
Bounds readBounds(const BoundTexts &texts, NumberFormat format);

// The field's name as the window labels it: "x min", "x max", "y max", "y min" (0..3).
QString fieldName(int field);

// The fault of texts the deep engine refuses, as the window words it: a bound's naming its
// field ("x max: liegt jenseits von +-1e100"), the view's as too small ("Ausschnitt zu klein: die
// Rasterpunkte liegen näher beieinander als 1e-20000").
Exception viewFault(int field, const std::string &why);
// The fault of a reference orbit the memory cannot hold: "Die Iterationsgrenze 1000000000 braucht
// für ihre Referenzbahn 38,0 GB Speicher, verfügbar sind 20,9 GB".
Exception referenceTooLarge(int64_t limit, int64_t bytes, int64_t available, NumberFormat format);
// Throws viewFault unless the deep engine can draw the texts as a width x height picture.
void checkDrawable(const BoundTexts &texts, int width, int height, NumberFormat format);

// The smallest k >= 0 with 10^-k <= spacing / 1000; spacing > 0.
long placesFor(const mpq_class &spacing);
// `value` rounded to the nearest multiple of 10^-places (halves away from zero), trailing zeros
// dropped, with the format's separator.
QString writeNumber(const mpq_class &value, long places, NumberFormat format);
// New bounds for a width x height picture by the rule above; bounds of an axis that are equal
// throw ECollapsedView, bounds the deep engine cannot draw throw viewFault. So do the gestures
// below: each leaves only views that can be drawn.
BoundTexts writeBounds(const Bounds &bounds, int width, int height, NumberFormat format);

// "Tiefer", "Weiter" and the pans, as the extended ones compute them, exactly.
BoundTexts zoomIn(const BoundTexts &fields, int width, int height, NumberFormat format);
BoundTexts zoomOut(const BoundTexts &fields, int width, int height, NumberFormat format);
BoundTexts pan(PanDirection direction, const BoundTexts &fields, int width, int height, NumberFormat format);

// The picture last drawn: pixel (i, j) shows xmin + i (xmax - xmin) / W, ymax - j (ymax - ymin) / H.
struct Grid {
    Bounds bounds;
    int width = 0;
    int height = 0;
};

// The gestures of Explore.h on that grid, exactly.
BoundTexts rectangleView(const Grid &grid, const PixelRect &rect, NumberFormat format);
BoundTexts wheelView(const Grid &grid, QPoint pixel, int notches, NumberFormat format);
BoundTexts centredView(const Grid &grid, QPoint pixel, NumberFormat format);
// "x = …\ny = …", with the digits of the grid's spacing, then "Vergrößerung 3,4·10^312": the
// start view's width (3) over the grid's width.
QString pointText(const Grid &grid, QPoint pixel, NumberFormat format);
QString magnificationText(const Grid &grid, NumberFormat format);

} // namespace mb::deepview
