// Help with the limit and the precision in the window. A picture whose points mostly run out of
// steps at the limit, with no proof placing them inside, says so in the tooltip and enables
// "Grenze erhöhen …", which offers the finder's suggested limit; confirmed, the view is drawn
// again and shows its structure. "Genauigkeit automatisch" lets gestures past the extended
// format's depth switch "Beliebige Genauigkeit" on; the buttons never do.

#include "WindowFixture.h"

#include "AutoPrecision.h"
#include "DeepEngine.h"
#include "DeepView.h"
#include "Explore.h"
#include "Navigation.h"
#include "LimitHelp.h"
#include "PictureGestures.h"
#include "Render.h"
#include "Unit1.h"

#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QInputDialog>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

namespace {

// Answers the limit dialog once it shows (confirms or cancels it) and keeps what it offered.
class LimitDialog {
public:
    explicit LimitDialog(bool confirm)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, confirm] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QInputDialog *>(w); dialog && dialog->isVisible()) {
                    ++shown;
                    offered = dialog->intValue();
                    confirm ? dialog->accept() : dialog->reject();
                }
        });
        m_timer.start(10);
    }
    int shown = 0;
    int offered = 0;

private:
    QTimer m_timer;
};

// 4e-14 wide in the seahorse valley, about a minibrot of period 998: at limit 1000 every point
// runs out of steps (the picture is black), at 58000 nearly all escape.
const mb::BoundTexts seahorse{"-0.74364388703718", "-0.74364388703714", "0.13182590420533", "0.13182590420529"};

int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

class LimitWindow : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        mbtest::WindowFixture::SetUp();
        for (QObject *child : form->children()) {
            if (auto *h = dynamic_cast<mb::LimitHelp *>(child))
                help = h;
            if (auto *a = dynamic_cast<mb::AutoPrecision *>(child))
                automatic = a;
        }
        ASSERT_NE(help, nullptr);
        ASSERT_NE(automatic, nullptr);
        exploring->pictureGestures()->setSettleDelay(20);
    }
    // "komplex" (limits up to 58000), the view and the limit, and Start.
    void draw(const mb::BoundTexts &view, int limit)
    {
        form->Button4->click();
        setBoundFields(view);
        form->ScrollBar1->setPosition(limit);
        form->Button1->click();
        ASSERT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    }
    QImage picture() const { return form->Image1->picture().image(); }
    QString tooltip(QPoint pixel) const { return exploring->pictureGestures()->pointText(pixel); }
    void wheel(QPoint at, int angle)
    {
        QWheelEvent e(at, form->Image1->mapToGlobal(at), {}, {0, angle}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form->Image1, &e);
    }
    bool waitFor(const std::function<bool()> &done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000)
            QTest::qWait(10);
        return done();
    }
    mb::LimitHelp *help = nullptr;
    mb::AutoPrecision *automatic = nullptr;
};

// The black picture at 4e-14: the help says how many points ran out, offers the finder's limit
// (period 998: 99800, held to the scroll bar's 58000), and the picture drawn with it has structure;
// then the help has nothing more to say. A cancel changes nothing.
TEST_F(LimitWindow, ABlackDeepPictureOffersAHigherLimitThatDrawsItsStructure)
{
    draw(seahorse, 1000);
    ASSERT_EQ(form->Label3->text(), QStringLiteral("251001000")) << "every point at the limit";
    EXPECT_EQ(colours(picture()), 1);
    ASSERT_EQ(help->pointsAtLimit(), std::optional<int64_t>(250000));
    EXPECT_TRUE(help->GrenzeErhoehen1->isEnabled());
    const QString line = QStringLiteral("250000 Punkte erreichen die Grenze: Grenze erhöhen?");
    EXPECT_EQ(help->hint(), line);
    EXPECT_TRUE(tooltip({250, 250}).endsWith(u'\n' + line)) << tooltip({250, 250}).toStdString();
    EXPECT_EQ(tooltip({250, 250}).count(u'\n'), 2);

    {
        LimitDialog dialog(false);
        help->GrenzeErhoehen1->trigger();
        EXPECT_EQ(dialog.shown, 1);
        EXPECT_EQ(dialog.offered, 58000);
    }
    EXPECT_EQ(form->ScrollBar1->position(), 1000);
    EXPECT_EQ(exploring->viewHistory().size(), 1u);

    LimitDialog dialog(true);
    help->GrenzeErhoehen1->trigger();
    ASSERT_EQ(dialog.shown, 1);
    EXPECT_EQ(dialog.offered, 58000);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(form->ScrollBar1->position(), 58000);
    EXPECT_EQ(boundFields(), seahorse);
    EXPECT_EQ(exploring->viewHistory().size(), 2u);
    EXPECT_GT(colours(picture()), 50) << "the structure shows";
    EXPECT_FALSE(help->pointsAtLimit());
    EXPECT_FALSE(help->GrenzeErhoehen1->isEnabled());
    EXPECT_EQ(tooltip({250, 250}).count(u'\n'), 1);
}

