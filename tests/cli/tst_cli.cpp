// mandelbrot-render as a user runs it: its options and messages, views carried through PNG files,
// posters equal to the whole-picture render, and outputs that are devices, pipes or odd names.

#include "Aspect.h"
#include "Exceptions.h"
#include "OutputFile.h"
#include "PngFile.h"
#include "Render.h"
#include "TestSupport.h"
#include "Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <optional>
#include <thread>

using namespace mb;

namespace {

// What one run of a program left behind. The exit code starts at -1, which no normally ended
// program reports, since its status is 0..255.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
    // Standard output as it came. A PNG sent to "--out -" must be read from here, because the
    // UTF-8 decoding that fills `out` replaces byte sequences that are not valid text.
    QByteArray outBytes;
};

// Runs a program to its end and collects its exit code and both streams. An empty folder leaves it
// in the test's own working directory. The checks are EXPECTs, so a timeout (two minutes) or a
// crash marks the test as failed while the caller still gets an Outcome to go on with.
Outcome runProgram(const QString &program, const QStringList &args, const QString &folder = {})
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(u' ').toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << args.join(u' ').toStdString();
    Outcome r;
    r.exitCode = p.exitCode();
    // Reading the stream empties QProcess's buffer, so it is read once, and the text is decoded
    // from the kept bytes.
    r.outBytes = p.readAllStandardOutput();
    r.out = QString::fromUtf8(r.outBytes);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs the tool under test. MB_RENDER_TOOL is a string literal set by the build, which
// QStringLiteral needs. Relative names in the arguments, such as "a.png", are looked up in
// `folder`.
Outcome render(const QStringList &args, const QString &folder = {})
{
    return runProgram(QStringLiteral(MB_RENDER_TOOL), args, folder);
}

// Cuts at blanks and knows no quoting: an argument that holds a blank, or one built at run time,
// has to be put into the list by the caller.
QStringList split(const char *args)
{
    return QString::fromUtf8(args).split(u' ', Qt::SkipEmptyParts);
}

// Reads the total from the line "steps N": the prefix is six characters long, so "steps 11" gives
// 11 from position 6 on. Text that is no number gives 0, and a missing prefix is recorded as a
// failure before the number is read.
int64_t stepsOf(const QString &output)
{
    const QString line = output.trimmed();
    EXPECT_TRUE(line.startsWith(QStringLiteral("steps "))) << line.toStdString();
    return line.mid(6).toLongLong();
}

// The whole-picture render of the window's path, for comparison.
std::pair<QByteArray, int64_t> renderWhole(const BoundTexts &texts, int32_t limit, Scheme scheme, int width, int height)
{
    const auto palette = mbtest::paletteFor(scheme);
    RenderState state;
    TBitmap bitmap;
    // The bitmap gets its size before the render, since renderView is handed no width or height of
    // its own and paints the surface it is given.
    bitmap.setWidth(width);
    bitmap.setHeight(height);
    RenderOptions options;
    // The second value of the result is state.insgesamt, which holds the picture's steps because
    // counting is switched on here.
    options.countSteps = true;
    renderView(state, bitmap, RenderInput{texts, limit, NumberFormat{u'.'}, palette.get()}, options);
    return {mbtest::pictureDigest(bitmap.image()), state.insgesamt};
}

// pngcheck is an optional second opinion on the written file; a machine without it runs the rest
// of the test.
bool havePngcheck()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pngcheck")).isEmpty();
}

} // namespace

