// "Beliebige Genauigkeit" in the window: Start renders deep views as the command line does, the
// switch travels with the views (history, saved pictures, the text form), the navigation writes
// exact bounds, and with the switch off the window is as it always was.

#include "Aspect.h"
#include "Clipboard.h"
#include "DeepViews.h"
#include "Exploring.h"
#include "FileDialog.h"
#include "PictureGestures.h"
#include "PngFile.h"
#include "RunGuard.h"
#include "SystemMemory.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "ViewRecord.h"
#include "WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QImage>
#include <QInputDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

// A 500 x 500 view 10^-25 wide about c = i, where the dendrite has structure at every scale: it
// needs 27 digits, more than the extended format holds.
const mb::BoundTexts nearI{
    QStringLiteral("-0,00000000000000000000000005"), QStringLiteral("0,00000000000000000000000005"),
    QStringLiteral("1,00000000000000000000000005"), QStringLiteral("0,99999999999999999999999995")};

class DeepWindow : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow(mb::NumberFormat{u','});
        deep = deepViews;
        ASSERT_NE(deep, nullptr);
        ASSERT_TRUE(dir.isValid());
        mb::setFileDialogPresenter([this](QWidget *, const mb::FileRequest &) { return answer; });
    }
    void TearDown() override
    {
        mb::setFileDialogPresenter({});
        closeWindow();
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QByteArray picture() const { return mbtest::pictureDigest(form->Image1->picture().image()); }
    void expectNoErrorBox() const
    {
        EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    }
    void start()
    {
        form->Button1->click();
        expectNoErrorBox();
    }

    // The command line's deep render of the texts ("," read as "."): its picture and its stdout.
    struct ToolRun {
        QImage image;
        QString output;
    };
    ToolRun renderWithTool(const mb::BoundTexts &t, int limit, const QString &scheme, QSize size)
    {
        const QString out = path(QStringLiteral("tool-%1.png").arg(++toolRuns));
        auto dot = [](QString s) { return s.replace(u',', u'.'); };
        QProcess p;
        p.start(QStringLiteral(MB_RENDER_TOOL),
                {QStringLiteral("--precision"), QStringLiteral("deep"), QStringLiteral("--view"), dot(t.xmin),
                 dot(t.xmax), dot(t.ymax), dot(t.ymin), QStringLiteral("--limit"), QString::number(limit),
                 QStringLiteral("--scheme"), scheme, QStringLiteral("--size"), QString::number(size.width()),
                 QString::number(size.height()), QStringLiteral("--out"), out});
        EXPECT_TRUE(p.waitForFinished(240000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return {QImage(out).convertToFormat(QImage::Format_RGB32), QString::fromUtf8(p.readAllStandardOutput())};
    }

    mb::DeepViews *deep = nullptr;
    QTemporaryDir dir;
    QString answer;
    int toolRuns = 0;
};

} // namespace

TEST_F(DeepWindow, TheSwitchIsOffAtStartAndChangesNothingThen)
{
    EXPECT_EQ(deep->BeliebigeGenauigkeit1->text(), QStringLiteral("Beliebige Genauigkeit"));
    EXPECT_TRUE(deep->BeliebigeGenauigkeit1->isCheckable());
    EXPECT_FALSE(deep->BeliebigeGenauigkeit1->isChecked());
    QMenu *ansicht = form->menu(QStringLiteral("Ansicht"));
    EXPECT_TRUE(ansicht->actions().contains(deep->BeliebigeGenauigkeit1));

    form->Button3->click();
    start();
    EXPECT_EQ(form->Label3->text(), mb::IntToStr(unit1().render.insgesamt));
    ASSERT_TRUE(viewFiles->shownView().has_value());
    EXPECT_TRUE(viewFiles->shownView()->precision.isEmpty());
    form->Button5->click();
    EXPECT_EQ(boundFields(), (mb::BoundTexts{QStringLiteral("-1,25"), QStringLiteral("0,25"), QStringLiteral("0,8"),
                                             QStringLiteral("-0,8")}));
    // The extended grid cannot hold the deep texts: Start with the switch off renders what it can
    // read of them, not the deep picture.
    setBoundFields(nearI);
    start();
    EXPECT_TRUE(viewFiles->shownView()->precision.isEmpty());
}

// "Poster speichern …" with the switch on renders the view deep at the export size, streamed into
// the file: the command line's deep picture and total, and the file carries the precision.
TEST_F(DeepWindow, PosterRendersDeep)
{
    QAction *poster = nullptr;
    for (QAction *a : form->Programm1->actions())
        if (a->text() == QStringLiteral("Poster speichern …"))
            poster = a;
    ASSERT_NE(poster, nullptr);
    form->Button4->click(); // complex
    setBoundFields(nearI);
    form->ScrollBar1->setPosition(100);
    form->Edit6->setText(QStringLiteral("61"));
    form->Edit7->setText(QStringLiteral("43"));
    deep->setActive(true);
    answer = path(QStringLiteral("poster.png"));
    poster->trigger();
    expectNoErrorBox();

    // The view widened to the size's shape, as "Seitenverhältnis beibehalten" has it at first.
    const mb::BoundTexts fitted = mb::fitToShape(nearI, 61, 43, unit1().numberFormat);
    const ToolRun tool = renderWithTool(fitted, 100, QStringLiteral("complex"), QSize(61, 43));
    const QImage saved = QImage(answer).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), QSize(61, 43));
    EXPECT_EQ(mbtest::pictureDigest(saved), mbtest::pictureDigest(tool.image));
    const mb::ViewRecord view = mb::readViewFromPng(answer);
    EXPECT_EQ(view.precision, QStringLiteral("deep"));
    EXPECT_EQ(view.texts, fitted);
    EXPECT_EQ(view.limit, 100);
    ASSERT_TRUE(view.steps.has_value());
    EXPECT_TRUE(tool.output.startsWith(QStringLiteral("steps %1\n").arg(*view.steps))) << tool.output.toStdString();

    // The extended poster of the same texts is another picture: the switch decided.
    deep->setActive(false);
    answer = path(QStringLiteral("extended.png"));
    poster->trigger();
    expectNoErrorBox();
    EXPECT_TRUE(mb::readViewFromPng(answer).precision.isEmpty());
    EXPECT_NE(mbtest::pictureDigest(QImage(answer).convertToFormat(QImage::Format_RGB32)),
              mbtest::pictureDigest(tool.image));
}

