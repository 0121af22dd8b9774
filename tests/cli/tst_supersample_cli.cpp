// mandelbrot-render --supersample N as a user runs it: the picture is the box filter of the one
// --size N times as large renders (worked out here from that file's pixels), with its step total,
// in both precisions; threads, strips, --from and films keep the bytes; bad values are refused.

#include "PngFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What one finished run leaves to check: its exit code and both output streams, decoded as UTF-8
// so that the German messages can be searched.
struct Outcome {
    int exitCode = -1;
    QString out, err;
};

Outcome render(const QStringList &args, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(MB_RENDER_TOOL), args);
    EXPECT_TRUE(p.waitForFinished(120000)) << args.join(u' ').toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Empty parts are dropped, so doubled spaces do no harm, but an empty argument or one holding a
// space cannot be passed this way. Such lists are built by hand.
QStringList split(const QString &s)
{
    return s.split(u' ', Qt::SkipEmptyParts);
}

// Takes the encoded file whole, so comparing two results also covers whatever the PNG stores
// beside its pixels. A file that cannot be opened is a recorded failure and yields an empty array.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The picture box-filtered: each n x n block's channels summed and divided, halves up.
QImage boxFiltered(const QImage &fine, int n)
{
    // The division leaves no remainder as long as the fine picture was rendered at exactly n times
    // the target size, as the callers do.
    QImage out(fine.width() / n, fine.height() / n, QImage::Format_RGB32);
    const int count = n * n;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const QRgb c = fine.pixel(x * n + i, y * n + j);
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                }
            // Adding half the count before the truncating division does the rounding: for n = 2 a
            // sum of 2 gives (2 + 2) / 4 = 1, a sum of 1 gives 3 / 4 = 0. Even at n = 16 a
            // channel's sum stays at 255 * 256 = 65280, well inside an int.
            out.setPixel(x, y, qRgb((r + count / 2) / count, (g + count / 2) / count, (b + count / 2) / count));
        }
    return out;
}

// QImage's == needs both sides in one format, so the file's picture is brought to the format
// boxFiltered produces.
QImage pixelsOf(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

struct Case {
    const char *name;
    QString options; // view, limit, colouring, precision
};

// The order matters: ThreadsStripsAndFromKeepTheBytes picks entries 1 and 2 by index. The deep
// bands view names no precision, because its edges differ from -2 far beyond the digits an
// extended value holds; the deep smooth one has to ask for it.
const Case cases[] = {
    {"extended bands", QStringLiteral("--view -0.7454 -0.7446 0.1131 0.1125 --limit 900 --scheme complex")},
    {"extended smooth",
     QStringLiteral("--view -0.7454 -0.7446 0.1131 0.1125 --limit 900 --scheme complex --colouring smooth "
                    "--transfer log --density 3")},
    {"deep bands", QStringLiteral("--view -2.000000000000000000000000000000500000000 "
                                  "-1.999999999999999999999999999999500000000 "
                                  "0.000000000000000000000000000001000000000 "
                                  "0.000000000000000000000000000000250000000 --limit 3000 --scheme complex")},
    {"deep smooth",
     QStringLiteral("--view -0.7454 -0.7446 0.1131 0.1125 --limit 900 --scheme complex --precision deep --colouring "
                    "smooth")},
};

TEST(SupersampleCli, IsTheBoxFilterOfTheRenderAtNTimesTheSize)
{
    QTemporaryDir dir;
    for (const Case &c : cases)
        for (int n : {2, 3}) {
            SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(n));
            // With n = 3 this renders 72 x 54 pixels, which the filter brings down to the 24 x 18
            // of the supersampled run.
            const Outcome fine =
                render(split(c.options) + split(QStringLiteral("--size %1 %2 --out fine.png").arg(24 * n).arg(18 * n)),
                       dir.path());
            ASSERT_EQ(fine.exitCode, 0) << fine.err.toStdString();
            const Outcome sampled =
                render(split(c.options) + split(QStringLiteral("--size 24 18 --supersample %1 --out aa.png").arg(n)),
                       dir.path());
            ASSERT_EQ(sampled.exitCode, 0) << sampled.err.toStdString();
            EXPECT_EQ(sampled.out, fine.out); // the same "steps N" (and "undecided N")
            EXPECT_TRUE(pixelsOf(dir.filePath("aa.png")) == boxFiltered(pixelsOf(dir.filePath("fine.png")), n));
            // The count must be in the file itself, since a later --from has nothing else to take
            // it from.
            EXPECT_EQ(mb::readViewFromPng(QFile::encodeName(dir.filePath("aa.png"))).supersample, n);
        }
}

