// mandelbrot-render --precision deep as a user runs it: bad input is refused with the option's
// name and exit status 2, and strips, threads and --from give the same picture as one run.

#include "Exceptions.h"
#include "PngFile.h"
#include "Strips.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

Outcome render(const QStringList &args, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(MB_RENDER_TOOL), args);
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(u' ').left(200).toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QStringList split(const QString &s)
{
    return s.split(u' ', Qt::SkipEmptyParts);
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// A view 1e-30 wide just above the tip at -2, given with 40 digits.
const QString deepView = QStringLiteral("--view -2.000000000000000000000000000000500000000 "
                                        "-1.999999999999999999999999999999500000000 "
                                        "0.000000000000000000000000000001000000000 "
                                        "0.000000000000000000000000000000250000000");

TEST(DeepCli, BadInputIsRefusedNamingTheOption)
{
    QTemporaryDir dir;
    const QString longText = QStringLiteral("1.") + QString(120000, u'0');
    struct Row {
        const char *name;
        QStringList args;
        int exit;
        const char *mentions;
    };
    const Row rows[] = {
        {"text that is no number", split("--precision deep --view abc 1 1 -1"), 2, "--view: xmin"},
        {"number with junk after it", split("--precision deep --view -2 1x 1 -1"), 2, "--view: xmax"},
        {"text longer than 100000 characters",
         {"--precision", "deep", "--view", "-2", longText, "1", "-1"},
         2,
         "länger als 100000"},
        {"exponent e-999999999", split("--precision deep --view -2 1e-999999999 1 -1"), 2, "--view: xmax"},
        {"zero width", split("--precision deep --view 0.25 0.25 1 -1"), 2, "Breite null"},
        {"zero height", split("--precision deep --view -2 1 0.5 0.5"), 2, "Höhe null"},
        {"deeper than 1e-20000", split("--precision deep --view 0 1e-30000 1e-30000 0"), 2, "näher beieinander als"},
        {"limit 10^12", split("--precision deep --limit 1000000000000"), 2, "--limit"},
        {"limit 1", split("--precision deep --limit 1"), 2, "--limit"},
        {"limit not a number", split("--precision deep --limit many"), 2, "--limit"},
        {"zero size", split("--precision deep --size 0 5"), 2, "--size W muss"},
        {"zero height", split("--precision deep --size 5 0"), 2, "--size H muss"},
        {"size not a number", split("--precision deep --size 5x 5"), 2, "--size W muss eine ganze Zahl sein"},
        {"unknown precision", split("--precision quad"), 2, "--precision"},
        {"rows past the picture", split("--precision deep --size 10 10 --rows 3 10"), 2, "--rows LETZTE"},
        {"rows from below 0", split("--precision deep --size 10 10 --rows -1 3"), 2, "--rows ERSTE"},
        {"unknown gradient", split("--precision deep --colouring smooth --gradient Blau"), 2, "'Blau'"},
        {"gradient without smooth colouring", split("--precision deep --gradient Himmel"), 2, "--colouring smooth"},
        {"missing gradient file", split("--precision deep --colouring smooth --gradient fehlt.ggr"), 1, "fehlt.ggr"},
    };
    for (const Row &row : rows) {
        const Outcome o = render(row.args, dir.path());
        EXPECT_EQ(o.exitCode, row.exit) << row.name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(row.mentions))) << row.name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.err.startsWith(QStringLiteral("mandelbrot-render: "))) << row.name;
    }
}

