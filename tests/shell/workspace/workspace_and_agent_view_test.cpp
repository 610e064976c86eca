/*
 * Covers the desktop workspace's table of pages and their building on first visit, the rows of the
 * agent thread list, and the rules that open and close the list's sidebar. The workspace pages are
 * exercised through a QML harness, the rest by direct calls. Most thread tests pass in a fixed
 * time, so the ages in captions do not depend on the clock. The shell controller, the agent
 * registry and the sidebar are shared objects that outlive a test, so tests that depend on their
 * state set it first, and the sidebar tests leave the list shown.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimeZone>

#include "shell/desktop_destinations.h"
#include "shell/shell_controller.h"
#include "features/agent_chat/page/desktop_agent_sidebar.h"
#include "features/agent_chat/page/desktop_agent_threads.h"
#include "shell/workspace/desktop_first_frames.h"
#include "shell/workspace/desktop_workspace_state.h"
#include "services/agent/delegation/agent_registry.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;
using platform::Timestamp;

namespace {

// Microseconds in a second, to match Timestamp::micros(). Ages are multiplied by it before they
// are subtracted.
constexpr qint64 kSecond = 1'000'000;

// Makes a conversation with only the fields a test cares about. The optional ones default to
// unset, and passing {} for one keeps it unset while a later one is given.
AgentChatConversation thread(const QString &id, const QString &title, Timestamp updated,
                             std::optional<QString> chatKind = std::nullopt, std::optional<QString> surface = std::nullopt,
                             std::optional<QString> source = std::nullopt) {
    AgentChatConversation c;
    c.id = id;
    c.title = title;
    c.createdAt = updated;
    c.updatedAt = updated;
    c.chatKind = chatKind;
    c.surface = surface;
    c.source = source;
    return c;
}

// Collects one field from every row in order, so a single comparison checks the values, the order
// and the number of rows.
QStringList column(const DesktopAgentThreads &threads, QString AgentThreadRow::*field) {
    QStringList out;
    for (const AgentThreadRow &r : threads.threads().rows()) out << r.*field;
    return out;
}

} // namespace

TEST(DesktopWorkspaceState, VisitsOnlyGrowInFirstVisitOrder) {
    DesktopWorkspaceState state;
    EXPECT_TRUE(state.visited().isEmpty());
    state.setCurrent(0);
    state.setCurrent(1);
    state.setCurrent(0);
    state.setCurrent(11);
    state.setCurrent(15);
    state.setCurrent(18);  // outside the table
    state.setCurrent(-1);
    // The second visit to 0 adds nothing. The refused 18 and -1 leave both the list and the
    // current page as 15 left them.
    EXPECT_EQ(state.visited(), QList<int>({0, 1, 11, 15}));
    EXPECT_EQ(state.current(), 15);

    EXPECT_TRUE(DesktopWorkspaceState::pageSource(2).endsWith("DesktopAgentView.qml"));
    EXPECT_TRUE(DesktopWorkspaceState::pageSource(0).endsWith("DesktopJournalView.qml"));
    EXPECT_TRUE(DesktopWorkspaceState::pageSource(1).endsWith("DesktopExploreView.qml"));
    EXPECT_TRUE(DesktopWorkspaceState::pageSource(3).endsWith("DesktopStudioLauncher.qml"));
    EXPECT_TRUE(DesktopWorkspaceState::pageSource(7).endsWith("DesktopFeedView.qml"));
    // The posting calendar and analytics open each other by name.
    EXPECT_TRUE(DesktopWorkspaceState::pageSource(DesktopWorkspaceState::destinationIndex("scheduler")).endsWith("ScheduledPostsScreen.qml"));
    EXPECT_TRUE(DesktopWorkspaceState::pageSource(DesktopWorkspaceState::destinationIndex("analytics")).endsWith("AnalyticsDashboardScreen.qml"));
    // The lookup does not take every page's name: the feed page exists at index 7, yet "feed"
    // gives -1.
    EXPECT_EQ(DesktopWorkspaceState::destinationIndex("feed"), -1);
    // Indices 15 and 11 share one QML file. The view test below relies on this when it checks that
    // they still get separate pages.
    EXPECT_TRUE(DesktopWorkspaceState::pageSource(15).endsWith("TodayScreen.qml"));
    EXPECT_TRUE(DesktopWorkspaceState::pageSource(11).endsWith("TodayScreen.qml"));
}

// Every destination, the ones off the rail included, opens a screen that is in the module.
TEST(DesktopWorkspaceState, EveryDestinationHasAScreen) {
    for (int i = 0; i < kZqDestCount; ++i) {
        const QString source = DesktopWorkspaceState::pageSource(i);
        // The prefix must be there before the next line cuts it.
        ASSERT_TRUE(source.startsWith("qrc:")) << i;
        // QFile reads resources under ":/", not "qrc:/". Cutting three characters turns
        // "qrc:/Quarnhold/x.qml" into ":/Quarnhold/x.qml".
        EXPECT_TRUE(QFile::exists(source.mid(3))) << i << " " << source.toStdString();
    }
    // One past the last destination gives an empty source, not a fallback page.
    EXPECT_TRUE(DesktopWorkspaceState::pageSource(kZqDestCount).isEmpty());
}

TEST(DesktopWorkspaceView, BuildsAPageOnItsFirstVisitAndKeepsItAlive) {
    auto &shell = DesktopShellController::ensureRegistered();
    test::QmlHarness h;
    ASSERT_TRUE(h.load("shell/workspace/DesktopWorkspace.qml")) << h.errors().join('\n').toStdString();
    h.window()->resize(900, 600);
    auto page = [&](int i) { return h.find<QQuickItem>(QString("workspacePage_%1").arg(i)); };
    ASSERT_TRUE(page(0));
    // A page's slot exists from the start, but its item stays null until the destination is
    // visited. That null is how the test tells a page not yet built.
    auto loaded = [&](int i) { return page(i)->property("item").value<QQuickItem *>(); };

    ASSERT_TRUE(loaded(0)) << "the first destination (journal) is built at start";
    for (int i = 1; i < 18; ++i) EXPECT_EQ(loaded(i), nullptr) << i;

    QQuickItem *journal = loaded(0);
    journal->setProperty("objectName", "keptJournal");
    // These two visits build pages 11 and 15, which come from the same QML file.
    shell.go(ZqDest::reminders);
    shell.go(ZqDest::approvals);
    QQuickItem *activity = loaded(15);
    ASSERT_TRUE(activity);
    ASSERT_TRUE(loaded(11));
    EXPECT_NE(activity, loaded(11)) << "each destination gets its own page";
    shell.go(ZqDest::journal);
    // Compares pointers: an equal-looking page built anew would have lost its state and would fail
    // here.
    EXPECT_EQ(loaded(0), journal) << "the journal page was not rebuilt";
    EXPECT_EQ(loaded(15), activity);
    EXPECT_TRUE(page(0)->isVisible());
    EXPECT_FALSE(page(15)->isVisible());
    // A destination nobody has visited stays unbuilt, whatever was visited around it.
    EXPECT_EQ(loaded(5), nullptr);
}

TEST(DesktopWorkspaceView, AtStartUpThePageWaitsForTheApplicationWindowsFirstFrame) {
    DesktopShellController::ensureRegistered();
    // The application window, not yet drawn; the workspace shows in a window of its own here.
    QQuickWindow application;
    application.resize(200, 200);
    // Ties the first-frame wait to a window that has not been shown, so it cannot have drawn yet.
    // The window is declared before the harness and outlives the workspace.
    DesktopFirstFrames::instance().follow(&application);
    test::QmlHarness h;
    ASSERT_TRUE(h.load("shell/workspace/DesktopWorkspace.qml")) << h.errors().join('\n').toStdString();
    auto journal = [&] { return h.find<QQuickItem>("workspacePage_0")->property("item").value<QQuickItem *>(); };
    ASSERT_TRUE(h.find<QQuickItem>("workspacePage_0"));
    // Two frames in the harness window show that the page is held back by the application window
    // and not by a workspace that has yet to draw.
    ASSERT_TRUE(h.waitForFrames(2)) << "the workspace's own window draws";
    EXPECT_EQ(journal(), nullptr) << "no page before the application window's first frame";

    application.show();
    EXPECT_TRUE(test::waitUntil([&] { return journal() != nullptr; })) << "the page is made once that frame is drawn";
}

TEST(DesktopAgentThreads, RelativeTimes) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    struct Case {
        qint64 agoSeconds;
        QString text;
    };
    // Ages are rounded down to the largest whole unit: 90 seconds gives 1m, 3599 gives 59m, 86340
    // gives 23h, and six days and 23 hours give 6d. A time in the future, here by an hour, counts
    // as just now.
    const std::vector<Case> cases{{59, "just now"},       {90, "1m ago"},          {-3600, "just now"},
                                  {59 * 60 + 59, "59m ago"}, {3600, "1h ago"},     {23 * 3600 + 59 * 60, "23h ago"},
                                  {6 * 86400 + 23 * 3600, "6d ago"}};
    for (const Case &c : cases)
        EXPECT_EQ(DesktopAgentThreads::relative(Timestamp::fromMicros(now.micros() - c.agoSeconds * kSecond), now), c.text)
            << c.agoSeconds;
    // At exactly seven days the text changes from an age to a date.
    const Timestamp weekAgo = Timestamp::fromMicros(now.micros() - 7 * 86400 * kSecond);
    // The expected date is built with the current locale and local time zone, so the check holds
    // on machines set up differently. Dividing by 1000 turns microseconds into the milliseconds Qt
    // takes.
    const QString expected = QLocale().toString(QDateTime::fromMSecsSinceEpoch(weekAgo.micros() / 1000).date(), "d MMM");
    EXPECT_EQ(DesktopAgentThreads::relative(weekAgo, now), expected);
}

TEST(DesktopAgentThreads, RowsSkipSpecialistsAndNameBlankThreads) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    const Timestamp hourAgo = Timestamp::fromMicros(now.micros() - 3600 * kSecond);
    DesktopAgentThreads threads;
    // The selection is made before any row exists. It is kept by id and applied when the rows are
    // built.
    threads.select("b");
    // Five conversations give three rows. The specialist is left out by its chat kind, and the
    // second "b" is dropped in favour of the first, so the title stays "Board talk". The blank
    // title is replaced, and the board surface is named in the caption while the chat surface is
    // not.
    threads.show({thread("a", "  ", hourAgo, {}, {}, QString("home_agent")),
                  thread("s", "Specialist", hourAgo, QString("specialist")),
                  thread("b", "Board talk", hourAgo, {}, QString("board")),
                  thread("c", "Plain", hourAgo, {}, QString("chat")),
                  thread("b", "Board talk again", hourAgo)},
                 now);
    EXPECT_EQ(column(threads, &AgentThreadRow::id), QStringList({"a", "b", "c"}));
    EXPECT_EQ(column(threads, &AgentThreadRow::title), QStringList({"Untitled chat", "Board talk", "Plain"}));
    EXPECT_EQ(column(threads, &AgentThreadRow::caption), QStringList({"1h ago", "Board · 1h ago", "1h ago"}));
    EXPECT_TRUE(threads.threads().at(0).homeAgent);
    EXPECT_TRUE(threads.threads().at(1).selected);
    EXPECT_FALSE(threads.threads().at(2).selected);
    EXPECT_EQ(threads.selectedId(), "b");

    // One chat listed under its own id and its conversation's is one row.
    threads.show({thread("c_legacy_chat_8202431718493", "Notes", now), thread("chat_8202431718493", "Notes", hourAgo)}, now);
    // The ids share the ending chat_8202431718493, and that is enough to make them one chat. The
    // one listed first is kept, with its own id.
    EXPECT_EQ(column(threads, &AgentThreadRow::id), QStringList({"c_legacy_chat_8202431718493"}));

    threads.show({}, now);
    EXPECT_TRUE(threads.empty());
}

// A row's face is its own agent's; an object agent wears the primary's; an unknown agent, none.
TEST(DesktopAgentThreads, RowFaceFollowsTheThreadsAgent) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    const auto agent = [](const QString &id, const QString &kind, const QString &image) {
        AgentProfile p;
        p.id = id;
        p.name = id;
        p.kind = kind;
        p.imageUrl = image;
        return p;
    };
    const auto withAgent = [&](std::optional<QString> agentId, std::optional<QString> surface) {
        AgentChatConversation c = thread("t", "T", now, {}, surface);
        c.agentId = agentId;
        return c;
    };
    // A registry of its own keeps the shared one out of this test; rowFor uses the one it is
    // given.
    AgentRegistry registry(nullptr);
    // With no primary known, a thread without an agent id has no face to fall back on.
    EXPECT_FALSE(DesktopAgentThreads::rowFor(withAgent({}, {}), now, false, registry).hasAgent);

    registry.setPrimaryProfile(agent("primary", "personal", "https://h/nova.png"));
    registry.setProfiles({agent("primary", "personal", "https://h/nova.png"), agent("scout", "personal", "https://h/scout.png")});
    // The face comes from the agent id and the badge from the surface alone. So "gone_7", which
    // matches no profile, loses its face but keeps the board badge, and "scout" has a face with no
    // badge.
    const struct {
        std::optional<QString> agentId;
        std::optional<QString> surface;
        bool has;
        const char *face;
        const char *badge;
    } cases[] = {
        {{}, QString("board"), true, "https://h/nova.png", "board"},
        {QString("scout"), {}, true, "https://h/scout.png", ""},
        {QString("board"), QString("notes"), true, "https://h/nova.png", "notes"},
        {QString("gone_7"), QString("board"), false, "", "board"},
    };
    for (const auto &c : cases) {
        const AgentThreadRow row = DesktopAgentThreads::rowFor(withAgent(c.agentId, c.surface), now, false, registry);
        EXPECT_EQ(row.hasAgent, c.has) << row.faceUrl.toStdString();
        EXPECT_EQ(row.faceUrl, c.face);
        EXPECT_EQ(row.surface, c.badge);
    }
}

// In a real run the primary arrives on its own, after the list was shown and without the
// person's other profiles: a "primary" thread's row must take its face then.
TEST(DesktopAgentThreads, APrimaryThreadsRowTakesTheFaceWhenThePrimaryArrives) {
    const Timestamp now = platform::now();
    auto &registry = AgentRegistry::instance();
    // The shared registry may still hold agents from earlier tests, so it is emptied before the
    // list is shown.
    registry.clearPrimary();
    registry.setProfiles({});
    DesktopAgentThreads threads;
    AgentChatConversation primaryThread = thread("p", "Plans", now);
    // The two threads refer to the same agent in different ways: one by the word "primary", the
    // other by the agent's own id, which the registry does not know yet.
    primaryThread.agentId = QStringLiteral("primary");
    AgentChatConversation ownIdThread = thread("o", "Older", now);
    ownIdThread.agentId = QStringLiteral("nova_1");
    threads.show({primaryThread, ownIdThread}, now);
    ASSERT_EQ(threads.threads().count(), 2);
    EXPECT_FALSE(threads.threads().rows()[0].hasAgent);

    AgentProfile nova = AgentProfile::defaultPrimary();
    nova.id = QStringLiteral("nova_1");
    nova.imageUrl = QStringLiteral("https://h/nova.png");
    // show is not called again. The rows must be refreshed by the list itself when the registry
    // changes.
    registry.setPrimaryProfile(nova);
    for (const AgentThreadRow &row : threads.threads().rows()) {
        EXPECT_TRUE(row.hasAgent) << row.id.toStdString();
        EXPECT_EQ(row.faceUrl, "https://h/nova.png") << row.id.toStdString();
    }

    registry.clearPrimary();
    EXPECT_FALSE(threads.threads().rows()[0].hasAgent) << "the face goes with the primary";
}

// A narrow page closes the list by itself; widening brings it back unless the person closed it.
TEST(DesktopAgentSidebar, ANarrowPageClosesTheListUntilItWidensOrThePersonOpensIt) {
    auto &sidebar = DesktopAgentSidebar::instance();
    // The page is made wide before the list is shown, so the steps start from an open list with
    // room for it.
    sidebar.fitWidth(1200);
    sidebar.setVisible(true);
    enum Act { Width, Toggle, Hide };
    // The steps form one sequence, each starting from the state the last one left. Only going from
    // wide to narrow closes the list, with 700 counted as wide: 699 closes it and 700 brings it
    // back. Going from 460 to 450 is no such crossing, so a list the person opened there stays.
    // Hiding, even while narrow, cancels the return on widening.
    const struct {
        Act act;
        double width;
        bool shown;
        const char *why;
    } steps[] = {
        {Width, 460, false, "a narrow page closes it"},
        {Width, 1100, true, "widening brings it back"},
        {Width, 699, false, "just under the limit"},
        {Width, 700, true, "at the limit there is room"},
        {Width, 460, false, "closed again"},
        {Toggle, 0, true, "the person can open it while narrow"},
        {Width, 450, true, "a narrow page does not close what the person opened in it"},
        {Width, 1100, true, "still open once wide"},
        {Hide, 0, false, "the person closes it"},
        {Width, 460, false, ""},
        {Width, 1100, false, "what the person closed stays closed"},
        {Toggle, 0, true, ""},
        {Width, 460, false, ""},
        {Hide, 0, false, "closed by the person while narrow"},
        {Width, 1100, false, "so it stays closed when wide"},
        {Toggle, 0, true, ""},
        {Width, 460, false, ""},
        {Width, 0, false, "a page not laid out yet changes nothing"},
    };
    int changes = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&sidebar, &DesktopAgentSidebar::visibleChanged, [&changes] { ++changes; });
    // The running state is read from the sidebar and not assumed, so the first step is compared
    // with the real start.
    bool last = sidebar.visible();
    int expectedChanges = 0;
    for (const auto &step : steps) {
        if (step.act == Width) sidebar.fitWidth(step.width);
        else if (step.act == Toggle) sidebar.toggle();
        else sidebar.hide();
        EXPECT_EQ(sidebar.visible(), step.shown) << step.why << " (" << step.width << ")";
        // The expected count grows only when the state really changed. The first step closes the
        // list and makes it 1; the final width of 0 must add nothing.
        if (sidebar.visible() != last) ++expectedChanges;
        last = sidebar.visible();
        EXPECT_EQ(changes, expectedChanges) << "one signal per change: " << step.why;
    }
    // The slot refers to a local counter, and the sidebar outlives this test, so the connection
    // must end before the function returns.
    QObject::disconnect(counting);
    sidebar.fitWidth(1200);
    sidebar.setVisible(true);
}

TEST(DesktopAgentSidebar, HistoryButtonTogglesOutsideTheDockOnly) {
    auto &sidebar = DesktopAgentSidebar::instance();
    sidebar.setVisible(true);
    // True means the press was left to the dock's history dialog, so the list keeps its state.
    // False means the sidebar handled the press by toggling itself.
    EXPECT_TRUE(sidebar.handleHistoryButton(true)) << "the dock shows the history dialog";
    EXPECT_TRUE(sidebar.visible());
    EXPECT_FALSE(sidebar.handleHistoryButton(false));
    EXPECT_FALSE(sidebar.visible());
    sidebar.handleHistoryButton(false);
    EXPECT_TRUE(sidebar.visible());
    sidebar.hide();
    EXPECT_FALSE(sidebar.visible());
    // Leaves the shared sidebar shown for whichever test runs next.
    sidebar.setVisible(true);
}
