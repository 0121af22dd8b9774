// "Zoomfilm speichern …": the film from the start view to the fields' view, frame for frame the
// command line's `--film` video of that view; Esc stops it and leaves no file; what cannot be
// done is said before the file name is asked for.

#include "Exceptions.h"
#include "FileDialog.h"
#include "Film.h"
#include "PngFile.h"
#include "RunGuard.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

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
            return dir.filePath(answer);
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
    QString answer = QStringLiteral("film.mp4"); // the name the file dialog gives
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
    const auto escape = escapeDuringRun();
    entry()->trigger();
    ASSERT_TRUE(escape->pressed) << "the run ended before it showed its share";
    EXPECT_TRUE(escape->caption.endsWith(u'%')) << escape->caption.toStdString();
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("alt"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("film.mp4")}));
    EXPECT_FALSE(mb::RunGuard::running());
}

// What cannot be done is said before anything is written and, where the name does not matter,
// before it is asked for; a video's own needs (ffmpeg, an even size) once the name says it is one,
// before the length is asked for. Numbered PNGs need neither.
TEST_F(FilmWindow, RefusedUpFront)
{
    QTemporaryDir noFfmpeg;
    const QByteArray path = qgetenv("PATH");
    struct Row {
        const char *name;
        const char *width, *height;
        bool hideFfmpeg;
        const char *file;
        const char *mentions; // nullptr: not refused
        bool asksName;
    } rows[] = {
        {"too wide for the memory", "2147483646", "2", false, "film.mp4", "Systemressourcen", false},
        {"odd width for a video", "31", "18", false, "film.mp4", "gerade Breite und Höhe", true},
        {"no ffmpeg on the search path", "32", "18", true, "film.mp4", "ffmpeg", true},
        {"not a video's or picture's name", "32", "18", false, "film.avi", ".png", true},
        {"odd width as PNGs", "31", "17", false, "film.png", nullptr, true},
        {"no ffmpeg, as PNGs", "32", "18", true, "film.png", nullptr, true},
    };
    form->Button4->click();
    length = std::nullopt; // a film not refused ends when the length is asked for
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        mbtest::errorBoxes.clear();
        captions.clear();
        asked = 0;
        answer = QString::fromLatin1(row.file);
        form->Edit6->setText(QString::fromLatin1(row.width));
        form->Edit7->setText(QString::fromLatin1(row.height));
        if (row.hideFfmpeg)
            qputenv("PATH", noFfmpeg.path().toLocal8Bit());
        entry()->trigger();
        qputenv("PATH", path);
        EXPECT_EQ(captions.size(), row.asksName ? 1 : 0);
        if (row.mentions) {
            ASSERT_EQ(mbtest::errorBoxes.size(), 1);
            EXPECT_TRUE(mbtest::errorBoxes.first().contains(QString::fromUtf8(row.mentions)))
                << mbtest::errorBoxes.first().toStdString();
            EXPECT_EQ(asked, 0);
        } else {
            EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
            EXPECT_EQ(asked, 1);
        }
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// "Kantenglättung" in the file dialog ("Aus" at first): every frame, extended and deep, is the command
// line's frame with --supersample N, and carries N.
TEST_F(FilmWindow, AntiAliasedFramesAreTheCommandLinesSupersampledOnes)
{
    QStringList offered;
    int chosenAtFirst = -1;
    mb::setFileOptionPresenter([&](mb::FileOption &option) {
        offered = option.choices;
        chosenAtFirst = option.chosen;
        option.chosen = 1; // 2 x 2
    });
    form->Button4->click();
    setBoundFields(mbtest::view("-0,00000000000000000000005", "0,00000000000000000000005",
                                "1,000000000000000000000028125", "0,999999999999999999999971875"));
    form->Edit6->setText(QStringLiteral("16"));
    form->Edit7->setText(QStringLiteral("9"));
    answer = QStringLiteral("film.png");
    length = mb::Film::Length{1, 4};
    entry()->trigger();
    mb::setFileOptionPresenter({});
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Aus"), QStringLiteral("2 × 2"), QStringLiteral("3 × 3"),
                                    QStringLiteral("4 × 4")}));
    EXPECT_EQ(chosenAtFirst, 0);

    QProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.start(QStringLiteral(MB_RENDER_TOOL),
              {"--film", "4", "--view", "-0.00000000000000000000005", "0.00000000000000000000005",
               "1.000000000000000000000028125", "0.999999999999999999999971875", "--scheme", "complex", "--limit",
               QString::number(form->renderInput().limit), "--size", "16", "9", "--supersample", "2", "--out",
               "cli-%05d.png"});
    ASSERT_TRUE(cli.waitForFinished(120000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(cli.readAllStandardOutput().contains("undecided")) << "some frames are deep";
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const QString window = dir.filePath(QStringLiteral("film-%1.png").arg(k, 5, 10, QChar(u'0')));
        const QString line = dir.filePath(QStringLiteral("cli-%1.png").arg(k, 5, 10, QChar(u'0')));
        EXPECT_EQ(mbtest::pictureDigest(QImage(window)), mbtest::pictureDigest(QImage(line)));
        const mb::ViewRecord a = mb::readViewFromPng(window), b = mb::readViewFromPng(line);
        EXPECT_EQ(a.supersample, 2);
        EXPECT_EQ(b.supersample, 2);
        EXPECT_EQ(a.steps, b.steps);
        EXPECT_EQ(a.wideSteps, b.wideSteps);
        EXPECT_EQ(a.precision, b.precision);
    }
}

