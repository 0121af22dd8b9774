// mandelbrot-render --film as a user runs it: every frame is the picture --view of the texts it
// carries renders, a film split by --frames gives the same files, --video gives a video of the
// film's frames, and bad arguments are refused with exit status 2.

#include "PngFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using mbtest::Outcome;

Outcome run(const QString &program, const QStringList &args, const QString &folder,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return mbtest::runProgram(program, args, folder, env);
}

Outcome render(const QStringList &args, const QString &folder)
{
    return mbtest::runProgram(QStringLiteral(MB_RENDER_TOOL), args, folder);
}

QStringList split(const QString &s)
{
    return mbtest::words(s);
}

QByteArray bytesOf(const QString &path)
{
    return mbtest::fileBytes(path);
}

// A view 1e-33 wide about the Misiurewicz point i, 16:9 like the film's pictures: detail at every
// depth, so no two frames are alike; the first frames are extended, the later ones deep.
const QStringList endView = split(QStringLiteral("--view -0.0000000000000000000000000000000005 "
                                                 "0.0000000000000000000000000000000005 "
                                                 "1.00000000000000000000000000000000028125 "
                                                 "0.99999999999999999999999999999999971875"));
const QStringList picture = split(QStringLiteral("--size 160 90 --limit 1000 --scheme complex"));

QString frame(int k)
{
    return QStringLiteral("film-%1.png").arg(k, 5, 10, QLatin1Char('0'));
}

class FilmCli : public ::testing::Test {
protected:
    // The 24-frame film, rendered once for the tests of this suite.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const Outcome o = render(endView + picture + split("--film 24 --out film-%05d.png"), dir->path());
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        lines = o.out;
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QTemporaryDir *dir;
    static QString lines;
};

QTemporaryDir *FilmCli::dir = nullptr;
QString FilmCli::lines;

TEST_F(FilmCli, EveryFrameIsTheViewOfTheTextsItCarries)
{
    const QString folder = dir->path();
    QTemporaryDir scratch;
    const QStringList frames = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(frames.size(), 24) << frames.join(u' ').toStdString();
    const QStringList printed = lines.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 24) << lines.toStdString();
    int deepFrames = 0;
    QString lastWidth;
    for (int k = 0; k < 24; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(frames[k], frame(k));
        const mb::ViewRecord r = mb::readViewFromPng(folder + u'/' + frame(k));
        EXPECT_EQ(r.width, 160u);
        EXPECT_EQ(r.height, 90u);
        EXPECT_EQ(r.limit, 1000);
        const QStringList texts{r.texts.xmin, r.texts.xmax, r.texts.ymax, r.texts.ymin};
        if (k == 0) {
            EXPECT_EQ(texts.join(u' '), QStringLiteral("-2 1 1.6 -1.6"));
        }
        if (k == 23) {
            EXPECT_EQ(texts, endView.mid(1, 4));
        }
        deepFrames += r.precision.isEmpty() ? 0 : 1;
        // The same texts through --view, with the choice --precision auto makes for them.
        const Outcome again = render(QStringList{"--view", r.texts.xmin, r.texts.xmax, r.texts.ymax, r.texts.ymin,
                                                 "--precision", "auto", "--out", "again.png"} +
                                         picture,
                                     scratch.path());
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(bytesOf(scratch.path() + "/again.png"), bytesOf(folder + u'/' + frame(k)));
        // Its line: the frame's number and the total the picture carries.
        const QString total = r.steps ? QString::number(*r.steps) : r.wideSteps;
        EXPECT_TRUE(printed[k].startsWith(QStringLiteral("frame %1 steps %2").arg(k).arg(total)))
            << printed[k].toStdString();
        EXPECT_TRUE(again.out.startsWith(QStringLiteral("steps %1\n").arg(total))) << again.out.toStdString();
    }
    // The film goes from the extended engine to the deep one on the way down.
    EXPECT_GT(deepFrames, 0);
    EXPECT_LT(deepFrames, 24);
}

