// Smooth colouring on the command line, run as a user runs it.

#include "Colouring.h"
#include "PngFile.h"
#include "Render.h"
#include "TestSupport.h"
#include "ViewRecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace mb;

namespace {

// Result of one run of the tool as render() collects it. The two output streams stay apart because
// the tests compare the totals on standard output and the messages on standard error separately.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the tool directly, without a shell, so each entry of args reaches it as one argument. The
// working directory is folder, which lets the tests use bare names such as a.png for files in
// their temporary directory.
Outcome render(const QStringList &args, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(MB_RENDER_TOOL), args);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one. A run longer than 120 seconds is recorded as a failure and
    // the function still returns.
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(u' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Empty pieces are dropped, so option strings can end in a space and be joined freely. No single
// argument may contain a space, since it would be cut in two.
QStringList split(const QString &args)
{
    return args.split(u' ', Qt::SkipEmptyParts);
}

// The check on open() matters when two files are compared: two unreadable files would both give
// empty bytes and compare equal, and only this failure would show it.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Must be an absolute path, since DefaultsAndOtherGradients hands it to a tool that runs in a
// temporary directory.
const QString dataDir = QStringLiteral(MB_TEST_DATA) + QStringLiteral("/colour");

} // namespace

// A picture coloured with a gradient from a .ggr file renders again from the PNG alone, byte for
// byte; its pixels are the in-process render's, on any thread count.
TEST(ColourCommandLine, GradientFileRoundTripsThroughFrom)
{
    QTemporaryDir dir;
    // Copied next to the output so that --gradient can name it without a folder, and so that it
    // can be deleted before the run with --from.
    ASSERT_TRUE(QFile::copy(dataDir + QStringLiteral("/Abendrot.ggr"), dir.filePath(QStringLiteral("Abendrot.ggr"))));
    // The numbers after --view are xmin, xmax, ymax, ymin, so the upper bound comes before the
    // lower one.
    const QString view = QStringLiteral("--view -0.75 -0.7 0.12 0.08 --limit 700 --scheme complex --size 120 90 ");
    const QString colour =
        QStringLiteral("--colouring smooth --gradient Abendrot.ggr --transfer log --density 3 --offset 0.2 "
                       "--interior #102030 ");
    const Outcome first = render(split(view + colour + QStringLiteral("--threads 1 --out a.png")), dir.path());
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // Only the thread count and the output name differ from the first run, so a difference in the
    // bytes could only come from how the work is shared out.
    const Outcome two = render(split(view + colour + QStringLiteral("--threads 2 --out two.png")), dir.path());
    ASSERT_EQ(two.exitCode, 0) << two.err.toStdString();
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("a.png"))), bytesOf(dir.filePath(QStringLiteral("two.png"))));

    // Without the gradient file: the PNG carries it.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Abendrot.ggr"))));
    // View, limit, scheme and colouring are not given here, so they have to come out of a.png.
    const Outcome again = render(split(QStringLiteral("--from a.png --size 120 90 --out b.png")), dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("a.png"))), bytesOf(dir.filePath(QStringLiteral("b.png"))));

    // The record carries the settings and the file's text; the pixels are the in-process render's.
    const ViewRecord record = readViewFromPng(dir.filePath(QStringLiteral("a.png")));
    const ColourSettings settings = parseColouring(record.colouring, QStringLiteral("a.png"));
    EXPECT_EQ(settings.gradient.name, QStringLiteral("Abendrot.ggr"));
    // Compared with the original in the test data, as the copy in the temporary directory is gone
    // by now.
    EXPECT_EQ(settings.gradient.text, bytesOf(dataDir + QStringLiteral("/Abendrot.ggr")));
    EXPECT_EQ(settings.transfer, Transfer::Logarithmic);
    EXPECT_EQ(settings.density, 3);
    // An exact comparison on purpose: the offset went through the record's text and must come back
    // as the same double as the literal 0.2.
    EXPECT_EQ(settings.offset, 0.2);
    EXPECT_EQ(settings.interior, qRgb(0x10, 0x20, 0x30));
    // The render input takes plain pointers to the palette and to colours, so both have to live
    // until renderView has returned.
    const auto palette = mbtest::paletteFor(Scheme::Complex);
    SmoothColouring colours(settings);
    TBitmap bitmap;
    // The same 120 by 90 as --size above; the pictures can only match at the same size.
    bitmap.setWidth(120);
    bitmap.setHeight(90);
    RenderState state;
    // The bounds come from the record just read, while the limit 700 repeats the --limit of the
    // command line and has to be changed together with it.
    renderView(state, bitmap, RenderInput{record.texts, 700, NumberFormat{u'.'}, palette.get(), &colours}, {});
    QImage written(dir.filePath(QStringLiteral("a.png")));
    // QImage picks the format of a loaded file itself, so the picture is brought to RGB32 before
    // its digest is taken.
    EXPECT_EQ(mbtest::pictureDigest(written.convertToFormat(QImage::Format_RGB32)),
              mbtest::pictureDigest(bitmap.image()));

    // An option given with --from takes the place of the file's setting, the rest stays.
    const Outcome changed =
        render(split(QStringLiteral("--from a.png --size 120 90 --gradient Eis --out c.png")), dir.path());
    ASSERT_EQ(changed.exitCode, 0) << changed.err.toStdString();
    const ColourSettings c =
        parseColouring(readViewFromPng(dir.filePath(QStringLiteral("c.png"))).colouring, QStringLiteral("c.png"));
    EXPECT_EQ(c.gradient.name, QStringLiteral("Eis"));
    // Transfer and density were not named in this run, so log and 3 must still be the values from
    // a.png and not the defaults.
    EXPECT_EQ(c.transfer, Transfer::Logarithmic);
    EXPECT_EQ(c.density, 3);

    // --colouring bands with --from drops the colouring: the scheme's picture again.
    const Outcome bands =
        render(split(QStringLiteral("--from a.png --size 120 90 --colouring bands --out d.png")), dir.path());
    ASSERT_EQ(bands.exitCode, 0) << bands.err.toStdString();
    const Outcome plain = render(split(view + QStringLiteral("--out e.png")), dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // Equal bytes cover the stored record as well as the pixels. With the next check, that e.png
    // has no colouring, this shows that d.png kept none of a.png's.
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("d.png"))), bytesOf(dir.filePath(QStringLiteral("e.png"))));
    EXPECT_TRUE(readViewFromPng(dir.filePath(QStringLiteral("e.png"))).colouring.isEmpty());
}

