// Pointing at the picture and the view history, without a window: the plane bounds of a dragged
// rectangle, a wheel notch and a double click, and the history's places.

#include "Explore.h"
#include "Render.h"
#include "TestSupport.h"
#include "ViewHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace mb;

namespace {

const NumberFormat comma{u','};

std::string show(const BoundTexts &f)
{
    return (f.xmin + u'|' + f.xmax + u'|' + f.ymax + u'|' + f.ymin).toStdString();
}

// The grid a 500 x 500 screen render of the view leaves, loaded as the render loads it.
PictureGrid grid(const char *xmin, const char *xmax, const char *ymax, const char *ymin, int w = 500, int h = 500)
{
    RenderState s;
    loadView(s, RenderInput{mbtest::view(xmin, xmax, ymax, ymin), 50, comma, nullptr}, w, h);
    return pictureGrid(s, w, h);
}

// One pixel is one unit: x from -250 to 250, y from 250 down to -250, every step exact, so the
// expected bounds can be worked out by hand.
const PictureGrid unit = grid("-250", "250", "250", "-250");
// The same, mirrored on both axes.
const PictureGrid reversed = grid("250", "-250", "-250", "250");
// 4E-15 on each side, near where 15 digits no longer hold a bound's last step.
const PictureGrid nearLimit = grid("-0,75", "-0,749999999999996", "0,100000000000002", "0,099999999999998");
// The start view: dx = 3 / 500, dy = -3,2 / 500.
const PictureGrid start = grid("-2,0", "1", "1,6", "-1,6");

PixelRect rect(int left, int top, int right, int bottom)
{
    return {Extended(left), Extended(top), Extended(right), Extended(bottom)};
}

// Runs `act` and returns "ok: <texts>" or the message of the fault it threw.
std::string outcome(const std::function<BoundTexts()> &act)
{
    try {
        return "ok: " + show(act());
    } catch (const Exception &e) {
        return "fault: " + e.message().toStdString();
    }
}

const std::string overflow = "fault: Gleitkommaüberlauf";
const std::string collapsed = "fault: Ausschnitt zu klein: die Grenzen fallen zusammen";

} // namespace

