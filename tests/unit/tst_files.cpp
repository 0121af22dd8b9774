// Views as files: the text form and the PNG chunks round trip, every malformed input is refused
// with a German message naming the fault, and the output file replaces regular files safely while
// devices and pipes are written through.

#include "Exceptions.h"
#include "OutputFile.h"
#include "PngChunks.h"
#include "PngFile.h"
#include "Strips.h"
#include "SystemMemory.h"
#include "TestSupport.h"
#include "Version.h"
#include "ViewRecord.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>
#include <zlib.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace mb;

namespace {

// The common starting point for the tests that need one valid record. They change a copy where
// they need a band, another total or other samples. The size 7 x 5 matches the default of
// samplePicture, so the two can be written together. The step total is set afterwards because
// makeViewRecord is given bounds, separator, limit, scheme and size, but no total.
ViewRecord sampleRecord()
{
    ViewRecord r = makeViewRecord(mbtest::view("-2", "1", "1.6", "-1.6"), NumberFormat{u'.'}, 50, Scheme::Simple, 7, 5);
    r.steps = 1234;
    return r;
}

// Gives pixels that depend on their coordinates, so that a shifted row, swapped colours or a
// mixed-up column changes the picture. Pixel (3, 2), for example, has red 3 * 37 + 2 = 113, green
// 2 * 91 = 182 and blue 3 * 2 * 13 + 5 = 83.
QImage samplePicture(int width = 7, int height = 5)
{
    // RGB32 keeps one QRgb per pixel. The strip test relies on this when it casts a scan line to
    // QRgb, and the file round trip expects the same format back.
    QImage image(width, height, QImage::Format_RGB32);
    // The masks wrap values past 255 into one byte: at y = 4 green is 364 & 0xff = 108, and at (6,
    // 4) blue is 317 & 0xff = 61.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y) & 0xff, (y * 91) & 0xff, (x * y * 13 + 5) & 0xff));
    return image;
}

// The message of the exception `f` throws, or "(nothing thrown)".
template <class F> QString messageOf(F &&f)
{
    // Only Exception is turned into text. Any other exception type escapes to gtest and fails the
    // test, so it cannot pass for an expected message.
    try {
        f();
    } catch (const Exception &e) {
        return e.message();
    }
    // A fixed text instead of an empty one, so that a comparison with an expected message fails
    // readably when nothing is thrown. Tables that also hold accepted rows compare with this text
    // to demand success.
    return QStringLiteral("(nothing thrown)");
}

// Builds one PNG chunk: a big-endian length, the type, the data and the checksum. The length
// counts the data alone, so chunk("IEND", {}) has length 0 and takes 12 bytes in all. Nothing is
// checked, which lets the tests build chunks that do not belong where they are put.
QByteArray chunk(const char type[4], const QByteArray &data)
{
    QByteArray c;
    // Room for the length field, which the next statement fills completely.
    c.resize(4);
    qToBigEndian<quint32>(quint32(data.size()), c.data());
    // The explicit 4 takes exactly the type's letters and needs no terminating zero.
    c += QByteArray(type, 4) + data;
    // PNG's checksum covers the type and the data but not the length, hence the start at offset 4
    // and the size less 4.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(c.constData() + 4), uInt(c.size() - 4));
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(quint32(crc), tail.data());
    return c + tail;
}

// A tEXt chunk holds the key, one zero byte and the value up to the chunk's end. Since key is a
// QByteArray, adding '\0' appends a byte; with a plain character pointer the same expression would
// be pointer arithmetic and the separator would be lost.
QByteArray textChunk(const QByteArray &key, const QByteArray &value)
{
    return chunk("tEXt", key + '\0' + value);
}

// A 2 x 2 PNG written by Qt (no view), with `extra` chunks put in before its IEND.
QByteArray pngWith(const QByteArray &extra, int width = 2, int height = 2)
{
    // RGB888 has no alpha channel, so the base picture is plain 8-bit RGB. The default size has to
    // agree with the 2x2 that validEntries names.
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::red);
    QByteArray bytes;
    // The folder is deleted when this function returns, so the file's bytes are read into memory
    // before that.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    EXPECT_TRUE(image.save(path, "PNG"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    bytes = f.readAll();
    // IEND has no data and therefore takes the last 12 bytes: 4 for the length, 4 for the type, 4
    // for the checksum. Its type starts at iend + 4, which the check below confirms before the
    // bytes are cut there. The extra chunks so end up behind the image data.
    const qsizetype iend = bytes.size() - 12;
    EXPECT_EQ(bytes.mid(iend + 4, 4), QByteArray("IEND"));
    return bytes.left(iend) + extra + bytes.mid(iend);
}

// Joins the entries in the order given and checks neither for missing nor for repeated keys, so
// callers can build incomplete views, or append a second chunk with a key that is already there.
QByteArray viewChunks(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QByteArray all;
    for (const auto &[k, v] : entries)
        all += textChunk(k, v);
    return all;
}

// A complete view for the picture pngWith makes by default. The size entry must stay 2x2: a view
// naming another size than the picture's is refused, as a row of MalformedFilesRefused expects.
// There is no total and no band here, so tests can append those without creating a duplicate.
const std::initializer_list<std::pair<const char *, const char *>> validEntries = {
    {"Mandelbrot xmin", "-2"},   {"Mandelbrot xmax", "1"},   {"Mandelbrot ymax", "1.6"},
    {"Mandelbrot ymin", "-1.6"}, {"Mandelbrot limit", "50"}, {"Mandelbrot scheme", "simple"},
    {"Mandelbrot size", "2x2"},
};

// The ASSERT macros return from this helper only, not from the calling test, which goes on with
// the failure recorded. They also require the void return type. The file is flushed and closed
// when f goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. If opening fails,
// the failure is recorded and the caller gets an empty array. On a FIFO, readAll goes on until the
// writing side closes, which the pipe test depends on.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace

TEST(ViewText, GoldenForm)
{
    // The form the README documents: percent-encoded UTF-8 values, steps last.
    EXPECT_EQ(
        formatViewText(sampleRecord()),
        QStringLiteral("mandelbrot-ansicht:xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&sep=.&limit=50&scheme=simple&size=7x5"
                       "&version=%1&steps=1234")
            .arg(QLatin1String(programVersion)));
}

TEST(ViewText, RoundTrip)
{
    // Each row is formatted and parsed back, and the whole record must come out equal. The rows
    // sit at the ends of the accepted ranges, so an off-by-one in the writer or the parser shows
    // here.
    struct Row {
        const char *name;
        ViewRecord record;
    };
    std::vector<Row> rows;
    rows.push_back({"sample", sampleRecord()});
    // The blanks around the bounds belong to the record and must survive, although the formatted
    // text may hold no blank; they travel percent-encoded. The limit 58000 is the top for the
    // complex scheme and 2147483647 is the widest picture, 2^31 - 1.
    ViewRecord comma = makeViewRecord(mbtest::view(" -0,5", "1,25E-3 ", ",5", "-1,"), NumberFormat{u','}, 58000,
                                      Scheme::Complex, 2147483647, 1);
    rows.push_back({"comma separator, blanks, limit at the top, widest size", comma});
    // The limit 2 is the lowest allowed one, and the bounds mix exponent forms, signs and a very
    // small fraction.
    ViewRecord strip = makeViewRecord(mbtest::view("1e4931", "-1E+2", "+3", "0.000000000000000000001"),
                                      NumberFormat{u'.'}, 2, Scheme::AllOrNothing, 100, 2147483647);
    // Rows count from 0, so the last row of a picture 2147483647 high is 2147483646, the largest
    // value a band can end with.
    strip.band = StripBand{2147483640, 2147483646};
    strip.steps = INT64_MAX;
    rows.push_back({"strip at the bottom of the tallest picture, largest total", strip});
    // The record is first built from whole numbers, which need no separator. Then xmin gets a text
    // that uses U+066B, so both the sep entry and the bound must pass through UTF-8 percent
    // encoding.
    ViewRecord odd =
        makeViewRecord(mbtest::view("1", "2", "3", "4"), NumberFormat{QChar(0x066B)}, 100, Scheme::Simple, 1, 1);
    odd.texts.xmin = QStringLiteral("1%1").arg(QChar(0x066B)) + QStringLiteral("5");
    rows.push_back({"a separator outside ASCII", odd});
    // 16 samples is the upper end; MalformedRefused expects 17 to be refused.
    ViewRecord smoothed = sampleRecord();
    smoothed.supersample = 16;
    rows.push_back({"anti-aliased with the most samples", smoothed});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = formatViewText(row.record);
        // A blank in the text would show that some value was left unencoded, since the first comma
        // record has blanks in two of its bounds.
        EXPECT_FALSE(text.contains(u' ')) << text.toStdString();
        EXPECT_EQ(parseViewText(text), row.record);
        // Line ends and blanks around the text, as a clipboard may add them, do not matter.
        EXPECT_EQ(parseViewText(QStringLiteral("  ") + text + QStringLiteral("\r\n")), row.record);
    }
}

