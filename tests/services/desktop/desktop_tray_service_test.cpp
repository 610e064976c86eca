#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include "desktop/core/mac_app_channel.h"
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

    EXPECT_FALSE(callApp(messenger, "somethingElse"));
}

TEST_F(TrayTest, OpenSettingsBringsTheWindowBackOnTheSettingsPage) {
    platform::channels::Messenger messenger;
    QQuickWindow window;
    window.show();
    DesktopTrayService::instance().init(&window);
    QList<int> shown;
    MacAppChannel::go = [&](int index) { shown << index; };

    window.hide();
    EXPECT_TRUE(callApp(messenger, "openSettings"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(shown, QList<int>({16})) << "the settings destination";

    // Already in its normal mode: reopen changes nothing, settings only navigates.
    EXPECT_TRUE(callApp(messenger, "reopen"));
    EXPECT_EQ(shown.size(), 1);
    MacAppChannel::go = {};
}

TEST(DesktopTrayMenu, ItemsFollowTheStateAndLongLabelsAreCut) {
    auto keys = [](const QList<TrayMenuItem> &items) {
        QStringList out;
        for (const TrayMenuItem &i : items) out << (i.separator ? QString("-") : i.key + "=" + i.label);
        return out;
    };
    EXPECT_EQ(keys(DesktopTrayService::menuItems({})),
              QStringList({"show=Open Quarnhold", "agent=Ask your companion…", "-", "assistant=Hide Companion",
                           "ontop=Keep Companion on top", "-", "quit=Quit Quarnhold"}));

    TrayMenuState playing{.track = TrayMenuState::Track{.title = "", .fileName = "take.mp3", .artist = "", .avatarName = "Nova"},
                          .playing = true, .windowHidden = true, .floatingOnTop = true};
    const QList<TrayMenuItem> items = DesktopTrayService::menuItems(playing);
    EXPECT_EQ(keys(items), QStringList({"show=Open Quarnhold", "agent=Ask your companion…", "-",
                                        "nowplaying=take.mp3 — Nova", "playpause=Pause", "next=Next track",
                                        "previous=Previous track", "pill=Show floating player", "-",
                                        "assistant=Show Companion", "ontop=Keep Companion on top", "-",
                                        "quit=Quit Quarnhold"}));
    EXPECT_FALSE(items.at(3).enabled);
    EXPECT_TRUE(items.at(10).checkable);
    EXPECT_TRUE(items.at(10).checked);

    const QString sixty = QString(30, 'a');
    const QString label = DesktopTrayService::nowPlayingLabel({.title = sixty, .fileName = {}, .artist = QString(27, 'b'), .avatarName = {}});
    EXPECT_EQ(label, (sixty + " — " + QString(27, 'b')).left(47) + "…");
    EXPECT_EQ(label.size(), 48);
    EXPECT_EQ(DesktopTrayService::nowPlayingLabel({.title = "Song", .fileName = {}, .artist = {}, .avatarName = {}}),
              "Song — Quarnhold");
}

TEST_F(TrayTest, TheCompanionItemHidesAndShowsTheWindow) {
    QQuickWindow window;
    window.show();
    auto &tray = DesktopTrayService::instance();
    tray.init(&window);
    tray.onTrayMenuItemClick("assistant");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(tray.currentMenu().at(3).label, "Show Companion");
    tray.onTrayMenuItemClick("assistant");
    EXPECT_TRUE(window.isVisible());
    tray.onTrayMenuItemClick("ontop");
    EXPECT_TRUE(window.flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(tray.currentMenu().at(4).checked);
}
