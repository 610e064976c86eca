/*
 * Feeds finger events to RemoteTouchLayer and checks the gestures it makes of them: cursor moves,
 * clicks, a held button, scrolls and pinches. Each callback adds a line of text to one list, so a
 * gesture is compared whole and in order. Two times run side by side: the manual clock, which
 * drives the layer's own waits, and the timestamps passed with the events, which tell how long a
 * touch lasted.
 */
#include <gtest/gtest.h>
#include "features/cloud_screen/remote_touch_layer.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// A layer whose callbacks write what the page would be asked to do.
struct Gestures {
    // The clock and the list come before the layer because the layer's waits run on the one and
    // its callbacks write to the other.
    platform::ScopedManualClock clock;
    QStringList done;
    RemoteTouchLayer layer{{[this](QPointF d) { done << QStringLiteral("move %1,%2").arg(d.x()).arg(d.y()); },
                            [this](int b) { done << QStringLiteral("click %1").arg(b); }, [this] { done << "drag"; },
                            [this] { done << "drop"; },
                            [this](double v, double h) { done << QStringLiteral("scroll %1,%2").arg(v).arg(h); },
                            [this](double s, QPointF) { done << QStringLiteral("pinch %1").arg(s, 0, 'f', 2); }}};
    qint64 t = 1000;
    // Moves both times together. Tests that pass g.t + 50 without calling this change only the
    // timestamp, so no wait runs out.
    void wait(std::chrono::milliseconds d) {
        clock->advance(d);
        t += d.count();
    }
};

TEST(RemoteTouchLayer, TapsClickAfterTheWaitAndDoubleTapsAtTheSecondLift) {
    Gestures g;
    g.layer.down(1, {100, 100}, g.t);
    g.layer.move(1, {110, 100});  // within the slop
    g.wait(300ms);
    g.layer.up(1, g.t);
    EXPECT_TRUE(g.done.isEmpty()) << "the click waits for a second tap";
    g.wait(220ms);
    EXPECT_EQ(g.done, QStringList({"click 1"}));
    g.done.clear();
    g.layer.down(1, {100, 100}, g.t);
    g.layer.up(1, g.t + 50);
    g.wait(100ms);
    // The second tap comes with another finger number and still pairs with the first. Both clicks
    // are there right at the lift, with no further wait.
    g.layer.down(2, {100, 100}, g.t);
    g.layer.up(2, g.t + 50);
    EXPECT_EQ(g.done, QStringList({"click 1", "click 1"}));
}

TEST(RemoteTouchLayer, AFingerBeyondTheSlopMovesByAllItsTravel) {
    Gestures g;
    g.layer.down(1, {100, 100}, g.t);
    // 10 px is within the slop and sends nothing. At 15 px the finger leaves it and all 15 are
    // reported, not just the last 5; after that each move reports its own step, here 10.
    g.layer.move(1, {110, 100});
    g.layer.move(1, {115, 100});
    g.layer.move(1, {125, 100});
    g.layer.up(1, g.t + 100);
    g.wait(500ms);
    EXPECT_EQ(g.done, QStringList({"move 15,0", "move 10,0"})) << "no click after a move";
}

TEST(RemoteTouchLayer, HoldingOrTapThenDragHoldsTheButton) {
    Gestures g;
    g.layer.down(1, {100, 100}, g.t);
    g.wait(500ms);
    EXPECT_EQ(g.done, QStringList({"drag"}));
    g.layer.move(1, {130, 100});
    g.layer.up(1, g.t);
    EXPECT_EQ(g.done, QStringList({"drag", "move 30,0", "drop"}));
    g.done.clear();
    g.wait(1s);
    g.layer.down(1, {100, 100}, g.t);
    g.layer.up(1, g.t + 40);
    g.wait(100ms);
    // A touch soon after a tap that then moves beyond the slop holds the button, without the long
    // wait used above.
    g.layer.down(1, {100, 100}, g.t);
    g.layer.move(1, {120, 100});
    g.layer.up(1, g.t + 80);
    // Long enough for the first tap's click to have come out if it were still waiting.
    g.wait(1s);
    EXPECT_EQ(g.done, QStringList({"drag", "move 20,0", "drop"})) << "the waiting tap is dropped";
}