TEST(Explore, HeldRectangle)
{
    struct Case {
        const char *name;
        QPoint anchor, pointer;
        int width, height;
        PixelRect expected;
    } cases[] = {
        // On a square picture the square's side is the smaller of the two distances: the corner
        // reaches the pointer in one direction and stays short of it in the other.
        {"down and right, wider than high", {100, 100}, {150, 120}, 500, 500, rect(100, 100, 120, 120)},
        {"up and left, higher than wide", {100, 100}, {80, 40}, 500, 500, rect(80, 80, 100, 100)},
        {"up and right", {100, 100}, {130, 90}, 500, 500, rect(100, 90, 110, 100)},
        {"down and left", {100, 100}, {40, 170}, 500, 500, rect(40, 100, 100, 160)},
        {"diagonal: the corner on the pointer", {100, 100}, {160, 160}, 500, 500, rect(100, 100, 160, 160)},
        {"along an edge: flat", {100, 100}, {300, 100}, 500, 500, rect(100, 100, 100, 100)},
        {"whole picture", {0, 0}, {500, 500}, 500, 500, rect(0, 0, 500, 500)},
        // 400 x 200: a width of 100 allows a height of 50, less than the 100 dragged.
        {"wide picture, width decides", {0, 0}, {100, 100}, 400, 200, rect(0, 0, 100, 50)},
        // A height of 100 allows a width of 200, less than the 300 dragged.
        {"wide picture, height decides", {0, 0}, {300, 100}, 400, 200, rect(0, 0, 200, 100)},
        // 300 x 200: a width of 10 allows a height of 6,66…, held as a fraction.
        {"fractional side", {0, 0}, {10, 100}, 300, 200, {0, 0, 10, Extended(10) * 200 / 300}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(heldRectangle(c.anchor, c.pointer, c.width, c.height), c.expected) << c.name;

    // Wherever the pointer goes, the rectangle lies between anchor and pointer and touches the
    // pointer's column or row.
    const QPoint anchor(250, 250);
    for (int x = 0; x <= 500; x += 25) {
        for (int y = 0; y <= 500; y += 25) {
            const PixelRect r = heldRectangle(anchor, {x, y}, 500, 500);
            EXPECT_TRUE(r.left >= std::min(x, 250) && r.right <= std::max(x, 250) && r.top >= std::min(y, 250) &&
                        r.bottom <= std::max(y, 250))
                << "past the pointer at " << x << ", " << y;
            const bool atColumn = (x < 250 ? r.left : r.right) == x;
            const bool atRow = (y < 250 ? r.top : r.bottom) == y;
            EXPECT_TRUE(atColumn || atRow) << "short of the pointer at " << x << ", " << y;
        }
    }

    struct DragCase {
        const char *name;
        PixelRect rect;
        bool chooses;
    } drags[] = {
        {"5 x 5", rect(10, 10, 15, 15), true},
        {"4 x 4: a click", rect(10, 10, 14, 14), false},
        {"flat", rect(10, 10, 200, 10), false},
        {"wide picture, 8 x 4", rect(0, 0, 8, 4), true},
    };
    for (const DragCase &d : drags)
        EXPECT_EQ(isDragRectangle(d.rect), d.chooses) << d.name;

    EXPECT_FALSE(isDrag({10, 10}, {10, 10}));
    EXPECT_FALSE(isDrag({10, 10}, {14, 6}));
    EXPECT_TRUE(isDrag({10, 10}, {15, 10}));
    EXPECT_TRUE(isDrag({10, 10}, {10, 5}));
}

TEST(Explore, RectangleView)
{
    struct Case {
        const char *name;
        PictureGrid grid;
        PixelRect rect;
        std::string expected;
    } cases[] = {
        {"whole picture", unit, rect(0, 0, 500, 500), "ok: -250|250|250|-250"},
        {"top left corner", unit, rect(0, 0, 50, 50), "ok: -250|-200|250|200"},
        {"bottom right corner", unit, rect(450, 450, 500, 500), "ok: 200|250|-200|-250"},
        {"middle", unit, rect(200, 200, 300, 300), "ok: -50|50|50|-50"},
        // Mirrored views stay mirrored: column 100 shows 250 - 100.
        {"reversed view", reversed, rect(100, 100, 200, 200), "ok: 150|50|-150|-50"},
        // Column c shows c * 0,006 - 2 and row r shows 1,6 - r * 0,0064, each cut to 15 digits.
        {"start view", start, rect(100, 100, 200, 200), "ok: -1,4|-0,8|0,96|0,32"},
        {"start view, whole picture", start, rect(0, 0, 500, 500), "ok: -2|1|1,6|-1,6"},
        // Two drags from the start view to the region of example 2 (-0,78125 .. -0,7578125 by
        // 0,0875 .. 0,1125), as the end-to-end test makes them: 195 * 0,006 - 2 = -0,83 ...
        {"towards example 2, first drag", start, rect(195, 220, 245, 270), "ok: -0,83|-0,53|0,192|-0,128"},
        // ... then with dx = 0,0006 and dy = -0,00064: 81 * 0,0006 - 0,83 = -0,7814 ...
        {"towards example 2, second drag", grid("-0,83", "-0,53", "0,192", "-0,128"), rect(81, 124, 121, 164),
         "ok: -0,7814|-0,7574|0,11264|0,08704"},
        // 1E-16 wide near 0: steps of 2E-19 still differ in 15 digits.
        {"1E-16 wide at 0", grid("0", "1E-16", "1E-16", "0"), rect(0, 0, 250, 250), "ok: 0|5E-17|1E-16|5E-17"},
        // 1E-16 wide at -0,5: both x bounds read "-0,5".
        {"1E-16 wide at -0,5", grid("-0,5", "-0,4999999999999999", "1", "-1"), rect(0, 0, 250, 250), collapsed},
        {"equal x bounds", grid("1", "1", "1", "-1"), rect(0, 0, 250, 250), collapsed},
        // 1E-15 a side still holds in 15 digits at -0,75; 8E-16 does not.
        {"at the 15-digit limit, a quarter", nearLimit, rect(0, 0, 125, 125),
         "ok: -0,75|-0,749999999999999|0,100000000000002|0,100000000000001"},
        {"at the 15-digit limit, a fifth", nearLimit, rect(0, 0, 100, 100), collapsed},
        {"at the 15-digit limit, a half", nearLimit, rect(0, 0, 250, 250),
         "ok: -0,75|-0,749999999999998|0,100000000000002|0,1"},
        // A held rectangle can reach past the picture; 900 steps of 2E4929 are beyond the range.
        {"past the extended range", grid("0", "1E4932", "1", "-1"), rect(400, 0, 900, 500), overflow},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome([&] { return rectangleView(c.grid, c.rect, comma); }), c.expected) << c.name;

    // The locale's separator.
    EXPECT_EQ(show(rectangleView(start, rect(100, 100, 200, 200), NumberFormat{u'.'})), "-1.4|-0.8|0.96|0.32");
}

TEST(Explore, WheelView)
{
    struct Case {
        const char *name;
        PictureGrid grid;
        QPoint pixel;
        int notches;
        std::string expected;
    } cases[] = {
        // The point under the pixel stays; each bound moves to half (or twice) its distance from it.
        {"middle, in", unit, {250, 250}, 1, "ok: -125|125|125|-125"},
        {"middle, out", unit, {250, 250}, -1, "ok: -500|500|500|-500"},
        // Pixel (100, 400) shows (-150, -150).
        {"off centre, in", unit, {100, 400}, 1, "ok: -200|50|50|-200"},
        {"off centre, out", unit, {100, 400}, -1, "ok: -350|650|650|-350"},
        {"three notches in at once", unit, {100, 400}, 3, "ok: -162,5|-100|-100|-162,5"},
        {"top left corner, in", unit, {0, 0}, 1, "ok: -250|0|250|0"},
        {"no notch", unit, {100, 400}, 0, "ok: -250|250|250|-250"},
        // Pixel (100, 100) of the mirrored view shows (150, -150).
        {"reversed view, in", reversed, {100, 100}, 1, "ok: 200|-50|-200|50"},
        {"1E-16 wide at 0, in", grid("0", "1E-16", "1E-16", "0"), {0, 0}, 1, "ok: 0|5E-17|1E-16|5E-17"},
        {"1E-16 wide at -0,5, in", grid("-0,5", "-0,4999999999999999", "1", "-1"), {0, 0}, 1, collapsed},
        // Pixel 250 shows -4,5E4931; twice the distance to x min is past the range.
        {"out past the extended range", grid("-1E4932", "1E4931", "1", "-1"), {250, 250}, -1, overflow},
        {"far too many notches in", unit, {250, 250}, 100000, collapsed},
        {"far too many notches out", unit, {250, 250}, -100000, overflow},
        // 4E-15 wide: one notch in still holds in 15 digits; at two, y would keep 1,5E-15 where x
        // gets 1E-15, a squashed view: both axes or neither.
        {"at the 15-digit limit, one notch in",
         nearLimit,
         {250, 250},
         1,
         "ok: -0,749999999999999|-0,749999999999997|0,100000000000001|0,099999999999999"},
        {"at the 15-digit limit, two notches in", nearLimit, {250, 250}, 2, collapsed},
        {"at the 15-digit limit, five notches in", nearLimit, {250, 250}, 5, collapsed},
        // The render squares cx and cy and adds them: 1E2466 on both axes is past the range.
        {"out to the largest views drawn",
         grid("-2E2465", "2E2465", "2E2465", "-2E2465"),
         {250, 250},
         -1,
         "ok: -4E2465|4E2465|4E2465|-4E2465"},
        {"out to a view the render cannot draw",
         grid("-5E2465", "5E2465", "5E2465", "-5E2465"),
         {250, 250},
         -1,
         overflow},
        {"out from a squashed view", grid("-1E2465", "1E2465", "1", "-1"), {250, 250}, -3, overflow},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome([&] { return wheelView(c.grid, c.pixel, c.notches, comma); }), c.expected) << c.name;
}

TEST(Explore, CentredView)
{
    struct Case {
        const char *name;
        PictureGrid grid;
        QPoint pixel;
        std::string expected;
    } cases[] = {
        {"middle changes nothing", unit, {250, 250}, "ok: -250|250|250|-250"},
        // Pixel (100, 400) shows (-150, -150): both bounds of each axis move by -150.
        {"off centre", unit, {100, 400}, "ok: -400|100|100|-400"},
        {"top left corner", unit, {0, 0}, "ok: -500|0|500|0"},
        {"reversed view", reversed, {100, 100}, "ok: 400|-100|-400|100"},
        {"start view", start, {100, 100}, "ok: -2,9|0,1|2,56|-0,64"},
        {"1E-16 wide at -0,5", grid("-0,5", "-0,4999999999999999", "1", "-1"), {0, 0}, collapsed},
        {"past the extended range", grid("1E4932", "1,15E4932", "1", "-1"), {500, 250}, overflow},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome([&] { return centredView(c.grid, c.pixel, comma); }), c.expected) << c.name;
}

TEST(Explore, PointText)
{
    EXPECT_EQ(pointText(unit, {100, 400}, comma), QStringLiteral("x = -150\ny = -150"));
    EXPECT_EQ(pointText(start, {250, 125}, comma), QStringLiteral("x = -0,5\ny = 0,8"));
    EXPECT_EQ(pointText(start, {100, 100}, NumberFormat{u'.'}), QStringLiteral("x = -1.4\ny = 0.96"));
}

namespace {

RecordedView recorded(int n)
{
    return {mbtest::view(std::to_string(n).c_str(), "1", "1", "-1"), 50, Scheme::Simple};
}

// The places as a string: every view's number, the current one in brackets.
std::string places(const ViewHistory &h)
{
    ViewHistory copy = h;
    while (copy.canGoBack())
        copy.back();
    std::string out;
    for (std::size_t i = 0;; ++i) {
        const std::string n = copy.current() ? copy.current()->texts.xmin.toStdString() : "";
        out += i == h.place() ? "[" + n + "]" : n;
        if (!copy.forward())
            break;
        out += ' ';
    }
    return out + (h.canGoBack() ? " back" : "") + (h.canGoForward() ? " forward" : "");
}

} // namespace

TEST(ViewHistory, BackForwardBranch)
{
    struct Case {
        const char *name;
        std::function<void(ViewHistory &)> act;
        std::string expected;
    } cases[] = {
        {"empty: both ends greyed", [](ViewHistory &) {}, "[]"},
        {"one view: still nowhere to go", [](ViewHistory &h) { h.record(recorded(1)); }, "[1]"},
        {"three views",
         [](ViewHistory &h) {
             for (int i = 1; i <= 3; ++i)
                 h.record(recorded(i));
         },
         "1 2 [3] back"},
        {"back once",
         [](ViewHistory &h) {
             for (int i = 1; i <= 3; ++i)
                 h.record(recorded(i));
             EXPECT_EQ(h.back(), recorded(2));
         },
         "1 [2] 3 back forward"},
        {"back to the first: back greyed",
         [](ViewHistory &h) {
             for (int i = 1; i <= 3; ++i)
                 h.record(recorded(i));
             h.back();
             EXPECT_EQ(h.back(), recorded(1));
             EXPECT_EQ(h.back(), std::nullopt);
         },
         "[1] 2 3 forward"},
        {"back and forward again: forward greyed",
         [](ViewHistory &h) {
             for (int i = 1; i <= 3; ++i)
                 h.record(recorded(i));
             h.back();
             EXPECT_EQ(h.forward(), recorded(3));
             EXPECT_EQ(h.forward(), std::nullopt);
         },
         "1 2 [3] back"},
        {"the restored view drawn again keeps the views ahead",
         [](ViewHistory &h) {
             for (int i = 1; i <= 3; ++i)
                 h.record(recorded(i));
             h.record(*h.back());
         },
         "1 [2] 3 back forward"},
        {"a new view after going back drops the views ahead",
         [](ViewHistory &h) {
             for (int i = 1; i <= 3; ++i)
                 h.record(recorded(i));
             h.back();
             h.back();
             h.record(recorded(4));
         },
         "1 [4] back"},
        {"the same texts with another limit are another view",
         [](ViewHistory &h) {
             h.record(recorded(1));
             RecordedView v = recorded(1);
             v.limit = 51;
             h.record(v);
         },
         "1 [1] back"},
        {"the same texts with another scheme are another view",
         [](ViewHistory &h) {
             h.record(recorded(1));
             RecordedView v = recorded(1);
             v.scheme = Scheme::Complex;
             h.record(v);
         },
         "1 [1] back"},
    };
    for (const Case &c : cases) {
        ViewHistory h;
        c.act(h);
        EXPECT_EQ(places(h), c.expected) << c.name;
    }
}

TEST(ViewHistory, HoldsAThousandViewsAndDropsTheOldest)
{
    ViewHistory h;
    EXPECT_GE(h.capacity(), 1000u);
    for (int i = 0; i < 1000; ++i)
        h.record(recorded(i));
    EXPECT_EQ(h.size(), 1000u);
    int steps = 0;
    while (h.back())
        ++steps;
    EXPECT_EQ(steps, 999);
    EXPECT_EQ(*h.current(), recorded(0));

    ViewHistory full(3);
    for (int i = 1; i <= 5; ++i)
        full.record(recorded(i));
    EXPECT_EQ(places(full), "3 4 [5] back");

    // Texts of any length: the oldest views go once their characters pass the budget. Each view
    // here holds 1 + 1 + 1 + 2 characters and a long x min.
    ViewHistory budget(1000, 100);
    const auto longView = [](char digit) {
        RecordedView v = recorded(0);
        v.texts.xmin = QString(40, QChar::fromLatin1(digit));
        return v;
    };
    budget.record(longView('1')); // 45 characters
    budget.record(longView('2')); // 90
    EXPECT_EQ(budget.size(), 2u);
    budget.record(longView('3')); // 135: the first goes
    EXPECT_EQ(budget.size(), 2u);
    EXPECT_EQ(budget.back()->texts.xmin, QString(40, u'2'));
    // A view alone over the budget is still kept, as the current one.
    budget.record([] {
        RecordedView v = recorded(0);
        v.texts.xmin = QString(500, u'9');
        return v;
    }());
    EXPECT_EQ(budget.size(), 1u);
    EXPECT_FALSE(budget.canGoBack());
}
