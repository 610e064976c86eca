#include <gtest/gtest.h>

#include "features/loops/model/activity_snapshot.h"
#include "features/loops/model/loop.h"

using namespace qh;
using platform::Timestamp;

namespace {

const Timestamp kNow = Timestamp::fromMillis(1'780'000'000'000);

std::string daysBack(double days) {
    return Loop::_iso(Timestamp::fromMicros(kNow.micros() - std::int64_t(days * 86'400'000'000.0)))->toStdString();
}
LoopPtr card(const QString &id, Json fields) {
    if (!fields.contains("text")) fields["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, fields));
}
Json asks(const char *event = nullptr, double askedDaysBack = 0.1) {
    Json run = {{"status", "needs_input"}, {"needs_kind", "question"}, {"asked_at", daysBack(askedDaysBack)}};
    if (event) run["needs_event_id"] = event;
    return run;
}
ActivitySnapshot snapshotOf(QList<LoopPtr> cards) {
    return ActivitySnapshot([](const QString &a) { return a; }, std::move(cards), BoardColumn::forDisplay(BoardColumn::defaults()),
                            BoardFilter{}, {}, kNow);
}

} // namespace

TEST(ActivitySnapshotCounts, DistinctRecentRequestsWaitingOnThePerson) {
    const ActivitySnapshot snap = snapshotOf({
        card("lp_a", {{"run", asks()}, {"conversation_id", "c1"}}),
        // A filed card that still asks counts.
        card("lp_filed", {{"filed", true}, {"run", asks()}}),
        // The stored card of an event and the event's own card are one request.
        card("lp_ev", {{"source_ref", "gate:ev_1"}, {"run", asks()}}),
        card("ar_ev_1", {{"run", asks("ev_1")}}),
        // Older than the quiet limit, or with no time at all: not counted.
        card("lp_old", {{"run", asks(nullptr, 8)}}),
        card("lp_untimed", {{"run", {{"status", "needs_input"}, {"needs_kind", "question"}}}}),
        // A problem counts; a working run and a plain card do not.
        card("lp_failed", {{"created_at", daysBack(1)}, {"run", {{"status", "failed"}, {"updated_at", daysBack(1)}}}}),
        card("lp_running", {{"conversation_id", "c1"}, {"run", {{"status", "running"}, {"updated_at", daysBack(0)}}}}),
        card("lp_plain", {{"created_at", daysBack(1)}}),
        // An agent's upkeep card never counts.
        card("lp_upkeep", {{"system", true}, {"origin", "agent"}, {"run", asks()}}),
    });
    EXPECT_EQ(snap.waitingCount(), 4);  // lp_a, lp_filed, ev_1, lp_failed

    QStringList everything;
    for (const LoopPtr &c : snap._everything()) everything << c->id;
    EXPECT_TRUE(everything.contains("lp_filed"));
    EXPECT_FALSE(everything.contains("lp_upkeep"));
}

TEST(ActivitySnapshotCounts, ChatsTakeTheirStrongestMark) {
    const auto running = Json{{"status", "running"}, {"updated_at", daysBack(0)}};
    for (const bool waitingFirst : {true, false}) {
        QList<LoopPtr> cards{card("lp_w", {{"conversation_id", "c1"}, {"run", asks()}}),
                             card("lp_r", {{"conversation_id", "c1"}, {"run", running}})};
        if (!waitingFirst) std::swap(cards[0], cards[1]);
        cards << card("lp_only", {{"conversation_id", "c2"}, {"run", running}});
        cards << card("lp_nochat", {{"run", asks()}});
        const ActivitySnapshot snap = snapshotOf(cards);
        EXPECT_EQ(snap.chats().value("c1"), ChatActivity::waiting) << waitingFirst;
        EXPECT_EQ(snap.chats().value("c2", ChatActivity::problem), ChatActivity::working);
        EXPECT_EQ(snap.chats().size(), 2);
    }
}
