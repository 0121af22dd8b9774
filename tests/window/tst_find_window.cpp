// "Minibrot hier suchen" in "Ansicht" and on the picture's context menu: the found minibrot's view
// goes into the fields with the suggested limit and is drawn, deep where it must be; nothing found
// is an error box that changes nothing; nothing happens before a picture is drawn.

#include "WindowFixture.h"

#include "DeepView.h"
#include "Find.h"
#include "MinibrotSearch.h"
#include "Unit1.h"
#include "ViewFiles.h"

#include <QAction>
#include <QMenu>

namespace {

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
    // The view the window must show for a minibrot: the library's frame with the window's digits.
    mb::BoundTexts frameOf(const mb::find::Minibrot &m) const
    {
        const mb::find::Frame f = mb::find::frame(m, form->Image1->width(), form->Image1->height());
        return mb::deepview::writeBounds({f.xmin, f.xmax, f.ymax, f.ymin}, form->Image1->width(),
                                         form->Image1->height(), unit1().numberFormat);
    }
    mb::find::Minibrot found(const char *re, const char *im, const char *radius) const
    {
        mb::find::Search s;
        s.re = mb::deepview::readBounds({re, re, re, re}, mb::NumberFormat{u'.'}).xmin;
        s.im = mb::deepview::readBounds({im, im, im, im}, mb::NumberFormat{u'.'}).xmin;
        s.radius = mb::deepview::readBounds({radius, radius, radius, radius}, mb::NumberFormat{u'.'}).xmin;
        const std::optional<mb::find::Minibrot> m = mb::find::findMinibrot(s);
        EXPECT_TRUE(m);
        return m.value_or(mb::find::Minibrot{});
    }

    mb::MinibrotSearch *search = nullptr;
};

TEST_F(FindWindow, EntriesAndNothingBeforeAPicture)
{
    EXPECT_EQ(search->MinibrotSuchen1->text(), QStringLiteral("Minibrot hier suchen"));
    EXPECT_EQ(search->MinibrotHierSuchen1->text(), QStringLiteral("Minibrot hier suchen"));
    // In "Ansicht" after "Startansicht" and before "Beliebige Genauigkeit"; the entries below stay
    // the menu's last.
    const QList<QAction *> entries = form->menu(QStringLiteral("Ansicht"))->actions();
    const qsizetype at = entries.indexOf(search->MinibrotSuchen1);
    ASSERT_GT(at, 0);
    EXPECT_EQ(entries[at - 1]->text(), QStringLiteral("Startansicht\tStrg+Pos1"));
    EXPECT_EQ(entries[at + 1], deepViews->BeliebigeGenauigkeit1);
    EXPECT_EQ(form->Image1->contextMenuPolicy(), Qt::CustomContextMenu);
    const mb::BoundTexts before = boundFields();
    search->MinibrotSuchen1->trigger();
    EXPECT_EQ(boundFields(), before);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty());
}

// The start view's centre -0.5 with radius 1.6: the period-1 nucleus 0, framed 2.25 wide either way.
TEST_F(FindWindow, AnsichtSearchesAboutThePictureCentre)
{
    start();
    search->MinibrotSuchen1->trigger();
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_EQ(boundFields(), frameOf(found("-0.5", "0", "1.5")));
    ASSERT_TRUE(viewFiles->shownView());
    EXPECT_EQ(viewFiles->shownView()->texts.xmin, boundFields().xmin); // and drawn
}

// The pixel over the airship's nucleus -1.7549 in a view 0.1 wide: period 3 within 16 pixels.
TEST_F(FindWindow, ContextMenuSearchesAboutThePixel)
{
    setBoundFields({QStringLiteral("-1.8"), QStringLiteral("-1.7"), QStringLiteral("0.05"), QStringLiteral("-0.05")});
    start();
    search->search(QPoint(226, 250), 16);
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    const mb::find::Minibrot m = found("-1.7548", "0", "0.0032");
    EXPECT_EQ(m.period, 3);
    EXPECT_EQ(boundFields(), frameOf(m));
}

// A view 1e-11 wide near the period-66 nucleus: its minibrot, 2.8e-18 across, needs the deep views,
// which are switched on, and the suggested limit 6600, past the simple scheme's scroll bar.
TEST_F(FindWindow, DeepWhereTheMinibrotNeedsIt)
{
    setBoundFields({QStringLiteral("-1.74900359029"), QStringLiteral("-1.74900359028"),
                    QStringLiteral("0.000000000005"), QStringLiteral("-0.000000000005")});
    start();
    ASSERT_FALSE(deepViews->active());
    search->MinibrotSuchen1->trigger();
    EXPECT_TRUE(mbtest::errorBoxes.isEmpty()) << mbtest::errorBoxes.join(u'\n').toStdString();
    EXPECT_TRUE(deepViews->active());
    const mb::find::Minibrot m = found("-1.749003590285", "0", "0.000000000005");
    EXPECT_EQ(m.period, 66);
    EXPECT_EQ(boundFields(), frameOf(m));
    EXPECT_EQ(deepViews->limit(form->ScrollBar1->position()), 6600);
    ASSERT_TRUE(viewFiles->shownView());
    EXPECT_EQ(viewFiles->shownView()->precision, QStringLiteral("deep"));
}

TEST_F(FindWindow, NothingFoundIsAnErrorBoxAndChangesNothing)
{
    setBoundFields({QStringLiteral("0.99"), QStringLiteral("1.01"), QStringLiteral("1.01"), QStringLiteral("0.99")});
    start();
    const mb::BoundTexts before = boundFields();
    search->MinibrotSuchen1->trigger();
    ASSERT_EQ(mbtest::errorBoxes.size(), 1);
    EXPECT_EQ(mbtest::errorBoxes[0], QStringLiteral("Kein Minibrot in der Nähe gefunden."));
    EXPECT_EQ(boundFields(), before);
    EXPECT_FALSE(deepViews->active());
}

} // namespace
