// "Poster speichern …": the fields' view at the export size streamed into a PNG, pixel for pixel
// and step for step the render of the same view; Esc stops it and leaves no file.

#include "Aspect.h"
#include "Exceptions.h"
#include "FileDialog.h"
#include "Palette.h"
#include "PngFile.h"
#include "Render.h"
#include "RunGuard.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

class PosterWindow : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow(mb::NumberFormat{u','});
        ASSERT_TRUE(dir.isValid());
        mb::setFileDialogPresenter([this](QWidget *, const mb::FileRequest &request) {
            captions << request.caption;
            return dir.filePath(QStringLiteral("poster.png"));
        });
        mb::setFileOptionPresenter([this](mb::FileOption &option) {
            options << option.text;
            notes << option.note;
            EXPECT_TRUE(option.checked) << "ticked at first";
            if (keepShape)
                option.checked = *keepShape;
            choiceTexts << option.choiceText;
            choices << option.choices;
            EXPECT_EQ(option.chosen, 0) << "no anti-aliasing at first";
            if (smoothing)
                option.chosen = *smoothing;
        });
    }
    void TearDown() override
    {
        mb::setFileDialogPresenter({});
        mb::setFileOptionPresenter({});
        closeWindow();
    }
    QAction *entry()
    {
        for (QAction *a : form->Programm1->actions())
            if (a->text() == QStringLiteral("Poster speichern …"))
                return a;
        return nullptr;
    }

    QTemporaryDir dir;
    QStringList captions, options, notes;
    std::optional<bool> keepShape; // what the user makes of "Seitenverhältnis beibehalten"; none: left as it is
    QStringList choiceTexts;
    QList<QStringList> choices;
    std::optional<int> smoothing; // the index chosen of "Kantenglättung"; none: left as it is
};

TEST_F(PosterWindow, SitsBelowBildSpeichern)
{
    QStringList texts;
    for (QAction *a : form->Programm1->actions())
        if (!a->isSeparator())
            texts << a->text().section(u'\t', 0, 0);
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.first(), QStringLiteral("Beenden")) << "the first entry stays";
    EXPECT_EQ(texts.indexOf(QStringLiteral("Poster speichern …")),
              texts.indexOf(QStringLiteral("Bild speichern …")) + 1);
}

// A view off the start, a size the window's picture does not have, each scheme, the view kept to
// the size's shape (as the dialog has it at first) and stretched: the file's pixels and total are
// those renderView gives for the view widened to the size's shape, or for the fields' own.
TEST_F(PosterWindow, SavesTheFieldsViewAtTheExportSize)
{
    struct Row {
        QPushButton *TForm1::*scheme;
        mb::Scheme expected;
        const char *xmin, *xmax, *ymax, *ymin;
        int width, height;
        std::optional<bool> keep;
    } rows[] = {
        {&TForm1::Button3, mb::Scheme::Simple, "-2,0", "1", "1,6", "-1,6", 41, 29, false},
        {&TForm1::Button4, mb::Scheme::Complex, "-0,8", "-0,7", "0,2", "0,1", 33, 47, false},
        {&TForm1::Button3, mb::Scheme::Simple, "-2,0", "1", "1,6", "-1,6", 41, 29, std::nullopt},
        {&TForm1::Button4, mb::Scheme::Complex, "-0,8", "-0,7", "0,2", "0,1", 33, 47, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.width);
        SCOPED_TRACE(row.keep ? int(*row.keep) : -1);
        keepShape = row.keep;
        (form.get()->*row.scheme)->click();
        setBoundFields(mbtest::view(row.xmin, row.xmax, row.ymax, row.ymin));
        form->Edit6->setText(QString::number(row.width));
        form->Edit7->setText(QString::number(row.height));
        const QString path = dir.filePath(QStringLiteral("poster.png"));
        ASSERT_TRUE(entry());
        entry()->trigger();
        ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
        EXPECT_EQ(captions.last(), QStringLiteral("Poster speichern"));
        EXPECT_EQ(options.last(), QStringLiteral("Seitenverhältnis beibehalten"));
        EXPECT_TRUE(notes.last().contains(QStringLiteral("%1 × %2").arg(row.width).arg(row.height)))
            << notes.last().toStdString();

        mb::RenderInput input = form->renderInput();
        const mb::BoundTexts drawn =
            row.keep.value_or(true)
                ? mb::fitToShape(boundFields(), uint32_t(row.width), uint32_t(row.height), unit1().numberFormat)
                : boundFields();
        if (row.keep.value_or(true)) {
            EXPECT_NE(drawn, boundFields()) << "a view of another shape than the size";
        }
        input.texts = drawn;
        mb::RenderState state;
        mb::TBitmap expected;
        expected.setWidth(row.width);
        expected.setHeight(row.height);
        mb::RenderOptions options;
        options.countSteps = true;
        mb::renderView(state, expected, input, options);

        const mb::ViewRecord view = mb::readViewFromPng(path);
        EXPECT_EQ(view.texts, drawn);
        EXPECT_EQ(view.limit, input.limit);
        EXPECT_EQ(view.scheme, row.expected);
        EXPECT_EQ(view.width, uint32_t(row.width));
        EXPECT_EQ(view.height, uint32_t(row.height));
        ASSERT_TRUE(view.steps);
        EXPECT_EQ(*view.steps, state.insgesamt);

        mb::PngReader reader(QFile::encodeName(path));
        ASSERT_EQ(reader.width(), uint32_t(row.width));
        ASSERT_EQ(reader.height(), uint32_t(row.height));
        std::vector<uint8_t> rgb(size_t(row.width) * 3);
        int differing = 0;
        for (int y = 0; y < row.height; ++y) {
            reader.readRgbRow(rgb.data());
            for (int x = 0; x < row.width; ++x) {
                const QRgb p = expected.image().pixel(x, y);
                if (rgb[size_t(x) * 3] != qRed(p) || rgb[size_t(x) * 3 + 1] != qGreen(p) ||
                    rgb[size_t(x) * 3 + 2] != qBlue(p))
                    ++differing;
            }
        }
        EXPECT_EQ(differing, 0);
        QFile::remove(path);
    }
}