// Runs the tool once per row, all in one folder. The rows show the two failure codes: 2 for
// arguments that cannot be used, 1 for a run that was understood and then failed on a render fault
// or a file.
TEST(CommandLine, ArgumentsAndMessages)
{
    // A null message stands for a clean run with empty standard error. Some numbers behind the
    // faults: "--size 0 0" divides the default width 3 by 0, while bounds 1 and 1 give 0 / 0, an
    // invalid operation instead. The width 2e4932 is past the extended range, which ends near
    // 1.19e4932. With ymin -2e2466 over 10 rows dy is -2e2465, so row 5 squares 1e2466 to 1e4932,
    // which fits, and row 6 squares 1.2e2466 to 1.44e4932, which does not.
    struct Row {
        const char *args;
        int exitCode;
        const char *message; // the first line of standard error, after "mandelbrot-render: "
    } rows[] = {
        // Four bounds with negative values are bounds, not options.
        {"--view -2 1 1.6 -1.6 --size 5 5", 0, nullptr},
        {"--size 5 5 --view -.5 .5 -.25 -.75", 0, nullptr},
        // Fewer than four values: a usage error naming --view, not --size read as a bound.
        {"--view -2 1 1.6 --size 5 5", 2, "--view: mindestens 4 Werte erwartet, 3 erhalten"},
        {"--view -2 1 1.6", 2, "--view: mindestens 4 Werte erwartet, 3 erhalten"},
        {"--view -2 1 1.6 x", 2, "--view: 'x' ist kein gültiger Gleitkommawert"},
        {"--view -2 1 1,6 -1.6", 2, "--view: '1,6' ist kein gültiger Gleitkommawert"},
        {"--limit 501", 2, "--limit muss bei diesem Schema in 2..500 liegen"},
        {"--limit 1 --scheme complex", 2, "--limit muss bei diesem Schema in 2..58000 liegen"},
        {"--limit ten", 2, "--limit muss eine ganze Zahl sein: 'ten'"},
        {"--scheme plain", 2, "unbekanntes Schema 'plain'"},
        {"--size 5", 2, "--size: mindestens 2 Werte erwartet, 1 erhalten"},
        {"--limit", 2, "--limit: erwartet N"},
        {"--threads x", 2, "--threads: 'x' ist kein gültiger Wert"},
        {"eins --frobnicate", 2, "Unerwartete Argumente: eins --frobnicate"},
        {"--size 1.5 1", 2, "--size W muss eine ganze Zahl sein: '1.5'"},
        {"--rows 5 4 --size 10 10", 2, "--rows braucht 0 <= ERSTE <= LETZTE < H (die Höhe von --size)"},
        {"--rows 0 10 --size 10 10", 2, "--rows braucht 0 <= ERSTE <= LETZTE < H (die Höhe von --size)"},
        {"--join a.png", 2, "--join braucht --out DATEI.png"},
        {"--join a.png --view -2 1 1.6 -1.6 --out b.png", 2, "neben --join ist --view nicht erlaubt"},
        {"--threads -1", 2, "--threads muss 0 oder mehr sein"},
        // Eleven sample rows run on eleven threads at most: the memory is theirs, not 100000's.
        {"--threads 100000 --size 10000 10", 0, nullptr},
        {"--frobnicate", 2, "Unerwartetes Argument: --frobnicate"},
        // Render faults: the render's own text, with the option that caused it.
        {"--size 0 0", 1, "--size 0 0: Gleitkommadivision durch Null"},
        {"--size 0 5 --view 1 1 1.6 -1.6", 1, "--size 0 5: Ungültige Gleitkommaoperation"},
        {"--size -1 10", 1, "--size -1 10: Systemressourcen erschöpft."},
        {"--size 10 -1", 1, "--size 10 -1: Systemressourcen erschöpft."},
        {"--size 5 5 --view -1e4932 1e4932 1 -1", 1, "--view -1e4932 1e4932 1 -1: Gleitkommaüberlauf"},
        // Rows 0..5 are streamed into the new file before row 6 overflows: it is removed again.
        {"--size 10 10 --view -1 1 0 -2e2466 --out x.png", 1, "--view -1 1 0 -2e2466: Gleitkommaüberlauf"},
        {"--from missing.png", 1, "Die Datei 'missing.png' kann nicht gelesen werden: Die Datei existiert nicht"},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        const Outcome r = render(split(row.args), dir.path());
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err.toStdString();
        if (row.message) {
            // Cut down to the first line, so text that follows the message, such as a hint at the
            // help, does not matter here.
            EXPECT_EQ(r.err.section(u'\n', 0, 0),
                      QStringLiteral("mandelbrot-render: ") + QString::fromUtf8(row.message));
            EXPECT_TRUE(r.out.isEmpty()) << "no total for a run that did not finish";
        } else {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        }
    }
    // The rows that end well name no output file and those with --out fail, so the shared folder
    // must be empty after the whole table. Hidden entries are listed too, or a leftover under a
    // dotted temporary name would go unseen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    // Negative bounds read exactly as the window reads them: same total as the defaults.
    EXPECT_EQ(stepsOf(render(split("--view -2 1 1.6 -1.6")).out), stepsOf(render({}).out));
}