// A name ending in ".png": the frames as numbered PNGs of any size, each the command line's frame
// of the same view (pixels and view; the window writes its own decimal separator), and Esc
// during such a film leaves none of them.
TEST_F(FilmWindow, NumberedPngsAreTheCommandLinesFrames)
{
    form->Button4->click();
    setBoundFields(mbtest::view("-0,75", "-0,7421875", "0,1015625", "0,09375"));
    form->Edit6->setText(QStringLiteral("33"));
    form->Edit7->setText(QStringLiteral("17"));
    answer = QStringLiteral("film.png");
    length = mb::Film::Length{1, 5};
    entry()->trigger();
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    QStringList names;
    for (int k = 0; k < 5; ++k)
        names << QStringLiteral("film-%1.png").arg(k, 5, 10, QChar(u'0'));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), names);

    QProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.start(QStringLiteral(MB_RENDER_TOOL),
              {"--film", "5", "--view", "-0.75", "-0.7421875", "0.1015625", "0.09375", "--scheme", "complex", "--limit",
               QString::number(form->renderInput().limit), "--size", "33", "17", "--out", "cli-%05d.png"});
    ASSERT_TRUE(cli.waitForFinished(120000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const QString window = dir.filePath(names[k]);
        const QString line = dir.filePath(QStringLiteral("cli-%1.png").arg(k, 5, 10, QChar(u'0')));
        EXPECT_EQ(mbtest::pictureDigest(QImage(window)), mbtest::pictureDigest(QImage(line)));
        const mb::ViewRecord a = mb::readViewFromPng(window), b = mb::readViewFromPng(line);
        EXPECT_EQ(a.separator, u',');
        const QString *at[] = {&a.texts.xmin, &a.texts.xmax, &a.texts.ymax, &a.texts.ymin};
        const QString *bt[] = {&b.texts.xmin, &b.texts.xmax, &b.texts.ymax, &b.texts.ymin};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(QString(*at[i]).replace(u',', u'.'), *bt[i]);
        EXPECT_EQ(a.steps, b.steps);
        EXPECT_EQ(a.limit, b.limit);
    }

    // Esc after some frames: the frames written are removed again, other files stay.
    for (const QString &n : names)
        ASSERT_TRUE(QFile::remove(dir.filePath(n)));
    form->Edit6->setText(QStringLiteral("320"));
    form->Edit7->setText(QStringLiteral("180"));
    length = mb::Film::Length{20, 30};
    const auto escape = escapeDuringRun([&] { return QFile::exists(dir.filePath(QStringLiteral("film-00002.png"))); });
    entry()->trigger();
    ASSERT_TRUE(escape->pressed) << "the run ended before its third frame was written";
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const QString &n) { return n.startsWith(u"film"); }))
        << left.join(u' ').toStdString();
    EXPECT_FALSE(mb::RunGuard::running());
}

TEST(FilmFrameNames, NumberedWithEnoughDigits)
{
    EXPECT_EQ(mb::Film::frameFileName(QStringLiteral("/a/film.png"), 0, 300), QStringLiteral("/a/film-00000.png"));
    EXPECT_EQ(mb::Film::frameFileName(QStringLiteral("b.PNG"), 99999, 100000), QStringLiteral("b-99999.PNG"));
    EXPECT_EQ(mb::Film::frameFileName(QStringLiteral("c.png"), 7, 100001), QStringLiteral("c-000007.png"));
}

} // namespace
