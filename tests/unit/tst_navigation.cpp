/*
 * Checks zooming, panning and the example views on view bounds held as text, mostly with a decimal
 * comma. Tables of cases run four texts through zoomIn, zoomOut or pan and compare the joined
 * result of show, so the spelling of a number counts as well as its value. Panning also moves the
 * bounds in a RenderState, which rendered fills from the texts. Calls that fail must throw and
 * leave texts and bounds as they were.
 */
#include "Exceptions.h"
#include "Navigation.h"

#include <gtest/gtest.h>

using namespace mb;

namespace {

const NumberFormat comma{u','};

// The order is xmin, xmax, ymax, ymin, with the upper y bound before the lower one.
BoundTexts fields(const char *a, const char *b, const char *c, const char *d)
{
    return {QString::fromUtf8(a), QString::fromUtf8(b), QString::fromUtf8(c), QString::fromUtf8(d)};
}

std::string show(const BoundTexts &f)
{
    return (f.xmin + u'|' + f.xmax + u'|' + f.ymax + u'|' + f.ymin).toStdString();
}

// The view bounds as the last render left them.
RenderState rendered(const BoundTexts &f)
{
    RenderState s;
    s.xmin = StrToFloat(f.xmin, comma);
    s.xmax = StrToFloat(f.xmax, comma);
    s.ymax = StrToFloat(f.ymax, comma);
    s.ymin = StrToFloat(f.ymin, comma);
    return s;
}

// The spelling "-2,0" tells an untouched field from a rewritten one: a vertical pan leaves it,
// while zooming in and out again gives "-2".
const BoundTexts initial = fields("-2,0", "1", "1,6", "-1,6");

} // namespace

// Zooming in halves each extent about its midpoint, zooming out doubles it. From -2 to 1 the
// midpoint is -0.5 and the extent 3, so the results are -1.25 to 0.25 and -3.5 to 2.5.
TEST(Navigation, Zoom)
{
    struct Case {
        const char *name;
        BoundTexts start;
        std::vector<bool> ins; // true: "Tiefer", false: "Weiter"
        const char *expected;
    } cases[] = {
        {"Tiefer", initial, {true}, "-1,25|0,25|0,8|-0,8"},
        {"Weiter", initial, {false}, "-3,5|2,5|3,2|-3,2"},
        {"Tiefer then Weiter restores the values", initial, {true, false}, "-2|1|1,6|-1,6"},
        {"reversed x, Tiefer stays reversed", fields("1", "-1", "1", "-1"), {true}, "0,5|-0,5|0,5|-0,5"},
        // Widened with the pair's own orientation instead of collapsing onto the midpoint.
        {"reversed x, Weiter", fields("1", "-1", "1", "-1"), {false}, "2|-2|2|-2"},
        {"reversed y, Weiter", fields("-1", "1", "-1", "1"), {false}, "-2|2|-2|2"},
        {"blanks around the numbers", fields(" -2 ", "1", "1,6", "-1,6"), {true}, "-1,25|0,25|0,8|-0,8"},
    };
    for (const Case &c : cases) {
        BoundTexts f = c.start;
        for (bool in : c.ins)
            f = in ? zoomIn(f, comma) : zoomOut(f, comma);
        EXPECT_EQ(show(f), c.expected) << c.name;
    }
}

TEST(Navigation, ZoomDepthStallsOnXWhileYKeepsHalving)
{
    BoundTexts f = initial;
    BoundTexts previous;
    int stalledAfter = -1;
    for (int i = 0; i < 80; ++i) {
        previous = f;
        f = zoomIn(f, comma);
        // Keeps the first step that changed neither x text. Near -0.5 a text of 15 digits resolves
        // 1e-15, which the extent 3 / 2^n reaches after about 51 halvings. If no step stalls, -1
        // remains and the check below fails.
        if (stalledAfter < 0 && f.xmin == previous.xmin && f.xmax == previous.xmax)
            stalledAfter = i;
    }
    EXPECT_GT(stalledAfter, 30);
    // Once stalled, the x texts differ by one unit in their 15th significant digit.
    EXPECT_EQ(zoomIn(f, comma).xmin, f.xmin);
    EXPECT_EQ(zoomIn(f, comma).xmax, f.xmax);
    // y is centred on 0 and keeps halving: 1.6 / 2^80, up to the 15-digit rounding of each text.
    const Extended ratio = StrToFloat(f.ymax, comma) / (1.6L / 1208925819614629174706176.0L);
    // The ratio makes the tolerance relative: the value itself is about 1.3e-24, so an absolute
    // 1e-12 would accept even 0.
    EXPECT_NEAR(double(ratio), 1.0, 1e-12);
    EXPECT_EQ(f.ymin, u'-' + f.ymax);
}