// The version line is compared whole, with programVersion as the one source of the number, so
// raising the version needs no change here.
TEST(CommandLine, VersionAndHelp)
{
    const Outcome version = render({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("mandelbrot-render %1\n").arg(QLatin1String(programVersion)));
    const Outcome help = render({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Aufruf: mandelbrot-render [OPTIONEN]")))
        << "help2man reads the first line";
    // Each text must appear unbroken: the order of the options may change, but a line wrapped
    // inside one of these strings fails the test.
    for (const char *option :
         {"--view XMIN XMAX YMAX YMIN", "--limit N", "--scheme simple|complex|all-or-nothing", "--size W H",
          "--out DATEI.png", "--from DATEI.png", "--rows ERSTE LETZTE", "--join STREIFEN.png...", "--threads N",
          "--version", "--help", "harte Links", "Optionen:"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(option))) << option;
}

// Writes a picture, reads back the view it carries, renders from that file, and then changes
// single values of it. The file has to carry the texts, limit, scheme and size for the second run
// to come out the same without further options.
TEST(CommandLine, ViewRoundTripThroughFrom)
{
    QTemporaryDir dir;
    const Outcome first =
        render(split("--view -0.75 -0.7 0.12 0.08 --limit 700 --scheme complex --size 120 90 --out a.png"), dir.path());
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const ViewRecord a = readViewFromPng(dir.filePath(QStringLiteral("a.png")));
    EXPECT_EQ(a.texts.xmin, QStringLiteral("-0.75"));
    EXPECT_EQ(a.texts.ymin, QStringLiteral("0.08"));
    EXPECT_EQ(a.limit, 700);
    EXPECT_EQ(a.scheme, Scheme::Complex);
    EXPECT_EQ(a.width, 120u);
    EXPECT_EQ(a.height, 90u);
    EXPECT_EQ(a.steps, stepsOf(first.out));
    EXPECT_EQ(a.version, QLatin1String(programVersion));
    // A whole picture records no band; a band marks a strip, as written for --join.
    EXPECT_FALSE(a.band);

    // The same view from the file, at the size it records: the same picture, byte for byte, and
    // the same total.
    const Outcome again = render(split("--from a.png --out b.png"), dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // The whole output is compared, so the total matches and nothing else may be printed beside
    // it.
    EXPECT_EQ(again.out, first.out);
    QFile fa(dir.filePath(QStringLiteral("a.png"))), fb(dir.filePath(QStringLiteral("b.png")));
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    // Bytes are compared, not pixels, which takes in the view stored in the file as well. Anything
    // that changes from run to run, such as a time of writing, would break this.
    EXPECT_EQ(fa.readAll(), fb.readAll());

    // Options given as well override the file, --size its size.
    const Outcome changed = render(split("--from a.png --limit 300 --size 60 40 --out c.png"), dir.path());
    ASSERT_EQ(changed.exitCode, 0) << changed.err.toStdString();
    const ViewRecord c = readViewFromPng(dir.filePath(QStringLiteral("c.png")));
    EXPECT_EQ(c.limit, 300);
    // The expected view is the first one with its limit replaced. It must count as the same view
    // although the sizes are 120 x 90 and 60 x 40 and the steps differ, so sameView must not weigh
    // either of them.
    EXPECT_TRUE(c.sameView([&] {
        ViewRecord v = a;
        v.limit = 300;
        return v;
    }()));
    EXPECT_EQ(c.width, 60u);
    EXPECT_EQ(c.height, 40u);

    // A file that carries no view is refused with its reason and nothing is written.
    QImage plain(4, 4, QImage::Format_RGB32);
    // Two ways of carrying no view, with a reason for each: this is a real PNG with no record in
    // it, while text.png below begins like a view text but is no PNG at all.
    plain.fill(Qt::green);
    ASSERT_TRUE(plain.save(dir.filePath(QStringLiteral("plain.png"))));
    QFile text(dir.filePath(QStringLiteral("text.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("mandelbrot-ansicht:xmin=-2");
    text.close();
    struct Row {
        const char *file;
        QString message;
    } rows[] = {
        {"plain.png", QStringLiteral("Die Datei 'plain.png' enthält keine Ansicht")},
        {"text.png", QStringLiteral("Die Datei 'text.png' ist keine PNG-Datei")},
    };
    for (const Row &row : rows) {
        const Outcome r = render(
            {QStringLiteral("--from"), QString::fromUtf8(row.file), QStringLiteral("--out"), QStringLiteral("d.png")},
            dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, QStringLiteral("mandelbrot-render: ") + row.message + u'\n');
        // d.png is named in both runs, so its absence shows that the input is judged before an
        // output is left behind.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("d.png"))));
    }
}

// A view copied from the window ("Ansicht kopieren", here under a German locale: decimal commas)
// renders as it is: the picture of the same bounds given with ".", the record keeping the texts.
TEST(CommandLine, ViewTextAndDecimalCommaAsTheWindowWritesThem)
{
    QTemporaryDir dir;
    // The reference picture, with its bounds written with points. The two comma forms below are
    // measured against it.
    ASSERT_EQ(
        render(split("--view -0.75 -0.7 0.12 0.08 --limit 700 --scheme complex --size 48 36 --out dot.png"), dir.path())
            .exitCode,
        0);
    // Stands for the record the window would copy. Limit 700 needs the complex scheme, since the
    // simple one ends at 500, and the separator must agree with the commas in the four texts.
    ViewRecord copied = makeViewRecord(
        {QStringLiteral("-0,75"), QStringLiteral("-0,7"), QStringLiteral("0,12"), QStringLiteral("0,08")},
        NumberFormat{u','}, 700, Scheme::Complex, 48, 36);
    const QString text = formatViewText(copied);
    const Outcome fromText =
        render({QStringLiteral("--view"), text, QStringLiteral("--out"), QStringLiteral("t.png")}, dir.path());
    ASSERT_EQ(fromText.exitCode, 0) << fromText.err.toStdString();
    EXPECT_TRUE(fromText.err.isEmpty()) << fromText.err.toStdString();
    const Outcome commas = render(split("--view -0,75 -0,7 0,12 0,08 --limit 700 --scheme complex --size 48 36 "
                                        "--out c.png"),
                                  dir.path());
    ASSERT_EQ(commas.exitCode, 0) << commas.err.toStdString();
    const QImage dot(dir.filePath(QStringLiteral("dot.png")));
    // QImage compares pixels here. The files themselves are not compared, because their records
    // keep different texts, "-0,75" against "-0.75".
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("t.png"))), dot);
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("c.png"))), dot);
    const ViewRecord t = readViewFromPng(dir.filePath(QStringLiteral("t.png")));
    EXPECT_TRUE(t.sameView(copied));
    EXPECT_EQ(t.steps, stepsOf(fromText.out));
    // Commas typed on the command line must lead to the same record as the copied text, which
    // names its separator itself. The separator is therefore found from the bounds alone.
    EXPECT_TRUE(readViewFromPng(dir.filePath(QStringLiteral("c.png"))).sameView(copied));
    // The options given beside the text go before it, as beside --from.
    const Outcome resized =
        render({QStringLiteral("--view"), text, QStringLiteral("--size"), QStringLiteral("12"), QStringLiteral("9"),
                QStringLiteral("--limit"), QStringLiteral("300"), QStringLiteral("--out"), QStringLiteral("r.png")},
               dir.path());
    ASSERT_EQ(resized.exitCode, 0) << resized.err.toStdString();
    const ViewRecord r = readViewFromPng(dir.filePath(QStringLiteral("r.png")));
    EXPECT_EQ(r.limit, 300);
    // The text records 48 x 36 and limit 700; the picture comes out as 12 x 9 with limit 300,
    // while the bounds are still those of the text.
    EXPECT_EQ(QSize(int(r.width), int(r.height)), QSize(12, 9));

    // The prefix by which an argument of --view is taken for a whole view instead of the first of
    // four bounds. The rows below build on it to vary one entry at a time.
    const QString p = QStringLiteral("mandelbrot-ansicht:");
    // Limit 100000 is past the simple scheme's 500, and the deep precision named in the text goes
    // with it. Setting --precision extended beside it brings back the range 2..500, so the refusal
    // must blame the limit and point to --limit, not call the text malformed.
    const QString deepText = p + QStringLiteral("xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=100000&scheme=simple&"
                                                "precision=deep&size=4x4");
    // The last rows fix which value is blamed when separators are mixed. With "-1,6.0" among the
    // bounds, "-2,5" is named, the first value with a comma. In "1,5 2 3 4e1,5" the leading 1,5
    // passes as a decimal comma and the exponent's comma is the fault.
    struct Row {
        QStringList args;
        const char *message; // the first line of standard error, after "mandelbrot-render: "
    } rows[] = {
        {{"--view", p + "xmin=-2"}, "--view: Der Text enthält keine gültige Ansicht: der Eintrag 'xmax' fehlt"},
        {{"--view", p}, "--view: Der Text enthält keine gültige Ansicht: '' ist kein Paar Schlüssel=Wert"},
        {{"--view", p + "xmin=-2&xmax=1&ymax=1.6&ymin=-1.6&limit=600&scheme=simple"},
         "--view: Der Text enthält keine gültige Ansicht: der Eintrag 'limit' liegt nicht zwischen 2 und 500: '600'"},
        {{"--view", p + "xmin=-2&xmax=1&ymax=1,6&ymin=-1.6&sep=,&limit=50&scheme=simple"},
         "--view: Der Text enthält keine gültige Ansicht: der Eintrag 'ymin' ist kein gültiger Gleitkommawert: "
         "'-1.6'"},
        {{"--view", deepText, "--precision", "extended"},
         "--view: die Iterationsgrenze 100000 der Ansicht liegt nicht in 2..500, dem Bereich dieses Schemas "
         "(--limit gibt eine andere vor)"},
        {{"--view", p + "xmin=-2", "--from", "dot.png"},
         "--view mit einer Ansicht als Text und --from schließen einander aus"},
        {{"--join", "dot.png", "--view", p + "xmin=-2", "--out", "j.png"}, "neben --join ist --view nicht erlaubt"},
        // One value that is no view text, two or three values: four bounds are missing.
        {split("--view -2"), "--view: mindestens 4 Werte erwartet, 1 erhalten"},
        {split("--view -2 1 --size 5 5"), "--view: mindestens 4 Werte erwartet, 2 erhalten"},
        {split("--view -2,5 1 1,6 -1,6.0"), "--view: '-2,5' ist kein gültiger Gleitkommawert"},
        {split("--view 1,5,5 2 3 4"), "--view: '1,5,5' ist kein gültiger Gleitkommawert"},
        {split("--view 1,5 2 3 4e1,5"), "--view: '4e1,5' ist kein gültiger Gleitkommawert"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args.join(u' ').toStdString());
        const Outcome o = render(row.args, dir.path());
        // Code 2 throughout: a faulty view text is a faulty argument, unlike an unreadable file
        // given to --from, which ends with 1.
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(o.err.section(u'\n', 0, 0), QStringLiteral("mandelbrot-render: ") + QString::fromUtf8(row.message));
        EXPECT_TRUE(o.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("j.png"))));
}

