// Sizes and texts at the edges: bitmaps the system cannot provide, the command-line renderer with
// every kind of export size, and the one coordinate text that does not survive a round trip.

#include "Bitmap.h"
#include "Conversions.h"
#include "Exceptions.h"
#include "ReferenceRender.h"
#include "SystemCpus.h"
#include "SystemMemory.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QDir>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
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
        {200000, 200000, refused},         // 160 GB
        {2147483647, 1, refused},          // 8 GiB in one row
        {2147483647, 2147483647, refused}, // beyond 64 bits of bytes when counted carelessly
        {65536, 65536, refused},           // exactly 2^34 bytes
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
        EXPECT_EQ(sized(row.w, row.h), row.expected);
    }
}

TEST(Robustness, AvailableMemoryIsTheLeastRoomOfEveryLimit)
{
    constexpr int64_t M = int64_t(1) << 20;
    constexpr int64_t G = int64_t(1) << 30;
    constexpr int64_t none = -1;
    constexpr int64_t unknown = std::numeric_limits<int64_t>::max();
    struct Row {
        const char *name;
        MemoryFigures f;
        int64_t expected;
    } rows[] = {
        {"machine only", {16 * G, none, 3 * G, none, 2 * G, none}, 16 * G},
        // 2500 MiB of address space, of which the program's libraries and stacks hold 600 MiB.
        {"address-space limit", {16 * G, 2500 * M, 600 * M, none, G / 2, none}, 1900 * M},
        {"data limit", {16 * G, none, 3 * G, 4 * G, G, none}, 3 * G},
        {"control group", {16 * G, none, 3 * G, none, G, 2 * G}, 2 * G},
        {"the least of three", {16 * G, 8 * G, 2 * G, 4 * G, 3 * G, 5 * G}, G},
        {"limit used up", {16 * G, G, 2 * G, none, 0, none}, 0},
        {"empty control group room", {16 * G, none, 0, none, 0, 0}, 0},
        {"nothing known", {none, none, 0, none, 0, none}, unknown},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(availableMemoryLimit(row.f), row.expected);
    }
}

// A fake mount of control groups: each file's text at its path under the folder.
struct File {
    const char *path, *text;
};
void writeFakeMount(const QTemporaryDir &dir, const std::vector<File> &files)
{
    for (const File &file : files) {
        const QString path = dir.filePath(QString::fromUtf8(file.path));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.text);
    }
}

