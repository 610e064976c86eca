/*
 * Checks that an activity snapshot counts waiting requests, marks chats and lists finished work as
 * expected, and that movedOn gives the same readings as a snapshot built afresh at the later time.
 * Small builders turn JSON documents into shared, constant cards, which go into a snapshot
 * together with an explicit time. For the moving tests, boardText flattens lists, counts, chats
 * and per-card facts into one string, so one comparison covers them together. Those tests move
 * each snapshot on from the last, so an error carried over from one step can show in a later one.
 * Times derive from one constant, with hours of the day taken in the machine's time zone.
 */
#include <gtest/gtest.h>

#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/loop.h"
#include "services/loops/model/card_time.h"

#include <QDateTime>
#include <algorithm>
#include <random>

using namespace qh;
using platform::Timestamp;

namespace {

const Timestamp kAsNow = Timestamp::fromMillis(1'780'000'000'000);

// Takes fractions of a day: 0.1 gives 2.4 hours before kAsNow and 0.001 gives 86.4 seconds. The
// product is cut to whole microseconds.
std::string asDaysBack(double days) {
    return Loop::_iso(Timestamp::fromMicros(kAsNow.micros() - std::int64_t(days * 86'400'000'000.0)))->toStdString();
}
LoopPtr asCard(const QString &id, Json fields) {
    // The text is filled in when the test gives none, so the documents below can hold just the
    // fields that matter to them.
    if (!fields.contains("text")) fields["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, fields));
}
// needs_event_id ties the card to an event; without it the request stands for its own card. The
// default age of 0.1 day lies well inside the quiet limit of seven days.
Json asAsks(const char *event = nullptr, double askedDaysBack = 0.1) {
    Json run = {{"status", "needs_input"}, {"needs_kind", "question"}, {"asked_at", asDaysBack(askedDaysBack)}};
    if (event) run["needs_event_id"] = event;
    return run;
}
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
    // Ten cards give four requests. lp_ev names ev_1 through its source_ref and ar_ev_1 names it
    // through needs_event_id, so the two count once. lp_failed counts although it has no asked_at.
    EXPECT_EQ(snap.waitingCount(), 4);  // lp_a, lp_filed, ev_1, lp_failed

    // Being left out of the count and being left out of the list are different things: the filed
    // card must still be listed, while the upkeep card must be gone from the list as well.
    QStringList everything;
    for (const LoopPtr &c : snap._everything()) everything << c->id;
    EXPECT_TRUE(everything.contains("lp_filed"));
    EXPECT_FALSE(everything.contains("lp_upkeep"));
}

TEST(ActivitySnapshotCounts, ChatsTakeTheirStrongestMark) {
    const auto running = Json{{"status", "running"}, {"updated_at", asDaysBack(0)}};
    // Both orders are tried because the mark must come from its strength and not from whichever
    // card is read last: c1 has one waiting and one running card and has to read as waiting either
    // way.
    for (const bool waitingFirst : {true, false}) {
        QList<LoopPtr> cards{asCard("lp_w", {{"conversation_id", "c1"}, {"run", asAsks()}}),
                             asCard("lp_r", {{"conversation_id", "c1"}, {"run", running}})};
        if (!waitingFirst) std::swap(cards[0], cards[1]);
        cards << asCard("lp_only", {{"conversation_id", "c2"}, {"run", running}});
        cards << asCard("lp_nochat", {{"run", asAsks()}});
        const ActivitySnapshot snap = asSnapshotOf(cards);
        EXPECT_EQ(snap.chats().value("c1"), ChatActivity::waiting) << waitingFirst;
        // The fallback given to value() is a mark the test does not expect, so a missing c2 entry
        // fails instead of passing by chance.
        EXPECT_EQ(snap.chats().value("c2", ChatActivity::problem), ChatActivity::working);
        // lp_nochat waits on the person but has no conversation_id, so it must add no entry, not
        // even one under an empty key.
        EXPECT_EQ(snap.chats().size(), 2);
    }
}

namespace {

// Cards of every kind whose readings turn with the clock: runs of each status with heartbeats
// of all ages, retries, due times on both sides of the now window, done cards settling,
// proposals ending their life, requests growing old for the count, custom columns.
QList<LoopPtr> movingCards(Timestamp around, int n, unsigned seed) {
    // std::mt19937 gives the same sequence for a seed on every platform, whereas the standard
    // distributions may differ between libraries. Each pick uses up one draw, so adding, removing
    // or reordering picks changes the cards that follow for the same seed.
    std::mt19937 rng(seed);
    const auto pick = [&](int k) { return int(rng() % unsigned(k)); };
    const auto at = [&](std::int64_t minutes) {
        return Loop::_iso(Timestamp::fromMicros(around.micros() + minutes * 60'000'000))->toStdString();
    };
    // Offsets run from -spanMinutes to spanMinutes - 1: near(40) draws 0 to 79 and lands from 40
    // minutes before the centre to 39 after it.
    const auto near = [&](int spanMinutes) { return at(pick(2 * spanMinutes) - spanMinutes); };
    // "running" stands twice and so makes up two in ten of the draws. The pick(10) below has to
    // match the length of this table.
    static const char *const statuses[] = {"running", "running", "waiting_for_editor", "queued", "waiting_for_desktop",
                                           "failed", "needs_input", "done", "stopped", "abandoned"};
    QList<LoopPtr> cards;
    for (int i = 0; i < n; ++i) {
        Json doc = {{"text", "Card " + std::to_string(i)}, {"created_at", at(-pick(60 * 24 * 9))}};
        // Each later draw happens when the earlier one fails, so about 1/6 of the cards are done,
        // 5/6 × 1/8 (roughly a tenth) are proposed, and a fifth of the rest are scheduled.
        doc["state"] = pick(6) == 0 ? "done" : pick(8) == 0 ? "proposed" : pick(5) == 0 ? "scheduled" : "committed";
        if (doc["state"] == "done") doc["closed_at"] = near(60 * 26);
        // With a life of 72 hours counted from restored_at, the added 0 to 599 minutes make the
        // proposal end between the centre time and just under ten hours later.
        if (doc["state"] == "proposed" && pick(2)) doc["restored_at"] = at(-60 * 72 + pick(600));
        if (pick(3) == 0) {
            doc["due_at"] = near(60 * 8);
            doc["has_time"] = pick(2) == 0;
        }
        // The id has to match the custom column that movingSnapshot adds.
        if (pick(9) == 0) doc["column_id"] = "col_mine";
        if (pick(10) == 0) doc["filed"] = true;
        if (pick(12) == 0) doc["source_ref"] = "gate:ev_" + std::to_string(i);
        doc["assignee"] = pick(3) == 0 ? "" : pick(2) ? "primary" : "board";
        doc["conversation_id"] = "chat_" + std::to_string(pick(6));
        if (pick(3) != 0) {
            Json run = {{"status", statuses[pick(10)]}, {"updated_at", near(40)}};
            if (pick(4) == 0) run["driver"] = "mcp";
            if (run["status"] == "needs_input") {
                run["needs_kind"] = "question";
                // Seven days back, shifted by -60 to +59 minutes, puts the request close to the
                // age at which it stops counting.
                run["asked_at"] = at(-60 * 24 * 7 + pick(120) - 60);
            }
            if (run["status"] == "failed" && pick(2)) run["retry_at"] = near(30);
            if (run["status"] == "done" || run["status"] == "stopped") run["finished_at"] = near(60 * 26);
            if (pick(5) == 0) run.erase("updated_at");
            doc["run"] = run;
        }
        cards << asCard(QStringLiteral("lp_%1").arg(i), doc);
    }
    return cards;
}

// Keeps the order of the list, so the same cards in another order give different text.
QString idsOf(const QList<LoopPtr> &cards) {
    QStringList ids;
    for (const LoopPtr &c : cards) ids << c->id;
    return ids.join(QLatin1Char(','));
}

// Everything the screens read of a snapshot, as text.
QString boardText(const ActivitySnapshot &s) {
    // Each list gets its own line in a fixed order, so a failed comparison shows which reading
    // differs. A list that is not written here is not compared by the moving tests.
    QStringList out;
    out << idsOf(s.visible()) << idsOf(s._everything()) << idsOf(s.archived()) << idsOf(s.done()) << idsOf(s.doneToday())
        << idsOf(s.workingNow()) << idsOf(s.paused()) << idsOf(s.waitingOnYou()) << idsOf(s.proposals())
        << idsOf(s.overdue()) << idsOf(s.today()) << idsOf(s.upcoming()) << idsOf(s.anytime()) << idsOf(s.upNextAll())
        << idsOf(s.deskSuggested()) << idsOf(s.deskPaused()) << idsOf(s.deskToday()) << idsOf(s.deskLater())
        << idsOf(s.deskAnytime());
    for (const BoardColumn &c : s.columns()) out << c.id + QLatin1Char(':') + idsOf(s.board().value(c.id));
    out << QString::number(s.countFor(BoardFilter{}))
        << QString::number(s.countFor(BoardFilter{BoardFilterMode::mine, std::nullopt, std::nullopt}))
        << QString::number(s.countFor(BoardFilter{BoardFilterMode::agent, QStringLiteral("board"), std::nullopt}))
        << QString::number(s.waitingCount()) << s.agentsWithWork().join(QLatin1Char(','))
        << QString::number(s.suggestionsLead(s.upNextAll()));
    QStringList chats;
    for (auto it = s.chats().cbegin(); it != s.chats().cend(); ++it) chats << it.key() + QLatin1Char('=') + QString::number(int(*it));
    // Sorted so that the text depends on the marks and not on the iteration order of the
    // container.
    chats.sort();
    out << chats.join(QLatin1Char(','));
    for (const LoopPtr &c : s.cards()) {
        // Facts are compared as well as lists, since a fact can change while its card stays in the
        // same list.
        const CardFacts &f = s.facts(*c);
        out << c->id + QLatin1Char(' ') + QString::number(f.latestAt.micros()) + QLatin1Char(' ') +
                   QString::number(f.endAt.micros()) + QLatin1Char(' ') + QString::number(f.workingAt) +
                   QString::number(f.pausedAt) + QString::number(f.problem) + QString::number(f.overdue);
    }
    return out.join(QLatin1Char('\n'));
}

// A queued run waits for a computer three minutes after it was queued (the builder's rule).
bool waitsLong(const Loop &card, Timestamp at) {
    const Loop::Time queued = card.runUpdatedAt();
    // The comparison is strict: a run queued exactly 180 seconds ago does not wait yet, and one a
    // microsecond older does. A run with no time never waits.
    return card.runStatus() == QLatin1String("queued") && queued && at.micros() - queued->micros() > 180'000'000;
}
// Gives the instant from which waitsLong may answer differently. The run's status is not looked
// at, so a run that is not queued can get an instant too. An instant too many still leaves the
// reading right, but one too late would let a moved snapshot keep an old answer.
std::optional<Timestamp> waitsLongChange(const Loop &card, Timestamp at) {
    ClockChange change(at);
    change.olderThan(card.runUpdatedAt(), 180);
    return change.soonest();
}

ActivitySnapshot movingSnapshot(const QList<LoopPtr> &cards, BoardFilter filter, Timestamp at) {
    QList<BoardColumn> columns = BoardColumn::withBuiltIns({BoardColumn{"col_mine", "Mine", "custom"}}, QStringLiteral("main"));
    return ActivitySnapshot([](const QString &a) { return a; }, cards, BoardColumn::forDisplay(columns), std::move(filter), {}, at,
                            {}, waitsLong, waitsLongChange);
}

// Keeps the local calendar date of day and replaces its time, so the tests start at a set local
// hour in any time zone.
Timestamp localAt(Timestamp day, int hour, int minute) {
    const QDate d = QDateTime::fromMSecsSinceEpoch(day.millis(), Qt::LocalTime).date();
    return Timestamp::fromDateTime(QDateTime(d, QTime(hour, minute), Qt::LocalTime));
}

} // namespace

// A snapshot moved on through a day reads exactly what one worked out afresh at each instant
// reads, for each filter, across steps of one minute to over an hour and across midnight.
// A run the person refused step by step did nothing: not counted as done today, whether its
// card closed (an older record) or stayed open; a run that did its work is.
TEST(ActivitySnapshotCounts, ARefusedRunIsNoWorkDoneToday) {
    const std::string finished = asDaysBack(0.001);
    const ActivitySnapshot snap = asSnapshotOf({
        asCard("lp_did", {{"state", "done"}, {"closed_at", finished}, {"run", {{"status", "done"}, {"finished_at", finished}}}}),
        asCard("lp_refused_closed", {{"state", "done"}, {"closed_at", finished},
                                     {"run", {{"status", "done"}, {"declined", true}, {"finished_at", finished}}}}),
        asCard("lp_refused_open", {{"state", "committed"}, {"run", {{"status", "done"}, {"declined", true}, {"finished_at", finished}}}}),
    });
    // lp_refused_closed differs from lp_did by its declined flag alone. Matching the whole joined
    // text also catches a duplicate or an extra card.
    EXPECT_EQ(idsOf(snap.doneToday()), "lp_did");
    EXPECT_FALSE(idsOf(snap.done()).contains("lp_refused_open")) << "its card is still to do";
}

TEST(ActivitySnapshotMovesOn, ReadsWhatAFreshSnapshotReadsAtEveryStep) {
    const Timestamp start = localAt(kAsNow, 6, 20);  // the steps end past the next midnight
    // The cards centre on noon, so their due times reach from 04:00 to just before 20:00 and pass
    // one after another as the steps go through the day.
    const QList<LoopPtr> cards = movingCards(localAt(kAsNow, 12, 0), 160, 7);
    const QList<BoardFilter> filters = {BoardFilter{}, BoardFilter{BoardFilterMode::mine, std::nullopt, std::nullopt},
                                        BoardFilter{BoardFilterMode::agent, QStringLiteral("primary"), std::nullopt}};
    for (const BoardFilter &filter : filters) {
        std::shared_ptr<const ActivitySnapshot> moved = std::make_shared<ActivitySnapshot>(movingSnapshot(cards, filter, start));
        boardText(*moved);
        // Seeded again for each filter, so all three visit the same instants.
        std::mt19937 rng(11);
        Timestamp now = start;
        int changed = 0;
        for (int step = 0; step < 180; ++step) {
            // Steps 39, 79, 119 and 159 jump 70 minutes and the others take 1 to 9, so one move
            // may have to take in several changes of the same card.
            const std::int64_t minutes = step % 40 == 39 ? 70 : 1 + std::int64_t(rng() % 9);
            now = Timestamp::fromMicros(now.micros() + minutes * 60'000'000 + std::int64_t(rng() % 1'000'000));
            const QString before = boardText(*moved);
            moved = moved->movedOn(now);
            const QString text = boardText(*moved);
            // Stops at the first mismatch, because later steps are moved on from this same
            // snapshot and would mostly repeat it.
            ASSERT_EQ(text, boardText(movingSnapshot(cards, filter, now))) << "step " << step << " at " << now.micros();
            if (text != before) ++changed;
        }
        EXPECT_NE(Loop::dayKey(now), Loop::dayKey(start)) << "the steps crossed midnight";
        // Without this, the comparisons could hold merely because nothing ever changed.
        EXPECT_GT(changed, 20) << "the cards moved between columns as the day went on";
    }
}

// Each rule that reads the clock, on its own: the card reads as afresh just before and just
// after its instant.
TEST(ActivitySnapshotMovesOn, EachClockRuleTurnsAtItsInstant) {
    const Timestamp t0 = localAt(kAsNow, 9, 0);
    const auto iso = [&](std::int64_t seconds) {
        return Loop::_iso(Timestamp::fromMicros(t0.micros() + seconds * 1'000'000))->toStdString();
    };
    struct Case {
        const char *name;
        Json doc;
        std::int64_t turnsAfter;  // seconds after t0
    };
    // Each offset is the rule's limit less the age the card has at t0. A heartbeat already 60
    // seconds old turns 180 seconds later, so its limit is 240 seconds; likewise 600 for an editor
    // and 900 for an MCP run. The now window opens 10'800 seconds (three hours) ahead, a done
    // request settles after 24 hours, a proposal lasts 72 hours, and a request counts for seven
    // days. A value of -1 means that no change is expected.
    const QList<Case> cases = {
        {"a run's heartbeat going stale", {{"run", {{"status", "running"}, {"updated_at", iso(-60)}}}}, 180},
        {"an editor stalling", {{"run", {{"status", "waiting_for_editor"}, {"updated_at", iso(-60)}}}}, 540},
        {"an MCP run going quiet", {{"run", {{"status", "running"}, {"driver", "mcp"}, {"updated_at", iso(-60)}}}}, 840},
        {"a retry coming", {{"run", {{"status", "failed"}, {"retry_at", iso(300)}, {"updated_at", iso(-60)}}}}, 300},
        {"a timed due time passing", {{"due_at", iso(600)}, {"has_time", true}, {"created_at", iso(-600)}}, 600},
        {"a due time coming into the now window", {{"due_at", iso(10'800 + 900)}, {"has_time", true}, {"created_at", iso(-600)}}, 900},
        {"a done request settling", {{"state", "done"}, {"source_ref", "gate:ev_9"}, {"closed_at", iso(-86'400 + 1200)}}, 1200},
        {"a proposal's life ending", {{"state", "proposed"}, {"created_at", iso(-259'200 + 420)}}, 420},
        {"a request growing too old to count",
         {{"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"asked_at", iso(-7 * 86'400 + 660)}}}}, 660},
        {"a queued run waiting for a computer", {{"run", {{"status", "queued"}, {"updated_at", iso(-60)}}}}, 120},
        {"a card no rule reads against the clock", {{"created_at", iso(-600)}}, -1},
    };
    for (const Case &c : cases) {
        Json doc = c.doc;
        if (!doc.contains("created_at")) doc["created_at"] = iso(-3600);
        // lp_plain has no clock rule of its own, so the comparison also covers a card that must
        // stay as it was beside one that turns.
        const QList<LoopPtr> cards{asCard("lp_x", doc), asCard("lp_plain", {{"created_at", iso(-7200)}})};
        std::shared_ptr<const ActivitySnapshot> moved = std::make_shared<ActivitySnapshot>(movingSnapshot(cards, {}, t0));
        const QString first = boardText(*moved);
        const std::int64_t turns = c.turnsAfter < 0 ? 3600 : c.turnsAfter;
        // Single microseconds around the instant tell > from >=. The offsets rise because the same
        // snapshot is moved forward each time, and the last one, a minute on, is the state that
        // the final check compares with the first.
        for (const std::int64_t us : {std::int64_t(-1), std::int64_t(0), std::int64_t(1), std::int64_t(2), std::int64_t(60'000'000)}) {
            const Timestamp at = Timestamp::fromMicros(t0.micros() + turns * 1'000'000 + us);
            moved = moved->movedOn(at);
            EXPECT_EQ(boardText(*moved), boardText(movingSnapshot(cards, {}, at))) << c.name << " at +" << us << " us";
        }
        // nextChange is static and gets just the card and the time, so it cannot know the queue
        // rule handed to the constructor; that case asks waitsLongChange instead. The case is
        // picked by its name, so the two strings must stay equal.
        const std::optional<Timestamp> next = c.name == std::string("a queued run waiting for a computer")
                                                  ? waitsLongChange(*cards[0], t0)
                                                  : ActivitySnapshot::nextChange(*cards[0], t0);
        if (c.turnsAfter < 0) {
            EXPECT_FALSE(next) << c.name;
            EXPECT_EQ(boardText(*moved), first) << c.name;
            continue;
        }
        // The extra microsecond allows for strict comparisons, which turn just past the limit. An
        // earlier answer is accepted too, since it leads to a fresh reading and not to a missed
        // one.
        EXPECT_TRUE(next && next->micros() <= t0.micros() + c.turnsAfter * 1'000'000 + 1) << c.name;
        EXPECT_NE(boardText(*moved), first) << c.name << ": the card reads differently after its instant";
    }
}

// While no card's next change comes, a snapshot moved on shares every list of the last one.
TEST(ActivitySnapshotMovesOn, KeepsTheListsWhileNoCardChanges) {
    const Timestamp t0 = localAt(kAsNow, 9, 0);
    const QList<LoopPtr> cards = movingCards(t0, 60, 3);
    const auto first = std::make_shared<ActivitySnapshot>(movingSnapshot(cards, {}, t0));
    boardText(*first);
    std::shared_ptr<const ActivitySnapshot> last = first;
    Timestamp at = t0;
    // Find a minute in which nothing turned: the lists are the same objects.
    int shared = 0;
    for (int i = 0; i < 30; ++i) {
        at = Timestamp::fromMicros(at.micros() + 60'000'000);
        const std::shared_ptr<const ActivitySnapshot> next = last->movedOn(at);
        // Changes are asked for from last->now(), the time of the snapshot being moved, so one
        // that falls between the two steps is seen. Both the card rules and the queue rule can end
        // the quiet.
        const bool turned = std::any_of(cards.cbegin(), cards.cend(), [&](const LoopPtr &c) {
            const std::optional<Timestamp> n = ActivitySnapshot::nextChange(*c, last->now());
            const std::optional<Timestamp> w = waitsLongChange(*c, last->now());
            return (n && *n <= at) || (w && *w <= at);
        });
        if (!turned) {
            // Copies of a Qt list share their data until one is written to, so equal constData()
            // pointers show that the list was carried over and not rebuilt with equal contents.
            EXPECT_EQ(next->waitingOnYou().constData(), last->waitingOnYou().constData());
            EXPECT_EQ(next->deskAnytime().constData(), last->deskAnytime().constData());
            EXPECT_EQ(next->board().value("col_mine").constData(), last->board().value("col_mine").constData());
            ++shared;
        }
        boardText(*next);
        last = next;
    }
    // At least one quiet minute has to occur, or the pointer checks would never have run.
    EXPECT_GT(shared, 0);
}