// "Kantenglättung" in the dialog: the file is the box filter of the render at N times the size (each
// channel of a pixel the mean of its N x N samples, halves up), with that render's total, and it
// carries N; "Aus", as at first, is the plain poster.
TEST_F(PosterWindow, AntiAliasingIsTheBoxFilterOfTheRenderAtNTimesTheSize)
{
    form->Button4->click();
    setBoundFields(mbtest::view("-0,7454", "-0,7446", "0,1131", "0,1125"));
    form->ScrollBar1->setPosition(900);
    const int w = 27, h = 19;
    form->Edit6->setText(QString::number(w));
    form->Edit7->setText(QString::number(h));
    keepShape = false;
    const QString path = dir.filePath(QStringLiteral("poster.png"));
    for (int index : {0, 1, 3}) {
        const int n = index + 1;
        SCOPED_TRACE(n);
        smoothing = index;
        entry()->trigger();
        ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
        EXPECT_EQ(choiceTexts.last(), QStringLiteral("Kantenglättung:"));
        EXPECT_EQ(choices.last(), (QStringList{QStringLiteral("Aus"), QStringLiteral("2 × 2"), QStringLiteral("3 × 3"),
                                               QStringLiteral("4 × 4")}));

        mb::RenderState state;
        mb::TBitmap fine;
        fine.setWidth(n * w);
        fine.setHeight(n * h);
        mb::RenderOptions options;
        options.countSteps = true;
        mb::renderView(state, fine, form->renderInput(), options);
        const mb::ViewRecord view = mb::readViewFromPng(path);
        EXPECT_EQ(view.supersample, n);
        ASSERT_TRUE(view.steps);
        EXPECT_EQ(*view.steps, state.insgesamt);
        const QImage file = QImage(path).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(file.size(), QSize(w, h));
        int differing = 0;
        const uint32_t count = uint32_t(n * n);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t r = 0, g = 0, b = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) {
                        const QRgb c = fine.image().pixel(n * x + i, n * y + j);
                        r += uint32_t(qRed(c));
                        g += uint32_t(qGreen(c));
                        b += uint32_t(qBlue(c));
                    }
                const QRgb mean =
                    qRgb(int((r + count / 2) / count), int((g + count / 2) / count), int((b + count / 2) / count));
                differing += file.pixel(x, y) != mean ? 1 : 0;
            }
        EXPECT_EQ(differing, 0);
        QFile::remove(path);
    }
}

// A width the memory cannot take is refused before the file name is asked for.
TEST_F(PosterWindow, TooWideIsRefusedUpFront)
{
    form->Button3->click();
    form->Edit6->setText(QStringLiteral("2147483647"));
    form->Edit7->setText(QStringLiteral("1"));
    entry()->trigger();
    EXPECT_EQ(mbtest::errorBoxes, QStringList({mb::EOutOfResources().message()}));
    EXPECT_TRUE(captions.isEmpty()) << "no file dialog";
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The window writes regular files only, as "Bild speichern …" does: an existing named pipe or
// device is refused before the run, where writing through it could hold the window.
TEST_F(PosterWindow, OnlyRegularFilesAreWritten)
{
    std::vector<QString> names{QStringLiteral("pipe.png")};
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(names[0])).constData(), 0600), 0);
    // A reader that never reads, so that a write through the pipe would not wait for one.
    const int reader = ::open(QFile::encodeName(dir.filePath(names[0])).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    if (geteuid() == 0) { // making a device node needs root (CI runs as root)
        names.push_back(QStringLiteral("null.png"));
        ASSERT_EQ(mknod(QFile::encodeName(dir.filePath(names[1])).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    form->Button3->click();
    form->Edit6->setText(QStringLiteral("5"));
    form->Edit7->setText(QStringLiteral("5"));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        mb::setFileDialogPresenter([&](QWidget *, const mb::FileRequest &) { return path; });
        mbtest::errorBoxes.clear();
        entry()->trigger();
        EXPECT_EQ(mbtest::errorBoxes,
                  QStringList{QStringLiteral("Die Datei '%1' kann nicht geschrieben werden: Das Ziel ist keine "
                                             "gewöhnliche Datei.")
                                  .arg(path)});
        EXPECT_FALSE(mb::RunGuard::running());
    }
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing went into the pipe";
    ::close(reader);
}

// Before a scheme is chosen "Start!" is greyed out, and the poster does nothing either.
TEST_F(PosterWindow, NothingBeforeASchemeIsChosen)
{
    ASSERT_FALSE(form->canStart());
    entry()->trigger();
    EXPECT_TRUE(captions.isEmpty());
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Esc during the run: the caption shows the share done, then no file is written and an old one
// stays as it was, with nothing left beside it.
TEST_F(PosterWindow, EscStopsWithoutAFile)
{
    form->Button4->click();
    form->Edit6->setText(QStringLiteral("3000"));
    form->Edit7->setText(QStringLiteral("3000"));
    const QString path = dir.filePath(QStringLiteral("poster.png"));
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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("poster.png")}));
    EXPECT_FALSE(mb::RunGuard::running());
}

} // namespace
