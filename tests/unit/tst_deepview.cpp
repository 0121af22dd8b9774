// The exact plane maths of the deep views: reading texts of any length, the digits written for a
// new view, and the navigation computed exactly.

#include "DeepView.h"
#include "Exceptions.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

using namespace mb;
using namespace mb::deepview;

namespace {

const NumberFormat comma{u','};

BoundTexts fields(const char *a, const char *b, const char *c, const char *d)
{
    return {QString::fromUtf8(a), QString::fromUtf8(b), QString::fromUtf8(c), QString::fromUtf8(d)};
}

std::string show(const BoundTexts &f)
{
    return (f.xmin + u'|' + f.xmax + u'|' + f.ymax + u'|' + f.ymin).toStdString();
}

mpq_class value(const char *decimal)
{
    return readBounds(fields(decimal, "0", "0", "0"), NumberFormat{u'.'}).xmin;
}

const BoundTexts initial = fields("-2,0", "1", "1,6", "-1,6");

} // namespace

TEST(DeepView, ReadsTextsExactlyAndRefusesWhatIsNoNumber)
{
    EXPECT_EQ(value("0.1"), mpq_class(1, 10));
    EXPECT_EQ(value("-1.25e-3"), mpq_class(-1, 800));
    EXPECT_EQ(value(" 2.5E2 "), mpq_class(250));
    const std::string tiny = "1." + std::string(37, '0') + "1"; // 1 + 10^-38
    EXPECT_EQ(value(tiny.c_str()) - 1, mpq_class(1, mpz_class("1" + std::string(38, '0'))));

    struct Case {
        const char *name;
        const char *text;
        NumberFormat format;
        const char *message; // as the error box shows it, before its final full stop
    } cases[] = {
        {"letters", "abc", comma, "'abc' ist kein gültiger Gleitkommawert"},
        {"a point where the separator is a comma", "1.5", comma, "'1.5' ist kein gültiger Gleitkommawert"},
        {"two separators", "1,5,5", comma, "'1,5,5' ist kein gültiger Gleitkommawert"},
        {"empty", "", comma, "'' ist kein gültiger Gleitkommawert"},
        // A number, but beyond what the deep engine takes: the field is named.
        {"exponent out of reach", "1e-200000", comma, "x min: der Exponent liegt jenseits von +-100000"},
    };
    for (const Case &c : cases) {
        try {
            readBounds(fields(c.text, "1", "1", "0"), c.format);
            ADD_FAILURE() << c.name << ": read";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message().toStdString(), c.message) << c.name;
        }
    }
}

TEST(DeepView, DigitsForTheSpacing)
{
    struct Case {
        const char *name;
        mpq_class spacing;
        long places; // the smallest k >= 0 with 10^-k <= spacing / 1000
    } cases[] = {
        {"one pixel per unit", mpq_class(1), 3},
        {"exactly 10^-3 apart: 10^-6 is the thousandth", mpq_class(1, 1000), 6},
        {"just under 10^-3: one place more", mpq_class(999, 1000000), 7},
        {"wide views keep no places", mpq_class(5000), 0},
        {"3 / 500 / 2^60", mpq_class(3) / mpq_class(500) / mpq_class(mpz_class(1) << 60), 24},
    };
    for (const Case &c : cases)
        EXPECT_EQ(placesFor(c.spacing), c.places) << c.name;

    EXPECT_EQ(writeNumber(mpq_class(-5, 4), 6, comma).toStdString(), "-1,25");
    EXPECT_EQ(writeNumber(mpq_class(1, 3), 4, comma).toStdString(), "0,3333");
    EXPECT_EQ(writeNumber(mpq_class(2, 3), 4, comma).toStdString(), "0,6667");
    EXPECT_EQ(writeNumber(mpq_class(-1, 100000), 3, comma).toStdString(), "0");   // no "-0"
    EXPECT_EQ(writeNumber(mpq_class(12345, 10), 0, comma).toStdString(), "1235"); // halves away from zero
}