TEST(Robustness, ControlGroupRoom)
{
    // A fake mount: each row writes its files, then reads the room of the group named in its
    // /proc/self/cgroup text. Missing or malformed files count as no limit.
    struct Row {
        const char *name;
        std::vector<File> files;
        const char *procSelfCgroup;
        int64_t expected;
    } rows[] = {
        {"v2 limit", {{"app/memory.max", "1000000\n"}, {"app/memory.current", "250000\n"}}, "0::/app\n", 750000},
        {"v2 no limit", {{"app/memory.max", "max\n"}, {"app/memory.current", "250000\n"}}, "0::/app\n", -1},
        {"v2 parent binds",
         {{"a/memory.max", "500\n"},
          {"a/memory.current", "100\n"},
          {"a/b/memory.max", "max\n"},
          {"a/b/memory.current", "50\n"}},
         "0::/a/b\n",
         400},
        {"v2 own group binds",
         {{"a/memory.max", "5000\n"},
          {"a/memory.current", "100\n"},
          {"a/b/memory.max", "1000\n"},
          {"a/b/memory.current", "50\n"}},
         "0::/a/b\n",
         950},
        {"v2 in a namespace: root", {{"memory.max", "4096\n"}, {"memory.current", "1024\n"}}, "0::/\n", 3072},
        {"v2 over its limit", {{"app/memory.max", "100\n"}, {"app/memory.current", "300\n"}}, "0::/app\n", 0},
        {"v2 no use readable", {{"app/memory.max", "100\n"}}, "0::/app\n", 100},
        {"v2 hybrid", {{"unified/app/memory.max", "800\n"}, {"unified/app/memory.current", "300\n"}}, "0::/app\n", 500},
        {"v1 limit",
         {{"memory/box/memory.limit_in_bytes", "2000\n"}, {"memory/box/memory.usage_in_bytes", "500\n"}},
         "9:name=systemd:/\n4:memory:/box\n0::/\n",
         1500},
        {"v1 unlimited",
         {{"memory/box/memory.limit_in_bytes", "9223372036854771712\n"}, {"memory/box/memory.usage_in_bytes", "500\n"}},
         "4:memory:/box\n",
         -1},
        {"v1 among other controllers", {{"memory/box/memory.limit_in_bytes", "2000\n"}}, "4:cpu,memory:/box\n", 2000},
        {"v1 and v2, the least",
         {{"memory/box/memory.limit_in_bytes", "2000\n"}, {"app/memory.max", "700\n"}},
         "4:memory:/box\n0::/app\n",
         700},
        {"malformed limit", {{"app/memory.max", "12ab\n"}}, "0::/app\n", -1},
        {"negative limit", {{"app/memory.max", "-5\n"}}, "0::/app\n", -1},
        {"limit beyond 64 bits", {{"app/memory.max", "99999999999999999999\n"}}, "0::/app\n", -1},
        {"empty limit file", {{"app/memory.max", ""}}, "0::/app\n", -1},
        {"group folder missing", {}, "0::/gone\n", -1},
        {"empty cgroup text", {{"memory.max", "100\n"}}, "", -1},
        {"malformed cgroup lines", {{"memory.max", "100\n"}}, "garbage\n:\n", -1},
        {"path leaving the mount", {{"memory.max", "100\n"}}, "0::/../../etc\n", -1},
        {"path with a colon", {{"a:b/memory.max", "300\n"}}, "0::/a:b\n", 300},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        writeFakeMount(dir, row.files);
        EXPECT_EQ(controlGroupRoom(QByteArray(row.procSelfCgroup), dir.path()), row.expected);
    }
}