// --from of a deep picture that the run cannot take names the file and what in it is at fault.
TEST(DeepCli, FromNamesTheFilesFault)
{
    QTemporaryDir dir;
    ASSERT_EQ(
        render(split(QStringLiteral("--precision deep --size 6 6 --limit 100000 --out deep.png")), dir.path()).exitCode,
        0);
    struct Row {
        const char *args;
        int exit;
        const char *err; // its first line, after the program's name
    } rows[] = {
        // The extended engine's scheme takes at most 500; the file, not --limit, gave 100000.
        {"--from deep.png --precision extended", 2,
         "--from deep.png: die Iterationsgrenze 100000 des Bildes liegt nicht in 2..500, dem Bereich dieses Schemas "
         "(--limit gibt eine andere vor)"},
        {"--from deep.png --precision extended --limit 600", 2, "--limit muss bei diesem Schema in 2..500 liegen"},
        {"--from deep.png --precision extended --limit 300", 0, "steps "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        const Outcome o = render(split(QString::fromUtf8(row.args)), dir.path());
        EXPECT_EQ(o.exitCode, row.exit) << o.err.toStdString();
        if (row.exit == 0)
            EXPECT_TRUE(o.out.startsWith(QString::fromUtf8(row.err))) << o.out.toStdString();
        else
            EXPECT_EQ(o.err.section(u'\n', 0, 0), QStringLiteral("mandelbrot-render: ") + QString::fromUtf8(row.err));
    }
}

TEST(DeepCli, StripsThreadsAndFromGiveTheSamePicture)
{
    QTemporaryDir dir;
    const QString common =
        QStringLiteral("--precision deep ") + deepView + QStringLiteral(" --limit 5000 --scheme complex --size 24 18");
    const Outcome whole = render(split(common + QStringLiteral(" --threads 1 --out whole.png")), dir.path());
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    EXPECT_TRUE(whole.out.startsWith(QStringLiteral("steps "))) << whole.out.toStdString();
    EXPECT_TRUE(whole.out.contains(QStringLiteral("\nundecided 0\n"))) << whole.out.toStdString();

    const Outcome two = render(split(common + QStringLiteral(" --threads 2 --out two.png")), dir.path());
    ASSERT_EQ(two.exitCode, 0);
    EXPECT_EQ(two.out, whole.out);
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("two.png"))), bytesOf(dir.filePath(QStringLiteral("whole.png"))));

    ASSERT_EQ(render(split(common + QStringLiteral(" --rows 0 6 --out a.png")), dir.path()).exitCode, 0);
    ASSERT_EQ(render(split(common + QStringLiteral(" --rows 7 17 --out b.png")), dir.path()).exitCode, 0);
    const Outcome joined = render(split(QStringLiteral("--join b.png a.png --out joined.png")), dir.path());
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    EXPECT_EQ(joined.out, whole.out); // the step total and the undecided points, summed over the strips
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("joined.png"))), bytesOf(dir.filePath(QStringLiteral("whole.png"))));

    // A deep picture carries its full texts and precision and renders deep again.
    const mb::ViewRecord record = mb::readViewFromPng(dir.filePath(QStringLiteral("whole.png")));
    EXPECT_EQ(record.precision, QStringLiteral("deep"));
    EXPECT_EQ(record.undecided, 0);
    EXPECT_EQ(record.texts.xmin, QStringLiteral("-2.000000000000000000000000000000500000000"));
    const Outcome again = render(split(QStringLiteral("--from whole.png --size 24 18 --out again.png")), dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, whole.out);
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("again.png"))), bytesOf(dir.filePath(QStringLiteral("whole.png"))));

    // The extended engine cannot tell these points apart: auto picks the deep engine.
    const Outcome automatic = render(split(QString(common).replace(QStringLiteral("deep"), QStringLiteral("auto")) +
                                           QStringLiteral(" --out auto.png")),
                                     dir.path());
    ASSERT_EQ(automatic.exitCode, 0);
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("auto.png"))), bytesOf(dir.filePath(QStringLiteral("whole.png"))));
}