// Esc stops a deep poster as it stops any other: no file, an old one stays as it was, nothing left
// beside it, and the window is free again.
TEST_F(DeepWindow, EscStopsADeepPosterWithoutAFile)
{
    form->Button4->click();
    form->ScrollBar1->setPosition(58000);
    // Inside the main cardioid: every point runs to the limit, minutes of work.
    setBoundFields({QStringLiteral("-0,10000000000000000000000005"), QStringLiteral("-0,09999999999999999999999995"),
                    QStringLiteral("0,00000000000000000000000005"), QStringLiteral("-0,00000000000000000000000005")});
    form->Edit6->setText(QStringLiteral("800"));
    form->Edit7->setText(QStringLiteral("600"));
    deep->setActive(true);
    answer = path(QStringLiteral("poster.png"));
    {
        QFile old(answer);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alt");
    }
    bool pressed = false;
    auto *timer = new QTimer(form.get());
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        if (!mb::RunGuard::running() || !form->windowTitle().contains(u'%'))
            return;
        timer->stop();
        pressed = true;
        QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    });
    timer->start();
    for (QAction *a : form->Programm1->actions())
        if (a->text() == QStringLiteral("Poster speichern …"))
            a->trigger();
    ASSERT_TRUE(pressed) << "the run ended before it showed its share";
    expectNoErrorBox();
    EXPECT_FALSE(mb::RunGuard::running());
    QFile old(answer);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("alt"));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, QStringList({QStringLiteral("poster.png")}));
}

