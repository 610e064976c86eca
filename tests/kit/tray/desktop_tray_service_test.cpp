/*
 * Drives the process-wide DesktopTrayService through its menu clicks, its close and quit handling
 * and the application channel, and checks what the windows, the menu items and the exit calls then
 * show. TrayTest works on a bare QQuickWindow. TrayWithWindowTest first puts a
 * DesktopWindowService over a fake window into the registry and runs timers on a manual clock, so
 * an effect shows up only after settle() has moved time far enough. Player hooks and settle steps
 * are set before init(). Menu contents, menu placement and descriptor inheritance are checked
 * without that clock.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QDir>
#include <unistd.h>

#include "clock_support.h"
#include "kit/core/desktop_window_service.h"
#include "kit/core/mac_app_channel.h"
#include "kit/core/qt_window_control.h"
#include "kit/fake_window_control.h"
#include "kit/player/now_playing_controller.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/registry.h"
#include "kit/tray/desktop_tray_service.h"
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
        // The channel is built on the same name and messenger as the application's own end, and
        // runTask waits for the answer, so effects can be checked right after the call.
        qh::test::runTask(MethodChannel(DesktopTrayService::AppChannelName, messenger).invokeMethod(method, arguments));
        return true;
    } catch (const platform::channels::NotImplementedException &) {
        // Only a missing handler becomes false; any other exception leaves callApp and fails the
        // test.
        return false;
    }
}

// Leaves the process-wide close rule as the test found it.
struct TrayTest : ::testing::Test {
    // Read while the fixture is being built, so before a test body or init() can change the rule.
    const bool quitRule = QGuiApplication::quitOnLastWindowClosed();
    ~TrayTest() override { QGuiApplication::setQuitOnLastWindowClosed(quitRule); }
};

} // namespace

TEST(DesktopTray, OnlyATrayIconKeepsTheAppAfterItsLastWindowCloses) {
    EXPECT_TRUE(DesktopTrayService::quitsOnLastWindowClosed(false));
    EXPECT_FALSE(DesktopTrayService::quitsOnLastWindowClosed(true));
    EXPECT_FALSE(DesktopTrayService::instance().trayIconShown());
    // A null window is an accepted input: the answer is false, not a crash.
    EXPECT_FALSE(DesktopTrayService::showWindow(nullptr));
}

TEST_F(TrayTest, ClosingTheWindowWithNoTrayIconEndsTheApplication) {
    // Qt's default is true, so the rule is turned off first; otherwise the assertion after init()
    // would hold even if init() never touched it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickWindow window;
    window.show();
    DesktopTrayService::instance().init(&window);
    ASSERT_TRUE(QGuiApplication::quitOnLastWindowClosed());

    bool lastClosed = false;
    QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, &window, [&] { lastClosed = true; });
    // A zero timer fires only once the event loop runs, so the close happens inside exec(), where
    // ending the loop has an effect.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    // Only a guard against hanging when the rule is broken: the close ends the loop at once.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(2); });
    // An ordinary quit returns 0 and the guard returns 2, so the exit code tells the two apart.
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

    // Both states are set together because reopening must take away the minimised bit alone; a
    // plain showNormal() would lose the maximised one as well.
    window.setWindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
    // Sent without arguments this time, so the handler must cope with an empty QVariant in place
    // of the map.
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
    // The count is still 1, so reopen did not navigate.
    EXPECT_EQ(shown.size(), 1);
    // The hook is static and captures the local list by reference, so it has to be cleared before
    // that list goes out of scope.
    MacAppChannel::go = {};
}

TEST(DesktopTrayMenu, ItemsFollowTheStateAndLongLabelsAreCut) {
    // Flattens a menu to one string per entry, so a single comparison covers order, keys, labels
    // and the places of the separators.
    auto keys = [](const QList<TrayMenuItem> &items) {
        QStringList out;
        for (const TrayMenuItem &i : items) out << (i.separator ? QString("-") : i.key + "=" + i.label);
        return out;
    };
    // With the default state there is no track, and the whole player section goes together with
    // its separator, which leaves the companion item at index 3 and the on-top item at index 4.
    // Later tests rely on these positions.
    EXPECT_EQ(keys(DesktopTrayService::menuItems({})),
              QStringList({"show=Open Quarnhold", "agent=Ask your companion…", "-", "assistant=Hide Companion",
                           "ontop=Keep Companion on top", "-", "quit=Quit Quarnhold"}));

    // Title and artist are empty on purpose: the label falls back to the file name and to the
    // avatar's name, giving "take.mp3 — Nova". The hidden window turns "Hide Companion" into "Show
    // Companion".
    TrayMenuState playing{.track = TrayMenuState::Track{.title = "", .fileName = "take.mp3", .artist = "", .avatarName = "Nova"},
                          .playing = true, .windowHidden = true, .floatingOnTop = true};
    const QList<TrayMenuItem> items = DesktopTrayService::menuItems(playing);
    EXPECT_EQ(keys(items), QStringList({"show=Open Quarnhold", "agent=Ask your companion…", "-",
                                        "nowplaying=take.mp3 — Nova", "playpause=Pause", "next=Next track",
                                        "previous=Previous track", "pill=Show floating player", "-",
                                        "assistant=Show Companion", "ontop=Keep Companion on top", "-",
                                        "quit=Quit Quarnhold"}));
    // Index 3 is the now-playing line, which is a caption and cannot be clicked.
    EXPECT_FALSE(items.at(3).enabled);
    // The player section adds six entries, its separator included, so the on-top item moves from
    // index 4 to index 10.
    EXPECT_TRUE(items.at(10).checkable);
    EXPECT_TRUE(items.at(10).checked);

    // Only 30 characters long; the sixty is reached after joining: 30 for the title, 3 for the
    // spaced dash and 27 for the artist.
    const QString sixty = QString(30, 'a');
    const QString label = DesktopTrayService::nowPlayingLabel({.title = sixty, .fileName = {}, .artist = QString(27, 'b'), .avatarName = {}});
    // The cut keeps 47 characters, here the title, the dash and 14 of the artist's 27, and the
    // ellipsis makes it 48.
    EXPECT_EQ(label, (sixty + " — " + QString(27, 'b')).left(47) + "…");
    EXPECT_EQ(label.size(), 48);
    // With neither artist nor avatar name, the application's name fills the second half.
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
    // Read straight after the click: hiding a bare window changes the label with no wait, unlike
    // the delayed rebuild that follows a player change.
    EXPECT_EQ(tray.currentMenu().at(3).label, "Show Companion");
    tray.onTrayMenuItemClick("assistant");
    EXPECT_TRUE(window.isVisible());
    tray.onTrayMenuItemClick("ontop");
    EXPECT_TRUE(window.flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(tray.currentMenu().at(4).checked);
}

namespace {

// The tray over a window service whose window is a fake, on a manual clock.
class TrayWithWindowTest : public TrayTest {
protected:
    // The service goes into the registry before a test calls init(), so the tray finds it there
    // and acts on it in place of a bare window.
    TrayWithWindowTest() {
        service = std::make_shared<DesktopWindowService>(window, platform::prefs::KvBox::instance());
        platform::Registry::instance().put(service, {.permanent = true});
        service->initialize();
        // Lets whatever initialize() scheduled within two seconds come due here, so that it does
        // not surface in the middle of a test's own measured wait.
        clock->advance(std::chrono::seconds(2));
        // A forced exit is recorded in place of ending the test process.
        tray.forceExit = [this](int code) { exits << code; };
    }
    // The default of 40 ms is enough for the mode changes checked here but shorter than the menu's
    // 400 ms merge delay, so a check of a rebuilt label needs a longer wait.
    void settle(std::chrono::milliseconds d = std::chrono::milliseconds(40)) { clock->advance(d); }

    // Declared first, so manual time is in force before the service exists and until after this
    // fixture's other members are gone. The fake window likewise precedes the service that is
    // built on it.
    platform::ScopedManualClock clock;
    test::FakeWindowControl window;
    std::shared_ptr<DesktopWindowService> service;
    DesktopTrayService &tray = DesktopTrayService::instance();
    QList<int> exits;
};

} // namespace

TEST_F(TrayWithWindowTest, TheMenuFollowsThePlayerWithin400Milliseconds) {
    bool playing = true;
    // Set before init() because the first menu is built from these hooks at once, with no time
    // passing.
    tray.player.currentTrack = [] { return TrayMenuState::Track{.title = "Night Drive", .fileName = {}, .artist = "Nova", .avatarName = {}}; };
    // Captured by reference: changing the local variable changes what the next rebuild reads, but
    // does not cause a rebuild.
    tray.player.playing = [&] { return playing; };
    QStringList commands;
    tray.player.togglePlayPause = [&] { commands << "toggle"; };
    tray.player.playNext = [&] { commands << "next"; };
    tray.init();
    EXPECT_EQ(tray.currentMenu().at(3).label, "Night Drive — Nova");
    EXPECT_EQ(tray.currentMenu().at(4).label, "Pause");

    playing = false;
    // The controller's notice starts the wait. After 399 ms the old label still stands, and the
    // 400th brings the new one.
    NowPlayingController::ensureRegistered().onPlayerChanged(true, false);
    settle(std::chrono::milliseconds(399));
    EXPECT_EQ(tray.currentMenu().at(4).label, "Pause") << "a burst is merged into one rebuild";
    settle(std::chrono::milliseconds(1));
    EXPECT_EQ(tray.currentMenu().at(4).label, "Play");

    tray.onTrayMenuItemClick("playpause");
    tray.onTrayMenuItemClick("next");
    tray.onTrayMenuItemClick("previous");  // the player has no previous: nothing
    EXPECT_EQ(commands, QStringList({"toggle", "next"}));
    tray.onTrayMenuItemClick("pill");
    settle();
    EXPECT_EQ(service->mode(), ZqWindowMode::strip);
}

TEST_F(TrayWithWindowTest, ClosingTheWindowRestsItInsteadOfQuitting) {
    tray.init();
    // Called directly, as a held-back close request would do, because the service's own window is
    // a fake.
    tray.onWindowClose();
    settle();
    EXPECT_EQ(service->mode(), ZqWindowMode::bubble) << "no music: the bubble";

    // Back to the full window first, so that the second close also starts from the normal mode and
    // its result owes nothing to the bubble.
    service->showFromAnywhere();
    settle();
    NowPlayingController::ensureRegistered().onPlayerChanged(true, true);
    tray.onWindowClose();
    settle();
    EXPECT_EQ(service->mode(), ZqWindowMode::strip) << "music plays: the strip";

    // Hidden to the tray, the companion comes back as the resting surface, not the window.
    tray.onTrayMenuItemClick("assistant");
    settle();
    EXPECT_TRUE(service->isHidden());
    // Hiding took effect within 40 ms, but the menu's label follows only after the merge delay.
    settle(std::chrono::milliseconds(400));
    EXPECT_EQ(tray.currentMenu().at(3).label, "Show Companion");
    tray.onTrayMenuItemClick("assistant");
    settle();
    EXPECT_EQ(service->mode(), ZqWindowMode::strip);
    tray.onTrayMenuItemClick("show");
    settle();
    EXPECT_EQ(service->mode(), ZqWindowMode::normal);

    tray.onTrayMenuItemClick("ontop");
    // The setting starts switched on, so one click turns it off, and the tick is gone without
    // waiting for the merged rebuild.
    EXPECT_FALSE(service->floatingOnTop());
    EXPECT_FALSE(tray.currentMenu().at(4).checked);
}

TEST_F(TrayWithWindowTest, TheRealWindowsCloseRequestIsHeldBack) {
    // A real window with its own control, apart from the fixture's fake, since only a real one
    // receives Qt's close event.
    QQuickWindow real;
    real.show();
    QtWindowControl control(&real);
    int requests = 0;
    control.preventClose([&] { ++requests; });
    real.close();
    // Pending events are run before counting, so a request that is delivered through the event
    // queue is included, and a second one would be noticed.
    test::drainEvents();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(real.isVisible());

    // A null callback lifts the hold, after which close() takes effect at once and needs no
    // draining.
    control.preventClose(nullptr);
    real.close();
    EXPECT_FALSE(real.isVisible()) << "quitting lets the window close";
}

TEST_F(TrayWithWindowTest, QuitSettlesInOrderThenClosesTheWindow) {
    QQuickWindow real;
    real.show();
    QStringList order;
    tray.addSettleStep([&]() -> QCoro::Task<> {
        // The slow step is added first and the instant one second. If the steps ran side by side,
        // "video drivers" would come before "outbox" in the list.
        co_await platform::sleep(std::chrono::milliseconds(1500));  // the outbox's last write
        order << "outbox";
    });
    tray.addSettleStep([&]() -> QCoro::Task<> {
        order << "video drivers";
        // Without an await or co_return in its body the lambda would not be a coroutine and could
        // not return a Task this way.
        co_return;
    });
    tray.init(&real);
    QObject::connect(&real, &QWindow::visibleChanged, [&] { if (!real.isVisible()) order << "closed"; });
    tray.onTrayMenuItemClick("quit");
    EXPECT_TRUE(tray.isQuitting());
    // A close that arrives during quitting must not send the window to its bubble, which the mode
    // check below confirms.
    tray.onWindowClose();
    settle(std::chrono::milliseconds(100));
    EXPECT_TRUE(order.isEmpty()) << "the window stays until the outbox settled";
    // Together with the 100 ms before, 1600 ms have passed, which is beyond the first step's 1500.
    settle(std::chrono::milliseconds(1500));
    EXPECT_EQ(order, QStringList({"outbox", "video drivers", "closed"}));
    EXPECT_EQ(service->mode(), ZqWindowMode::normal) << "a close during quitting is part of it";
    EXPECT_FALSE(tray.trayIconShown());
    // The orderly way out was enough, so the forced exit stayed unused.
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(TrayWithWindowTest, AFailedSettleForcesTheExit) {
    tray.addSettleStep([]() -> QCoro::Task<> {
        throw std::runtime_error("outbox gone");
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and appears where the step is awaited, not where it is called.
        co_return;
    });
    tray.init();
    tray.onTrayMenuItemClick("quit");
    settle();
    // One forced exit with code 0: a failed step must neither keep the application alive nor be
    // reported as a failing exit code.
    EXPECT_EQ(exits, QList<int>({0}));
}

TEST_F(TrayWithWindowTest, TheSystemsQuitWaitsAtMostEightSecondsAndOnlyOnce) {
    int settled = 0;
    tray.addSettleStep([&]() -> QCoro::Task<> {
        ++settled;
        co_await platform::sleep(std::chrono::hours(1));  // a video driver that does not stop
    });
    tray.init();
    std::optional<bool> answer;
    // The lambda has a name because a suspended coroutine reaches its captures through the
    // closure, which must therefore outlive the wait.
    auto ask = [&]() -> QCoro::Task<> { answer = co_await tray.handleMacQuitRequest(); };
    // A QCoro task starts running when it is called, so the eight seconds count from this line.
    QCoro::Task<> asking = ask();
    settle(std::chrono::milliseconds(7999));
    // Still without a value, which differs from a request answered with false.
    EXPECT_FALSE(answer);
    settle(std::chrono::milliseconds(1));
    // At 8000 ms the answer is yes although the step sleeps for an hour: the limit ends the
    // waiting, not the step.
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_TRUE(tray.isQuitting());

    // A second request (or one during the tray's Quit) is allowed at once, without settling.
    EXPECT_TRUE(test::runTask(tray.handleMacQuitRequest()));
    EXPECT_EQ(settled, 1);
    tray.onTrayMenuItemClick("quit");
    EXPECT_EQ(settled, 1);
}

TEST_F(TrayWithWindowTest, AReopenBringsTheFullWindowBackOnlyWhenItIsNotAlreadyThere) {
    platform::channels::Messenger messenger;
    tray.init();
    QList<int> shown;
    MacAppChannel::go = [&](int index) { shown << index; };
    service->enterBubbleMode();
    settle();
    // The flag says a window is visible, and the bubble is one, yet the full window must return:
    // the service's mode decides, not the flag.
    EXPECT_TRUE(callApp(messenger, "reopen", QVariantMap{{"hasVisibleWindows", true}}));
    settle();
    EXPECT_EQ(service->mode(), ZqWindowMode::normal);

    // The fake counts its bounds changes, so an equal count shows that no move or resize was even
    // asked for.
    const int morphs = window.setBoundsCalls;
    EXPECT_TRUE(callApp(messenger, "reopen"));
    settle();
    EXPECT_EQ(window.setBoundsCalls, morphs) << "already normal: nothing changes";

    service->hideToTray();
    settle();
    EXPECT_TRUE(callApp(messenger, "openSettings"));
    settle();
    EXPECT_EQ(service->mode(), ZqWindowMode::normal);
    // A single entry: the two reopens before it did not navigate.
    EXPECT_EQ(shown, QList<int>({16}));
    MacAppChannel::go = {};
}

TEST_F(TrayWithWindowTest, OnceTheSystemsQuitIsAnsweredTheWindowMayClose) {
    QQuickWindow real;
    real.show();
    auto *control = new QtWindowControl(&real, service.get());
    tray.init(&real);
    int held = 0;
    control->preventClose([&] { ++held; });
    real.close();
    test::drainEvents();
    EXPECT_TRUE(real.isVisible());
    EXPECT_EQ(held, 1);

    // The callback set on the control is not removed here; answering the system's quit is what
    // lets the next close through.
    EXPECT_TRUE(test::runTask(tray.handleMacQuitRequest()));
    real.close();
    EXPECT_FALSE(real.isVisible()) << "the application's end closes its window";
}

TEST_F(TrayWithWindowTest, TheBubblesSecondaryClickOpensTheMenuEvenWithoutATrayHost) {
    tray.init();
    ASSERT_FALSE(tray.trayIconShown()) << "no tray host here";
    tray.popUpMenuAtCursor();
    // The tray does not hand out its menu, so it is found as Qt's open popup; the assertions stop
    // the test before a null pointer is used.
    QWidget *popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup);
    auto *menu = qobject_cast<QMenu *>(popup);
    ASSERT_TRUE(menu);
    QStringList labels;
    for (QAction *action : menu->actions())
        if (!action->isSeparator()) labels << action->text();
    EXPECT_EQ(labels, QStringList({"Open Quarnhold", "Ask your companion…", "Hide Companion", "Keep Companion on top", "Quit Quarnhold"}));
    menu->close();
}

TEST_F(TrayWithWindowTest, WithoutATrayHostNoWidgetIsMadeBeforeTheFirstSecondaryClick) {
    // Counts hidden menus too. Any left from earlier in the process are part of the starting
    // number, so only the difference matters.
    const auto menus = [] {
        int count = 0;
        for (QWidget *widget : QApplication::allWidgets()) count += qobject_cast<QMenu *>(widget) != nullptr;
        return count;
    };
    const int before = menus();
    tray.init();
    ASSERT_FALSE(tray.trayIconShown()) << "no tray host here";
    // Well past the 400 ms merge delay, so a rebuild that made a widget would have done so by now.
    settle(std::chrono::seconds(1));
    EXPECT_EQ(menus(), before);
    EXPECT_FALSE(tray.currentMenu().isEmpty()) << "the items are still kept up to date";

    tray.popUpMenuAtCursor();
    EXPECT_EQ(menus(), before + 1);
    tray.popUpMenuAtCursor();
    EXPECT_EQ(menus(), before + 1) << "one menu, made once";
    if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
}

namespace {

// What each descriptor of this process points at ("socket:[123]", "pipe:[45]", a path).
QStringList ownDescriptorTargets() {
    QStringList targets;
    // QDir::System is needed because entries that lead to sockets and pipes are not regular files
    // and would otherwise be left out.
    const QStringList names = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        char target[256];
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + name);
        // readlink adds no terminating zero, so its length is passed on. It returns -1 for a
        // descriptor that has closed since the listing, such as the one used to read the
        // directory, and that entry is skipped.
        const ssize_t n = ::readlink(link.constData(), target, sizeof(target) - 1);
        if (n > 0) targets << QString::fromLocal8Bit(target, int(n));
    }
    return targets;
}

} // namespace

// Its own suite, so its process alone takes the exit signals' handlers.
TEST(TrayExitSocket, AChildTheAppStartsInheritsNoEndOfTheExitSocketpair) {
    // Taken before init(), so sockets that were already open are not mistaken for the new pair.
    const QStringList before = ownDescriptorTargets();
    QQuickWindow window;
    window.setObjectName(QStringLiteral("rootWindow"));  // the application's own window, as the shell names it
    DesktopTrayService::instance().init(&window);
    QStringList made;
    for (const QString &target : ownDescriptorTargets())
        if (target.startsWith(u"socket:") && !before.contains(target)) made << target;
    // Each end has its own inode number and so its own target. Stopping here keeps the final loop
    // from passing with nothing to look for.
    ASSERT_EQ(made.size(), 2) << "the exit socketpair was not made";

    QProcess child;
    // /proc/self means the process that reads it, so ls lists its own descriptors, which are the
    // ones it inherited plus those it opened.
    child.start(QStringLiteral("/bin/ls"), {QStringLiteral("-l"), QStringLiteral("/proc/self/fd")});
    ASSERT_TRUE(child.waitForFinished(10000));
    const QString listing = QString::fromLocal8Bit(child.readAllStandardOutput());
    ASSERT_TRUE(listing.contains(u"->")) << "the child listed nothing";
    // The target includes its closing bracket, so "socket:[12]" cannot match inside
    // "socket:[123]".
    for (const QString &end : made) EXPECT_FALSE(listing.contains(end)) << "the child holds " << end.toStdString() << "\n" << listing.toStdString();
}

namespace {

TEST(DesktopTrayMenu, TheBubblesMenuStaysOnTheScreen) {
    // A menu that does not fit is flipped to the cursor's other side, not merely pushed inward: at
    // x 950 a width of 200 would reach 1150, so it starts at 950 - 200 = 750, where pushing would
    // give 800.
    const QRect screen(0, 0, 1000, 700);
    const QSize menu(200, 300);
    const struct {
        QPoint cursor, at;
        const char *where;
    } cases[] = {{{100, 100}, {100, 100}, "room below and right"},
                 {{950, 650}, {750, 350}, "bottom-right corner: up and left"},
                 {{950, 100}, {750, 100}, "right edge: left"},
                 {{100, 600}, {100, 300}, "bottom edge: up"},
                 {{100, 200}, {100, 200}, "just fits below"}};
    for (const auto &c : cases) EXPECT_EQ(qh::DesktopTrayService::menuPlacement(c.cursor, menu, screen), c.at) << c.where;
    // Taller than the screen: pinned to its top.
    EXPECT_EQ(qh::DesktopTrayService::menuPlacement({10, 600}, QSize(200, 900), screen).y(), 0);
}

} // namespace