TEST(ViewText, OptionalFieldsDefault)
{
    // The four bounds, the limit and the scheme are all a text must have. Everything else falls
    // back to a default. The default height of 500 matters in MalformedRefused too: there
    // "rows=0-500" is out of range because the last row is 499.
    const ViewRecord r =
        parseViewText(QStringLiteral("mandelbrot-ansicht:xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=simple"));
    EXPECT_EQ(r.separator, QChar(u'.'));
    EXPECT_EQ(r.width, 500u);
    EXPECT_EQ(r.height, 500u);
    EXPECT_FALSE(r.steps);
    EXPECT_FALSE(r.band);
    EXPECT_TRUE(r.version.isEmpty());
    EXPECT_EQ(r.supersample, 1);
}

TEST(ViewText, MalformedRefused)
{
    // The shortest valid set of entries. Rows with a fault in an extra entry append it to this
    // text, so that nothing but the added part can be the cause. Rows with a fault in a required
    // entry spell out all entries, since appending that key again would be reported as a duplicate
    // instead.
    const QString good = QStringLiteral("xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=simple");
    const QString p = QStringLiteral("mandelbrot-ansicht:");
    // Many rows sit one step outside a range: 501 for the simple scheme, 1 below the lowest limit,
    // 2147483648 past 2^31 - 1 and 9223372036854775808 past 2^63 - 1. The limit's upper end
    // follows the scheme, 500 for simple and 58000 for complex. Whole numbers take no sign, hence
    // '+50' is refused.
    struct Row {
        QString text;
        QString message;
    } rows[] = {
        {QString(), QStringLiteral("Der Text ist keine Ansicht: er beginnt nicht mit „mandelbrot-ansicht:“")},
        {QStringLiteral("-2 1 1.6 -1.6"),
         QStringLiteral("Der Text ist keine Ansicht: er beginnt nicht mit „mandelbrot-ansicht:“")},
        {QStringLiteral("Mandelbrot-Ansicht:") + good,
         QStringLiteral("Der Text ist keine Ansicht: er beginnt nicht mit „mandelbrot-ansicht:“")},
        {p, QStringLiteral("Der Text enthält keine gültige Ansicht: '' ist kein Paar Schlüssel=Wert")},
        {p + good + QStringLiteral("&"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: '' ist kein Paar Schlüssel=Wert")},
        {p + good + QStringLiteral("&=5"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: '=5' ist kein Paar Schlüssel=Wert")},
        {p + good + QStringLiteral("&zoom=2"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: unbekannter Schlüssel 'zoom'")},
        {p + good + QStringLiteral("&limit=60"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'limit' kommt mehrfach vor")},
        {p + QStringLiteral("xmin=-2&xmax=1&ymax=1.6&limit=50&scheme=simple"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'ymin' fehlt")},
        {p + QStringLiteral("xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&scheme=simple"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'limit' fehlt")},
        {p + QStringLiteral("xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=50"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'scheme' fehlt")},
        {p + QStringLiteral("xmin=-2,5&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=simple"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: die Grenzen schreiben '.' und ',' als "
                        "Dezimaltrennzeichen; der Eintrag 'sep' muss nennen, welches gilt")},
        {p + QStringLiteral("xmin=&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=simple"),
         QStringLiteral(
             "Der Text enthält keine gültige Ansicht: der Eintrag 'xmin' ist kein gültiger Gleitkommawert: ''")},
        {p + good + QStringLiteral("&sep=,,"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'sep' ist ungültig: ',,'")},
        {p + good + QStringLiteral("&sep=5"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'sep' ist ungültig: '5'")},
        {p + QStringLiteral("xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=501&scheme=simple"),
         QStringLiteral(
             "Der Text enthält keine gültige Ansicht: der Eintrag 'limit' liegt nicht zwischen 2 und 500: '501'")},
        {p + QStringLiteral("xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=1&scheme=complex"),
         QStringLiteral(
             "Der Text enthält keine gültige Ansicht: der Eintrag 'limit' liegt nicht zwischen 2 und 58000: '1'")},
        {p + QStringLiteral("xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=+50&scheme=simple"),
         QStringLiteral(
             "Der Text enthält keine gültige Ansicht: der Eintrag 'limit' liegt nicht zwischen 2 und 500: '+50'")},
        {p + QStringLiteral("xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=Simple"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'scheme' ist ungültig: 'Simple'")},
        {p + good + QStringLiteral("&size=0x5"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'size' ist ungültig: '0x5'")},
        {p + good + QStringLiteral("&size=2147483648x1"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'size' ist ungültig: '2147483648x1'")},
        {p + good + QStringLiteral("&size=500"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'size' ist ungültig: '500'")},
        {p + good + QStringLiteral("&steps=-1"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'steps' ist ungültig: '-1'")},
        {p + good + QStringLiteral("&steps=9223372036854775808"),
         QStringLiteral(
             "Der Text enthält keine gültige Ansicht: der Eintrag 'steps' ist ungültig: '9223372036854775808'")},
        {p + good + QStringLiteral("&rows=5-4"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'rows' ist ungültig: '5-4'")},
        {p + good + QStringLiteral("&rows=0-500"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'rows' ist ungültig: '0-500'")},
        {p + good + QStringLiteral("&supersample=0"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'supersample' ist ungültig: '0'")},
        {p + good + QStringLiteral("&supersample=17"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'supersample' ist ungültig: '17'")},
        {p + good + QStringLiteral("&supersample=2x2"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'supersample' ist ungültig: '2x2'")},
        {p + good + QStringLiteral("&version=1%201"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'version' ist ungültig: '1 1'")},
        {p + QStringLiteral("xmin=%2&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=simple"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'xmin' ist fehlerhaft kodiert: '%2'")},
        {p + QStringLiteral("xmin=%FF&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=simple"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'xmin' ist fehlerhaft kodiert: '%FF'")},
        {p + QStringLiteral("xmin=%zz&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=simple"),
         QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'xmin' ist fehlerhaft kodiert: '%zz'")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        // The complete message is compared, so a row fails if the right text is refused for a
        // different reason than the one it is meant to show.
        EXPECT_EQ(messageOf([&] { parseViewText(row.text); }), row.message);
    }
    // A huge paste is quoted shortened: its first 200 and last 20 characters.
    const QString huge = QString(100000, u'7') + QStringLiteral("x");
    const QString message = messageOf([&] {
        parseViewText(p + QStringLiteral("xmin=") + huge +
                      QStringLiteral("&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=simple"));
    });
    // The value has 100001 characters, 100000 sevens and an x. Its last 20 are therefore 19 sevens
    // and the x, which gives 200 sevens, the ellipsis U+2026, 19 sevens and "x'".
    EXPECT_EQ(message,
              QStringLiteral(
                  "Der Text enthält keine gültige Ansicht: der Eintrag 'xmin' ist kein gültiger Gleitkommawert: '") +
                  QString(200, u'7') + QChar(0x2026) + QString(19, u'7') + QStringLiteral("x'"));
}

// A deep record's bounds are read as strictly as an extended one's where both read them: a point
// beside the separator "," is no number, in a file and in a pasted text alike. A number the deep
// engine cannot take is named for what it is.
TEST(ViewText, DeepBoundsAreCheckedAsTheOthers)
{
    // 100002 characters with the leading "0.", two more than a deep bound may have. The number
    // itself is well formed, so only its length can be the reason.
    const QString tooLong = QStringLiteral("0.") + QString(100000, u'1');
    // The rows fall into two groups. In the first four, one or more bounds use the other separator
    // than the record's, and field stays null. In the last three the numbers are well formed but
    // out of the deep range: too long, 1e200 beyond 1e100, and the exponent -200001 beyond
    // -100000.
    struct Row {
        BoundTexts texts;
        QChar separator;
        const char *field = nullptr; // none: the reason the same record without the deep key gives
        const char *reason = nullptr;
    } rows[] = {
        {mbtest::view("-0.75", "-0,74", "0,1", "0"), u',', {}},
        {mbtest::view("-0,75", "-0.74", "0,1", "0"), u',', {}},
        {mbtest::view("-0,75", "-0,74", "0.1", "0"), u',', {}},
        {mbtest::view("-0.75", "-0.74", "0,1", "0"), u'.', {}},
        {BoundTexts{QStringLiteral("0"), tooLong, QStringLiteral("1"), QStringLiteral("0")}, u'.', "xmax",
         "länger als 100000 Zeichen"},
        {mbtest::view("0", "1e200", "1", "0"), u'.', "xmax", "liegt jenseits von +-1e100"},
        {mbtest::view("0", "1", "1", "-1e-200001"), u'.', "ymin", "der Exponent liegt jenseits von +-100000"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep.png"));
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (const Row &row : rows) {
        // The texts are cut to 20 characters because one bound is more than 100000 characters long
        // and would flood the failure output.
        SCOPED_TRACE(row.texts.xmin.left(20).toStdString() + " " + row.texts.xmax.left(20).toStdString());
        ViewRecord r = makeViewRecord(row.texts, NumberFormat{row.separator}, 50, Scheme::Simple, 5, 5);
        // Each faulty record is written without complaint and refused when it is read. That holds
        // for the text here and for the PNG below, so both readers see the same bounds.
        const QString text = messageOf([&] { parseViewText(formatViewText(r)); });
        writePng(path, image, r);
        const QString file = messageOf([&] { readViewFromPng(path); });
        if (!row.field) {
            // Without this check the comparisons below could pass because neither the extended nor
            // the deep record was refused, both giving "(nothing thrown)".
            ASSERT_NE(text, QStringLiteral("(nothing thrown)")) << "the extended record is refused";
        }
        // The same record, changed in its precision alone. Any difference between the messages
        // before and after must come from how deep bounds are checked.
        r.precision = QString::fromLatin1(precisionDeep);
        const QString deepText = messageOf([&] { parseViewText(formatViewText(r)); });
        writePng(path, image, r);
        const QString deepFile = messageOf([&] { readViewFromPng(path); });
        if (!row.field) {
            EXPECT_EQ(deepText, text);
            EXPECT_EQ(deepFile, file);
        } else {
            const QString reason = QStringLiteral("der Eintrag '%1' ist ungültig: ") + QString::fromUtf8(row.reason);
            // The two forms name the same entry differently: the text says 'xmax', while the PNG
            // chunk's key is 'Mandelbrot xmax'. The reason after the name has to be identical.
            EXPECT_EQ(deepText, QStringLiteral("Der Text enthält keine gültige Ansicht: ") +
                                    reason.arg(QLatin1String(row.field)));
            EXPECT_EQ(deepFile, QStringLiteral("Die Datei '%1' enthält keine gültige Ansicht: ").arg(path) +
                                    reason.arg(QStringLiteral("Mandelbrot ") + QLatin1String(row.field)));
        }
    }
}

TEST(ViewText, SeparatorSwapKeepsValues)
{
    // Covers the awkward spellings: a leading blank, an exponent, no digit before the separator
    // and none after it. Each must still read as the same number once the comma is replaced by a
    // point.
    ViewRecord r =
        makeViewRecord(mbtest::view("-0,75", " 1,5E-300", ",5", "-1,"), NumberFormat{u','}, 50, Scheme::Simple, 5, 5);
    const BoundTexts t = textsFor(r, NumberFormat{u'.'});
    // Both arrays list the bounds in the same order, so index i pairs each original text with its
    // converted one.
    const QString *from[] = {&r.texts.xmin, &r.texts.xmax, &r.texts.ymax, &r.texts.ymin};
    const QString *to[] = {&t.xmin, &t.xmax, &t.ymax, &t.ymin};
    for (int i = 0; i < 4; ++i) {
        const Extended a = StrToFloat(*from[i], NumberFormat{u','});
        const Extended b = StrToFloat(*to[i], NumberFormat{u'.'});
        // An x87 extended number occupies 10 bytes; the rest of its storage is padding with no
        // defined content, so comparing the full size could fail for equal numbers. Comparing bits
        // allows no rounding difference and also tells -0 from 0.
        EXPECT_EQ(std::memcmp(&a, &b, 10), 0) << to[i]->toStdString();
    }
}

TEST(PngView, RoundTripThroughFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.png"));
    const QImage picture = samplePicture();
    std::vector<ViewRecord> records{sampleRecord()};
    // The size is 0 x 0 on purpose: the writer is expected to record the picture's own size, not
    // the one found in the record.
    ViewRecord unicode =
        makeViewRecord(mbtest::view("-2", "1", "2", "-2"), NumberFormat{u'.'}, 1000, Scheme::Complex, 0, 0);
    unicode.texts.xmin = QStringLiteral("  -2  "); // blanks kept exactly as read
    // U+066B has no Latin-1 code, so a tEXt chunk cannot carry it. This record therefore exercises
    // the UTF-8 path as well as the second writing to the same path.
    unicode.separator = QChar(0x066B);
    unicode.texts.xmax = QStringLiteral("1") + QChar(0x066B) + QStringLiteral("0");
    records.push_back(unicode); // written as iTXt
    for (ViewRecord record : records) {
        writePng(path, picture, record);
        // The expected record takes the picture's 7 x 5, which changes nothing for the sample but
        // replaces the 0 x 0 of the other one. The loop works on a copy so that this is possible.
        record.width = 7;
        record.height = 5;
        EXPECT_EQ(readViewFromPng(path), record);
        const QImage back(path);
        EXPECT_EQ(back.format(), QImage::Format_RGB32); // 8-bit RGB, no alpha
        EXPECT_EQ(mbtest::pictureDigest(back), mbtest::pictureDigest(picture));
    }
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

TEST(PngView, StreamedStripCarriesBandAndTotal)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("strip.png")));
    // The record keeps the height 5 of the whole picture, while the band of rows 2 to 3 makes the
    // file itself two rows high. That is why the writer reports 2 and the test picture is made 7 x
    // 2.
    ViewRecord r = sampleRecord();
    r.band = StripBand{2, 3};
    // The total is left out here and handed to finish later, as when rows are computed while the
    // file is being written.
    r.steps.reset();
    const QImage picture = samplePicture(7, 2);
    {
        // The block ends the life of both objects before the file is read. The writer is declared
        // after the output it works on, so it is destroyed first.
        OutputFile out(path);
        PngWriter writer(out, r);
        EXPECT_EQ(writer.height(), 2u);
        for (int y = 0; y < 2; ++y)
            writer.writeRow(reinterpret_cast<const QRgb *>(picture.constScanLine(y)));
        // finish adds the total behind the pixels and has to run before commit, which puts the
        // finished file in place. The other way round, the file under the final name would lack
        // its end.
        writer.finish(int64_t(987654321987));
        out.commit();
    }
    PngReader reader(path);
    ASSERT_TRUE(reader.isRgb8());
    // The view comes before the pixels; the total, known only at the end, after them.
    bool stepsBefore = false;
    // The entries are looked at before the first row is read, when the reader has come no further
    // than the chunks ahead of the image data.
    for (const ViewEntry &e : reader.entries())
        stepsBefore |= e.key == QLatin1String(viewkey::steps);
    EXPECT_FALSE(stepsBefore);
    // Three bytes per pixel in the order red, green, blue, so pixel x starts at x * 3.
    std::vector<uint8_t> row(7 * 3);
    for (int y = 0; y < 2; ++y) {
        reader.readRgbRow(row.data());
        for (int x = 0; x < 7; ++x) {
            const QRgb c = picture.pixel(x, y);
            EXPECT_EQ(row[x * 3], qRed(c));
            EXPECT_EQ(row[x * 3 + 1], qGreen(c));
            EXPECT_EQ(row[x * 3 + 2], qBlue(c));
        }
    }
    // Reads on past the image data. The total stands behind the pixels, so entries() holds the
    // complete view only after this call, and the comparison below needs it.
    reader.finish();
    r.steps = 987654321987;
    // The streaming reader's entries and the reader that takes the view alone must arrive at the
    // same record.
    EXPECT_EQ(viewFromEntries(reader.entries(), QStringLiteral("x")), r);
    EXPECT_EQ(readViewFromPng(path), r);
}

// The writer takes exactly the rows its header promises: one more is refused as it comes, one
// fewer at the end, and neither leaves a file.
TEST(PngView, WriterTakesExactlyItsRows)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("strip.png")));
    ViewRecord r = sampleRecord();
    // Rows 2 to 4 are three rows, so the loop below tries one fewer and one more.
    r.band = StripBand{2, 4};
    const std::vector<uint8_t> row(size_t(r.width) * 3, 0x7f);
    for (const uint32_t rows : {2u, 4u}) {
        SCOPED_TRACE(rows);
        // In both rounds the exception comes before commit: with four rows from the fourth
        // writeRgbRow, with two rows from finish. The output object is then destroyed uncommitted,
        // and no file may appear under the final name.
        const QString message = messageOf([&] {
            OutputFile out(path);
            PngWriter writer(out, r);
            for (uint32_t y = 0; y < rows; ++y)
                writer.writeRgbRow(row.data());
            writer.finish(int64_t(1));
            out.commit();
        });
        EXPECT_TRUE(message.endsWith(rows > 3 ? QStringLiteral("mehr Zeilen als das Bild hat")
                                              : QStringLiteral("es fehlen Zeilen")))
            << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(path)));
    }
    {
        // The counterpart with exactly three rows goes through. It shows that the refusals above
        // depend on the number of rows and not on the record or the row data.
        OutputFile out(path);
        PngWriter writer(out, r);
        for (uint32_t y = 0; y < 3; ++y)
            writer.writeRgbRow(row.data());
        writer.finish(int64_t(1));
        out.commit();
    }
    EXPECT_EQ(readViewFromPng(path).band, r.band);
}

TEST(PngView, MalformedFilesRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.png"));
    QByteArray valid = pngWith(viewChunks(validEntries));
    QByteArray damaged = valid;
    // Two characters into the key, 'n' becomes 'X' and the key reads "MaXdelbrot limit". Length
    // and structure stay intact, so the checksum is what gives the damage away. Were it ignored,
    // the file would be reported as lacking its limit instead.
    damaged[damaged.indexOf("Mandelbrot limit") + 2] = 'X'; // CRC no longer fits
    const QString f = QStringLiteral("Die Datei '%1'").arg(path);
    // The cuts are counted from the chunk layout: 8 bytes leave the signature alone, "IDAT" plus 6
    // leaves the type and two bytes of data, and the size less 12 drops exactly IEND. The band 1-2
    // is refused because a picture of height 2 ends with row 1.
    struct Row {
        const char *name;
        QByteArray bytes;
        QString message;
    } rows[] = {
        {"empty", QByteArray(), f + QStringLiteral(" ist keine PNG-Datei")},
        {"text", QByteArray("mandelbrot-ansicht:xmin=-2"), f + QStringLiteral(" ist keine PNG-Datei")},
        {"signature only", valid.left(8), f + QStringLiteral(" ist keine gültige PNG-Datei: ")},
        {"cut in the pixels", valid.left(valid.indexOf("IDAT") + 6),
         f + QStringLiteral(" ist keine gültige PNG-Datei: ")},
        {"cut before its end", valid.left(valid.size() - 12), f + QStringLiteral(" ist keine gültige PNG-Datei: ")},
        {"damaged view chunk", damaged, f + QStringLiteral(" ist keine gültige PNG-Datei: ")},
        {"no view", pngWith({}), f + QStringLiteral(" enthält keine Ansicht")},
        {"a key missing",
         pngWith(viewChunks({{"Mandelbrot xmin", "-2"},
                             {"Mandelbrot xmax", "1"},
                             {"Mandelbrot ymax", "1.6"},
                             {"Mandelbrot limit", "50"},
                             {"Mandelbrot scheme", "simple"}})),
         f + QStringLiteral(" enthält keine gültige Ansicht: der Eintrag 'Mandelbrot ymin' fehlt")},
        {"a key twice", pngWith(viewChunks(validEntries) + textChunk("Mandelbrot xmin", "-3")),
         f + QStringLiteral(" enthält keine gültige Ansicht: der Eintrag 'Mandelbrot xmin' kommt mehrfach vor")},
        {"a bound no number",
         pngWith(viewChunks({{"Mandelbrot xmin", "-2"},
                             {"Mandelbrot xmax", "1"},
                             {"Mandelbrot ymax", "1.6"},
                             {"Mandelbrot ymin", "-1.6a"},
                             {"Mandelbrot limit", "50"},
                             {"Mandelbrot scheme", "simple"},
                             {"Mandelbrot size", "2x2"}})),
         f + QStringLiteral(" enthält keine gültige Ansicht: der Eintrag 'Mandelbrot ymin' ist kein gültiger "
                            "Gleitkommawert: '-1.6a'")},
        {"limit beyond the scheme",
         pngWith(viewChunks({{"Mandelbrot xmin", "-2"},
                             {"Mandelbrot xmax", "1"},
                             {"Mandelbrot ymax", "1.6"},
                             {"Mandelbrot ymin", "-1.6"},
                             {"Mandelbrot limit", "58001"},
                             {"Mandelbrot scheme", "complex"},
                             {"Mandelbrot size", "2x2"}})),
         f + QStringLiteral(" enthält keine gültige Ansicht: der Eintrag 'Mandelbrot limit' liegt nicht zwischen 2 und "
                            "58000: '58001'")},
        {"size not the picture's",
         pngWith(viewChunks({{"Mandelbrot xmin", "-2"},
                             {"Mandelbrot xmax", "1"},
                             {"Mandelbrot ymax", "1.6"},
                             {"Mandelbrot ymin", "-1.6"},
                             {"Mandelbrot limit", "50"},
                             {"Mandelbrot scheme", "simple"},
                             {"Mandelbrot size", "500x500"}})),
         f + QStringLiteral(" enthält keine gültige Ansicht: das Bild hat 2 x 2 Pixel, die Ansicht nennt 500 x 500")},
        {"band beyond the size", pngWith(viewChunks(validEntries) + textChunk("Mandelbrot rows", "1-2")),
         f + QStringLiteral(" enthält keine gültige Ansicht: der Eintrag 'Mandelbrot rows' ist ungültig: '1-2'")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(path, row.bytes);
        const QString message = messageOf([&] { readViewFromPng(path); });
        // Only the beginning is compared, because the rows for broken PNG files leave the detailed
        // reason after the colon open.
        EXPECT_TRUE(message.startsWith(row.message)) << message.toStdString();
    }
    // The unchanged file is accepted, so each refusal above comes from what its row altered.
    writeFile(path, valid);
    EXPECT_EQ(readViewFromPng(path).texts.ymin, QStringLiteral("-1.6"));

    EXPECT_EQ(messageOf([&] { readViewFromPng(dir.filePath(QStringLiteral("none.png"))); }),
              QStringLiteral("Die Datei '%1' kann nicht gelesen werden: Die Datei existiert nicht")
                  .arg(dir.filePath(QStringLiteral("none.png"))));
    EXPECT_EQ(messageOf([&] { readViewFromPng(dir.path()); }),
              QStringLiteral("Die Datei '%1' kann nicht gelesen werden: Das Ziel ist ein Ordner").arg(dir.path()));
}

// Strips of a 7 x 10 picture, as --join checks them before it reads a pixel.
TEST(Strips, OneViewWithoutGapOrOverlap)
{
    // Makes a strip whose record differs from the others in its band alone, with first and last
    // both included. Strips of the same picture therefore agree in everything the check compares.
    const auto strip = [](const char *name, uint32_t first, uint32_t last) {
        ViewRecord r =
            makeViewRecord(mbtest::view("-2", "1", "1.6", "-1.6"), NumberFormat{u'.'}, 50, Scheme::Simple, 7, 10);
        r.band = StripBand{first, last};
        return StripFile{QString::fromUtf8(name), r};
    };
    // These three strips would fit under a strip of rows 0 to 4. Each has one property changed, so
    // the rows using them can fail for that reason only.
    StripFile otherView = strip("b", 5, 9);
    otherView.record.limit = 60;
    StripFile otherSize = strip("b", 5, 9);
    otherSize.record.width = 8;
    StripFile noBand = strip("b", 5, 9);
    noBand.record.band.reset();
    // The bounds differ but the band is a fitting one. All foreign strips share the xmin -2.5, so
    // they belong to one picture among themselves.
    const auto foreign = [&](const char *name, uint32_t first, uint32_t last) {
        StripFile s = strip(name, first, last);
        s.record.texts.xmin = QStringLiteral("-2.5");
        return s;
    };
    struct Row {
        const char *name;
        std::vector<StripFile> strips;
        const char *error; // nullptr: accepted
        const char *order; // the names in row order, when accepted
    };
    // The view that more strips share is taken as the picture. In "two foreign strips, listed
    // first", x and y agree with each other but are outvoted by a, b and c; x is named because it
    // comes first in the list. With one strip against one, the first listed sets the view and the
    // second is reported.
    const Row rows[] = {
        {"one strip is the whole picture", {strip("a", 0, 9)}, nullptr, "a"},
        {"given in any order", {strip("c", 8, 9), strip("a", 0, 3), strip("b", 4, 7)}, nullptr, "abc"},
        {"single rows", {strip("b", 1, 9), strip("a", 0, 0)}, nullptr, "ab"},
        {"no band",
         {strip("a", 0, 4), noBand},
         "Die Datei 'b' ist kein Streifen: sie hat keinen Eintrag 'Mandelbrot rows'",
         nullptr},
        {"another limit",
         {strip("a", 0, 4), otherView},
         "Der Streifen 'b' gehört nicht zum Bild von 'a': andere Ansicht oder Größe",
         nullptr},
        {"another size",
         {strip("a", 0, 4), otherSize},
         "Der Streifen 'b' gehört nicht zum Bild von 'a': andere Ansicht oder Größe",
         nullptr},
        // Rows 4 and 5 are in both.
        {"overlap",
         {strip("a", 0, 5), strip("b", 4, 9)},
         "Die Streifen 'a' und 'b' überlappen sich in den Zeilen 4 bis 5",
         nullptr},
        {"one row twice",
         {strip("a", 0, 4), strip("b", 4, 9)},
         "Die Streifen 'a' und 'b' überlappen sich in Zeile 4",
         nullptr},
        {"the same strip twice",
         {strip("a", 0, 9), strip("b", 0, 9)},
         "Die Streifen 'a' und 'b' überlappen sich in den Zeilen 0 bis 9",
         nullptr},
        {"gap at the top", {strip("a", 2, 9)}, "Es fehlt ein Streifen: Zeilen 0 bis 1 vor 'a'", nullptr},
        {"gap between",
         {strip("b", 6, 9), strip("a", 0, 4)},
         "Es fehlt ein Streifen: Zeile 5 zwischen 'a' und 'b'",
         nullptr},
        {"gap at the bottom", {strip("a", 0, 6)}, "Es fehlt ein Streifen: Zeilen 7 bis 9 nach 'a'", nullptr},
        {"one row missing at the bottom", {strip("a", 0, 8)}, "Es fehlt ein Streifen: Zeile 9 nach 'a'", nullptr},
        {"one row missing at the top", {strip("a", 1, 9)}, "Es fehlt ein Streifen: Zeile 0 vor 'a'", nullptr},
        // The odd one out is named wherever it is listed; without a majority, the first is the picture.
        {"a foreign strip listed first",
         {foreign("x", 0, 4), strip("a", 0, 4), strip("b", 5, 9)},
         "Der Streifen 'x' gehört nicht zum Bild von 'a': andere Ansicht oder Größe",
         nullptr},
        {"a foreign strip listed last",
         {strip("a", 0, 4), strip("b", 5, 9), foreign("x", 5, 9)},
         "Der Streifen 'x' gehört nicht zum Bild von 'a': andere Ansicht oder Größe",
         nullptr},
        {"a foreign strip between",
         {strip("a", 0, 2), foreign("x", 3, 5), strip("b", 3, 5), strip("c", 6, 9)},
         "Der Streifen 'x' gehört nicht zum Bild von 'a': andere Ansicht oder Größe",
         nullptr},
        {"two foreign strips, listed first",
         {foreign("x", 0, 4), foreign("y", 5, 9), strip("a", 0, 4), strip("b", 5, 6), strip("c", 7, 9)},
         "Der Streifen 'x' gehört nicht zum Bild von 'a': andere Ansicht oder Größe",
         nullptr},
        {"no majority",
         {foreign("x", 0, 4), strip("a", 0, 4)},
         "Der Streifen 'a' gehört nicht zum Bild von 'x': andere Ansicht oder Größe",
         nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A working copy, because orderStrips sorts the list in place and the table is const.
        std::vector<StripFile> strips = row.strips;
        if (row.error) {
            try {
                orderStrips(strips);
                // Records the failure and goes on, so the remaining rows are still tried.
                ADD_FAILURE() << "accepted";
            } catch (const Exception &e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(row.error));
            }
        } else {
            ASSERT_NO_THROW(orderStrips(strips));
            // The names are single letters, so joining them spells the order: strips given as c,
            // a, b with rows 8-9, 0-3 and 4-7 must give "abc".
            QString order;
            for (const StripFile &s : strips)
                order += s.shown;
            EXPECT_EQ(order, QString::fromUtf8(row.order));
        }
    }
}

// The join's total: every strip carries its own, and their sum fits in 63 bits.
TEST(Strips, TotalOfTheStrips)
{
    // All strips get the same band 0-9, which orderStrips would refuse as an overlap. The sum
    // looks at the totals alone, so the bands do not matter here.
    const auto strip = [](const char *name, std::optional<int64_t> steps) {
        ViewRecord r =
            makeViewRecord(mbtest::view("-2", "1", "1.6", "-1.6"), NumberFormat{u'.'}, 50, Scheme::Simple, 7, 10);
        r.band = StripBand{0, 9};
        r.steps = steps;
        return StripFile{QString::fromUtf8(name), r};
    };
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    struct Row {
        const char *name;
        std::vector<StripFile> strips;
        const char *error; // nullptr: accepted
        int64_t total;
    };
    // The sum may reach 2^63 - 1 but not pass it, and the message names the strip that takes it
    // over: 'b' in the overflow row, although 'c' follows. A total of 0 is a valid total, whereas
    // a missing one is refused and not counted as 0.
    const Row rows[] = {
        {"a sum", {strip("a", 3), strip("b", 4)}, nullptr, 7},
        {"exactly the largest", {strip("a", most - 1), strip("b", 1)}, nullptr, most},
        {"a total of nothing", {strip("a", 0)}, nullptr, 0},
        {"one past the largest",
         {strip("a", most), strip("b", 1), strip("c", 1)},
         "Die Schrittzahlen der Streifen sind zusammen zu groß: mit 'b' über 9223372036854775807",
         0},
        {"without a total",
         {strip("a", 3), strip("b", std::nullopt)},
         "Der Streifen 'b' hat keine Schrittzahl: ihm fehlt der Eintrag 'Mandelbrot steps'",
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.error) {
            EXPECT_EQ(messageOf([&] { stripsTotal(row.strips); }), QString::fromUtf8(row.error));
        } else {
            EXPECT_EQ(stripsTotal(row.strips), row.total);
        }
    }
}

// A deep view's strips may each carry a total past 2^63 - 1 (read as digits): the join sums them in
// 128 bits, and the record read back from a file keeps such a total.
TEST(Strips, TotalOfDeepStripsPastSixtyFourBits)
{
    // A deep total stands either in steps or, when it is past 64 signed bits, as digits in
    // wideSteps. An empty wide text means that steps holds it, and a strip with neither has no
    // total.
    const auto strip = [](const char *name, std::optional<int64_t> steps, const char *wide) {
        ViewRecord r =
            makeViewRecord(mbtest::view("-2", "1", "1.6", "-1.6"), NumberFormat{u'.'}, 50, Scheme::Simple, 7, 10);
        r.precision = QString::fromLatin1(precisionDeep);
        r.band = StripBand{0, 9};
        r.steps = steps;
        r.wideSteps = QString::fromLatin1(wide);
        return StripFile{QString::fromUtf8(name), r};
    };
    EXPECT_EQ(deepStripsTotal({strip("a", 3, ""), strip("b", 4, "")}), QStringLiteral("7"));
    // Mixes both forms: 2^63 - 1 from steps and 2^63 + 1 from the digits add up to exactly 2^64,
    // one more than an unsigned 64-bit sum could hold.
    EXPECT_EQ(deepStripsTotal({strip("a", std::numeric_limits<int64_t>::max(), ""),
                               strip("b", std::nullopt, "9223372036854775809")}),
              QStringLiteral("18446744073709551616"));
    // 2^127 - 1 plus 2^127 is the largest sum that fits in 128 bits. The next check starts from
    // that value and adds 1, which must be refused instead of wrapping to 0.
    EXPECT_EQ(deepStripsTotal({strip("a", std::nullopt, "170141183460469231731687303715884105727"),
                               strip("b", std::nullopt, "170141183460469231731687303715884105728")}),
              QStringLiteral("340282366920938463463374607431768211455")); // 2^128 - 1
    EXPECT_EQ(
        messageOf([&] {
            deepStripsTotal({strip("a", std::nullopt, "340282366920938463463374607431768211455"), strip("b", 1, "")});
        }),
        QStringLiteral("Die Schrittzahlen der Streifen sind zusammen zu groß: mit 'b' über 2^128"));
    EXPECT_EQ(messageOf([&] { deepStripsTotal({strip("a", std::nullopt, "")}); }),
              QStringLiteral("Der Streifen 'a' hat keine Schrittzahl: ihm fehlt der Eintrag 'Mandelbrot steps'"));

    // Through a file: the 20-digit total comes back as it was written.
    QTemporaryDir dir;
    ViewRecord r = strip("a", std::nullopt, "36893488147419103232").record;
    // Without a band the record describes the whole 7 x 10 picture that is written below.
    r.band.reset();
    const QString path = dir.filePath(QStringLiteral("deep.png"));
    QImage image(7, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    writePng(path, image, r);
    const ViewRecord back = readViewFromPng(path);
    // The total is 2^65 and does not fit in steps. That field must stay empty, since a clipped or
    // wrapped number there would look like a valid total.
    EXPECT_FALSE(back.steps.has_value());
    EXPECT_EQ(back.wideSteps, QStringLiteral("36893488147419103232"));
}

TEST(OutputFileTest, ReplacedFileKeepsModeAndLinks)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("pic.png")));
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("link.png")));
    const QByteArray hard = QFile::encodeName(dir.filePath(QStringLiteral("hard.png")));
    writeFile(QFile::decodeName(path), "old");
    // A mode with no rights for others, unlike what a newly created file usually gets, so a
    // replacement that does not copy the mode is noticed.
    ASSERT_EQ(chmod(path.constData(), 0640), 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root (CI runs as root)";
    ASSERT_EQ(chown(path.constData(), 1234, 4321), 0);
    ASSERT_EQ(symlink(path.constData(), link.constData()), 0);
    // The global scope is needed because the local variable named link hides the system function.
    ASSERT_EQ(::link(path.constData(), hard.constData()), 0);
    {
        // The output is opened through the symbolic link. The checks below expect the file it
        // points at to be replaced and the link itself to remain.
        OutputFile out(link);
        out.write("new", 3);
        // Not in place means that a new file takes over the name at commit. That is also why the
        // hard link still shows the old content: it refers to the old file, not to its name.
        EXPECT_FALSE(out.inPlace());
        EXPECT_EQ(readFile(QFile::decodeName(path)), QByteArray("old")) << "nothing changes before commit";
        out.commit();
    }
    struct stat st {};
    // lstat examines the link itself, while the stat below follows it to the picture.
    ASSERT_EQ(lstat(link.constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(path.constData(), &st), 0);
    // The mask removes the file type bits, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
    EXPECT_EQ(readFile(QFile::decodeName(path)), QByteArray("new"));
    EXPECT_EQ(readFile(QFile::decodeName(hard)), QByteArray("old")) << "--help: other hard links keep the old picture";

    // Not committed: the old file stays and nothing is left beside it.
    {
        // Leaving the block without commit must drop what was written.
        OutputFile out(path);
        out.write("never", 5);
    }
    EXPECT_EQ(readFile(QFile::decodeName(path)), QByteArray("new"));
    // The three entries are the picture, the symbolic link and the hard link. A temporary file
    // left by either output would make it four.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

TEST(OutputFileTest, DevicesAndPipesAreWrittenThrough)
{
    QTemporaryDir dir;
    const QByteArray null = QFile::encodeName(dir.filePath(QStringLiteral("null")));
    const QByteArray full = QFile::encodeName(dir.filePath(QStringLiteral("full")));
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root (CI runs as root)";
    // Linux numbers 1,3 for the null device and 1,7 for the full device. Private nodes in the
    // temporary folder keep the system's own devices out of reach should the output replace its
    // target after all.
    ASSERT_EQ(mknod(null.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(full.constData(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    {
        OutputFile out(null);
        out.write("data", 4);
        EXPECT_TRUE(out.inPlace());
        out.commit();
    }
    struct stat st {};
    ASSERT_EQ(stat(null.constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // An unchanged device number shows that the node itself was written to and that no file has
    // taken its place.
    EXPECT_EQ(st.st_rdev, makedev(1, 3));

    QByteArray received;
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader has to
    // run in a second thread while this one writes.
    std::thread reader([&] { received = readFile(QFile::decodeName(fifo)); });
    {
        // The block closes the writing end. Only then does the reader see the end of the data;
        // with the pipe still open, join would wait for ever.
        OutputFile out(fifo);
        out.write("through the pipe", 16);
        out.commit();
    }
    // The received bytes may be looked at only after the join, since the other thread writes to
    // that variable.
    reader.join();
    EXPECT_EQ(received, QByteArray("through the pipe"));
    ASSERT_EQ(stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A full device gives the system's reason.
    OutputFile out(full);
    // On this device each write fails for lack of space, so the error path runs without filling a
    // real disk. The message must show the path and the system's reason in German.
    EXPECT_EQ(messageOf([&] { out.write("x", 1); }),
              QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: Kein Platz mehr auf dem Datenträger")
                  .arg(QFile::decodeName(full)));
}

TEST(OutputFileTest, PathFailuresNameTheReason)
{
    QTemporaryDir dir;
    // An empty path counts as a missing folder. A path that leads through file.txt, a regular
    // file, is told apart from one whose folder does not exist.
    struct Row {
        QString path;
        QString reason;
    } rows[] = {
        {dir.filePath(QStringLiteral("missing/pic.png")), QStringLiteral("Der Ordner existiert nicht")},
        {dir.path(), QStringLiteral("Das Ziel ist ein Ordner")},
        {dir.filePath(QStringLiteral("file.txt/pic.png")), QStringLiteral("Ein Teil des Pfads ist kein Ordner")},
        {QString(), QStringLiteral("Der Ordner existiert nicht")},
    };
    // Must exist before the loop, otherwise the third row would find a missing folder in place of
    // a file used as one.
    writeFile(dir.filePath(QStringLiteral("file.txt")), "x");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        // Constructed outside messageOf: a bad path is meant to be reported by open, not by the
        // constructor.
        OutputFile out(row.path);
        EXPECT_EQ(messageOf([&] { out.open(); }),
                  QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: %2").arg(row.path, row.reason));
    }
}

namespace {

// Ends the test program if a call blocks (on a FIFO, say) instead of letting the suite hang.
struct BlockingGuard {
    // When the time runs out, SIGALRM ends the process by its default action. A process has one
    // alarm, so a second guard inside the first would replace its time, and the inner destructor
    // would cancel the protection of both.
    explicit BlockingGuard(unsigned seconds = 20) { alarm(seconds); }
    ~BlockingGuard() { alarm(0); }
};

// Used for the length and size fields that the hand-made files need outside of chunk.
QByteArray bigEndian32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(v, b.data());
    return b;
}

// A PNG built chunk by chunk: header, `beforeImage`, IDAT chunks with `imageData`, `afterImage`, IEND.
QByteArray handMadePng(quint32 width, quint32 height, const QByteArray &beforeImage, const QByteArray &imageData,
                       const QByteArray &afterImage = {}, char colorType = 2)
{
    // The 13 bytes of IHDR: width, height, 8 bits per channel, the colour type (2 is RGB), then
    // zeros for compression, filter and interlacing. The values are not checked, so tests can
    // claim sizes and colour types that no valid file has.
    const QByteArray header =
        bigEndian32(width) + bigEndian32(height) + QByteArray(1, 8) + QByteArray(1, colorType) + QByteArray(3, '\0');
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += chunk("IHDR", header) + beforeImage;
    // Splits the data into IDAT chunks of at most 65536 bytes; 6300000 bytes make 97 of them.
    // Empty image data makes none at all, which the row "no image data" uses.
    for (qsizetype at = 0; at < imageData.size(); at += 65536)
        png += chunk("IDAT", imageData.mid(at, 65536));
    return png + afterImage + chunk("IEND", {});
}

// A complete view whose size can be matched to the header of a hand-made file, so that the
// comparison of both sizes does not get in the way of what is being tested.
QByteArray viewOfSize(const char *size)
{
    return viewChunks({{"Mandelbrot xmin", "-2"},
                       {"Mandelbrot xmax", "1"},
                       {"Mandelbrot ymax", "1.6"},
                       {"Mandelbrot ymin", "-1.6"},
                       {"Mandelbrot limit", "50"},
                       {"Mandelbrot scheme", "simple"},
                       {"Mandelbrot size", size}});
}

QByteArray deflated(const QByteArray &bytes)
{
    // The fastest level is enough here: the content is what counts, and one test packs 33 MB.
    QByteArray out = qCompress(bytes, 1);
    return out.mid(4); // qCompress puts the length before the zlib stream
}

QByteArray iTXt(const QByteArray &key, const QByteArray &value, bool compressed = false)
{
    // The iTXt layout: the key and a zero, the compression flag, the compression method 0, the
    // language "de" and a zero, an empty translated key with its zero, and then the text. Only the
    // text is compressed, never the key.
    return chunk("iTXt", key + '\0' + char(compressed ? 1 : 0) + '\0' + "de" + '\0' + '\0' +
                             (compressed ? deflated(value) : value));
}

} // namespace

TEST(ReadingFiles, OnlyRegularFilesAreRead)
{
    // A FIFO would wait for a writer for ever, a device may never end: both are refused at once.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    const QString device = dir.filePath(QStringLiteral("null.png"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // Started after the special files exist. Should a call below open the FIFO and wait, the
    // program ends after 20 seconds.
    BlockingGuard guard;
    for (const QString &path : {fifo, device}) {
        SCOPED_TRACE(path.toStdString());
        const QString expected =
            QStringLiteral("Die Datei '%1' kann nicht gelesen werden: Das Ziel ist keine gewöhnliche Datei").arg(path);
        // Reading the view alone and decoding the rows are separate ways into a file; both must
        // refuse with the same message.
        EXPECT_EQ(messageOf([&] { readViewFromPng(path); }), expected);
        EXPECT_EQ(messageOf([&] { PngReader reader(QFile::encodeName(path)); }), expected);
    }
}

TEST(ReadingFiles, WindowSavesOnlyOntoRegularFiles)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    const QString device = dir.filePath(QStringLiteral("null.png"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    BlockingGuard guard;
    for (const QString &path : {fifo, device}) {
        SCOPED_TRACE(path.toStdString());
        const QString expected =
            QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: Das Ziel ist keine gewöhnliche Datei")
                .arg(path);
        EXPECT_EQ(messageOf([&] { writePng(path, samplePicture(), sampleRecord()); }), expected);
        // With RegularFiles the output refuses special files at check. Without that argument a
        // FIFO is accepted, as CheckRefusesBeforeAnythingIsWritten expects for the command line.
        EXPECT_EQ(messageOf([&] { OutputFile(path, OutputFile::Targets::RegularFiles).check(); }), expected);
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "left as it was";
    }
    // A file named "-" is a file for the window, not standard output.
    const QString before = QDir::currentPath();
    // The name "-" is relative, so the working folder is moved into the temporary one and set back
    // afterwards. Otherwise the file would land wherever the tests were started, and later tests
    // would run in a deleted folder.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    writePng(QStringLiteral("-"), samplePicture(), sampleRecord());
    QDir::setCurrent(before);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("-"))).isFile());
}

TEST(ReadingFiles, ViewIsReadWithoutDecodingThePixels)
{
    // Headers claiming the largest pictures over a few bytes of image data that are not even a
    // zlib stream: the view is read from the chunks alone, in no time and memory.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    struct Row {
        quint32 width, height;
        const char *size;
    } rows[] = {
        {1, 2147483647, "1x2147483647"},
        {200000000, 1, "200000000x1"},
        {2147483647, 2147483647, "2147483647x2147483647"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.size);
        // The 14 bytes of image data could unpack to about 14 KB at deflate's best ratio of
        // roughly 1032 to 1, while even the smallest picture here, 200000000 x 1, needs 600 MB.
        // The total stands behind the image data, so reading 77 shows that the reader got past it
        // without unpacking.
        writeFile(path, handMadePng(row.width, row.height, viewOfSize(row.size), QByteArray("no zlib stream"),
                                    textChunk("Mandelbrot steps", "77")));
        const ViewRecord r = readViewFromPng(path);
        EXPECT_EQ(r.width, row.width);
        EXPECT_EQ(r.height, row.height);
        EXPECT_EQ(r.steps, 77);
        // Decoding rows needs image data that can hold them: refused before any row is sized.
        EXPECT_EQ(
            messageOf([&] { PngReader reader(QFile::encodeName(path)); }),
            QStringLiteral("Die Datei '%1' ist keine gültige PNG-Datei: ihre Bilddaten reichen nicht für %2 x %3 Pixel")
                .arg(path)
                .arg(row.width)
                .arg(row.height));
    }
}

TEST(ReadingFiles, RowsWiderThanMemoryAreRefusedNamingTheFile)
{
    // 2^31 - 1 pixels a row need 6.2 MB of image data at deflate's best ratio; the buffers for
    // decoding such rows take tens of gigabytes.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    // A row takes 3 * 2147483647 + 1 bytes, which at about 1032 to 1 is some 6.24 million bytes of
    // image data. The 6300000 given here lie just above that, so the check for too little data
    // lets the file pass and the refusal has to come from the memory check.
    writeFile(path, handMadePng(2147483647, 1, viewOfSize("2147483647x1"), QByteArray(6300000, 'x')));
    // 64 bytes for each pixel of the row are about 137 GB. A machine with more than that could
    // really hold the buffers, and the refusal would not come.
    if (availableMemoryLimit() > int64_t(2147483647) * 64)
        GTEST_SKIP() << "this machine has room for such rows";
    EXPECT_EQ(messageOf([&] { PngReader reader(QFile::encodeName(path)); }),
              QStringLiteral(
                  "Die Datei '%1' kann nicht gelesen werden: für 2147483647 Pixel je Zeile reicht der Speicher nicht")
                  .arg(path));
}

TEST(ReadingFiles, EveryTextChunkIsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("texts.png"));
    QByteArray junk, fewerJunk;
    for (int i = 0; i < 1100; ++i) {
        junk += textChunk("Comment", QByteArray::number(i));
        // The last copy is made at i = 994, so fewerJunk ends up with 995 chunks while junk grows
        // to 1100.
        if (i < 995)
            fewerJunk = junk;
    }
    const QString f = QStringLiteral("Die Datei '%1'").arg(path);
    // Broken UTF-8 is an error only under a key of the view; under "Title" it is passed over. For
    // the text limit, 20 MB and 13 MB are each allowed but exceed 32 MB together, and the
    // compressed entry is small in the file but unpacks to 33 MB. The literal "1\xff" is split
    // before the 6, which would otherwise be read as part of the hex escape.
    struct Row {
        const char *name;
        QByteArray bytes;
        QString message; // empty: the view is read
    } rows[] = {
        {"the view behind 1100 other text chunks", pngWith(junk + viewChunks(validEntries)), {}},
        {"a duplicate behind 995 others",
         pngWith(viewChunks(validEntries) + fewerJunk + textChunk("Mandelbrot limit", "60")),
         f + QStringLiteral(" enthält keine gültige Ansicht: der Eintrag 'Mandelbrot limit' kommt mehrfach vor")},
        {"a compressed view",
         pngWith(chunk("zTXt", QByteArray("Mandelbrot limit") + '\0' + '\0' + deflated("50")) +
                 iTXt("Mandelbrot xmin", "-2", true) +
                 viewChunks({{"Mandelbrot xmax", "1"},
                             {"Mandelbrot ymax", "1.6"},
                             {"Mandelbrot ymin", "-1.6"},
                             {"Mandelbrot scheme", "simple"},
                             {"Mandelbrot size", "2x2"}})),
         {}},
        {"invalid UTF-8 in an iTXt value",
         pngWith(viewChunks({{"Mandelbrot xmin", "-2"},
                             {"Mandelbrot xmax", "1"},
                             {"Mandelbrot ymin", "-1.6"},
                             {"Mandelbrot limit", "50"},
                             {"Mandelbrot scheme", "simple"},
                             {"Mandelbrot size", "2x2"}}) +
                 iTXt("Mandelbrot ymax", "1\xff"
                                         "6")),
         f + QStringLiteral(
                 " enthält keine gültige Ansicht: der Eintrag 'Mandelbrot ymax' ist fehlerhaft kodiert: '1%FF6'")},
        {"invalid UTF-8 under another key", pngWith(iTXt("Title", "\xff") + viewChunks(validEntries)), {}},
        {"a broken compressed view entry",
         pngWith(viewChunks(validEntries) +
                 chunk("zTXt", QByteArray("Mandelbrot steps") + '\0' + '\0' + "not deflated")),
         f + QStringLiteral(
                 " enthält keine gültige Ansicht: der Eintrag 'Mandelbrot steps' ist fehlerhaft komprimiert")},
        {"more than 32 MB of text",
         pngWith(textChunk("Comment", QByteArray(20 << 20, 'x')) + textChunk("Comment", QByteArray(13 << 20, 'x')) +
                 viewChunks(validEntries)),
         f + QStringLiteral(" enthält zu viel Text: mehr als 32 MB")},
        {"a compressed text unpacking past 32 MB",
         pngWith(iTXt("Comment", QByteArray(33 << 20, 'x'), true) + viewChunks(validEntries)),
         f + QStringLiteral(" enthält zu viel Text: mehr als 32 MB")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(path, row.bytes);
        // For accepted rows the limit is checked inside the call; for refused ones the exception
        // skips that check and its message is compared below.
        const QString message = messageOf([&] { EXPECT_EQ(readViewFromPng(path).limit, 50); });
        EXPECT_EQ(message, row.message.isEmpty() ? QStringLiteral("(nothing thrown)") : row.message);
    }
}

TEST(ReadingFiles, ChunkStructureIsChecked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chunks.png"));
    const QString f = QStringLiteral("Die Datei '%1' ist keine gültige PNG-Datei: ").arg(path);
    const QByteArray view = viewOfSize("2x2");
    // Valid image data for 2 x 2 pixels: two rows of one filter byte and 2 * 3 colour bytes, 14 in
    // all. The damaged total behind it is thus the only fault in the file.
    QByteArray damagedTotal =
        handMadePng(2, 2, view, deflated(QByteArray(14, '\0')), textChunk("Mandelbrot steps", "12"));
    // The key has 16 characters and a zero byte follows, so offset 17 is the first digit: "12"
    // becomes "32". It is still a plausible number, which only the checksum can expose.
    damagedTotal[damagedTotal.indexOf("Mandelbrot steps") + 17] = '3';
    // The bare signature, for rows whose chunks before the image data handMadePng would put in
    // another order or could not cut short.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // A chunk type starting with a capital letter is critical in PNG, so the unknown 'ABCD' may
    // not be skipped. The overlong chunk stops right after its type, so its length field alone
    // must be enough to refuse it. The chunk longer than the file announces 1000 bytes and brings
    // 3.
    struct Row {
        const char *name;
        QByteArray bytes;
        QString message;
    } rows[] = {
        {"a damaged total after the pixels", damagedTotal,
         f + QStringLiteral("der Abschnitt 'tEXt' ist beschädigt (Prüfsumme falsch)")},
        {"no header first",
         png + view + chunk("IHDR", bigEndian32(2) + bigEndian32(2) + QByteArray("\x08\x02\0\0\0", 5)) +
             chunk("IDAT", "x") + chunk("IEND", {}),
         f + QStringLiteral("sie beginnt nicht mit dem Kopf (IHDR)")},
        {"a width of 0", handMadePng(0, 2, view, "x"),
         f + QStringLiteral("ein PNG-Bild hat 1 bis 2147483647 Pixel je Seite")},
        {"a height of 2^31", handMadePng(2, 0x80000000u, view, "x"),
         f + QStringLiteral("ein PNG-Bild hat 1 bis 2147483647 Pixel je Seite")},
        {"colour type 5", handMadePng(2, 2, view, "x", {}, 5),
         f + QStringLiteral("der Kopf (IHDR) nennt eine ungültige Pixelart")},
        {"a palette picture without palette", handMadePng(2, 2, view, "x", {}, 3),
         f + QStringLiteral("die Palette (PLTE) fehlt vor den Bilddaten")},
        {"no image data", handMadePng(2, 2, view, {}), f + QStringLiteral("sie hat keine Bilddaten (IDAT)")},
        {"image data interrupted", handMadePng(2, 2, {}, "x", textChunk("Comment", "x") + chunk("IDAT", "y") + view),
         f + QStringLiteral("ihre Bilddaten sind unterbrochen")},
        {"an unknown critical chunk", handMadePng(2, 2, view + chunk("ABCD", "x"), "x"),
         f + QStringLiteral("unbekannter kritischer Abschnitt 'ABCD'")},
        {"a chunk longer than 2^31 - 1",
         png + chunk("IHDR", bigEndian32(2) + bigEndian32(2) + QByteArray("\x08\x02\0\0\0", 5)) +
             bigEndian32(0x80000000u) + "tEXt",
         f + QStringLiteral("ein Abschnitt ist länger als 2147483647 Bytes")},
        {"a chunk longer than the file",
         png + chunk("IHDR", bigEndian32(2) + bigEndian32(2) + QByteArray("\x08\x02\0\0\0", 5)) + bigEndian32(1000) +
             "IDAT" + "xyz",
         f + QStringLiteral("sie endet mitten in einem Abschnitt")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(path, row.bytes);
        EXPECT_EQ(messageOf([&] { readViewFromPng(path); }), row.message);
        // Both ways of reading must find the same fault and word it identically, the path
        // included.
        EXPECT_EQ(messageOf([&] { viewFromPngBytes(row.bytes, path); }), row.message) << "the same from memory";
    }
}

TEST(OutputFileTest, DanglingLinkGetsItsTargetCreated)
{
    // README: a link keeps pointing at its target; one whose target does not exist yet too.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pictures")));
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("link.png")));
    const QByteArray chained = QFile::encodeName(dir.filePath(QStringLiteral("chained.png")));
    ASSERT_EQ(symlink("pictures/new.png", link.constData()), 0); // relative to the link's folder
    // A link to a link: the output has to follow two steps to reach pictures/new.png, and the
    // relative target is resolved from the folder the link lies in.
    ASSERT_EQ(symlink("link.png", chained.constData()), 0);
    for (const QByteArray &name : {chained, link}) {
        SCOPED_TRACE(name.toStdString());
        // Makes the link dangle again for the second round, since the first one creates the
        // target. In the first round there is nothing to remove, and the result is ignored.
        QFile::remove(dir.filePath(QStringLiteral("pictures/new.png")));
        OutputFile out(name);
        out.check();
        out.write("new", 3);
        out.commit();
        struct stat st {};
        // lstat is needed because stat would follow the link and report the new file.
        ASSERT_EQ(lstat(name.constData(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
        EXPECT_EQ(readFile(dir.filePath(QStringLiteral("pictures/new.png"))), QByteArray("new"));
    }
    // A link into a folder that does not exist names that fault.
    const QByteArray nowhere = QFile::encodeName(dir.filePath(QStringLiteral("nowhere.png")));
    ASSERT_EQ(symlink("missing/new.png", nowhere.constData()), 0);
    // The message names the path as the caller gave it, the link, and not the missing target
    // behind it.
    EXPECT_EQ(messageOf([&] { OutputFile(nowhere).check(); }),
              QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: Der Ordner existiert nicht")
                  .arg(QFile::decodeName(nowhere)));
}

TEST(OutputFileTest, UnusualNamesAreKept)
{
    QTemporaryDir dir;
    // Paths are joined as bytes, so the unusual names reach the system unchanged.
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // Two of the names have 254 bytes, where common Linux file systems allow 255. A temporary name
    // made by lengthening them by more than one byte would not fit. The names with 0x1F are put
    // together from two pieces because in one literal the following "a" would count as a hex digit
    // of the escape.
    struct Row {
        const char *name;
        QByteArray file;
    } rows[] = {
        {"the longest name a folder takes", QByteArray(250, 'n') + ".png"},
        {"a first byte 0x1F", QByteArray("\x1f") + "a.png"},
        {"a first byte 0x1F, long", "\x1f" + QByteArray(253, 'l')},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(row.file.size(), 255);
        for (int round = 0; round < 2; ++round) { // new, then replaced
            OutputFile out(folder + row.file);
            out.check();
            out.write("data", 4);
            out.commit();
        }
        EXPECT_TRUE(QDir(dir.path())
                        .entryList(QDir::Files | QDir::Hidden | QDir::System)
                        .contains(QFile::decodeName(row.file)));
        // A single entry means that neither the creation nor the replacement left a second file.
        // This count depends on the previous row's file having been removed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1)
            << "no temporary file left";
        // Clears the folder for the next row's count, using the same bytes the file was created
        // with.
        ASSERT_EQ(unlink((folder + row.file).constData()), 0);
    }
}

TEST(OutputFileTest, CheckRefusesBeforeAnythingIsWritten)
{
    QTemporaryDir dir;
    // This file and the FIFO below are the two entries expected in the folder at the end.
    writeFile(dir.filePath(QStringLiteral("exist.png")), "x");
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A name ending in "/" is refused whether or not the file exists. An existing regular file and
    // a new name in an existing folder are both accepted, and so is "-".
    struct Row {
        QString path;
        QString reason; // empty: accepted
    } rows[] = {
        {dir.filePath(QStringLiteral("new.png/")), QStringLiteral("Ein Teil des Pfads ist kein Ordner")},
        {dir.filePath(QStringLiteral("exist.png/")), QStringLiteral("Ein Teil des Pfads ist kein Ordner")},
        {dir.filePath(QStringLiteral("missing/pic.png")), QStringLiteral("Der Ordner existiert nicht")},
        {dir.filePath(QStringLiteral("exist.png/pic.png")), QStringLiteral("Ein Teil des Pfads ist kein Ordner")},
        {dir.path(), QStringLiteral("Das Ziel ist ein Ordner")},
        {QString(), QStringLiteral("Der Ordner existiert nicht")},
        {dir.filePath(QStringLiteral("new.png")), {}},
        {dir.filePath(QStringLiteral("exist.png")), {}},
        {fifo, {}}, // the command line writes through it
        {QStringLiteral("-"), {}},
    };
    // check must judge the FIFO without waiting for a reader; if it did wait, the guard would end
    // the program.
    BlockingGuard guard;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        OutputFile out(row.path);
        EXPECT_EQ(messageOf([&] { out.check(); }),
                  row.reason.isEmpty()
                      ? QStringLiteral("(nothing thrown)")
                      : QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: %2").arg(row.path, row.reason));
    }
    // Still the two entries made at the start. Even the accepted new.png does not exist, since
    // check creates nothing, and hidden and system entries are counted so that a temporary file
    // would be seen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
              2)
        << "nothing created";
    // open() refuses a name ending in "/" too, rather than rename onto it at the end.
    OutputFile late(dir.filePath(QStringLiteral("new.png/")));
    EXPECT_EQ(messageOf([&] { late.open(); }),
              QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: Ein Teil des Pfads ist kein Ordner")
                  .arg(dir.filePath(QStringLiteral("new.png/"))));
}
