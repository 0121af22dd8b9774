// "Große Ansicht": the form's view at the window's own size with square pixels, equal to the
// command line's --aspect fit picture; full screen; a wheel notch shows the old picture moved at
// once, before the render's first row; the keys + and − and Ctrl+arrows in both windows, and
// the fields keep theirs.

#include "Aspect.h"
#include "BigView.h"
#include "DeepView.h"
#include "DeepViews.h"
#include "MinibrotSearch.h"
#include "RunGuard.h"
#include "PictureGestures.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QMenu>
#include <QTimer>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

class BigViewWindow : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow();
        ASSERT_TRUE(dir.isValid());
        bigView->observe = [this](const char *e) {
            events.push_back(e);
            if (onEvent)
                onEvent(e);
        };
    }

    template <typename F> bool waitFor(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    int count(const char *e) const { return int(std::count(events.begin(), events.end(), QString::fromUtf8(e))); }

    // "komplex", a view, Start; then the big view opened at width x height and drawn.
    void drawBoth(const mb::BoundTexts &texts, int width, int height)
    {
        form->Button4->click();
        setBoundFields(texts);
        form->Button1->click();
        ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
        bigView->GrosseAnsicht1->trigger();
        bigView->window()->resize(width, height);
        ASSERT_TRUE(waitFor([&] {
            return bigView->image().size() == QSize(width, height) &&
                   bigView->picture()->size() == QSize(width, height) && count("drawn") > 0 &&
                   !bigView->window()->windowTitle().contains(u'%');
        }));
        QApplication::processEvents();
        // No render waits any more.
        const int drawn = count("drawn");
        QTest::qWait(400);
        ASSERT_EQ(count("drawn"), drawn);
    }

    QImage shown() const { return bigView->picture()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QImage renderWithTool(const QStringList &args)
    {
        const QString out = dir.filePath(QStringLiteral("tool-%1.png").arg(++toolRuns));
        QProcess p;
        p.start(QStringLiteral(MB_RENDER_TOOL), args + QStringList{QStringLiteral("--out"), out});
        EXPECT_TRUE(p.waitForFinished(240000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }
    QImage fitByTool(const mb::BoundTexts &t, QSize size, const QStringList &more = {})
    {
        return renderWithTool(
            QStringList{QStringLiteral("--view"), t.xmin, t.xmax, t.ymax, t.ymin, QStringLiteral("--limit"),
                        QString::number(form->ScrollBar1->position()), QStringLiteral("--scheme"),
                        QStringLiteral("complex"), QStringLiteral("--size"), QString::number(size.width()),
                        QString::number(size.height()), QStringLiteral("--aspect"), QStringLiteral("fit")} +
            more);
    }
    void expectSame(const QImage &shownPicture, const QImage &expected)
    {
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(shownPicture.size(), expected.size());
        EXPECT_EQ(mbtest::pictureDigest(shownPicture), mbtest::pictureDigest(expected))
            << mbtest::keepPicture(shownPicture, QStringLiteral("big view")).toStdString() << " against "
            << mbtest::keepPicture(expected, QStringLiteral("--aspect fit")).toStdString();
    }
    void wheel(QPoint at, int angle)
    {
        QWidget *p = bigView->picture();
        QWheelEvent e(at, p->mapToGlobal(at), {}, {0, angle}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(p, &e);
    }

    QTemporaryDir dir;
    int toolRuns = 0;
    QStringList events;
    std::function<void(const char *)> onEvent;
};

TEST_F(BigViewWindow, SitsInAnsichtAndLeavesTheFormAsItWas)
{
    QStringList texts;
    for (QAction *a : form->menu(QStringLiteral("Ansicht"))->actions())
        texts << a->text().section(u'\t', 0, 0);
    EXPECT_EQ(texts.indexOf(QStringLiteral("Große Ansicht")), texts.indexOf(QStringLiteral("Vor")) + 1);
    EXPECT_FALSE(bigView->window()->isVisible());
}

// The big view at 1280 x 720, extended and deep: the command line's --aspect fit picture of the
// fields' view at that size, pixel for pixel; the form's own picture stays the 500 x 500 one.
TEST_F(BigViewWindow, ShowsTheFieldsViewWidenedToItsShape)
{
    const mb::BoundTexts start = mbtest::view("-2.0", "1", "1.6", "-1.6");
    drawBoth(start, 1280, 720);
    expectSame(shown(), fitByTool(start, {1280, 720}));
    EXPECT_EQ(bigView->imageTexts(), mb::fitToShape(start, 1280, 720, unit1().numberFormat));
    EXPECT_EQ(form->Image1->picture().image().size(), QSize(500, 500));

    // Smooth colours, chosen in "Farbe": the form re-colours its picture, the big view draws again.
    events.clear();
    colouring->Glatt1->trigger();
    ASSERT_TRUE(waitFor([&] { return count("drawn") > 0; }));
    expectSame(shown(), fitByTool(start, {1280, 720}, {QStringLiteral("--colouring"), QStringLiteral("smooth")}));
    colouring->Stufen1->trigger();
    ASSERT_TRUE(waitFor([&] { return count("drawn") > 1; }));

    // Resized: drawn again at the new shape once the window rests.
    events.clear();
    bigView->window()->resize(400, 700);
    ASSERT_TRUE(waitFor([&] { return count("drawn") > 0 && bigView->image().size() == QSize(400, 700); }));
    expectSame(shown(), fitByTool(start, {400, 700}));

    // A deep view, 1e-25 wide, drawn by the deep arithmetic.
    deepViews->setActive(true);
    const mb::BoundTexts deep = mbtest::view("-0.74364388703715870475219150005", "-0.74364388703715870475219140005",
                                             "0.13182590420531198049498710005", "0.13182590420531198049498700005");
    events.clear();
    setBoundFields(deep);
    form->Button1->click();
    bigView->window()->resize(320, 180);
    ASSERT_TRUE(waitFor([&] {
        return count("drawn") > 0 && bigView->image().size() == QSize(320, 180) &&
               bigView->imageTexts() == mb::fitToShape(deep, 320, 180, unit1().numberFormat);
    }));
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    expectSame(shown(), fitByTool(deep, {320, 180}, {QStringLiteral("--precision"), QStringLiteral("deep")}));
}

TEST_F(BigViewWindow, F11FillsTheScreen)
{
    drawBoth(mbtest::view("-2.0", "1", "1.6", "-1.6"), 640, 360);
    QWidget *w = bigView->window();
    QApplication::setActiveWindow(w);
    QTest::keyClick(w, Qt::Key_F11);
    const QRect screen = w->screen()->geometry();
    ASSERT_TRUE(waitFor([&] { return w->isFullScreen() && w->geometry() == screen; }));
    ASSERT_TRUE(waitFor([&] { return bigView->image().size() == screen.size() && count("drawn") > 1; }));
    QTest::keyClick(w, Qt::Key_F11);
    ASSERT_TRUE(waitFor([&] { return !w->isFullScreen(); }));
}

// "Kantenglättung" on the right click ("Aus" at first): each choice draws the picture again, that of
// --supersample N at the window's size, extended and deep; "Aus" gives the plain one back.
TEST_F(BigViewWindow, AntiAliasingIsTheCommandLinesSupersampling)
{
    const mb::BoundTexts filaments = mbtest::view("-0.7454", "-0.7446", "0.1131", "0.1125");
    drawBoth(filaments, 320, 180);
    EXPECT_EQ(bigView->picture()->contextMenuPolicy(), Qt::CustomContextMenu);
    QMenu *menu = bigView->smoothingMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("Kantenglättung"));
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    ASSERT_EQ(texts, (QStringList{QStringLiteral("Aus"), QStringLiteral("2 × 2"), QStringLiteral("3 × 3"),
                                  QStringLiteral("4 × 4")}));
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_EQ(bigView->supersample(), 1);
    const auto choose = [&](int index) {
        events.clear();
        menu->actions()[index]->trigger();
        ASSERT_TRUE(waitFor([&] { return count("drawn") > 0; }));
        EXPECT_TRUE(menu->actions()[index]->isChecked());
    };
    choose(1);
    expectSame(shown(), fitByTool(filaments, {320, 180}, {QStringLiteral("--supersample"), QStringLiteral("2")}));
    EXPECT_EQ(form->Image1->picture().image().size(), QSize(500, 500)) << "the form's picture stays as it is";

    deepViews->setActive(true);
    const mb::BoundTexts deep = mbtest::view("-0.74364388703715870475219150005", "-0.74364388703715870475219140005",
                                             "0.13182590420531198049498710005", "0.13182590420531198049498700005");
    choose(2);
    events.clear();
    setBoundFields(deep);
    form->Button1->click();
    ASSERT_TRUE(waitFor([&] {
        return count("drawn") > 0 && bigView->imageTexts() == mb::fitToShape(deep, 320, 180, unit1().numberFormat);
    }));
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    expectSame(shown(), fitByTool(deep, {320, 180},
                                  {QStringLiteral("--precision"), QStringLiteral("deep"),
                                   QStringLiteral("--supersample"), QStringLiteral("3")}));
    choose(0);
    expectSame(shown(), fitByTool(deep, {320, 180}, {QStringLiteral("--precision"), QStringLiteral("deep")}));
}

// A notch: the old picture, doubled about the pointer, is painted before the notch's event has
// been handled, so before anything renders; the render's rows come after it, and the picture in
// the end is the --aspect fit one of the view the fields now hold, which is in the history.
TEST_F(BigViewWindow, AWheelNotchShowsTheOldPictureMovedAtOnce)
{
    drawBoth(mbtest::view("-2.0", "1", "1.6", "-1.6"), 1280, 720);
    const QImage before = shown();
    const mb::BoundTexts old = boundFields();
    QImage preview;
    onEvent = [&](const char *e) {
        if (QString::fromUtf8(e) == QStringLiteral("preview") && preview.isNull())
            preview = shown();
    };
    events.clear();
    const QPoint at(900, 200);
    wheel(at, 120);
    ASSERT_EQ(events, QStringList{QStringLiteral("preview")}) << "painted while the notch was handled";
    ASSERT_FALSE(preview.isNull());
    for (int k : {-150, -40, -3, 0, 2, 60, 150})
        for (int l : {-90, -7, 0, 5, 90}) {
            const QPoint p = at + QPoint(2 * k, 2 * l), q = at + QPoint(k, l);
            EXPECT_EQ(preview.pixel(p), before.pixel(q)) << "at " << k << ", " << l;
        }
    EXPECT_NE(boundFields(), old);
    ASSERT_TRUE(waitFor([&] { return count("drawn") > 0; }));
    const auto first = [&](const char *e) { return events.indexOf(QString::fromUtf8(e)); };
    EXPECT_LT(first("preview"), first("rows"));
    EXPECT_LT(first("rows"), first("drawn"));
    expectSame(shown(), fitByTool(boundFields(), {1280, 720}));
    EXPECT_TRUE(exploring->Zurueck1->isEnabled());
    exploring->Zurueck1->trigger();
    EXPECT_EQ(boundFields(), old);
}

// + and − zoom about the centre as "Tiefer" and "Weiter", Ctrl+arrows pan as the buttons, each
// drawn; in the form while a button has the focus, never while a field or the scroll bar has it.
TEST_F(BigViewWindow, KeysZoomAndPanInBothWindowsAndLeaveTheFieldsTheirs)
{
    drawBoth(mbtest::view("-2.0", "1", "1.6", "-1.6"), 640, 360);
    const auto expectKey = [&](QWidget *target, int key, Qt::KeyboardModifiers mods, QPushButton *button) {
        const mb::BoundTexts before = boundFields();
        setBoundFields(before);
        button->click();
        const mb::BoundTexts expected = boundFields();
        setBoundFields(before);
        const int drawn = count("drawn");
        QApplication::setActiveWindow(target->window());
        QTest::keyClick(target, Qt::Key(key), mods);
        EXPECT_EQ(boundFields(), expected) << "key " << key;
        EXPECT_TRUE(waitFor([&] { return count("drawn") > drawn; })) << "drawn after key " << key;
    };
    expectKey(bigView->picture(), Qt::Key_Plus, {}, form->Button5);
    expectKey(bigView->picture(), Qt::Key_Minus, {}, form->Button10);
    expectKey(bigView->picture(), Qt::Key_Left, Qt::ControlModifier, form->Button7);
    expectKey(bigView->picture(), Qt::Key_Down, Qt::ControlModifier, form->Button9);
    form->Button1->setFocus();
    expectKey(form->Button1, Qt::Key_Minus, {}, form->Button10);
    expectKey(form->Button1, Qt::Key_Up, Qt::ControlModifier, form->Button6);

    // A field keeps the minus, the plus and Ctrl+arrows; the scroll bar keeps Ctrl+arrows.
    QApplication::setActiveWindow(form.get());
    const mb::BoundTexts before = boundFields();
    form->Edit6->setFocus();
    form->Edit6->setText(QString());
    QTest::keyClicks(form->Edit6, QStringLiteral("-+"));
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(form->Edit6, Qt::Key(key), Qt::ControlModifier);
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("-+"));
    form->ScrollBar1->setFocus();
    const int position = form->ScrollBar1->position();
    QTest::keyClick(form->ScrollBar1, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(form->ScrollBar1, Qt::Key_Minus);
    QApplication::processEvents();
    EXPECT_EQ(boundFields(), before);
    EXPECT_NE(form->ScrollBar1->position(), position) << "the scroll bar took Ctrl+Up as it always did";
}

// A drag there: the keys do nothing while it lasts and Esc drops it; a drag to its end and a
// double click write the fields, which the big view then draws.
TEST_F(BigViewWindow, DragAndDoubleClickAsOnTheFormsPicture)
{
    drawBoth(mbtest::view("-2.0", "1", "1.6", "-1.6"), 640, 360);
    QWidget *p = bigView->picture();
    QApplication::setActiveWindow(p->window());
    const mb::BoundTexts before = boundFields();
    QTest::mousePress(p, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(p, QPoint(200, 150));
    QTest::keyClick(p, Qt::Key_Plus);
    QTest::keyClick(p, Qt::Key_Escape);
    QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(200, 150));
    QApplication::processEvents();
    EXPECT_EQ(boundFields(), before);
    EXPECT_FALSE(bigView->fullScreen());

    for (int gesture = 0; gesture < 2; ++gesture) {
        SCOPED_TRACE(gesture);
        const mb::BoundTexts old = boundFields();
        const int drawn = count("drawn");
        if (gesture == 0) {
            QTest::mousePress(p, Qt::LeftButton, {}, QPoint(100, 100));
            QTest::mouseMove(p, QPoint(180, 140));
            QTest::mouseMove(p, QPoint(260, 190));
            QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(260, 190));
        } else {
            QTest::mouseDClick(p, Qt::LeftButton, {}, QPoint(500, 90));
        }
        ASSERT_TRUE(waitFor([&] { return count("drawn") > drawn; }));
        EXPECT_NE(boundFields(), old);
        EXPECT_EQ(bigView->imageTexts(), mb::fitToShape(boundFields(), 640, 360, unit1().numberFormat));
    }
    expectSame(shown(), fitByTool(boundFields(), {640, 360}));
}

} // namespace

namespace {

// (x max - x min) / (y max - y min) of a view.
double shapeOf(const mb::BoundTexts &t)
{
    const mb::deepview::Bounds b = mb::deepview::readBounds(t, unit1().numberFormat);
    return mpq_class((b.xmax - b.xmin) / (b.ymax - b.ymin)).get_d();
}

} // namespace

// A gesture there draws the big view first and then the form's picture; the fields keep the shape
// of the form's view (so the form's picture is not stretched), and the big view, widening them,
// shows what the gesture gave: its picture is the --aspect fit one of the fields.
TEST_F(BigViewWindow, AGestureThereDrawsItFirstAndKeepsTheFieldsShape)
{
    drawBoth(mbtest::view("-2.0", "1", "1.6", "-1.6"), 640, 360);
    QObject::connect(form.get(), &TForm1::screenRenderCompleted, form.get(), [this] { events.push_back("form"); });
    QWidget *p = bigView->picture();
    const double shape = shapeOf(boundFields());
    const std::pair<const char *, std::function<void()>> gestures[] = {
        {"wheel",
         [&] {
             wheel({500, 100}, 120);
         }},
        {"double click", [&] { QTest::mouseDClick(p, Qt::LeftButton, {}, QPoint(200, 250)); }},
        {"drag",
         [&] {
             QTest::mousePress(p, Qt::LeftButton, {}, QPoint(100, 100));
             QTest::mouseMove(p, QPoint(200, 150));
             QTest::mouseMove(p, QPoint(300, 220));
             QTest::mouseRelease(p, Qt::LeftButton, {}, QPoint(300, 220));
         }},
    };
    for (const auto &[name, gesture] : gestures) {
        SCOPED_TRACE(name);
        events.clear();
        gesture();
        ASSERT_TRUE(waitFor([&] { return count("form") > 0 && !mb::RunGuard::running(); }));
        QTest::qWait(100); // nothing more is drawn
        const auto first = [&](const char *e) { return events.indexOf(QString::fromUtf8(e)); };
        ASSERT_GE(first("drawn"), 0);
        EXPECT_LT(first("drawn"), first("form")) << events.join(u' ').toStdString();
        EXPECT_EQ(count("drawn"), 1) << "not drawn again after the form";
        EXPECT_NEAR(shapeOf(boundFields()), shape, shape * 1e-6);
        EXPECT_EQ(bigView->imageTexts(), mb::fitToShape(boundFields(), 640, 360, unit1().numberFormat));
    }
    expectSame(shown(), fitByTool(boundFields(), {640, 360}));
}

// The finder's context menu there: about the point under the pointer, as the form's picture's
// menu finds it about the same point (the airship's nucleus, period 3).
TEST_F(BigViewWindow, TheFindersMenuSearchesAboutThePointThere)
{
    const mb::BoundTexts view = mbtest::view("-1.8", "-1.7", "0.05", "-0.05");
    drawBoth(view, 640, 360);
    // Pixel 226 of the form's row 250 is -1.7548; in the big view, 0.1 / 360 a pixel about -1.75.
    const QPoint at(int(std::lround((-1.7548 - (-1.75 - 0.05 * 640 / 360)) * 3600)), 180);
    // The menu's entry, and then the limit dialog's OK: two timers, as the entry's search runs
    // inside the first one's handler, which does not run again meanwhile.
    QTimer entry, ok;
    QObject::connect(&entry, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            entry.stop();
            menu->setActiveAction(minibrotSearch->MinibrotHierSuchen1);
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    QObject::connect(&ok, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QInputDialog *>(w); dialog && dialog->isVisible())
                dialog->accept();
    });
    entry.start(10);
    ok.start(10);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, bigView->picture()->mapToGlobal(at));
    QApplication::sendEvent(bigView->picture(), &menuEvent);
    ASSERT_TRUE(waitFor([&] { return !mb::RunGuard::running() && boundFields() != view; }));
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const mb::BoundTexts found = boundFields();

    setBoundFields(view);
    form->Button1->click();
    minibrotSearch->search(QPoint(226, 250), 16);
    ASSERT_TRUE(waitFor([&] { return !mb::RunGuard::running(); }));
    EXPECT_EQ(boundFields(), found);
}