TEST(RemoteTouchLayer, TwoFingersRightClickScrollOrPinch) {
    Gestures g;
    // A waiting tap goes out as the second finger lands.
    g.layer.down(1, {100, 100}, g.t);
    g.layer.up(1, g.t + 40);
    g.wait(100ms);
    g.layer.down(1, {100, 100}, g.t);
    g.layer.down(2, {200, 100}, g.t);
    EXPECT_EQ(g.done, QStringList({"click 1"}));
    // 5 px is within the slop, so this still counts as a two-finger tap and gives button 3, the
    // right one.
    g.layer.move(2, {205, 100});
    g.layer.up(1, g.t + 100);
    g.layer.up(2, g.t + 100);
    EXPECT_EQ(g.done, QStringList({"click 1", "click 3"}));
    g.done.clear();
    // The same two-finger tap held too long gives nothing.
    g.layer.down(1, {100, 100}, g.t);
    g.layer.down(2, {200, 100}, g.t);
    // Only the timestamps say 600 ms here; the clock stands still, so the length is judged by
    // event time.
    g.layer.up(1, g.t + 600);
    g.layer.up(2, g.t + 600);
    EXPECT_TRUE(g.done.isEmpty());
    // Both fingers down by 34 px: one notch, content follows the fingers.
    g.layer.down(1, {100, 100}, g.t);
    g.layer.down(2, {200, 100}, g.t);
    // Scrolling follows the point midway between the fingers: one finger moving 34 px shifts it by
    // 17, half a notch. The gap meanwhile grows only from 100 to about 105.6 px, under the 10 %
    // that would start a pinch.
    g.layer.move(1, {100, 134});
    g.layer.move(2, {200, 134});
    EXPECT_EQ(g.done, QStringList({"scroll -0.5,0", "scroll -0.5,0"}));
    // One finger lifted: the other moves nothing.
    g.layer.up(1, g.t + 100);
    g.layer.move(2, {240, 200});
    g.layer.up(2, g.t + 100);
    EXPECT_EQ(g.done.size(), 2);
    g.done.clear();
    // Spreading beyond 10 % zooms by the ratio; fingers that start together never pinch.
    g.layer.down(1, {100, 100}, g.t);
    g.layer.down(2, {200, 100}, g.t);
    // The gap goes from 100 to 120 px, a ratio of 1.20, and the shift of the midpoint by 10 px
    // gives no scroll besides.
    g.layer.move(2, {220, 100});
    EXPECT_EQ(g.done, QStringList({"pinch 1.20"}));
    g.layer.up(1, g.t);
    g.layer.up(2, g.t);
    g.done.clear();
    g.layer.down(1, {100, 100}, g.t);
    // From a gap of 0.5 px, moving to 40 px apart would be a zoom of about 80, so such a start
    // must not count as a pinch.
    g.layer.down(2, {100.5, 100}, g.t);
    g.layer.move(2, {140, 100});
    g.layer.move(2, {180, 100});
    EXPECT_FALSE(g.done.join(u' ').contains("pinch"));
}

TEST(RemoteTouchLayer, ACancelledDragReleasesTheButton) {
    Gestures g;
    g.layer.down(1, {100, 100}, g.t);
    g.wait(500ms);
    // No lift will follow a cancelled touch, so the button held on the remote has to be let go
    // here.
    g.layer.cancel(1);
    EXPECT_EQ(g.done, QStringList({"drag", "drop"}));
    g.layer.move(7, {10, 10});  // a finger never seen
    EXPECT_EQ(g.done.size(), 2);
}

} // namespace
