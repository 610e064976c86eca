/*
 * Checks the shell controller, which decides the section shown, the pages over it, the breadcrumb
 * and the side panels, together with the destination table it reads. Each test sends it commands,
 * widths or page labels and reads the outcome from its properties, its signals, the navigator's
 * depth and the key-value store. The fixture supplies that store and a navigator with three known
 * routes. A controller reads its stored state when it is initialised, so a test that needs a
 * stored value writes it first. Tests that follow pushed pages also attach an observer to the
 * navigator.
 */
#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>
#include "shell/zq_destination_table.h"

#include <cmath>
#include <limits>

#include "shell/desktop_destinations.h"
#include "shell/shell_controller.h"
#include "shell/zq_nav_observer.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/announcer.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/agent/delegation/agent_registry.h"

using namespace qh;
using platform::Navigator;
using platform::Registry;
using platform::Route;

namespace {

// How often a signal fired.
template <class Signal>
std::shared_ptr<int> counter(DesktopShellController &shell, Signal signal) {
    // The count is shared because the connected lambda keeps its own copy of the pointer while the
    // test reads the other. It starts at zero on connecting, so signals sent earlier are not
    // included.
    auto count = std::make_shared<int>(0);
    QObject::connect(&shell, signal, &shell, [count] { ++*count; });
    return count;
}

class ShellControllerTest : public ::testing::Test {
protected:
    ShellControllerTest() : nav(registry) {
        // The tests navigate only to these three paths.
        nav.setRoutes({Route{.pattern = "/workspace"}, Route{.pattern = "/page"}, Route{.pattern = "/other"}});
    }
    // A controller registered as the app does (onInit runs at registration).
    DesktopShellController &registered() {
        // The controller goes into the process-wide registry but works with the fixture's own
        // navigator and store, so a test can inspect both directly.
        return *Registry::instance().put(std::make_shared<DesktopShellController>(box, &nav), {.permanent = true});
    }

    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    // Must stay above nav: members are constructed in declaration order, and nav is built from
    // this registry.
    Registry registry;
    Navigator nav;
};

} // namespace

TEST(DesktopDestinations, StoredIndicesAndTableOrderAreFixed) {
    // The index is what the box stores: a reorder would open the wrong page after an update.
    const QList<ZqDest> byIndex{ZqDest::journal, ZqDest::dashboard, ZqDest::agent, ZqDest::videoStudio,
                                ZqDest::mediaLibrary, ZqDest::music, ZqDest::videos, ZqDest::feed,
                                ZqDest::meditation, ZqDest::places, ZqDest::scheduler, ZqDest::approvals,
                                ZqDest::analytics, ZqDest::messages, ZqDest::notifications, ZqDest::reminders,
                                ZqDest::settings, ZqDest::profile};
    // The list covers indices 0 to 17, so 18 is the first one outside. A new destination has to go
    // at the end, or indices already stored would point at other sections.
    for (int i = 0; i < byIndex.size(); ++i) EXPECT_EQ(zqDestFromIndex(i), byIndex[i]) << i;
    EXPECT_EQ(zqDestFromIndex(18), std::nullopt);
    EXPECT_EQ(zqDestFromIndex(-1), std::nullopt);

    // Table order, not enum order: Activity first, Settings and Profile last.
    QStringList labels, chords;
    for (const ZqDestination &d : kDestinationByEnum()) {
        labels << d.label();
        // A dash stands for a row without a chord. The digit is not the row's position: Videos is
        // the seventh row but has Ctrl+6, because Media Library before it has none.
        chords << d.shortcutLabel().value_or("-");
    }
    EXPECT_EQ(labels, QStringList({"Activity", "Journal", "Companion", "Explore", "Music", "Media Library", "Videos",
                                   "Feed", "Meditate", "Places", "Analytics", "Messages", "Notifications", "Settings",
                                   "Profile"}));
    EXPECT_EQ(chords, QStringList({"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "-", "Ctrl+6", "-", "-", "-", "-",
                                   "-", "-", "-", "-"}));
    QStringList groups;
    for (const ZqNavGroup &g : kNavGroups()) groups << g.title;
    EXPECT_EQ(groups, QStringList({"Today", "Create", "Explore", "Manage"}));
    EXPECT_EQ(zqDestination(ZqDest::meditation)->glyph, QString("lotus"));
    // These three are valid destinations with a stored index but no row, which is why 18 indices
    // give 15 labels. Code that looks up a row must be ready for null.
    for (ZqDest none : {ZqDest::videoStudio, ZqDest::scheduler, ZqDest::approvals})
        EXPECT_EQ(zqDestination(none), nullptr);
}