// Without a colouring option the picture is the scheme's, and the file has no colouring key; a
// map file and a built-in gradient render too.
TEST(ColourCommandLine, DefaultsAndOtherGradients)
{
    QTemporaryDir dir;
    const QString view = QStringLiteral("--size 60 40 ");
    ASSERT_EQ(render(split(view + QStringLiteral("--out a.png")), dir.path()).exitCode, 0);
    ASSERT_EQ(render(split(view + QStringLiteral("--colouring bands --out b.png")), dir.path()).exitCode, 0);
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("a.png"))), bytesOf(dir.filePath(QStringLiteral("b.png"))));
    // A PNG text chunk stores its keyword uncompressed even where its text is compressed, so a
    // search of the raw bytes finds the key if it is there.
    EXPECT_FALSE(bytesOf(dir.filePath(QStringLiteral("a.png"))).contains("Mandelbrot colouring"));

    const Outcome map = render(split(view + QStringLiteral("--colouring smooth --gradient ") + dataDir +
                                     QStringLiteral("/Brandung.map --out m.png")),
                               dir.path());
    ASSERT_EQ(map.exitCode, 0) << map.err.toStdString();
    const Outcome defaults = render(split(view + QStringLiteral("--colouring smooth --out s.png")), dir.path());
    ASSERT_EQ(defaults.exitCode, 0) << defaults.err.toStdString();
    EXPECT_EQ(parseColouring(readViewFromPng(dir.filePath(QStringLiteral("s.png"))).colouring, QStringLiteral("s")),
              ColourSettings::defaults());
    // A gradient only changes how the counts are painted, so two different gradients over the same
    // view must print the same total.
    EXPECT_EQ(map.out, defaults.out) << "the same step total";
}

