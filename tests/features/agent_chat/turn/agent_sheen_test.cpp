#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include "platform/time/clock.h"
#include "qml_harness.h"
#include "run_task.h"
#include "kit/controls/motion_gates.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

struct SheenFixture : ::testing::Test {
    platform::ScopedManualClock clock;
    void SetUp() override {
        MotionGates::instance().setReduceMotion(false);
        MotionGates::instance().setResumed(true);
    }
    void TearDown() override { MotionGates::instance().setReduceMotion(false); }
};

} // namespace

// The band rests one width to the left, crosses the area every 1.6 s, and stops for good
// after two minutes.
TEST_F(SheenFixture, TheBandCrossesOncePerPeriodAndRestsOutside) {
    test::QmlHarness h;
    QObject *sheen = h.load("AgentSheen.qml", {{"width", 200}, {"height", 100}});
    ASSERT_NE(sheen, nullptr) << h.errors().join('\n').toStdString();
    auto *band = h.find<QQuickItem>("agentSheenBand");
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(sheen->property("running").toBool());
    EXPECT_DOUBLE_EQ(band->x(), -200);
    clock->advance(33ms * 12);  // 396 ms of 1600
    EXPECT_NEAR(band->x(), (2 * 396.0 / 1600 - 1) * 200, 1e-6);
    clock->advance(33ms * 24);  // 1188 ms: past the middle
    EXPECT_GT(band->x(), 0);
    clock->advance(33ms * 13);  // 1617 ms: a new pass began
    EXPECT_LT(band->x(), -150);

    MotionGates::instance().setReduceMotion(true);
    EXPECT_DOUBLE_EQ(band->x(), -200);
    MotionGates::instance().setReduceMotion(false);
    clock->advance(121s);
    EXPECT_FALSE(sheen->property("running").toBool());
    EXPECT_DOUBLE_EQ(band->x(), -200);
}

// A busy placeholder runs the sheen over its area; an idle one says why there is no preview.
TEST_F(SheenFixture, ThePlaceholderCarriesTheSheenOnlyWhileBusy) {
    test::QmlHarness h;
    QObject *holder = h.load("AgentMediaPlaceholder.qml", {{"width", 320}, {"label", "Painting your image\u2026"}, {"busy", true}});
    ASSERT_NE(holder, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_TRUE(h.find<QQuickItem>("agentSheen")->isVisible());
    EXPECT_EQ(h.find("placeholderText")->property("text").toString(), "Painting your image\u2026");
    clock->advance(33ms * 20);
    QDir().mkpath("/tmp/mediaact");
    h.savePng("/tmp/mediaact/sheen-placeholder.png");
    holder->setProperty("busy", false);
    EXPECT_FALSE(h.find<QQuickItem>("agentSheen")->isVisible());
    EXPECT_EQ(h.find("placeholderText")->property("text").toString(), "Preview unavailable");
}
