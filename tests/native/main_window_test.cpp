/*
 * Puts the main window, the app delegate and the single-instance socket together and checks what
 * reaches the application's channel. A second launch goes from SingleInstance::forward over a
 * local socket to the secondLaunch signal, on to the delegate, and from there out as "reopen" or
 * "openSettings". The windows come from a small QML text that has to be loaded before attach.
 * Deliveries run through the event loop, so the tests wait for a count of calls and drain the loop
 * where a surplus call would be the error.
 */
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QShortcut>
#include <gtest/gtest.h>

#include "kit/tray/desktop_tray_service.h"
#include "channel_call.h"
#include "native/app_delegate.h"
#include "native/main_window.h"
#include "native/quarnhold_app_lifecycle.h"
#include "native/quarnhold_media_session.h"
#include "native/quarnhold_notification_categories.h"
#include "native/quarnhold_window_chrome.h"
#include "native/single_instance.h"
#include "native/x11_window_backend.h"

using namespace qh;
using qh::test::Answer;
using qh::test::callChannel;
using qh::test::ChannelRecorder;
using qh::test::waitUntil;

namespace {

// The bus connection belongs to no bus, and the autostart entry and the artwork go below the home
// folder.
MainWindow::Options offlineOptions() {
    MainWindow::Options options;
    options.bus = QDBusConnection(QString());
    options.autostart = AutostartEntry(QDir::homePath() + "/autostart/quarnhold.desktop", "/usr/bin/quarnhold");
    options.artworkFolder = QDir::homePath() + "/art";
    return options;
}

// A QML Window is hidden unless told otherwise, so "visible: true" is what makes hasVisibleWindows
// and the reopen flag true in the tests below.
const char *WindowQml = R"(
    import QtQuick
    Window { width: 800; height: 600; visible: true; title: "Quarnhold" })";

} // namespace

TEST(MainWindow, HostsTheEnginesWindowAndAnswersEveryHandledChannel) {
    platform::channels::Messenger messenger;
    // The handlers are there as soon as this object is made, before it has a window, so calls that
    // come early find someone to answer.
    MainWindow main(messenger, offlineOptions());
    for (const QString &channel :
         {QuarnholdWindowChrome::ChannelName, QuarnholdMediaSession::ChannelName,
          QuarnholdAppLifecycle::LoginChannelName, QuarnholdNotificationCategories::ChannelName})
        EXPECT_TRUE(messenger.hasMessageHandler(channel)) << channel.toStdString();
    // Native-to-application only, and no permission service here.
    EXPECT_FALSE(messenger.hasMessageHandler(QuarnholdAppLifecycle::ChannelName));
    EXPECT_FALSE(messenger.hasMessageHandler(QStringLiteral("quarnhold/mac_permissions")));

    QQmlApplicationEngine engine;
    engine.loadData(WindowQml);
    // Takes the window from what the engine has loaded, so loadData must come first; the next test
    // has a root that is no window.
    ASSERT_TRUE(main.attach(engine));
    ASSERT_NE(main.window(), nullptr);
    EXPECT_EQ(main.window()->size(), QSize(800, 600));
    EXPECT_TRUE(main.hasVisibleWindows());

    // The chrome acts on that window.
    EXPECT_EQ(callChannel(messenger, QuarnholdWindowChrome::ChannelName, "setFloatingChrome", true).kind, Answer::Value);
    // The cast is not checked at run time, so it holds only while the chrome really uses the X11
    // backend.
    auto &backend = static_cast<X11WindowBackend &>(main.windowChrome()->backend());
    EXPECT_EQ(backend.window(), main.window());
    EXPECT_EQ(backend.collectionBehavior(), 273u);
    EXPECT_TRUE(backend.isMovableByBackground());

    // The menu's chords stay with the app's shortcut map: a second binding here would make
    // Ctrl+Q, Ctrl+W, Ctrl+, and Ctrl+M ambiguous, and an ambiguous chord fires nothing.
    EXPECT_TRUE(main.window()->findChildren<QShortcut *>().isEmpty());
}

// A failed attach leaves no window behind, and hasVisibleWindows must cope with that and answer
// false.
TEST(MainWindow, AttachFailsWithoutAWindow) {
    platform::channels::Messenger messenger;
    MainWindow main(messenger, offlineOptions());
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nItem {}");
    EXPECT_FALSE(main.attach(engine));
    EXPECT_EQ(main.window(), nullptr);
    EXPECT_FALSE(main.hasVisibleWindows());
}