TEST(ColourCommandLine, BadOptionsAndGradientFiles)
{
    QTemporaryDir dir;
    QFile broken(dir.filePath(QStringLiteral("kaputt.ggr")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("GIMP Gradient\nName: kaputt\n1\n0 0.5 1 0 0 0 1 1 1 nan 1 0 0\n");
    // Closing writes out the buffered text before the tool reads the file.
    broken.close();
    // Opening a pipe for reading blocks until someone opens it for writing, so a tool that simply
    // opened this one would hang until the time limit in render().
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.ggr"))).constData(), 0600), 0);
    // One bad command line and what it must give. Status 2 stands for options that are wrong in
    // themselves, 1 for a gradient file that cannot be used: 'Blau' is looked up as a built-in
    // name and gives 2, 'fehlt.ggr' is taken for a file and gives 1. The message leaves out the
    // program's name, which the loop puts in front.
    struct Row {
        const char *args;
        int exitCode;
        const char *message;
    } rows[] = {
        {"--colouring stripes", 2, "unbekannte Färbung 'stripes' (bands oder smooth)"},
        {"--gradient Feuer", 2,
         "--gradient, --transfer, --density, --offset und --interior brauchen --colouring smooth"},
        {"--colouring bands --density 2", 2,
         "--gradient, --transfer, --density, --offset und --interior brauchen --colouring smooth"},
        {"--colouring smooth --gradient Blau", 2,
         "unbekannter Farbverlauf 'Blau' (Himmel, Feuer, Eis, Regenbogen, Graustufen oder eine Datei)"},
        {"--colouring smooth --transfer cube", 2, "unbekannte Übertragung 'cube' (linear, sqrt oder log)"},
        {"--colouring smooth --density 0", 2, "--density muss über 0 und höchstens 1000000 sein"},
        {"--colouring smooth --density nan", 2, "--density muss eine Zahl sein: 'nan'"},
        {"--colouring smooth --offset 1.5", 2, "--offset muss in 0..1 liegen"},
        {"--colouring smooth --interior red", 2, "--interior muss eine Farbe #RRGGBB sein: 'red'"},
        {"--join a.png --colouring smooth", 2,
         "neben --join sind keine Optionen der Färbung erlaubt: die Streifen tragen ihre"},
        {"--colouring smooth --gradient fehlt.ggr", 1,
         "Der Farbverlauf 'fehlt.ggr' kann nicht gelesen werden: Die Datei existiert nicht."},
        {"--colouring smooth --gradient kaputt.ggr", 1,
         "Der Farbverlauf 'kaputt.ggr' ist fehlerhaft, Zeile 4: 'nan' ist keine Zahl (der Farbwert)."},
        // A named pipe no one writes to is refused at once, not waited for.
        {"--colouring smooth --gradient pipe.ggr", 1,
         "Der Farbverlauf 'pipe.ggr' kann nicht gelesen werden: Das Ziel ist keine gewöhnliche Datei."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        // The --join row gets no --size, like the other joins here. The rest get a tiny picture,
        // so that a run accepted by mistake ends quickly.
        const QString extra = QString::fromUtf8(row.args).startsWith(QStringLiteral("--join"))
                                  ? QStringLiteral(" --out x.png")
                                  : QStringLiteral(" --size 5 5 --out x.png");
        const Outcome r = render(split(QString::fromUtf8(row.args) + extra), dir.path());
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err.toStdString();
        // Only the first line is compared, so more text may follow the message.
        EXPECT_EQ(r.err.section(u'\n', 0, 0), QStringLiteral("mandelbrot-render: ") + QString::fromUtf8(row.message));
        // The rows share one directory, so a file left by one row would make the later rows fail
        // here too.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.png"))));
    }
}

// A gradient file's name is used with its bytes, as --from and --join use theirs: one that is not
// UTF-8 and one with a line break colour as the same file under a plain name does.
TEST(ColourCommandLine, GradientFileNamesKeepTheirBytes)
{
    QTemporaryDir dir;
    const QString args = QStringLiteral("--size 40 30 --limit 300 --colouring smooth --gradient ");
    ASSERT_TRUE(QFile::copy(dataDir + QStringLiteral("/Abendrot.ggr"), dir.filePath(QStringLiteral("plain.ggr"))));
    const Outcome plain = render(split(args + QStringLiteral("plain.ggr --out plain.png")), dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    const QImage expected(dir.filePath(QStringLiteral("plain.png")));
    // The doubled backslashes leave escapes for the shell's printf to turn into bytes. \377\376
    // becomes 0xFF 0xFE, which never occur in UTF-8, and \n becomes a line break inside the name.
    for (const char *name : {"\\377\\376.ggr", "a\\nb.ggr"}) {
        SCOPED_TRACE(name);
        QProcess p;
        p.setWorkingDirectory(dir.path());
        // A shell builds the name because a QString argument cannot carry arbitrary bytes. The
        // tool's path follows the script and is therefore $0, and exec makes the exit status and
        // output the tool's own. Command substitution strips only trailing line breaks, so the one
        // inside the name survives. args ends in "--gradient ", so "$n" becomes that option's
        // value.
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("n=\"$(printf '%1')\"; cp plain.ggr \"$n\" && exec \"$0\" %2\"$n\" --out x.png")
                     .arg(QString::fromUtf8(name), args),
                 QStringLiteral(MB_RENDER_TOOL)});
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), plain.out);
        // Pixels are compared and not bytes, because the stored colouring holds the gradient's
        // name, which differs from plain.ggr.
        EXPECT_EQ(QImage(dir.filePath(QStringLiteral("x.png"))), expected);
        // Removed so that the next name cannot pass on this round's picture.
        QFile::remove(dir.filePath(QStringLiteral("x.png")));
    }
}

