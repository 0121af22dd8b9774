#include "Clipboard.h"

#include "Exceptions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace mb {

namespace {

bool g_blocked = false;

const QString imageType = QStringLiteral("application/x-qt-image");

// zlib counts in 32 bits: longer buffers go through in pieces of this size.
constexpr qsizetype zlibPiece = qsizetype(1) << 30;

// The pixels of an RGB32 picture, deflated. Throws EOutOfResources when memory runs out.
QByteArray deflatePixels(const QImage &image)
{
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
        throw EOutOfResources();
    struct End {
        z_stream *z;
        ~End() { deflateEnd(z); }
    } end{&z};
    QByteArray out;
    const uchar *in = image.constBits();
    qsizetype left = image.sizeInBytes();
    unsigned char chunk[1 << 16];
    int flush = Z_NO_FLUSH;
    do {
        if (z.avail_in == 0 && left > 0) {
            const qsizetype piece = std::min(left, zlibPiece);
            z.next_in = const_cast<uchar *>(in);
            z.avail_in = uInt(piece);
            in += piece;
            left -= piece;
        }
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int result = deflate(&z, flush);
        if (result == Z_STREAM_ERROR || result == Z_MEM_ERROR)
            throw EOutOfResources();
        out.append(reinterpret_cast<const char *>(chunk), qsizetype(sizeof chunk - z.avail_out));
        if (result == Z_STREAM_END)
            break;
    } while (true);
    out.squeeze();
    return out;
}

// The picture back from its deflated pixels; a null image when memory runs out.
QImage inflatePixels(const QByteArray &packed, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    uchar *out = image.bits();
    qsizetype left = image.sizeInBytes();
    const char *in = packed.constData();
    qsizetype inLeft = packed.size();
    int result = Z_OK;
    while (result == Z_OK) {
        if (z.avail_in == 0 && inLeft > 0) {
            const qsizetype piece = std::min(inLeft, zlibPiece);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
            z.avail_in = uInt(piece);
            in += piece;
            inLeft -= piece;
        }
        if (z.avail_out == 0 && left > 0) {
            const qsizetype piece = std::min(left, zlibPiece);
            z.next_out = out;
            z.avail_out = uInt(piece);
            out += piece;
            left -= piece;
        }
        result = inflate(&z, Z_NO_FLUSH);
    }
    inflateEnd(&z);
    return result == Z_STREAM_END ? image : QImage();
}

// The clipboard's copy of a picture, held deflated: on X11 the program that owns the clipboard
// keeps its content for as long as it owns it, and the raw pixels of a wide export would stay in
// the window's memory. The picture, and through it every image format the clipboard offers
// (image/png among them), is inflated when someone asks for it.
class PictureData : public QMimeData {
public:
    PictureData(QByteArray packed, QSize size) : m_packed(std::move(packed)), m_size(size) {}

    QStringList formats() const override { return {imageType}; }
    bool hasFormat(const QString &type) const override { return type == imageType; }

protected:
    QVariant retrieveData(const QString &type, QMetaType) const override
    {
        if (type != imageType)
            return {};
        const QImage image = inflatePixels(m_packed, m_size);
        return image.isNull() ? QVariant() : QVariant(image);
    }

private:
    QByteArray m_packed;
    QSize m_size;
};

} // namespace

void setClipboardBlockedForTesting(bool blocked)
{
    g_blocked = blocked;
}

void assignToClipboard(const TBitmap &bitmap)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (g_blocked || !clipboard)
        throw EClipboardException();
    if (!bitmap.hasPixels()) {
        clipboard->setImage(QImage(), QClipboard::Clipboard);
    } else {
        // The copy is made before the clipboard is touched: when it fails, the clipboard keeps
        // what it held.
        const QImage &image = bitmap.image();
        auto data = std::make_unique<PictureData>(deflatePixels(image), image.size());
        clipboard->setMimeData(data.release(), QClipboard::Clipboard);
    }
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
