#pragma once

#include "Bitmap.h"
#include "Palette.h"
#include "Render.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace mbtest {

// Hex SHA-256 over the visible bytes of every row; on a mismatch the caller can write the picture
// out under its digest to look at it.
QByteArray pictureDigest(const QImage &image);

// Writes the picture to the test output directory under its digest and returns the path.
QString keepPicture(const QImage &image, const QString &what);

std::unique_ptr<mb::Palette> paletteFor(mb::Scheme scheme);

mb::BoundTexts view(const char *xmin, const char *xmax, const char *ymax, const char *ymin);

} // namespace mbtest
