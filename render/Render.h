#pragma once

#include "Bitmap.h"
#include "Conversions.h"
#include "Palette.h"
#include "RenderState.h"

#include <functional>
#include <memory>

namespace mb {

// What a render reads besides its surface: the four bound texts, the iteration limit (the scroll
// bar's position), the decimal separator and the palette.
struct RenderInput {
    BoundTexts texts;
    int32_t limit = 50;
    NumberFormat format;
    const Palette *palette = nullptr;
};

struct RenderOptions {
    bool countSteps = false; // the screen render counts every step into insgesamt
    int threads = 0;         // 0: one per core
    // Called on the calling thread now and then while the workers run: rows done, rows in all.
    std::function<void(int, int)> progress;
};

// Loads the view: xmin, ymax, xmax, ymin from their texts in that order, each stored as soon as
// it is converted, then maxiter, dx = (xmax - xmin) / W and dy = (ymin - ymax) / H.
void loadView(RenderState &state, const RenderInput &input, int width, int height);

// The one render path. Loads the view from the texts (xmin, ymax, xmax, ymin, each stored as soon
// as it is converted), then samples (W + 1) x (H + 1) points, rows from the top and columns from
// the left with both ends included, and paints the W x H surface. With countSteps, insgesamt is
// set to 0 first and holds every step of every point.
//
// Faults as the plain one-thread loop has them: a text that is no number (EConvertError), a zero
// width or height (EZeroDivide, or EInvalidOp when the bounds are equal), a result beyond the
// extended range (EOverflow) at the first point in row order whose cx, cy or first escape test
// overflows; the pixels before that point are drawn, none after it, and insgesamt holds the steps
// done up to it.
void renderView(RenderState &state, TBitmap &surface, const RenderInput &input, const RenderOptions &options);

// The screen render: the image's bitmap is made white at the image's size on first use.
void iterieren(RenderState &state, TBitmap &image, int imageWidth, int imageHeight, const RenderInput &input,
               const RenderOptions &options = {});

// The export render: a new bitmap sized from the two size texts (StrToInt; width first), then the
// view drawn into it without counting. `exportbild` refers to the new bitmap from the start, so
// after a fault it holds the unfinished one.
void exportieren(RenderState &state, std::unique_ptr<TBitmap> &exportbild, const QString &widthText,
                 const QString &heightText, const RenderInput &input, const RenderOptions &options = {});

} // namespace mb
