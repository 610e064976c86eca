/*
 * Tests a timed loop that turns elapsed time into a value from 0 to 1 and rests at a fixed value
 * when stopped. The static helpers are checked with plain numbers; the rest mounts a loop on a
 * manual clock, advances it and reads the value, the elapsed time and the waiting timers. A closed
 * gate or leaving the screen pauses the loop with its phase kept, while reaching the longest run
 * ends it for good.
 */
#include <gtest/gtest.h>

#include "kit/controls/gated_loop.h"

using namespace qh;
using namespace std::chrono;
using platform::ScopedManualClock;

namespace {
// In order: the length of one pass, whether it runs back again, ticks a second, the longest run,
// and the value shown at rest.
GatedLoop::Params shimmer() { return {milliseconds(1600), false, 30, seconds(120), 0}; }
GatedLoop::Params pulsingDot() { return {milliseconds(900), true, 30, seconds(3600), 1}; }
} // namespace

TEST(GatedLoop, ValueRunsUpOrBackAndForth) {
    // With a pass of 900 ms, 1125 ms is 225 ms into the second one: 0.25 when each pass starts
    // over, 0.75 when it runs back. At 900 ms exactly the first kind is at 0 again and the second
    // at its peak.
    const struct { milliseconds at; bool reverse; double t; } cases[] = {
        {milliseconds(0), true, 0},       {milliseconds(450), true, 0.5},  {milliseconds(1350), true, 0.5},
        {milliseconds(1800), true, 0},    {milliseconds(900), true, 1},    {milliseconds(900), false, 0},
        {milliseconds(1125), false, 0.25}, {milliseconds(1125), true, 0.75},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(GatedLoop::valueAt(c.at, milliseconds(900), c.reverse), c.t, 1e-12) << c.at.count();
    // One microsecond before the turn the value must be almost 1, so the time may not be cut to
    // whole milliseconds.
    EXPECT_GT(GatedLoop::valueAt(microseconds(899'999), milliseconds(900), true), 0.9999);
    EXPECT_LT(GatedLoop::valueAt(microseconds(1'799'999), milliseconds(900), true), 0.0001);
    EXPECT_EQ(GatedLoop::tickInterval(30), milliseconds(33));
    // A rate of 0 is treated as one tick a second, which avoids a division by zero; 240 gives 17
    // ms rather than about 4, so high rates are held near sixty.
    EXPECT_EQ(GatedLoop::tickInterval(0), milliseconds(1000));
    EXPECT_EQ(GatedLoop::tickInterval(240), milliseconds(17));
}

TEST(GatedLoop, TicksOnTheClockAndPausesAtRestWithItsPhaseKept) {
    ScopedManualClock clock;
    GatedLoop loop(pulsingDot());
    EXPECT_EQ(loop.t(), 1);  // the rest value until it runs
    loop.mount();
    EXPECT_TRUE(loop.running());
    clock->advance(milliseconds(330));  // ten ticks of 33 ms
    EXPECT_EQ(loop.elapsed(), milliseconds(330));
    EXPECT_NEAR(loop.t(), 330.0 / 900, 1e-12);

    // A page pushed over it: rest value, no timer.
    loop.setRouteCurrent(false);
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(clock->pendingTimers(), 0);
    EXPECT_EQ(loop.t(), 1);
    clock->advance(seconds(5));
    EXPECT_EQ(loop.elapsed(), milliseconds(330));
    loop.setRouteCurrent(true);
    clock->advance(milliseconds(33));
    EXPECT_NEAR(loop.t(), 363.0 / 900, 1e-12);  // continues from the same phase
}

TEST(GatedLoop, EveryGateStopsTheLoop) {
    ScopedManualClock clock;
    const std::function<void(GatedLoop &, bool)> gates[] = {
        [](GatedLoop &l, bool open) { l.setTickerOn(open); },
        [](GatedLoop &l, bool open) { l.setRouteCurrent(open); },
        [](GatedLoop &l, bool open) { l.setReduceMotion(!open); },
        [](GatedLoop &l, bool open) { l.setResumed(open); },
    };
    for (const auto &gate : gates) {
        // A new loop for each gate, so that none starts with the phase or a gate left by the one
        // before.
        GatedLoop loop(shimmer());
        loop.mount();
        clock->advance(milliseconds(99));
        ASSERT_GT(loop.t(), 0);
        gate(loop, false);
        EXPECT_FALSE(loop.running());
        EXPECT_EQ(loop.t(), 0);
        clock->advance(seconds(1));
        EXPECT_EQ(loop.t(), 0);
        gate(loop, true);
        EXPECT_TRUE(loop.running());
    }
}

TEST(GatedLoop, StopsForGoodAfterMaxRun) {
    ScopedManualClock clock;
    GatedLoop loop(shimmer());
    int finishedSignals = 0;
    QObject::connect(&loop, &GatedLoop::finishedChanged, [&] { ++finishedSignals; });
    loop.mount();
    clock->advance(seconds(60));
    loop.setResumed(false);  // hidden for a while: not counted
    clock->advance(seconds(600));
    loop.setResumed(true);
    // 60 s and 59 s of running make 119, just under the limit of 120; the 600 s hidden would have
    // passed it long ago. The next 2 s cross it.
    clock->advance(seconds(59));
    EXPECT_FALSE(loop.finished());
    clock->advance(seconds(2));
    EXPECT_TRUE(loop.finished());
    EXPECT_EQ(finishedSignals, 1);
    EXPECT_EQ(loop.t(), 0);
    EXPECT_EQ(clock->pendingTimers(), 0);
    loop.setResumed(false);
    loop.setResumed(true);  // no gate starts it again
    EXPECT_FALSE(loop.running());
}

TEST(GatedLoop, ZeroPeriodKeepsTheLastValueWhileTheTimerRuns) {
    ScopedManualClock clock;
    GatedLoop loop({milliseconds(300), false, 30, seconds(2), 0});
    loop.mount();
    clock->advance(milliseconds(99));
    const double t = loop.t();
    ASSERT_GT(t, 0);
    // Just the period changes, from a value of 99 / 300 = 0.33. No position can be worked out from
    // a period of 0, so the value stands still, yet the run still counts towards its 2 s limit and
    // finishes below.
    loop.setParams({milliseconds(0), false, 30, seconds(2), 0});
    clock->advance(milliseconds(500));
    EXPECT_EQ(loop.t(), t);
    EXPECT_TRUE(loop.running());
    clock->advance(seconds(2));
    EXPECT_TRUE(loop.finished());
}

TEST(GatedLoop, OffScreenStopsWithinTenTicksAndAScrollBringsItBack) {
    ScopedManualClock clock;
    GatedLoop loop(shimmer());
    bool visible = true;
    int measures = 0;
    loop.setOnScreenMeasure([&] { ++measures; return visible; });
    loop.mount();
    clock->advance(milliseconds(33 * 9));
    EXPECT_EQ(measures, 0);  // measured on the tenth tick only
    visible = false;
    // Time for two ticks, but the tenth measures, finds the loop off screen and stops the timer,
    // so the eleventh does not come and the count stays at 1.
    clock->advance(milliseconds(33 * 2));
    EXPECT_EQ(measures, 1);
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(loop.t(), 0);
    EXPECT_EQ(loop.elapsed(), milliseconds(33 * 9));  // the measuring tick did not advance
    loop.onScrolled();  // still off screen
    EXPECT_FALSE(loop.running());
    visible = true;
    loop.onScrolled();
    EXPECT_TRUE(loop.running());
}

TEST(GatedLoop, OnScreenMeansAPositiveOverlap) {
    const QRectF window(0, 0, 800, 600);
    const QRectF viewport(0, 100, 800, 400);
    // The component is held against the scroll area if there is one, otherwise against the window.
    // At y = 50 and 50 high it ends at 100, where the viewport begins: no overlap. At y = 51 it
    // reaches one pixel in.
    const struct { std::optional<QRectF> component; std::optional<QRectF> scroll; bool on; } cases[] = {
        {std::nullopt, viewport, true},                    // not laid out yet
        {QRectF(10, 150, 50, 50), viewport, true},
        {QRectF(10, 50, 50, 50), viewport, false},         // touches the top edge only
        {QRectF(10, 51, 50, 50), viewport, true},
        {QRectF(10, 500, 50, 50), viewport, false},        // touches the bottom edge
        {QRectF(10, 520, 50, 50), std::nullopt, true},     // inside the window, no scrollable
        {QRectF(800, 10, 50, 50), std::nullopt, false},
    };
    for (const auto &c : cases) EXPECT_EQ(GatedLoop::isOnScreen(c.component, c.scroll, window), c.on);
}

TEST(GatedLoop, ShimmerHighlightCrossesTheChildInTheMiddleThird) {
    // The highlight's centre is at shift + 0.5 W: off the left edge at t = 1/3 minus a bit.
    const double w = 300;
    // The four points fit a centre of (3t − 1) · W: −300, 0, 150 and 300 for a width of 300, so it
    // is over the child from t = 1/3 to 2/3.
    EXPECT_DOUBLE_EQ(GatedLoop::shimmerShift(0, w) + 0.5 * w, -w);
    EXPECT_DOUBLE_EQ(GatedLoop::shimmerShift(1.0 / 3, w) + 0.5 * w, 0);
    EXPECT_DOUBLE_EQ(GatedLoop::shimmerShift(0.5, w) + 0.5 * w, 0.5 * w);
    EXPECT_DOUBLE_EQ(GatedLoop::shimmerShift(2.0 / 3, w) + 0.5 * w, w);
}