TEST_F(FilmCli, FramesSplitTheFilmIntoTheSameFiles)
{
    QTemporaryDir split2;
    for (const char *range : {"0 11", "12 23"}) {
        const Outcome o =
            render(endView + picture + split(QStringLiteral("--film 24 --out film-%05d.png --frames ") + range),
                   split2.path());
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    }
    const QStringList frames = QDir(split2.path()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    ASSERT_EQ(frames.size(), 24);
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(bytesOf(split2.path() + u'/' + frame(k)), bytesOf(dir->path() + u'/' + frame(k))) << k;
}

TEST(FilmCliReference, DeepFramesCloseTogetherAreTheirViewsPictures)
{
    // Ten deep frames, each 3.6 times narrower than the one before: a reference orbit serves
    // several of them, and each is still the picture of its own texts.
    QTemporaryDir dir;
    const QStringList args = split("--film 10 --film-start -0.00000000000000000005 0.00000000000000000005 "
                                   "1.00000000000000000005 0.99999999999999999995 "
                                   "--view -0.0000000000000000000000005 0.0000000000000000000000005 "
                                   "1.0000000000000000000000005 0.9999999999999999999999995 "
                                   "--size 64 64 --limit 3000 --out f%d.png");
    const Outcome o = render(args, dir.path());
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const QString name = dir.path() + QStringLiteral("/f%1.png").arg(k);
        const mb::ViewRecord r = mb::readViewFromPng(name);
        EXPECT_EQ(r.precision, QStringLiteral("deep"));
        const Outcome again =
            render(QStringList{"--view", r.texts.xmin, r.texts.xmax, r.texts.ymax, r.texts.ymin, "--precision", "auto",
                               "--size", "64", "64", "--limit", "3000", "--out", "again.png"},
                   dir.path());
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(bytesOf(dir.path() + "/again.png"), bytesOf(name));
    }
}

bool requireFfmpeg()
{
    return qEnvironmentVariable("CI") == QStringLiteral("true");
}

TEST(FilmCliVideo, VideoHoldsEveryFrame)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || ffprobe.isEmpty()) {
        if (requireFfmpeg())
            FAIL() << "ffmpeg and ffprobe are needed (scripts/deps.sh installs them)";
        GTEST_SKIP() << "ffmpeg or ffprobe is not installed (scripts/deps.sh installs them)";
    }
    QTemporaryDir dir;
    const Outcome o = render(endView + picture + split("--film 24 --video film.mp4 --fps 24 --crf 23"), dir.path());
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(o.out.count(QStringLiteral("frame ")), 24);
    // Only the video: no PNG, no temporary file left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"film.mp4"});
    const Outcome probe = run(ffprobe,
                              split("-v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=codec_name,width,height,pix_fmt,nb_read_frames -of default=nw=1 film.mp4"),
                              dir.path());
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    for (const char *entry : {"codec_name=h264", "width=160", "height=90", "pix_fmt=yuv420p", "nb_read_frames=24"})
        EXPECT_TRUE(probe.out.contains(QString::fromLatin1(entry))) << entry << "\n" << probe.out.toStdString();

    // To standard output, which cannot seek: a fragmented MP4 of the same frames, the lines on
    // standard error.
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.setStandardOutputFile(dir.filePath(QStringLiteral("piped.mp4")));
    p.start(QStringLiteral(MB_RENDER_TOOL), endView + picture + split("--film 24 --video - --fps 24"));
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()).count(QStringLiteral("frame ")), 24);
    const Outcome piped = run(ffprobe,
                              split("-v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames -of default=nw=1 piped.mp4"),
                              dir.path());
    EXPECT_EQ(piped.out.trimmed(), QStringLiteral("nb_read_frames=24")) << piped.err.toStdString();
}

