#pragma once

#include "Bitmap.h"
#include "Palette.h"
#include "Render.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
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

// A program run to its end (five minutes at most, a failure past that) in `folder`: its exit
// code and what it wrote to standard output and standard error. A run that crashed fails the test.
struct Outcome {
    int exitCode = -1;
    QString out, err;
};
Outcome runProgram(const QString &program, const QStringList &args, const QString &folder,
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// The words of a command line written with single blanks.
QStringList words(const QString &line);

// The bytes of a file; a file that cannot be read fails the test.
QByteArray fileBytes(const QString &path);

} // namespace mbtest
