// Long runs in the window: the picture grows while the render's threads work, input during a run is
// thrown away, Esc stops the run and the close box ends it. Headless, on the offscreen platform; the
// events come in through the platform's own paths (QTest on the window), as a desktop delivers them.

#include "Clipboard.h"
#include "Exceptions.h"
#include "Explore.h"
#include "PictureGestures.h"
#include "ReferenceRender.h"
#include "RunGuard.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>

namespace {

// The valley between the main cardioid and the period-2 bulb: at the highest limit about 40 % of
// these points escape only after some 48,000 steps, so a run takes seconds (and stays slow however
// fast the points inside the set are settled), and its rows finish one after another.
const mb::BoundTexts slowView{QStringLiteral("-0,750000009"), QStringLiteral("-0,749999993"),
                              QStringLiteral("0,000065016"), QStringLiteral("0,000065")};
constexpr int highestLimit = 58000;

bool sameRow(const QImage &a, const QImage &b, int row)
{
    return std::memcmp(a.constScanLine(row), b.constScanLine(row), std::size_t(a.width()) * 4) == 0;
}

class LongRun : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        mb::setClipboardBlockedForTesting(false);
        openWindow(mb::NumberFormat{u','});
    }

    const QImage &picture() const { return form->Image1->picture().image(); }

    // The previous picture: the start view under "einfach"; then the slow view at the highest
    // limit under "komplex" is set up for the next run.
    void drawStartViewThenSetUpSlowRun()
    {
        TForm1 &f = *form;
        f.Button3->click();
        f.Button1->click();
        ASSERT_TRUE(picture().size() == QSize(500, 500));
        f.Button4->click();
        f.ScrollBar1->setPosition(highestLimit);
        setBoundFields(slowView);
    }

    // Runs `action` once from inside the next run, as soon as `ready` holds during it.
    void duringRun(std::function<bool()> ready, std::function<void()> action)
    {
        auto *timer = new QTimer(form.get());
        timer->setInterval(2);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, action] {
            if (!mb::RunGuard::running() || !ready())
                return;
            timer->stop();
            action();
        });
        timer->start();
    }

    // Checks that every row of the window's picture is either the previous picture's row or the
    // plain loop's row of the view the fields show (a stopped run keeps the rows its threads
    // finished, also past a row they had not); gives the rows done and their plain step total.
    struct RowsDone {
        QList<int> rows;
        int64_t steps = 0;
    };
    RowsDone rowsDone(const QImage &previous)
    {
        mb::RenderState s;
        mb::TBitmap b;
        b.setWidth(500);
        b.setHeight(500);
        const mb::RenderInput input{boundFields(), form->ScrollBar1->position(), unit1().numberFormat,
                                    unit1().palette.get()};
        mb::referenceLoadView(s, input, 500, 500);
        RowsDone done;
        for (int row = 0; row < 500; ++row) {
            if (sameRow(picture(), previous, row))
                continue;
            mb::referenceRenderRow(s, b, *input.palette, uint32_t(row), true);
            EXPECT_TRUE(sameRow(picture(), b.image(), row)) << "row " << row << " is neither new nor the previous one";
            done.rows << row;
        }
        done.steps = s.insgesamt;
        return done;
    }

    QPoint centreOf(QWidget *control) const { return control->mapTo(form.get(), control->rect().center()); }

    // Runs `gesture`, which starts a run, and stops that run with Esc as soon as it holds the window.
    void stoppedAtOnce(const std::function<void()> &gesture)
    {
        duringRun([] { return true; }, [this] { QTest::keyClick(form->windowHandle(), Qt::Key_Escape); });
        gesture();
        ASSERT_FALSE(mb::RunGuard::running());
    }

    // The grid of the view the fields show, as a 500 x 500 screen render loads it.
    mb::PictureGrid fieldsGrid() const
    {
        mb::RenderState s;
        mb::loadView(
            s,
            mb::RenderInput{boundFields(), form->ScrollBar1->position(), unit1().numberFormat, unit1().palette.get()},
            500, 500);
        return mb::pictureGrid(s, 500, 500);
    }

    // Pixel row `row` of the picture as the screen shows it.
    QImage screenRow(int row) const
    {
        const QPoint origin = form->Image1->mapTo(form.get(), QPoint(0, row));
        return form->screen()
            ->grabWindow(form->winId(), origin.x(), origin.y(), 500, 1)
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};