// The buttons as the extended ones compute them on the start view, where every result is exact.
TEST(DeepView, ButtonsOnTheStartView)
{
    EXPECT_EQ(show(zoomIn(initial, 500, 500, comma)), "-1,25|0,25|0,8|-0,8");
    EXPECT_EQ(show(zoomOut(initial, 500, 500, comma)), "-3,5|2,5|3,2|-3,2");
    EXPECT_EQ(show(zoomOut(zoomIn(initial, 500, 500, comma), 500, 500, comma)), "-2|1|1,6|-1,6");
    EXPECT_EQ(show(zoomIn(fields("1", "-1", "1", "-1"), 500, 500, comma)), "0,5|-0,5|0,5|-0,5");
    // A pan moves one axis and leaves the other's texts as they were typed.
    EXPECT_EQ(show(pan(PanDirection::Left, initial, 500, 500, comma)), "-3,5|-0,5|1,6|-1,6");
    EXPECT_EQ(show(pan(PanDirection::Up, initial, 500, 500, comma)), "-2,0|1|3,2|0");
    EXPECT_THROW(zoomIn(fields("1", "1", "1", "0"), 500, 500, comma), ECollapsedView);
}

// 200 times "Tiefer" from the start view: each zoom writes bounds within 1/2000 of a pixel of the
// exact zoom of the view shown, and each text holds the digits the view needs, about 0.3 more a
// zoom rather than the one a halving adds to the exact value.
TEST(DeepView, DeepZoomWritesTheDigitsTheViewNeeds)
{
    BoundTexts f = initial;
    for (int n = 1; n <= 200; ++n) {
        const Bounds before = readBounds(f, comma);
        f = zoomIn(f, 500, 500, comma);
        const Bounds after = readBounds(f, comma);
        const mpq_class centreX = (before.xmin + before.xmax) / 2, centreY = (before.ymax + before.ymin) / 2;
        const mpq_class exact[] = {(before.xmin + centreX) / 2, (before.xmax + centreX) / 2,
                                   (before.ymax + centreY) / 2, (before.ymin + centreY) / 2};
        const mpq_class written[] = {after.xmin, after.xmax, after.ymax, after.ymin};
        const mpq_class pixel = abs(exact[1] - exact[0]) / 500; // x is the narrower axis here
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(abs(written[i] - exact[i]), pixel / 2000) << n << " bound " << i;
        EXPECT_LE(f.xmin.size(), 3 + placesFor(pixel)) << n; // "-0," and the places
    }
    EXPECT_LT(f.xmin.size(), 75); // the exact value would have 200 places
}

TEST(DeepView, GesturesOnAGrid)
{
    const Grid grid{readBounds(fields("-2", "1", "1,5", "-1,5"), comma), 300, 350};
    // Pixel (150, 175) is the point (-0.5, 0); the wheel keeps it under the pointer.
    EXPECT_EQ(show(wheelView(grid, QPoint(150, 175), 1, comma)), "-1,25|0,25|0,75|-0,75");
    EXPECT_EQ(show(wheelView(grid, QPoint(150, 175), -1, comma)), "-3,5|2,5|3|-3");
    EXPECT_EQ(show(centredView(grid, QPoint(0, 0), comma)), "-3,5|-0,5|3|0");
    EXPECT_EQ(show(rectangleView(grid, PixelRect{0, 0, 150, 175}, comma)), "-2|-0,5|1,5|0");
    EXPECT_EQ(pointText(grid, QPoint(300, 350), comma).toStdString(), "x = 1\ny = -1,5\nVergrößerung 1,0·10^0");

    const Grid deep{readBounds(fields("0", "3e-312", "1", "0,999999999999"), comma), 500, 500};
    EXPECT_EQ(magnificationText(deep, comma).toStdString(), "Vergrößerung 1,0·10^312");
}