TEST(SupersampleCli, ThreadsStripsAndFromKeepTheBytes)
{
    QTemporaryDir dir;
    for (const Case &c : {cases[1], cases[2]}) {
        SCOPED_TRACE(c.name);
        const QStringList base = split(c.options) + split("--size 31 20 --supersample 3");
        ASSERT_EQ(render(base + split("--threads 1 --out one.png"), dir.path()).exitCode, 0);
        const QByteArray whole = bytesOf(dir.filePath("one.png"));
        ASSERT_EQ(render(base + split("--threads 5 --out five.png"), dir.path()).exitCode, 0);
        EXPECT_EQ(bytesOf(dir.filePath("five.png")), whole);
        ASSERT_EQ(render(base + split("--rows 0 6 --out s0.png"), dir.path()).exitCode, 0);
        ASSERT_EQ(render(base + split("--rows 7 19 --out s1.png"), dir.path()).exitCode, 0);
        // The strips are named bottom first, so the join has to place them by the rows they carry.
        // Rows 0 to 6 and 7 to 19, both ends included, make up the 20 of the picture.
        const Outcome joined = render(split("--join s1.png s0.png --out joined.png"), dir.path());
        ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
        EXPECT_EQ(bytesOf(dir.filePath("joined.png")), whole);
        // The file carries the samples: --from renders it again as it is.
        ASSERT_EQ(render(split("--from one.png --out again.png"), dir.path()).exitCode, 0);
        EXPECT_EQ(bytesOf(dir.filePath("again.png")), whole);
    }
    // Strips of another supersampling are another picture: the join refuses them.
    ASSERT_EQ(render(split(cases[1].options) + split("--size 31 20 --rows 0 6 --out plain.png"), dir.path()).exitCode,
              0);
    // Replaces the s1.png left by the loop's last case, so that supersampling is the only setting
    // in which the two strips differ.
    ASSERT_EQ(
        render(split(cases[1].options) + split("--size 31 20 --supersample 3 --rows 7 19 --out s1.png"), dir.path())
            .exitCode,
        0);
    EXPECT_EQ(render(split("--join plain.png s1.png --out mixed.png"), dir.path()).exitCode, 1);
}

TEST(SupersampleCli, FilmFramesAreTheViewsOfTheirTexts)
{
    QTemporaryDir dir;
    const Outcome film = render(split("--film 3 --view -0.7454 -0.7446 0.1131 0.1125 --limit 300 --size 20 16 "
                                      "--supersample 2 --out f-%05d.png"),
                                dir.path());
    ASSERT_EQ(film.exitCode, 0) << film.err.toStdString();
    const mb::ViewRecord middle = mb::readViewFromPng(QFile::encodeName(dir.filePath("f-00001.png")));
    EXPECT_EQ(middle.supersample, 2);
    // The edge texts go back exactly as read from the frame, without passing through a number that
    // could round them.
    const Outcome one = render({"--view", middle.texts.xmin, middle.texts.xmax, middle.texts.ymax, middle.texts.ymin,
                                "--limit", "300", "--size", "20", "16", "--supersample", "2", "--out", "one.png"},
                               dir.path());
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_TRUE(pixelsOf(dir.filePath("one.png")) == pixelsOf(dir.filePath("f-00001.png")));
}

// Without --precision the engine is the one the grid of the samples needs: 3e-17 wide at -1.5,
// 30 pixels keep their columns apart in extended precision, 480 samples do not.
TEST(SupersampleCli, TheSamplesGridChoosesTheEngine)
{
    QTemporaryDir dir;
    // Near -1.5 neighbouring extended values lie 2^-63, about 1.1e-19, apart. Thirty columns are
    // 1e-18 wide each and stay distinct; 480 are 6.25e-20 wide, so neighbours would fall together.
    const QStringList view = split("--view -1.5 -1.49999999999999997 0.00000000000000003 0 --limit 200");
    const Outcome plain = render(view + split("--size 30 30 --out plain.png"), dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_FALSE(plain.err.contains("Hinweis")) << plain.err.toStdString();
    const Outcome sampled = render(view + split("--size 30 30 --supersample 16 --out aa.png"), dir.path());
    ASSERT_EQ(sampled.exitCode, 0) << sampled.err.toStdString();
    EXPECT_TRUE(sampled.err.contains("tief gerechnet")) << sampled.err.toStdString();
    EXPECT_EQ(mb::readViewFromPng(QFile::encodeName(dir.filePath("aa.png"))).precision, QStringLiteral("deep"));
    // No precision is named here either: 480 is 30 * 16, so this run faces the same grid as the
    // samples.
    const Outcome fine = render(view + split("--size 480 480 --out fine.png"), dir.path());
    ASSERT_EQ(fine.exitCode, 0) << fine.err.toStdString();
    EXPECT_EQ(sampled.out, fine.out);
    EXPECT_TRUE(pixelsOf(dir.filePath("aa.png")) == boxFiltered(pixelsOf(dir.filePath("fine.png")), 16));
}

TEST(SupersampleCli, BadValuesAreRefused)
{
    QTemporaryDir dir;
    // The range ends at 16, which the test above renders, so 0 and 17 are its nearest outsiders.
    // The empty text must reach the program as an argument of its own.
    for (const char *value : {"0", "17", "-2", "zwei", ""}) {
        const Outcome o = render({"--supersample", value, "--size", "4", "4"}, dir.path());
        EXPECT_EQ(o.exitCode, 2) << value;
        EXPECT_TRUE(o.err.contains("--supersample")) << value << ": " << o.err.toStdString();
    }
    const Outcome keyed = render(split("--film 3 --keyframes --supersample 2 --size 8 8 --out k-%05d.png"), dir.path());
    EXPECT_EQ(keyed.exitCode, 2);
    EXPECT_TRUE(keyed.err.contains("--supersample")) << keyed.err.toStdString();
    // A grid of samples past the sizes there are is memory, said with the size.
    const Outcome wide = render(split("--size 2000000000 2 --supersample 4 --out w.png"), dir.path());
    // The width alone fits 32 bits, but 2000000000 * 4 samples do not. Exit code 1 marks a failed
    // render, unlike the 2 for refused arguments.
    EXPECT_EQ(wide.exitCode, 1);
    EXPECT_TRUE(wide.err.contains("--size 2000000000 2")) << wide.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("w.png")));
}

} // namespace