// --aspect: fit widens the view about its centre to the size's shape in both precisions, and the
// file carries the view drawn; stretch, also without the option, is today's picture.
TEST(CommandLine, AspectFitWidensTheViewToTheSize)
{
    QTemporaryDir dir;
    const BoundTexts start{QStringLiteral("-2"), QStringLiteral("1"), QStringLiteral("1.6"), QStringLiteral("-1.6")};
    // The start view is 3 wide and 3.2 high, too narrow for 192 x 108. Its height stays and its
    // width grows to 3.2 * 192 / 108, about 5.689, around the centre -0.5: from about -3.344 to
    // 2.344.
    const BoundTexts fitted = fitToShape(start, 192, 108, NumberFormat{u'.'});
    // These two guard the test itself: if the start view already had the size's shape, fit and
    // stretch would draw the same and the comparisons below would show nothing.
    ASSERT_EQ(fitted.ymax, start.ymax);
    ASSERT_NE(fitted.xmin, start.xmin);
    const auto bytes = [&](const char *name) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return f.readAll();
    };
    // The four runs share these arguments, so what differs between their files comes from --aspect
    // and --precision.
    const char *base = "--view -2 1 1.6 -1.6 --limit 200 --scheme complex --size 192 108";
    for (const char *run : {"--out plain.png", "--aspect stretch --out stretch.png", "--aspect fit --out fit.png",
                            "--aspect fit --precision deep --out deep.png"}) {
        const Outcome r = render(split(base) + split(run), dir.path());
        ASSERT_EQ(r.exitCode, 0) << run << ": " << r.err.toStdString();
    }
    // Equal bytes mean an equal record too: naming the default must not leave a trace in the file.
    EXPECT_EQ(bytes("stretch.png"), bytes("plain.png"));
    EXPECT_EQ(readViewFromPng(dir.filePath(QStringLiteral("plain.png"))).texts, start);
    const ViewRecord fit = readViewFromPng(dir.filePath(QStringLiteral("fit.png")));
    EXPECT_EQ(fit.texts, fitted);
    // The record alone could name the widened view over a picture drawn from the old one, so the
    // pixels are held against a separate render of the fitted bounds.
    EXPECT_EQ(
        mbtest::pictureDigest(QImage(dir.filePath(QStringLiteral("fit.png"))).convertToFormat(QImage::Format_RGB32)),
        renderWhole(fitted, 200, Scheme::Complex, 192, 108).first);
    const ViewRecord deep = readViewFromPng(dir.filePath(QStringLiteral("deep.png")));
    // The deep run has to arrive at the very texts the extended one does, digit for digit, since
    // these are strings and not rounded numbers.
    EXPECT_EQ(deep.texts, fitted);
    EXPECT_EQ(deep.precision, QStringLiteral("deep"));
    // The file's view is the widened one: --from draws it again, byte for byte.
    const Outcome again = render(split("--from fit.png --out again.png"), dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(bytes("again.png"), bytes("fit.png"));

    // An unknown word is an argument fault: code 2, the option named, and no file begun.
    const Outcome wrong = render(split("--aspect square --out x.png"), dir.path());
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("--aspect"))) << wrong.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.png"))));
}

