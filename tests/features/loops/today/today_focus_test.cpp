/*
 * Checks how a Today page takes up a focus target from the controller: it finds the card, opens
 * the group that hides it, highlights it for a while, and falls back to the request or a "gone"
 * text when the card does not arrive. The fixture registers a controller, replaces the clock with
 * a manual one and records detail sheets instead of opening them. Tests set loops on the
 * controller, call focusApproval and advance time, then read the page, and in some cases a desk
 * attached to it through setPageState. The last tests also cover the archive list and long lists
 * made page by page.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/loop_card_detail.h"
#include "features/loops/today/today_board_state.h"
#include "features/loops/today/today_screen_state.h"
#include "services/requests/action_required_item.h"
#include "platform/registry/registry.h"
#include "services/agent/runs/contract_tables.h"
#include "platform/time/clock.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// The texts a page's signal carried, in order.
template <class Signal>
std::shared_ptr<QStringList> record(TodayScreenState &page, Signal signal) {
    // The lambda holds its own share of the list, so the list stays valid for as long as either
    // the connection or the test needs it.
    auto seen = std::make_shared<QStringList>();
    QObject::connect(&page, signal, [seen](const QString &text) { *seen << text; });
    return seen;
}

// A page over a registered controller, a manual clock, and the detail routing recorded.
class TodayFocus : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    std::shared_ptr<LoopsController> controller = std::make_shared<LoopsController>();
    // Filled by the openSheet hook as "sheet:" plus the event id; a test that reuses the fixture
    // for several cases clears it between them.
    QStringList opened;
    // The event ids that findEvent reports as still waiting; any other id comes back as an empty
    // optional.
    QList<QString> pendingEvents;

    void SetUp() override {
        platform::Registry::instance().put(controller);
        LoopCardDetail::HooksForTesting h;
        // The id is taken by value so that the coroutine frame owns its copy.
        h.findEvent = [this](QString id) -> QCoro::Task<std::optional<ActionRequiredItem>> {
            std::optional<ActionRequiredItem> hit;
            if (pendingEvents.contains(id)) {
                hit.emplace();
                hit->eventId = id;
            }
            co_return hit;
        };
        h.openSheet = [this](ActionRequiredItem item) -> QCoro::Task<> {
            opened << "sheet:" + item.eventId;
            co_return;
        };
        LoopCardDetail::setHooksForTesting(std::move(h));
    }
    void TearDown() override {
        // The hooks capture this fixture, so they are replaced before it is destroyed; left in
        // place they would point at a dead object in the next test.
        LoopCardDetail::setHooksForTesting({});
        platform::Registry::instance().remove<LoopsController>();
    }

    // The cast comes before the multiplication because the product soon outgrows a 32-bit int: the
    // 100 minutes used by card() are 6,000,000,000 microseconds.
    std::string minutesBack(int m) {
        return Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - std::int64_t(m) * 60'000'000))->toStdString();
    }
    // Top-level keys in extra replace the defaults, which is how asking() sets its own created_at.
    // A nested object such as run is put in whole.
    LoopPtr card(const QString &id, Json extra = Json::object()) {
        Json doc = {{"text", "Do " + id.toStdString()}, {"created_at", minutesBack(100)}};
        doc.update(extra);
        return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
    }
    // The card is created one minute before it asks: asking("w3", 4) was created five minutes ago
    // and asked four minutes ago.
    LoopPtr asking(const QString &id, int minutes) {
        return card(id, {{"created_at", minutesBack(minutes + 1)},
                         {"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Which?"}, {"asked_at", minutesBack(minutes)}}}});
    }
    // Runs the timers due now without moving the clock, then lets Qt deliver what they posted. A
    // page built after focusApproval needs this before it takes up the target.
    void settle() {
        clock->runDue();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds d) {
        clock->advance(d);
        settle();
    }
};

} // namespace

TEST_F(TodayFocus, ACardPresentAtOnceIsFocusedTwiceThenTheHighlightEnds) {
    controller->_setLoops({card("a"), card("b", {{"source_ref", "draft:e1"}})});
    // The target is set before any page exists, so the controller has to hold it until one takes
    // it up.
    controller->focusApproval("e1");
    TodayScreenState page;
    const auto intoView = record(page, &TodayScreenState::bringIntoView);
    EXPECT_EQ(page.focusId(), "") << "taken up after the first frame";
    settle();
    EXPECT_EQ(page.focusId(), "b");
    EXPECT_FALSE(controller->focusTarget()) << "the target is consumed";
    EXPECT_EQ(*intoView, QStringList{"b"});
    EXPECT_EQ(page.rowIndexOf("b"), 1);
    EXPECT_EQ(page.rowIndexOf("missing"), -1);

    advance(500ms);
    EXPECT_EQ(intoView->size(), 2) << "the first tick tries once more and succeeds";
    // The second try came at 500 ms and the highlight lasts 3500 ms from there, so it is still on
    // at 3999 ms and ends at 4000 ms. Counted from the first try it would already be over here.
    advance(3499ms);
    EXPECT_EQ(page.focusId(), "b") << "the highlight counts from the second try";
    advance(1ms);
    EXPECT_EQ(page.focusId(), "");
    advance(2s);
    EXPECT_EQ(intoView->size(), 2) << "the attempts stopped";
    EXPECT_EQ(opened, QStringList{}) << "a target with an event opens nothing by itself";
}

// Each group opens exactly when the list layout would hide the card; flags are never cleared.
TEST_F(TodayFocus, OpensOnlyTheGroupThatHidesTheCard) {
    struct Case {
        const char *name;
        QList<LoopPtr> cards;
        QString target;
        int liveRunsForTesting;
        TodayScreenState::Open open;
    };
    // The asks run from newest to oldest, which puts w3 in the fourth place, the first one the
    // closed waiting group hides.
    const QList<LoopPtr> fourAsks{asking("w0", 1), asking("w1", 2), asking("w2", 3), asking("w3", 4)};
    const QList<LoopPtr> fiveNext{card("u0"), card("u1"), card("u2"), card("u3"), card("u4")};
    const auto working = [&](const QString &id) { return card(id, {{"assignee", "primary"}, {"run", {{"status", "running"}, {"updated_at", minutesBack(0)}}}}); };
    // The open flags stand in the order waiting, working, up next. A closed group shows three
    // waiting cards and four up next, so w2 and u3 open nothing while w3 and u4 do. Live runs take
    // places ahead of the working card: with two of them r0 is third and visible, with three it is
    // fourth and hidden.
    const QList<Case> cases = {
        {"waiting at 3", fourAsks, "w3", 0, {true, false, false}},
        {"waiting at 2", fourAsks, "w2", 0, {}},
        {"up next at 4", fiveNext, "u4", 0, {false, false, true}},
        {"up next at 3", fiveNext, "u3", 0, {}},
        {"working at 0 with three live runs", {working("r0")}, "r0", 3, {false, true, false}},
        {"working at 0 with two live runs", {working("r0")}, "r0", 2, {}},
    };
    for (const Case &c : cases) {
        controller->_setLoops(c.cards);
        // The count is captured by value, so the stored function does not refer to the loop's
        // case.
        controller->liveRunsForTesting = [n = c.liveRunsForTesting] {
            QList<AgentRunInfo> runs;
            for (int i = 0; i < n; ++i) {
                AgentRunInfo r;
                r.id = QStringLiteral("live%1").arg(i);
                r.conversationId = QStringLiteral("chat%1").arg(i);
                r.title = QStringLiteral("Chat %1").arg(i);
                runs << r;
            }
            return runs;
        };
        // A new page for each case, since a flag opened by one case would stay set for the next.
        TodayScreenState page;
        settle();
        ASSERT_EQ(controller->liveSessions().size(), c.liveRunsForTesting) << c.name;
        // The page already exists here, so it takes up the target at once and the checks need no
        // settle.
        controller->focusApproval({}, c.target);
        EXPECT_EQ(page.focusId(), c.target) << c.name;
        EXPECT_EQ(page.open().waiting, c.open.waiting) << c.name;
        EXPECT_EQ(page.open().working, c.open.working) << c.name;
        EXPECT_EQ(page.open().upNext, c.open.upNext) << c.name;
        EXPECT_GE(page.rowIndexOf(c.target), 0) << c.name << ": the opened group shows the tile";
    }
}

TEST_F(TodayFocus, TheDeskOpensItsOwnGroupForTheFocusedCard) {
    controller->_setLoops({asking("w0", 1), asking("w1", 2), asking("w2", 3), asking("w3", 4)});
    TodayScreenState page;
    TodayBoardState desk;
    desk.setPageState(&page);
    desk.setAvailableHeight(400);  // three waiting tiles fit
    settle();
    // Rows are looked up by key, "card:" plus the card id; a negative index means that the group
    // has no tile for it.
    const auto waitingShows = [&](const QString &id) {
        return static_cast<platform::KeyedListModelBase *>(desk.waiting())->indexOf("card:" + id) >= 0;
    };
    ASSERT_FALSE(waitingShows("w3"));
    controller->focusApproval({}, "w2");
    EXPECT_FALSE(waitingShows("w3")) << "a shown card opens nothing";
    controller->focusApproval({}, "w3");
    EXPECT_TRUE(waitingShows("w3"));

    // "Show less" on a group held open by the focused card leaves it open while the card is
    // focused; once the focus ends the group closes, as its own flag was left unset.
    const auto moreText = [&] {
        // The row that folds or unfolds the group has a key of its own. An empty text means there
        // is no such row.
        auto *m = static_cast<TodayRowsModel *>(desk.waiting());
        const int at = m->indexOf("more:waiting");
        return at < 0 ? QString() : m->at(at).title;
    };
    EXPECT_EQ(moreText(), ActivityContract::word(QStringLiteral("showLess")));
    desk.toggleGroup("waiting");
    EXPECT_TRUE(waitingShows("w3")) << "the focused card stays in sight";
    // Steps until the highlight ends, for at most 20 × 500 ms = 10 s, so a focus that never ends
    // fails the assert instead of looping forever.
    for (int i = 0; i < 20 && !page.focusId().isEmpty(); ++i) advance(500ms);
    ASSERT_EQ(page.focusId(), "");
    EXPECT_FALSE(waitingShows("w3"));
    // Four cards ask and three fit, which leaves one.
    EXPECT_EQ(moreText(), "Show 1 more");
}

// Beside Up next on a narrow desk, Working now is compact and holds its pinned few; a focused
// card past them opens it there too.
// Done today opened beside the groups: on a narrow desk (a 1000×700 window) the panel gives up
// width so that the two narrow groups keep room for a card's title and "Start task", and a desk
// wide enough only while the panel is folded stops putting three groups side by side.
TEST_F(TodayFocus, OpeningDoneTodayLeavesTheGroupsTheirRoom) {
    TodayScreenState page;
    TodayBoardState desk;
    desk.setPageState(&page);
    desk.setAvailableHeight(700);
    // Whether the desk is wide follows the room left beside the panel: 1000 − 44 and 1256 − 300
    // both leave 956 and are wide, while 1000 − 300 leaves 700 and is not. The open panel takes
    // 300 where it can and shrinks to 296 at 900 and to 200 at 768. One desk runs through the
    // cases in order, so each setter must bring both results up to date.
    const struct {
        int width;
        bool open;
        int rail;
        bool wide;
    } cases[] = {{768, false, 44, false}, {768, true, 200, false}, {900, true, 296, false},
                 {1000, false, 44, true}, {1000, true, 300, false}, {1256, true, 300, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        desk.setAvailableWidth(c.width);
        desk.setDonePanelOpen(c.open);
        EXPECT_EQ(desk.doneRailWidth(), c.rail) << c.open;
        EXPECT_EQ(desk.wide(), c.wide) << c.open;
    }
}

TEST_F(TodayFocus, ANarrowDeskPinsWorkingNowToItsCompactLimit) {
    QList<LoopPtr> running;
    // Each run started a minute before the previous one, which fixes the order r0 to r5 that the
    // checks at the limit depend on.
    for (int i = 0; i < 6; ++i) running << card(QStringLiteral("r%1").arg(i),
                        {{"run", {{"status", "running"}, {"started_at", minutesBack(5 + i)}, {"updated_at", minutesBack(0)}}}});
    controller->_setLoops(running);
    TodayScreenState page;
    TodayBoardState desk;
    desk.setPageState(&page);
    desk.setAvailableHeight(700);
    settle();
    auto *working = static_cast<platform::KeyedListModelBase *>(desk.working());
    const auto shows = [&](const QString &id) { return working->indexOf("card:" + id) >= 0; };
    // The limit is read from the contract so that the test follows a change to it. It must stay
    // below the six cards, or nothing would be hidden; with a limit of n, the last pinned card is
    // r(n−1) and r(n) is the first one left out.
    const int pinned = ActivityContract::limit(QStringLiteral("workingPinned"));
    ASSERT_LT(pinned, 6);
    ASSERT_EQ(controller->snapshot()->workingNow().size(), 6);
    ASSERT_TRUE(desk.mainBoard());
    desk.setAvailableWidth(1200);
    EXPECT_TRUE(desk.wide());
    EXPECT_TRUE(shows("r5")) << "the wide group fits eight";
    desk.setAvailableWidth(800);
    EXPECT_FALSE(desk.wide());
    EXPECT_TRUE(shows(QStringLiteral("r%1").arg(pinned - 1)));
    EXPECT_FALSE(shows(QStringLiteral("r%1").arg(pinned)));
    EXPECT_GE(working->indexOf("more:working"), 0);
    controller->focusApproval({}, "r5");
    EXPECT_TRUE(shows("r5"));
}

TEST_F(TodayFocus, ACardNamedOnlyByIdOpensItsDetailOnceItArrives) {
    TodayScreenState page;
    const auto runSheet = record(page, &TodayScreenState::runSheetRequested);
    // No card has this id yet, so the page keeps looking every 500 ms. The card arrives at 1000 ms
    // and is found at 1500 ms. As the target names no event, focusing it also asks for the run
    // sheet, once.
    controller->focusApproval({}, "job");
    advance(1000ms);
    EXPECT_EQ(page.focusId(), "");
    controller->_setLoops({card("job", {{"assignee", "primary"}, {"run", {{"status", "queued"}}}})});
    EXPECT_EQ(page.focusId(), "") << "found on the next tick, not before";
    advance(500ms);
    EXPECT_EQ(page.focusId(), "job");
    EXPECT_EQ(*runSheet, QStringList{"job"}) << "its detail opens after it is focused";
    advance(500ms);
    EXPECT_EQ(runSheet->size(), 1) << "the target was consumed";
}

TEST_F(TodayFocus, ACardThatNeverArrivesFallsBackToItsRequestOrSaysItIsGone) {
    struct Case {
        const char *name;
        QString event, review;
        QList<QString> pending;
        QString opened;
        bool gone;
    };
    // In the last case e9 is still pending, yet the target names only a review, so no sheet may
    // open for it.
    const QList<Case> cases = {
        {"its request still waits", "e9", {}, {"e9"}, "sheet:e9", false},
        {"its request was answered", "e9", {}, {}, "", true},
        {"a review no longer pending", {}, "r1", {"e9"}, "", true},
    };
    for (const Case &c : cases) {
        opened.clear();
        pendingEvents = c.pending;
        controller->_setLoops({card("other")});
        TodayScreenState page;
        const auto toast = record(page, &TodayScreenState::toast);
        controller->focusApproval(c.event, {}, c.review);
        // The page gives up at 12.5 s; the two steps check the last millisecond before that and
        // the moment itself.
        advance(12499ms);
        EXPECT_TRUE(opened.isEmpty() && toast->isEmpty()) << c.name << ": still trying";
        advance(1ms);
        EXPECT_EQ(opened.join(','), c.opened) << c.name;
        EXPECT_EQ(*toast, c.gone ? QStringList{TodayScreenState::goneText()} : QStringList{}) << c.name;
        EXPECT_FALSE(controller->focusTarget()) << c.name;
    }

    // The page goes away during the attempts: nothing opens, nothing is said.
    opened.clear();
    // The request is pending on purpose: a page that outlived its block would open the sheet once
    // the 12.5 s were over, and 2 s + 15 s goes well past that.
    pendingEvents = {"e9"};
    {
        TodayScreenState page;
        controller->focusApproval("e9");
        advance(2s);
    }
    advance(15s);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(TodayFocus, TheArchiveListsArchivedCardsOrSaysThereAreNone) {
    controller->_setLoops({card("open")});
    TodayScreenState page;
    EXPECT_EQ(page.archivedRows()->rowCount(), 0);
    EXPECT_EQ(page.archivedEmpty(), "No archived cards in this view.");
    // The page built before this change must pick it up by itself; the text for an empty archive
    // goes away as soon as there is a row.
    controller->_setLoops({card("open"), card("gone", {{"state", "done"}, {"filed", true}, {"closed_at", minutesBack(5)}})});
    ASSERT_EQ(page.archivedRows()->rowCount(), 1);
    EXPECT_EQ(page.archivedRows()->data(page.archivedRows()->index(0), Qt::UserRole + 6).toString(), "gone");
    EXPECT_EQ(page.archivedEmpty(), "");
}

// A card far down a long list has its tile made once it is focused, in the list layout and on
// the desk, while the rest of the list waits for its pages.
TEST_F(TodayFocus, AFocusedCardFarDownALongListIsMade) {
    QList<LoopPtr> cards;
    // Ids are padded to three digits, u000 to u199. The higher sort_order comes first, so u000
    // with 1000 leads the list and u150 with 850 lies past the first page.
    for (int i = 0; i < 200; ++i) cards << card(QStringLiteral("u%1").arg(i, 3, 10, QLatin1Char('0')), {{"sort_order", 1000 - i}});
    controller->_setLoops(cards);
    TodayScreenState page;
    TodayBoardState board;
    board.setPageState(&page);
    settle();
    // A reference to the board's live model, so the lookups after the focus see the rows added by
    // it. Keys here are "row_" plus the card id.
    const auto &upNext = *static_cast<TodayRowsModel *>(board.upNext());
    ASSERT_GE(upNext.indexOf("row_u000"), 0);
    EXPECT_LT(upNext.indexOf("row_u150"), 0) << "past the first page";
    controller->focusApproval({}, "u150");
    EXPECT_EQ(page.focusId(), "u150");
    EXPECT_GE(page.rowIndexOf("u150"), 0);
    EXPECT_GE(upNext.indexOf("row_u150"), 0);
    EXPECT_LT(upNext.indexOf("row_u199"), 0) << "made down to the focused card, not to the end";
}
