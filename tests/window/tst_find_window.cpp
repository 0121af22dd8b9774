// The searches of mb::find in the window: "Minibrot hier suchen", "Halber Weg zum Minibrot" and
// "Misiurewicz-Punkt hier suchen" in "Ansicht" and on the picture's context menu, and Strg+M at the
// pointer. The found view goes into the fields and is drawn (deep where it must be) and into the
// history; the suggested limit is offered in the limit dialog, taken when confirmed and not
// otherwise; the search is a live run that Esc stops with nothing changed; nothing found is an
// error box that changes nothing; nothing happens before a picture is drawn.

#include "WindowFixture.h"

#include "DeepView.h"
#include "Exploring.h"
#include "Find.h"
#include "MinibrotSearch.h"
#include "Unit1.h"
#include "ViewFiles.h"
#include "ZoomFilm.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QInputDialog>
#include <QMenu>
#include <QShortcut>
#include <QTest>
#include <QTimer>

namespace {

// Answers the limit dialog once it shows: confirms it (with `value` where given) or cancels it,
// and keeps what it offered.
class LimitDialog {
public:
    enum Answer { Confirm, Cancel };
    explicit LimitDialog(Answer answer, std::optional<int> value = std::nullopt)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer, value] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QInputDialog *>(w); dialog && dialog->isVisible()) {
                    ++shown;
                    offered = dialog->intValue();
                    label = dialog->labelText();
                    if (answer == Confirm) {
                        if (value)
                            dialog->setIntValue(*value);
                        dialog->accept();
                    } else {
                        dialog->reject();
                    }
                }
        });
        m_timer.start(10);
    }

    int shown = 0;
    int offered = 0;
    QString label;

private:
    QTimer m_timer;
};

class FindWindow : public mbtest::WindowFixture {
protected:
    void SetUp() override
    {
        mbtest::WindowFixture::SetUp();
        for (QObject *child : form->children())
            if (auto *s = dynamic_cast<mb::MinibrotSearch *>(child))
                search = s;
        ASSERT_NE(search, nullptr);
    }
    void start()
    {
        if (!form->Button1->isEnabled())
            form->Button3->click(); // "einfach": a scheme enables Start
        form->Button1->click();
        EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    }
    mb::BoundTexts written(const mb::deepview::Bounds &b) const
    {
        return mb::deepview::writeBounds(b, form->Image1->width(), form->Image1->height(), unit1().numberFormat);
    }
    // The view the window must show for a minibrot: the library's frame with the window's digits.
    mb::deepview::Bounds frameBounds(const mb::find::Minibrot &m) const
    {
        const mb::find::Frame f = mb::find::frame(m, form->Image1->width(), form->Image1->height());
        return {f.xmin, f.xmax, f.ymax, f.ymin};
    }
    mb::BoundTexts frameOf(const mb::find::Minibrot &m) const { return written(frameBounds(m)); }
    static mpq_class value(const char *text)
    {
        return mb::deepview::readBounds({text, text, text, text}, mb::NumberFormat{u'.'}).xmin;
    }
    static mb::find::Search at(const char *re, const char *im, const char *radius)
    {
        mb::find::Search s;
        s.re = value(re);
        s.im = value(im);
        s.radius = value(radius);
        return s;
    }
    mb::find::Minibrot found(const char *re, const char *im, const char *radius) const
    {
        const std::optional<mb::find::Minibrot> m = mb::find::findMinibrot(at(re, im, radius));
        EXPECT_TRUE(m);
        return m.value_or(mb::find::Minibrot{});
    }
    int32_t limitNow() const { return deepViews->limit(form->ScrollBar1->position()); }
    void setDeep66View()
    {
        setBoundFields({QStringLiteral("-1.74900359029"), QStringLiteral("-1.74900359028"),
                        QStringLiteral("0.000000000005"), QStringLiteral("-0.000000000005")});
    }

    mb::MinibrotSearch *search = nullptr;
};

