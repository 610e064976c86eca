/*
 * Loads the desktop shell's QML in a harness and checks how the frame reacts to window width,
 * destination, palette, keyboard focus and start-up order. Tests change state through the shared
 * controller and palette, or through properties on the root item, then look items up by object
 * name and read their properties. A test calls load() before it uses the shell pointer or
 * resize(). Results that follow at once from a binding are read directly, while those that need
 * frames, animation or focus changes are waited for.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMouseEvent>
#include <atomic>
#include <utility>

#include "shell/command_palette.h"
#include "shell/desktop_shortcuts.h"
#include "shell/shell_controller.h"
#include "shell/workspace/desktop_first_frames.h"
#include "kit/core/shell_immersive.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "pointer_input.h"
#include "gallery.h"
#include "run_task.h"
#include "services/agent/delegation/agent_registry.h"

using namespace qh;

namespace {

// The frame over an empty page, at a given window width, with the width flags settled.
class ShellViewTest : public ::testing::Test {
protected:
    // A destructor's body runs before the members are destroyed, so the harness is still alive
    // here to run the frames.
    ~ShellViewTest() override {
        ZqCommandPalette::instance().close();
        // Lets the rail's 110-160 ms animations end: Qt 6.4 can crash when a Behavior's
        // animation outlives the item it animates at teardown.
        h.waitForFrames(20);
    }
    // Returns null when the QML fails to load or its root is not a QQuickItem, so tests assert on
    // the result and print the harness's errors. The width is applied after loading, which means
    // the root's first bindings run at whatever size it starts with.
    QQuickItem *load(int width, const QVariantMap &properties = {}) {
        shell = &DesktopShellController::ensureRegistered();
        QQuickItem *root = qobject_cast<QQuickItem *>(h.load("shell/DesktopShell.qml", properties));
        if (!root) return nullptr;
        resize(width);
        return root;
    }
    // Needs a loaded root. Both the window and the root item are given the size, and two frames
    // let the layout settle before a test measures it. The height stays 700, a number the rail's
    // height check relies on.
    void resize(int width) {
        h.window()->resize(width, 700);
        qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(width, 700));
        h.waitForFrames(2);
    }
    // The named item must already exist, since the lookup's result is used without a check.
    QString text(const char *name) { return h.find<QObject>(name)->property("text").toString(); }

    test::QmlHarness h;
    // Points at the shared controller, not owned here; null until load() or the test itself sets
    // it.
    DesktopShellController *shell = nullptr;
};

} // namespace

TEST_F(ShellViewTest, RailWidthFollowsThePinnedChoiceAndTheWindowWidth) {
    // 819 is the last narrow width and 820 the first wide one, so the two sizes pin the boundary
    // from both sides.
    ASSERT_TRUE(load(819)) << h.errors().join('\n').toStdString();
    auto *rail = h.find<QQuickItem>("desktopNavRail");
    ASSERT_TRUE(rail);
    EXPECT_TRUE(shell->narrowWindow());
    EXPECT_EQ(rail->property("implicitWidth").toReal(), 64);
    EXPECT_EQ(h.find<QObject>("railHeader")->property("tooltip").toString(), "Widen the window to expand the sidebar");

    resize(820);
    EXPECT_EQ(rail->property("implicitWidth").toReal(), 232);
    EXPECT_EQ(h.find<QObject>("railHeader")->property("tooltip").toString(), "Collapse sidebar  (Ctrl+B)");
    // The collapsed width is 64 here as on a narrow window; the tooltip tells the two causes
    // apart, offering the shortcut now that there is room to expand.
    shell->toggleRail();
    EXPECT_EQ(rail->property("implicitWidth").toReal(), 64);
    EXPECT_EQ(h.find<QObject>("railHeader")->property("tooltip").toString(), "Expand sidebar  (Ctrl+B)");
    // Collapsed rows carry their label and chord as a tooltip.
    EXPECT_EQ(h.find<QObject>("railItem_15")->property("tooltip").toString(), "Activity   Ctrl+1");
    // A destination without a chord shows its label alone, with no trailing gap.
    EXPECT_EQ(h.find<QObject>("railItem_4")->property("tooltip").toString(), "Media Library");
}

// At 1000×700 the rail's sections do not fit over its foot: they scroll, and the bar shows it.
TEST_F(ShellViewTest, AShortWindowsRailScrollsAndShowsItsBar) {
    ASSERT_TRUE(load(1000)) << h.errors().join('\n').toStdString();
    h.waitForFrames(3);
    auto *list = h.find<QQuickItem>("railList");
    ASSERT_TRUE(list);
    // Guards the checks below: if the sections fitted, a bar that never showed would prove
    // nothing.
    ASSERT_GT(list->property("contentHeight").toReal(), list->height()) << "the fixture is short enough to overflow";
    // Without clipping, rows scrolled past the list's edge would be drawn over the foot.
    EXPECT_TRUE(list->clip());
    auto *bar = h.find<QQuickItem>("railScrollBar");
    ASSERT_TRUE(bar);
    auto *thumb = bar->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(thumb);
    ASSERT_TRUE(test::waitUntil([&] { return thumb->opacity() > 0; })) << "the thumb shows without a scroll first";
}

// The player's Lyrics panel opened at 1000 px: it shows over the page's right edge, beside it
// once the window is wide enough, and leaves with the ×.
TEST_F(ShellViewTest, TheRailsPanelShowsOnANarrowWindowOverThePage) {
    ASSERT_TRUE(load(1000)) << h.errors().join('\n').toStdString();
    // The component is a local handed over by address, so it has to outlive the panel made from
    // it; hideContextRail() takes the panel down before the test ends.
    QQmlComponent panel(&h.engine());
    panel.setData("import QtQuick\nRectangle { objectName: \"railPanelProbe\"; color: \"red\" }", QUrl());
    shell->showContextRail("Lyrics", &panel);
    QQuickItem *probe = nullptr;
    // Looked up again after each frame, because the item may not exist yet, or exist and still be
    // hidden.
    ASSERT_TRUE(test::waitUntil([&] { h.waitForFrames(1); return (probe = h.find<QQuickItem>("railPanelProbe")) && probe->isVisible(); }));
    auto *floating = h.find<QQuickItem>("shellContextRailFloating");
    ASSERT_TRUE(floating);
    // The width is waited for before the position is read, since an edge measured part way through
    // opening would be off.
    ASSERT_TRUE(test::waitUntil([&] { h.waitForFrames(1); return floating->width() == 320; }));
    // Scene coordinates make the edge comparable with the window's width: a 320 wide panel ending
    // at 1000 starts at 680. QRectF's right() is x plus width, without the one-pixel offset of
    // QRect.
    const QRectF at = floating->mapRectToScene(QRectF(QPointF(), floating->size()));
    EXPECT_EQ(at.right(), 1000) << "on the window's right edge";
    EXPECT_EQ(h.find<QQuickItem>("shellPane")->width(), h.find<QQuickItem>("shellContent")->width()) << "the page keeps its width";

    // Widening moves the panel from the floating holder to the docked one. The floating item has
    // to be gone, not just hidden, and the docked one to reach the same 320.
    resize(1300);
    ASSERT_TRUE(test::waitUntil([&] { h.waitForFrames(1); return !h.find<QObject>("shellContextRailFloating"); }));
    ASSERT_TRUE(test::waitUntil([&] { h.waitForFrames(1); return h.find<QQuickItem>("shellContextRail")->width() == 320; }));
    shell->hideContextRail();
    h.waitForFrames(2);
    EXPECT_FALSE(h.find<QObject>("railPanelProbe"));
}

TEST_F(ShellViewTest, TheChromeIsMadeWhenTheWorkspaceFirstShowsAndKeptAfter) {
    // Passing framed as an initial property makes it false from the first binding on; set after
    // loading, it could come too late to keep the chrome from being made.
    QQuickItem *root = load(1300, {{"framed", false}});
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    // The sign-in and onboarding pages fill the window: nothing of the frame is made for them.
    for (const char *name : {"desktopNavRail", "desktopTitleBar", "shellContextRail", "desktopNowPlayingBar", "zqDockHeader"})
        EXPECT_FALSE(h.find<QObject>(name)) << name;

    root->setProperty("framed", true);
    h.waitForFrames(2);
    auto *rail = h.find<QQuickItem>("desktopNavRail");
    auto *titleBar = h.find<QQuickItem>("desktopTitleBar");
    ASSERT_TRUE(rail && titleBar);
    EXPECT_TRUE(rail->isVisible() && titleBar->isVisible());
    // Laid out as before: the bar across the top, the rail at its own width below it.
    EXPECT_EQ(titleBar->width(), 1300);
    EXPECT_EQ(rail->width(), 232);
    EXPECT_EQ(rail->height(), 700 - titleBar->height());
    EXPECT_FALSE(h.find<QObject>("desktopNowPlayingBar")) << "made when something first plays";

    root->setProperty("framed", false);
    h.waitForFrames(2);
    EXPECT_FALSE(rail->isVisible());
    // Comparing the pointers shows that this is the same item, hidden and kept, and not a new one
    // made under the same name.
    EXPECT_EQ(h.find<QQuickItem>("desktopNavRail"), rail) << "kept for the next sign-in";
}

TEST_F(ShellViewTest, TheFramePaintsItsBackgroundsOnlyWhenAsked) {
    QQuickItem *root = load(1300, {{"framed", false}});
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    // Reads both colours afresh at each call, as root alpha then content alpha: 0 is fully
    // transparent and 255 opaque.
    auto alphas = [&] {
        return std::pair{root->property("color").value<QColor>().alpha(),
                         h.find<QObject>("shellContent")->property("color").value<QColor>().alpha()};
    };
    // Unframed (the splash), nothing of the frame is painted; framed, its backgrounds are.
    EXPECT_EQ(alphas(), std::pair(0, 0));
    root->setProperty("framed", true);
    // No frame passes between the write and this read, so the backgrounds have to switch at once;
    // a fade would still be near 0 here.
    EXPECT_EQ(alphas(), std::pair(255, 255));
    root->setProperty("framed", false);
    EXPECT_EQ(alphas(), std::pair(0, 0)) << "after a sign-out";
    // The root view asks for them under the other unframed pages, which fade in over them.
    root->setProperty("backdrop", true);
    // framed is still false at this point, so the opaque result comes from backdrop alone.
    EXPECT_EQ(alphas(), std::pair(255, 255));
}

// A signed-in start: the application window's first frame shows its colours alone, the chrome
// is made once that frame is synchronised, and the pages only after a later one.
TEST_F(ShellViewTest, AtStartUpTheWindowsColoursComeFirstThenTheChromeThenThePages) {
    // A second window stands for the application's own, apart from the harness's window that holds
    // the shell. It is followed before the shell loads, so the chrome is already held back when
    // the QML is created.
    QQuickWindow application;
    application.resize(200, 200);
    DesktopFirstFrames &frames = DesktopFirstFrames::instance();
    frames.follow(&application);
    // With a threaded render loop afterSynchronizing is emitted on the render thread, and the
    // direct connection runs the lambda there, hence the atomic counter.
    std::atomic<int> syncs{0};
    QObject::connect(&application, &QQuickWindow::afterSynchronizing, &application, [&] { ++syncs; },
                     Qt::DirectConnection);
    // -1 means not released yet. Each value is written once, with the number of synchronised
    // frames at the first release, so later stage changes cannot overwrite it.
    int chromeAt = -1;
    int pagesAt = -1;
    // The default connection type delivers this on the thread of its receiver, the application
    // window, which is why the two plain ints need no atomics.
    QObject::connect(&frames, &DesktopFirstFrames::stageChanged, &application, [&] {
        if (chromeAt < 0 && !frames.chromeWaits()) chromeAt = syncs;
        if (pagesAt < 0 && !frames.pagesWait()) pagesAt = syncs;
    });
    std::atomic<bool> chromeDrawn{false};
    QObject::connect(&frames, &DesktopFirstFrames::chromeDrawn, &application, [&] { chromeDrawn = true; },
                     Qt::DirectConnection);

    QQuickItem *root = load(1300);
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    auto alphas = [&] {
        return std::pair{root->property("color").value<QColor>().alpha(),
                         h.find<QObject>("shellContent")->property("color").value<QColor>().alpha()};
    };
    EXPECT_FALSE(h.find<QObject>("desktopNavRail")) << "no chrome before the application window's first frame";
    EXPECT_FALSE(h.find<QObject>("desktopTitleBar"));
    EXPECT_EQ(alphas(), std::pair(0, 0)) << "the frame paints nothing";
    // Taken while the chrome is still waiting, to be compared below with the frame's colour and
    // with the window's colour after the hand-over.
    const QColor cleared = h.window()->color();

    // Showing the window starts its frames; until then nothing is synchronised and both stages
    // stay closed.
    application.show();
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QObject>("desktopNavRail") && !frames.pagesWait(); }));
    EXPECT_TRUE(h.find<QObject>("desktopTitleBar"));
    EXPECT_EQ(alphas(), std::pair(255, 255));
    EXPECT_EQ(cleared, root->property("color").value<QColor>()) << "the window cleared to the frame's own colour";
    EXPECT_NE(h.window()->color(), cleared) << "and is given back its own";
    // At least 1 rules out both the untouched -1 and a release at 0, before any frame was
    // synchronised. If the chrome came at 1, the pages must come at 2 or later.
    EXPECT_GE(chromeAt, 1);
    EXPECT_GT(pagesAt, chromeAt) << "the pages wait for a frame synchronised with the chrome";
    // Waited for separately, as the chrome's frame may be drawn after the pages have been
    // released.
    EXPECT_TRUE(test::waitUntil([&] { return chromeDrawn.load(); })) << "the chrome's frame is told";
}

TEST_F(ShellViewTest, BreadcrumbFollowsTheDestinationAndTheAgentsName) {
    ASSERT_TRUE(load(1300)) << h.errors().join('\n').toStdString();
    EXPECT_EQ(text("breadcrumbLabel"), "Journal");
    shell->go(ZqDest::agent);
    EXPECT_EQ(text("breadcrumbLabel"), "Companion");
    // The spaces around the name are there to show that the label is trimmed; with no name set it
    // read "Companion".
    AgentRegistry::instance().setPrimary(" Mira ");
    EXPECT_EQ(text("breadcrumbLabel"), "Mira");
    // A page opened over the section names itself after it, unless it bears the section's name.
    auto *page = h.find<QQuickItem>("breadcrumbPage");
    shell->go(ZqDest::places);
    // Labels are held under a page key, and an empty text withdraws that key's label. Each page
    // clears its own before the next section is checked, or its name would linger in the
    // breadcrumb.
    shell->setPageLabel("page:1", "Video Reviews");
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(text("breadcrumbPage"), "Video Reviews");
    shell->setPageLabel("page:1", "Places");
    EXPECT_FALSE(page->isVisible()) << "Places > Places";
    shell->setPageLabel("page:1", "");
    shell->go(ZqDest::scheduler);
    EXPECT_EQ(text("breadcrumbLabel"), "Scheduled Posts") << "a section without a rail row is still named";
    // A page that belongs to another section sits under that one.
    shell->go(ZqDest::analytics);
    // The parent is set before the label, so the breadcrumb reads Music > Music Studio although
    // the current destination is still Analytics. Clearing the label alone is enough to bring
    // Analytics back; the parent needs no reset.
    shell->setPageParent("page:2", zqDestIndex(ZqDest::music));
    shell->setPageLabel("page:2", "Music Studio");
    EXPECT_EQ(text("breadcrumbLabel"), "Music");
    EXPECT_EQ(text("breadcrumbPage"), "Music Studio");
    shell->setPageLabel("page:2", "");
    EXPECT_EQ(text("breadcrumbLabel"), "Analytics");
    shell->go(ZqDest::scheduler);
    EXPECT_EQ(text("titleBarSearchChord"), "Ctrl+K");
    // The scheduler has no row in the rail, and the Activity row must not light up in its place.
    EXPECT_FALSE(h.find<QQuickItem>("railItem_15")->property("selected").toBool());
}

TEST_F(ShellViewTest, APageThatFillsTheWindowHidesTheTitleBarAndTheRail) {
    ASSERT_TRUE(load(1300)) << h.errors().join('\n').toStdString();
    // The remote-screen viewer reaches the shell only through this entry.
    const auto flag = platform::Registry::instance().tryFind<ShellImmersive>();
    ASSERT_TRUE(flag);
    auto *titleBar = h.find<QQuickItem>("desktopTitleBar");
    auto *rail = h.find<QQuickItem>("desktopNavRail");
    ASSERT_TRUE(titleBar && rail);
    EXPECT_TRUE(titleBar->isVisible() && rail->isVisible());
    flag->setImmersive(true);
    EXPECT_FALSE(titleBar->isVisible());
    EXPECT_FALSE(rail->isVisible());
    // The way back matters as much: the frame must return without a reload or a change of
    // destination.
    flag->setImmersive(false);
    EXPECT_TRUE(titleBar->isVisible() && rail->isVisible());
}

TEST_F(ShellViewTest, ThePaletteLayerOpensFreshAndRunsTheSelection) {
    ASSERT_TRUE(load(1300)) << h.errors().join('\n').toStdString();
    EXPECT_FALSE(h.find<QObject>("commandPalette"));
    ZqCommandPalette::instance().show();
    h.waitForFrames(1);
    ASSERT_TRUE(h.find<QObject>("commandPalette")) << h.errors().join('\n').toStdString();
    // With no query typed, the list already offers 15 entries.
    EXPECT_EQ(h.find<QObject>("paletteResults")->property("count").toInt(), 15);
    ZqCommandPalette::instance().setQuery("qqq");
    h.waitForFrames(1);
    EXPECT_TRUE(h.find<QQuickItem>("paletteEmpty")->isVisible());
    // The query and the run follow each other with no frame between, so the selection must be up
    // to date as soon as the query is set, not when the list is next drawn.
    ZqCommandPalette::instance().setQuery("media");
    ZqCommandPalette::instance().run();
    h.waitForFrames(1);
    // Running an entry also closes the palette, and one frame later its item is gone.
    EXPECT_FALSE(h.find<QObject>("commandPalette"));
    EXPECT_EQ(shell->current(), ZqDest::mediaLibrary);
}

TEST_F(ShellViewTest, KeysGiveWayToATextField) {
    ASSERT_TRUE(load(1300));
    // A bare item is neither a text input nor focused: having some item to ask about is not enough
    // to hold keys back.
    QQuickItem edit;
    EXPECT_FALSE(DesktopShortcuts::keyboardIsInATextField(nullptr));
    EXPECT_FALSE(DesktopShortcuts::keyboardIsInATextField(&edit));
    ZqCommandPalette::instance().show();
    h.waitForFrames(1);
    auto *input = h.find<QQuickItem>("zqTextFieldInput");
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->hasActiveFocus()) << "the palette's field takes the keyboard";
    EXPECT_TRUE(DesktopShortcuts::keyboardIsInATextField(input));
    // Asked again with the window's own focus item, which shows that focus rests on the input
    // itself and not on a wrapper around it.
    EXPECT_TRUE(DesktopShortcuts::keyboardIsInATextField(h.window()->activeFocusItem()));
}

// Space presses the button the keyboard is on; only elsewhere is it the player's.
TEST_F(ShellViewTest, SpaceGoesToTheFocusedControl) {
    ASSERT_TRUE(load(1300));
    QQuickItem plain;
    EXPECT_FALSE(DesktopShortcuts::spaceBelongsToFocus(nullptr));
    EXPECT_FALSE(DesktopShortcuts::spaceBelongsToFocus(&plain)) << "a page's own item leaves Space to the player";
    auto *rail = h.find<QQuickItem>("railItem_2");
    ASSERT_TRUE(rail);
    // Focus is given with the Tab reason, as if reached by keyboard, and asserted before the real
    // check so that a focus failure is not mistaken for a wrong answer about Space.
    rail->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(rail->hasActiveFocus());
    EXPECT_TRUE(DesktopShortcuts::spaceBelongsToFocus(h.window()->activeFocusItem()));
}

// Return on a destination in the rail puts the keyboard on the page's first control; a click
// leaves the keyboard where it was.
TEST_F(ShellViewTest, ReturnOnADestinationPutsTheKeyboardOnThePage) {
    // Does not go through load(), because the rail is tested with a probe page that has a control
    // to receive focus; the shell pointer is therefore set here and the page keeps its own size.
    shell = &DesktopShellController::ensureRegistered();
    ASSERT_TRUE(h.load(test::testQmlPage("shell", "ShellPageProbe.qml"))) << h.errors().join('\n').toStdString();
    h.waitForFrames(2);
    auto *rail = h.find<QQuickItem>("railItem_2");
    auto *first = h.find<QQuickItem>("pageFirstControl");
    ASSERT_TRUE(rail && first);
    rail->forceActiveFocus(Qt::TabFocusReason);
    // The key is sent to the window, so it reaches the row through focus, as a real press would.
    // The result is waited for, since the focus may move only after the page has been shown.
    test::keyClick(h.window(), Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return first->hasActiveFocus(); }))
        << "the keyboard is on " << (h.window()->activeFocusItem() ? h.window()->activeFocusItem()->objectName().toStdString() : "nothing");
}

// The application menu's Ctrl+, opens Settings: there is no menu bar here to hold it.
TEST_F(ShellViewTest, TheSettingsChordOpensSettings) {
    ASSERT_TRUE(load(1300)) << h.errors().join('\n').toStdString();
    // Starts from the journal, so that ending on Settings proves a change of destination.
    shell->goIndex(zqDestIndex(ZqDest::journal));
    QObject *chord = h.find<QObject>("settingsChord");
    ASSERT_TRUE(chord);
    EXPECT_EQ(chord->property("sequence").toString(), "Ctrl+,");
    EXPECT_TRUE(chord->property("enabled").toBool());
    // Emits the shortcut's signal directly, with no key event. This covers the handler alone,
    // which is why the key sequence and the enabled state are checked separately above.
    ASSERT_TRUE(QMetaObject::invokeMethod(chord, "activated"));
    EXPECT_EQ(shell->current(), ZqDest::settings) << h.errors().join('\n').toStdString();
    // These two are checked for presence and state but not activated.
    for (const char *name : {"closeWindowChord", "quitChord"})
        EXPECT_TRUE(h.find<QObject>(name) && h.find<QObject>(name)->property("enabled").toBool()) << name;
}

namespace {

// Alt+Left and Alt+Right walk back and forth; the mouse's own buttons do the same.
TEST_F(ShellViewTest, BackAndForwardKeysAndMouseButtons) {
    ASSERT_TRUE(load(1300)) << h.errors().join('\n').toStdString();
    // Two known steps, journal then music, give the history a fixed end: back must land on journal
    // and forward on music, whatever came before.
    shell->goIndex(zqDestIndex(ZqDest::journal));
    shell->goIndex(zqDestIndex(ZqDest::music));
    QObject *back = h.find<QObject>("backChord");
    QObject *forward = h.find<QObject>("forwardChord");
    ASSERT_TRUE(back && forward);
    EXPECT_TRUE(back->property("sequences").toStringList().contains("Alt+Left"));
    EXPECT_TRUE(forward->property("sequences").toStringList().contains("Alt+Right"));
    ASSERT_TRUE(QMetaObject::invokeMethod(back, "activated"));
    EXPECT_EQ(shell->current(), ZqDest::journal);
    ASSERT_TRUE(QMetaObject::invokeMethod(forward, "activated"));
    EXPECT_EQ(shell->current(), ZqDest::music);

    // Sends a press and a release at the middle of the 1300 by 700 window. As Qt expects, the held
    // buttons include the button on the press and are empty on the release.
    const auto press = [&](Qt::MouseButton button) {
        const QPointF at(650, 350);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, h.window()->mapToGlobal(at), button,
                              type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(h.window(), &event);
        }
    };
    // The forward chord left the shell on music with journal behind it, so the mouse buttons can
    // repeat the same walk.
    press(Qt::BackButton);
    EXPECT_TRUE(test::waitUntil([&] { return shell->current() == ZqDest::journal; }));
    press(Qt::ForwardButton);
    EXPECT_TRUE(test::waitUntil([&] { return shell->current() == ZqDest::music; }));

    // With the keyboard in a text field (the composer, a search) the chords still hold.
    ZqCommandPalette::instance().show();
    h.waitForFrames(1);
    // Makes sure the palette's field really has the keyboard; otherwise the enabled checks below
    // would say nothing about typing.
    ASSERT_TRUE(DesktopShortcuts::keyboardIsInATextField(h.window()->activeFocusItem()));
    EXPECT_TRUE(back->property("enabled").toBool());
    EXPECT_TRUE(forward->property("enabled").toBool());
    ZqCommandPalette::instance().close();
}

} // namespace
