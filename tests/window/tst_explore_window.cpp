// Exploring in the window: gestures on the picture, the view history and the keyboard, driven by
// synthesized mouse, wheel and key events.

#include "AutoPrecision.h"
#include "Explore.h"
#include "PictureGestures.h"
#include "ReferenceRender.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Bounds that fall together: the message says where the view goes deeper.
const QString collapsedMessage = QStringLiteral(
    "Ausschnitt zu klein: die Grenzen fallen zusammen. „Beliebige Genauigkeit“ im Menü „Ansicht“ geht tiefer.");

class Explore : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        openWindow(mb::NumberFormat{u','});
        QApplication::setActiveWindow(form.get());
        exploring->pictureGestures()->setSettleDelay(20);
    }

    QStringList fields() const
    {
        return {form->Edit2->text(), form->Edit3->text(), form->Edit4->text(), form->Edit5->text()};
    }

    // "einfach" and "Start!" on the start view.
    void firstPicture()
    {
        form->Button3->click();
        form->Button1->click();
        ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    }

    // The picture of the view the fields show, by the plain loop.
    QImage expectedPicture() const
    {
        mb::RenderState s;
        mb::TBitmap b;
        b.setWidth(500);
        b.setHeight(500);
        const mb::RenderInput input{boundFields(), form->ScrollBar1->position(), unit1().numberFormat,
                                    unit1().palette.get()};
        mb::referenceRenderView(s, b, input, true);
        return b.image();
    }

    QImage picture() const { return form->Image1->picture().image(); }

    // The gestures refuse views past the extended depth, as before "Genauigkeit automatisch".
    void withoutAutomaticPrecision()
    {
        for (QObject *child : form->children())
            if (auto *a = dynamic_cast<mb::AutoPrecision *>(child))
                a->GenauigkeitAutomatisch1->setChecked(false);
    }

    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(form->Image1, Qt::LeftButton, {}, from);
        QTest::mouseMove(form->Image1, (from + to) / 2);
        QTest::mouseMove(form->Image1, to);
        QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, to);
    }

    void wheel(QPoint at, int angle)
    {
        QWheelEvent e(at, form->Image1->mapToGlobal(at), {}, {0, angle}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->Image1, &e);
    }

    // Lets the event loop run until `done`, or until a minute has passed on a machine that is very
    // busy indeed.
    template <typename F> bool waitFor(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

} // namespace