// The deep picture in the window is the command line's, pixel for pixel, with the same total; the
// saved picture carries the precision, and the command line renders it again the same.
TEST_F(DeepWindow, StartRendersTheCommandLinesDeepPicture)
{
    form->Button4->click(); // complex
    setBoundFields(nearI);
    form->ScrollBar1->setPosition(100);
    deep->setActive(true);
    start();
    const ToolRun tool = renderWithTool(nearI, 100, QStringLiteral("complex"), QSize(500, 500));
    ASSERT_EQ(tool.image.size(), QSize(500, 500));
    QSet<QRgb> colours; // a picture with structure, not one flat colour
    for (int y = 0; y < 500; y += 10)
        for (int x = 0; x < 500; x += 10)
            colours.insert(tool.image.pixel(x, y));
    EXPECT_GT(colours.size(), 10);
    EXPECT_EQ(picture(), mbtest::pictureDigest(tool.image));
    EXPECT_TRUE(tool.output.startsWith(QStringLiteral("steps ") + form->Label3->text() + u'\n'))
        << tool.output.toStdString();
    EXPECT_TRUE(tool.output.contains(QStringLiteral("undecided 0")));

    answer = path(QStringLiteral("tief.png"));
    viewFiles->BildSpeichern1->trigger();
    expectNoErrorBox();
    const mb::ViewRecord saved = mb::readViewFromPng(answer);
    EXPECT_EQ(saved.precision, QStringLiteral("deep"));
    EXPECT_EQ(saved.texts, nearI);
    ASSERT_TRUE(saved.steps.has_value());
    EXPECT_EQ(QString::number(*saved.steps), form->Label3->text());
}

// The history, the text form and the files carry the switch: going back to a deep view, pasting
// one or dropping a picture the command line rendered deep switches it on; an extended view
// switches it off.
TEST_F(DeepWindow, TheSwitchTravelsWithTheView)
{
    form->Button3->click();
    deep->setActive(true);
    start(); // the start view, deep
    viewFiles->AnsichtKopieren1->trigger();
    const QString copied = mb::clipboardText();
    EXPECT_TRUE(copied.contains(QStringLiteral("precision=deep"))) << copied.toStdString();

    deep->setActive(false);
    form->N11->trigger();
    start(); // example 1, extended
    exploring->Zurueck1->trigger();
    expectNoErrorBox();
    EXPECT_TRUE(deep->active());
    EXPECT_EQ(boundFields(), TForm1::startBoundTexts());
    EXPECT_EQ(viewFiles->shownView()->precision, QStringLiteral("deep"));
    exploring->Vor1->trigger();
    expectNoErrorBox();
    EXPECT_FALSE(deep->active());

    mb::setClipboardText(copied);
    viewFiles->AnsichtEinfuegen1->trigger();
    expectNoErrorBox();
    EXPECT_TRUE(deep->active());
    EXPECT_EQ(boundFields(), TForm1::startBoundTexts());

    // A picture the command line rendered deep, with texts beyond the extended format.
    deep->setActive(false);
    const mb::BoundTexts far{QStringLiteral("-0,75000000000000000000000000001"), QStringLiteral("-0,75"),
                             QStringLiteral("0,00000000000000000000000000001"), QStringLiteral("0")};
    renderWithTool(far, 60, QStringLiteral("simple"), QSize(8, 8));
    viewFiles->viewFileDropped(path(QStringLiteral("tool-1.png")));
    expectNoErrorBox();
    EXPECT_TRUE(deep->active());
    EXPECT_EQ(boundFields(), far);
    EXPECT_EQ(form->ScrollBar1->position(), 60);
}

// With the switch on, the buttons write exact bounds with the digits the view needs, the fields
// show the texts' ends, and a text that is no number gets the window's message.
TEST_F(DeepWindow, NavigationWritesExactBounds)
{
    form->Button3->click();
    deep->setActive(true);
    start(); // the buttons work once a picture is drawn
    setBoundFields(nearI);
    form->Button5->click(); // Tiefer: 5 * 10^-27 wide over 500 pixels, to 10^-32
    expectNoErrorBox();
    EXPECT_EQ(boundFields(), (mb::BoundTexts{QStringLiteral("-0,000000000000000000000000025"),
                                             QStringLiteral("0,000000000000000000000000025"),
                                             QStringLiteral("1,000000000000000000000000025"),
                                             QStringLiteral("0,999999999999999999999999975")}));
    EXPECT_EQ(form->Edit4->cursorPosition(), form->Edit4->text().size());
    form->Button8->click(); // ">"
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("0"));
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("0,00000000000000000000000005"));

    form->Edit5->setText(QStringLiteral("abc"));
    form->Button1->click();
    ASSERT_EQ(mbtest::errorBoxes.size(), 1);
    EXPECT_EQ(mbtest::errorBoxes[0], QStringLiteral("'abc' ist kein gültiger Gleitkommawert."));
}

