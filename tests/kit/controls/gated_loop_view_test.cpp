#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "platform/time/clock.h"
#include "qml_harness.h"
#include "run_task.h"
#include "kit/controls/gated_loop_item.h"
#include "kit/controls/motion_gates.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// The probe page on a manual clock, with the process-wide gates put back afterwards.
struct LoopViewFixture : ::testing::Test {
    platform::ScopedManualClock clock;
    test::QmlHarness h;
    GatedLoopItem *loop = nullptr;
    QQuickItem *list = nullptr;

    void SetUp() override {
        MotionGates::instance().setReduceMotion(false);
        MotionGates::instance().setResumed(true);
        ASSERT_NE(h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/controls/qml/GatedLoopProbe.qml"),
                  nullptr)
            << h.errors().join('\n').toStdString();
        loop = h.find<GatedLoopItem>("probeLoop");
        list = h.find<QQuickItem>("probeList");
        ASSERT_TRUE(loop && list);
    }
    void TearDown() override {
        MotionGates::instance().setReduceMotion(false);
        MotionGates::instance().setResumed(true);
    }
};

} // namespace

TEST_F(LoopViewFixture, RunsBackAndForthFromItsRestValue) {
    EXPECT_TRUE(loop->running());
    EXPECT_DOUBLE_EQ(loop->t(), 0 + 1);  // restValue until the first tick
    clock->advance(33ms * 27);           // 891 ms: just before the turn
    EXPECT_NEAR(loop->t(), 891.0 / 900, 1e-9);
    clock->advance(33ms * 14);           // 1353 ms: on the way back
    EXPECT_NEAR(loop->t(), 1 - (1353.0 - 900) / 900, 1e-9);
}

TEST_F(LoopViewFixture, EveryClosedGateRestsAndReopeningResumesThePhase) {
    auto *page = h.find<QQuickItem>("probePage");
    const std::function<void(bool)> gates[] = {
        [&](bool open) { page->setVisible(open); },                            // ticker (hidden subtree)
        [&](bool open) { loop->setRouteCurrent(open); },                       // covered by another page
        [](bool open) { MotionGates::instance().setResumed(open); },           // application hidden
        [](bool open) { MotionGates::instance().setReduceMotion(!open); },     // reduce motion
    };
    clock->advance(33ms * 5);
    for (const auto &gate : gates) {
        const auto elapsed = loop->loop().elapsed();
        gate(false);
        EXPECT_FALSE(loop->running());
        EXPECT_DOUBLE_EQ(loop->t(), 1);
        clock->advance(10s);
        EXPECT_EQ(loop->loop().elapsed(), elapsed);
        gate(true);
        EXPECT_TRUE(loop->running());
        clock->advance(33ms);
        EXPECT_EQ(loop->loop().elapsed(), elapsed + 33ms);
    }
}

TEST_F(LoopViewFixture, LeavingTheListViewportStopsWithinTenTicksAndAScrollBackRestarts) {
    list->setProperty("contentY", 400);  // the loop (y 50..70) is now above the viewport
    EXPECT_FALSE(loop->running());       // the scroll notification measures at once
    list->setProperty("contentY", 0);
    EXPECT_TRUE(loop->running());

    // Moved out of view without a scroll: the tenth tick's measure stops it.
    loop->setY(600);
    clock->advance(33ms * 9);
    EXPECT_TRUE(loop->running());
    clock->advance(33ms);
    EXPECT_FALSE(loop->running());
    clock->advance(5s);
    EXPECT_FALSE(loop->running());
    list->setProperty("contentY", 500);  // scrolled into view again
    EXPECT_TRUE(loop->running());
}

TEST_F(LoopViewFixture, ShimmerSweepsItsHighlightAndRestsInTheBaseColourAfterTwoMinutes) {
    auto *shimmer = h.find<QQuickItem>("probeShimmer");
    ASSERT_NE(shimmer, nullptr);
    EXPECT_DOUBLE_EQ(shimmer->property("shift").toDouble(), -1.5 * 80);  // t = 0: all base colour
    clock->advance(33ms * 24);  // 792 ms of 1600: t ≈ 0.495
    const double t = shimmer->property("t").toDouble();
    EXPECT_NEAR(t, 792.0 / 1600, 1e-9);
    EXPECT_NEAR(shimmer->property("shift").toDouble(), (3 * t - 1.5) * 80, 1e-9);
    clock->advance(121s);
    EXPECT_TRUE(shimmer->property("finished").toBool());
    EXPECT_FALSE(shimmer->property("running").toBool());
    EXPECT_DOUBLE_EQ(shimmer->property("t").toDouble(), 0);
    MotionGates::instance().setResumed(false);
    MotionGates::instance().setResumed(true);
    EXPECT_FALSE(shimmer->property("running").toBool());  // finished for good
}