// Points at the limit that proofs place inside are no reason to raise it, and below the first
// proof's step the limit tells nothing: no help. Where the scroll bar cannot go higher, neither.
TEST_F(LimitWindow, NoHelpWhereTheLimitIsNotWhatHoldsThePictureBack)
{
    const mb::BoundTexts start{"-2", "1", "1.6", "-1.6"};
    const struct {
        const char *what;
        mb::BoundTexts view;
        int limit;
    } rows[] = {
        {"the start view: the cardioid and the bulbs are proven", start, 1000},
        {"the start view below the first proof", start, 200},
        {"the black picture at the scroll bar's highest limit", seahorse, 58000},
        {"inside the cardioid, all proven", {"-0.1", "0.1", "0.1", "-0.1"}, 5000},
    };
    for (const auto &row : rows) {
        draw(row.view, row.limit);
        EXPECT_FALSE(help->pointsAtLimit()) << row.what;
        EXPECT_FALSE(help->GrenzeErhoehen1->isEnabled()) << row.what;
        EXPECT_EQ(tooltip({250, 250}).count(u'\n'), 1) << row.what;
    }
    // The count itself: at the start view at 1000, some boundary points run out, nearly all at the
    // limit are proven.
    draw(start, 1000);
    const mb::KeptPoints *kept = form->keptPoints();
    ASSERT_NE(kept, nullptr);
    int64_t atLimit = 0;
    for (int32_t c : kept->counts)
        atLimit += c >= 1000;
    const int64_t unproven = mb::pointsAtLimitUnproven(*kept);
    EXPECT_GT(unproven, 0);
    EXPECT_LT(unproven * 10, atLimit);
}

// A deep view of a minibrot of period 66 (its reference at the nucleus): the deep engine's
// interior proofs reach the kept points, so most of the minibrot counts as inside; the points
// they do not reach yet (near its boundary and its bulbs, tried at 8, 16, 32 and 64 periods) are
// told as running out.
TEST_F(LimitWindow, DeepProofsAreToldApart)
{
    deepViews->setActive(true);
    const mb::BoundTexts minibrot{"-1.74900359028950635240087", "-1.74900359028950633974495",
                                  "0.00000000000000000632796", "-0.00000000000000000632796"};
    draw(minibrot, 6600);
    const mb::KeptPoints *kept = form->keptPoints();
    ASSERT_NE(kept, nullptr);
    int64_t atLimit = 0;
    for (int32_t c : kept->counts)
        atLimit += c >= 6600;
    EXPECT_GT(atLimit, 10000) << "the minibrot fills part of the picture";
    const int64_t unproven = mb::pointsAtLimitUnproven(*kept);
    EXPECT_GT(unproven, 0);
    EXPECT_LT(unproven * 2, atLimit);
    EXPECT_EQ(help->pointsAtLimit().has_value(), mb::LimitHelp::manyAtLimit(unproven, 250000));
}