TEST_F(Explore, DragZoomsIntoTheRectangleAndBackReturnsThePicture)
{
    firstPicture();
    const QImage first = picture();

    // The rubber band is a widget of its own over the picture; the bitmap is not drawn into.
    QTest::mousePress(form->Image1, Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(form->Image1, {200, 150});
    QWidget *band = exploring->pictureGestures()->rubberBand();
    EXPECT_TRUE(band->isVisible());
    EXPECT_EQ(band->geometry(), QRect(QPoint(100, 100), QPoint(150, 150))) << "held square, its corner at the pointer";
    EXPECT_EQ(picture(), first);
    QTest::mouseMove(form->Image1, {200, 200});
    QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, {200, 200});
    EXPECT_FALSE(band->isVisible());

    // Pixel 100 shows -2 + 100 * 0,006 and row 100 shows 1,6 - 100 * 0,0064; Start ran at once.
    EXPECT_EQ(fields(), QStringList({"-1,4", "-0,8", "0,96", "0,32"}));
    EXPECT_EQ(picture(), expectedPicture());
    EXPECT_EQ(exploring->viewHistory().size(), 2u);
    EXPECT_TRUE(exploring->Zurueck1->isEnabled());
    EXPECT_FALSE(exploring->Vor1->isEnabled());

    // Alt+Left: the first fields, and the first picture pixel for pixel.
    QTest::keyClick(form.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(fields(), QStringList({"-2,0", "1", "1,6", "-1,6"}));
    EXPECT_EQ(picture(), first);
    EXPECT_FALSE(exploring->Zurueck1->isEnabled());
    EXPECT_TRUE(exploring->Vor1->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(fields(), QStringList({"-1,4", "-0,8", "0,96", "0,32"}));
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
}

// The rubber band's frame shows over black, over white and over the colours of every scheme: each
// side has black and white pixels, and inside the band the picture shows unchanged.
TEST_F(Explore, RubberBandShowsOverEveryColour)
{
    firstPicture();
    std::vector<QRgb> backgrounds{qRgb(0, 0, 0), qRgb(255, 255, 255)};
    for (const mb::Scheme scheme : {mb::Scheme::Simple, mb::Scheme::Complex, mb::Scheme::AllOrNothing}) {
        const auto palette = mbtest::paletteFor(scheme);
        const int last = mb::schemeLimits(scheme).max;
        for (int i = 0; i <= 16; ++i)
            backgrounds.push_back(mb::toRgb((*palette)[std::size_t(last * i / 16)]));
    }
    QTest::mousePress(form->Image1, Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(form->Image1, {180, 180});
    QWidget *band = exploring->pictureGestures()->rubberBand();
    ASSERT_TRUE(band->isVisible());
    const QRect frame = band->geometry(); // in picture pixels
    for (const QRgb background : backgrounds) {
        form->Image1->picture().image().fill(background);
        const QImage shot = form->Image1->grab(frame).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), frame.size());
        const int right = shot.width() - 1, bottom = shot.height() - 1;
        const std::pair<const char *, std::function<QPoint(int)>> sides[] = {
            {"top", [](int i) { return QPoint(i, 0); }},
            {"bottom", [&](int i) { return QPoint(i, bottom); }},
            {"left", [](int i) { return QPoint(0, i); }},
            {"right", [&](int i) { return QPoint(right, i); }},
        };
        for (const auto &[name, at] : sides) {
            bool black = false, white = false;
            for (int i = 0; i <= right; ++i) {
                const QRgb p = shot.pixel(at(i)) & 0xffffff;
                black = black || p == 0;
                white = white || p == 0xffffff;
            }
            EXPECT_TRUE(black && white) << name << " side over " << std::hex << background;
        }
        EXPECT_EQ(shot.pixel(right / 2, bottom / 2), background | 0xff000000u)
            << "inside, over " << std::hex << background;
    }
    QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, {180, 180});
}

TEST_F(Explore, ShortDragsEscAndNoPictureChangeNothing)
{
    // Before any render the picture has no bounds: nothing reacts.
    drag({100, 100}, {200, 200});
    wheel({250, 250}, 120);
    QTest::mouseDClick(form->Image1, Qt::LeftButton, {}, {100, 100});
    EXPECT_EQ(fields(), QStringList({"-2,0", "1", "1,6", "-1,6"}));
    EXPECT_FALSE(form->Image1->picture().hasPixels());

    firstPicture();
    const QImage first = picture();
    drag({100, 100}, {103, 96}); // a few pixels: a click
    EXPECT_EQ(fields(), QStringList({"-2,0", "1", "1,6", "-1,6"}));
    drag({100, 100}, {400, 102}); // along an edge: a flat rectangle chooses nothing
    EXPECT_EQ(fields(), QStringList({"-2,0", "1", "1,6", "-1,6"}));
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();

    QTest::mousePress(form->Image1, Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(form->Image1, {300, 300});
    ASSERT_EQ(QWidget::keyboardGrabber(), form->Image1) << "Esc reaches the picture wherever the focus is";
    QTest::keyClick(QWidget::keyboardGrabber(), Qt::Key_Escape);
    EXPECT_FALSE(exploring->pictureGestures()->rubberBand()->isVisible());
    QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, {300, 300});
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(fields(), QStringList({"-2,0", "1", "1,6", "-1,6"}));
    EXPECT_EQ(picture(), first);
    EXPECT_EQ(exploring->viewHistory().size(), 1u);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty());
}

TEST_F(Explore, QuickWheelNotchesGiveOneRender)
{
    firstPicture();
    const QString total = form->Label3->text();
    // Two notches in at the middle: a quarter of the extent about (-0,5, 0).
    wheel({250, 250}, 120);
    wheel({250, 250}, 60);
    wheel({250, 250}, 60);
    EXPECT_EQ(fields(), QStringList({"-0,875", "-0,125", "0,4", "-0,4"}));
    EXPECT_EQ(exploring->viewHistory().size(), 1u) << "no render before the wheel rests";
    ASSERT_TRUE(waitFor([&] { return exploring->viewHistory().size() == 2u; }));
    EXPECT_EQ(picture(), expectedPicture());
    EXPECT_NE(form->Label3->text(), total);
    // And no second render after it.
    QTest::qWait(100);
    EXPECT_EQ(exploring->viewHistory().size(), 2u);

    // One notch out about the top left corner, which stays where it is.
    wheel({0, 0}, -120);
    EXPECT_EQ(fields(), QStringList({"-0,875", "0,625", "0,4", "-1,2"}));
    ASSERT_TRUE(waitFor([&] { return exploring->viewHistory().size() == 3u; }));
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty());
}