// Smooth colouring of a deep view: the picture carries its colouring, --from alone renders the same
// bytes, and --from with --colouring bands gives the palette picture of the same view.
TEST(DeepCli, SmoothColouringTravelsWithThePicture)
{
    QTemporaryDir dir;
    const QString common =
        QStringLiteral("--precision deep ") + deepView + QStringLiteral(" --limit 5000 --scheme complex --size 24 18");
    const Outcome smooth =
        render(split(common + QStringLiteral(" --colouring smooth --gradient Himmel --out smooth.png")), dir.path());
    ASSERT_EQ(smooth.exitCode, 0) << smooth.err.toStdString();
    const Outcome bands = render(split(common + QStringLiteral(" --out bands.png")), dir.path());
    ASSERT_EQ(bands.exitCode, 0) << bands.err.toStdString();
    EXPECT_EQ(smooth.out, bands.out); // the same counts
    const QByteArray smoothBytes = bytesOf(dir.filePath(QStringLiteral("smooth.png")));
    EXPECT_NE(QImage(dir.filePath(QStringLiteral("smooth.png"))), QImage(dir.filePath(QStringLiteral("bands.png"))));

    const mb::ViewRecord record = mb::readViewFromPng(dir.filePath(QStringLiteral("smooth.png")));
    EXPECT_EQ(record.precision, QStringLiteral("deep"));
    EXPECT_TRUE(record.colouring.startsWith(QStringLiteral("smooth\n"))) << record.colouring.toStdString();
    EXPECT_TRUE(record.colouring.contains(QStringLiteral("\ngradient=Himmel"))) << record.colouring.toStdString();

    const Outcome again = render(split(QStringLiteral("--from smooth.png --out again.png")), dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, smooth.out);
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("again.png"))), smoothBytes);

    const Outcome back =
        render(split(QStringLiteral("--from smooth.png --colouring bands --out back.png")), dir.path());
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("back.png"))), QImage(dir.filePath(QStringLiteral("bands.png"))));
}

// On a shallow view the deep engine's counts are the extended engine's and its |z|^2 differs from
// theirs in the last bits at most, so the smooth pictures agree: a channel that differs lies next to
// a rounding edge of the gradient and differs by 1.
TEST(DeepCli, SmoothColouringOfAShallowViewAsTheExtendedRender)
{
    QTemporaryDir dir;
    const QString common = QStringLiteral("--view -0.8 -0.4 0.3 -0.1 --limit 400 --size 60 45 --colouring smooth "
                                          "--gradient Regenbogen --transfer sqrt --density 3");
    const Outcome extended = render(split(common + QStringLiteral(" --out extended.png")), dir.path());
    ASSERT_EQ(extended.exitCode, 0) << extended.err.toStdString();
    const Outcome deep = render(split(common + QStringLiteral(" --precision deep --out deep.png")), dir.path());
    ASSERT_EQ(deep.exitCode, 0) << deep.err.toStdString();
    EXPECT_EQ(deep.out, extended.out + QStringLiteral("undecided 0\n"));
    const QImage a = QImage(dir.filePath(QStringLiteral("extended.png"))).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(dir.filePath(QStringLiteral("deep.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q)
                continue;
            ++differing;
            EXPECT_LE(std::abs(qRed(p) - qRed(q)), 1) << x << "," << y;
            EXPECT_LE(std::abs(qGreen(p) - qGreen(q)), 1) << x << "," << y;
            EXPECT_LE(std::abs(qBlue(p) - qBlue(q)), 1) << x << "," << y;
        }
    EXPECT_LE(differing, a.width() * a.height() / 50);
}

TEST(DeepCli, DefaultAndAutoLeaveExtendedViewsAsTheyWere)
{
    QTemporaryDir dir;
    const Outcome plain = render(split("--size 40 30 --out plain.png"), dir.path());
    const Outcome automatic = render(split("--precision auto --size 40 30 --out auto.png"), dir.path());
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_EQ(automatic.out, plain.out);
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("auto.png"))), bytesOf(dir.filePath(QStringLiteral("plain.png"))));
    // The deep engine agrees with the extended one on this shallow view: same pixels and total.
    const Outcome deep = render(split("--precision deep --size 40 30 --out deep.png"), dir.path());
    ASSERT_EQ(deep.exitCode, 0);
    EXPECT_EQ(deep.out, plain.out + QStringLiteral("undecided 0\n"));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("deep.png"))), QImage(dir.filePath(QStringLiteral("plain.png"))));
}

