#include "Clipboard.h"

#include "Exceptions.h"

#include <QClipboard>
#include <QGuiApplication>

namespace mb {

namespace {
bool g_blocked = false;
}

void setClipboardBlockedForTesting(bool blocked)
{
    g_blocked = blocked;
}

void assignToClipboard(const TBitmap &bitmap)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (g_blocked || !clipboard)
        throw EClipboardException();
    // A deep copy: later renders into the same bitmap must not reach the clipboard.
    QImage copy = bitmap.hasPixels() ? bitmap.image().copy() : QImage();
    clipboard->setImage(copy, QClipboard::Clipboard);
    // On X11 the hand-over is taking the selection; when another client keeps it, nothing changed.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard())
        throw EClipboardException();
}

} // namespace mb