TEST_F(FindWindow, EntriesAndNothingBeforeAPicture)
{
    EXPECT_EQ(search->MinibrotSuchen1->text(), QStringLiteral("Minibrot hier suchen"));
    EXPECT_EQ(search->MinibrotHierSuchen1->text(), QStringLiteral("Minibrot hier suchen"));
    EXPECT_EQ(search->HalberWegHier1->text(), QStringLiteral("Halber Weg zum Minibrot"));
    EXPECT_EQ(search->MisiurewiczHierSuchen1->text(), QStringLiteral("Misiurewicz-Punkt hier suchen"));
    EXPECT_EQ(search->MinibrotTaste->key(), QKeySequence(Qt::CTRL | Qt::Key_M));
    // In "Ansicht" after "Startansicht" and before "Genauigkeit automatisch" and "Beliebige
    // Genauigkeit"; the entries below stay the menu's last.
    const QList<QAction *> entries = form->menu(QStringLiteral("Ansicht"))->actions();
    const qsizetype at = entries.indexOf(search->MinibrotSuchen1);
    ASSERT_GT(at, 0);
    EXPECT_EQ(entries[at - 1]->text(), QStringLiteral("Startansicht\tStrg+Pos1"));
    EXPECT_EQ(entries[at + 1], search->HalberWeg1);
    EXPECT_EQ(entries[at + 2], search->MisiurewiczSuchen1);
    EXPECT_EQ(entries[at + 3]->text(), QStringLiteral("Genauigkeit automatisch"));
    EXPECT_EQ(entries[at + 4], deepViews->BeliebigeGenauigkeit1);
    EXPECT_EQ(search->HalberWeg1->text(), QStringLiteral("Halber Weg zum Minibrot"));
    EXPECT_EQ(search->MisiurewiczSuchen1->text(), QStringLiteral("Misiurewicz-Punkt hier suchen"));
    EXPECT_EQ(form->Image1->contextMenuPolicy(), Qt::CustomContextMenu);
    const mb::BoundTexts before = boundFields();
    LimitDialog dialog(LimitDialog::Confirm);
    for (QAction *a : {search->MinibrotSuchen1, search->HalberWeg1, search->MisiurewiczSuchen1})
        a->trigger();
    EXPECT_EQ(boundFields(), before);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty());
    EXPECT_EQ(dialog.shown, 0);
}

// The start view's centre -0.5 with radius 1.6: the period-1 nucleus 0, framed 2.25 wide either
// way, drawn and in the history ("Zurück" gives the start view back).
TEST_F(FindWindow, AnsichtSearchesAboutThePictureCentre)
{
    start();
    const mb::BoundTexts startView = boundFields();
    LimitDialog dialog(LimitDialog::Confirm);
    search->MinibrotSuchen1->trigger();
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(boundFields(), frameOf(found("-0.5", "0", "1.5")));
    ASSERT_TRUE(viewFiles->shownView());
    EXPECT_EQ(viewFiles->shownView()->texts.xmin, boundFields().xmin); // and drawn
    EXPECT_EQ(dialog.shown, 1);
    ASSERT_TRUE(exploring->Zurueck1->isEnabled());
    exploring->Zurueck1->trigger();
    EXPECT_EQ(boundFields(), startView);
}

// The pixel over the airship's nucleus -1.7549 in a view 0.1 wide: period 3 within 16 pixels, from
// the context menu's entry and from Strg+M with the pointer there.
TEST_F(FindWindow, ContextMenuAndKeySearchAboutThePixel)
{
    const mb::BoundTexts view{QStringLiteral("-1.8"), QStringLiteral("-1.7"), QStringLiteral("0.05"),
                              QStringLiteral("-0.05")};
    const mb::find::Minibrot m = found("-1.7548", "0", "0.0032");
    EXPECT_EQ(m.period, 3);
    LimitDialog dialog(LimitDialog::Confirm);
    setBoundFields(view);
    start();
    search->search(QPoint(226, 250), 16);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(boundFields(), frameOf(m));

    setBoundFields(view);
    start();
    QCursor::setPos(form->Image1->mapToGlobal(QPoint(226, 250)));
    if (form->Image1->mapFromGlobal(QCursor::pos()) != QPoint(226, 250))
        GTEST_SKIP() << "the platform does not move the pointer";
    QApplication::setActiveWindow(form.get());
    form->Edit2->setFocus();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_M,
                    Qt::ControlModifier);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(boundFields(), frameOf(m));
}