// Compares the two ways a picture is made: the tool writes its rows to a file, and renderWhole
// draws into a bitmap in this process.
TEST(CommandLine, PosterEqualsWholePictureRender)
{
    // A few thousand pixels a side, streamed row by row: the same pixels and total as the
    // window's whole-picture render.
    QTemporaryDir dir;
    const Outcome r = render(
        split("--view -1.5 0.5 1 -1 --limit 120 --scheme complex --size 3000 2000 --out poster.png"), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto [digest, steps] = renderWhole(mbtest::view("-1.5", "0.5", "1", "-1"), 120, Scheme::Complex, 3000, 2000);
    EXPECT_EQ(stepsOf(r.out), steps);
    const QImage poster(dir.filePath(QStringLiteral("poster.png")));
    // Checked first and with ASSERT: a file that cannot be read gives an empty image, for which a
    // digest mismatch would say little.
    ASSERT_EQ(poster.size(), QSize(3000, 2000));
    // The message is worked out on failure alone, so keepPicture writes the poster to disk just
    // when the digests differ.
    EXPECT_EQ(mbtest::pictureDigest(poster), digest)
        << mbtest::keepPicture(poster, QStringLiteral("poster")).toStdString();
    // The total is known once the last row is done, yet it must be in the file as well as on
    // standard output.
    EXPECT_EQ(readViewFromPng(dir.filePath(QStringLiteral("poster.png"))).steps, steps);
    // The readers used above belong to Qt and to this program; pngcheck judges the file's
    // structure independently of both.
    if (havePngcheck()) {
        const Outcome check =
            runProgram(QStringLiteral("pngcheck"), {QStringLiteral("-q"), dir.filePath(QStringLiteral("poster.png"))});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    }
}

// Strips of a 7 x 4 picture written as the render writes them, with any step total.
static void writeStrip(const QString &path, uint32_t first, uint32_t last, std::optional<int64_t> steps)
{
    ViewRecord r = makeViewRecord(mbtest::view("-2", "1", "1.6", "-1.6"), NumberFormat{u'.'}, 50, Scheme::Simple, 7, 4);
    // Both ends belong to the band: 0 and 1 are two rows, and the loop below writes exactly
    // first..last.
    r.band = StripBand{first, last};
    OutputFile out(path);
    PngWriter writer(out, r);
    // One row of 7 pixels at 3 bytes each. writeRgbRow is given no length, so the buffer has to
    // cover the full width of the record.
    const std::vector<uint8_t> row(7 * 3, 0x40);
    for (uint32_t y = first; y <= last; ++y)
        writer.writeRgbRow(row.data());
    // The total goes in after the rows. An empty optional writes a strip without its 'Mandelbrot
    // steps' entry, which a test below relies on. commit follows once the PNG is complete.
    writer.finish(steps);
    out.commit();
}

TEST(CommandLine, JoinNeedsEveryStripsTotal)
{
    QTemporaryDir dir;
    // Writes both strips anew for each call, then joins them. b.png, the lower half, is named
    // first on purpose: the order of the rows must come from the bands in the files, not from the
    // command line.
    const auto join = [&](std::optional<int64_t> first, std::optional<int64_t> second) {
        writeStrip(dir.filePath(QStringLiteral("a.png")), 0, 1, first);
        writeStrip(dir.filePath(QStringLiteral("b.png")), 2, 3, second);
        return render(split("--join b.png a.png --out whole.png"), dir.path());
    };
    const Outcome joined = join(5, 6);
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    EXPECT_EQ(joined.out, QStringLiteral("steps 11\n"));
    EXPECT_EQ(readViewFromPng(dir.filePath(QStringLiteral("whole.png"))).steps, 11);
    // The largest total that still fits: (2^63 - 1 - 6) + 6 is exactly 9223372036854775807. One
    // step more belongs to the table below.
    const Outcome largest = join(std::numeric_limits<int64_t>::max() - 6, 6);
    EXPECT_EQ(largest.exitCode, 0) << largest.err.toStdString();
    EXPECT_EQ(largest.out, QStringLiteral("steps 9223372036854775807\n"));
    // The joins above left this file. Without removing it, the check that a failed join writes
    // none would find the old one.
    QFile::remove(dir.filePath(QStringLiteral("whole.png")));

    // In the second case 2^63 - 1 - 5 and 6 add up to 2^63, one past the largest total. The
    // message names b.png because its rows come second, so it is the strip that carries the sum
    // over the limit.
    struct Row {
        const char *name;
        std::optional<int64_t> first, second;
        const char *message;
    } rows[] = {
        {"no total", 5, std::nullopt,
         "Der Streifen 'b.png' hat keine Schrittzahl: ihm fehlt der Eintrag 'Mandelbrot steps'"},
        {"past 2^63", std::numeric_limits<int64_t>::max() - 5, 6,
         "Die Schrittzahlen der Streifen sind zusammen zu groß: mit 'b.png' über 9223372036854775807"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome r = join(row.first, row.second);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.section(u'\n', 0, 0), QStringLiteral("mandelbrot-render: ") + QString::fromUtf8(row.message));
        EXPECT_TRUE(r.out.isEmpty()) << "a failed join prints no total: " << r.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("whole.png"))));
    }
}

