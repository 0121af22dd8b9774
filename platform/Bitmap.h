#pragma once

#include <QImage>

#include <cstdint>

namespace mb {

// A colour with red in the lowest byte, then green, then blue; 0 is black, 0xFFFFFF white.
using TColor = uint32_t;

constexpr QRgb toRgb(TColor c) noexcept
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// An off-screen picture. Created empty (0 x 0); setting the width and then the height gives it
// pixels once both are non-zero, all white. A size the system cannot provide, a negative one
// included, raises EOutOfResources and leaves the bitmap as it was.
class TBitmap {
public:
    TBitmap() = default;

    int width() const noexcept { return m_width; }
    int height() const noexcept { return m_height; }
    void setWidth(int width);
    void setHeight(int height);

    bool hasPixels() const noexcept { return !m_image.isNull(); }
    const QImage &image() const noexcept { return m_image; }
    QImage &image() noexcept { return m_image; }

    // A position outside the bitmap is ignored.
    void setPixel(int x, int y, TColor color);
    TColor pixel(int x, int y) const;

    // Copies `source` pixel for pixel into the top-left corner (a rectangle copy).
    void copyFrom(const QImage &source);

    // The largest number of bytes one bitmap may take now; a larger request is refused up front
    // instead of letting the system kill the process when the memory is touched, or letting a
    // later step of the same job run out under the process's memory limits.
    static qsizetype byteLimit();

private:
    void resize(int width, int height);

    int m_width = 0;
    int m_height = 0;
    QImage m_image;
};

} // namespace mb
