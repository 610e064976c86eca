/*
 * Pins the static helpers of PlannerRailState: the hour span of a day, the time a dropped card
 * receives, the day heading and which tiles may be dragged. Loops are built through
 * Loop::fromFirestore from small JSON documents, while planner entries are filled in by hand, so a
 * case sets little beyond the fields it depends on. Both inputs and expected times are local.
 */
#include <gtest/gtest.h>
#include <QDateTime>

#include "features/loops/model/loop.h"
#include "features/loops/view/planner_rail_state.h"
#include "platform/time/timestamp.h"

using namespace qh;
using platform::Timestamp;

namespace {

LoopPtr railCard(const QString &id, Json doc = Json::object()) {
    if (!doc.contains("text")) doc["text"] = "Do " + id.toStdString();
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}
// The string comes from Loop::_iso, so due_at has the form the model itself writes. The result is
// dereferenced unchecked, so the arguments must form a valid date and time.
std::string localIso(QDate d, int h, int m) {
    return Loop::_iso(Timestamp::fromDateTime(QDateTime(d, QTime(h, m), Qt::LocalTime)))->toStdString();
}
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
    // At 02:00 a timed entry would pull the start of the range down to 2; clearing the flag must
    // leave it at 6.
    PlannerEntry untimed = timedAt(2, 0);
    untimed.timed = false;
    EXPECT_EQ(PlannerRailState::hourRange({untimed}), std::make_pair(6, 23)) << "an all-day entry has no hour";
}

TEST(PlannerRailDay, AnHourDropKeepsTheMinuteOfTheSameHourOnly) {
    const QDate day(2026, 3, 4);
    // The due date is a month before the drop day, so only the minute can carry over: hour 9
    // matches 9:40 and gives 9:40, hour 11 gives 11:00.
    const LoopPtr due940 = railCard("a", {{"due_at", localIso(QDate(2026, 2, 1), 9, 40)}, {"has_time", true}});
    EXPECT_EQ(PlannerRailState::dropTime(day, 9, *due940), QDateTime(day, QTime(9, 40), Qt::LocalTime));
    EXPECT_EQ(PlannerRailState::dropTime(day, 11, *due940), QDateTime(day, QTime(11, 0), Qt::LocalTime));
    EXPECT_EQ(PlannerRailState::dropTime(day, 7, *railCard("b")), QDateTime(day, QTime(7, 0), Qt::LocalTime));
    EXPECT_EQ(PlannerRailState::headerLabel(day, day), "Today");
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
        // The last case uses an ordinary card, so only the loop-done: prefix of the entry id can
        // be what blocks its drag.
        e.id = (c.repeatRecord ? QStringLiteral("loop-done:") : QStringLiteral("loop:")) + c.card->id;
        e.loop = c.card;
        EXPECT_EQ(PlannerRailState::entryDraggable(e), c.draggable) << c.name;
        EXPECT_EQ(PlannerRailState::tileOf(e).value("draggable").toBool(), c.draggable) << c.name;
    }
    PlannerEntry post;
    post.kind = PlannerEntryKind::scheduledPost;
    EXPECT_FALSE(PlannerRailState::entryDraggable(post));
    EXPECT_EQ(PlannerRailState::tileOf(post).value("tick").toString(), "");
}