// Ten quick notches at the extended texts' 15 digits: with "Genauigkeit automatisch" (ticked at
// start) the view goes on exactly, deep, with no error box; the notches are those of the exact
// maths on the picture.
TEST_F(LimitWindow, TheWheelPastTheExtendedDepthSwitchesDeepViewsOn)
{
    ASSERT_TRUE(automatic->GenauigkeitAutomatisch1->isChecked());
    // Before the switch it sets, and "Grenze erhöhen …" after "Iterationsgrenze …": the entries
    // from "Beliebige Genauigkeit" to the menu's end keep their places counted from the bottom.
    const QList<QAction *> entries = form->menu(QStringLiteral("Ansicht"))->actions();
    const qsizetype at = entries.indexOf(automatic->GenauigkeitAutomatisch1);
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 4, entries.size());
    EXPECT_EQ(entries[at + 1], deepViews->BeliebigeGenauigkeit1);
    EXPECT_EQ(entries[at + 2], deepViews->Iterationsgrenze1);
    EXPECT_EQ(entries[at + 3], help->GrenzeErhoehen1);
    EXPECT_TRUE(entries[at + 4]->isSeparator());
    const mb::BoundTexts view{"-0.75", "-0.749999999999996", "0.100000000000002", "0.099999999999998"};
    draw(view, 200);
    ASSERT_FALSE(deepViews->active());
    const mb::deepview::Grid grid{mb::deepview::readBounds(view, unit1().numberFormat), 500, 500};
    for (int notch = 0; notch < 10; ++notch)
        wheel({250, 250}, 120);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_TRUE(deepViews->active());
    EXPECT_EQ(boundFields(), mb::deepview::wheelView(grid, {250, 250}, 10, unit1().numberFormat));
    ASSERT_TRUE(waitFor([&] { return exploring->viewHistory().size() >= 2u; }));
    EXPECT_EQ(form->viewArithmetic().precision(), QStringLiteral("deep"));
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
}

// The big view's wheel past the extended depth switches it on as the window picture's does.
TEST_F(LimitWindow, TheBigViewsWheelSwitchesToo)
{
    const mb::BoundTexts view{"-0.75", "-0.749999999999996", "0.100000000000002", "0.099999999999998"};
    int drawn = 0;
    bigView->observe = [&](const char *e) { drawn += QByteArray(e) == "drawn"; };
    draw(view, 200);
    bigView->GrosseAnsicht1->trigger();
    bigView->window()->resize(600, 400);
    ASSERT_TRUE(waitFor([&] {
        return bigView->image().size() == QSize(600, 400) && drawn > 0 &&
               !bigView->window()->windowTitle().contains(u'%');
    }));
    QTest::qWait(400);
    ASSERT_FALSE(deepViews->active());
    const int before = int(exploring->viewHistory().size());
    for (int notch = 0; notch < 10; ++notch) {
        QWheelEvent e({300, 200}, bigView->picture()->mapToGlobal(QPoint(300, 200)), {}, {0, 120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(bigView->picture(), &e);
    }
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_TRUE(deepViews->active());
    ASSERT_TRUE(waitFor([&] { return int(exploring->viewHistory().size()) > before; }));
    EXPECT_EQ(form->viewArithmetic().precision(), QStringLiteral("deep"));
}

// The keys past the extended depth switch it on as well; "Tiefer" there does not, and writes what
// it always wrote. Unticked, the wheel fails there as it always did.
TEST_F(LimitWindow, KeysSwitchButtonsNeverDo)
{
    QApplication::setActiveWindow(form.get());
    const mb::BoundTexts view{"-0.75", "-0.7499999999999", "0.10000000000005", "0.09999999999995"};
    draw(view, 200);
    form->Button5->click(); // "Tiefer"
    EXPECT_FALSE(deepViews->active());
    EXPECT_EQ(boundFields(), mb::zoomIn(view, unit1().numberFormat));

    setBoundFields(view);
    form->Button1->setFocus();
    for (int key = 0; key < 4 && !deepViews->active(); ++key)
        QTest::keyClick(form->Button1, Qt::Key_Plus);
    EXPECT_TRUE(deepViews->active());
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();

    // Unticked: the old refusal.
    deepViews->setActive(false);
    automatic->GenauigkeitAutomatisch1->setChecked(false);
    const mb::BoundTexts narrow{"-0.75", "-0.749999999999996", "0.100000000000002", "0.099999999999998"};
    draw(narrow, 200);
    for (int notch = 0; notch < 10; ++notch)
        wheel({250, 250}, 120);
    EXPECT_FALSE(deepViews->active());
    EXPECT_FALSE(mbtest::errorBoxes.isEmpty());
}

} // namespace
