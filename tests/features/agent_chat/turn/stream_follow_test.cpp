/*
 * Checks when StreamFollow keeps a scrolling view at its end and when it lets go. A test feeds it
 * metrics, scroll moves, pointer and key input and run state; the follower answers by asking for a
 * frame, and the jump goes out only when afterFrame is called. The fixture records both signals
 * and moves a manual clock, so the time windows are tested without waiting.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include "features/agent_chat/turn/steps/stream_follow.h"
#include "platform/time/clock.h"

using namespace qh;

namespace {

// What the follower asked of the view.
struct Asks {
    // The lambdas hold the address of this object, so it must not be copied or moved while the
    // follower can still emit. They run directly, so the counts are current as soon as a call
    // returns.
    explicit Asks(StreamFollow *f) {
        QObject::connect(f, &StreamFollow::requestFrame, [this] { ++frames; });
        QObject::connect(f, &StreamFollow::jumpTo, [this](double to) { jumps << to; });
    }
    int frames = 0;
    QList<double> jumps;
};

class StreamFollowTest : public ::testing::Test {
protected:
    StreamFollowTest() : asks(&follow), frames(asks.frames), jumps(asks.jumps) {}
    void advance(std::chrono::milliseconds d) { clock->advance(d); }
    // Content grew by `by` pixels while the view stayed where it was.
    void grow(double by) {
        // Plays the view's part: it delivers the pending frame and then takes the last jump as the
        // new offset. Without a jump the offset stays behind while max grows.
        max += by;
        follow.metricsChanged(max, offset);
        if (follow.jumpPending()) follow.afterFrame();
        if (!jumps.isEmpty()) offset = jumps.last();
    }

    // Members are built in this order: the clock is in place before the follower exists, and the
    // two references need asks to be built first.
    platform::ScopedManualClock clock;
    StreamFollow follow;
    Asks asks;
    int &frames;
    QList<double> &jumps;
    double max = 1000;
    double offset = 1000;
};

TEST_F(StreamFollowTest, ARunAttachesOnlyNearTheEnd) {
    follow.setMetrics(1000, 850);
    follow.setRunning(true);
    EXPECT_FALSE(follow.attached());
    EXPECT_EQ(frames, 0);

    // Here the view is 100 pixels short of the end and attaches; the 150 above were too far.
    StreamFollow near;
    Asks nearAsks(&near);
    near.setMetrics(1000, 900);
    near.setRunning(true);
    EXPECT_TRUE(near.attached());
    ASSERT_TRUE(near.jumpPending());
    near.afterFrame();
    EXPECT_EQ(nearAsks.jumps, QList<double>{1000});
}

TEST_F(StreamFollowTest, OneJumpPerFrameAndNoneWhileHeld) {
    follow.setMetrics(max, offset);
    follow.setRunning(true);
    // Starting a run at the end already asks for a jump, so it is flushed and cleared before
    // counting. The two changes below then share one frame, which goes to the newest end, 1200.
    follow.afterFrame();
    jumps.clear();
    frames = 0;
    follow.metricsChanged(1100, 1000);
    follow.metricsChanged(1200, 1000);
    EXPECT_EQ(frames, 1);
    follow.afterFrame();
    EXPECT_EQ(jumps, QList<double>{1200});

    follow.pointerDown();
    follow.metricsChanged(1300, 1200);
    follow.afterFrame();
    EXPECT_EQ(jumps.size(), 1);
    follow.pointerUp();
    follow.pointerCancel();  // never below zero
    follow.metricsChanged(1300, 1300);
    follow.afterFrame();
    EXPECT_EQ(jumps.size(), 1);  // already at the end: nothing to do
}

TEST_F(StreamFollowTest, OnlyThePersonDetachesAndNearTheEndReattaches) {
    follow.setMetrics(max, offset);
    follow.setRunning(true);
    follow.scrollUpdated(-50, 1000, 950, false);  // a layout change moved it
    EXPECT_TRUE(follow.attached());
    follow.markUserInput();  // a wheel tick
    follow.scrollUpdated(-50, 1000, 900, false);
    EXPECT_FALSE(follow.attached());
    grow(200);
    EXPECT_TRUE(jumps.isEmpty());
    // Lets the mark of user input lapse. Reattaching takes a closer approach than starting a run:
    // 50 pixels from the end is too far, 30 is enough.
    advance(std::chrono::seconds(1));
    follow.scrollUpdated(20, 1200, 1150, false);
    EXPECT_FALSE(follow.attached());
    follow.scrollUpdated(20, 1200, 1170, false);
    EXPECT_TRUE(follow.attached());
    follow.scrollUpdated(-5, 1200, 1165, true);  // a drag
    EXPECT_FALSE(follow.attached());
    follow.latch();
    EXPECT_TRUE(follow.attached());
}

TEST_F(StreamFollowTest, KeepsFollowingFortyFiveSecondsAfterTheRun) {
    follow.setMetrics(max, offset);
    follow.setRunning(true);
    follow.setRunning(false);
    advance(std::chrono::seconds(44));
    grow(100);
    EXPECT_EQ(jumps.size(), 1);
    advance(std::chrono::seconds(1));
    EXPECT_FALSE(follow.following());
    grow(100);
    EXPECT_EQ(jumps.size(), 1);
}

TEST_F(StreamFollowTest, NavigationKeysCountAsThePersonsInput) {
    follow.wrap();
    EXPECT_TRUE(follow.keyHandlerInstalled());
    advance(std::chrono::seconds(5));
    EXPECT_FALSE(follow.byUser());
    // The event goes to the application object, where the installed handler sees it, so a
    // QCoreApplication must exist. The mark it leaves has lapsed after 600 ms.
    QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &pageUp);
    EXPECT_TRUE(follow.byUser());
    advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(follow.byUser());
    EXPECT_FALSE(follow.onKey(Qt::Key_A, true));
    EXPECT_FALSE(follow.byUser());

    // After dispose the same key press leaves no mark, and neither a new run nor new metrics ask
    // for a frame.
    follow.dispose();
    EXPECT_FALSE(follow.keyHandlerInstalled());
    advance(std::chrono::seconds(5));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &pageUp);
    EXPECT_FALSE(follow.byUser());
    follow.setRunning(true);
    follow.metricsChanged(2000, 0);
    EXPECT_EQ(frames, 0);
}

} // namespace
