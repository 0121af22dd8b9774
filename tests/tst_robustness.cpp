// Sizes and texts at the edges: bitmaps the system cannot provide, the command-line renderer with
// every kind of export size, and the one coordinate text that does not survive a round trip.

#include "Bitmap.h"
#include "Conversions.h"
#include "Exceptions.h"
#include "ReferenceRender.h"
#include "TestSupport.h"

#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

using namespace mb;

namespace {

// The bitmap's size after setting width then height, or nullopt when it was refused.
std::optional<QSize> sized(int width, int height)
{
    TBitmap b;
    try {
        b.setWidth(width);
        b.setHeight(height);
    } catch (const EOutOfResources &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Systemressourcen erschöpft."));
        return std::nullopt;
    }
    EXPECT_EQ(b.hasPixels(), width > 0 && height > 0);
    if (b.hasPixels()) {
        EXPECT_EQ(b.image().size(), QSize(width, height));
    }
    return QSize(b.width(), b.height());
}

} // namespace

TEST(Robustness, BitmapSizes)
{
    const std::optional<QSize> refused;
    struct Row {
        int w, h;
        std::optional<QSize> expected;
    } rows[] = {
        {0, 0, QSize(0, 0)},
        {0, 500, QSize(0, 500)},
        {1, 1, QSize(1, 1)},
        {7, 3, QSize(7, 3)},
        {-1, 5, refused},
        {5, -1, refused},
        {INT32_MIN, INT32_MIN, refused},
        {200000, 200000, refused},        // 160 GB
        {2147483647, 1, refused},         // 8 GiB in one row
        {2147483647, 2147483647, refused}, // beyond 64 bits of bytes when counted carelessly
        {65536, 65536, refused},           // exactly 2^34 bytes
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
        EXPECT_EQ(sized(row.w, row.h), row.expected);
    }
}

TEST(Robustness, LowestNormalTextIsTheOneRoundTripLoss)
{
    // 2^-16382 and the magnitudes just above it are written with 15 digits that lie below 2^-16382:
    // the text reads back as a denormal value, which is written "0". The next 15-digit text up
    // comes back whole.
    const NumberFormat point{u'.'};
    const QString lowest = FloatToStr(LDBL_MIN, point);
    ASSERT_EQ(lowest, QStringLiteral("3.36210314311209E-4932"));
    const Extended back = StrToFloat(lowest, point);
    EXPECT_EQ(std::fpclassify(back), FP_SUBNORMAL);
    EXPECT_EQ(FloatToStr(back, point), QStringLiteral("0"));
    const QString next = QStringLiteral("3.3621031431121E-4932");
    EXPECT_EQ(FloatToStr(StrToFloat(next, point), point), next);
}

#ifdef MB_RENDER_TOOL
TEST(Robustness, CommandLineExportSizes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("picture.png"));
    const auto palette = mbtest::paletteFor(Scheme::Simple);
    struct Row {
        const char *w, *h;
        int exitCode;
        const char *stderrText; // the program's message, for a failed render
    } rows[] = {
        {"0", "500", 1, "Gleitkommadivision durch Null"},
        {"500", "0", 1, "Gleitkommadivision durch Null"},
        {"-1", "500", 1, "Systemressourcen erschöpft."},
        {"500", "-500", 1, "Systemressourcen erschöpft."},
        {"1", "1", 0, ""},
        {"37", "5", 0, ""},
        {"200000", "200000", 1, "Systemressourcen erschöpft."},
        {"2147483647", "2147483647", 1, "Systemressourcen erschöpft."},
        {"2147483648", "1", 2, "--size width must be an integer"},
        {"1.5", "1", 2, "--size width must be an integer"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
        QFile::remove(out);
        QProcess p;
        p.start(QStringLiteral(MB_RENDER_TOOL),
                {QStringLiteral("--size"), QString::fromUtf8(row.w), QString::fromUtf8(row.h), QStringLiteral("--out"), out});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        ASSERT_EQ(p.exitCode(), row.exitCode) << err.toStdString();
        if (row.exitCode != 0) {
            EXPECT_TRUE(err.startsWith(QString::fromUtf8(row.stderrText)) ||
                        err.contains(QStringLiteral(": ") + QString::fromUtf8(row.stderrText)))
                << err.toStdString();
            EXPECT_FALSE(QFile::exists(out));
            continue;
        }
        // The picture and the total are those of the plain one-thread render of the same view.
        RenderState state;
        TBitmap expected;
        expected.setWidth(QString::fromUtf8(row.w).toInt());
        expected.setHeight(QString::fromUtf8(row.h).toInt());
        referenceRenderView(state, expected, RenderInput{mbtest::view("-2", "1", "1.6", "-1.6"), 50, NumberFormat{u'.'},
                                                         palette.get()},
                            true);
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                  QStringLiteral("steps %1").arg(state.insgesamt));
        EXPECT_EQ(mbtest::pictureDigest(QImage(out)), mbtest::pictureDigest(expected.image()));
    }
}
#endif

#ifdef MB_WINDOW_PROGRAM
TEST(Robustness, NoDisplay)
{
    // Each row takes the display away in another way; the window program must say so on one line
    // and end with exit code 1, never with Qt's fatal message and an abort.
    struct Row {
        const char *name;
        std::vector<std::pair<const char *, const char *>> set; // a null value: unset
        const char *cause;
    } rows[] = {
        {"no DISPLAY", {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}}, "DISPLAY is not set"},
        {"empty DISPLAY", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", nullptr}}, "DISPLAY is not set"},
        {"no X server there", {{"DISPLAY", ":77"}, {"WAYLAND_DISPLAY", nullptr}}, "cannot open display ':77'"},
        {"only a Wayland name", {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", "wayland-77"}},
         "DISPLAY is not set (WAYLAND_DISPLAY='wayland-77' was not used)"},
        {"xcb asked for", {{"DISPLAY", ":77"}, {"QT_QPA_PLATFORM", "xcb"}}, "cannot open display ':77'"},
        {"unknown platform", {{"QT_QPA_PLATFORM", "no-such-platform"}},
         "the platform 'no-such-platform' (QT_QPA_PLATFORM) could not be started"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const auto &[name, value] : row.set) {
            if (value)
                env.insert(QString::fromUtf8(name), QString::fromUtf8(value));
            else
                env.remove(QString::fromUtf8(name));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MB_WINDOW_PROGRAM), {});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith(QStringLiteral("mandelbrot: no display found: ") + QString::fromUtf8(row.cause) +
                                   QStringLiteral(". Run it on a graphical desktop")))
            << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}
#endif