// Writes to a device node, a named pipe and standard output. A regular file may be built beside
// its name and then put in its place; done to these, that would swap the device or pipe for a
// plain file.
TEST(CommandLine, DeviceAndPipeAreWrittenThrough)
{
    QTemporaryDir dir;
    // The system calls below take raw bytes, so the names are put into the file system's encoding
    // the way Qt does it for its own calls.
    const QByteArray node = QFile::encodeName(dir.filePath(QStringLiteral("X")));
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("P")));
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root (CI runs as root)";
    ASSERT_EQ(mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mkfifo(fifo.constData(), 0644), 0);

    const Outcome toNode = render(split("--size 50 40 --out X"), dir.path());
    EXPECT_EQ(toNode.exitCode, 0) << toNode.err.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(node.constData(), &st), 0);
    // Both the kind of the node and its device number are checked, as a successful exit alone
    // would not show that the node survived.
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node is still a device node";
    EXPECT_EQ(st.st_rdev, makedev(1, 3));

    QByteArray received;
    // Opening a pipe waits until its other end is opened too. The reader therefore runs in its own
    // thread; on this one, it would wait for a program that has not been started yet.
    std::thread reader([&] {
        QFile f(QFile::decodeName(fifo));
        if (f.open(QIODevice::ReadOnly))
            received = f.readAll();
    });
    const Outcome toFifo = render(split("--size 50 40 --out P"), dir.path());
    // `received` belongs to the reader until it has ended; joining comes before the first use of
    // it here.
    reader.join();
    EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err.toStdString();
    ASSERT_EQ(stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    const QImage fromPipe = QImage::fromData(received, "PNG");
    EXPECT_EQ(fromPipe.size(), QSize(50, 40)) << "the reader got a whole PNG";
    // The digest converts to a common format, so the PNG from the pipe can be held against the
    // bitmap drawn in memory.
    EXPECT_EQ(mbtest::pictureDigest(fromPipe),
              renderWhole(mbtest::view("-2", "1", "1.6", "-1.6"), 50, Scheme::Simple, 50, 40).first);

    // "-" is standard output; the total then goes to standard error.
    const Outcome toStdout = render(split("--size 50 40 --out -"));
    EXPECT_EQ(toStdout.exitCode, 0);
    EXPECT_EQ(QImage::fromData(toStdout.outBytes, "PNG").size(), QSize(50, 40));
    // Standard output is taken up by the picture. The total has to be all there is on standard
    // error, and nothing may be mixed into the PNG bytes.
    EXPECT_EQ(toStdout.err,
              QStringLiteral("steps %1\n")
                  .arg(renderWhole(mbtest::view("-2", "1", "1.6", "-1.6"), 50, Scheme::Simple, 50, 40).second));
    // The node X and the pipe P are the two entries expected. Qt lists devices and pipes under
    // QDir::System, so without that flag the count would be 0.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2)
        << "nothing left beside them";
}

TEST(CommandLine, InterruptedRunLeavesNothing)
{
    // A signal that ends the program while the rows stream into the new file: it is removed, the
    // old picture stays, and the program ends as the signal ends a program.
    struct Row {
        // The sizes and limits are chosen so that a run on one thread is still at work when the
        // signal comes. The last two rows take the deep precision, so its way of streaming is
        // interrupted as well.
        int signal;
        const char *args;
    } rows[] = {
        {SIGTERM, "--size 20000 20000 --scheme complex --limit 5000 --threads 1 --out big.png"},
        {SIGINT, "--size 20000 20000 --scheme complex --limit 5000 --threads 1 --out big.png"},
        {SIGHUP, "--size 20000 20000 --scheme complex --limit 5000 --threads 1 --out big.png"},
        {SIGUSR1, "--size 20000 20000 --scheme complex --limit 5000 --threads 1 --out big.png"},
        {SIGUSR2, "--size 20000 20000 --scheme complex --limit 5000 --threads 1 --out big.png"},
        {SIGALRM, "--size 20000 20000 --scheme complex --limit 5000 --threads 1 --out big.png"},
        {SIGUSR1, "--precision deep --size 4000 4000 --limit 5000 --threads 1 --out big.png"},
        {SIGALRM, "--precision deep --size 4000 4000 --limit 5000 --threads 1 --out big.png"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(strsignal(row.signal)) + ": " + row.args);
        QTemporaryDir dir;
        QFile old(dir.filePath(QStringLiteral("big.png")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // Started directly and not through runProgram, which would wait for the end. It is
        // declared after the folder, so a failed ASSERT destroys it first: that kills the program
        // before its folder is removed.
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(MB_RENDER_TOOL), split(row.args));
        ASSERT_TRUE(p.waitForStarted());
        const auto files = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
        // A second file beside the old one shows that the output has been opened. It is looked for
        // every 50 ms, 600 times or about 30 seconds, and a program that ends early ends the wait
        // too.
        for (int i = 0; i < 600 && files().size() < 2 && p.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        ASSERT_EQ(files().size(), 2) << "the new file beside the old one";
        ASSERT_EQ(kill(pid_t(p.processId()), row.signal), 0);
        ASSERT_TRUE(p.waitForFinished(30000));
        // QProcess reports CrashExit for a program ended by a signal. One that cleaned up and then
        // left through a plain exit would show NormalExit and hide the signal from its caller.
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "ended by the signal, as the signal ends a program";
        // Hidden files are listed as well, so the new file counts whatever its name; the same
        // listing found it before the signal was sent.
        EXPECT_EQ(files(), QStringList{QStringLiteral("big.png")});
        QFile back(dir.filePath(QStringLiteral("big.png")));
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), QByteArray("old"));
    }
}

