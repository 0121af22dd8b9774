#pragma once

#include "Bitmap.h"

#include <QString>

namespace mb {

// Hands a copy of the bitmap to the system clipboard, replacing everything it held; it is offered
// as an image (image/png among others) and stays there after the bitmap is freed. When the
// clipboard cannot be had, throws EClipboardException and leaves it unchanged; when the copy
// cannot be made, EOutOfResources. The copy is held compressed, so a wide picture does not keep
// its raw size in the program's memory while it is on the clipboard.
void assignToClipboard(const TBitmap &bitmap);

// Puts a text on the clipboard, replacing everything it held; throws EClipboardException as above.
void setClipboardText(const QString &text);
// The clipboard's text; empty when it holds none. Throws EClipboardException when it cannot be had.
QString clipboardText();

// For tests: make the next hand-overs fail as a clipboard held by another program would.
void setClipboardBlockedForTesting(bool blocked);

} // namespace mb