// A view 1e-11 wide near the period-66 nucleus: its minibrot, 2.8e-18 across, needs the deep views,
// which are switched on; the dialog offers the suggested limit 6600, past the simple scheme's
// scroll bar, and the confirmed limit is the one drawn.
TEST_F(FindWindow, DeepWhereTheMinibrotNeedsIt)
{
    setDeep66View();
    start();
    ASSERT_FALSE(deepViews->active());
    LimitDialog dialog(LimitDialog::Confirm);
    search->MinibrotSuchen1->trigger();
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_TRUE(deepViews->active());
    const mb::find::Minibrot m = found("-1.749003590285", "0", "0.000000000005");
    EXPECT_EQ(m.period, 66);
    EXPECT_EQ(boundFields(), frameOf(m));
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_EQ(dialog.offered, 6600);
    EXPECT_TRUE(dialog.label.contains(QStringLiteral("1000000000"))) << dialog.label.toStdString();
    EXPECT_EQ(limitNow(), 6600);
    ASSERT_TRUE(viewFiles->shownView());
    EXPECT_EQ(viewFiles->shownView()->precision, QStringLiteral("deep"));
    EXPECT_EQ(viewFiles->shownView()->limit, 6600);
}

// The suggestion is offered, never applied behind the user's back: a cancel keeps the limit (the
// view still goes in and is drawn), another value typed is the one taken.
TEST_F(FindWindow, TheLimitIsOfferedNotTaken)
{
    struct Row {
        const char *name;
        LimitDialog::Answer answer;
        std::optional<int> typed;
        bool deep; // deep views on before the search
    };
    const Row rows[] = {
        {"cancelled, extended views", LimitDialog::Cancel, std::nullopt, false},
        {"cancelled, deep views", LimitDialog::Cancel, std::nullopt, true},
        {"another value confirmed", LimitDialog::Confirm, 12345, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        openWindow();
        for (QObject *child : form->children())
            if (auto *s = dynamic_cast<mb::MinibrotSearch *>(child))
                search = s;
        setDeep66View();
        deepViews->setActive(row.deep);
        start();
        const int32_t before = limitNow();
        LimitDialog dialog(row.answer, row.typed);
        search->MinibrotSuchen1->trigger();
        EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
        EXPECT_EQ(dialog.shown, 1);
        EXPECT_EQ(dialog.offered, 6600);
        const int32_t expected = row.typed.value_or(before);
        EXPECT_EQ(limitNow(), expected);
        ASSERT_TRUE(viewFiles->shownView());
        EXPECT_EQ(viewFiles->shownView()->limit, expected);
        EXPECT_EQ(viewFiles->shownView()->texts.xmin, boundFields().xmin);
    }
}

// Halfway to the period-66 minibrot from the view 1e-11 wide: frame 1 of a film of three from the
// picture to the minibrot's frame, so its width is the geometric middle of theirs (checked here on
// the squares) and its centre on the film's path.
TEST_F(FindWindow, HalfWayIsTheGeometricMiddle)
{
    setDeep66View();
    start();
    const mb::deepview::Bounds shown = mb::deepview::readBounds(boundFields(), unit1().numberFormat);
    LimitDialog dialog(LimitDialog::Confirm);
    search->HalberWeg1->trigger();
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const mb::find::Minibrot m = found("-1.749003590285", "0", "0.000000000005");
    const mb::deepview::Bounds end = frameBounds(m);
    const mb::deepview::Bounds half = mb::film::Path(shown, end, 3).bounds(1, 500, 500);
    EXPECT_EQ(boundFields(), written(half));
    const mb::deepview::Bounds got = mb::deepview::readBounds(boundFields(), unit1().numberFormat);
    const mpq_class w = got.xmax - got.xmin, w0 = shown.xmax - shown.xmin, w1 = end.xmax - end.xmin;
    EXPECT_LT(abs(w * w / (w0 * w1) - 1), mpq_class(1, 1000));
    // Between the two centres, nearer the minibrot's the more the zoom has left to do.
    const mpq_class c = (got.xmin + got.xmax) / 2, c0 = (shown.xmin + shown.xmax) / 2, c1 = m.centreRe;
    EXPECT_LE(abs(c - c1), abs(c0 - c1));
    EXPECT_TRUE(deepViews->active()); // about 1e-14 wide: past the extended format's depth
    EXPECT_EQ(dialog.offered, 6600);
    ASSERT_TRUE(viewFiles->shownView());
    EXPECT_EQ(viewFiles->shownView()->texts.xmin, boundFields().xmin);
}

// i in a view 0.2 wide: preperiod 2, period 2; the new view is the picture's extent about it.
TEST_F(FindWindow, MisiurewiczPointHere)
{
    setBoundFields({QStringLiteral("-0.09"), QStringLiteral("0.11"), QStringLiteral("1.12"), QStringLiteral("0.92")});
    start();
    LimitDialog dialog(LimitDialog::Confirm);
    search->MisiurewiczSuchen1->trigger();
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(boundFields(), written({value("-0.1"), value("0.1"), value("1.1"), value("0.9")}));
    EXPECT_EQ(dialog.offered, 500); // 1000 suggested, the simple scheme's largest
    EXPECT_FALSE(deepViews->active());
}

TEST_F(FindWindow, NothingFoundIsAnErrorBoxAndChangesNothing)
{
    struct Row {
        QAction *entry;
        const char *message;
    };
    const Row rows[] = {
        {search->MinibrotSuchen1, "Kein Minibrot in der Nähe gefunden."},
        {search->HalberWeg1, "Kein Minibrot in der Nähe gefunden."},
        {search->MisiurewiczSuchen1, "Kein Misiurewicz-Punkt in der Nähe gefunden."},
    };
    setBoundFields({QStringLiteral("0.99"), QStringLiteral("1.01"), QStringLiteral("1.01"), QStringLiteral("0.99")});
    start();
    const mb::BoundTexts before = boundFields();
    const int32_t limit = limitNow();
    LimitDialog dialog(LimitDialog::Confirm);
    for (const Row &row : rows) {
        mbtest::errorBoxes.clear();
        row.entry->trigger();
        ASSERT_EQ(mbtest::errorBoxes.size(), 1);
        EXPECT_EQ(mbtest::errorBoxes[0], QString::fromUtf8(row.message));
        EXPECT_EQ(boundFields(), before);
        EXPECT_FALSE(deepViews->active());
        EXPECT_EQ(limitNow(), limit);
    }
    EXPECT_EQ(dialog.shown, 0);
}

// Inside the main cardioid every period up to 10^6 must be excluded, which takes a while: the
// caption shows the share, Esc stops the search, and nothing changes (no error box, no dialog, the
// fields, limit and history as they were).
TEST_F(FindWindow, EscStopsTheSearchAndNothingChanges)
{
    setBoundFields(
        {QStringLiteral("-0.1005"), QStringLiteral("-0.0995"), QStringLiteral("0.1005"), QStringLiteral("0.0995")});
    start();
    const QString caption = form->windowTitle();
    const mb::BoundTexts before = boundFields();
    const int32_t limit = limitNow();
    const bool back = exploring->Zurueck1->isEnabled();
    QString during;
    // Fires on the first events the search lets through: the search is under way.
    QTimer::singleShot(0, form.get(), [&] {
        during = form->windowTitle();
        QTest::keyClick(form.get(), Qt::Key_Escape);
    });
    LimitDialog dialog(LimitDialog::Confirm);
    search->MinibrotSuchen1->trigger();
    EXPECT_TRUE(during.startsWith(caption + QStringLiteral(" – "))) << during.toStdString();
    EXPECT_TRUE(during.endsWith(QStringLiteral(" %"))) << during.toStdString();
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(dialog.shown, 0);
    EXPECT_EQ(boundFields(), before);
    EXPECT_EQ(limitNow(), limit);
    EXPECT_EQ(exploring->Zurueck1->isEnabled(), back);
    EXPECT_FALSE(deepViews->active());
}

} // namespace