TEST(CommandLine, FileSizeLimitIsAWriteFault)
{
    // Past the size limit (ulimit -f) the write fails with its reason instead of SIGXFSZ ending
    // the program with the new file left beside the name.
    QTemporaryDir dir;
    // The shell sets the limit, then exec puts the tool in its place, so the limit stays and the
    // exit code is the tool's own. The argument after the script becomes $0, which spares quoting
    // the tool's path inside it.
    const Outcome r =
        runProgram(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("ulimit -f 10 && exec \"$0\" --size 2000 2000 --scheme complex --out big.png"),
                    QStringLiteral(MB_RENDER_TOOL)},
                   dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("mandelbrot-render: Die Datei 'big.png' kann nicht geschrieben werden: Die Datei "
                                    "wird zu groß\n"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(CommandLine, OutputPathFaultsSayWhy)
{
    QTemporaryDir dir;
    // An empty regular file. As the first part of "file/x.png" it stands where a folder is needed,
    // a different fault from a folder that does not exist.
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Row {
        const char *out;
        const char *reason;
    } rows[] = {
        {"missing/x.png", "Der Ordner existiert nicht"},
        {".", "Das Ziel ist ein Ordner"},
        {"file/x.png", "Ein Teil des Pfads ist kein Ordner"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.out);
        const Outcome r = render({QStringLiteral("--size"), QStringLiteral("5"), QStringLiteral("5"),
                                  QStringLiteral("--out"), QString::fromUtf8(row.out)},
                                 dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, QStringLiteral("mandelbrot-render: Die Datei '%1' kann nicht geschrieben werden: %2\n")
                             .arg(QString::fromUtf8(row.out), QString::fromUtf8(row.reason)));
    }
    // A name ending in "/" is refused before the render, as its total shows.
    for (const char *out : {"new.png/", "file/"}) {
        // "new.png/" does not exist and "file/" is an existing regular file; both must give the
        // same reason.
        SCOPED_TRACE(out);
        const Outcome r = render({QStringLiteral("--size"), QStringLiteral("5"), QStringLiteral("5"),
                                  QStringLiteral("--out"), QString::fromUtf8(out)},
                                 dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString()) << "no steps line: nothing was rendered";
        EXPECT_EQ(
            r.err,
            QStringLiteral(
                "mandelbrot-render: Die Datei '%1' kann nicht geschrieben werden: Ein Teil des Pfads ist kein Ordner\n")
                .arg(QString::fromUtf8(out)));
    }
    // A name whose first byte is 0x1F keeps it.
    {
        // The character is joined on in code because it cannot be seen in a string. Looking for
        // both names tells a kept byte from one dropped as if it were white space: in that case
        // the file would be a.png.
        const QString name = QChar(0x1f) + QStringLiteral("a.png");
        const Outcome r =
            render({QStringLiteral("--size"), QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("--out"), name},
                   dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name)));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a.png"))));
    }
    // A full device: the system's reason once the render has finished, with its total.
    const QByteArray full = QFile::encodeName(dir.filePath(QStringLiteral("full")));
    // The skip stands this late so that the checks above, which need no root, still run for other
    // users.
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root (CI runs as root)";
    ASSERT_EQ(mknod(full.constData(), S_IFCHR | 0666, makedev(1, 7)), 0);
    const Outcome r = render(split("--size 5 5 --out full"), dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("mandelbrot-render: Die Datei 'full' kann nicht geschrieben werden: Kein Platz "
                                    "mehr auf dem Datenträger\n"));
}

TEST(CommandLine, LostResultsFailTheRun)
{
    // The total is the run's result: standard output full or closed fails the run with its reason,
    // for every command; with standard output closed "--out -" must not reach a descriptor the
    // program opened itself.
    QTemporaryDir dir;
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root (CI runs as root)";
    ASSERT_EQ(mknod(QFile::encodeName(dir.filePath(QStringLiteral("full"))).constData(), S_IFCHR | 0666, makedev(1, 7)),
              0);
    // Rows 0..1 and 2..3 make up the whole 6 x 4 picture, so the joins in the table are sound and
    // can fail over standard output alone.
    ASSERT_EQ(render(split("--size 6 4 --rows 0 1 --out a.png"), dir.path()).exitCode, 0);
    ASSERT_EQ(render(split("--size 6 4 --rows 2 3 --out b.png"), dir.path()).exitCode, 0);
    const QString full = QStringLiteral("mandelbrot-render: Die Standardausgabe kann nicht geschrieben werden: Kein "
                                        "Platz mehr auf dem Datenträger\n");
    const QString closed = QStringLiteral("mandelbrot-render: Die Standardausgabe ist geschlossen\n");
    // ">full" sends standard output to the full device and ">&-" closes it. A system call that
    // opens a file takes the lowest free descriptor, so after closing, the first file opened could
    // become number 1 and "-" would then write into it. That last case names '-' as the file,
    // because the picture was lost and not just the total.
    struct Row {
        const char *shell; // after the program's name
        QString err;
    } rows[] = {
        {"--size 50 50 >full", full},
        {"--size 50 50 --out pic.png >full", full},
        {"--precision deep --size 8 8 >full", full},
        {"--join a.png b.png --out j.png >full", full},
        {"--help >full", full},
        {"--size 50 50 >&-", closed},
        {"--precision deep --size 8 8 >&-", closed},
        {"--join a.png b.png --out j.png >&-", closed},
        {"--size 5 5 --out - >&-",
         QStringLiteral("mandelbrot-render: Die Datei '-' kann nicht geschrieben werden: Die Standardausgabe ist "
                        "geschlossen\n")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shell);
        // The row's text goes to the shell unquoted, so that its redirections take effect before
        // exec starts the tool.
        const Outcome r =
            runProgram(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + QString::fromUtf8(row.shell),
                        QStringLiteral(MB_RENDER_TOOL)},
                       dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, row.err);
    }
    // The picture itself is written: only the total was lost.
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("pic.png"))).size(), QSize(50, 50));
}

