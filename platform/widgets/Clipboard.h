#pragma once

#include "Bitmap.h"

namespace mb {

// Hands a copy of the bitmap to the system clipboard, replacing everything it held; it is offered
// as an image (image/png among others) and stays there after the bitmap is freed. When the
// clipboard cannot be had, throws EClipboardException and leaves it unchanged; when the copy
// cannot be made, EOutOfResources. The copy is held compressed, so a wide picture does not keep
// its raw size in the program's memory while it is on the clipboard.
void assignToClipboard(const TBitmap &bitmap);

// For tests: make the next hand-overs fail as a clipboard held by another program would.
void setClipboardBlockedForTesting(bool blocked);

} // namespace mb