TEST(AppDelegate, ASecondLaunchArrivesAsReopenWithItsArguments) {
    platform::channels::Messenger messenger;
    ChannelRecorder app(messenger, QuarnholdAppLifecycle::ChannelName);
    MainWindow main(messenger, offlineOptions());
    QQmlApplicationEngine engine;
    engine.loadData(WindowQml);
    ASSERT_TRUE(main.attach(engine));
    AppDelegate delegate;
    delegate.setMainWindow(&main);
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed());

    const QString name = QDir::homePath() + "/instance.sock";
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    // Connected before anything is forwarded, since a signal emitted with no receiver is lost.
    QObject::connect(&first, &SingleInstance::secondLaunch, &delegate, &AppDelegate::handleSecondLaunch);

    SingleInstance second(name);
    // A false result is how a process learns that another one already holds the name; it then
    // hands over its arguments with forward.
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(second.forward({"quarnhold://chat/1", "--flag"}));
    ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 1; }));
    EXPECT_EQ(app.calls[0].first, "reopen");
    EXPECT_EQ(app.calls[0].second, QVariant(QVariantMap{{"hasVisibleWindows", true},
                                                        {"arguments", QVariantList{"quarnhold://chat/1", "--flag"}}}));

    // A hidden window reopens with the flag false and no arguments key when there were none.
    main.window()->hide();
    // Forwarding needs no listen first, so a temporary object will do.
    EXPECT_TRUE(SingleInstance(name).forward({}));
    ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 2; }));
    EXPECT_EQ(app.calls[1].second, QVariant(QVariantMap{{"hasVisibleWindows", false}}));

    // Without a main window the delegate forwards nothing and still answers yes.
    delegate.setMainWindow(nullptr);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    // There is no call to wait for here, so pending events are run to let a wrong one show up
    // before counting.
    test::drainEvents();
    EXPECT_EQ(app.calls.size(), 2);
}

TEST(AppDelegate, ASecondLaunchWithTheSettingsArgumentChoosesSettings) {
    platform::channels::Messenger messenger;
    ChannelRecorder app(messenger, QuarnholdAppLifecycle::ChannelName);
    MainWindow main(messenger, offlineOptions());
    QQmlApplicationEngine engine;
    engine.loadData(WindowQml);
    ASSERT_TRUE(main.attach(engine));
    AppDelegate delegate;
    delegate.setMainWindow(&main);

    // As the menu item would: "openSettings" with no arguments, and no reopen beside it.
    delegate.handleSecondLaunch({"--settings"});
    ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 1; }));
    // The wait above ends at the first call; this gives a stray "reopen" time to arrive as well.
    test::drainEvents();
    ASSERT_EQ(app.calls.size(), 1);
    EXPECT_EQ(app.calls[0].first, "openSettings");
    EXPECT_FALSE(app.calls[0].second.isValid());

    // A link that came with it still reaches the application, without the flag.
    delegate.handleSecondLaunch({"quarnhold://chat/1", "--settings"});
    // The count goes from 1 to 3 because this launch makes two calls: the settings first, then the
    // reopen with the link alone.
    ASSERT_TRUE(waitUntil([&] { return app.calls.size() == 3; }));
    EXPECT_EQ(app.calls[1].first, "openSettings");
    EXPECT_EQ(app.calls[2].first, "reopen");
    EXPECT_EQ(app.calls[2].second,
              QVariant(QVariantMap{{"hasVisibleWindows", true}, {"arguments", QVariantList{"quarnhold://chat/1"}}}));
}

TEST(AppDelegate, ASecondLaunchBringsAHiddenWindowBack) {
    // Both ends as the executable wires them: the application's is the process's messenger.
    platform::channels::Messenger nativeEnd;
    platform::channels::Messenger appEnd;
    // Without the pairing the native end's calls would have no other side to go to.
    appEnd.pairWith(nativeEnd);
    MainWindow main(nativeEnd, offlineOptions());
    QQmlApplicationEngine engine;
    engine.loadData(WindowQml);
    ASSERT_TRUE(main.attach(engine));
    AppDelegate delegate;
    delegate.setMainWindow(&main);
    // A setting of the whole process, so it is saved before the tray service is set up and put
    // back at the end for the tests that follow.
    const bool quitRule = QGuiApplication::quitOnLastWindowClosed();
    DesktopTrayService::instance().init(main.window());

    main.window()->hide();
    delegate.handleSecondLaunch({});
    // The window is not shown inside handleSecondLaunch itself; the request travels as a message
    // first, so the test has to poll.
    EXPECT_TRUE(waitUntil([&] { return main.window()->isVisible(); })) << "the hidden window stays hidden";
    QGuiApplication::setQuitOnLastWindowClosed(quitRule);
}

TEST(SingleInstance, TakesOverASocketLeftByACrashedInstance) {
    const QString name = QDir::homePath() + "/stale.sock";
    {
        // A socket file with no one listening, as a crash leaves it.
        QLocalServer stale;
        stale.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(stale.listen(name));
        stale.close();
        // Closing the server removes its socket file, so an ordinary file is put at the same path
        // to occupy the name.
        QFile(name).open(QIODevice::WriteOnly);
    }
    SingleInstance instance(name);
    // The path is taken but nobody answers there, so listen must clear it and succeed. With a live
    // instance behind the path it has to return false, as the second launch above shows.
    EXPECT_TRUE(instance.listen());
    QStringList received;
    QObject::connect(&instance, &SingleInstance::secondLaunch, [&](const QStringList &a) { received = a; });
    // Proves that the new listener can really be reached at this path, which the result of listen
    // alone would not.
    EXPECT_TRUE(SingleInstance(name).forward({"x"}));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList({"x"}));
}