bool allWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0xffffff)
                return false;
    return !image.isNull();
}

TEST(RunGuardCaption, ShowsTheShareDoneRoundedDown)
{
    struct Case {
        int done, all;
        const char *caption;
    } cases[] = {
        {0, 501, "Mandelbrot-Mengen – 0 %"},     {37, 100, "Mandelbrot-Mengen – 37 %"},
        {500, 501, "Mandelbrot-Mengen – 99 %"},                                     // 100 % only when every row is done
        {501, 501, "Mandelbrot-Mengen – 100 %"}, {3, 0, "Mandelbrot-Mengen – 0 %"}, // nothing to do yet
    };
    for (const Case &c : cases)
        EXPECT_EQ(mb::RunGuard::captionWithShare(QStringLiteral("Mandelbrot-Mengen"), c.done, c.all),
                  QString::fromUtf8(c.caption))
            << c.done << " of " << c.all;
}

// Esc once the first rows are on the screen: the rows done stay, the rest keeps the previous
// picture, the count is the plain loop's for the rows done plus the steps of the rows in hand, the
// readouts are brought up to date, nothing goes to the clipboard, no error box. The time from Esc
// to the stopped state is printed, not judged.
TEST_F(LongRun, EscKeepsTheRowsDoneAndThePreviousPictureInTheRest)
{
    TForm1 &f = *form;
    drawStartViewThenSetUpSlowRun();
    const QImage before = picture();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QString captionDuring;
    QElapsedTimer sinceEsc;
    bool pressed = false;
    duringRun([&] { return !sameRow(picture(), before, 0); },
              [&] {
                  captionDuring = f.windowTitle();
                  pressed = true;
                  sinceEsc.start();
                  QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
              });
    f.Button1->click();
    const qint64 stopMs = sinceEsc.elapsed();
    ASSERT_TRUE(pressed) << "the run ended before any row showed";
    std::cout << "[ figure ] Esc to the stopped state: " << stopMs << " ms (headless)\n";

    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Mandelbrot-Mengen – \\d{1,3} %$")).match(captionDuring).hasMatch())
        << captionDuring.toStdString();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Mandelbrot-Mengen"));

    const RowsDone done = rowsDone(before);
    EXPECT_TRUE(done.rows.contains(0));
    EXPECT_LT(done.rows.size(), 500) << "the run was not stopped";
    // The rows done, and the points done in the rows the threads had in hand.
    EXPECT_GE(unit1().render.insgesamt, done.steps) << done.rows.size() << " rows done";
    // Each of the render's threads had at most one row in hand.
    const int threads = mb::defaultThreadCount();
    EXPECT_LT(unit1().render.insgesamt, done.steps + int64_t(highestLimit) * 501 * threads) << threads << " threads";
    EXPECT_EQ(f.Label3->text(), mb::IntToStr(unit1().render.insgesamt));
    EXPECT_FALSE(f.Label2->isVisible()) << "busy notice";
    EXPECT_TRUE(f.Label4->isVisible()) << "time readout";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// After Esc the picture shows the stopped view in the rows done, and pointing works on that view:
// the tooltip, the wheel, a drag and a double click read its grid. The stopped view is in the
// history, so "Zurück" goes to the last complete picture first, and "Vor" back to the stopped view.
TEST_F(LongRun, AStoppedViewStaysExplorable)
{
    TForm1 &f = *form;
    mb::PictureGestures &gestures = *exploring->pictureGestures();
    gestures.setSettleDelay(60000); // the wheel's render is not wanted here
    QApplication::setActiveWindow(form.get());
    drawStartViewThenSetUpSlowRun();
    const QImage complete = picture();
    duringRun([&] { return !sameRow(picture(), complete, 0); },
              [&] { QTest::keyClick(f.windowHandle(), Qt::Key_Escape); });
    f.Button1->click();
    ASSERT_LT(rowsDone(complete).rows.size(), 500) << "the run was not stopped";

    const mb::PictureGrid stopped = fieldsGrid();
    ASSERT_TRUE(exploring->pictureGrid().has_value()) << "pointing does nothing after Esc";
    EXPECT_EQ(*exploring->pictureGrid(), stopped);
    QTest::mouseMove(f.Image1, {250, 125});
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), mb::pointText(stopped, {250, 125}, unit1().numberFormat));
    EXPECT_EQ(exploring->viewHistory().size(), 2u);
    EXPECT_TRUE(exploring->Zurueck1->isEnabled());

    // A wheel notch writes the view about the stopped view's point.
    QWheelEvent notch(QPointF(250, 250), f.Image1->mapToGlobal(QPointF(250, 250)), {}, {0, 120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.Image1, &notch);
    EXPECT_EQ(boundFields(), mb::wheelView(stopped, {250, 250}, 1, unit1().numberFormat));

    // "Zurück": the complete picture before the stopped one, drawn again.
    exploring->Zurueck1->trigger();
    EXPECT_EQ(boundFields(), mbtest::view("-2,0", "1", "1,6", "-1,6"));
    EXPECT_EQ(picture(), complete);
    EXPECT_FALSE(exploring->Zurueck1->isEnabled());
    EXPECT_TRUE(exploring->Vor1->isEnabled());

    // "Vor": the stopped view again, and stopped again.
    stoppedAtOnce([&] { exploring->Vor1->trigger(); });
    EXPECT_EQ(boundFields(), slowView);
    EXPECT_EQ(*exploring->pictureGrid(), stopped);

    // A drag and a double click choose their views on the stopped view's grid.
    const QPoint from(100, 100), to(300, 260);
    stoppedAtOnce([&] {
        QTest::mousePress(f.Image1, Qt::LeftButton, {}, from);
        QTest::mouseMove(f.Image1, to);
        QTest::mouseRelease(f.Image1, Qt::LeftButton, {}, to);
    });
    EXPECT_EQ(boundFields(), mb::rectangleView(stopped, mb::heldRectangle(from, to, 500, 500), unit1().numberFormat));
    const mb::PictureGrid dragged = fieldsGrid();
    EXPECT_EQ(*exploring->pictureGrid(), dragged);
    stoppedAtOnce([&] { QTest::mouseDClick(f.Image1, Qt::LeftButton, {}, {400, 50}); });
    EXPECT_EQ(boundFields(), mb::centredView(dragged, {400, 50}, unit1().numberFormat));
    EXPECT_EQ(exploring->viewHistory().size(), 4u);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
}