// A number the deep engine cannot take is named for what it is, with its field; a view it cannot
// take reads as a sentence of the window.
TEST_F(DeepWindow, FieldsNameWhatTheDeepEngineCannotTake)
{
    form->Button3->click();
    deep->setActive(true);
    struct Row {
        QLineEdit *TForm1::*field;
        QString text;
        const char *message;
    } rows[] = {
        {&TForm1::Edit3, QStringLiteral("1e200"), "x max: liegt jenseits von +-1e100."},
        {&TForm1::Edit5, QStringLiteral("-1e-200000"), "y min: der Exponent liegt jenseits von +-100000."},
        {&TForm1::Edit2, QStringLiteral("0,") + QString(100000, u'1'), "x min: länger als 100000 Zeichen."},
        // The view's own fault reads as the window's other faults of a view too small.
        {&TForm1::Edit3, QStringLiteral("1e-30000"),
         "Ausschnitt zu klein: die Rasterpunkte liegen näher beieinander als 1e-20000."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.left(20).toStdString());
        setBoundFields(mbtest::view("0", "1", "1", "0"));
        (form.get()->*row.field)->setText(row.text);
        mbtest::errorBoxes.clear();
        form->Button1->click();
        EXPECT_EQ(mbtest::errorBoxes, QStringList{QString::fromUtf8(row.message)});
    }
}

// Esc stops a deep run as it stops any other: whether in the reference orbit or in the rows, the
// run ends without an error box, the window is free again, the rows not done keep the previous
// picture, and the history holds the stopped view with the switch on.
TEST_F(DeepWindow, EscStopsADeepRun)
{
    form->Button3->click();
    deep->setActive(true);
    start();
    const QImage previous = form->Image1->picture().image();
    form->Button4->click();
    form->ScrollBar1->setPosition(58000);
    // Inside the main cardioid: every point runs to the limit, minutes of work.
    setBoundFields({QStringLiteral("-0,10000000000000000000000005"), QStringLiteral("-0,09999999999999999999999995"),
                    QStringLiteral("0,00000000000000000000000005"), QStringLiteral("-0,00000000000000000000000005")});
    auto *timer = new QTimer(form.get());
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
        if (!mb::RunGuard::running())
            return;
        timer->stop();
        QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    });
    timer->start();
    start();
    EXPECT_FALSE(mb::RunGuard::running());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Mandelbrot-Mengen"));
    bool number = false;
    form->Label3->text().toULongLong(&number);
    EXPECT_TRUE(number) << form->Label3->text().toStdString();
    const QImage now = form->Image1->picture().image();
    for (int row = 499; row >= 0; --row) // the last rows are never done this early
        if (std::memcmp(now.constScanLine(row), previous.constScanLine(row), 500 * 4) != 0) {
            EXPECT_LT(row, 400) << "a late row changed";
            break;
        }
    ASSERT_NE(exploring->viewHistory().current(), nullptr);
    EXPECT_EQ(exploring->viewHistory().current()->precision, QStringLiteral("deep"));
    EXPECT_EQ(exploring->viewHistory().current()->limit, 58000);
}

// A view inside the last one, drawn in bands, takes that view's reference orbit and still draws
// the command line's picture and total. Smooth colours then draw the view again with an orbit of
// its own, as the command line's |z|^2 are those; saved, the command line renders the same bytes.
TEST_F(DeepWindow, AViewInsideTakesTheLastReferenceAndSmoothColoursDrawAgain)
{
    form->Button4->click(); // complex
    setBoundFields(nearI);
    form->ScrollBar1->setPosition(100);
    deep->setActive(true);
    start();
    EXPECT_FALSE(deep->reusedReference());
    form->Button5->click(); // Tiefer
    const mb::BoundTexts inside = boundFields();
    start();
    EXPECT_TRUE(deep->reusedReference());
    const ToolRun tool = renderWithTool(inside, 100, QStringLiteral("complex"), QSize(500, 500));
    EXPECT_EQ(picture(), mbtest::pictureDigest(tool.image));
    EXPECT_TRUE(tool.output.startsWith(QStringLiteral("steps ") + form->Label3->text() + u'\n'))
        << tool.output.toStdString();

    const QByteArray bands = picture();
    colouring->Glatt1->trigger();
    expectNoErrorBox();
    EXPECT_FALSE(deep->reusedReference());
    EXPECT_EQ(boundFields(), inside);
    EXPECT_NE(picture(), bands);
    answer = path(QStringLiteral("glatt.png"));
    viewFiles->BildSpeichern1->trigger();
    expectNoErrorBox();
    QProcess p;
    const QString again = path(QStringLiteral("again.png"));
    p.start(QStringLiteral(MB_RENDER_TOOL), {QStringLiteral("--from"), answer, QStringLiteral("--out"), again});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(picture(), mbtest::pictureDigest(QImage(again).convertToFormat(QImage::Format_RGB32)));
}