TEST_F(Explore, DoubleClickCentres)
{
    firstPicture();
    QTest::mouseDClick(form->Image1, Qt::LeftButton, {}, {100, 100});
    // The pixel's point (-1,4, 0,96) becomes the middle; the size stays 3 x 3,2.
    EXPECT_EQ(fields(), QStringList({"-2,9", "0,1", "2,56", "-0,64"}));
    EXPECT_EQ(picture(), expectedPicture());
    EXPECT_EQ(exploring->viewHistory().size(), 2u);
}

// With "Genauigkeit automatisch" unticked: there the bounds that fall together go deep instead
// (tst_limit_window).
TEST_F(Explore, OverflowAndCollapseChangeNothingAndShowTheErrorBox)
{
    withoutAutomaticPrecision();
    form->Button3->click();
    // 1E-16 wide at -0,5: every smaller rectangle reads "-0,5" on both x bounds.
    setBoundFields(mbtest::view("-0,5", "-0,4999999999999999", "1", "-1"));
    form->Button1->click();
    const QImage narrow = picture();
    drag({100, 100}, {200, 200});
    EXPECT_EQ(mbtest::errorBoxes, QStringList{collapsedMessage});
    EXPECT_EQ(fields(), QStringList({"-0,5", "-0,4999999999999999", "1", "-1"}));
    EXPECT_EQ(picture(), narrow);
    EXPECT_EQ(exploring->viewHistory().size(), 1u);

    // Far out: 2^40000 times the extent is beyond the extended range.
    mbtest::errorBoxes.clear();
    setBoundFields(mbtest::view("-2", "1", "1,6", "-1,6"));
    form->Button1->click();
    wheel({250, 250}, -120 * 40000);
    EXPECT_EQ(mbtest::errorBoxes, QStringList{QStringLiteral("Gleitkommaüberlauf.")});
    EXPECT_EQ(fields(), QStringList({"-2", "1", "1,6", "-1,6"}));
    QTest::qWait(100);
    EXPECT_EQ(exploring->viewHistory().size(), 2u) << "no render after a refused notch";
}

// Ten quick notches in at the texts' 15-digit limit: the first still holds on both axes, the rest
// are refused; the first refusal draws the notch before it, and the view keeps its shape.
// Out at the far end, the wheel stops at the last view the render can draw.
TEST_F(Explore, WheelAtTheLimitsKeepsAViewThatDraws)
{
    withoutAutomaticPrecision();
    form->Button3->click();
    setBoundFields(mbtest::view("-0,75", "-0,749999999999996", "0,100000000000002", "0,099999999999998"));
    form->Button1->click();
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    for (int notch = 0; notch < 10; ++notch)
        wheel({250, 250}, 120);
    EXPECT_EQ(fields(),
              QStringList({"-0,749999999999999", "-0,749999999999997", "0,100000000000001", "0,099999999999999"}));
    ASSERT_FALSE(mbtest::errorBoxes.isEmpty());
    for (const QString &box : mbtest::errorBoxes)
        EXPECT_EQ(box, collapsedMessage);
    ASSERT_TRUE(waitFor([&] { return exploring->viewHistory().size() >= 2u; }));
    QTest::qWait(400);
    EXPECT_EQ(exploring->viewHistory().size(), 2u);
    EXPECT_EQ(picture(), expectedPicture());

    mbtest::errorBoxes.clear();
    setBoundFields(mbtest::view("-2E2465", "2E2465", "2E2465", "-2E2465"));
    form->Button1->click();
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    wheel({250, 250}, -120);
    ASSERT_TRUE(waitFor([&] { return exploring->viewHistory().size() == 4u; }));
    EXPECT_EQ(fields(), QStringList({"-4E2465", "4E2465", "4E2465", "-4E2465"}));
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    wheel({250, 250}, -120);
    EXPECT_EQ(mbtest::errorBoxes, QStringList{QStringLiteral("Gleitkommaüberlauf.")});
    EXPECT_EQ(fields(), QStringList({"-4E2465", "4E2465", "4E2465", "-4E2465"}));
    QTest::qWait(400);
    EXPECT_EQ(exploring->viewHistory().size(), 4u);
    // The gestures still work.
    mbtest::errorBoxes.clear();
    wheel({250, 250}, 120);
    ASSERT_TRUE(waitFor([&] { return exploring->viewHistory().size() == 5u; }));
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
}

