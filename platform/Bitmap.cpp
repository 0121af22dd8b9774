#include "Bitmap.h"

#include "Exceptions.h"
#include "SystemMemory.h"

#include <algorithm>

namespace mb {

qsizetype TBitmap::byteLimit()
{
    // Half of what the process may still take: half of the machine's memory when nothing else
    // binds it, far below the point where filling it white would bring in the out-of-memory
    // killer; under an address-space, data or control-group limit, half of the room left by it.
    // The other half is for the render's working memory and one full copy of the picture (the
    // clipboard's or the PNG writer's conversion).
    return qsizetype(availableMemoryLimit() / 2);
}

void TBitmap::setWidth(int width)
{
    resize(width, m_height);
}

void TBitmap::setHeight(int height)
{
    resize(m_width, height);
}

void TBitmap::resize(int width, int height)
{
    if (width < 0 || height < 0)
        throw EOutOfResources();
    if (width == m_width && height == m_height)
        return;
    if (width == 0 || height == 0) {
        m_image = QImage();
        m_width = width;
        m_height = height;
        return;
    }
    // Four bytes per pixel; a count beyond 64 bits is refused like any other size too large.
    qsizetype bytes = 0;
    if (__builtin_mul_overflow(qsizetype(width) * 4, qsizetype(height), &bytes) || bytes > byteLimit())
        throw EOutOfResources();
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw EOutOfResources();
    image.fill(Qt::white);
    if (!m_image.isNull()) {
        // Keep what was drawn where the old and new pictures overlap.
        const int w = std::min(width, m_width);
        const int h = std::min(height, m_height);
        for (int y = 0; y < h; ++y)
            std::copy_n(reinterpret_cast<const QRgb *>(m_image.constScanLine(y)), w,
                        reinterpret_cast<QRgb *>(image.scanLine(y)));
    }
    m_image = std::move(image);
    m_width = width;
    m_height = height;
}

void TBitmap::setPixel(int x, int y, TColor color)
{
    if (m_image.isNull() || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    reinterpret_cast<QRgb *>(m_image.scanLine(y))[x] = toRgb(color);
}

TColor TBitmap::pixel(int x, int y) const
{
    if (m_image.isNull() || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    const QRgb rgb = reinterpret_cast<const QRgb *>(m_image.constScanLine(y))[x];
    return TColor(qRed(rgb)) | (TColor(qGreen(rgb)) << 8) | (TColor(qBlue(rgb)) << 16);
}

void TBitmap::copyFrom(const QImage &source)
{
    if (m_image.isNull())
        return;
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(m_width, rgb.width());
    const int h = std::min(m_height, rgb.height());
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const QRgb *>(rgb.constScanLine(y)), w,
                    reinterpret_cast<QRgb *>(m_image.scanLine(y)));
}

} // namespace mb
