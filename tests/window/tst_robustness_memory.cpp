// The window's memory: wide exports under an address-space cap end in the error box instead of an
// abort, and what a wide export took is given back once its picture has been handed over.
// Slow cases on a busy machine, so they have their own test program with a longer time limit.

#include "Unit1.h"

#include "ReferenceRender.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const QString resources = QStringLiteral("Systemressourcen erschöpft.");

// A "Vm..." figure of /proc/self/status, in bytes.
int64_t processFigure(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

class WindowMemory : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow();
        form->Button3->click(); // simple scheme, limit 50
        mb::RenderState state;
        mb::TBitmap screen;
        screen.setWidth(500);
        screen.setHeight(500);
        mb::referenceRenderView(state, screen, {startView, 50, mb::NumberFormat{u'.'}, unit1().palette.get()}, true);
        startTotal = state.insgesamt;
    }

    // One Start with the export box ticked at the given size.
    void exportAt(QSize size)
    {
        setBoundFields(startView);
        form->CheckBox1->setChecked(true);
        form->Edit6->setText(QString::number(size.width()));
        form->Edit7->setText(QString::number(size.height()));
        mbtest::errorBoxes.clear();
        form->Button1->click();
    }

    // A normal Start on the starting view, without export, must complete without an error box.
    void expectNormalStartWorks()
    {
        setBoundFields(startView);
        form->CheckBox1->setChecked(false);
        mbtest::errorBoxes.clear();
        form->Button1->click();
        EXPECT_TRUE(mbtest::errorBoxes.empty()) << mbtest::errorBoxes.join(u'\n').toStdString();
        EXPECT_EQ(form->Label3->text(), QString::number(startTotal));
        EXPECT_FALSE(form->Label2->isVisible());
    }

    const mb::BoundTexts startView = mbtest::view("-2", "1", "1.6", "-1.6");
    int64_t startTotal = 0;
};

// Export sizes tried under a memory limit 1 GiB above what the window takes: the three wide ones
// need more working memory than that (a row's points in extended precision) and end in the
// resource box, the last one completes.
const std::vector<QSize> cappedExports = {{30000000, 3}, {60000000, 1}, {1, 60000000}, {1000000, 3}};
const char *const cappedChild = "MB_TEST_MEMORY_CAP_CHILD";

} // namespace

// Runs only inside the child process that WindowUnderMemoryCap starts under the limit.
TEST_F(WindowMemory, CappedExports)
{
    if (qEnvironmentVariableIsEmpty(cappedChild))
        GTEST_SKIP() << "runs in the child process of WindowUnderMemoryCap";
    for (const QSize &size : cappedExports) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        QElapsedTimer clock;
        clock.start();
        exportAt(size);
        std::printf("%d x %d under the cap: %lld ms\n", size.width(), size.height(), (long long)clock.elapsed());
        if (size.width() * int64_t(size.height()) <= 3000000) {
            EXPECT_TRUE(mbtest::errorBoxes.empty()) << mbtest::errorBoxes.join(u'\n').toStdString();
            EXPECT_EQ(QGuiApplication::clipboard()->image().size(), size);
        } else {
            EXPECT_EQ(mbtest::errorBoxes, QStringList{resources});
            EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
        }
        EXPECT_EQ(unit1().exportbild, nullptr);
        QGuiApplication::clipboard()->clear();
        expectNormalStartWorks();
    }
}

TEST(WindowMemoryCap, WindowUnderMemoryCap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any cap leaves";
#endif
    // The window in a child process whose address space is capped (as by "ulimit -v") at 1 GiB
    // above what this process, the same program with a window open, takes now: wide exports must
    // end in the error box, never abort, and the window must still render afterwards.
    const int64_t used = processFigure("VmSize:");
    ASSERT_GT(used, 0);
    const rlim_t cap = rlim_t(used + (int64_t(1) << 30));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(cappedChild), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([cap] {
        const rlimit limit{cap, cap};
        setrlimit(RLIMIT_AS, &limit);
    });
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=WindowMemory.CappedExports")});
    ASSERT_TRUE(child.waitForFinished(200000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
    std::printf("%s", output.toLocal8Bit().constData());
}

TEST_F(WindowMemory, GivenBackAfterWideExports)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer holds freed memory back in its quarantine";
#endif
    // Resident memory before and after each wide export, once its picture is on the clipboard.
    // A first small export and render settle what the window keeps anyway.
    exportAt(QSize(500, 500));
    ASSERT_TRUE(mbtest::errorBoxes.empty());
    for (const QSize size : {QSize(20000000, 1), QSize(60000000, 1)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const int64_t before = processFigure("VmRSS:");
        exportAt(size);
        ASSERT_TRUE(mbtest::errorBoxes.empty()) << mbtest::errorBoxes.join(u'\n').toStdString();
        EXPECT_EQ(QGuiApplication::clipboard()->image().size(), size);
        const int64_t after = processFigure("VmRSS:");
        std::printf("%d x %d: resident %.1f MB before, %.1f MB after the hand-over\n", size.width(), size.height(),
                    before / 1e6, after / 1e6);
        EXPECT_LT(after - before, int64_t(8) << 20);
    }
}