// During a drag the tooltip keeps showing the point under the pointer, but never over the
// rectangle being chosen.
TEST_F(Explore, TheTooltipStaysOffTheRubberBandDuringADrag)
{
    firstPicture();
    QTest::mousePress(form->Image1, Qt::LeftButton, {}, {100, 100});
    for (const QPoint to : {QPoint(200, 150), QPoint(300, 300), QPoint(400, 420)}) {
        QTest::mouseMove(form->Image1, to);
        ASSERT_TRUE(QToolTip::isVisible());
        QWidget *band = exploring->pictureGestures()->rubberBand();
        ASSERT_TRUE(band->isVisible());
        const QRect onScreen(form->Image1->mapToGlobal(band->geometry().topLeft()), band->size());
        QWidget *tip = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QTipLabel"))
                tip = w;
        ASSERT_NE(tip, nullptr);
        EXPECT_FALSE(tip->frameGeometry().intersects(onScreen)) << to.x() << "," << to.y();
    }
    QTest::keyClick(form->Image1, Qt::Key_Escape);
}

TEST_F(Explore, PointerCoordinatesInATooltip)
{
    firstPicture();
    QTest::mouseMove(form->Image1, {250, 125});
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("x = -0,5\ny = 0,8"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form->Image1, &leave);
    EXPECT_TRUE(waitFor([] { return !QToolTip::isVisible(); }));
    // The layout is untouched.
    EXPECT_EQ(form->Image1->geometry(), QRect(40, 24, 500, 500));
}

TEST_F(Explore, HistoryRestoresSchemeAndLimitAndBranches)
{
    firstPicture();
    const QImage simple = picture();
    form->Button4->click(); // komplex
    form->ScrollBar1->setPosition(300);
    form->Button5->click(); // Tiefer
    form->Button1->click();
    const QImage complex = picture();
    form->Button7->click(); // <
    form->Button1->click();
    ASSERT_EQ(exploring->viewHistory().size(), 3u);

    // The mouse's back button, twice, anywhere over the window.
    QTest::mousePress(form->Edit6, Qt::BackButton, {}, {5, 5});
    EXPECT_EQ(picture(), complex);
    QTest::mousePress(form->Button11, Qt::BackButton, {}, {5, 5});
    EXPECT_EQ(fields(), QStringList({"-2,0", "1", "1,6", "-1,6"}));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("50"));
    EXPECT_EQ(form->ScrollBar1->model().max(), 500) << "the simple scheme again";
    EXPECT_EQ(picture(), simple);
    EXPECT_FALSE(exploring->Zurueck1->isEnabled());

    QTest::mousePress(form->Image1, Qt::ForwardButton, {}, {5, 5});
    EXPECT_EQ(form->Label1->text(), QStringLiteral("300"));
    EXPECT_EQ(picture(), complex);
    EXPECT_TRUE(exploring->Vor1->isEnabled());

    // A new view here drops the one ahead.
    form->Button8->click(); // >
    form->Button1->click();
    EXPECT_EQ(exploring->viewHistory().size(), 3u);
    EXPECT_FALSE(exploring->Vor1->isEnabled());
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
}

TEST_F(Explore, MenuAnsicht)
{
    const QList<QAction *> menus = form->MainMenu1->actions();
    ASSERT_GE(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Programm"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Beispiele"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("Ansicht"));
    EXPECT_EQ(exploring->Zurueck1->text().section(u'\t', 0, 0), QStringLiteral("Zurück"));
    EXPECT_EQ(exploring->Vor1->text().section(u'\t', 0, 0), QStringLiteral("Vor"));
    EXPECT_EQ(exploring->Zurueck1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(exploring->Vor1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Right));
    // Greyed out while there is nowhere to go; going back does nothing then.
    EXPECT_FALSE(exploring->Zurueck1->isEnabled());
    EXPECT_FALSE(exploring->Vor1->isEnabled());
    firstPicture();
    EXPECT_FALSE(exploring->Zurueck1->isEnabled());
    EXPECT_FALSE(exploring->Vor1->isEnabled());
    QTest::mousePress(form->Edit2, Qt::BackButton, {}, {5, 5});
    EXPECT_EQ(exploring->viewHistory().place(), 0u);
}

