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
    // The clipboard keeps its own reference to the pixels; a later render into the same bitmap
    // detaches first (copy on write), so it never reaches what the clipboard holds.
    clipboard->setImage(bitmap.hasPixels() ? bitmap.image() : QImage(), QClipboard::Clipboard);
    // On X11 the hand-over is taking the selection; when another client keeps it, nothing changed.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard())
        throw EClipboardException();
}

void setClipboardText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (g_blocked || !clipboard)
        throw EClipboardException();
    clipboard->setText(text, QClipboard::Clipboard);
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard())
        throw EClipboardException();
}

QString clipboardText()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (g_blocked || !clipboard)
        throw EClipboardException();
    return clipboard->text(QClipboard::Clipboard);
}

} // namespace mb
