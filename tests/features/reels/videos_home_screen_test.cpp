/*
 * Drags the empty videos home screen downwards with synthetic pointer events and follows the
 * outcome through its controller's body property, which must go from empty to error.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {
class VideosHomeScreenTest : public test::SignedInCloudTest {};
} // namespace

// The empty state says "Pull down to load": pulling it down loads, and signed out the load
// ends in the error state.
TEST_F(VideosHomeScreenTest, PullingTheEmptyStateDownLoads) {
    test::QmlHarness h;
    ASSERT_TRUE(h.load("VideosHomeScreen.qml", {{"width", 400}, {"height", 700}})) << h.errors().join('\n').toStdString();
    QObject *controller = h.find("videosHomeController");
    ASSERT_TRUE(controller);
    // The drag waits for the empty state, since pulling earlier would act on another body, and
    // then for two frames so the layout is drawn.
    ASSERT_TRUE(test::waitUntil([&] { return controller->property("body").toString() == QLatin1String("empty"); }));
    ASSERT_TRUE(h.waitForFrames(2));
    QQuickWindow *w = h.window();
    const QPoint top(200, 250);
    test::move(w, top);
    test::press(w, top);
    // Twenty-four steps of 10 px take the pointer from y 250 to 490, a gradual pull instead of one
    // jump.
    for (int dy = 10; dy <= 240; dy += 10) test::move(w, top + QPoint(0, dy), true);
    test::release(w, top + QPoint(0, 240));
    EXPECT_TRUE(test::waitUntil([&] { return controller->property("body").toString() == QLatin1String("error"); }))
        << controller->property("body").toString().toStdString();
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}
