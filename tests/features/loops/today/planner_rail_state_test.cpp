/*
 * Checks the planner rail's day, week and month views at three depths. Rules that need no object,
 * such as hour range, drop time, labels, the month grid and the choice of sheet, are called as
 * static functions on hand-made entries. Rules that depend on today run on a rail object under a
 * manual clock. Scrolling and late fetches need real controllers, which the tests put in the
 * shared registry before the rail looks for them, with the planner's fetches replaced by
 * coroutines. A scope guard takes the controllers out again, so that they do not reach the next
 * test.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTimer>
#include <qcorotimer.h>

#include "features/loops/board/loops_controller.h"
#include "features/loops/board/planner_controller.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/planner_rail_state.h"
#include "features/loops/today/today_screen_state.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "platform/time/timestamp.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;
using platform::Timestamp;

namespace {

// The card goes through the same Firestore parsing as a stored one, so tests describe it by
// document fields. The document is taken by value, and a text is filled in when the caller gives
// none: id "p" becomes "Do p".
LoopPtr railCard(const QString &id, Json doc = Json::object()) {
    if (!doc.contains("text")) doc["text"] = "Do " + id.toStdString();
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}
// The hour and minute are local wall time, so a card due at 9:40 reads as 9:40 whatever time zone
// the test runs in.
std::string localIso(QDate d, int h, int m) {
    return Loop::_iso(Timestamp::fromDateTime(QDateTime(d, QTime(h, m), Qt::LocalTime)))->toStdString();
}
// Neither a kind nor a card is set, because the hour range is reckoned from the time and the timed
// flag alone.
PlannerEntry timedAt(int h, int m) {
    PlannerEntry e;
    e.at = QDateTime(QDate(2026, 3, 4), QTime(h, m), Qt::LocalTime);
    e.timed = true;
    return e;
}

} // namespace

TEST(PlannerRailDay, HoursRunFromSixOrEarlierToEleven) {
    EXPECT_EQ(PlannerRailState::hourRange({}), std::make_pair(6, 23));
    EXPECT_EQ(PlannerRailState::hourRange({timedAt(5, 30), timedAt(14, 0)}), std::make_pair(5, 23));
    // The entry keeps its 02:00 time and loses just the flag, so a range that looked at the hour
    // alone would start at 2 and fail.
    PlannerEntry untimed = timedAt(2, 0);
    untimed.timed = false;
    EXPECT_EQ(PlannerRailState::hourRange({untimed}), std::make_pair(6, 23)) << "an all-day entry has no hour";
}

TEST(PlannerRailDay, TheFirstScrollGoesToTheActivityClocksHourKeptToSixUntilEleven) {
    platform::ScopedManualClock clock;
    PlannerRailState rail;
    // Each row is hour, minute and expected scroll hour: 2:40 is raised to 6, while 14:20 and
    // 23:59 drop their minutes. Naming std::tuple once is enough, since the first element fixes
    // the list's type.
    for (const auto &[h, m, hour] : {std::tuple{2, 40, 6}, {14, 20, 14}, {23, 59, 23}, {6, 0, 6}}) {
        clock->setNow(Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(h, m), Qt::LocalTime)));
        EXPECT_EQ(rail.scrollHour(), hour) << h << ":" << m;
    }
}

TEST(PlannerRailDay, AnHourDropKeepsTheMinuteOfTheSameHourOnly) {
    const QDate day(2026, 3, 4);
    // The card is due in February and dropped on 4 March, so the result must take its date from
    // the day and at most its minute from the card. Hour 9 matches the due hour and gives 9:40;
    // hour 11 does not and gives 11:00; a card without a due time gives the full hour.
    const LoopPtr due940 = railCard("a", {{"due_at", localIso(QDate(2026, 2, 1), 9, 40)}, {"has_time", true}});
    EXPECT_EQ(PlannerRailState::dropTime(day, 9, *due940), QDateTime(day, QTime(9, 40), Qt::LocalTime));
    EXPECT_EQ(PlannerRailState::dropTime(day, 11, *due940), QDateTime(day, QTime(11, 0), Qt::LocalTime));
    EXPECT_EQ(PlannerRailState::dropTime(day, 7, *railCard("b")), QDateTime(day, QTime(7, 0), Qt::LocalTime));
    EXPECT_EQ(PlannerRailState::headerLabel(day, day), "Today");
    // Tomorrow's exact title is left open here; what counts is that a neighbouring day is not
    // called Today.
    EXPECT_NE(PlannerRailState::headerLabel(day.addDays(1), day), "Today");
}

// A running card carried off the calendar would be scheduled and started again.
TEST(PlannerRailDay, TilesOfRunningOrAskingCardsStayPut) {
    struct Case {
        const char *name;
        LoopPtr card;
        bool repeatRecord;
        bool draggable;
    };
    // The request card differs from the plain one just in its id and the text made from it, so the
    // id has to decide. The last case is a plain card too, held in place by its entry rather than
    // by its own state.
    const QList<Case> cases = {
        {"a plain card", railCard("p"), false, true},
        {"a running card", railCard("r", {{"run", {{"status", "running"}}}}), false, false},
        {"a queued card", railCard("q", {{"run", {{"status", "queued"}}}}), false, false},
        {"a card asking", railCard("n", {{"run", {{"status", "needs_input"}, {"needs_kind", "question"}}}}), false, false},
        {"a card made from a request", railCard("ar_ev"), false, false},
        {"a past day a repeat was done", railCard("d"), true, false},
    };
    for (const Case &c : cases) {
        PlannerEntry e;
        // The prefix is what marks a done repeat: the same card is draggable under "loop:" and
        // fixed under "loop-done:".
        e.id = (c.repeatRecord ? QStringLiteral("loop-done:") : QStringLiteral("loop:")) + c.card->id;
        e.loop = c.card;
        EXPECT_EQ(PlannerRailState::entryDraggable(e), c.draggable) << c.name;
        // The tile map is what a view reads, so its flag must agree with the rule checked on the
        // line before.
        EXPECT_EQ(PlannerRailState::tileOf(e).value("draggable").toBool(), c.draggable) << c.name;
    }
    // A post entry is given no card, so both functions have to work without one.
    PlannerEntry post;
    post.kind = PlannerEntryKind::scheduledPost;
    EXPECT_FALSE(PlannerRailState::entryDraggable(post));
    EXPECT_EQ(PlannerRailState::tileOf(post).value("tick").toString(), "");
}

TEST(PlannerRailViews, TitlesStepsAndTheMonthGrid) {
    const QDate today(2026, 3, 10);
    // 4 March 2026 is a Wednesday, so its week runs from Monday the 2nd to Sunday the 8th. The
    // month is written once when both ends share it, and twice when the week crosses into another,
    // as in the next case.
    EXPECT_EQ(PlannerRailState::headerLabel(QDate(2026, 3, 4), today, "week"), "2–8 Mar");
    EXPECT_EQ(PlannerRailState::headerLabel(QDate(2025, 3, 1), today, "week"), "24 Feb – 2 Mar");
    EXPECT_EQ(PlannerRailState::headerLabel(QDate(2026, 3, 4), today, "month"), "March 2026");
    EXPECT_EQ(PlannerRailState::headerLabel(today, today, "day"), "Today");

    EXPECT_EQ(PlannerRailState::weekStart(QDate(2026, 3, 8)), QDate(2026, 3, 2)) << "a Sunday belongs to the week before";
    EXPECT_EQ(PlannerRailState::weekStart(QDate(2026, 3, 2)), QDate(2026, 3, 2));

    // A month step lands on the first of the target month, so 31 January plus one is 1 February
    // and the missing 31st never matters. Week and day steps move by plain days: 15 March less a
    // week is 8 March.
    const struct {
        QDate from;
        const char *view;
        int n;
        QDate to;
    } steps[] = {
        {QDate(2026, 1, 31), "month", 1, QDate(2026, 2, 1)},
        {QDate(2026, 3, 15), "month", -1, QDate(2026, 2, 1)},
        {QDate(2026, 3, 15), "week", -1, QDate(2026, 3, 8)},
        {QDate(2026, 3, 15), "day", 1, QDate(2026, 3, 16)},
    };
    for (const auto &s : steps) EXPECT_EQ(PlannerRailState::shifted(s.from, s.view, s.n), s.to) << s.view << s.n;

    // August 2026 has 31 days and starts on a Saturday: six rows; February 2027 starts on a
    // Monday with 28 days: four.
    const QList<int> august = PlannerRailState::monthGrid(QDate(2026, 8, 20));
    ASSERT_EQ(august.size(), 42);
    EXPECT_EQ(august.mid(0, 7), (QList<int>{0, 0, 0, 0, 0, 1, 2}));
    // Five blanks come before the 1st, so day n sits at index n + 4 and the 31st at 35. The cells
    // from 36 to 41 are zeros that fill up the last row.
    EXPECT_EQ(august[35], 31);
    EXPECT_EQ(august[36], 0);
    const QList<int> february = PlannerRailState::monthGrid(QDate(2027, 2, 1));
    // With no blank at either end the grid holds just the days, so the first cell is 1 and the
    // last is 28.
    ASSERT_EQ(february.size(), 28);
    EXPECT_EQ(february.first(), 1);
    EXPECT_EQ(february.last(), 28);
}

// The empty day's line tells the past from the rest, and "Back to today" follows the focused
// day in every view, even when today is in sight, and keeps the view.
TEST(PlannerRailViews, TheEmptyLineAndBackToTodayFollowTheFocusedDay) {
    platform::ScopedManualClock clock;
    const QDate today(2026, 3, 10);
    // Past, today and future are told apart by this clock, not by the machine's own date, so the
    // three expected lines stay fixed.
    clock->setNow(Timestamp::fromDateTime(QDateTime(today, QTime(12, 0), Qt::LocalTime)));
    PlannerRailState rail;
    const struct {
        QDate day;
        const char *line;
    } days[] = {
        {today.addDays(-1), "Nothing on this day."},
        {today, "Nothing scheduled."},
        {today.addDays(1), "Nothing scheduled."},
    };
    for (const auto &d : days) {
        rail.pickDay(d.day, false);
        EXPECT_EQ(rail.dayEmpty(), d.line) << d.day.toString().toStdString();
    }
    for (const char *view : {"week", "month"}) {
        rail.setView(view);
        // The focus must be moved off today again on each pass, because goToday brought it back at
        // the end of the pass before.
        rail.pickDay(today.addDays(1), false);
        EXPECT_FALSE(rail.isToday()) << view << ": tomorrow is in the same week and month";
        rail.goToday();
        EXPECT_TRUE(rail.isToday()) << view;
        EXPECT_EQ(rail.view(), view);
    }
}

// Posts and plans go to the sheet of their own kind; anything else, or a missing object or
// sheet, opens nothing.
TEST(PlannerRailSheets, PostsAndPlansOpenTheirOwnSheet) {
    struct Case {
        const char *name;
        PlannerEntryKind kind;
        bool withPost, withPlan;
        const char *opened;  // "post", "plan" or ""
    };
    // The two entries that lack their own object carry the other kind's instead. Choosing a sheet
    // by whichever object is present would open the wrong one there, so the kind must decide
    // first. The visit and the card carry both objects for the same reason.
    const Case cases[] = {
        {"a post", PlannerEntryKind::scheduledPost, true, false, "post"},
        {"a plan", PlannerEntryKind::plannedContent, false, true, "plan"},
        {"a post entry without its post", PlannerEntryKind::scheduledPost, false, true, ""},
        {"a plan entry without its plan", PlannerEntryKind::plannedContent, true, false, ""},
        {"a visit", PlannerEntryKind::visit, true, true, ""},
        {"a card", PlannerEntryKind::commitment, true, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlannerEntry e;
        e.kind = c.kind;
        if (c.withPost) e.post = Json{{"draftId", "d1"}};
        if (c.withPlan) e.plan = Json{{"id", "p1"}};
        QString opened;
        Json handed;
        // The callbacks write to locals of this pass and are used within it, so each case starts
        // with nothing opened and nothing handed over.
        PlannerRailState::Sheets sheets;
        sheets.openPost = [&](Json post) { opened = "post", handed = std::move(post); };
        sheets.openPlan = [&](Json plan) { opened = "plan", handed = std::move(plan); };
        // The first character of the expected name is the terminator when nothing should open, so
        // this compares the returned flag with "some sheet was expected".
        EXPECT_EQ(PlannerRailState::openInSheet(e, &sheets), *c.opened != 0);
        EXPECT_EQ(opened, QString::fromLatin1(c.opened));
        // Opening the right sheet is not enough: it must also be handed the entry's own object,
        // recognised here by its id.
        if (opened == "post") EXPECT_EQ(handed.value("draftId", ""), "d1");
        if (opened == "plan") EXPECT_EQ(handed.value("id", ""), "p1");
    }
    // This entry would open a sheet in the table above, so the two refusals below come from the
    // missing sheets alone.
    PlannerEntry post;
    post.kind = PlannerEntryKind::scheduledPost;
    post.post = Json{{"draftId", "d1"}};
    EXPECT_FALSE(PlannerRailState::openInSheet(post, nullptr));
    // The callbacks are left unset here. The temporary owner lives until the end of the whole
    // expression, so the raw pointer stays valid during the call.
    EXPECT_FALSE(PlannerRailState::openInSheet(post, std::make_unique<PlannerRailState::Sheets>().get()));
}

// A full day in the Week columns scrolls inside its own column, and the Month's day list under
// the grid; the heads, the other days and the grid stay where they are.
TEST(PlannerRailViews, EachWeekColumnAndTheMonthListScrollOnTheirOwn) {
    const QDate today(2026, 3, 11); // a Wednesday: the third column
    platform::ScopedManualClock clock(Timestamp::fromDateTime(QDateTime(today, QTime(12, 0), Qt::LocalTime)));
    auto controller = std::make_shared<LoopsController>();
    auto &registry = platform::Registry::instance();
    registry.put(controller);
    // The rail's calendar reads from stand-ins: a test never reaches the network.
    auto planner = std::make_shared<PlannerController>(controller.get());
    // Collects the month of each visit fetch. Finding "2026-03" in it later proves that the rail
    // asks this planner and not one it made itself.
    QStringList visitMonths;
    planner->_fetchVisits = [&visitMonths](QDate first, QDate) -> QCoro::Task<PlannerController::Visits> {
        visitMonths << PlannerController::monthKey(first);
        co_return PlannerController::Visits{};
    };
    planner->_fetchPosts = [](QDate, QDate) -> QCoro::Task<Json> { co_return Json::object(); };
    planner->_fetchPlans = [](QString) -> QCoro::Task<Json> { co_return Json::object(); };
    planner->_fetchClosed = [](Timestamp, Timestamp) -> QCoro::Task<QList<LoopPtr>> { co_return QList<LoopPtr>{}; };
    // This has to come before the QML is loaded: with no planner in the registry the rail state
    // puts in its own, whose fetches would not be the ones set above.
    registry.put(planner);
    // The guard also runs when an ASSERT leaves the test early. Being declared before the page and
    // the harness, it runs after both are destroyed, and it removes the planner first because the
    // planner was built on a raw pointer to the controller.
    const auto cleanup = qScopeGuard([&] {
        registry.remove<PlannerController>();
        registry.remove<LoopsController>();
    });
    QList<LoopPtr> cards;
    // One card an hour from 6:00 to 19:00 makes fourteen, more than a rail 520 high can show in
    // one column.
    for (int h = 6; h < 20; ++h)
        cards << railCard(QStringLiteral("busy%1").arg(h), {{"due_at", localIso(today, h, 0)}, {"has_time", true}});
    // Thursday gets a single tile, whose position will show whether scrolling Wednesday moves its
    // neighbour.
    cards << railCard("thu", {{"due_at", localIso(today.addDays(1), 9, 0)}, {"has_time", true}});
    controller->_setLoops(cards);

    TodayScreenState page;
    test::QmlHarness h;
    // The scene keeps a pointer to the page, so the page is declared before the harness and
    // outlives it. At 900 wide the week is laid out as columns; the step to 700 further down turns
    // it into rows.
    auto *rail = qobject_cast<QQuickItem *>(h.load("PlannerRail.qml", {{"pageState", QVariant::fromValue(&page)}, {"width", 900}, {"height", 520}}));
    ASSERT_TRUE(rail) << h.errors().join('\n').toStdString();
    auto *state = h.find<PlannerRailState>("plannerRailState");
    ASSERT_TRUE(state);
    state->pickDay(today, false);
    state->setView("week");
    EXPECT_TRUE(test::waitUntil([&] { return visitMonths.contains("2026-03"); })) << "the rail's planner is the one given";
    ASSERT_TRUE(h.waitForFrames(2));
    // Scene coordinates include the scrolling of the lists around an item, so a tile whose list
    // moved gives a different value even though its own y is unchanged.
    const auto sceneY = [](QQuickItem *item) { return item->mapToScene({0, 0}).y(); };

    QQuickItem *busy = nullptr;
    QQuickItem *thursday = nullptr;
    // The items are looked up again on each poll, since the lists and tiles may not exist at the
    // first one. The last poll leaves the pointers that the checks below use.
    ASSERT_TRUE(test::waitUntil([&] {
        busy = h.find<QQuickItem>("plannerWeekList_2");
        thursday = h.find<QQuickItem>("plannerWeekList_3");
        return busy && thursday && h.find<QQuickItem>("plannerEntry_loop:thu") && busy->property("contentHeight").toReal() > busy->height() + 40;
    })) << "Wednesday's fourteen tiles overflow its own list";
    ASSERT_TRUE(h.waitForFrames(2));
    // The columns fill the body to the rail's foot, all of one height.
    for (int i = 0; i < 7; ++i) {
        auto *column = h.find<QQuickItem>(QStringLiteral("plannerWeekDay_%1").arg(i));
        ASSERT_TRUE(column) << i;
        EXPECT_NEAR(sceneY(column) + column->height(), rail->height(), 1.0) << i;
    }
    QQuickItem *head = h.find<QQuickItem>("plannerWeekHead_2");
    QQuickItem *thuTile = h.find<QQuickItem>("plannerEntry_loop:thu");
    ASSERT_TRUE(head && thuTile);
    // Both positions are taken before scrolling and compared exactly afterwards, so even a small
    // shift of the head or of the other day fails.
    const qreal headAt = sceneY(head), thuAt = sceneY(thuTile);
    // Setting contentY moves the list at once, without a flick or its animation, so the positions
    // can be read straight away.
    busy->setProperty("contentY", 120);
    EXPECT_EQ(busy->property("contentY").toReal(), 120);
    EXPECT_EQ(sceneY(head), headAt) << "the day head stays over its list";
    EXPECT_EQ(thursday->property("contentY").toReal(), 0);
    EXPECT_EQ(sceneY(thuTile), thuAt) << "another day's list does not move";
    EXPECT_LE(sceneY(busy) + busy->height(), rail->height() + 0.5);

    // Narrower, the seven rows scroll as one list and there are no column lists.
    rail->setWidth(700);
    // Waiting for the column list to vanish as well makes sure the layout has really changed. The
    // column items found earlier belong to the old layout and must not be used from here on.
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("plannerWeekRows") && !h.find<QQuickItem>("plannerWeekList_2"); }));
    ASSERT_TRUE(h.waitForFrames(2));
    auto *rows = h.find<QQuickItem>("plannerWeekRows");
    EXPECT_TRUE(rows->isVisible());
    EXPECT_GT(rows->property("contentHeight").toReal(), rows->height());

    // The Month's list: the grid stays while the day's entries scroll.
    rail->setSize({900, 860});
    state->setView("month");
    ASSERT_TRUE(h.waitForFrames(2));
    QQuickItem *list = nullptr;
    QQuickItem *first = nullptr;
    // The list counts as ready once it is visible, has a useful height and overflows by more than
    // 40. If it is never found, the failure message prints -1 instead of reading a null pointer.
    ASSERT_TRUE(test::waitUntil([&] {
        list = h.find<QQuickItem>("plannerMonthList");
        first = h.find<QQuickItem>("plannerMonthDay_1");
        return list && first && list->isVisible() && list->height() > 40 && list->property("contentHeight").toReal() > list->height() + 40;
    })) << (list ? list->height() : -1);
    ASSERT_TRUE(h.waitForFrames(2));
    const qreal cellAt = sceneY(first);
    EXPECT_LE(sceneY(list) + list->height(), rail->height() + 0.5) << "the list ends inside the rail";
    list->setProperty("contentY", 150);
    EXPECT_EQ(list->property("contentY").toReal(), 150);
    EXPECT_EQ(sceneY(first), cellAt) << "the grid stays put";

    // A day picked in the grid names itself over its list, not the day picked before.
    QQuickItem *label = h.find<QQuickItem>("plannerMonthDayLabel");
    ASSERT_TRUE(label);
    const QDate later = today.addDays(3);
    // The new day is three days on, so a label still bound to the earlier pick would show 11 March
    // instead of 14 March.
    state->pickDay(later, false);
    ASSERT_TRUE(h.waitForFrames(2));
    // The expected text is built with the default QLocale too, so the check does not depend on the
    // machine's language.
    EXPECT_EQ(label->property("text").toString(), QLocale().toString(later, QStringLiteral("dddd d MMMM")));
}

namespace qh::test {
namespace {

// A past month's closed cards arrive after its other entries: the rail shows them when they do.
TEST(PlannerRailViews, ClosedCardsOfAPastMonthShowWhenTheyArrive) {
    const QDate today(2026, 6, 15);
    platform::ScopedManualClock clock(Timestamp::fromDateTime(QDateTime(today, QTime(12, 0), Qt::LocalTime)));
    auto controller = std::make_shared<LoopsController>();
    // The floor of 1 May leaves 5 March outside the history. The controller is given no cards
    // either, so the old card can come from _fetchClosed alone.
    controller->_setHistoryFloor(Timestamp::fromDateTime(QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::LocalTime)));
    auto &registry = platform::Registry::instance();
    registry.put(controller);
    auto planner = std::make_shared<PlannerController>(controller.get());
    planner->_fetchVisits = [](QDate, QDate) -> QCoro::Task<PlannerController::Visits> { co_return PlannerController::Visits{}; };
    planner->_fetchPosts = [](QDate, QDate) -> QCoro::Task<Json> { co_return Json::object(); };
    planner->_fetchPlans = [](QString) -> QCoro::Task<Json> { co_return Json::object(); };
    // Held until the test lets it go (an idle timer would not hold the fetch at all).
    QTimer gate;
    gate.setSingleShot(true);
    // The minute is just a time long enough not to run out during the first checks; the test
    // restarts the timer when it wants the fetch to finish.
    gate.start(std::chrono::minutes(1));
    const QDate march(2026, 3, 5);
    // march is read after the wait, out of the lambda's own captures, so the stored lambda and the
    // gate must both live until the fetch resumes.
    planner->_fetchClosed = [&gate, march](Timestamp, Timestamp) -> QCoro::Task<QList<LoopPtr>> {
        co_await qCoro(gate).waitForTimeout();
        co_return QList<LoopPtr>{railCard("old", {{"due_at", localIso(march, 10, 0)}, {"has_time", true}})};
    };
    registry.put(planner);
    const auto cleanup = qScopeGuard([&] {
        registry.remove<PlannerController>();
        registry.remove<LoopsController>();
    });

    TodayScreenState page;
    PlannerRailState state;
    state.setPageState(&page);
    state.pickDay(march, false);
    // Reads the day's entries afresh on each call, so the same function can show that the card is
    // absent first and serve as the wait condition later.
    const auto shows = [&] {
        for (const QVariant &tile : state.dayEntries())
            if (tile.toMap().value("id").toString() == "loop:old") return true;
        return false;
    };
    // Loading ends although the closed fetch is still held at the gate. The card's absence after
    // this point is therefore due to the gate and not to the other fetches.
    ASSERT_TRUE(test::waitUntil([&] { return !planner->loading(); }));
    EXPECT_FALSE(shows());
    // Restarting with zero makes the timer fire on the next turn of the event loop, which resumes
    // the waiting coroutine.
    gate.start(0);
    EXPECT_TRUE(test::waitUntil(shows)) << "the closed card of March shows once it is fetched";
}

TEST(PlannerRailState, ThePlannerItMakesGoesWithThePersonWhoSignsOut) {
    auto &registry = platform::Registry::instance();
    registry.put(std::make_shared<LoopsController>());
    const auto cleanup = qScopeGuard([&] {
        registry.remove<PlannerController>();
        registry.remove<LoopsController>();
    });
    {
        // The page and the rail live in this inner block, so they are gone before the scope is
        // dropped and no longer stand on the planner.
        TodayScreenState page;
        PlannerRailState state;
        state.setPageState(&page);
        // The test itself registered just the loops controller, so a planner found here was made
        // by the rail when it got its page.
        ASSERT_TRUE(registry.tryFind<PlannerController>());
    }
    // Sign-out drops what is kept for the person; the next person's rail loads their own months.
    registry.removeScope(platform::Registry::PersonScope);
    EXPECT_FALSE(registry.tryFind<PlannerController>());
}

} // namespace
} // namespace qh::test
