// "Zoomfilm speichern …": the film from the start view to the fields' view, frame for frame the
// command line's `--film` video of that view; Esc stops it and leaves no file; what cannot be
// done is said before the file name is asked for.

#include "Exceptions.h"
#include "FileDialog.h"
#include "RunGuard.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

bool haveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

#define NEED_FFMPEG()                                                                                                  \
    do {                                                                                                               \
        if (!haveFfmpeg()) {                                                                                           \
            if (qEnvironmentVariable("CI") == QStringLiteral("true"))                                                  \
                FAIL() << "ffmpeg is needed (scripts/deps.sh installs it)";                                            \
            GTEST_SKIP() << "ffmpeg is not installed (scripts/deps.sh installs it)";                                   \
        }                                                                                                              \
    } while (false)

// The frames of a video as ffmpeg decodes them, RGB bytes one frame after the other.
QByteArray decoded(const QString &video)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

class FilmWindow : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow(mb::NumberFormat{u','});
        ASSERT_TRUE(dir.isValid());
        mb::setFileDialogPresenter([this](QWidget *, const mb::FileRequest &request) {
            captions << request.caption;
            return dir.filePath(QStringLiteral("film.mp4"));
        });
        film->askLength = [this]() -> std::optional<mb::Film::Length> {
            ++asked;
            return length;
        };
    }
    void TearDown() override
    {
        mb::setFileDialogPresenter({});
        closeWindow();
    }
    QAction *entry()
    {
        for (QAction *a : form->Programm1->actions())
            if (a->text() == QStringLiteral("Zoomfilm speichern …"))
                return a;
        return nullptr;
    }

    QTemporaryDir dir;
    QStringList captions;
    std::optional<mb::Film::Length> length = mb::Film::Length{1, 6};
    int asked = 0;
};

TEST_F(FilmWindow, SitsBelowPosterSpeichern)
{
    QStringList texts;
    for (QAction *a : form->Programm1->actions())
        if (!a->isSeparator())
            texts << a->text().section(u'\t', 0, 0);
    EXPECT_EQ(texts.indexOf(QStringLiteral("Zoomfilm speichern …")),
              texts.indexOf(QStringLiteral("Poster speichern …")) + 1);
}

// Six frames to a view 1e-22 wide about i, the later ones deep: the video's frames are those of
// the command line's film of the same view.
TEST_F(FilmWindow, IsTheCommandLinesFilm)
{
    NEED_FFMPEG();
    form->Button4->click(); // complex
    setBoundFields(mbtest::view("-0,00000000000000000000005", "0,00000000000000000000005",
                                "1,000000000000000000000028125", "0,999999999999999999999971875"));
    form->Edit6->setText(QStringLiteral("32"));
    form->Edit7->setText(QStringLiteral("18"));
    entry()->trigger();
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(captions, QStringList({QStringLiteral("Zoomfilm speichern")}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("film.mp4")}));

    QProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.start(QStringLiteral(MB_RENDER_TOOL),
              {"--film", "6", "--view", "-0.00000000000000000000005", "0.00000000000000000000005",
               "1.000000000000000000000028125", "0.999999999999999999999971875", "--scheme", "complex", "--limit",
               QString::number(form->renderInput().limit), "--size", "32", "18", "--video", "cli.mp4", "--fps", "6"});
    ASSERT_TRUE(cli.waitForFinished(120000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(cli.readAllStandardOutput().contains("undecided")) << "some frames are deep";
    const QByteArray window = decoded(dir.filePath(QStringLiteral("film.mp4")));
    EXPECT_EQ(window.size(), 6 * 32 * 18 * 3);
    EXPECT_TRUE(window == decoded(dir.filePath(QStringLiteral("cli.mp4"))));
}

// Esc during the run: the caption shows the share of the film, then no file is written and an old
// one stays as it was, with nothing left beside it.
TEST_F(FilmWindow, EscStopsWithoutAFile)
{
    NEED_FFMPEG();
    form->Button4->click();
    form->Edit6->setText(QStringLiteral("640"));
    form->Edit7->setText(QStringLiteral("360"));
    length = mb::Film::Length{60, 30};
    const QString path = dir.filePath(QStringLiteral("film.mp4"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alt");
    }
    QString captionDuring;
    bool pressed = false;
    auto *timer = new QTimer(form.get());
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        if (!mb::RunGuard::running() || !form->windowTitle().contains(u'%'))
            return;
        timer->stop();
        captionDuring = form->windowTitle();
        pressed = true;
        QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    });
    timer->start();
    entry()->trigger();
    ASSERT_TRUE(pressed) << "the run ended before it showed its share";
    EXPECT_TRUE(captionDuring.endsWith(u'%')) << captionDuring.toStdString();
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("alt"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("film.mp4")}));
    EXPECT_FALSE(mb::RunGuard::running());
}

// What cannot be done is said before the file name and the length are asked for, and nothing is
// written.
TEST_F(FilmWindow, RefusedUpFront)
{
    QTemporaryDir noFfmpeg;
    const QByteArray path = qgetenv("PATH");
    struct Row {
        const char *name;
        const char *width, *height;
        bool hideFfmpeg;
        const char *mentions;
    } rows[] = {
        {"odd width", "31", "18", false, "gerade Breite und Höhe"},
        {"too wide for the memory", "2147483646", "2", false, "Systemressourcen"},
        {"no ffmpeg on the search path", "32", "18", true, "ffmpeg"},
    };
    form->Button4->click();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        mbtest::errorBoxes.clear();
        form->Edit6->setText(QString::fromLatin1(row.width));
        form->Edit7->setText(QString::fromLatin1(row.height));
        if (row.hideFfmpeg)
            qputenv("PATH", noFfmpeg.path().toLocal8Bit());
        entry()->trigger();
        qputenv("PATH", path);
        ASSERT_EQ(mbtest::errorBoxes.size(), 1);
        EXPECT_TRUE(mbtest::errorBoxes.first().contains(QString::fromUtf8(row.mentions)))
            << mbtest::errorBoxes.first().toStdString();
    }
    EXPECT_TRUE(captions.isEmpty()) << "no file dialog";
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