TEST(DesktopDestinations, TheAgentRowCarriesThePrimaryAgentsTrimmedName) {
    // The same reference is asked again after each change of name, so the label has to be worked
    // out on every call and not kept from the first.
    const ZqDestination &agent = *zqDestination(ZqDest::agent);
    EXPECT_EQ(agent.label(), "Companion");
    AgentRegistry::instance().setPrimary("  Mira ");
    EXPECT_EQ(agent.label(), "Mira");
    // A name of blanks trims to nothing and falls back to Companion. It also leaves the
    // process-wide agent registry without a usable name, so the default label holds for tests that
    // run later.
    AgentRegistry::instance().setPrimary("   ");
    EXPECT_EQ(agent.label(), "Companion");
    EXPECT_EQ(zqDestination(ZqDest::journal)->label(), "Journal");
}

TEST_F(ShellControllerTest, RestoresOnlyAStoredIndexInsideTheTable) {
    struct Case {
        std::optional<qint64> stored;
        ZqDest expected;
    };
    // Journal is the fallback for a missing index and for 18 and -1, both outside the table. Since
    // 0 is Journal as well, only 15 and 17 show that a stored value is really restored.
    const std::vector<Case> cases{{std::nullopt, ZqDest::journal}, {15, ZqDest::reminders}, {17, ZqDest::profile},
                                  {0, ZqDest::journal},           {18, ZqDest::journal},   {-1, ZqDest::journal}};
    for (const Case &c : cases) {
        // A new store for each case, so an index written for one cannot be read in the next.
        platform::prefs::KeyValueStore store{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
        if (c.stored) store.setInt(DesktopShellController::LastDestinationKey, *c.stored);
        DesktopShellController shell(store, &nav);
        // This controller is not registered, so the initialisation that registration would run is
        // called by hand.
        shell.onInit();
        EXPECT_EQ(shell.current(), c.expected) << (c.stored ? *c.stored : -100);
    }
    // Stored before the controller is registered, because that is when it is read. The rail is
    // pinned by default, so false can only have come from the box.
    box.setBool(DesktopShellController::RailPinnedKey, false);
    EXPECT_FALSE(registered().railPinned());
}

// A panel the person opens (the player's Queue or Lyrics) shows at every width: beside the page
// where the rail fits, over the page's edge where it does not.
TEST_F(ShellControllerTest, TheRailsPanelShowsAtEveryWidth) {
    DesktopShellController &shell = registered();
    QQmlEngine engine;
    QQmlComponent panel(&engine);
    const auto moved = counter(shell, &DesktopShellController::contextRailPlacementChanged);
    // Too narrow to dock, but with no panel open there is nothing to place, so the placement stays
    // empty and no change is signalled.
    shell.onWindowWidth(1000);
    EXPECT_EQ(shell.contextRailPlacement(), "");
    shell.showContextRail("Lyrics", &panel);
    EXPECT_EQ(shell.contextRailPlacement(), "floating");
    shell.onWindowWidth(1400);
    EXPECT_EQ(shell.contextRailPlacement(), "docked");
    // One below 1260, the width from which the window no longer counts as compact.
    shell.onWindowWidth(1259);
    EXPECT_EQ(shell.contextRailPlacement(), "floating");
    shell.hideContextRail();
    EXPECT_EQ(shell.contextRailPlacement(), "");
    // The four changes are empty to floating, floating to docked, docked to floating, and floating
    // to empty.
    EXPECT_EQ(*moved, 4);
}

TEST_F(ShellControllerTest, GoPopsPushedPagesAndStoresOnlyAChange) {
    DesktopShellController &shell = registered();
    ZqNavObserver observer(nav);
    int collapses = 0;
    // Runs once for each go in this test, even when the section asked for is already shown: the
    // count is 1 after Journal and 2 after the scheduler.
    shell.beforeNavigate = [&] { ++collapses; };

    nav.replaceAll("/workspace");
    nav.push("/page");
    nav.push("/other");
    ASSERT_EQ(shell.routeDepth(), 3);
    ASSERT_TRUE(shell.hasPushedRoute());
    // The panel has a title but no component; the title alone is enough to see below whether the
    // panel was kept or cleared.
    shell.showContextRail("Queue", nullptr);
    ASSERT_EQ(shell.contextRailTitle(), "Queue");

    // The destination already shown: pages popped, panel kept, nothing written.
    shell.go(ZqDest::journal);
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(shell.routeDepth(), 1);
    EXPECT_EQ(collapses, 1);
    EXPECT_EQ(shell.contextRailTitle(), "Queue");
    EXPECT_FALSE(box.containsKey(DesktopShellController::LastDestinationKey));

    // Another one: the context rail is cleared and the index stored, even without a rail row.
    const auto changed = counter(shell, &DesktopShellController::currentChanged);
    shell.go(ZqDest::scheduler);
    EXPECT_EQ(shell.current(), ZqDest::scheduler);
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(shell.contextRailTitle(), "");
    // The scheduler's place in the fixed index order is 10, and that number is stored, not its
    // name.
    EXPECT_EQ(box.getInt(DesktopShellController::LastDestinationKey), 10);
    EXPECT_EQ(collapses, 2);

    shell.goIndex(18);  // outside the table: ignored
    EXPECT_EQ(shell.current(), ZqDest::scheduler);
}

TEST_F(ShellControllerTest, BackAndForwardWalkThePagesThenTheSectionsShown) {
    DesktopShellController &shell = registered();
    ZqNavObserver observer(nav);
    nav.replaceAll("/workspace");
    EXPECT_FALSE(shell.goBack()) << "nothing shown before";
    // Builds the trail Journal, Music, Places, with one page open over Places. Going back
    // therefore takes three successful steps: close the page, then Music, then Journal.
    shell.go(ZqDest::music);
    shell.go(ZqDest::places);
    nav.push("/page");
    ASSERT_TRUE(shell.hasPushedRoute());

    EXPECT_TRUE(shell.goBack());
    EXPECT_EQ(nav.depth(), 1) << "the page over the section closes first";
    EXPECT_EQ(shell.current(), ZqDest::places);
    EXPECT_TRUE(shell.goBack());
    EXPECT_EQ(shell.current(), ZqDest::music);
    EXPECT_TRUE(shell.goBack());
    EXPECT_EQ(shell.current(), ZqDest::journal);
    // Steps back must not be recorded as newly visited sections, or there would still be something
    // to return to here.
    EXPECT_FALSE(shell.goBack());

    EXPECT_TRUE(shell.goForward());
    EXPECT_EQ(shell.current(), ZqDest::music);
    // A new section drops what lay ahead, as a browser does.
    shell.go(ZqDest::feed);
    // Places was still ahead of Music until Feed was opened from there. That choice cuts it off,
    // and the trail is now Journal, Music, Feed.
    EXPECT_FALSE(shell.goForward());
    EXPECT_TRUE(shell.goBack());
    EXPECT_EQ(shell.current(), ZqDest::music);
    EXPECT_TRUE(shell.goForward());
    EXPECT_EQ(shell.current(), ZqDest::feed);
}

// However the section changes (the rail, a chord, the palette, back and forward), a screen
// reader hears its name; the section already shown is no news.
TEST_F(ShellControllerTest, EveryChangeOfSectionIsSaidByItsName) {
    DesktopShellController &shell = registered();
    ZqNavObserver observer(nav);
    nav.replaceAll("/workspace");
    QStringList said;
    // Connected before the first change of section, so the list holds all that is said from there
    // on.
    QObject::connect(&nav.announcer(), &platform::Announcer::said, &shell, [&](const QString &text) { said << text; });
    shell.go(ZqDest::music);
    shell.go(ZqDest::music);
    shell.go(ZqDest::scheduler);  // no rail row: named as the breadcrumb names it
    ASSERT_TRUE(shell.goBack());
    ASSERT_TRUE(shell.goForward());
    // Five moves give four announcements, because the second request for Music changes nothing.
    // Back and forward are announced just as a direct choice is.
    EXPECT_EQ(said, (QStringList{"Music", "Scheduled Posts", "Music", "Scheduled Posts"}));
}

TEST_F(ShellControllerTest, APageNamesTheSectionItBelongsToNotTheOneItWasOpenedFrom) {
    DesktopShellController &shell = registered();
    shell.go(ZqDest::analytics);
    const int music = ZqDestinationTable::indexNamed("music");
    // The name gives the same index that is stored for the section. An unknown name gives -1,
    // which is also how the controller reports a page without a parent.
    ASSERT_EQ(music, zqDestIndex(ZqDest::music));
    EXPECT_EQ(ZqDestinationTable::indexNamed("nowhere"), -1);

    // The parent is filed under the page's key, apart from its label, so each open page keeps its
    // own.
    shell.setPageParent("page:4", music);
    shell.setPageLabel("page:4", "Music Studio");
    EXPECT_EQ(shell.pageLabel(), "Music Studio");
    EXPECT_EQ(shell.pageParent(), music) << "Music > Music Studio, not Analytics > Music Studio";
    shell.setPageLabel("page:5", "Post");
    EXPECT_EQ(shell.pageParent(), -1) << "a newer page without a parent sits under the section shown";
    // An empty label means the page has closed. The newest page still open, page:4, decides the
    // parent again, and once it closes too none is left.
    shell.setPageLabel("page:5", "");
    EXPECT_EQ(shell.pageParent(), music);
    shell.setPageLabel("page:4", "");
    EXPECT_EQ(shell.pageParent(), -1);
}

// A page opened over Analytics from the palette marks its own section in the rail, and the
// rail goes back to Analytics when it closes.
TEST_F(ShellControllerTest, TheRailMarksTheSectionOfThePageOpenOverTheDestination) {
    DesktopShellController &shell = registered();
    shell.go(ZqDest::analytics);
    const int dashboard = ZqDestinationTable::indexNamed("dashboard");
    int told = 0;
    QObject::connect(&shell, &DesktopShellController::railDestinationChanged, [&] { ++told; });
    // Only the mark in the rail moves to the dashboard. The current section is still Analytics,
    // which is why closing the page can bring the mark back.
    shell.setPageParent("page:7", dashboard);
    shell.setPageLabel("page:7", "Characters");
    EXPECT_EQ(shell.railDestination(), dashboard);
    // The parent and the label arrive in two calls, and the test does not fix how many signals
    // they cause, only that there is at least one.
    EXPECT_GT(told, 0) << "the rail hears of it";
    shell.setPageLabel("page:7", "");
    EXPECT_EQ(shell.railDestination(), zqDestIndex(ZqDest::analytics));
    shell.go(ZqDest::music);
    EXPECT_EQ(shell.railDestination(), zqDestIndex(ZqDest::music));
}

TEST(DesktopDestinationTable, TheBreadcrumbNamesTheSectionsWithoutARow) {
    ZqDestinationTable table;
    // The table has names even for sections whose row lookup gives null. An index outside it gives
    // an empty string.
    EXPECT_EQ(table.labelOf(zqDestIndex(ZqDest::videoStudio)), "Video Studio");
    EXPECT_EQ(table.labelOf(zqDestIndex(ZqDest::scheduler)), "Scheduled Posts");
    EXPECT_EQ(table.labelOf(zqDestIndex(ZqDest::approvals)), "Approvals");
    EXPECT_EQ(table.labelOf(zqDestIndex(ZqDest::music)), "Music");
    EXPECT_EQ(table.labelOf(99), "");
}

TEST_F(ShellControllerTest, RouteDepthCountsPagesOnly) {
    DesktopShellController &shell = registered();
    ZqNavObserver observer(nav);
    EXPECT_EQ(shell.routeDepth(), 1) << "an empty stack still counts the workspace";
    nav.replaceAll("/workspace");
    nav.push("/page");
    EXPECT_EQ(shell.routeDepth(), 2);
    // The new page takes the place of the top one, so the stack is still the workspace plus one
    // page.
    nav.replace("/other");
    EXPECT_EQ(shell.routeDepth(), 2) << "a replace keeps the count";
    nav.showDialog(QUrl("qrc:/none.qml"));
    EXPECT_EQ(shell.routeDepth(), 2) << "a dialog is not a page";
}

TEST_F(ShellControllerTest, TheBreadcrumbNamesTheNewestLabelledPageOrDialog) {
    DesktopShellController &shell = registered();
    const auto changes = counter(shell, &DesktopShellController::pageLabelChanged);
    EXPECT_EQ(shell.pageLabel(), "");
    shell.setPageLabel("page:1", "");
    EXPECT_EQ(*changes, 0) << "a host that names nothing changes nothing";

    struct Step { const char *key; const char *label; const char *shown; };
    // The steps build on each other, so their order matters. The newest key with a label is shown,
    // a rename keeps its key's place, and an empty label removes the key wherever it stands.
    const Step steps[] = {
        {"page:1", "Story", "Story"},
        {"page:1", "Brother Quill", "Brother Quill"},  // the title arrives after the page opened
        {"modal:4", "Edit Character", "Edit Character"},
        {"page:1", "Quill", "Edit Character"},          // a later rename under the dialog keeps it below
        {"modal:4", "", "Quill"},                       // the dialog closes
        {"page:2", "Other", "Other"},
        {"page:1", "", "Other"},                        // an older page leaving first does not matter
        {"page:2", "", ""},
    };
    for (const Step &step : steps) {
        shell.setPageLabel(step.key, step.label);
        EXPECT_EQ(shell.pageLabel(), step.shown) << step.key << " = " << step.label;
    }
    // Of eight steps, two change nothing on show: renaming page:1 under the dialog, and page:1
    // leaving while page:2 is shown.
    EXPECT_EQ(*changes, 6) << "only changes of what is shown are signalled";
}

TEST_F(ShellControllerTest, WidthFlagsAndTheRailsExpansion) {
    DesktopShellController &shell = registered();
    struct Case {
        double width;
        bool narrow;
        bool compact;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits are exclusive: 819 is narrow and 820 is not, 1259 is compact and 1260 is not. NaN
    // compares false with every number, so it counts as a wide window, and the 300 after it shows
    // that a real width takes effect again. The rail starts pinned, so here it is expanded
    // whenever the window is not narrow.
    for (const Case &c : std::vector<Case>{{819, true, true}, {820, false, true}, {1259, false, true},
                                           {1260, false, false}, {nan, false, false}, {300, true, true}}) {
        shell.onWindowWidth(c.width);
        EXPECT_EQ(shell.narrowWindow(), c.narrow) << c.width;
        EXPECT_EQ(shell.compactWindow(), c.compact) << c.width;
        EXPECT_EQ(shell.railIsExpanded(), !c.narrow) << c.width;
    }

    // Narrow: the toggle still flips and stores the choice, which shows once the window widens.
    const auto expanded = counter(shell, &DesktopShellController::railIsExpandedChanged);
    shell.onWindowWidth(700);
    shell.toggleRail();
    EXPECT_FALSE(shell.railPinned());
    EXPECT_EQ(box.getBool(DesktopShellController::RailPinnedKey), false);
    // Wide enough now, but the toggle made at 700 unpinned the rail, so it stays collapsed.
    // Expansion needs both a pinned rail and a window that is not narrow.
    shell.onWindowWidth(900);
    EXPECT_FALSE(shell.railIsExpanded());
    shell.toggleRail();
    EXPECT_TRUE(shell.railIsExpanded());
    // The rail was already collapsed at 300 when counting began, and it stayed so at 700, through
    // the first toggle and at 900.
    EXPECT_EQ(*expanded, 1) << "only the change at the last toggle";

    const auto narrowed = counter(shell, &DesktopShellController::narrowWindowChanged);
    shell.onWindowWidth(900);
    EXPECT_EQ(*narrowed, 0) << "an unchanged width changes nothing";
}