// Without --precision a view the extended engine cannot draw is drawn deep, with a note: the 1e-30
// view, whose extended sample points fall together, and a bound below the extended range. Its
// picture and total are those of --precision deep; --precision extended still draws it extended.
TEST(DeepCli, ViewsTheExtendedEngineCannotDrawAreDrawnDeep)
{
    QTemporaryDir dir;
    const QString collapsed = QStringLiteral("mandelbrot-render: Hinweis: In erweiterter Genauigkeit fallen "
                                             "benachbarte Bildpunkte dieser Ansicht zusammen; sie wird tief gerechnet "
                                             "(--precision extended rechnet sie erweitert)\n");
    const QString beyond = QStringLiteral("mandelbrot-render: Hinweis: Eine Grenze dieser Ansicht liegt außerhalb des "
                                          "erweiterten Bereichs; die Ansicht wird tief gerechnet\n");
    struct Row {
        const char *name;
        QString view;
        QString note;
    } rows[] = {
        {"1e-30 wide", deepView, collapsed},
        // 1e-19 at 1: the extended format's step there is 1.08e-19, wider than the grid's.
        {"a step below the format's", QStringLiteral("--view 1 1.0000000000000000001 0 -1e-19"), collapsed},
        {"a bound below the extended range", QStringLiteral("--view 0 1e-5000 1e-5000 0"), beyond},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString common = row.view + QStringLiteral(" --limit 400 --size 24 18");
        const Outcome plain = render(split(common + QStringLiteral(" --out plain.png")), dir.path());
        ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
        EXPECT_EQ(plain.err, row.note);
        const Outcome deep = render(split(common + QStringLiteral(" --precision deep --out deep.png")), dir.path());
        ASSERT_EQ(deep.exitCode, 0) << deep.err.toStdString();
        EXPECT_TRUE(deep.err.isEmpty()) << deep.err.toStdString();
        EXPECT_EQ(plain.out, deep.out);
        EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("plain.png"))),
                  bytesOf(dir.filePath(QStringLiteral("deep.png"))));
        // The strips of such a picture are deep too, and join into it.
        ASSERT_EQ(render(split(common + QStringLiteral(" --rows 0 8 --out a.png")), dir.path()).exitCode, 0);
        ASSERT_EQ(render(split(common + QStringLiteral(" --rows 9 17 --out b.png")), dir.path()).exitCode, 0);
        const Outcome joined = render(split(QStringLiteral("--join a.png b.png --out joined.png")), dir.path());
        ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
        EXPECT_EQ(joined.out, deep.out);
    }
    // A limit past the extended engine's range for the scheme does not keep such a view from the
    // deep engine, whose limit it is within; a view the extended engine can draw keeps the refusal.
    const Outcome limit = render(split(deepView + QStringLiteral(" --limit 5000 --size 8 6")), dir.path());
    EXPECT_EQ(limit.exitCode, 0) << limit.err.toStdString();
    EXPECT_EQ(limit.err, collapsed);
    EXPECT_EQ(limit.out,
              render(split(deepView + QStringLiteral(" --limit 5000 --size 8 6 --precision deep")), dir.path()).out);
    const Outcome shallow = render(split("--view -0.75 -0.7 0.12 0.08 --limit 5000 --size 8 6"), dir.path());
    EXPECT_EQ(shallow.exitCode, 2);
    EXPECT_EQ(shallow.err.section(u'\n', 0, 0),
              QStringLiteral("mandelbrot-render: --limit muss bei diesem Schema in 2..500 liegen"));
    // Asked for, the extended engine draws the 1e-30 view as before: no note, one total line.
    const Outcome extended =
        render(split(deepView + QStringLiteral(" --size 24 18 --precision extended --out e.png")), dir.path());
    ASSERT_EQ(extended.exitCode, 0);
    EXPECT_TRUE(extended.err.isEmpty()) << extended.err.toStdString();
    EXPECT_FALSE(extended.out.contains(QStringLiteral("undecided"))) << extended.out.toStdString();
    // A text the deep engine cannot read either is refused as the extended engine words it.
    const Outcome refused = render(split("--view 0 1e-5000 x 0"), dir.path());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err.section(u'\n', 0, 0),
              QStringLiteral("mandelbrot-render: --view: '1e-5000' ist kein gültiger Gleitkommawert"));
}

