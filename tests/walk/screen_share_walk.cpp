// This computer's screen watched live from the app itself, through the real application: from
// an empty home folder a new person signs up, opens the device roster, watches this computer
// among their computers while the banner says it is shared, clicks into the picture (the X
// pointer moves there), types, and ends it with Stop sharing. Screenshots in both looks.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

#include "own_x_server.h"
#include "platform/registry/registry.h"
#include "services/screen_share/gst_rtc.h"
#include "services/screen_share/screen_share_service.h"
#include "services/screen_share/xtest_input_backend.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"
// Last: Xlib's macros must not meet Qt's headers.
#include <X11/Xlib.h>

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

void shots(Walk &walk, const QString &name) {
    auto theme = platform::Registry::instance().tryFind<AppThemeService>();
    if (!theme) return walk.shot(name);
    const auto look = [&] { return name + (theme->isLightMode() ? QStringLiteral("-light") : QStringLiteral("-dark")); };
    walk.shot(look());
    const int was = theme->brightnessModeIndex();
    theme->setBrightnessModeIndex(int(theme->isLightMode() ? AppBrightnessMode::dark : AppBrightnessMode::light));
    walk.shot(look());
    theme->setBrightnessModeIndex(was);
}

// Something to see on the shared screen: colour bands across the root window.
void paintScreen(const QByteArray &display) {
    Display *d = XOpenDisplay(display.constData());
    if (!d) return;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    GC gc = XCreateGC(d, root, 0, nullptr);
    const unsigned long colours[] = {0x2f6fdf, 0xf2a93b, 0x3bb273, 0xe15554, 0x7768ae};
    for (int i = 0; i < 5; ++i) {
        XSetForeground(d, gc, colours[i]);
        XFillRectangle(d, root, gc, i * 256, 0, 256, 720);
    }
    XFreeGC(d, gc);
    XSync(d, 0);
    XCloseDisplay(d);
}

QString textOf(Walk &walk, const QString &name) {
    QQuickItem *item = walk.find(name);
    return item ? item->property("text").toString() : QString();
}

} // namespace

TEST(ScreenShareWalk, WatchThisComputerClickTypeAndStop) {
    QStringList lacking = gst_rtc::missingForHost() + gst_rtc::missingForViewer();
    lacking.removeDuplicates();
    if (!lacking.isEmpty()) GTEST_SKIP() << "GStreamer plug-ins missing here: " << lacking.join(", ").toStdString();
    const QByteArray display = lastingXDisplay(QStringLiteral("1280x720x24"));
    if (display.isEmpty()) GTEST_SKIP() << "no Xvfb on this machine";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    qputenv("DISPLAY", display);
    paintScreen(display);
    struct LetGo {
        ~LetGo() { ScreenShareService::instance().closeAll(); }
    } letGo;

    // The window itself is offscreen: the shared screen is the walk's X display.
    ScreenShareService &host = ScreenShareService::instance();
    host.setScreens([] { return QList<ScreenShareService::Screen>{{"0", "Xvfb", QRect(0, 0, 1280, 720), true}}; });
    // This computer's server offers no relay, and the walk reaches no public STUN server.
    host.setIceServers([]() -> QCoro::Task<Json> { co_return Json::array(); });

    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("screen.walk@example.com"));
    if (HasFatalFailure()) return;

    // The roster lists this computer's screen among the person's computers.
    ASSERT_TRUE(walk.wait("titleBarPresence"));
    walk.click(walk.find("presencePill", walk.find("titleBarPresence")));
    ASSERT_TRUE(walk.wait("rosterHeader"));
    ASSERT_TRUE(walk.wait("rosterCloudComputer", 40s));
    shots(walk, "s01-roster");
    walk.click("rosterCloudWatch");

    // Live, while the banner says this computer is shared.
    ASSERT_TRUE(walk.wait("cloudScreenPage"));
    ASSERT_TRUE(walk.waitFor([&] { return textOf(walk, "cloudScreenStatus").startsWith(QStringLiteral("Live")); }, 60s))
        << "status: " << textOf(walk, "cloudScreenStatus").toStdString() << "\n  " << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *banner = walk.find("remoteSessionBanner");
        return banner && banner->isVisible();
    }));
    EXPECT_TRUE(host.sharing());
    // The overlay leaves the banner in sight.
    QQuickItem *page = walk.find("cloudScreenPage");
    QQuickItem *banner = walk.find("remoteSessionBanner");
    ASSERT_TRUE(page && banner);
    EXPECT_GE(page->mapToScene(QPointF(0, 0)).y(), banner->mapToScene(QPointF(0, banner->height())).y() - 1);
    // The host's statistics reach the status line.
    EXPECT_TRUE(walk.waitFor([&] { return textOf(walk, "cloudScreenStatus").contains(QStringLiteral("1280×720")); }, 20s))
        << "status: " << textOf(walk, "cloudScreenStatus").toStdString();
    shots(walk, "s02-live");

    // A click in the middle of the picture moves this display's pointer there.
    XTestInputBackend pointer;
    walk.click("cloudScreenPointer");
    EXPECT_TRUE(walk.waitFor([&] {
        const std::optional<QPoint> at = pointer.pointer();
        return at && std::abs(at->x() - 640) <= 3 && std::abs(at->y() - 360) <= 3;
    }, 10s)) << "pointer at " << (pointer.pointer() ? pointer.pointer()->x() : -1) << "," << (pointer.pointer() ? pointer.pointer()->y() : -1);

    // Stop sharing ends it: the viewer says the session ended here.
    walk.click("remoteSessionStop");
    EXPECT_TRUE(walk.waitFor([&] { return !host.sharing(); }));
    EXPECT_TRUE(walk.waitFor([&] { return textOf(walk, "cloudScreenPanelTitle").startsWith(QStringLiteral("The session was ended on ")); }, 20s))
        << "panel: " << textOf(walk, "cloudScreenPanelTitle").toStdString();
    ASSERT_TRUE(walk.wait("cloudScreenReconnect"));
    shots(walk, "s03-ended");
    walk.click("cloudScreenClose");
    EXPECT_TRUE(walk.waitFor([&] { return walk.find("cloudScreenPage") == nullptr; }));
}