TEST(Robustness, ControlGroupCpuQuota)
{
    // A fake mount as above: the quota in whole processors, rounded up; 0 for none.
    struct Row {
        const char *name;
        std::vector<File> files;
        const char *procSelfCgroup;
        int expected;
    } rows[] = {
        {"v2 two processors", {{"app/cpu.max", "200000 100000\n"}}, "0::/app\n", 2},
        {"v2 a part rounds up", {{"app/cpu.max", "150000 100000\n"}}, "0::/app\n", 2},
        {"v2 less than one", {{"app/cpu.max", "5000 100000\n"}}, "0::/app\n", 1},
        {"v2 no quota", {{"app/cpu.max", "max 100000\n"}}, "0::/app\n", 0},
        {"v2 parent binds", {{"a/cpu.max", "300000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}}, "0::/a/b\n", 3},
        {"v2 the least", {{"a/cpu.max", "300000 100000\n"}, {"a/b/cpu.max", "100000 100000\n"}}, "0::/a/b\n", 1},
        {"v2 hybrid", {{"unified/app/cpu.max", "400000 100000\n"}}, "0::/app\n", 4},
        {"v1 quota",
         {{"cpu,cpuacct/box/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"}},
         "3:cpu,cpuacct:/box\n",
         3},
        {"v1 no quota",
         {{"cpu/box/cpu.cfs_quota_us", "-1\n"}, {"cpu/box/cpu.cfs_period_us", "100000\n"}},
         "3:cpu:/box\n",
         0},
        {"zero period", {{"app/cpu.max", "100000 0\n"}}, "0::/app\n", 0},
        {"malformed", {{"app/cpu.max", "lots\n"}}, "0::/app\n", 0},
        {"one field", {{"app/cpu.max", "100000\n"}}, "0::/app\n", 0},
        {"group folder missing", {}, "0::/gone\n", 0},
        {"path leaving the mount", {{"cpu.max", "100000 100000\n"}}, "0::/../../etc\n", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        writeFakeMount(dir, row.files);
        EXPECT_EQ(controlGroupCpuQuota(QByteArray(row.procSelfCgroup), dir.path()), row.expected);
    }
}

TEST(Robustness, ThreadsFollowTheAffinityMask)
{
    // Pinned to one processor (as taskset does), the render takes one thread, and the command line's
    // deep render too; the mask is given back afterwards.
    cpu_set_t old;
    ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
    const int before = CPU_COUNT(&old);
    EXPECT_EQ(affinityCpus(), before);
    EXPECT_LE(usableCpus(), before);
    EXPECT_EQ(defaultThreadCount(), usableCpus());
    int first = 0;
    while (!CPU_ISSET(first, &old))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = usableCpus();
    ASSERT_EQ(sched_setaffinity(0, sizeof old, &old), 0);
    EXPECT_EQ(pinned, 1);
}

TEST(Robustness, StreamedRowsStayWithinTheirBudget)
{
    // However many threads are asked for, a streamed picture's rows in flight stay within 64 MiB,
    // with one worker at the least; a picture of common width keeps every thread.
    constexpr qsizetype budget = qsizetype(64) << 20;
    for (const uint32_t width : {1u, 1920u, 20000u, 200000u, 2000000u, 100000000u}) {
        for (const int threads : {1, 2, 15, 64, 100000}) {
            for (const bool colours : {false, true}) {
                SCOPED_TRACE(testing::Message() << width << " wide, " << threads << " threads, colours " << colours);
                const int workers = streamThreads(threads, 1000000, width, colours);
                EXPECT_GE(workers, 1);
                EXPECT_LE(workers, threads);
                const qsizetype bytes = streamBytesPerColumn(threads, 1000000, width, colours) * qsizetype(width + 1);
                if (workers > 1) {
                    EXPECT_LE(bytes, budget + (qsizetype(1) << 20) + 2 * qsizetype(width + 1) * 4);
                }
                if (width <= 1920 && threads <= 64) {
                    EXPECT_EQ(workers, threads);
                }
            }
        }
    }
    EXPECT_EQ(streamThreads(64, 3, 1920), 3) << "no more workers than rows";
}

TEST(Robustness, BitmapLimitFollowsTheProcessLimits)
{
    // Lowering the soft limit to 256 MiB above what is in use leaves about that much room, so a
    // bitmap may take half of it: 20 MB pass, 200 MB are refused. The hard limit stays, so
    // the old soft limit can be set back.
    struct Row {
        const char *name;
        int resource;
        const char *statusField;
    } rows[] = {{"RLIMIT_AS", RLIMIT_AS, "VmSize:"}, {"RLIMIT_DATA", RLIMIT_DATA, "VmData:"}};
    constexpr int64_t room = int64_t(256) << 20;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        int64_t used = -1;
        QFile status(QStringLiteral("/proc/self/status"));
        ASSERT_TRUE(status.open(QIODevice::ReadOnly));
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(row.statusField))
                used = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        ASSERT_GT(used, 0);
        rlimit old{};
        ASSERT_EQ(getrlimit(row.resource, &old), 0);
        if (old.rlim_max != RLIM_INFINITY && old.rlim_max < rlim_t(used + room))
            GTEST_SKIP() << "hard limit too low to try";
        rlimit capped = old;
        capped.rlim_cur = rlim_t(used + room);
        ASSERT_EQ(setrlimit(row.resource, &capped), 0);
        const int64_t available = availableMemoryLimit();
        const std::optional<QSize> small = sized(2500, 2000);  // 20 MB
        const std::optional<QSize> large = sized(10000, 5000); // 200 MB
        ASSERT_EQ(setrlimit(row.resource, &old), 0);
        EXPECT_GT(available, room - room / 4);
        EXPECT_LE(available, room);
        EXPECT_EQ(small, QSize(2500, 2000));
        EXPECT_EQ(large, std::nullopt);
        EXPECT_GT(availableMemoryLimit(), 2 * room); // set back
    }
}

TEST(Robustness, LongTextsShortenedInTheBox)
{
    // The exception keeps the whole text; the box shows texts longer than 221 characters as the
    // first 200, "…" and the last 20, never splitting a character outside the basic plane.
    const QString a200(200, u'a');
    const QString z20(20, u'z');
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // U+1D11E, two UTF-16 units
    struct Row {
        const char *name;
        QString text, shown;
    } rows[] = {
        {"empty", QString(), QString()},
        {"221 characters stay whole", a200 + u'm' + z20, a200 + u'm' + z20},
        {"222 are shortened", a200 + QStringLiteral("mm") + z20, a200 + u'…' + z20},
        {"a megabyte", a200 + QString(1 << 20, u'm') + z20, a200 + u'…' + z20},
        {"pair across the head's end", QString(199, u'a') + clef + QString(40, u'm') + z20,
         QString(199, u'a') + u'…' + z20},
        {"pair across the tail's start", a200 + QString(40, u'm') + clef + QString(19, u'z'),
         a200 + u'…' + QString(19, u'z')},
        {"pair inside the tail", a200 + QString(40, u'm') + QString(10, u'z') + clef + QString(8, u'z'),
         a200 + u'…' + QString(10, u'z') + clef + QString(8, u'z')},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shortenedText(row.text), row.shown);
        const EConvertError e = EConvertError::notAFloat(row.text);
        EXPECT_EQ(e.message(), QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(row.text));
        EXPECT_EQ(e.shownMessage(), QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(row.shown));
        EXPECT_EQ(EConvertError::notAnInteger(row.text).shownMessage(),
                  QStringLiteral("'%1' ist kein gültiger Integerwert").arg(row.shown));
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
        // A poster of 200000 x 200000 streams in little memory and renders (for hours); a row too
        // wide for the memory is what is refused now.
        {"2147483647", "1", 1, "Systemressourcen erschöpft."},
        {"2147483647", "2147483647", 1, "Systemressourcen erschöpft."},
        {"2147483648", "1", 2, "--size W muss eine ganze Zahl sein"},
        {"1.5", "1", 2, "--size W muss eine ganze Zahl sein"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
        QFile::remove(out);
        QProcess p;
        p.start(QStringLiteral(MB_RENDER_TOOL), {QStringLiteral("--size"), QString::fromUtf8(row.w),
                                                 QString::fromUtf8(row.h), QStringLiteral("--out"), out});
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
        referenceRenderView(state, expected,
                            RenderInput{mbtest::view("-2", "1", "1.6", "-1.6"), 50, NumberFormat{u'.'}, palette.get()},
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
    // A display number no X server of this machine has: neither its socket nor its lock file.
    int free = 77;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(free)))
        ++free;
    const std::string absent = ":" + std::to_string(free);
    const std::string noServer = "die Anzeige '" + absent + "' lässt sich nicht öffnen";
    struct Row {
        const char *name;
        std::vector<std::pair<const char *, const char *>> set; // a null value: unset
        std::string cause;
    } rows[] = {
        {"no DISPLAY", {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}}, "DISPLAY ist nicht gesetzt"},
        {"empty DISPLAY", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", nullptr}}, "DISPLAY ist nicht gesetzt"},
        {"no X server there", {{"DISPLAY", absent.c_str()}, {"WAYLAND_DISPLAY", nullptr}}, noServer},
        {"only a Wayland name",
         {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", "wayland-77"}},
         "DISPLAY ist nicht gesetzt (WAYLAND_DISPLAY='wayland-77' wird nicht genutzt)"},
        {"xcb asked for", {{"DISPLAY", absent.c_str()}, {"QT_QPA_PLATFORM", "xcb"}}, noServer},
        {"unknown platform",
         {{"QT_QPA_PLATFORM", "no-such-platform"}},
         "die Plattform 'no-such-platform' (QT_QPA_PLATFORM) lässt sich nicht starten"},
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
        EXPECT_TRUE(err.startsWith(QStringLiteral("mandelbrot: keine Anzeige gefunden: ") +
                                   QString::fromStdString(row.cause) +
                                   QStringLiteral(". Starten Sie es auf einer grafischen Oberfläche")))
            << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}
#endif