// The view's text form carries the colouring too, and refuses one that is broken.
TEST(ColourCommandLine, ViewTextCarriesTheColouring)
{
    ViewRecord r =
        makeViewRecord({QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")},
                       NumberFormat{u'.'}, 50, Scheme::Simple, 500, 500);
    ColourSettings s = ColourSettings::defaults();
    s.gradient = readGradientFile(dataDir + QStringLiteral("/Abendrot.ggr"));
    s.transfer = Transfer::SquareRoot;
    r.colouring = formatColouring(s);
    const QString text = formatViewText(r);
    // The colouring is text of several lines, so its line breaks must be escaped for the view to
    // stay on one line.
    EXPECT_FALSE(text.contains(u'\n'));
    EXPECT_EQ(parseViewText(text), r);
    EXPECT_EQ(parseColouring(parseViewText(text).colouring, QStringLiteral("x")), s);

    // Decoded, the last entry is "smooth", a line break and "density=-1": well formed, but with a
    // density outside its range.
    const QString broken = QStringLiteral("mandelbrot-ansicht:xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=50&scheme=simple"
                                          "&colouring=smooth%0Adensity%3D-1");
    try {
        parseViewText(broken);
        ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
        // The message is nested from the outside in: the text, the entry in it, then the setting
        // at fault with its value.
        EXPECT_EQ(e.message(), QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'colouring' ist "
                                              "ungültig: Die Farbgebung in 'colouring' ist fehlerhaft: die Dichte "
                                              "'-1' liegt nicht über 0 und bis 1000000."));
    }
}

