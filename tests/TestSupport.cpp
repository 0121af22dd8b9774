/*
 * Digests and keeps pictures, builds palettes and views, and runs programs for the tests.
 * keepPicture names its file by pictureDigest, so the same picture kept twice under one label
 * lands in one file. runProgram and fileBytes check with EXPECT, which records a failure and goes
 * on, so their callers still get a value back after one.
 */
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace mbtest {

QByteArray pictureDigest(const QImage &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A picture read from a PNG and one drawn by the render may hold their pixels in different
    // formats; in RGB32 equal colours give equal bytes.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // The size goes in first: one-coloured pictures of 2 x 8 and 4 x 4 have the same pixel bytes
    // and differ here alone.
    hash.addData(QByteArray::number(rgb.width()) + 'x' + QByteArray::number(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 4));
    return hash.result().toHex();
}

QString keepPicture(const QImage &image, const QString &what)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("mandelbrot-test-pictures"));
    QDir().mkpath(dir);
    const QString path =
        QDir(dir).filePath(what + u'-' + QString::fromLatin1(pictureDigest(image).left(16)) + QStringLiteral(".png"));
    image.save(path);
    return path;
}

std::unique_ptr<mb::Palette> paletteFor(mb::Scheme scheme)
{
    auto palette = std::make_unique<mb::Palette>();
    mb::fillScheme(*palette, scheme);
    return palette;
}

mb::BoundTexts view(const char *xmin, const char *xmax, const char *ymax, const char *ymin)
{
    return {QString::fromUtf8(xmin), QString::fromUtf8(xmax), QString::fromUtf8(ymax), QString::fromUtf8(ymin)};
}

Outcome runProgram(const QString &program, const QStringList &args, const QString &folder,
                   const QProcessEnvironment &env)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(300000)) << args.join(u' ').left(200).toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QStringList words(const QString &line)
{
    return line.split(u' ', Qt::SkipEmptyParts);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

} // namespace mbtest