TEST(CommandLine, ReplacedFileKeepsOwnerAndMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pic.png"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const QByteArray p = QFile::encodeName(path);
    // A usual umask gives a new file 0644 or 0600, not 0604, so finding this mode afterwards means
    // it was carried over from the old file.
    ASSERT_EQ(chmod(p.constData(), 0604), 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root (CI runs as root)";
    // Owner and group differ from each other, so a mix-up of the two would show.
    ASSERT_EQ(chown(p.constData(), 4242, 4343), 0);
    const Outcome r = render(split("--size 8 8 --out pic.png"), dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(p.constData(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
    // The old content was no picture, so a readable 8 x 8 image proves that the file was really
    // replaced and that its owner and mode are not simply those of an untouched file.
    EXPECT_EQ(QImage(path).size(), QSize(8, 8));
}

TEST(CommandLine, NameThatIsNotUtf8KeepsItsBytes)
{
    QTemporaryDir dir;
    // Through the shell, so the bytes reach the program as they are.
    const Outcome r =
        runProgram(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --size 6 6 --out \"$(printf '\\377\\376.png')\""),
                    QStringLiteral(MB_RENDER_TOOL)},
                   dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The folder is listed as bytes: ff fe from the octal \377 \376, then ".png", then the line
    // end that ls adds. A second file without a leading dot would lengthen the line, so this also
    // shows that nothing else was written.
    const Outcome ls =
        runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ls | od -An -tx1")}, dir.path());
    EXPECT_EQ(ls.out.simplified(), QStringLiteral("ff fe 2e 70 6e 67 0a"));
    const Outcome back = runProgram(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("exec \"$0\" --from \"$(printf '\\377\\376.png')\" --size 6 6"),
                                     QStringLiteral(MB_RENDER_TOOL)},
                                    dir.path());
    EXPECT_EQ(back.exitCode, 0) << back.err.toStdString();
    // The same name has to work for reading. An equal total shows that the view was found under it
    // and rendered at the same size.
    EXPECT_EQ(back.out, r.out);
}

// Runs the tool under prlimit. The program has to report memory it cannot get as its own message
// with code 1; an abort would end it by a signal, which runProgram records as a failure.
TEST(CommandLine, MemoryCapsGiveTheProgramsMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any cap leaves";
#endif
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        GTEST_SKIP() << "prlimit (util-linux) is missing";
    // Two of the caps leave about 33 bytes a column for everything the process needs: 2000000000 /
    // 60000000 and likewise 1000000000 / 30000000. The last row asks for the largest 32-bit size
    // in both directions.
    struct Row {
        const char *cap;
        const char *args;
        const char *message;
    } rows[] = {
        // Rows this wide do not fit under the cap: refused up front, never an abort.
        {"--as=2000000000", "--view 10 11 10 9 --size 60000000 1", "--size 60000000 1: Systemressourcen erschöpft."},
        {"--as=2000000000", "--view 10 11 10 9 --size 60000000 1 --out x.png",
         "--size 60000000 1: Systemressourcen erschöpft."},
        {"--data=1000000000", "--view 10 11 10 9 --size 30000000 1", "--size 30000000 1: Systemressourcen erschöpft."},
        {"--as=4000000000", "--size 2147483647 2147483647",
         "--size 2147483647 2147483647: Systemressourcen erschöpft."},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        // "--" ends prlimit's own options; without it prlimit could take the tool's options for
        // its own.
        QStringList args{QString::fromUtf8(row.cap), QStringLiteral("--"), QStringLiteral(MB_RENDER_TOOL)};
        args += split(row.args);
        const Outcome r = runProgram(QStringLiteral("prlimit"), args, dir.path());
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_EQ(r.err, QStringLiteral("mandelbrot-render: ") + QString::fromUtf8(row.message) + u'\n');
    }
    // A tall picture of one column streams in little memory, so it renders under the cap.
    const Outcome tall =
        runProgram(QStringLiteral("prlimit"),
                   {QStringLiteral("--as=2000000000"), QStringLiteral("--"), QStringLiteral(MB_RENDER_TOOL),
                    QStringLiteral("--view"), QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("10"),
                    QStringLiteral("9"), QStringLiteral("--size"), QStringLiteral("1"), QStringLiteral("200000"),
                    QStringLiteral("--out"), QStringLiteral("tall.png")},
                   dir.path());
    EXPECT_EQ(tall.exitCode, 0) << tall.err.toStdString();
    // A picture of 1 x 200000 has 2 columns and 200001 rows of sample points, both ends included.
    // In this view x is at least 10 and y at least 9, so |c|^2 is at least 181, far past the
    // escape bound of 4. One step a point gives 400002.
    EXPECT_EQ(stepsOf(tall.out), 2 * 200001) << "every point escapes at its first step";
}