TEST_F(Explore, KeyboardHabits)
{
    TForm1 &f = *form;
    // F5 does nothing while "Start!" is disabled.
    QTest::keyClick(form.get(), Qt::Key_F5);
    EXPECT_FALSE(f.Image1->picture().hasPixels());

    // Return and Enter press the focused button.
    f.Button3->setFocus();
    QTest::keyClick(f.Button3, Qt::Key_Return);
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_EQ(f.Label1->text(), QStringLiteral("50"));
    f.Button1->setFocus();
    QTest::keyClick(f.Button1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(f.Image1->picture().hasPixels());
    EXPECT_TRUE(f.Label4->isVisible());

    // F5 runs Start from anywhere once it is enabled.
    f.Edit2->setFocus();
    f.Label4->hide();
    QTest::keyClick(f.Edit2, Qt::Key_F5);
    EXPECT_TRUE(f.Label4->isVisible());

    // The scroll bar's arrows move the thumb the way they point.
    f.ScrollBar1->setFocus();
    QTest::keyClick(f.ScrollBar1, Qt::Key_Left);
    EXPECT_EQ(f.Label1->text(), QStringLiteral("49"));
    QTest::keyClick(f.ScrollBar1, Qt::Key_Right);
    QTest::keyClick(f.ScrollBar1, Qt::Key_Right);
    EXPECT_EQ(f.Label1->text(), QStringLiteral("51"));

    // ... and it shows that it has the focus.
    const QImage focused = f.ScrollBar1->grab().toImage();
    f.Edit2->setFocus();
    const QImage unfocused = f.ScrollBar1->grab().toImage();
    EXPECT_NE(focused, unfocused);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
}

// ---- A gesture answers at once ------------------------------------------------------------------

namespace {

class AnswersAtOnce : public Explore {
protected:
    // "komplex" on a view of the seahorse valley, drawn at limit 50; then the limit at 58000, so
    // that the next render there takes billions of steps.
    void slowViewAhead()
    {
        form->Button4->click();
        setBoundFields(mbtest::view("-0,75", "-0,74", "0,11", "0,1"));
        form->Button1->click();
        ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
        form->ScrollBar1->setPosition(58000);
    }
    mb::BoundTexts wheelStep(const mb::BoundTexts &from, QPoint pixel) const
    {
        return form->viewArithmetic().mathsOf(from, 500, 500)->wheelView(pixel, 1);
    }
    QImage grabbed() const { return form->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

// A notch: the old picture doubled about the pointer shows before anything renders; the render then
// shows every fourth row first, each over the three below it, while the other rows still show that
// picture; the rows shown so are those of the picture in the end, which is the one "Start!" draws
// of the same view, with the same total.
TEST_F(AnswersAtOnce, AWheelNotchShowsThePreviewThenTheCoarsePassThenThePlainPicture)
{
    firstPicture();
    const QImage before = picture();
    std::vector<uint32_t> coarse;
    std::vector<QImage> shownAtCoarse;
    liveRun->coarseShown = [&](uint32_t row) {
        coarse.push_back(row);
        shownAtCoarse.push_back(picture().copy());
    };
    const QPoint at(300, 200);
    wheel(at, 120);
    const QImage preview = grabbed();
    EXPECT_EQ(exploring->viewHistory().size(), 1u) << "shown before any render";
    for (int k : {-140, -33, -1, 0, 7, 90})
        for (int l : {-95, -4, 0, 3, 140}) {
            const QPoint p = at + QPoint(2 * k, 2 * l), q = at + QPoint(k, l);
            EXPECT_EQ(preview.pixel(p), before.pixel(q)) << "at " << k << ", " << l;
        }
    ASSERT_TRUE(waitFor([&] { return exploring->viewHistory().size() == 2u && !mb::RunGuard::running(); }));
    const QImage final = picture();
    const QString total = form->Label3->text();

    std::vector<uint32_t> every4th;
    for (uint32_t row = 0; row < 500; row += 4)
        every4th.push_back(row);
    EXPECT_EQ(coarse, every4th);
    ASSERT_FALSE(shownAtCoarse.empty());
    // At the first coarse row no other row of the new picture shows yet: the rest is the preview.
    const QImage &first = shownAtCoarse.front();
    for (int row : {4, 5, 250, 499})
        EXPECT_EQ(std::memcmp(first.constScanLine(row), preview.constScanLine(row), 500 * 4), 0) << "row " << row;
    // Each coarse row and the three below it showed that row of the final picture.
    for (std::size_t i = 0; i < coarse.size(); ++i) {
        const int row = int(coarse[i]);
        for (int below = row; below < std::min(row + 4, 500); ++below)
            ASSERT_EQ(std::memcmp(shownAtCoarse[i].constScanLine(below), final.constScanLine(row), 500 * 4), 0)
                << "coarse row " << row << ", shown in row " << below;
    }

    // "Start!" on the same view: no coarse pass, the same picture and total.
    coarse.clear();
    form->Button1->click();
    EXPECT_TRUE(coarse.empty());
    EXPECT_EQ(picture(), final);
    EXPECT_EQ(form->Label3->text(), total);
    EXPECT_EQ(final, expectedPicture());
}

// Two notches, the second while the first one's render works on a slow view: that render stops,
// and the second notch's view, taken from the view it was drawing, is drawn next: two zoom steps.
TEST_F(AnswersAtOnce, ANotchDuringAGesturesRenderStopsItAndStartsItsOwn)
{
    slowViewAhead();
    const mb::BoundTexts start = boundFields();
    std::vector<mb::BoundTexts> started;
    int stopped = 0;
    QObject::connect(form.get(), &TForm1::screenRenderStarting, form.get(), [&] { started.push_back(boundFields()); });
    QObject::connect(form.get(), &TForm1::screenRenderStopped, form.get(), [&] { ++stopped; });
    liveRun->coarseShown = [&](uint32_t) {
        if (started.size() == 1 && stopped == 0 && boundFields() == started[0]) {
            wheel({100, 100}, 120); // during the first render, until it settles and stops it
            ASSERT_TRUE(waitFor([&] { return exploring->restartPending(); }));
        }
    };
    wheel({250, 250}, 120);
    // The second run goes to its end (on a fast machine it may end before any input could stop it).
    ASSERT_TRUE(
        waitFor([&] { return started.size() == 2 && !mb::RunGuard::running() && !exploring->restartPending(); }));
    EXPECT_EQ(stopped, 1);
    ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const mb::BoundTexts one = wheelStep(start, {250, 250});
    const mb::BoundTexts two = wheelStep(one, {100, 100});
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], one);
    EXPECT_EQ(started[1], two);
    EXPECT_EQ(boundFields(), two);
    // The view given up is not in the history; the one drawn is.
    EXPECT_EQ(exploring->viewHistory().size(), 2u);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Mandelbrot-Mengen"));
}

// "Start!" keeps its rule: a notch, a key and a drag during its run are thrown away.
TEST_F(AnswersAtOnce, StartThrowsInputDuringItsRunAway)
{
    slowViewAhead();
    const mb::BoundTexts view = boundFields();
    int started = 0, stopped = 0;
    QObject::connect(form.get(), &TForm1::screenRenderStarting, form.get(), [&] { ++started; });
    QObject::connect(form.get(), &TForm1::screenRenderStopped, form.get(), [&] { ++stopped; });
    bool coarse = false;
    liveRun->coarseShown = [&](uint32_t) { coarse = true; };
    auto *timer = new QTimer(form.get());
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        if (!mb::RunGuard::running())
            return;
        timer->stop();
        wheel({250, 250}, 120);
        QTest::keyClick(form.get(), Qt::Key_Plus);
        drag({100, 100}, {200, 200});
        QTest::mouseDClick(form->Image1, Qt::LeftButton, {}, {50, 50});
        QTest::qWait(60); // past the wheel's settling
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, {});
        QApplication::sendEvent(form.get(), &esc);
    });
    timer->start();
    form->Button1->click();
    QTest::qWait(100);
    EXPECT_EQ(stopped, 1) << "Esc, after the input, stopped the run";
    EXPECT_EQ(boundFields(), view);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(coarse) << "no coarse pass for Start";
}
