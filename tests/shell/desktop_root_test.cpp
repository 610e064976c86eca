/*
 * Tests the desktop window's root and shell as the window moves between its normal, dock, strip,
 * bubble and hidden modes. The fixture registers a real window service over a fake window and a
 * manual clock, so a morph moves on only when a test advances the time. Some tests load the QML
 * probe page and look at named items, while others call the static rules or the controllers
 * directly. Several controllers are reached through process-wide instances, so tests close or
 * restore what they opened there.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>
#include <limits>

#include "clock_support.h"
#include "kit/voice/desktop_voice_service.h"
#include "kit/agent/agent_dock_controller.h"
#include "kit/core/desktop_window_service.h"
#include "shell/desktop_entry.h"
#include "shell/desktop_root.h"
#include "kit/core/zq_window_chrome.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"
#include "kit/fake_window_control.h"
#include "kit/player/now_playing_controller.h"
#include "shell/command_palette.h"
#include "shell/desktop_shortcuts.h"
#include "shell/hosted_mobile_screen.h"
#include "shell/shell_controller.h"
#include "features/agent_chat/page/desktop_agent_sidebar.h"
#include "shell/workspace/music/music_studio_popup.h"
#include "features/agent_chat/controller/live_turn.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/registry.h"
#include "gallery.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;
using std::chrono::milliseconds;

namespace {

// The root and the frame over a window service whose window is a fake, on a manual clock.
class DesktopRootTest : public ::testing::Test {
protected:
    DesktopRootTest() {
        service = std::make_shared<DesktopWindowService>(window, platform::prefs::KvBox::instance());
        // Registered before any page is loaded or any controller asked for, so they all find this
        // service over the fake window.
        platform::Registry::instance().put(service, {.permanent = true});
        service->initialize();
        clock->advance(std::chrono::seconds(2));
    }
    ~DesktopRootTest() override {
        // The palette is one instance for the whole process, and an open one would show up in the
        // next test. It is closed while the harness still lives, and the frames let the scene act
        // on it.
        ZqCommandPalette::instance().close();
        h.waitForFrames(20);
    }
    // False means the page did not load; the callers then print the harness's errors.
    bool load() {
        if (!h.load(test::testQmlPage("shell", "RootProbe.qml"))) return false;
        h.waitForFrames(2);
        return true;
    }
    void morph(ZqWindowMode mode) {
        // The morph is a coroutine that waits on the manual clock, so the clock has to be stepped
        // while it runs. The frame afterwards lets the bindings catch up before a test looks at
        // visibility.
        test::runWithClock(clock.clock, service->morphTo(mode), milliseconds(1));
        h.waitForFrames(1);
    }
    // A missing item and a hidden one both give false. Qt's isVisible also counts the parents, so
    // an item inside a hidden parent is not shown either.
    bool shown(const char *name) {
        auto *item = h.find<QQuickItem>(name);
        return item && item->isVisible();
    }

    // Members are destroyed in reverse order: the harness with its QML goes first, while the
    // service pointer, the fake window and the clock still exist.
    platform::ScopedManualClock clock;
    test::FakeWindowControl window;
    std::shared_ptr<DesktopWindowService> service;
    test::QmlHarness h;
};

} // namespace

TEST(DesktopRootState, ParksAndCoversByModeAndMorph) {
    struct Case {
        ZqWindowMode mode;
        bool morphing;
        bool parked;
        const char *surface;
    };
    // An empty surface means the application itself is on view. Morphing overrides the mode: the
    // dock at rest is neither parked nor covered, yet the dock with the flag set is both.
    const Case cases[] = {
        {ZqWindowMode::normal, false, false, ""},   {ZqWindowMode::dock, false, false, ""},
        {ZqWindowMode::strip, false, true, "pill"}, {ZqWindowMode::bubble, false, true, "bubble"},
        {ZqWindowMode::hidden, false, false, ""},   {ZqWindowMode::dock, true, true, "cover"},
        {ZqWindowMode::normal, true, true, "cover"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DesktopRootState::parked(static_cast<int>(c.mode), c.morphing), c.parked) << zqWindowModeName(c.mode).toStdString();
        EXPECT_EQ(DesktopRootState::surface(static_cast<int>(c.mode), c.morphing), c.surface);
    }
}

TEST_F(DesktopRootTest, TheApplicationParksAtItsNormalSizeWhileTheWindowFloats) {
    ASSERT_TRUE(load()) << h.errors().join('\n').toStdString();
    auto *app = h.find<QQuickItem>("desktopRootApp");
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->isVisible());
    EXPECT_EQ(h.find<QQuickItem>("desktopShell")->size(), QSizeF(1200, 800)) << "normal: the frame fills the window";

    // While the window changes shape the content is covered by the flat colour.
    QCoro::Task<> toBubble = service->morphTo(ZqWindowMode::bubble);
    // A QCoro task starts as soon as it is called, so the morph has begun but is held by the
    // clock. This is the one moment when the cover can be seen.
    h.waitForFrames(1);
    EXPECT_TRUE(shown("morphCover"));
    EXPECT_FALSE(app->isVisible());
    clock->advance(milliseconds(20));
    // Runs the same task to its end; a task is move-only, hence the std::move.
    test::runWithClock(clock.clock, std::move(toBubble), milliseconds(1));
    h.waitForFrames(1);
    EXPECT_FALSE(shown("morphCover"));
    EXPECT_TRUE(shown("zqAgentBubble"));
    EXPECT_FALSE(app->isVisible()) << "not painted, takes no clicks";
    EXPECT_FALSE(app->isEnabled());
    const QSizeF normal = service->lastNormalSize();
    // The frame is compared with the size the service remembers from normal mode, so the small
    // bubble window has not squeezed the layout.
    EXPECT_EQ(h.find<QQuickItem>("desktopShell")->size(), normal) << "still laid out as the full window";

    morph(ZqWindowMode::strip);
    EXPECT_TRUE(shown("nowPlayingPill"));
    EXPECT_FALSE(shown("zqAgentBubble"));

    morph(ZqWindowMode::normal);
    EXPECT_TRUE(app->isVisible());
    EXPECT_FALSE(shown("nowPlayingPill"));
    // Looked up as a plain object because existence is what counts here, not visibility.
    EXPECT_TRUE(h.find<QObject>("desktopSttHost")) << "dictation's host stays in every mode";

    // A repair to the same mode covers nothing.
    QCoro::Task<> repair = service->morphTo(ZqWindowMode::normal);
    // Asked before the task is driven any further, so even a short morph would be noticed.
    EXPECT_FALSE(service->morphing());
    test::runWithClock(clock.clock, std::move(repair), milliseconds(1));
}

TEST_F(DesktopRootTest, TheDockArrangementDropsTheRailsAndTheLayers) {
    ASSERT_TRUE(load()) << h.errors().join('\n').toStdString();
    EXPECT_TRUE(shown("desktopTitleBar"));
    EXPECT_TRUE(shown("desktopNavRail"));
    EXPECT_FALSE(shown("zqDockHeader"));

    morph(ZqWindowMode::dock);
    EXPECT_TRUE(shown("zqDockHeader"));
    EXPECT_FALSE(shown("desktopTitleBar"));
    EXPECT_FALSE(shown("desktopNavRail"));
    EXPECT_TRUE(shown("probePage"));
    // Both calls only set an open flag here, since the dock builds no panel for them. The same
    // flags produce the panels after the return to normal, with no second call.
    ZqCommandPalette::instance().show();
    MusicStudioPopup::instance().open();
    h.waitForFrames(1);
    EXPECT_FALSE(h.find<QObject>("commandPalette")) << "no layers in the dock";
    EXPECT_FALSE(h.find<QObject>("musicStudioPanel"));

    morph(ZqWindowMode::normal);
    EXPECT_TRUE(h.find<QObject>("commandPalette")) << "the flags take effect back in the full window";
    EXPECT_TRUE(h.find<QObject>("musicStudioPanel"));
    // The fixture's destructor closes only the palette, so the popup has to be closed by the test
    // that opened it.
    MusicStudioPopup::instance().close();
}

TEST_F(DesktopRootTest, CreateMusicOpensWithTheKeyboardInTheSongsTitle) {
    ASSERT_TRUE(load()) << h.errors().join('\n').toStdString();
    MusicStudioPopup::instance().open();
    QQuickItem *title = nullptr;
    // The panel appears some time after open(), so the lookup is repeated and the pointer kept
    // from the round that found it.
    ASSERT_TRUE(test::waitUntil([&] { return (title = h.find<QQuickItem>("musicStudioTitle")) != nullptr; }));
    // Focus can come later than the item itself, so this is a second wait and not a direct check.
    EXPECT_TRUE(test::waitUntil([&] { return title->property("focused").toBool(); })) << "typed words would go nowhere";
    MusicStudioPopup::instance().close();
}

TEST_F(DesktopRootTest, ThePlayersFullScreenHidesTheChromeButKeepsItsLayer) {
    ASSERT_TRUE(load()) << h.errors().join('\n').toStdString();
    NowPlayingController &player = NowPlayingController::ensureRegistered();
    EXPECT_FALSE(shown("desktopNowPlayingBar"));
    // Two flags go in. With both set, audio counts as active and the bar shows; a player that is
    // loaded but has not played sets only the first.
    player.onPlayerChanged(true, true);
    h.waitForFrames(1);
    EXPECT_TRUE(shown("desktopNowPlayingBar")) << "audio is active";

    player.toggleFullScreen();
    h.waitForFrames(1);
    EXPECT_FALSE(shown("desktopTitleBar"));
    EXPECT_FALSE(shown("desktopNavRail"));
    // The bar goes although audio is still active, because the full player takes its place.
    EXPECT_FALSE(shown("desktopNowPlayingBar"));
    EXPECT_TRUE(h.find<QObject>("desktopNowPlayingScreen"));

    // Going anywhere closes the full player first.
    DesktopEntry::ensureShellController();
    // Navigation goes through the shell controller, whose hook folds the full player before the
    // page changes; the player itself is not touched by the test.
    DesktopShellController::to().go(ZqDest::music);
    h.waitForFrames(1);
    EXPECT_FALSE(player.fullPlayerOpen());
    EXPECT_TRUE(shown("desktopTitleBar"));
}

TEST(ShellArrangement, ByWindowModeFullScreenAndImmersive) {
    const int normal = static_cast<int>(ZqWindowMode::normal), dock = static_cast<int>(ZqWindowMode::dock);
    EXPECT_EQ(DesktopShellController::arrangement(normal, false, false), "normal");
    EXPECT_EQ(DesktopShellController::arrangement(normal, true, false), "hiddenChrome");
    EXPECT_EQ(DesktopShellController::arrangement(normal, false, true), "hiddenChrome");
    // The dock wins over both other flags: all are set here and the answer is still "dock".
    EXPECT_EQ(DesktopShellController::arrangement(dock, true, true), "dock");
    // The arguments are the arrangement, whether audio is active and whether the full player is
    // open. The bar needs the normal arrangement, active audio and no open full player.
    EXPECT_TRUE(DesktopShellController::showsNowPlayingBar("normal", true, false));
    EXPECT_FALSE(DesktopShellController::showsNowPlayingBar("normal", true, true)) << "the full player is open";
    EXPECT_FALSE(DesktopShellController::showsNowPlayingBar("normal", false, false));
    EXPECT_FALSE(DesktopShellController::showsNowPlayingBar("dock", true, false));
}

TEST_F(DesktopRootTest, EscapePeelsOneLayerAtATimeDownToTheDock) {
    DesktopEntry::ensureShellController();
    NowPlayingController &player = NowPlayingController::ensureRegistered();
    DesktopShellController &shell = DesktopShellController::to();
    // One call sets both full screen and the open full player, which then take two separate steps
    // to peel.
    player.toggleFullScreen();
    MusicStudioPopup::instance().open();
    ZqCommandPalette::instance().show();
    // An empty component is enough, as the rail only needs a child that is not null. It lives on
    // this test's stack, and the peeling below takes it off the rail before the test ends.
    QQmlComponent panel(&h.engine());
    shell.showContextRail("Queue", &panel);

    QStringList peeled;
    while (DesktopShortcuts::hasLayer()) {
        ASSERT_TRUE(DesktopShortcuts::dismissTopLayer());
        // One digit for each layer: palette, music popup, full screen, full player, context rail.
        // All five start at 1, so "01111" after the first step means that only the palette has
        // closed.
        peeled << QString("%1%2%3%4%5")
                      .arg(ZqCommandPalette::instance().isOpen())
                      .arg(MusicStudioPopup::instance().isOpen())
                      .arg(player.fullScreen())
                      .arg(player.fullPlayerOpen())
                      .arg(shell.contextRailChild() != nullptr);
        // Stops the loop if a layer claims to be dismissed but stays open.
        ASSERT_LT(peeled.size(), 10);
    }
    // Full screen ends before the full player closes, which gives "00011" and then "00001"; the
    // rail goes last.
    EXPECT_EQ(peeled, QStringList({"01111", "00111", "00011", "00001", "00000"}));
    EXPECT_FALSE(DesktopShortcuts::dismissTopLayer()) << "nothing left: the key goes on";

    morph(ZqWindowMode::dock);
    ASSERT_TRUE(DesktopShortcuts::hasLayer()) << "the dock is a layer";
    DesktopShortcuts::dismissTopLayer();
    // The dismissal returns a bool and no task to wait on, so the morph it started is let through
    // by moving the clock.
    clock->advance(milliseconds(40));
    EXPECT_EQ(service->mode(), ZqWindowMode::bubble) << "folded to the resting surface";
}

TEST_F(DesktopRootTest, PushToTalkFallsBackToTheAgentPage) {
    DesktopEntry::ensureShellController();
    DesktopShellController &shell = DesktopShellController::to();
    // Starts from another page, so that arriving at the agent can only come from the hook.
    shell.go(ZqDest::music);
    // The hook is a callable member; it must be set before the next line calls it.
    ASSERT_TRUE(DesktopVoiceService::instance().showAgentPage);
    DesktopVoiceService::instance().showAgentPage();
    EXPECT_EQ(shell.current(), ZqDest::agent);
}

TEST_F(DesktopRootTest, TheAgentChordOpensTheDockAndFoldsItAgain) {
    DesktopEntry::ensureShellController();
    DesktopShellController &shell = DesktopShellController::to();
    // In the full window the chord shows the agent there.
    DesktopShortcuts::toggleAgentDock();
    clock->advance(milliseconds(40));
    EXPECT_EQ(shell.current(), ZqDest::agent);
    // Only the page and the thread list change; in the full window the chord leaves the mode
    // alone.
    EXPECT_EQ(service->mode(), ZqWindowMode::normal);
    EXPECT_TRUE(DesktopAgentSidebar::instance().visible());

    // From the bubble it becomes the dock, without the thread list.
    morph(ZqWindowMode::bubble);
    // Leaves the agent page on purpose, so the chord has to navigate as well as change the mode.
    shell.go(ZqDest::journal);
    DesktopShortcuts::toggleAgentDock();
    clock->advance(milliseconds(40));
    EXPECT_EQ(service->mode(), ZqWindowMode::dock);
    EXPECT_EQ(shell.current(), ZqDest::agent);
    EXPECT_FALSE(DesktopAgentSidebar::instance().visible());

    // Expanding brings the thread list back beside the chat.
    AgentDockController::instance().expandToWindow();
    // As with the chord, the expansion is started without a task to hold, and the clock carries it
    // through.
    clock->advance(milliseconds(40));
    EXPECT_EQ(service->mode(), ZqWindowMode::normal);
    EXPECT_TRUE(DesktopAgentSidebar::instance().visible());
    morph(ZqWindowMode::dock);

    // In the dock the chord folds it to the strip while music plays.
    NowPlayingController::ensureRegistered().onPlayerChanged(true, true);
    DesktopShortcuts::toggleAgentDock();
    clock->advance(milliseconds(40));
    // Active audio makes the strip the resting mode; without it the same chord would fold to the
    // bubble.
    EXPECT_EQ(service->mode(), ZqWindowMode::strip);
}

TEST_F(DesktopRootTest, TheTitleBarsCollapseButtonRestsInTheCorner) {
    ASSERT_TRUE(load()) << h.errors().join('\n').toStdString();
    auto *collapse = h.find<QQuickItem>("titleBarCollapse");
    ASSERT_TRUE(collapse);
    EXPECT_EQ(collapse->property("tooltip").toString(), "Collapse to the corner");
    EXPECT_EQ(collapse->property("icon").toString(), "south_east_rounded");
    test::clickItem(collapse);
    clock->advance(milliseconds(40));
    EXPECT_EQ(service->mode(), ZqWindowMode::bubble) << "no active audio: the bubble";
    // The keyboard is on the bubble at once, not on nothing until a Tab.
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *at = h.window()->activeFocusItem();
        // The focus item may be null while the window changes surface, so it is tested before its
        // name is read.
        return at && at->property("name").toString() == u"Open the agent";
    })) << (h.window()->activeFocusItem() ? h.window()->activeFocusItem()->objectName().toStdString() : "on nothing");

    morph(ZqWindowMode::normal);
    NowPlayingController::ensureRegistered().onPlayerChanged(true, false);
    // Having a player loaded is not enough for the strip: it needs the second flag, which the next
    // call sets.
    EXPECT_EQ(AgentDockController::restingMode(), ZqWindowMode::bubble) << "loaded but never played";
    NowPlayingController::ensureRegistered().onPlayerChanged(true, true);
    // The pointer found at the start still serves here, because the bubble only hides the
    // application and does not destroy it.
    test::clickItem(collapse);
    clock->advance(milliseconds(40));
    EXPECT_EQ(service->mode(), ZqWindowMode::strip);
}

TEST(HostedMobileScreen, TheGivenSpaceIsTheScreenAndUnboundedIsZero) {
    const double inf = std::numeric_limits<double>::infinity();
    // Each side is judged alone: a finite one passes through, while infinity or NaN becomes 0. So
    // 968 by infinity gives 968 by 0.
    EXPECT_EQ(HostedMobileScreenMetrics::screenSizeFor(968, 700), QSizeF(968, 700));
    EXPECT_EQ(HostedMobileScreenMetrics::screenSizeFor(968, inf), QSizeF(968, 0));
    EXPECT_EQ(HostedMobileScreenMetrics::screenSizeFor(std::nan(""), 700), QSizeF(0, 700));
}

TEST(DesktopEntry, TheWindowsAppearanceFollowsTheThemeOnceItExists) {
    platform::channels::Messenger messenger;
    QList<QVariant> sent;
    platform::channels::MethodChannel(ZqWindowChrome::ChannelName, messenger)
        .setMethodCallHandler([&](const QString &method, const QVariant &args, platform::channels::MethodResult result) {
            if (method == u"setDarkMode") sent << args;
            // Every call is answered, whatever its method, so no caller is left waiting for a
            // result.
            result.success();
        });
    DesktopEntry::bindNativeChrome();  // no theme service yet: a later frame build tries again
    test::drainEvents();
    EXPECT_TRUE(sent.isEmpty());

    AppThemeService &theme = AppThemeService::fromRegistry();
    // Set before binding, so the first value sent is the state found at that moment: light, hence
    // false.
    test::runTask(theme.setBrightnessMode(AppBrightnessMode::light));
    DesktopEntry::wrapApp();
    DesktopEntry::wrapApp();  // bound once
    test::drainEvents();
    // Two calls to wrapApp and still one entry; a second binding would have sent false twice.
    EXPECT_EQ(sent, QList<QVariant>{false});
    test::runTask(theme.setBrightnessMode(AppBrightnessMode::dark));
    test::drainEvents();
    // A change after binding adds exactly one value, so the theme is followed and not just read
    // once.
    EXPECT_EQ(sent, QList<QVariant>({false, true}));
    EXPECT_TRUE(DesktopShellController::to().beforeNavigate) << "going anywhere collapses the full player";
}

TEST_F(DesktopRootTest, AReplyIsMarkedOnlyWhereTheAgentIsOutOfSight) {
    DesktopEntry::ensureShellController();
    DesktopShellController &shell = DesktopShellController::to();
    AgentDockController &dock = AgentDockController::instance();
    LiveTurn turn;
    // Puts a turn owned by this test in place of the real source and keeps the old one. The lambda
    // refers to a local variable and the dock controller outlives the test, so the old source has
    // to go back at the end.
    const auto source = std::exchange(dock.turnSource, [&turn]() -> QObject * { return &turn; });
    test::runWithClock(clock.clock, dock.collapse(), milliseconds(1));
    // Without bound signals the loading changes below would reach nobody, and the unmarked cases
    // would pass for the wrong reason.
    ASSERT_TRUE(dock.signalsBound());

    struct Case {
        ZqWindowMode mode;
        ZqDest page;
        bool marked;
    };
    // The agent is in sight in two situations: in the dock, whatever the page, and in the normal
    // window on its own page. Strip, bubble and hidden are marked even with the agent page
    // selected.
    const Case cases[] = {{ZqWindowMode::dock, ZqDest::journal, false},
                          {ZqWindowMode::normal, ZqDest::agent, false},
                          {ZqWindowMode::normal, ZqDest::journal, true},
                          {ZqWindowMode::strip, ZqDest::agent, true},
                          {ZqWindowMode::bubble, ZqDest::agent, true},
                          {ZqWindowMode::hidden, ZqDest::agent, true}};
    for (const Case &c : cases) {
        morph(c.mode);
        shell.go(c.page);
        test::runWithClock(clock.clock, dock.expand(), milliseconds(1));  // clears the mark
        // Expanding to clear the mark may have changed both mode and page, so the case is set up a
        // second time.
        morph(c.mode);
        shell.go(c.page);
        ASSERT_FALSE(dock.unread());
        turn.bindableIsLoading().setValue(true);
        EXPECT_FALSE(dock.unread()) << "a turn that starts marks nothing";
        // The step from loading to not loading is the end of a reply, and this alone may set the
        // mark.
        turn.bindableIsLoading().setValue(false);
        EXPECT_EQ(dock.unread(), c.marked) << int(c.mode) << " " << int(c.page);
    }

    // The mark stays through a plain change of mode and goes with open.
    morph(ZqWindowMode::dock);
    // The last case, hidden, left the mark set, and moving to the dock by a plain morph does not
    // clear it.
    EXPECT_TRUE(dock.unread());
    morph(ZqWindowMode::bubble);
    test::runWithClock(clock.clock, dock.open(), milliseconds(1));
    EXPECT_FALSE(dock.unread());
    EXPECT_EQ(service->mode(), ZqWindowMode::dock);
    // From here on the dock no longer refers to the local turn, which is about to be destroyed.
    dock.turnSource = source;
}

TEST_F(DesktopRootTest, TheBubbleAndTheStripGlyphShowTheUnreadDot) {
    ASSERT_TRUE(load()) << h.errors().join('\n').toStdString();
    AgentDockController &dock = AgentDockController::instance();
    morph(ZqWindowMode::bubble);
    // Sets the mark directly, since this test is about the dot and not about when a reply earns
    // it.
    dock.markUnread();
    ASSERT_TRUE(dock.unread());
    h.waitForFrames(2);
    EXPECT_TRUE(shown("agentBubbleUnread"));

    // Active audio goes with the strip, the surface that carries the player's pill and the agent
    // glyph.
    NowPlayingController::ensureRegistered().onPlayerChanged(true, true);
    morph(ZqWindowMode::strip);
    h.waitForFrames(2);
    EXPECT_TRUE(shown("zqAgentStripGlyph"));
    EXPECT_TRUE(shown("agentStripUnread"));
    test::clickItem(h.find<QQuickItem>("zqAgentStripGlyph"));
    clock->advance(milliseconds(40));
    h.waitForFrames(2);
    EXPECT_EQ(service->mode(), ZqWindowMode::dock) << "the glyph opens the agent";
    EXPECT_FALSE(dock.unread());
    // Takes the audio state back, so the player is not left active after this test.
    NowPlayingController::ensureRegistered().onPlayerChanged(false, false);
}

TEST_F(DesktopRootTest, TheDockHeaderPinsExpandsAndCollapses) {
    DesktopEntry::ensureShellController();
    ASSERT_TRUE(load()) << h.errors().join('\n').toStdString();
    morph(ZqWindowMode::dock);
    auto *pin = h.find<QQuickItem>("dockHeaderPin");
    ASSERT_TRUE(pin);
    EXPECT_EQ(h.find<QQuickItem>("zqDockHeader")->height(), 34);
    // The logo is the app's own picture; the sparkle is only its stand-in.
    auto *logo = h.find<QQuickItem>("dockHeaderLogo");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->property("status").toInt(), 1 /* Image.Ready */);
    EXPECT_FALSE(shown("dockHeaderSparkle"));
    EXPECT_EQ(h.find<QObject>("dockHeaderTitle")->property("text").toString(), "Quarnhold");

    // The starting state is read, not assumed, so the checks hold whichever way it begins. The
    // second click puts it back as it was.
    const bool onTop = service->floatingOnTop();
    EXPECT_EQ(pin->property("tooltip").toString(), onTop ? "Unpin (let other windows cover this)" : "Keep on top");
    test::clickItem(pin);
    h.waitForFrames(1);
    EXPECT_EQ(service->floatingOnTop(), !onTop);
    EXPECT_EQ(pin->property("tooltip").toString(), !onTop ? "Unpin (let other windows cover this)" : "Keep on top");
    EXPECT_EQ(pin->property("icon").toString(), !onTop ? "push_pin" : "push_pin_outlined");
    test::clickItem(pin);
    EXPECT_EQ(service->floatingOnTop(), onTop);

    // A double click on the title grows the window back, with the thread list.
    DesktopAgentSidebar::instance().hide();
    auto *title = h.find<QQuickItem>("dockHeaderTitleArea");
    ASSERT_TRUE(title);
    QQuickWindow *w = title->window();
    // Mouse events are sent to the window, so the middle of the title is turned into scene
    // coordinates.
    const QPoint at = title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint();
    // A double click reaches a Qt window as press, release, press, double click, release; the
    // handlers see the same sequence here.
    test::press(w, at);
    test::release(w, at);
    test::press(w, at);
    test::mouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    test::release(w, at);
    clock->advance(milliseconds(40));
    h.waitForFrames(2);
    EXPECT_EQ(service->mode(), ZqWindowMode::normal);
    EXPECT_TRUE(DesktopAgentSidebar::instance().visible());

    morph(ZqWindowMode::dock);
    ASSERT_TRUE(h.find<QQuickItem>("dockHeaderCollapse"));
    EXPECT_EQ(h.find<QQuickItem>("dockHeaderCollapse")->property("tooltip").toString(), "Collapse");
    test::clickItem(h.find<QQuickItem>("dockHeaderCollapse"));
    clock->advance(milliseconds(40));
    // No player was made active in this test, so collapsing rests on the bubble and not the strip.
    EXPECT_EQ(service->mode(), ZqWindowMode::bubble);
}
