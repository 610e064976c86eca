/*
 * Builds snapshots of the board from small JSON cards and checks two summaries: how many requests
 * wait on the person, and which mark each chat gets. The helpers make cards that ask, with ages
 * measured back from one fixed time that the snapshot also uses as its present. Default columns
 * and an empty filter keep the board's settings out of the result.
 */
#include <gtest/gtest.h>

#include "features/loops/model/activity_snapshot.h"
#include "features/loops/model/loop.h"

using namespace qh;
using platform::Timestamp;

namespace {

const Timestamp kAsNow = Timestamp::fromMillis(1'780'000'000'000);

// Takes fractions of a day: 0.1 is 8,640 seconds, or 2 hours 24 minutes, before kAsNow.
std::string asDaysBack(double days) {
    return Loop::_iso(Timestamp::fromMicros(kAsNow.micros() - std::int64_t(days * 86'400'000'000.0)))->toStdString();
}
// Fills in a text only where the caller gave none.
LoopPtr asCard(const QString &id, Json fields) {
    if (!fields.contains("text")) fields["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, fields));
}
// Without an event the needs_event_id key is left out altogether, so the ask stands for its own
// card alone.
Json asAsks(const char *event = nullptr, double askedDaysBack = 0.1) {
    Json run = {{"status", "needs_input"}, {"needs_kind", "question"}, {"asked_at", asDaysBack(askedDaysBack)}};
    if (event) run["needs_event_id"] = event;
    return run;
}
// The first argument passes agent names through unchanged, so no alias affects the counts.
ActivitySnapshot asSnapshotOf(QList<LoopPtr> cards) {
    return ActivitySnapshot([](const QString &a) { return a; }, std::move(cards), BoardColumn::forDisplay(BoardColumn::defaults()),
                            BoardFilter{}, {}, kAsNow);
}

} // namespace

TEST(ActivitySnapshotCounts, DistinctRecentRequestsWaitingOnThePerson) {
    const ActivitySnapshot snap = asSnapshotOf({
        asCard("lp_a", {{"run", asAsks()}, {"conversation_id", "c1"}}),
        // A filed card that still asks counts.
        asCard("lp_filed", {{"filed", true}, {"run", asAsks()}}),
        // The stored card of an event and the event's own card are one request.
        asCard("lp_ev", {{"source_ref", "gate:ev_1"}, {"run", asAsks()}}),
        asCard("ar_ev_1", {{"run", asAsks("ev_1")}}),
        // Older than the quiet limit, or with no time at all: not counted.
        asCard("lp_old", {{"run", asAsks(nullptr, 8)}}),
        asCard("lp_untimed", {{"run", {{"status", "needs_input"}, {"needs_kind", "question"}}}}),
        // A problem counts; a working run and a plain card do not.
        asCard("lp_failed", {{"created_at", asDaysBack(1)}, {"run", {{"status", "failed"}, {"updated_at", asDaysBack(1)}}}}),
        asCard("lp_running", {{"conversation_id", "c1"}, {"run", {{"status", "running"}, {"updated_at", asDaysBack(0)}}}}),
        asCard("lp_plain", {{"created_at", asDaysBack(1)}}),
        // An agent's upkeep card never counts.
        asCard("lp_upkeep", {{"system", true}, {"origin", "agent"}, {"run", asAsks()}}),
    });
    EXPECT_EQ(snap.waitingCount(), 4);  // lp_a, lp_filed, ev_1, lp_failed

    QStringList everything;
    // The full list keeps a filed card but leaves out the agent's upkeep, in line with the count.
    for (const LoopPtr &c : snap._everything()) everything << c->id;
    EXPECT_TRUE(everything.contains("lp_filed"));
    EXPECT_FALSE(everything.contains("lp_upkeep"));
}

TEST(ActivitySnapshotCounts, ChatsTakeTheirStrongestMark) {
    const auto running = Json{{"status", "running"}, {"updated_at", asDaysBack(0)}};
    // Both orders are tried because the result must not depend on which card of the chat comes
    // last.
    for (const bool waitingFirst : {true, false}) {
        QList<LoopPtr> cards{asCard("lp_w", {{"conversation_id", "c1"}, {"run", asAsks()}}),
                             asCard("lp_r", {{"conversation_id", "c1"}, {"run", running}})};
        if (!waitingFirst) std::swap(cards[0], cards[1]);
        cards << asCard("lp_only", {{"conversation_id", "c2"}, {"run", running}});
        cards << asCard("lp_nochat", {{"run", asAsks()}});
        const ActivitySnapshot snap = asSnapshotOf(cards);
        EXPECT_EQ(snap.chats().value("c1"), ChatActivity::waiting) << waitingFirst;
        // The fallback is a different mark on purpose: a missing c2 would come back as problem and
        // fail the check.
        EXPECT_EQ(snap.chats().value("c2", ChatActivity::problem), ChatActivity::working);
        // The card without a conversation adds no entry, so just c1 and c2 remain.
        EXPECT_EQ(snap.chats().size(), 2);
    }
}