// The first render gives the picture its white bitmap at once: during a first run the rows not
// reached yet show white on the screen, not the window's grey, and after Esc they stay white.
TEST_F(LongRun, AFirstRunDrawsOnWhite)
{
    TForm1 &f = *form;
    f.Button4->click();
    f.ScrollBar1->setPosition(highestLimit);
    setBoundFields(slowView);
    // The window is on the screen before the run, its picture area still the window's grey.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.repaint();
    ASSERT_EQ(screenRow(499).pixel(0, 0), qRgb(0xF0, 0xF0, 0xF0));
    QImage lastRowDuring;
    duringRun(
        [&] {
            // The first row is on the screen.
            return f.Image1->picture().hasPixels() && !allWhite(picture().copy(0, 0, 500, 1)) &&
                   screenRow(0) == picture().copy(0, 0, 500, 1).convertToFormat(QImage::Format_RGB32);
        },
        [&] {
            lastRowDuring = screenRow(499);
            QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
        });
    f.Button1->click();
    ASSERT_FALSE(lastRowDuring.isNull()) << "the run ended before its first row showed";
    EXPECT_TRUE(allWhite(lastRowDuring)) << "the rows not reached show " << std::hex << lastRowDuring.pixel(0, 0);
    ASSERT_TRUE(picture().size() == QSize(500, 500));
    EXPECT_TRUE(allWhite(picture().copy(0, 499, 500, 1)));
    EXPECT_TRUE(allWhite(screenRow(499)));
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
}