// On a terminal a deep render shows its progress in German with the time left: the reference
// orbit's steps, then the rows, one stage after the other on one line; the line is cleared before
// the total. A view 1e-19 wide in the seahorse valley at limit 200000, 160 x 120 on one thread, whose
// points escape late and are no minibrot's (which the interior proofs would settle at once): seconds
// on any machine.
TEST(DeepCli, ProgressOnATerminalInGermanWithTheTimeLeft)
{
    std::vector<std::string> args = {MB_RENDER_TOOL,
                                     "--precision",
                                     "deep",
                                     "--view",
                                     "-0.74364388703715870475",
                                     "-0.74364388703715870465",
                                     "0.13182590420531197053",
                                     "0.13182590420531197045",
                                     "--limit",
                                     "200000",
                                     "--size",
                                     "160",
                                     "120",
                                     "--threads",
                                     "1"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, std::size_t(n));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(terminal);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;

    // Every progress line is one of the two stages' forms, the reference's before the rows'.
    const std::regex line(
        R"(\r\x1b\[K((Referenzbahn, Schritt|Zeilen) (\d+) von (\d+) \((\d+) %\), noch (\d+:)?\d+:\d\d)?)");
    std::vector<std::string> stages;
    std::string rest = seen;
    for (std::smatch m; std::regex_search(rest, m, line); rest = m.suffix()) {
        if (m[2].matched) {
            EXPECT_LE(std::stoll(m[3]), std::stoll(m[4])) << m[0];
            if (stages.empty() || stages.back() != m[2])
                stages.push_back(m[2]);
        }
    }
    EXPECT_EQ(seen.find(" of "), std::string::npos) << seen;
    // The last progress line, where one was shown, is cleared before the total.
    if (!stages.empty()) {
        EXPECT_NE(seen.find("\r\x1b[Ksteps "), std::string::npos) << seen;
    }
    EXPECT_NE(seen.find("\nundecided 0"), std::string::npos) << seen;
    // Progress shows after the first second; a run that took three had rows under way after it.
    if (seconds < 3)
        GTEST_SKIP() << "the render took " << seconds << " s, too short to show its progress for sure";
    ASSERT_FALSE(stages.empty()) << seen;
    EXPECT_EQ(stages.back(), "Zeilen") << seen;
    EXPECT_LE(stages.size(), 2u) << seen;
    if (stages.size() == 2) {
        EXPECT_EQ(stages.front(), "Referenzbahn, Schritt");
    }
}

} // namespace

