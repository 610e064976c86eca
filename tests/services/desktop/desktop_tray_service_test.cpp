#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include "services/desktop/desktop_tray_service.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "run_task.h"

using namespace qh;
using platform::channels::MethodChannel;

namespace {

// Calls the application's end of "quarnhold/app" as the executable does; false when the
// application does not handle the method.
bool callApp(platform::channels::Messenger &messenger, const QString &method, const QVariant &arguments = {}) {
    try {
        qh::test::runTask(MethodChannel(DesktopTrayService::AppChannelName, messenger).invokeMethod(method, arguments));
        return true;
    } catch (const platform::channels::NotImplementedException &) {
        return false;
    }
}

// Leaves the process-wide close rule as the test found it.
struct TrayTest : ::testing::Test {
    const bool quitRule = QGuiApplication::quitOnLastWindowClosed();
    ~TrayTest() override { QGuiApplication::setQuitOnLastWindowClosed(quitRule); }
};

} // namespace

TEST(DesktopTray, OnlyATrayIconKeepsTheAppAfterItsLastWindowCloses) {
    EXPECT_TRUE(DesktopTrayService::quitsOnLastWindowClosed(false));
    EXPECT_FALSE(DesktopTrayService::quitsOnLastWindowClosed(true));
    EXPECT_FALSE(DesktopTrayService::instance().trayIconShown());
    EXPECT_FALSE(DesktopTrayService::showWindow(nullptr));
}

TEST_F(TrayTest, ClosingTheWindowWithNoTrayIconEndsTheApplication) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickWindow window;
    window.show();
    DesktopTrayService::instance().init(&window);
    ASSERT_TRUE(QGuiApplication::quitOnLastWindowClosed());

    bool lastClosed = false;
    QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, &window, [&] { lastClosed = true; });
    QTimer::singleShot(0, &window, [&] { window.close(); });
    // Only a guard against hanging when the rule is broken: the close ends the loop at once.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the application did not quit when its window closed";
    EXPECT_TRUE(lastClosed);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TrayTest, ReopenShowsTheHiddenOrMinimisedWindowAgain) {
    platform::channels::Messenger messenger;
    QQuickWindow window;
    window.show();
    DesktopTrayService::instance().init(&window);

    window.hide();
    EXPECT_TRUE(callApp(messenger, "reopen", QVariantMap{{"hasVisibleWindows", false}, {"arguments", QStringList{"--x"}}}));
    EXPECT_TRUE(window.isVisible()) << "a later launch brings the hidden window back";

    window.setWindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
    EXPECT_TRUE(callApp(messenger, "reopen"));
    EXPECT_EQ(window.windowStates(), Qt::WindowMaximized) << "no longer minimised, still maximised";

    EXPECT_FALSE(callApp(messenger, "openSettings"));
}
