#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "desktop/theme/zq_dt_colors.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "services/theme/app_theme_service.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {
class VideosHomeScreenTest : public test::SignedInCloudTest {};
} // namespace

// The empty state can be pulled down: pulling it loads, and signed out the load
// ends in the error state.
TEST_F(VideosHomeScreenTest, PullingTheEmptyStateDownLoads) {
    test::QmlHarness h;
    ASSERT_TRUE(h.load("VideosHomeScreen.qml", {{"width", 400}, {"height", 700}})) << h.errors().join('\n').toStdString();
    QObject *controller = h.find("videosHomeController");
    ASSERT_TRUE(controller);
    ASSERT_TRUE(test::waitUntil([&] { return controller->property("body").toString() == QLatin1String("empty"); }));
    ASSERT_TRUE(h.waitForFrames(2));
    QQuickWindow *w = h.window();
    const QPoint top(200, 250);
    test::move(w, top);
    test::press(w, top);
    for (int dy = 10; dy <= 240; dy += 10) test::move(w, top + QPoint(0, dy), true);
    test::release(w, top + QPoint(0, 240));
    EXPECT_TRUE(test::waitUntil([&] { return controller->property("body").toString() == QLatin1String("error"); }))
        << controller->property("body").toString().toStdString();
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The page stands on the app's content colour in both looks, never the feed's black, and its
// empty state speaks of the desktop's refresh button, not of a phone's pull.
TEST_F(VideosHomeScreenTest, ThePageTakesTheAppsBackgroundAndADesktopWording) {
    AppThemeService &look = AppThemeService::fromRegistry();
    const int was = look.brightnessModeIndex();
    for (const AppBrightnessMode mode : {AppBrightnessMode::light, AppBrightnessMode::dark}) {
        SCOPED_TRACE(int(mode));
        look.setBrightnessModeIndex(int(mode));
        test::QmlHarness h;
        ASSERT_TRUE(h.load("VideosHomeScreen.qml", {{"width", 1000}, {"height", 700}})) << h.errors().join('\n').toStdString();
        QObject *controller = h.find("videosHomeController");
        ASSERT_TRUE(controller);
        ASSERT_TRUE(test::waitUntil([&] { return controller->property("body").toString() == QLatin1String("empty"); }));
        QObject *background = h.find("videosHomeBackground");
        ASSERT_TRUE(background);
        const QColor shown = background->property("color").value<QColor>();
        EXPECT_EQ(shown, ZqDtColors().contentBg());
        EXPECT_NE(shown, QColor(Qt::black));
        QObject *hint = h.find("videosHomeEmptyHint");
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->property("text").toString(), "Click the refresh button in the top-right to load.");
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
    look.setBrightnessModeIndex(was);
}