// A colouring whose density followed the window's picture (density-auto) renders at the density it
// carries, and the picture written carries it on; --density given in its place is a density given,
// no more automatic. The text form carries it too, and refuses a value that is no truth value.
TEST(ColourCommandLine, AutomaticDensityTravelsAsItsValue)
{
    QTemporaryDir dir;
    ViewRecord r = makeViewRecord(
        {QStringLiteral("-0.75"), QStringLiteral("-0.7"), QStringLiteral("0.12"), QStringLiteral("0.08")},
        NumberFormat{u'.'}, 700, Scheme::Complex, 80, 60);
    ColourSettings s = ColourSettings::defaults();
    s.density = 0.25;
    s.autoDensity = true;
    r.colouring = formatColouring(s);
    // The whole view text is one argument to --view in place of four numbers. It survives split()
    // only because it contains no space.
    const QString view = QStringLiteral("--view ") + formatViewText(r) + QStringLiteral(" --size 80 60 ");
    ASSERT_EQ(render(split(view + QStringLiteral("--out a.png")), dir.path()).exitCode, 0);
    // Comparing whole settings also checks that the automatic flag is still set in the picture,
    // not just that the density is 0.25.
    EXPECT_EQ(parseColouring(readViewFromPng(dir.filePath(QStringLiteral("a.png"))).colouring, QStringLiteral("a")), s);
    const QString given = QStringLiteral("--view -0.75 -0.7 0.12 0.08 --limit 700 --scheme complex --size 80 60 "
                                         "--colouring smooth --density 0.25 --out b.png");
    ASSERT_EQ(render(split(given), dir.path()).exitCode, 0);
    // The stored records differ, one density being automatic and the other given, so only the
    // pixels can be compared.
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("a.png"))), QImage(dir.filePath(QStringLiteral("b.png"))));

    ASSERT_EQ(render(split(view + QStringLiteral("--density 3 --out c.png")), dir.path()).exitCode, 0);
    const ColourSettings c =
        parseColouring(readViewFromPng(dir.filePath(QStringLiteral("c.png"))).colouring, QStringLiteral("c"));
    EXPECT_EQ(c.density, 3);
    EXPECT_FALSE(c.autoDensity);

    QString broken = formatViewText(r);
    broken.replace(QStringLiteral("density-auto%3Dtrue"), QStringLiteral("density-auto%3D1"));
    // replace() does nothing when the pattern is absent. Without this check a changed spelling of
    // the key would leave the text valid, and the test would fail further down for a misleading
    // reason.
    ASSERT_NE(broken, formatViewText(r));
    try {
        parseViewText(broken);
        ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Der Text enthält keine gültige Ansicht: der Eintrag 'colouring' ist "
                                              "ungültig: Die Farbgebung in 'colouring' ist fehlerhaft: "
                                              "'density-auto' ist '1', nicht 'true' oder 'false'."));
    }
}

// Strips in smooth colouring join into the picture one run writes, byte for byte; a strip in
// another colouring is refused as foreign.
TEST(ColourCommandLine, SmoothStripsJoinIntoTheWholePicture)
{
    QTemporaryDir dir;
    const QString common = QStringLiteral("--view -0.8 -0.4 0.3 -0.1 --limit 300 --scheme complex --size 80 60 "
                                          "--colouring smooth --gradient Feuer --transfer sqrt ");
    ASSERT_EQ(render(split(common + QStringLiteral("--out whole.png")), dir.path()).exitCode, 0);
    // Both ends of --rows are included: 0 to 20 is 21 rows and 21 to 59 is 39, together the 60
    // rows of the picture.
    ASSERT_EQ(render(split(common + QStringLiteral("--rows 0 20 --out s1.png")), dir.path()).exitCode, 0);
    ASSERT_EQ(render(split(common + QStringLiteral("--rows 21 59 --threads 1 --out s2.png")), dir.path()).exitCode, 0);
    // The lower strip is named first, so the join has to place strips by the rows they carry and
    // not by their order on the command line.
    const Outcome joined = render(split(QStringLiteral("--join s2.png s1.png --out joined.png")), dir.path());
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("whole.png"))), bytesOf(dir.filePath(QStringLiteral("joined.png"))));

    // View, size and rows match the missing lower strip and only the gradient differs, so the
    // colouring alone must make it foreign. replace() changes its string in place, hence the copy
    // of common.
    ASSERT_EQ(render(split(QString(common).replace(QStringLiteral("Feuer"), QStringLiteral("Eis")) +
                           QStringLiteral("--rows 21 59 --out other.png")),
                     dir.path())
                  .exitCode,
              0);
    const Outcome foreign = render(split(QStringLiteral("--join s1.png other.png --out bad.png")), dir.path());
    EXPECT_EQ(foreign.exitCode, 1);
    // Compared in full with its line break, so nothing else may be printed. The first strip named
    // sets the picture, and the later one is reported as not belonging to it.
    EXPECT_EQ(foreign.err,
              QStringLiteral("mandelbrot-render: Der Streifen 'other.png' gehört nicht zum Bild von 's1.png': "
                             "andere Ansicht oder Größe\n"));
}
