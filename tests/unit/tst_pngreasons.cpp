// libpng's and zlib's English reasons come out German in the program's messages: a table of the
// reasons, and damaged files read as a user's files are read.

#include "Exceptions.h"
#include "PngFile.h"
#include "PngReasons.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace {

using namespace mb;

TEST(PngReasons, Table)
{
    struct Row {
        const char *english;
        const char *german;
    } rows[] = {
        {"Read Error", "die Datei endet vorzeitig oder lässt sich nicht lesen"},
        {"Not enough image data", "zu wenige Bilddaten"},
        {"Too many IDATs found", "zu viele Bilddatenabschnitte (IDAT)"},
        {"Invalid IHDR data", "ungültiger Kopf (IHDR)"},
        {"bad adaptive filter value", "ungültiger Zeilenfilter"},
        // The chunk at fault stays in front, in its four letters or as bytes in brackets.
        {"tEXt: CRC error", "tEXt: Prüfsumme (CRC) falsch"},
        {"IDAT: incorrect data check", "IDAT: Prüfsumme der komprimierten Daten falsch"},
        {"IDAT: invalid distance too far back", "IDAT: ungültige komprimierte Daten (Abstand zu weit zurück)"},
        {"IDAT: ADLER32 checksum mismatch", "IDAT: Prüfsumme (Adler-32) der komprimierten Daten falsch"},
        {"[00]Ab[7f]: CRC error", "[00]Ab[7f]: Prüfsumme (CRC) falsch"},
        // Not a chunk name: five letters, or no blank after the colon.
        {"IDATx: CRC error", "Fehler in der PNG-Datei (IDATx: CRC error)"},
        {"IDAT:CRC error", "Fehler in der PNG-Datei (IDAT:CRC error)"},
        // Unknown reasons keep their words inside a German frame, after the chunk name.
        {"something new in libpng", "Fehler in der PNG-Datei (something new in libpng)"},
        {"zTXt: something new", "zTXt: Fehler in der PNG-Datei (something new)"},
        {"", "Fehler in der PNG-Datei ()"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.english);
        EXPECT_EQ(germanPngReason(row.english), QString::fromUtf8(row.german));
    }
    EXPECT_EQ(germanPngReason(nullptr), QStringLiteral("Fehler in der PNG-Datei ()"));
}

QByteArray bigEndian(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(v, b.data());
    return b;
}

QByteArray chunk(const char type[4], const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
    return bigEndian(quint32(data.size())) + body + bigEndian(quint32(crc));
}

QByteArray deflated(const QByteArray &raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
                       uLong(raw.size())),
              Z_OK);
    out.resize(qsizetype(size));
    return out;
}

// A 2 x 2 RGB picture carrying the start view, built chunk by chunk so that each part can be
// damaged on its own: the header's fields, the filtered rows, their deflated stream, the chunks.
struct Picture {
    quint32 width = 2, height = 2;
    QByteArray rows = QByteArray(2 * (1 + 2 * 3), '\x40'); // filter byte 0x40 replaced below
    QByteArray afterPixels;

    Picture()
    {
        rows[0] = 0; // filter: none
        rows[7] = 0;
    }
    QByteArray header() const { return bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5); }
    QByteArray view() const
    {
        QByteArray all;
        for (const char *entry :
             {"Mandelbrot xmin\0-2", "Mandelbrot xmax\0001", "Mandelbrot ymax\0001.6", "Mandelbrot ymin\0-1.6",
              "Mandelbrot limit\00050", "Mandelbrot scheme\0simple", "Mandelbrot size\0002x2"}) {
            const QByteArray key(entry), value(entry + key.size() + 1);
            all += chunk("tEXt", key + '\0' + value);
        }
        return all;
    }
    QByteArray bytes(const QByteArray &stream) const
    {
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header()) + view() + chunk("IDAT", stream) +
               afterPixels + chunk("IEND", {});
    }
    QByteArray bytes() const { return bytes(deflated(rows)); }
};

QString reasonOf(const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kaputt.png"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    try {
        // The view's chunks first (the chunk reader), then the pixels through libpng.
        readViewFromPng(path);
        PngReader reader(QFile::encodeName(path));
        std::vector<uint8_t> row(size_t(reader.width()) * 3);
        for (uint32_t y = 0; y < reader.height(); ++y)
            reader.readRgbRow(row.data());
        reader.finish();
    } catch (const Exception &e) {
        const QString lead = QStringLiteral("Die Datei '%1' ist keine gültige PNG-Datei: ").arg(path);
        EXPECT_TRUE(e.message().startsWith(lead)) << e.message().toStdString();
        return e.message().mid(lead.size());
    }
    return QStringLiteral("(gelesen)");
}

TEST(PngReasons, DamagedFiles)
{
    const Picture good;
    ASSERT_EQ(reasonOf(good.bytes()).toStdString(), "(gelesen)");

    struct Row {
        const char *name;
        QByteArray bytes;
        const char *reason;
    } rows[] = {
        // Faults in the chunks are met first by the chunk reader (PngChunks.h), with its own
        // reasons; libpng's, in German, remain for the pixel data: filters, the stream, its length.
        {"cut after the pixels", good.bytes().chopped(20), "sie endet mitten in einem Abschnitt"},
        {"a view chunk's CRC",
         [&] {
             QByteArray b = good.bytes();
             b[b.indexOf("Mandelbrot limit") + 2] = 'X';
             return b;
         }(),
         "der Abschnitt 'tEXt' ist beschädigt (Prüfsumme falsch)"},
        {"width 0",
         [] {
             Picture p;
             p.width = 0;
             return p.bytes();
         }(),
         "ein PNG-Bild hat 1 bis 2147483647 Pixel je Seite"},
        {"filter byte 9",
         [] {
             Picture p;
             p.rows[7] = 9;
             return p.bytes();
         }(),
         "ungültiger Zeilenfilter"},
        {"one row missing",
         [] {
             Picture p;
             p.rows.chop(7);
             return p.bytes();
         }(),
         "zu wenige Bilddaten"},
        {"Adler-32 of the stream wrong",
         [] {
             Picture p;
             QByteArray s = deflated(p.rows);
             s[s.size() - 1] = char(s[s.size() - 1] ^ 0x55);
             return p.bytes(s);
         }(),
         "IDAT: Prüfsumme der komprimierten Daten falsch"},
        {"a deflate block of type 3",
         [] {
             Picture p;
             QByteArray s = deflated(p.rows);
             s[2] = char(0x07); // final block, type 3 (reserved)
             return p.bytes(s);
         }(),
         "IDAT: ungültige komprimierte Daten (Blocktyp)"},
        {"an unknown critical chunk",
         [] {
             Picture p;
             p.afterPixels = chunk("QUUX", "?");
             return p.bytes();
         }(),
         "unbekannter kritischer Abschnitt 'QUUX'"},
        {"a chunk type with a digit",
         [] {
             Picture p;
             p.afterPixels = chunk("qu1x", "?");
             return p.bytes();
         }(),
         "ein Abschnitt hat keinen gültigen Namen"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reasonOf(row.bytes).toStdString(), row.reason);
    }
}

} // namespace