namespace {

// The view record carries the precision: written only for deep views, read back with deep texts
// and limits, and refused when it is anything else.
TEST(DeepRecord, PrecisionKeyRoundTripsAndIsChecked)
{
    mb::ViewRecord deep = mb::makeViewRecord({QStringLiteral("-2.0000000000000000000000000000005"),
                                              QStringLiteral("-1.9999999999999999999999999999995"),
                                              QStringLiteral("1e-30"), QStringLiteral("2.5e-31")},
                                             mb::NumberFormat{u'.'}, 58000, mb::Scheme::Simple, 24, 18);
    deep.limit = 1000000;
    deep.precision = QStringLiteral("deep");
    const QString text = mb::formatViewText(deep);
    EXPECT_TRUE(text.contains(QStringLiteral("&precision=deep"))) << text.toStdString();
    EXPECT_EQ(mb::parseViewText(text), deep);

    mb::ViewRecord extended = deep;
    extended.precision.clear();
    extended.limit = 500;
    EXPECT_FALSE(mb::formatViewText(extended).contains(QStringLiteral("precision")));

    struct Row {
        const char *name;
        QString text;
    };
    const Row refused[] = {
        {"unknown precision",
         QString(text).replace(QStringLiteral("precision=deep"), QStringLiteral("precision=quad"))},
        {"deep limit past 10^9",
         QString(text).replace(QStringLiteral("limit=1000000"), QStringLiteral("limit=1000000000000"))},
        {"deep text no number", QString(text).replace(QStringLiteral("ymax=1e-30"), QStringLiteral("ymax=1e-3x"))},
        {"deep exponent out of range",
         QString(text).replace(QStringLiteral("ymax=1e-30"), QStringLiteral("ymax=1e-999999999"))},
        {"extended limit past the scheme's", QString(text).replace(QStringLiteral("&precision=deep"), QString())},
    };
    for (const Row &row : refused)
        EXPECT_THROW(mb::parseViewText(row.text), mb::Exception) << row.name;
}

// A deep picture's count of undecided points goes with it (after the pixels, as the step total)
// and a join sums its strips' counts; a strip without one leaves the whole without one.
TEST(DeepRecord, UndecidedPointsTravelAndAreSummed)
{
    mb::ViewRecord deep = mb::makeViewRecord({QStringLiteral("-2.0000000000000000000000000000005"),
                                              QStringLiteral("-1.9999999999999999999999999999995"),
                                              QStringLiteral("1e-30"), QStringLiteral("2.5e-31")},
                                             mb::NumberFormat{u'.'}, 5000, mb::Scheme::Simple, 24, 18);
    deep.precision = QStringLiteral("deep");
    deep.steps = 123456;
    deep.undecided = 7;
    const QString text = mb::formatViewText(deep);
    EXPECT_TRUE(text.endsWith(QStringLiteral("&steps=123456&undecided=7"))) << text.toStdString();
    EXPECT_EQ(mb::parseViewText(text), deep);
    for (const char *bad : {"undecided=-1", "undecided=x", "undecided=99999999999999999999"})
        EXPECT_THROW(mb::parseViewText(QString(text).replace(QStringLiteral("undecided=7"), QLatin1String(bad))),
                     mb::Exception)
            << bad;
    mb::ViewRecord extended = deep;
    extended.precision.clear();
    extended.limit = 500;
    EXPECT_THROW(mb::parseViewText(mb::formatViewText(extended)), mb::Exception) << "only deep views have them";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grey.png"));
    QImage image(24, 18, QImage::Format_RGB32);
    image.fill(0xff808080);
    mb::writePng(path, image, deep);
    EXPECT_EQ(mb::readViewFromPng(path), deep);

    mb::ViewRecord top = deep, bottom = deep;
    top.band = mb::StripBand{0, 8};
    bottom.band = mb::StripBand{9, 17};
    top.undecided = 3;
    bottom.undecided = 4;
    EXPECT_EQ(mb::deepStripsUndecided({{QStringLiteral("a"), top}, {QStringLiteral("b"), bottom}}), 7);
    bottom.undecided.reset();
    EXPECT_EQ(mb::deepStripsUndecided({{QStringLiteral("a"), top}, {QStringLiteral("b"), bottom}}), std::nullopt);
}

} // namespace

// Integer options read as the extended render reads them: a sign and blanks around the number are
// taken by both precisions, with the same picture as without them.
TEST(DeepCli, IntegerOptionsAreReadAsTheExtendedRenderReadsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList plain = split("--view -2 1 1.6 -1.6 --size 5 5 --limit 5 --rows 0 2");
    struct Row {
        const char *name;
        QStringList args;
    } rows[] = {
        {"limit +5", {"--view", "-2", "1", "1.6", "-1.6", "--size", "5", "5", "--limit", "+5", "--rows", "0", "2"}},
        {"limit \" 5\"", {"--view", "-2", "1", "1.6", "-1.6", "--size", "5", "5", "--limit", " 5", "--rows", "0", "2"}},
        {"size +5", {"--view", "-2", "1", "1.6", "-1.6", "--size", "+5", "5", "--limit", "5", "--rows", "0", "2"}},
        {"rows +0", {"--view", "-2", "1", "1.6", "-1.6", "--size", "5", "5", "--limit", "5", "--rows", "+0", "2"}},
    };
    for (const char *precision : {"extended", "deep"}) {
        const QStringList choice{QStringLiteral("--precision"), QString::fromLatin1(precision)};
        const Outcome expected = render(choice + plain + split("--out plain.png"), dir.path());
        ASSERT_EQ(expected.exitCode, 0) << expected.err.toStdString();
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(precision) + ", " + row.name);
            const Outcome o = render(choice + row.args + split("--out row.png"), dir.path());
            EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
            EXPECT_EQ(o.out, expected.out);
            EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("row.png"))),
                      bytesOf(dir.filePath(QStringLiteral("plain.png"))));
        }
    }
}