// At depth the tooltip keeps to a line per coordinate: the places every point of the view shares
// but the first six become "…", the places in which the points differ stay; a view whose extent
// shows within the first ten places is written out whole.
TEST(DeepView, TheTooltipStaysShortAtAnyDepth)
{
    const struct {
        const char *xmin, *xmax, *ymax, *ymin;
        QPoint pixel;
        const char *text;
    } rows[] = {
        {"-2", "1", "1,5", "-1,5", {300, 350}, "x = -0,2\ny = -0,6\nVergrößerung 1,0·10^0"},
        {"0,1234567",
         "0,1234568",
         "0,7654322",
         "0,7654321",
         {0, 0},
         "x = 0,1234567\ny = 0,7654322\nVergrößerung 3,0·10^7"},
        // 1e-40 wide: of the 38 places the points share (one kept for a carry) six are shown, then
        // the ones that differ.
        {"0,1234567890123456789012345678901234567890",
         "0,1234567890123456789012345678901234567891",
         "0,5000000000000000000000000000000000000001",
         "0,5",
         {250, 0},
         "x = 0,123456…905\ny = 0,500000…001\nVergrößerung 3,0·10^40"},
        {"-0,1234567890123456789012345678901234567891",
         "-0,1234567890123456789012345678901234567890",
         "-0,5",
         "-0,5000000000000000000000000000000000000001",
         {500, 500},
         "x = -0,123456…789\ny = -0,500000…001\nVergrößerung 3,0·10^40"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.xmin);
        const Grid grid{readBounds(fields(row.xmin, row.xmax, row.ymax, row.ymin), comma), 500, 500};
        EXPECT_EQ(pointText(grid, row.pixel, comma).toStdString(), row.text);
    }
    // 1e-300 wide: the whole text stays within a few dozen characters a line.
    std::string digits(299, '0');
    const std::string low = "0," + digits + "1", high = "0," + digits + "2";
    const Grid deep{readBounds(fields(low.c_str(), high.c_str(), high.c_str(), low.c_str()), comma), 500, 500};
    for (const QString &line : pointText(deep, {123, 456}, comma).split(u'\n'))
        EXPECT_LT(line.size(), 40) << line.toStdString();
}

// Every gesture leaves only views the deep engine can draw: one that would take the sample points
// closer than 1e-20000 or a bound beyond 1e100 is refused as a sentence of the program, and the
// caller keeps the fields it had.
TEST(DeepView, GesturesLeaveOnlyDrawableViews)
{
    // 500 pixels 10^-19999 apart: a notch or "Tiefer" still fits, a burst of notches does not.
    const BoundTexts deepest = fields("0", "5e-19997", "5e-19997", "0");
    const Grid grid{readBounds(deepest, comma), 500, 500};
    // 1.8 * 10^100 wide: "Weiter" and a notch out would write a bound past 10^100.
    const BoundTexts widest = fields("-9e99", "9e99", "9e99", "-9e99");
    const Grid wide{readBounds(widest, comma), 500, 500};
    const QString tooClose =
        QStringLiteral("Ausschnitt zu klein: die Rasterpunkte liegen näher beieinander als 1e-20000");
    struct Case {
        const char *name;
        std::function<BoundTexts()> gesture;
        QString message; // empty: the gesture's view is drawn
    } cases[] = {
        {"one notch in", [&] { return wheelView(grid, QPoint(250, 250), 1, comma); }, {}},
        {"a burst of ten notches in", [&] { return wheelView(grid, QPoint(250, 250), 10, comma); }, tooClose},
        {"Tiefer", [&] { return zoomIn(deepest, 500, 500, comma); }, {}},
        {"Tiefer four times",
         [&] {
             BoundTexts t = deepest;
             for (int i = 0; i < 4; ++i)
                 t = zoomIn(t, 500, 500, comma);
             return t;
         },
         tooClose},
        {"a rectangle of five pixels",
         [&] {
             return rectangleView(grid, PixelRect{0, 0, 5, 5}, comma);
         },
         tooClose},
        {"Weiter", [&] { return zoomOut(widest, 500, 500, comma); },
         QStringLiteral("x min: liegt jenseits von +-1e100")},
        {"a notch out", [&] { return wheelView(wide, QPoint(250, 250), -4, comma); },
         QStringLiteral("x min: liegt jenseits von +-1e100")},
        {"a pan to the right",
         [&] { return pan(PanDirection::Right, fields("0", "1e99", "1e99", "0"), 500, 500, comma); },
         {}},
        {"a pan to the right past 1e100",
         [&] { return pan(PanDirection::Right, fields("5e99", "9e99", "1", "0"), 500, 500, comma); },
         QStringLiteral("x max: liegt jenseits von +-1e100")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const BoundTexts texts = c.gesture();
            EXPECT_TRUE(c.message.isEmpty()) << "drawn: " << show(texts).substr(0, 80);
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}
