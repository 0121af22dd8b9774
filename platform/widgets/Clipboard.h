#pragma once

#include "Bitmap.h"

namespace mb {

// Hands a copy of the bitmap to the system clipboard, replacing everything it held; it is offered
// as an image (image/png among others) and stays there after the bitmap is freed. When the
// clipboard cannot be had, throws EClipboardException and leaves it unchanged.
void assignToClipboard(const TBitmap &bitmap);

// For tests: make the next hand-overs fail as a clipboard held by another program would.
void setClipboardBlockedForTesting(bool blocked);

} // namespace mb