namespace {

// Runs the renderer under `prlimit` caps (empty: none); the exit status, or -signal for a signal.
Outcome renderCapped(const QStringList &caps, const QStringList &args, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("prlimit"), caps + QStringList{QStringLiteral("--"), QStringLiteral(MB_RENDER_TOOL)} + args);
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(u' ').left(200).toStdString();
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return {code, QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// The deep render goes through the render core as the extended one does: what can be refused is
// refused before the reference orbit, and memory or threads that cannot be had are the program's
// message, exit status 1, with no file left beside the target.
TEST(DeepCli, ScarceResourcesAndBadTargetsAreRefusedCleanly)
{
    struct Row {
        const char *name;
        QStringList caps;
        QString args;
        QString message; // the whole message on standard error; empty: success is allowed too
    } rows[] = {
        // The centre never escapes: the orbit of 10^7 steps would take far longer than the cap of
        // processor time, so the refusal came before it.
        {"missing folder",
         {QStringLiteral("--cpu=5")},
         QStringLiteral("--precision deep --view -0.1 0.1 0.1 -0.1 --size 64 36 --limit 10000000 --out no/such/x.png"),
         QStringLiteral("mandelbrot-render: Die Datei 'no/such/x.png' kann nicht geschrieben werden: Der Ordner "
                        "existiert nicht\n")},
        // The same without --precision for a view that needs the deep engine: the choice of the
        // arithmetic comes before nothing is computed, too.
        {"missing folder, deep without --precision",
         {QStringLiteral("--cpu=5")},
         QStringLiteral("--view -0.100000000000000000000000000001 -0.099999999999999999999999999999 "
                        "0.000000000000000000000000000001 -0.000000000000000000000000000001 --size 64 36 "
                        "--limit 10000000 --out no/such/x.png"),
         QStringLiteral("mandelbrot-render: Die Datei 'no/such/x.png' kann nicht geschrieben werden: Der Ordner "
                        "existiert nicht\n")},
        {"rows beyond the memory",
         {QStringLiteral("--as=2000000000"), QStringLiteral("--cpu=5")},
         QStringLiteral("--precision deep --view -0.1 0.1 0.1 -0.1 --size 100000000 1 --limit 1000 --out x.png"),
         QStringLiteral("mandelbrot-render: --size 100000000 1: Systemressourcen erschöpft.\n")},
        {"many threads in little memory",
         {QStringLiteral("--as=500000000")},
         QStringLiteral("--precision deep --view -2 1 1.6 -1.6 --size 500 500 --threads 16 --out x.png"),
         {}},
        {"a hundred thousand threads",
         {},
         QStringLiteral("--precision deep --view -2 1 1.6 -1.6 --size 500 500 --threads 100000 --out x.png"),
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer reserves more address space than any cap leaves.
        if (row.caps.filter(QStringLiteral("--as=")).size() > 0)
            continue;
#endif
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Outcome o = renderCapped(row.caps, split(row.args), dir.path());
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        if (!row.message.isEmpty()) {
            EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
            EXPECT_EQ(o.err.toStdString(), row.message.toStdString());
            EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
            continue;
        }
        if (o.exitCode == 0) {
            EXPECT_TRUE(o.out.startsWith(QStringLiteral("steps 3047419\n"))) << o.out.toStdString();
            EXPECT_EQ(left, QStringList{QStringLiteral("x.png")});
        } else {
            EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
            EXPECT_EQ(o.err.toStdString(), "mandelbrot-render: Systemressourcen erschöpft.\n");
            EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        }
    }
}

// Ctrl+C or SIGTERM while the reference orbit is being computed (10^7 steps at about 10^4 bits,
// minutes of work) ends the program at once, as the signal ends it, with no file left.
TEST(DeepCli, SignalDuringTheReferenceOrbitEndsItAtOnce)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(MB_RENDER_TOOL),
                split(QStringLiteral("--precision deep --view -1e-3000 1e-3000 1e-3000 -1e-3000 --size 8 8 "
                                     "--limit 10000000 --out x.png")));
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(1000);
        ASSERT_EQ(p.state(), QProcess::Running);
        ASSERT_EQ(kill(pid_t(p.processId()), signal), 0);
        // Far less than the orbit would take; only a stop that is not looked at runs into it.
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "ended by the signal, as the signal ends a program";
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}