// "Iterationsgrenze …" gives deep views a limit past the scroll bar's, which is left as it is: the
// render, the total and the view's text take it, the history and a pasted view bring it back, and
// moving the scroll bar hands the limit back to it.
TEST_F(DeepWindow, ALimitPastTheScrollBarTravelsWithTheView)
{
    EXPECT_FALSE(deep->Iterationsgrenze1->isEnabled());
    form->Button4->click(); // complex
    // Inside the main cardioid: every point runs to the limit.
    const mb::BoundTexts cardioid{
        QStringLiteral("0,09999999999999999999999995"), QStringLiteral("0,10000000000000000000000005"),
        QStringLiteral("0,10000000000000000000000005"), QStringLiteral("0,09999999999999999999999995")};
    setBoundFields(cardioid);
    deep->setActive(true);
    EXPECT_TRUE(deep->Iterationsgrenze1->isEnabled());
    EXPECT_EQ(deep->Iterationsgrenze1->text(), QStringLiteral("Iterationsgrenze …"));
    const int32_t scrollBar = form->ScrollBar1->position();

    QTimer answer; // the dialog, once it shows, gets 70000
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QInputDialog *>(w); dialog && dialog->isVisible()) {
                answer.stop();
                dialog->setIntValue(70000);
                dialog->accept();
            }
    });
    answer.start(10);
    deep->Iterationsgrenze1->trigger();
    expectNoErrorBox();
    EXPECT_EQ(deep->fixedLimit(), 70000);
    EXPECT_TRUE(deep->Iterationsgrenze1->isChecked());
    EXPECT_EQ(deep->Iterationsgrenze1->text(), QStringLiteral("Iterationsgrenze 70000 …"));
    EXPECT_EQ(form->ScrollBar1->position(), scrollBar);
    EXPECT_EQ(form->Label1->text(), QString::number(scrollBar));

    start();
    EXPECT_EQ(form->Label3->text(), QStringLiteral("17570070000")); // 501 * 501 points, 70000 steps each
    viewFiles->AnsichtKopieren1->trigger();
    const QString copied = mb::clipboardText();
    EXPECT_TRUE(copied.contains(QStringLiteral("&limit=70000&"))) << copied.toStdString();

    form->ScrollBar1->setPosition(60);
    EXPECT_EQ(deep->fixedLimit(), std::nullopt);
    EXPECT_EQ(deep->Iterationsgrenze1->text(), QStringLiteral("Iterationsgrenze …"));
    form->N11->trigger();
    start();
    exploring->Zurueck1->trigger();
    expectNoErrorBox();
    EXPECT_EQ(deep->fixedLimit(), 70000);
    EXPECT_EQ(form->Label3->text(), QStringLiteral("17570070000"));

    form->ScrollBar1->setPosition(60);
    mb::setClipboardText(copied);
    viewFiles->AnsichtEinfuegen1->trigger();
    expectNoErrorBox();
    EXPECT_EQ(deep->fixedLimit(), 70000);
    EXPECT_EQ(boundFields(), cardioid);

    deep->setActive(false); // the scroll bar's rules as always
    EXPECT_FALSE(deep->Iterationsgrenze1->isEnabled());
    EXPECT_EQ(form->renderInput().limit, form->ScrollBar1->position());
}