// A pan shifts both bounds of one axis by half the extent: -2 and 1 move left by 1.5 to -3.5 and
// -0.5. The extent counts without its sign, so Right turns 1 and -1 into 2 and 0.
TEST(Navigation, Pans)
{
    struct Case {
        const char *name;
        BoundTexts renderedView;
        std::vector<std::function<BoundTexts(BoundTexts)>> between; // changes after the render
        std::vector<PanDirection> pans;
        const char *expected;
    } cases[] = {
        {"< after a render", initial, {}, {PanDirection::Left}, "-3,5|-0,5|1,6|-1,6"},
        {"> after a render", initial, {}, {PanDirection::Right}, "-0,5|2,5|1,6|-1,6"},
        {"^ after a render", initial, {}, {PanDirection::Up}, "-2,0|1|3,2|0"},
        {"v after a render", initial, {}, {PanDirection::Down}, "-2,0|1|0|-3,2"},
        {"two < in a row", initial, {}, {PanDirection::Left, PanDirection::Left}, "-5|-2|1,6|-1,6"},
        // The shift starts from the fields, so the zoom made since the render is kept.
        {"< after Tiefer",
         initial,
         {[](BoundTexts f) { return zoomIn(f, comma); }},
         {PanDirection::Left},
         "-2|-0,5|0,8|-0,8"},
        {"reversed x fields", fields("1", "-1", "1", "-1"), {}, {PanDirection::Right}, "2|0|1|-1"},
    };
    for (const Case &c : cases) {
        // Taken before the changes in between, so after a zoom these bounds still say -2 to 1
        // while the fields say -1.25 to 0.25.
        RenderState bounds = rendered(c.renderedView);
        BoundTexts f = c.renderedView;
        for (const auto &change : c.between)
            f = change(f);
        for (PanDirection d : c.pans)
            pan(d, f, bounds, comma);
        EXPECT_EQ(show(f), c.expected) << c.name;
        // The moved bounds are what the fields now show.
        EXPECT_EQ(FloatToStr(bounds.xmin, comma) + u'|' + FloatToStr(bounds.xmax, comma),
                  c.pans.front() == PanDirection::Left || c.pans.front() == PanDirection::Right
                      ? f.xmin + u'|' + f.xmax
                      : FloatToStr(rendered(c.renderedView).xmin, comma) + u'|' +
                            FloatToStr(rendered(c.renderedView).xmax, comma))
            << c.name;
    }
}

TEST(Navigation, FailuresChangeNothing)
{
    struct Case {
        const char *name;
        // The zoom rows assign f only once the call has returned, but pan gets f and s by
        // reference and must itself leave both untouched when it throws.
        std::function<void(BoundTexts &, RenderState &)> act;
        BoundTexts start;
        QString message;
    } cases[] = {
        {"Tiefer with a bad y min", [](BoundTexts &f, RenderState &) { f = zoomIn(f, comma); },
         fields("-2", "1", "1,6", "abc"), QStringLiteral("'abc' ist kein gültiger Gleitkommawert")},
        {"Weiter overflowing", [](BoundTexts &f, RenderState &) { f = zoomOut(f, comma); },
         fields("-1E4932", "1E4932", "1", "-1"), QStringLiteral("Gleitkommaüberlauf")},
        {"Tiefer overflowing", [](BoundTexts &f, RenderState &) { f = zoomIn(f, comma); },
         fields("1,1E4932", "1,1E4932", "1", "-1"), QStringLiteral("Gleitkommaüberlauf")},
        {"< with a bad x max", [](BoundTexts &f, RenderState &s) { pan(PanDirection::Left, f, s, comma); },
         fields("-2", "1.0", "1", "-1"), QStringLiteral("'1.0' ist kein gültiger Gleitkommawert")},
        {"> overflowing on the second bound",
         [](BoundTexts &f, RenderState &s) { pan(PanDirection::Right, f, s, comma); },
         fields("-1E4932", "1,1E4932", "1", "-1"), QStringLiteral("Gleitkommaüberlauf")},
    };
    for (const Case &c : cases) {
        BoundTexts f = c.start;
        RenderState s;
        // No start field holds 3, so an xmin stored before the throw would show in the comparison
        // with before.
        s.xmin = 3;
        const RenderState before = s;
        try {
            c.act(f, s);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
        EXPECT_EQ(show(f), show(c.start)) << c.name;
        EXPECT_EQ(s, before) << c.name;
    }
}

TEST(Navigation, ExampleViewsUseTheLocaleSeparator)
{
    EXPECT_EQ(show(exampleView(1, comma).texts), "0,334|0,336|-0,574|-0,576");
    EXPECT_EQ(exampleView(1, comma).limit, 1500);
    EXPECT_EQ(show(exampleView(2, NumberFormat{u'.'}).texts), "-0.78125|-0.7578125|0.1125|0.0875");
    EXPECT_EQ(exampleView(2, comma).limit, 1000);
    EXPECT_EQ(show(exampleView(3, comma).texts), "-1,63232421875|-1,62939453125|0,0015625|-0,0015625");
    EXPECT_EQ(exampleView(3, comma).limit, 1000);
    EXPECT_EQ(xkor(-2, 1), 3);
    EXPECT_EQ(xkor(1, -2), 3);
}