TEST(FilmCliVideo, SigtermLeavesTheOldFileAndNoPartialVideo)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        if (requireFfmpeg())
            FAIL() << "ffmpeg is needed (scripts/deps.sh installs it)";
        GTEST_SKIP() << "ffmpeg is not installed (scripts/deps.sh installs it)";
    }
    QTemporaryDir dir;
    {
        QFile old(dir.filePath(QStringLiteral("film.mp4")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alt");
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(MB_RENDER_TOOL),
            endView + split("--size 320 180 --limit 20000 --scheme complex --film 2000 --video film.mp4"));
    ASSERT_TRUE(p.waitForStarted());
    // Stopped once a frame has gone into ffmpeg, so the new file exists beside the old one.
    while (!p.readAllStandardOutput().contains("frame ") && p.state() == QProcess::Running)
        p.waitForReadyRead(100);
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    QFile old(dir.filePath(QStringLiteral("film.mp4")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("alt"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"film.mp4"});
}

TEST(FilmCliVideo, MissingFfmpegIsSaidBeforeAnythingRenders)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("bin")); // a search path without ffmpeg
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), dir.path() + "/bin");
    const Outcome o =
        run(QStringLiteral(MB_RENDER_TOOL), endView + picture + split("--film 24 --video film.mp4"), dir.path(), env);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("ffmpeg"))) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral("nicht zu finden"))) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString(); // no frame rendered
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// --keyframes: exact keyframes 2^j times as wide as the end view at twice the frame size, each
// frame the area mean of the keyframe's pixels under it. A film from the start view (3 wide) to a
// view 3 / 2^10 wide needs the eleven keyframes 10..0; the last frame is the end view, which is
// keyframe 0 with every frame pixel over 2 x 2 of its pixels.
TEST(FilmCliKeyframes, FramesAreScaledFromKeyframes)
{
    QTemporaryDir dir;
    const QStringList end = split("-0.75 -0.7470703125 0.10164794921875 0.1");
    const QStringList look = split("--size 48 27 --limit 400 --scheme complex");
    const Outcome o =
        render(QStringList{"--view"} + end + look + split("--film 40 --keyframes --out k-%02d.png"), dir.path());
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts);
    QStringList keyLines, frameLines;
    for (const QString &line : lines)
        (line.startsWith(u"keyframe ") ? keyLines : frameLines) << line;
    ASSERT_EQ(keyLines.size(), 11) << o.out.toStdString();
    ASSERT_EQ(frameLines.size(), 40) << o.out.toStdString();
    EXPECT_TRUE(keyLines.first().startsWith(u"keyframe 10 steps ")) << keyLines.first().toStdString();
    EXPECT_TRUE(keyLines.last().startsWith(u"keyframe 0 steps ")) << keyLines.last().toStdString();

    // The same film rendered exactly: the same views, frame for frame.
    const Outcome exact = render(QStringList{"--view"} + end + look + split("--film 40 --out e-%02d.png"), dir.path());
    ASSERT_EQ(exact.exitCode, 0) << exact.err.toStdString();
    int previousKey = 10;
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        const mb::ViewRecord r =
            mb::readViewFromPng(dir.filePath(QStringLiteral("k-%1.png").arg(k, 2, 10, QLatin1Char('0'))));
        const mb::ViewRecord e =
            mb::readViewFromPng(dir.filePath(QStringLiteral("e-%1.png").arg(k, 2, 10, QLatin1Char('0'))));
        EXPECT_EQ(r.texts, e.texts);
        EXPECT_EQ(r.width, 48u);
        // It says that it is scaled, and from which keyframe: keyframes narrow as the film goes on.
        const QStringList said = r.interpolated.split(u' ');
        ASSERT_GE(said.size(), 7) << r.interpolated.toStdString();
        EXPECT_EQ(said[0], QStringLiteral("keyframe"));
        EXPECT_EQ(said[2], QStringLiteral("96x54"));
        const int key = said[1].toInt();
        EXPECT_LE(key, previousKey);
        EXPECT_GE(key, previousKey - 1);
        previousKey = key;
        EXPECT_EQ(frameLines[k], QStringLiteral("frame %1 keyframe %2").arg(k).arg(key));
        EXPECT_FALSE(r.steps) << "no step total: the frame's points were not iterated";
        EXPECT_TRUE(e.interpolated.isEmpty());
    }
    EXPECT_EQ(previousKey, 0);

    // The end view at twice the size, each 2 x 2 block's mean rounded to nearest: the last frame.
    const Outcome big = render(QStringList{"--view"} + end +
                                   split("--size 96 54 --limit 400 --scheme complex "
                                         "--out big.png"),
                               dir.path());
    ASSERT_EQ(big.exitCode, 0) << big.err.toStdString();
    const QImage key = QImage(dir.filePath(QStringLiteral("big.png"))).convertToFormat(QImage::Format_RGB32);
    const QImage last = QImage(dir.filePath(QStringLiteral("k-39.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(last.size(), QSize(48, 27));
    int differing = 0;
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 48; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb c = key.pixel(2 * x + dx, 2 * y + dy);
                    sum[0] += qRed(c);
                    sum[1] += qGreen(c);
                    sum[2] += qBlue(c);
                }
            const QRgb want = qRgb((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4);
            differing += (last.pixel(x, y) & 0xffffff) != (want & 0xffffff) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);

    // Split by --frames, the same files.
    QTemporaryDir parts;
    for (const char *range : {"0 17", "18 39"}) {
        const Outcome part = render(QStringList{"--view"} + end + look +
                                        split(QStringLiteral("--film 40 --keyframes --out k-%02d.png "
                                                             "--frames ") +
                                              range),
                                    parts.path());
        ASSERT_EQ(part.exitCode, 0) << part.err.toStdString();
    }
    for (int k = 0; k < 40; ++k) {
        const QString name = QStringLiteral("k-%1.png").arg(k, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(bytesOf(parts.filePath(name)), bytesOf(dir.filePath(name))) << k;
    }
}

// Smooth colours are a function of each point's count and last |z|^2 alone, not of the picture
// they are in: a plane point keeps its colour from frame to frame. Frames 0 and 1 of a two-frame
// film (half the width about the same centre; dyadic bounds, so the samples are the same points):
// sample column i of frame 0 is column 2i - 16 of frame 1, and so for the rows. Extended frames,
// and deep ones 2^-60 and 2^-61 wide about i, each with its own reference.
TEST(FilmCliColours, APlanePointKeepsItsSmoothColourFromFrameToFrame)
{
    struct Row {
        const char *name;
        const char *start, *end;
        bool deep;
    } rows[] = {
        {"extended", "-1 -0.5 0.5 0", "-0.875 -0.625 0.375 0.125", false},
        {"deep",
         "-0.0000000000000000004336808689942017736029811203479766845703125 "
         "0.0000000000000000004336808689942017736029811203479766845703125 "
         "1.0000000000000000004336808689942017736029811203479766845703125 "
         "0.9999999999999999995663191310057982263970188796520233154296875",
         "-0.00000000000000000021684043449710088680149056017398834228515625 "
         "0.00000000000000000021684043449710088680149056017398834228515625 "
         "1.00000000000000000021684043449710088680149056017398834228515625 "
         "0.99999999999999999978315956550289911319850943982601165771484375",
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const Outcome o =
            render(split(QStringLiteral("--film 2 --film-start %1 --view %2 --size 32 32 --limit 3000 --scheme complex "
                                        "--colouring smooth --transfer log --density 3 --out c%d.png")
                             .arg(QString::fromLatin1(row.start), QString::fromLatin1(row.end))),
                   dir.path());
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        EXPECT_EQ(o.out.count(QStringLiteral(" undecided ")), row.deep ? 2 : 0) << o.out.toStdString();
        const QImage a = QImage(dir.filePath(QStringLiteral("c0.png"))).convertToFormat(QImage::Format_RGB32);
        const QImage b = QImage(dir.filePath(QStringLiteral("c1.png"))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a.size(), QSize(32, 32));
        QSet<QRgb> colours;
        for (int y = 8; y < 24; ++y)
            for (int x = 8; x < 24; ++x) {
                EXPECT_EQ(a.pixel(x, y), b.pixel(2 * x - 16, 2 * y - 16)) << x << ", " << y;
                colours.insert(a.pixel(x, y));
            }
        EXPECT_GT(colours.size(), 50) << "the points show many colours, not one";
    }
}

TEST(FilmCliArguments, BadArgumentsAreRefusedWithExitStatus2)
{
    struct Row {
        const char *name;
        const char *args;
        const char *mentions;
    };
    const Row rows[] = {
        {"no frame count", "--film", "--film"},
        {"zero frames", "--film 0", "--film"},
        {"frame count not a number", "--film viele", "--film"},
        {"film option without --film", "--frames 0 3", "--frames gehört zu --film"},
        {"start view without --film", "--film-start -2 1 1 -1", "--film-start gehört zu --film"},
        {"start view of three values", "--film 3 --film-start -2 1 1", "--film-start"},
        {"start view that is no number", "--film 3 --film-start -2 x 1 -1", "--film-start: xmax"},
        {"start view of zero width", "--film 3 --film-start 1 1 1 -1", "keine Ausdehnung"},
        {"start view mirrored", "--film 3 --film-start 1 -2 1.6 -1.6", "gespiegelt"},
        {"first frame past the last", "--film 3 --frames 2 1", "--frames LETZTES"},
        {"last frame past the film", "--film 3 --frames 0 3", "--frames LETZTES"},
        {"out without a number", "--film 3 --out film.png", "%0Nd"},
        {"out with two numbers", "--film 3 --out f%d-%03d.png", "genau ein"},
        {"out with a string conversion", "--film 3 --out f%s.png", "%0Nd"},
        {"out padded with blanks", "--film 3 --out f%5d.png", "%0Nd"},
        {"out with a lone percent sign", "--film 3 --out f%.png", "%0Nd"},
        {"out as standard output", "--film 3 --out -", "%0Nd"},
        {"frames and a video", "--film 3 --out f%d.png --video f.mp4", "nicht beides"},
        {"fps without a video", "--film 3 --fps 25", "--fps gehört zu --video"},
        {"crf without a video", "--film 3 --crf 20", "--crf gehört zu --video"},
        {"fps of zero", "--film 3 --size 16 16 --video f.mp4 --fps 0", "--fps"},
        {"fps that is no number", "--film 3 --size 16 16 --video f.mp4 --fps schnell", "--fps"},
        {"crf past 51", "--film 3 --size 16 16 --video f.mp4 --crf 52", "--crf"},
        {"video of an unknown kind", "--film 3 --size 16 16 --video f.avi", ".mp4"},
        {"video of an odd size", "--film 3 --size 161 90 --video f.mp4", "gerade"},
        {"strip of a film", "--film 3 --rows 0 10", "--rows"},
        {"film beside --join", "--join a.png --film 3 --out b.png", "--film"},
        {"limit past the scheme for extended frames", "--film 3 --scheme complex --limit 60000", "--limit"},
        {"keyframes without --film", "--keyframes", "--keyframes gehört zu --film"},
        {"keyframes of a film that zooms out", "--film 3 --film-start -0.1 0.1 0.1 -0.1 --keyframes", "hineinzoomt"},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome o = render(split(QString::fromUtf8(row.args)), dir.path());
        EXPECT_EQ(o.exitCode, 2) << o.err.toStdString();
        EXPECT_TRUE(o.err.startsWith(QStringLiteral("mandelbrot-render: "))) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(row.mentions))) << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

} // namespace

// --aspect fit: a film of square pixels, whose last frame is the end view widened to the frame's
// shape, as --aspect fit renders that view; without the option the end view stays as given.
TEST(FilmCliArguments, AspectFitWidensBothEndsToTheFramesShape)
{
    QTemporaryDir dir;
    const QStringList view = split(QStringLiteral("--view -0.8 -0.7 0.15 0.05 --limit 300 --size 64 36"));
    const Outcome film = render(view + split("--film 3 --aspect fit --out f-%05d.png"), dir.path());
    ASSERT_EQ(film.exitCode, 0) << film.err.toStdString();
    const Outcome still = render(view + split("--aspect fit --out still.png"), dir.path());
    ASSERT_EQ(still.exitCode, 0) << still.err.toStdString();
    const mb::ViewRecord last = mb::readViewFromPng(dir.filePath(QStringLiteral("f-00002.png")));
    const mb::ViewRecord fitted = mb::readViewFromPng(dir.filePath(QStringLiteral("still.png")));
    EXPECT_EQ(last.texts, fitted.texts);
    EXPECT_NE(fitted.texts.xmin, QStringLiteral("-0.8"));
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("f-00002.png"))), QImage(dir.filePath(QStringLiteral("still.png"))));
}