// After a deep picture, switched off, the gestures work on that picture's grid as the extended
// render reads its texts: a drag, a wheel notch and a double click give what they give on the
// extended picture of the same texts, not on an older picture's grid.
TEST_F(DeepWindow, GesturesAfterTheSwitchGoesOffReadTheDeepPicturesGrid)
{
    QApplication::setActiveWindow(form.get());
    exploring->pictureGestures()->setSettleDelay(20);
    const mb::BoundTexts view{QStringLiteral("-1,5"), QStringLiteral("-0,5"), QStringLiteral("0,5"),
                              QStringLiteral("-0,5")};
    const auto drag = [&] {
        QTest::mousePress(form->Image1, Qt::LeftButton, {}, {100, 100});
        QTest::mouseMove(form->Image1, {150, 150});
        QTest::mouseMove(form->Image1, {200, 200});
        QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, {200, 200});
    };
    const auto wheel = [&] {
        QWheelEvent e({250, 125}, form->Image1->mapToGlobal(QPoint(250, 125)), {}, {0, 120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->Image1, &e);
    };
    const auto doubleClick = [&] { QTest::mouseDClick(form->Image1, Qt::LeftButton, {}, {120, 380}); };
    form->Button3->click();
    struct Gesture {
        const char *name;
        std::function<void()> act;
    } gestures[] = {{"drag", drag}, {"wheel", wheel}, {"double click", doubleClick}};
    for (const Gesture &g : gestures) {
        SCOPED_TRACE(g.name);
        // What the gesture gives on the extended picture of the view.
        setBoundFields(view);
        start();
        g.act();
        const mb::BoundTexts expected = boundFields();
        ASSERT_NE(expected, view);
        QTest::qWait(50); // a wheel's render
        // A start view drawn extended first, then the view deep, then the switch off.
        setBoundFields(mbtest::view("-2", "1", "1,6", "-1,6"));
        start();
        deep->setActive(true);
        setBoundFields(view);
        start();
        deep->setActive(false);
        g.act();
        expectNoErrorBox();
        EXPECT_EQ(boundFields(), expected);
        QTest::qWait(50); // a wheel's render
    }
}

// A limit whose reference orbit the memory cannot hold says so: what the limit needs and what
// there is, under a data-segment cap that leaves 2 GB.
TEST_F(DeepWindow, ALimitTooLargeForTheMemorySaysWhatItNeeds)
{
    form->Button4->click();
    setBoundFields(
        mb::BoundTexts{QStringLiteral("0,09999999999999999999999995"), QStringLiteral("0,10000000000000000000000005"),
                       QStringLiteral("0,10000000000000000000000005"), QStringLiteral("0,09999999999999999999999995")});
    deep->setActive(true);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QInputDialog *>(w); dialog && dialog->isVisible()) {
                answer.stop();
                dialog->setIntValue(1000000000);
                dialog->accept();
            }
    });
    answer.start(10);
    deep->Iterationsgrenze1->trigger();
    ASSERT_EQ(deep->fixedLimit(), 1000000000);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &old), 0);
    const rlim_t room = rlim_t(2) << 30;
    rlimit capped = old;
    capped.rlim_cur = rlim_t(mb::readMemoryFigures().dataUsed) + room;
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < capped.rlim_cur)
        GTEST_SKIP() << "the process is capped tighter already";
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &capped), 0);
    form->Button1->click();
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &old), 0);

    ASSERT_EQ(mbtest::errorBoxes.size(), 1);
    static const QRegularExpression message(
        QStringLiteral("^Die Iterationsgrenze 1000000000 braucht für ihre Referenzbahn (\\d+),(\\d) GB Speicher, "
                       "verfügbar sind (\\d+),(\\d) (GB|MB)\\.$"));
    const QRegularExpressionMatch m = message.match(mbtest::errorBoxes[0]);
    ASSERT_TRUE(m.hasMatch()) << mbtest::errorBoxes[0].toStdString();
    const double needed = m.captured(1).toDouble() + m.captured(2).toDouble() / 10;
    const double available =
        (m.captured(3).toDouble() + m.captured(4).toDouble() / 10) / (m.captured(5) == QStringLiteral("MB") ? 1000 : 1);
    EXPECT_GT(needed, 2.2) << "more than the room left";
    EXPECT_LE(available, 2.2) << "no more than the room left";
    EXPECT_FALSE(mb::RunGuard::running());
}

