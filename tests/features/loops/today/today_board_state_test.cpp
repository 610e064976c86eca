/*
 * Checks how the Today board groups cards into rows and columns and what a drag, a drop, a scroll
 * or the composer does to them. The row builders, limits and column rules are static functions,
 * tested on hand-made cards or on a controller's snapshot under a manual clock. The drop, paging
 * and live column tests sign a person in, keep cards in a test store, and join a page state to a
 * board state; drops return before their writes are done, so those tests let the event loop run
 * before reading back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <functional>

#include "signed_in_cloud.h"

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/card_cache.h"
#include "features/loops/today/today_board_state.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/agent/runs/contract_tables.h"

using namespace qh;

namespace {

// Cards are made by parsing a document, as stored ones are, so a test names just the fields it
// cares about. A missing text is filled in from the id.
LoopPtr boardCard(const QString &id, Json doc = Json::object()) {
    if (!doc.contains("text")) doc["text"] = "Do " + id.toStdString();
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

// Turns a pair of neighbours into one string, with a dash for a side that has none: "-|a" is a
// place above a, "c|-" one below c.
QString pairText(const std::pair<LoopPtr, LoopPtr> &p) {
    return (p.first ? p.first->id : QStringLiteral("-")) + QLatin1Char('|') + (p.second ? p.second->id : QStringLiteral("-"));
}

// Comparing row ids as one list checks which rows exist and in what order at the same time, and a
// failure prints the whole order.
QStringList rowKeys(const std::vector<TodayRow> &rows) {
    QStringList out;
    for (const TodayRow &r : rows) out << r.id;
    return out;
}

} // namespace

TEST(TodayBoardDrag, OnlyCardsThePersonMayMoveArePickedUp) {
    struct Case {
        const char *name;
        QString id;
        Json doc;
        bool draggable;
    };
    // The finished run shows that having a run does not hold a card in place; the status of the
    // run does.
    const QList<Case> cases = {
        {"a plain task", "t", {}, true},
        {"a task with a finished run", "f", {{"run", {{"status", "done"}}}}, true},
        {"a card made from a request", "ar_ev_1", {}, false},
        {"a queued run", "q", {{"run", {{"status", "queued"}}}}, false},
        {"a running run", "r", {{"run", {{"status", "running"}}}}, false},
        {"a run waiting for the editor", "e", {{"run", {{"status", "waiting_for_editor"}}}}, false},
        {"a run asking a question", "n", {{"run", {{"status", "needs_input"}, {"needs_kind", "question"}}}}, false},
        {"an archived card", "a", {{"filed", true}}, false},
    };
    for (const Case &c : cases) EXPECT_EQ(TodayBoardState::draggable(*boardCard(c.id, c.doc)), c.draggable) << c.name;
}

TEST(TodayBoardDrag, HandOrderFindsTheNeighboursOfTheSlot) {
    // The slot is a gap in the list as shown, with the dragged card still in it: 0 is above a, 3
    // is below c. The dragged card itself is never its own neighbour. Moving b to slot 2 means the
    // gap between b and c, and with b passed over the answer is a and c.
    const QList<LoopPtr> shown{boardCard("a"), boardCard("b"), boardCard("c")};
    struct Case {
        const char *name;
        QString id;
        int slot;
        QString expected;
    };
    const QList<Case> cases = {
        {"a newcomer above the first", "x", 0, "-|a"},
        {"a newcomer below the last", "x", 3, "c|-"},
        {"a newcomer between", "x", 2, "b|c"},
        {"the first moved down one", "a", 2, "b|c"},
        {"the gap just under itself keeps its neighbours", "b", 2, "a|c"},
        {"the last moved to the top", "c", 0, "-|a"},
        {"a slot past the end is clamped", "a", 9, "c|-"},
    };
    for (const Case &c : cases) EXPECT_EQ(pairText(TodayBoardState::neighbours(shown, c.id, c.slot)), c.expected) << c.name;
    // With its one card left out the list is empty, so neither side has a neighbour.
    EXPECT_EQ(pairText(TodayBoardState::neighbours({boardCard("only")}, "only", 1)), "-|-") << "alone in its list";
}

TEST(TodayBoardDrag, ZonesFindTheSnapshotColumnOrTheBuiltInOne) {
    // The column's id differs from its rule on purpose, so the result shows which was used:
    // "today" finds this column by its rule, "now" falls back to a built-in column whose id is the
    // rule, and an unknown rule gives no column.
    BoardColumn mine{"col_today", "My today", "today"};
    EXPECT_EQ(TodayBoardState::columnFor({mine}, "today")->id, "col_today");
    EXPECT_EQ(TodayBoardState::columnFor({mine}, "now")->id, "now");
    EXPECT_FALSE(TodayBoardState::columnFor({}, "nothing"));
}

TEST(TodayBoardGroups, LimitsFollowTheDeskHeight) {
    // The expected values are taken from the contract table where the limit comes from there, so
    // the test follows the table instead of repeating it.
    const int phone = ActivityContract::limit(QStringLiteral("phonePinned"));
    // 612 / 70 is about 8.7 and is cut down to 8 whole tiles. A desk of 100 would hold less than
    // three, so the floor of 3 applies.
    EXPECT_EQ(TodayBoardState::workingLimit(700, false), 8) << "612 / 70";
    EXPECT_EQ(TodayBoardState::workingLimit(100, false), 3);
    EXPECT_EQ(TodayBoardState::workingLimit(700, true), ActivityContract::limit(QStringLiteral("workingPinned")));
    // The waiting limit never falls below the phone's, which is why the low desk gives exactly
    // that value.
    EXPECT_EQ(TodayBoardState::waitingLimit(700), std::max(phone, 4));
    EXPECT_EQ(TodayBoardState::waitingLimit(100), phone);
}

// The manual clock is declared before the controller, so it is already in force when the
// controller is made and is still there when the controller goes.
class TodayBoardRows : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    LoopsController controller;

    // The minutes are widened to 64 bits before the multiplication. In 32 bits the product of
    // microseconds would overflow from 36 minutes on, and the tests go back 600.
    std::string minutesBack(int m) {
        return Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - std::int64_t(m) * 60'000'000))->toStdString();
    }
    // The card is created one minute before its question, so the question never comes before the
    // card that asks it.
    LoopPtr waiting(const QString &id, int minutes) {
        return boardCard(id, {{"created_at", minutesBack(minutes + 1)},
                         {"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Which one?"}, {"asked_at", minutesBack(minutes)}}}});
    }
};

TEST_F(TodayBoardRows, UpNextAlwaysHasItsThreeSectionsAndDropLinesOnlyWhileDragging) {
    controller._setLoops({});
    TodayBoardState::Flags flags;
    EXPECT_EQ(rowKeys(TodayBoardState::upNextRows(*controller.snapshot(), flags, clock->now())),
              (QStringList{"label_today", "label_later", "label_anytime"}));

    // Dragging adds the drop lines for empty sections. The Today section takes two of them, one
    // for starting now and one for today.
    flags.dragging = true;
    EXPECT_EQ(rowKeys(TodayBoardState::upNextRows(*controller.snapshot(), flags, clock->now())),
              (QStringList{"label_today", "zone_now", "zone_today", "label_later", "zone_later", "label_anytime", "zone_anytime"}));

    // The card has no due time and so belongs to Anytime. Its row takes the place of zone_anytime,
    // while the two empty sections keep their drop lines.
    controller._setLoops({boardCard("u1", {{"created_at", minutesBack(10)}})});
    const std::vector<TodayRow> rows = TodayBoardState::upNextRows(*controller.snapshot(), flags, clock->now());
    EXPECT_EQ(rowKeys(rows), (QStringList{"label_today", "zone_now", "zone_today", "label_later", "zone_later", "label_anytime", "row_u1"}))
        << "a section with cards has no empty drop line";
    EXPECT_EQ(rows.back().group, "anytime");
    EXPECT_EQ(rows[0].title, "Today");
    EXPECT_TRUE(rows[0].first);
    // Index 3 is label_later, after label_today and its two drop lines. Just the topmost label is
    // marked as first.
    EXPECT_FALSE(rows[3].first);
}

namespace {
// Rows such as labels and drop lines carry no card id, so they are not counted as tiles.
int tilesOf(const std::vector<TodayRow> &rows) {
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const TodayRow &r) { return !r.cardId.isEmpty(); }));
}
} // namespace

// A page of a list is the whole list's rows up to its page-th tile, each as the whole list makes
// it (a stack's ends and dividers included); a page past the list's end is the whole list.
TEST_F(TodayBoardRows, APageIsTheWholeListUpToItsLastTile) {
    // Each list gets more cards than the middle page size of 45, so that page is a real cut in
    // every one of them.
    QList<LoopPtr> cards;
    for (int i = 0; i < 70; ++i) cards << waiting(QStringLiteral("w%1").arg(i), i + 1);
    for (int i = 0; i < 130; ++i) cards << boardCard(QStringLiteral("a%1").arg(i), {{"created_at", minutesBack(i + 1)}});
    // Three days ahead puts these cards clearly into Later. A day is 86,400,000,000 microseconds,
    // which needs the 64-bit literal.
    const std::string later = Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() + 3 * 86'400'000'000LL))->toStdString();
    for (int i = 0; i < 40; ++i)
        cards << boardCard(QStringLiteral("l%1").arg(i), {{"state", "scheduled"}, {"due_at", later}, {"created_at", minutesBack(i + 1)}});
    // Eighty cards share five closing times, so a page must order equal times exactly as the whole
    // list does or the comparison below fails.
    for (int i = 0; i < 80; ++i)
        cards << boardCard(QStringLiteral("d%1").arg(i), {{"state", "done"}, {"closed_at", minutesBack(i % 5)}, {"created_at", minutesBack(600)}});
    controller._setLoops(cards);
    // The snapshot is held here because the row builders below read it by reference for the rest
    // of the test.
    const std::shared_ptr<const ActivitySnapshot> snap = controller.snapshot();
    const platform::Timestamp now = clock->now();
    // Opened, the waiting list is no longer cut at its own limit, so the page is the one thing
    // that shortens it.
    TodayBoardState::Flags open;
    open.waitingExpanded = true;
    TodayBoardState::Flags dragging;
    dragging.dragging = true;
    struct Case {
        const char *name;
        std::function<std::vector<TodayRow>(TodayBoardState::Page)> rows;
    };
    // Each entry wraps one row builder so that it takes nothing but a page. An empty page asks for
    // the whole list, which then serves as the model for the cut ones.
    const QList<Case> cases = {
        {"waiting, opened", [&](TodayBoardState::Page p) { return TodayBoardState::waitingRows(*snap, open, 600, now, nullptr, p); }},
        {"up next", [&](TodayBoardState::Page p) { return TodayBoardState::upNextRows(*snap, {}, now, nullptr, p); }},
        {"up next while dragging", [&](TodayBoardState::Page p) { return TodayBoardState::upNextRows(*snap, dragging, now, nullptr, p); }},
        {"done", [&](TodayBoardState::Page p) { return TodayBoardState::doneRows(*snap, now, nullptr, p); }},
        {"a column", [&](TodayBoardState::Page p) {
             return TodayBoardState::columnCardRows(BoardColumn{"x", "X", "custom"}, snap->deskAnytime(), now, nullptr, p);
         }},
    };
    for (const Case &c : cases) {
        const std::vector<TodayRow> all = c.rows({});
        const int total = tilesOf(all);
        ASSERT_GT(total, 3) << c.name;
        // The sizes cover the shortest page, one in the middle, one tile short of the end, exactly
        // the end, and past it. The last two must both give the whole list.
        for (const int page : {1, 45, total - 1, total, total + 5}) {
            // Starting from true means that a false for a whole list has been written by the call
            // and is not just the initial value.
            bool cut = true;
            const std::vector<TodayRow> paged = c.rows({page, &cut});
            std::vector<TodayRow> expected;
            int tiles = 0;
            // Copies rows until the page is full and stops before whatever follows the last tile,
            // so a label behind the cut is left out. When the page covers the list, no row is
            // dropped, not even one that comes after the last tile.
            for (const TodayRow &r : all) {
                if (page < total && tiles == page) break;
                expected.push_back(r);
                if (!r.cardId.isEmpty()) ++tiles;
            }
            EXPECT_EQ(rowKeys(paged), rowKeys(expected)) << c.name << ", page of " << page;
            // This compares whole rows, not just their ids. The tile at a cut keeps the ends and
            // divider it has in the full list, so showing the next page does not change rows
            // already there.
            EXPECT_TRUE(paged == expected) << c.name << ", page of " << page << ": each row as the whole list makes it";
            EXPECT_EQ(cut, page < total) << c.name << ", page of " << page;
        }
    }
}

// How each list joins its tiles decides the frame: stacked lists curve their ends, a column's
// cards and Up next's rows sit flat, and a cached tile follows a change of joining.
TEST_F(TodayBoardRows, EachListGivesItsTilesTheirPlaceInTheStack) {
    const QList<LoopPtr> cards{boardCard("a", {{"created_at", minutesBack(3)}}), boardCard("b", {{"created_at", minutesBack(2)}}),
                               boardCard("c", {{"created_at", minutesBack(1)}})};
    controller._setLoops(cards);
    // Spells out each tile's place as five characters: slotted, flat, first, last and divider,
    // with a dash for each that is not set. "s--Ld" is a slotted tile that ends its stack and has
    // a divider. Rows without a card are passed over.
    const auto slotsOf = [](const std::vector<TodayRow> &rows) {
        QStringList out;
        for (const TodayRow &r : rows)
            if (!r.cardId.isEmpty())
                out << QStringLiteral("%1%2%3%4%5").arg(r.slotted ? "s" : "-", r.flat ? "f" : "-", r.first ? "F" : "-",
                                                         r.last ? "L" : "-", r.divider ? "d" : "-");
        return out;
    };
    // Hands the same cards straight to the row builder, so the joining is the one thing that
    // differs between results.
    const auto joined = [&](TileSlots how) {
        std::vector<TodayRow> rows;
        TodayScreenState::appendCardRows(rows, cards, clock->now(), how, [](TodayRow &) {});
        return slotsOf(rows);
    };
    EXPECT_EQ(joined(TileSlots::none), (QStringList{"-----", "-----", "-----"}));
    EXPECT_EQ(joined(TileSlots::stacked), (QStringList{"s-F--", "s---d", "s--Ld"}));
    EXPECT_EQ(slotsOf(TodayBoardState::columnCardRows(BoardColumn{"x", "X", "custom"}, cards, clock->now())),
              (QStringList{"sfF--", "sf--d", "sf-Ld"}));
    EXPECT_EQ(slotsOf(TodayBoardState::upNextRows(*controller.snapshot(), {}, clock->now())),
              (QStringList{"sf---", "sf--d", "sf--d"}))
        << "Up next rows have no ends and a divider under the first";

    // The fixed stamp keeps everything but the joining the same between the two calls, so a
    // rebuilt tile can be due to that change alone.
    CardWidgetCache cache;
    cache.setStampSourceForTesting([] { return QStringLiteral("light"); });
    std::vector<TodayRow> rows;
    TodayScreenState::appendCardRows(rows, cards, clock->now(), TileSlots::stacked, [](TodayRow &) {}, TileTimeBlock::full, &cache, "t");
    // The builder appends to the rows it is given. Emptying them here leaves the cache filled, so
    // the next call finds the stacked tiles under the same key.
    rows.clear();
    TodayScreenState::appendCardRows(rows, cards, clock->now(), TileSlots::column, [](TodayRow &) {}, TileTimeBlock::full, &cache, "t");
    EXPECT_EQ(slotsOf(rows), (QStringList{"sfF--", "sf--d", "sf-Ld"})) << "a cached tile is rebuilt when it turns flat";
}

TEST_F(TodayBoardRows, TheOpenComposerStandsUnderItsSectionLabel) {
    controller._setLoops({});
    TodayBoardState::Flags flags;
    // Nothing is being dragged, so the composer is the one row added to the three labels, and it
    // follows the label of its own section.
    flags.composing = "later";
    EXPECT_EQ(rowKeys(TodayBoardState::upNextRows(*controller.snapshot(), flags, clock->now())),
              (QStringList{"label_today", "label_later", "composer_later", "label_anytime"}));
}

TEST_F(TodayBoardRows, EmptyGroupsReadTheirEmptyLinesAndWaitingCutsAtItsLimit) {
    controller._setLoops({});
    TodayBoardState::Flags flags;
    // A list with no rows or with several gives "?", so a wrong count shows as a failed text
    // comparison instead of an access past the end.
    const auto only = [](const std::vector<TodayRow> &rows) { return rows.size() == 1 ? rows[0].title : QStringLiteral("?"); };
    EXPECT_EQ(only(TodayBoardState::waitingRows(*controller.snapshot(), flags, 600, clock->now())), "Nothing needs you.");
    EXPECT_EQ(only(TodayBoardState::workingRows(controller, flags, 600, false, clock->now())), "Nothing is running.");
    // The wording of the empty Done line is left open; it just may not be blank.
    const QString done = only(TodayBoardState::doneRows(*controller.snapshot(), clock->now()));
    EXPECT_FALSE(done.isEmpty());

    QList<LoopPtr> cards;
    // The limit comes from the same function and height that the rows use, so two cards more than
    // it must always leave two hidden.
    const int limit = TodayBoardState::waitingLimit(200);
    for (int i = 0; i < limit + 2; ++i) cards << waiting(QStringLiteral("w%1").arg(i), i + 1);
    controller._setLoops(cards);
    std::vector<TodayRow> rows = TodayBoardState::waitingRows(*controller.snapshot(), flags, 200, clock->now());
    // That is as many cards as the limit allows plus the line that opens the rest. Once expanded,
    // the limit + 2 cards and the line that closes them make limit + 3.
    ASSERT_EQ(int(rows.size()), limit + 1);
    EXPECT_EQ(rows.back().id, "more:waiting");
    EXPECT_EQ(rows.back().title, "Show 2 more");
    flags.waitingExpanded = true;
    rows = TodayBoardState::waitingRows(*controller.snapshot(), flags, 200, clock->now());
    EXPECT_EQ(int(rows.size()), limit + 3);
    EXPECT_EQ(rows.back().title, ActivityContract::word(QStringLiteral("showLess")));
}

TEST(TodayDeskPanel, SegmentsTogglesAndTheExpandedFlag) {
    auto &registry = platform::Registry::instance();
    // The controller goes into the registry before the page is made. The page lives in the inner
    // block, so it is destroyed before the controller is removed.
    registry.put(std::make_shared<LoopsController>());
    {
        TodayScreenState page;
        EXPECT_EQ(page.panel(), "none");
        EXPECT_EQ(page.segment(), "open");

        page.selectSegment("schedule");
        EXPECT_EQ(page.panel(), "schedule");
        EXPECT_EQ(page.segment(), "schedule");
        page.toggleExpanded();
        EXPECT_TRUE(page.panelExpanded());
        // Toggling a panel while another is open switches to it. Toggling the one that is open, as
        // further down, closes it.
        page.togglePanel("map");
        EXPECT_EQ(page.panel(), "map");
        EXPECT_TRUE(page.panelExpanded()) << "switching panels keeps the expanded flag";
        EXPECT_EQ(page.segment(), "open") << "the map is not a segment";

        // "Done" leaves the map open, but closes the schedule.
        page.selectSegment("done");
        EXPECT_EQ(page.panel(), "map");
        EXPECT_EQ(page.tab(), "done");
        page.togglePanel("map");
        EXPECT_EQ(page.panel(), "none");
        EXPECT_FALSE(page.panelExpanded()) << "closing always ends the expanded state";
        page.togglePanel("schedule");
        EXPECT_FALSE(page.panelExpanded());
        // The schedule is itself a segment, so choosing another one must close it, unlike the map,
        // which stands beside the segments.
        page.selectSegment("done");
        EXPECT_EQ(page.panel(), "none");
        EXPECT_EQ(page.segment(), "done");

        page.setTab("archived");
        EXPECT_EQ(page.segment(), "") << "no segment stands for the archived tab";

        QStringList menu;
        for (const QVariant &v : page.deskMenu()) menu << v.toMap().value("label").toString();
        EXPECT_EQ(menu, (QStringList{"Places", "Add column", "Archived"}));
        // The phone's menu is checked by value and the desk's by label, since the label of the
        // first entry changes with the map while its value names the action.
        QStringList phone;
        for (const QVariant &v : page.phoneMenu()) phone << v.toMap().value("value").toString();
        EXPECT_EQ(phone, (QStringList{"places", "archived"})) << "the phone's menu adds no column";
        page.togglePanel("map");
        EXPECT_EQ(page.deskMenu().first().toMap().value("label").toString(), "Hide places");
        EXPECT_EQ(page.phoneMenu().first().toMap().value("label").toString(), "Hide places");
    }
    registry.remove<LoopsController>();
}

namespace {

// Signs in a person, registers a controller for the page to find, and reads and writes that
// person's documents directly, so a test can set up cards and then check what a drop really
// stored.
class TodayBoardDrops : public test::SignedInCloudTest {
protected:
    std::shared_ptr<LoopsController> controller;

    void SetUp() override {
        // The person is signed in before the controller is made, so the controller starts with
        // someone present.
        signIn(QStringLiteral("u1"));
        controller = platform::Registry::instance().put(std::make_shared<LoopsController>());
    }
    void TearDown() override { platform::Registry::instance().remove<LoopsController>(); }
    // Writes the card to the store and returns the same card parsed from the same document, so
    // what a test hands to the controller agrees with what a listener reads later.
    LoopPtr store(const QString &id, Json doc) {
        if (!doc.contains("text")) doc["text"] = "Do " + id.toStdString();
        // The page's listener reads the cards back from the store, by creation.
        if (!doc.contains("created_at")) doc["created_at"] = Loop::_iso(clock->now())->toStdString();
        admin.set(QStringLiteral("users/u1/loops/") + id, platform::cloud::CloudMap::fromJson(doc));
        return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
    }
    // A document that does not exist comes back as an empty Json value, so the caller's own
    // comparison fails, not this function.
    Json read(const QString &id) {
        const auto data = admin.read(QStringLiteral("users/u1/loops/") + id);
        return data ? platform::cloud::toJson(*data) : Json();
    }
};

} // namespace

TEST_F(TodayBoardDrops, AnAnytimeRowPlacesTheCardBetweenItsNeighboursAndClearsItsTime) {
    const std::string tomorrow = Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() + 86'400'000'000LL))->toStdString();
    // The hand order runs from the largest sort_order down, which makes it a, b, c. x is scheduled
    // for tomorrow and busy is running, so neither stands among the Anytime cards.
    controller->_setLoops({store("a", {{"sort_order", 30}}), store("b", {{"sort_order", 20}}), store("c", {{"sort_order", 10}}),
                           store("x", {{"state", "scheduled"}, {"due_at", tomorrow}, {"has_time", true}}),
                           store("busy", {{"run", {{"status", "running"}}}})});
    TodayScreenState page;
    TodayBoardState board;
    board.setPageState(&page);
    // The expected mean depends on b and c being next to each other, so the list is checked before
    // anything is dropped.
    ASSERT_EQ(controller->snapshot()->deskAnytime().size(), 3);

    board.setDragging(true);
    // Marking is what happens while the card hovers: it records the row and the side, and makes
    // Anytime the zone under the pointer. Nothing is dropped until dropBeside.
    board.markBeside("b", true);
    EXPECT_EQ(board.handMark(), "b:after");
    EXPECT_EQ(board.hoverZone(), "anytime");
    // After b means the gap between b with 20 and c with 10, so x should get 15. Landing in
    // Anytime must also take away the time it had for tomorrow.
    board.dropBeside("b", true, "x");
    EXPECT_FALSE(board.dragging()) << "a drop ends the drag";
    EXPECT_EQ(board.handMark(), "") << "and clears the mark";
    EXPECT_FALSE(board.canDrag("busy"));
    EXPECT_TRUE(board.accepts("later", "a"));
    EXPECT_FALSE(board.accepts("suggested", "a")) << "not a zone of the desk";
    board.drop("done", "a");
    // The drops return before their writes are finished, so the event loop gets a number of turns
    // before the store is read.
    for (int i = 0; i < 40; ++i) settle();
    const Json x = read("x");
    EXPECT_DOUBLE_EQ(x.value("sort_order", 0.0), 15.0) << "the mean of b and c";
    EXPECT_TRUE(x["due_at"].is_null());
    EXPECT_EQ(read("a").value("state", ""), "done");
}

// The desk's Up next and the list layout make a page of tiles, and a page more each time they
// are scrolled near their end; the heads count every card.
TEST_F(TodayBoardDrops, LongListsMakeAPageAndTheNextNearTheirEnd) {
    QList<LoopPtr> cards;
    // The ids are padded to three digits and sort_order falls as i rises, so the list runs from
    // c000 to c149 and a card's number is its place.
    for (int i = 0; i < 150; ++i) {
        const std::string at = Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - i * 1'000'000LL))->toStdString();
        cards << store(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')),
                       {{"sort_order", 1000 - i}, {"created_at", at}, {"updated_at", at}});
    }
    controller->_setLoops(cards);
    TodayScreenState page;
    TodayBoardState board;
    board.setPageState(&page);
    // The page needs some turns of the event loop before it shows its list. The loop is bounded,
    // so a page that never gets there fails the check below instead of hanging.
    for (int i = 0; i < 40 && page.body() != "list"; ++i) settle();
    ASSERT_EQ(page.body(), "list");
    ASSERT_EQ(controller->snapshot()->deskAnytime().size(), 150);
    // Counts card tiles only, because the section labels are rows of the same model and do not
    // count towards a page.
    const auto tiles = [](const TodayRowsModel &model) {
        int n = 0;
        for (int i = 0; i < model.count(); ++i) n += model.at(i).cardId.isEmpty() ? 0 : 1;
        return n;
    };
    // The reference is taken once and read after each scroll, so the new tiles must appear in this
    // same model.
    const auto &upNext = *static_cast<TodayRowsModel *>(board.upNext());
    EXPECT_EQ(tiles(upNext), TodayScreenState::PageCards);
    EXPECT_EQ(board.upNextCount(), 150) << "the head counts the whole list";
    // The numbers are the scroll position and the length of the content. 0 of 5000 is far from the
    // end and makes nothing; 4700 of 5000 is near it and makes the next page.
    board.scrolled("upnext", 0, 5000);
    EXPECT_EQ(tiles(upNext), TodayScreenState::PageCards) << "far from the end";
    board.scrolled("upnext", 4700, 5000);
    EXPECT_EQ(tiles(upNext), 2 * TodayScreenState::PageCards);
    // The content is now taken as twice as long, so nearness is judged against 10000. The third
    // page holds what is left of the 150 cards and is not a full one.
    board.scrolled("upnext", 9700, 10000);
    EXPECT_EQ(tiles(upNext), 150);
    EXPECT_EQ(upNext.at(upNext.count() - 1).cardId, "c149") << "in the list's order";
    board.scrolled("upnext", 9999, 10000);
    EXPECT_EQ(tiles(upNext), 150) << "nothing more to make";

    // The list layout: Up next shows four until it is opened, then a page.
    const auto &list = *static_cast<TodayRowsModel *>(page.rows());
    EXPECT_EQ(tiles(list), 4);
    page.toggleOpen("upnext");
    EXPECT_EQ(tiles(list), TodayScreenState::PageCards);
    page.scrolled(4700, 5000);
    EXPECT_EQ(tiles(list), 2 * TodayScreenState::PageCards);
    // Two pages end at c119, which is the 120th card because the numbering starts at 0, so it must
    // be the last row.
    EXPECT_EQ(page.rowIndexOf("c119"), list.count() - 1);
}

TEST(TodayBoardComposer, TheSectionsDropGivesTheComposedCardItsTimeOrColumn) {
    // 10:00 local: Today is due at 17:00, Later tomorrow at 09:00.
    const QDateTime ten(QDate(2026, 3, 10), QTime(10, 0));
    const platform::Timestamp now = platform::Timestamp::fromDateTime(ten);
    const auto at = [](QDate d, int h) { return platform::Timestamp::fromDateTime(QDateTime(d, QTime(h, 0))); };
    // The built-in columns use their rule as id, while the custom one has an id of its own. That
    // is what lets the checks below see which columns are written to the card.
    const BoardColumn today{"today", "Today", "today"}, later{"later", "Later", "later"}, anytime{"anytime", "Anytime", "anytime"},
        errands{"col_errands", "Errands", "custom"}, soon{"now", "Now", "now"};

    // The text is trimmed of spaces and line breaks at both ends, and an empty assignee becomes no
    // assignee at all instead of an empty name.
    const auto t = TodayBoardState::composedCard(today, "  Call the bank \n", "", now);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "Call the bank");
    EXPECT_EQ(t->due, at(ten.date(), 17));
    EXPECT_TRUE(t->hasTime);
    EXPECT_FALSE(t->assignee);
    EXPECT_FALSE(t->startNowIfAgent);

    // Later counts from the day of the given time, so 10 March gives 11 March at 09:00. A named
    // assignee is passed on unchanged.
    const auto l = TodayBoardState::composedCard(later, "Post the parcel", "primary", now);
    EXPECT_EQ(l->due, at(ten.date().addDays(1), 9));
    EXPECT_EQ(l->assignee, QString("primary"));

    const auto a = TodayBoardState::composedCard(anytime, "Read", "", now);
    EXPECT_FALSE(a->due) << "Anytime has no due time";
    EXPECT_FALSE(a->columnId);

    // A custom column files the card by its id and sets no time, whereas Anytime sets neither.
    const auto e = TodayBoardState::composedCard(errands, "Buy stamps", "", now);
    EXPECT_EQ(e->columnId, QString("col_errands"));
    EXPECT_FALSE(e->due);

    // The wish to start at once comes from the Now column; a card for Today is due later that day
    // and does not ask for it.
    EXPECT_TRUE(TodayBoardState::composedCard(soon, "Draft it", "primary", now)->startNowIfAgent);
    EXPECT_FALSE(TodayBoardState::composedCard(today, "   ", "primary", now)) << "blank text makes no card";
}

TEST_F(TodayBoardDrops, TheComposerWritesTheCardAndStaysOpenForTheNext) {
    controller->_setLoops({});
    TodayScreenState page;
    TodayBoardState board;
    board.setPageState(&page);
    QStringList composed;
    QObject::connect(&board, &TodayBoardState::composed, [&composed](const QString &z) { composed << z; });

    board.setComposing("later");
    EXPECT_EQ(board.composing(), "later");
    // Opening a second composer moves the one that is open, so no close is needed in between.
    board.setComposing("anytime");
    EXPECT_EQ(board.composing(), "anytime") << "one composer at a time";

    board.submitComposed("anytime", "Water the plants", "");
    // The signal comes some time after the submit, so the test waits for it. The composer must
    // still be open then, ready for another card.
    ASSERT_TRUE(test::waitUntil([&] { return !composed.isEmpty(); })) << "the card was written";
    EXPECT_EQ(composed, QStringList{"anytime"});
    EXPECT_EQ(board.composing(), "anytime");

    // Two spaces count as blank. The submit closes the composer and announces nothing, so the
    // count of signals stays at one.
    board.submitComposed("anytime", "  ", "");
    EXPECT_EQ(board.composing(), "") << "a blank submit closes the composer";
    EXPECT_EQ(composed.size(), 1);
}

TEST(TodayColumnMenu, OnlyCustomColumnsCanBeRenamedOrDeleted) {
    // An exclamation mark is added to dangerous entries, so one comparison covers the labels,
    // their order and the danger flag.
    QStringList custom;
    for (const QVariant &v : TodayScreenState::columnMenuFor(BoardColumn{"col_1", "Errands", "custom"}))
        custom << v.toMap().value("label").toString() + (v.toMap().value("danger").toBool() ? "!" : "");
    EXPECT_EQ(custom, (QStringList{"Rename", "Delete (cards go back)!"}));
    for (const char *rule : {"now", "today", "later", "anytime", "done", "suggested"})
        EXPECT_TRUE(TodayScreenState::columnMenuFor(BoardColumn{"c", "C", rule}).isEmpty()) << rule;
}

TEST(TodayBoardColumns, EachRuleDecidesAddingSortingAndMuting) {
    struct Case {
        const char *rule;
        bool canAdd, reorderable, muted;
    };
    // Only hand-ordered columns, custom and anytime, can be reordered. Today, now and later take
    // new cards but set their own order, and done is the one that is muted.
    const QList<Case> cases = {
        {"custom", true, true, false},   {"anytime", true, true, false},   {"today", true, false, false},
        {"now", true, false, false},     {"later", true, false, false},    {"done", false, false, true},
        {"suggested", false, false, false}, {"archived", false, false, false}, {"attention", false, false, false},
        {"working", false, false, false}, {"waiting", false, false, false},
    };
    for (const Case &c : cases) {
        const BoardColumnRow r = TodayBoardState::columnRow(BoardColumn{"c", "C", c.rule}, 0);
        EXPECT_EQ(r.canAdd, c.canAdd) << c.rule;
        EXPECT_EQ(r.reorderable, c.reorderable) << c.rule;
        EXPECT_EQ(r.muted, c.muted) << c.rule;
        EXPECT_EQ(r.custom, QString(c.rule) == "custom") << c.rule;
    }
    BoardColumn red{"c", "Red", "custom"};
    // The value holds alpha, red, green and blue from the top byte down. The leading FF is
    // dropped, which leaves #c0392b for the view.
    red.colorValue = 0xFFC0392B;
    EXPECT_EQ(TodayBoardState::columnRow(red, 2).color, "#c0392b");
    EXPECT_EQ(TodayBoardState::columnRow(BoardColumn{"c", "Plain", "custom"}, 0).color, "") << "no colour of its own";
}

TEST(TodayBoardColumns, OnlyACustomColumnMovesAndNeverOntoItself) {
    const BoardColumn a{"a", "A", "custom"}, b{"b", "B", "custom"}, today{"today", "Today", "today"};
    // The first argument is the column that would take the header, the second the one being
    // carried. Today may therefore take a custom header, but its own header is taken by none.
    EXPECT_TRUE(TodayBoardState::takesHeader(b, a));
    EXPECT_FALSE(TodayBoardState::takesHeader(a, a)) << "its own column";
    EXPECT_FALSE(TodayBoardState::takesHeader(a, today)) << "a built-in header is picked up but taken nowhere";
    EXPECT_TRUE(TodayBoardState::takesHeader(today, a));
}

namespace {

// Adds stored columns to the drop fixture, so that boards are filled through the live feed and not
// by handing columns to the board.
class TodayBoardColumnsLive : public TodayBoardDrops {
protected:
    // The defaults make a custom column on the test's second board; a test for the main board or
    // for another rule passes its own values.
    void storeColumn(const QString &id, const char *title, int order, const char *board = "bd_1", const char *rule = "custom") {
        admin.set(QStringLiteral("users/u1/board_columns/") + id,
                  platform::cloud::CloudMap::fromJson({{"title", title}, {"rule", rule}, {"order", order}, {"board_id", board}}));
    }
    // The board's live feed reads the newest cards by their update time.
    LoopPtr card(const QString &id, Json doc) {
        doc["updated_at"] = Loop::_iso(clock->now())->toStdString();
        return store(id, std::move(doc));
    }
    // The cast is not checked, so this may only be given models that derive from
    // KeyedListModelBase. The keys show which rows there are and in what order.
    static QStringList ids(QAbstractListModel *m) {
        QStringList out;
        auto *keyed = static_cast<platform::KeyedListModelBase *>(m);
        for (int i = 0; i < keyed->count(); ++i) out << keyed->keyAt(i);
        return out;
    }
};

} // namespace

TEST_F(TodayBoardColumnsLive, AnotherBoardShowsItsColumnsAndTakesDropsGapsAndHeaders) {
    admin.set("users/u1/activity_boards/bd_1", platform::cloud::CloudMap::fromJson({{"title", "Work"}, {"order", 1}}));
    storeColumn("c0", "To do", 0);
    storeColumn("c1", "Doing", 1);
    storeColumn("c2", "Later on", 2);
    // This column belongs to the same board and differs by its archived rule, so its absence from
    // the row is due to the rule. That is why three columns are awaited below.
    storeColumn("c3", "Shelved", 3, "bd_1", "archived");
    controller->_setLoops({card("a", {{"column_id", "c0"}, {"sort_order", 30}}), card("b", {{"column_id", "c0"}, {"sort_order", 10}}),
                           card("x", {{"column_id", "c1"}}), card("busy", {{"column_id", "c1"}, {"run", {{"status", "running"}}}})});
    TodayScreenState page;
    TodayBoardState board;
    board.setPageState(&page);
    page.switchBoard("bd_1");
    ASSERT_TRUE(test::waitUntil([&] { return board.columns()->rowCount() == 3 && controller->cards().size() == 4; }))
        << "the archived column stays off the row";
    EXPECT_FALSE(board.mainBoard());
    EXPECT_TRUE(board.sideways());
    EXPECT_EQ(ids(board.columns()), (QStringList{"c0", "c1", "c2"}));
    EXPECT_EQ(ids(board.cardsOf("c0")), (QStringList{"card:a", "card:b"})) << "hand order, largest first";
    EXPECT_TRUE(ids(board.cardsOf("c2")).isEmpty());
    EXPECT_EQ(static_cast<platform::KeyedListModelBase *>(board.waiting())->count(), 0) << "no desk groups on another board";

    // x goes between a and b; busy cannot be picked up, a done card fits no gap.
    EXPECT_TRUE(board.acceptsOnColumn("c0", "x"));
    EXPECT_TRUE(board.acceptsInGap("x"));
    EXPECT_FALSE(board.canDrag("busy"));
    board.setDragging(true);
    // Gap 1 of c0 lies between a with 30 and b with 10, so x gets 20. It also has to leave c1,
    // which the stored column_id shows.
    board.dropInGap("c0", 1, "x");
    EXPECT_FALSE(board.dragging()) << "the gap ends the drag";
    // a leaves c0 only after x has been dropped, because the place of x is reckoned from a as its
    // upper neighbour.
    board.dropOnColumn("c2", "a");
    for (int i = 0; i < 40; ++i) settle();
    EXPECT_DOUBLE_EQ(read("x").value("sort_order", 0.0), 20.0) << "the mean of a and b";
    EXPECT_EQ(read("x").value("column_id", ""), "c0");
    EXPECT_EQ(read("a").value("column_id", ""), "c2");

    // Headers: a custom column takes another's place; never its own.
    EXPECT_FALSE(board.acceptsHeader("c1", "c1"));
    board.enterHeader("c0");
    EXPECT_EQ(board.columnOver(), "c0");
    // c2 is carried onto c0 and takes its place, and the columns from there on move one to the
    // right: c2, c0, c1.
    board.dropHeader("c0", "c2");
    EXPECT_EQ(board.columnOver(), "") << "the drop ends the outline";
    ASSERT_TRUE(test::waitUntil([&] { return ids(board.columns()).first() == "c2"; }));
    EXPECT_EQ(ids(board.columns()), (QStringList{"c2", "c0", "c1"}));
}

TEST_F(TodayBoardColumnsLive, TheMainBoardGrowsASidewaysRowWithItsFirstCustomColumn) {
    controller->_setLoops({card("a", {})});
    TodayScreenState page;
    TodayBoardState board;
    board.setPageState(&page);
    // Waiting for the count as well as for the board makes sure the card has been grouped before
    // the absence of a sideways row is checked.
    ASSERT_TRUE(test::waitUntil([&] { return board.mainBoard() && board.upNextCount() == 1; }));
    EXPECT_FALSE(board.sideways()) << "no custom column, no sideways row";
    EXPECT_EQ(board.columns()->rowCount(), 0) << "the built-in columns are the desk's groups";
    board.setAvailableHeight(700);
    EXPECT_EQ(board.groupsHeight(), 700) << "no scrollbar to make room for";

    // The column is stored while the board is already showing, so it can appear only through the
    // live feed.
    storeColumn("col_e", "Errands", 20, "main");
    ASSERT_TRUE(test::waitUntil([&] { return board.columns()->rowCount() == 1; }));
    EXPECT_TRUE(board.sideways());
    EXPECT_EQ(ids(board.columns()), QStringList{"col_e"});
    // 700 less the 14 kept for the scrollbar gives 686. Without a sideways row the full 700 was
    // available.
    EXPECT_EQ(board.groupsHeight(), 686) << "the groups give the sideways scrollbar its room";

    // A card composed in the column is filed in it.
    QStringList composed;
    QObject::connect(&board, &TodayBoardState::composed, [&composed](const QString &z) { composed << z; });
    board.setComposing("col_e");
    // The wait that follows looks in the column's own list, so it ends only when the new card has
    // been filed under col_e.
    board.submitComposed("col_e", "Buy stamps", "");
    ASSERT_TRUE(test::waitUntil([&] { return ids(board.cardsOf("col_e")).size() == 1; }));
    EXPECT_EQ(composed, QStringList{"col_e"});
    EXPECT_EQ(board.composing(), "col_e") << "the composer stays open for the next card";
}
