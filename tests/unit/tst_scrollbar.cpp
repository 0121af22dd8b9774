/*
 * Drives a ScrollBarModel without a window and checks position, range, enabled state and the
 * number of change notifications. A table pairs each action with the state expected after it, and
 * each action gets its own Bar, which starts disabled and counts the onChange calls. A second test
 * checks that a rejected range leaves the model as it was.
 */
#include "Exceptions.h"
#include "ScrollBarModel.h"

#include <gtest/gtest.h>

using namespace mb;

namespace {

struct Bar {
    ScrollBarModel model;
    int changes = 0;
    Bar()
    {
        model.setEnabled(false);
        // The callback holds this Bar's address, so a copied Bar would still count into the one it
        // was copied from.
        model.onChange = [this] { ++changes; };
    }
    // A scheme button's steps 3 to 7.
    void scheme(int32_t max, int32_t large)
    {
        // The position goes first: 50 lies inside the old and the new range, so the range calls
        // below need not clamp it and fire nothing more.
        model.setPosition(50);
        model.setMin(2);
        model.setMax(max);
        model.setLargeChange(large);
        model.setEnabled(true);
    }
};

} // namespace

TEST(ScrollBar, Rules)
{
    using R = ScrollBarModel::Request;
    struct Case {
        const char *name;
        std::function<void(Bar &)> act;
        int32_t position, min, max;
        // Total over the whole action, including the change that scheme() itself makes from 0 to
        // 50.
        int changes;
        bool enabled;
    } cases[] = {
        {"initial state", [](Bar &) {}, 0, 0, 100, 0, false},
        {"first scheme: one change to 50", [](Bar &b) { b.scheme(500, 50); }, 50, 2, 500, 1, true},
        {"same position again: no change",
         [](Bar &b) {
             b.scheme(500, 50);
             b.scheme(58000, 100);
         },
         50, 2, 58000, 1, true},
        {"example before any scheme clamps to 100 and enables", [](Bar &b) { b.model.setPosition(1500); }, 100, 0, 100,
         1, true},
        {"simple scheme clamps the example limit to 500",
         [](Bar &b) {
             b.scheme(500, 50);
             b.model.setPosition(1000);
         },
         500, 2, 500, 2, true},
        {"from 20000 under complex, simple fires once and never passes 500",
         [](Bar &b) {
             b.scheme(58000, 100);
             b.model.track(20000);
             // Changes are 50, 20000, 50. Were the maximum lowered first, 20000 would be clamped
             // to 500 and give a fourth.
             b.scheme(500, 50);
         },
         50, 2, 500, 3, true},
        {"page step from 480 clamps to 500",
         [](Bar &b) {
             b.scheme(500, 50);
             b.model.track(480);
             // 480 + 50 is 530, cut to 500; with the moves to 50 and 480 that makes three changes.
             b.model.request(R::PageForward);
         },
         500, 2, 500, 3, true},
        {"line step back from 2 changes nothing",
         [](Bar &b) {
             b.scheme(500, 50);
             b.model.track(2);
             b.model.request(R::LineBack);
         },
         2, 2, 500, 2, true},
        {"to the end and to the start",
         [](Bar &b) {
             b.scheme(58000, 100);
             b.model.request(R::ToEnd);
             b.model.request(R::ToStart);
         },
         2, 2, 58000, 3, true},
        {"disabled bar ignores the user",
         [](Bar &b) {
             // Unlike setPosition, which moves and enables a disabled bar, request and track leave
             // it alone.
             b.model.request(R::LineForward);
             b.model.track(70);
         },
         0, 0, 100, 0, false},
        {"a range change that keeps the position fires nothing", [](Bar &b) { b.model.setMax(300); }, 0, 0, 300, 0,
         false},
        {"a range change that moves the position fires once and enables", [](Bar &b) { b.model.setMin(10); }, 10, 10,
         100, 1, true},
    };
    for (const Case &c : cases) {
        Bar bar;
        c.act(bar);
        EXPECT_EQ(bar.model.position(), c.position) << c.name;
        EXPECT_EQ(bar.model.min(), c.min) << c.name;
        EXPECT_EQ(bar.model.max(), c.max) << c.name;
        EXPECT_EQ(bar.changes, c.changes) << c.name;
        EXPECT_EQ(bar.model.enabled(), c.enabled) << c.name;
    }
}

TEST(ScrollBar, MaxBelowMinFailsAndChangesNothing)
{
    Bar bar;
    bar.scheme(500, 50);
    try {
        // The scheme set the minimum to 2, so 1 is the nearest maximum that must throw.
        bar.model.setMax(1);
        FAIL() << "no exception";
    } catch (const EInvalidOperation &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Eigenschaft Scrollbar außerhalb des zulässigen Bereichs"));
    }
    EXPECT_EQ(bar.model.max(), 500);
    EXPECT_EQ(bar.model.position(), 50);
    EXPECT_EQ(bar.changes, 1);
}