// A stopped picture has no complete points to re-colour: "Glatt" draws its view again, smooth.
TEST_F(DeepWindow, SmoothAfterAStoppedRunDrawsTheViewAgain)
{
    form->Button4->click(); // complex
    form->ScrollBar1->setPosition(58000);
    // The neck between the cardioid and the disc to its left: the points inside run to the limit,
    // minutes of work.
    const mb::BoundTexts neck = mbtest::view("-0,8", "-0,7", "0,05", "-0,05");
    setBoundFields(neck);
    deep->setActive(true);
    auto *timer = new QTimer(form.get());
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
        if (!mb::RunGuard::running())
            return;
        timer->stop();
        QTest::keyClick(form->windowHandle(), Qt::Key_Escape);
    });
    timer->start();
    start();
    ASSERT_FALSE(mb::RunGuard::running());
    // A limit the view draws quickly at; the fields are edited meanwhile.
    form->ScrollBar1->setPosition(100);
    setBoundFields(mbtest::view("-2", "1", "1,6", "-1,6"));

    colouring->Glatt1->trigger();
    expectNoErrorBox();
    EXPECT_TRUE(colouring->Glatt1->isChecked());
    EXPECT_EQ(boundFields(), neck) << "the stopped view is drawn again";
    EXPECT_TRUE(colouring->canRecolour()) << "the run completed";
    const QString out = path(QStringLiteral("smooth.png"));
    QProcess p;
    p.start(QStringLiteral(MB_RENDER_TOOL),
            {QStringLiteral("--precision"), QStringLiteral("deep"), QStringLiteral("--view"), QStringLiteral("-0.8"),
             QStringLiteral("-0.7"), QStringLiteral("0.05"), QStringLiteral("-0.05"), QStringLiteral("--limit"),
             QStringLiteral("100"), QStringLiteral("--scheme"), QStringLiteral("complex"),
             QStringLiteral("--colouring"), QStringLiteral("smooth"), QStringLiteral("--out"), out});
    ASSERT_TRUE(p.waitForFinished(240000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QImage smooth = QImage(out).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(picture(), mbtest::pictureDigest(smooth));
    EXPECT_GT(QSet<QRgb>(reinterpret_cast<const QRgb *>(smooth.constBits()),
                         reinterpret_cast<const QRgb *>(smooth.constBits()) + smooth.width() * smooth.height())
                  .size(),
              100)
        << "a picture of many colours";
}

// The reference orbit and the rows report one share that only grows: the orbit its first quarter, the
// rows the rest (where it once counted the orbit to its end and then began again at 0). A limit of
// a million inside the main cardioid: the orbit takes a while; the run is stopped once the rows
// have reported.
TEST(DeepProgress, TheOrbitAndTheRowsShareOneProgress)
{
    mb::DeepViews *deep = nullptr;
    resetUnit1();
    mb::MainWindow window = mb::createMainWindow();
    deep = window.deepViews;
    window.form->Button4->click();
    const mb::BoundTexts cardioid{
        QStringLiteral("-0.10000000000000000000000005"), QStringLiteral("-0.09999999999999999999999995"),
        QStringLiteral("0.00000000000000000000000005"), QStringLiteral("-0.00000000000000000000000005")};
    mb::RenderInput input{cardioid, 1000000, mb::NumberFormat{u'.'}, unit1().palette.get()};
    std::vector<double> shares;
    std::atomic<bool> stop{false};
    bool rows = false;
    int afterRows = 0;
    mb::RenderOptions options;
    options.stop = &stop;
    options.rowsFinished = [&](uint32_t, uint32_t) { rows = true; };
    options.progress = [&](int done, int all) {
        ASSERT_GT(all, 0);
        shares.push_back(double(done) / all);
        if (rows && ++afterRows >= 2)
            stop = true; // the rows have reported
    };
    mb::TBitmap surface;
    surface.setWidth(200);
    surface.setHeight(200);
    try {
        deep->render(surface, input, options);
    } catch (const mb::RenderStopped &) {
    }
    ASSERT_GE(shares.size(), 2u);
    for (std::size_t i = 1; i < shares.size(); ++i)
        EXPECT_GE(shares[i], shares[i - 1]) << "report " << i;
    EXPECT_LE(shares.back(), 1.0);
}