// Esc during the export render: the screen render does not run, the picture and the count stay as
// they were, the unfinished export bitmap is freed and nothing goes to the clipboard.
TEST_F(LongRun, EscDuringTheExportKeepsPictureAndCount)
{
    TForm1 &f = *form;
    drawStartViewThenSetUpSlowRun();
    const QImage before = picture();
    const QString countBefore = f.Label3->text();
    f.CheckBox1->setChecked(true);
    f.Edit6->setText(QStringLiteral("1000"));
    f.Edit7->setText(QStringLiteral("1000"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    bool exportMade = false;
    duringRun([] { return true; },
              [&] {
                  exportMade = unit1().exportbild != nullptr;
                  QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
              });
    f.Button1->click();

    EXPECT_TRUE(exportMade);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_FALSE(unit1().exportbild);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(picture(), before);
    EXPECT_EQ(f.Label3->text(), countBefore);
    EXPECT_FALSE(f.Label2->isVisible());
    EXPECT_TRUE(f.Label4->isVisible());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Mandelbrot-Mengen"));
}

// Clicks, keys, a wheel turn and a menu click during a run reach nothing, and nothing of them is
// handled after the run either: no second run, no zoom, no scheme change, no menu.
TEST_F(LongRun, InputDuringARunIsThrownAway)
{
    TForm1 &f = *form;
    drawStartViewThenSetUpSlowRun();
    int starts = 0;
    int clicksElsewhere = 0;
    QObject::connect(f.Button1, &QPushButton::clicked, [&] { ++starts; });
    for (QPushButton *b : {f.Button3, f.Button5, f.Button11})
        QObject::connect(b, &QPushButton::clicked, [&] { ++clicksElsewhere; });
    QObject::connect(f.MainMenu1, &QMenuBar::triggered, [&] { ++clicksElsewhere; });
    const mb::BoundTexts fieldsBefore = boundFields();
    QWidget *focusBefore = QApplication::focusWidget();
    bool menuOpened = false;
    duringRun([] { return true; },
              [&] {
                  QWindow *w = f.windowHandle();
                  QTest::mouseClick(w, Qt::LeftButton, {}, centreOf(f.Button1));  // Start!
                  QTest::mouseClick(w, Qt::LeftButton, {}, centreOf(f.Button5));  // Tiefer
                  QTest::mouseClick(w, Qt::LeftButton, {}, centreOf(f.Button3));  // einfach
                  QTest::mouseClick(w, Qt::LeftButton, {}, centreOf(f.Button11)); // Programm-Screenshot
                  const QRect programm = f.MainMenu1->actionGeometry(f.Programm1->menuAction());
                  QTest::mouseClick(w, Qt::LeftButton, {}, f.MainMenu1->mapTo(&f, programm.center()));
                  menuOpened = QApplication::activePopupWidget() != nullptr;
                  QTest::mouseClick(w, Qt::LeftButton, {}, centreOf(f.Edit2));
                  for (Qt::Key key : {Qt::Key_9, Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return})
                      QTest::keyClick(w, key);
                  QTest::keyClick(w, Qt::Key_P, Qt::AltModifier); // menu by keyboard
                  menuOpened = menuOpened || QApplication::activePopupWidget() != nullptr;
                  QWheelEvent wheel(QPointF(10, 8), f.ScrollBar1->mapToGlobal(QPointF(10, 8)), QPoint(), QPoint(0, 120),
                                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                  QApplication::sendEvent(f.ScrollBar1, &wheel);
                  QTest::keyClick(w, Qt::Key_Escape);
              });
    f.Button1->click();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_EQ(starts, 1) << "a click on Start! during the run started another run";
    EXPECT_EQ(clicksElsewhere, 0);
    EXPECT_FALSE(menuOpened);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(boundFields().xmin, fieldsBefore.xmin);
    EXPECT_EQ(boundFields().xmax, fieldsBefore.xmax);
    EXPECT_EQ(boundFields().ymax, fieldsBefore.ymax);
    EXPECT_EQ(boundFields().ymin, fieldsBefore.ymin);
    EXPECT_EQ(f.ScrollBar1->position(), highestLimit);
    EXPECT_EQ(f.Label1->text(), QStringLiteral("58000"));
    EXPECT_EQ(QApplication::focusWidget(), focusBefore);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_FALSE(f.Label2->isVisible());
}

// The close box during a run stops it; the window closes once the run has ended.
TEST_F(LongRun, CloseBoxStopsTheRunAndClosesTheWindow)
{
    TForm1 &f = *form;
    drawStartViewThenSetUpSlowRun();
    bool refused = false;
    duringRun([] { return true; }, [&] { refused = !f.windowHandle()->close(); });
    QElapsedTimer run;
    run.start();
    f.Button1->click();
    std::cout << "[ figure ] run stopped by the close box after " << run.elapsed() << " ms (headless)\n";
    EXPECT_TRUE(refused) << "the window closed in the middle of the run";
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_FALSE(f.Label2->isVisible());
    EXPECT_TRUE(f.isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.isVisible()) << "the window did not close after the run";
}

// A run that is not stopped gives the plain loop's pictures and totals, a fault included: the
// picture then holds what the plain loop drew before its fault, part of a row too.
TEST_F(LongRun, RunsNotStoppedEqualThePlainLoop)
{
    struct Case {
        const char *name;
        mb::BoundTexts view;
        bool simple;
        QSize exportSize; // empty: no export
        QString error;
    } cases[] = {
        {"start view", mbtest::view("-2,0", "1", "1,6", "-1,6"), true, {}, {}},
        {"with export", mbtest::view("-0,8", "-0,7", "0,2", "0,1"), false, {64, 48}, {}},
        // cx leaves the range near column 363 of the first row.
        {"overflow in the first row",
         mbtest::view("-2", "1,5E2466", "1,6", "-1,5E2466"),
         false,
         {},
         QStringLiteral("Gleitkommaüberlauf.")},
    };
    for (const Case &c : cases) {
        openWindow(mb::NumberFormat{u','});
        TForm1 &f = *form;
        (c.simple ? f.Button3 : f.Button4)->click();
        setBoundFields(c.view);
        f.CheckBox1->setChecked(!c.exportSize.isEmpty());
        f.Edit6->setText(QString::number(c.exportSize.width()));
        f.Edit7->setText(QString::number(c.exportSize.height()));
        f.Button1->click();

        const mb::RenderInput input{boundFields(), f.ScrollBar1->position(), unit1().numberFormat,
                                    unit1().palette.get()};
        mb::RenderState s;
        mb::TBitmap plain;
        plain.setWidth(500);
        plain.setHeight(500);
        try {
            mb::referenceRenderView(s, plain, input, true);
        } catch (const mb::Exception &) {
        }
        EXPECT_EQ(mbtest::errorBoxes, c.error.isEmpty() ? QStringList() : QStringList{c.error}) << c.name;
        EXPECT_EQ(picture(), plain.image())
            << c.name << ": " << mbtest::keepPicture(picture(), QString::fromUtf8(c.name)).toStdString();
        EXPECT_EQ(unit1().render.insgesamt, s.insgesamt) << c.name;
        if (c.error.isEmpty()) {
            EXPECT_EQ(f.Label3->text(), mb::IntToStr(s.insgesamt)) << c.name;
        }
        if (!c.exportSize.isEmpty()) {
            mb::RenderState es;
            mb::TBitmap exported;
            exported.setWidth(c.exportSize.width());
            exported.setHeight(c.exportSize.height());
            mb::referenceRenderView(es, exported, input, false);
            EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), exported.image())
                << c.name;
        }
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Mandelbrot-Mengen")) << c.name;
    }
}

} // namespace
