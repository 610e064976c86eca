/*
 * Checks where a card belongs on the board, what dropping it on a column does to it, and how cards
 * are ordered and grouped. Cards are built from stored fields by blCard, then go either straight
 * to BoardLayout or into an ActivitySnapshot that sorts them into groups and columns. Most
 * due-time rules depend on the local day, so a BlZone must exist before the first local time is
 * built and stay alive until the last check. It changes the time zone of the whole process, so
 * these tests must not run in parallel threads.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <ctime>

#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/board_layout.h"
#include "services/loops/model/loop.h"

using namespace qh;
using platform::Timestamp;

namespace {

// Sets the computer's time zone for one test.
class BlZone {
public:
    // qgetenv gives an empty result both for an unset and for an empty variable, so whether TZ was
    // set is remembered separately. tzset makes the C library read the new value.
    explicit BlZone(const char *zone) : _had(qEnvironmentVariableIsSet("TZ")), _saved(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Removes TZ if it was not set before; putting back an empty value instead would not restore
    // the former state.
    ~BlZone() {
        if (_had) qputenv("TZ", _saved);
        else qunsetenv("TZ");
        tzset();
    }

private:
    bool _had;
    QByteArray _saved;
};

// The two zones lie on opposite sides of UTC and change their clocks on different dates, so a day
// boundary taken in UTC would show up as a wrong day.
const char *const kBlZones[] = {"Europe/Berlin", "America/New_York"};

// Reads its arguments as wall time in the zone in force at the moment of the call.
Timestamp blLocal(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime));
}
// Adds elapsed time, so across a clock change the wall time moves by a different amount.
Timestamp blPlus(Timestamp t, std::int64_t seconds) { return Timestamp::fromMicros(t.micros() + seconds * 1'000'000); }
std::string blIso(Timestamp t) { return Loop::_iso(t)->toStdString(); }
QString blLocalText(Timestamp t) {
    return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

LoopPtr blCard(const QString &id, Json fields) {
    if (!fields.contains("text")) fields["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, fields));
}

BoardColumn blColumn(const QString &id, const QString &rule) {
    BoardColumn c;
    c.id = id;
    c.rule = rule;
    return c;
}

// Built once, on first use. As the display form of the defaults it has a "working" column but none
// for "attention".
const QList<BoardColumn> &blMain() {
    static const QList<BoardColumn> columns = BoardColumn::forDisplay(BoardColumn::defaults());
    return columns;
}

// The rule of the column a card lives in on the main board, or "" when none.
QString blHomeRule(const Loop &card, Timestamp now, const QList<BoardColumn> &columns = blMain(),
                   const QSet<QString> &custom = {}, const QSet<QString> &offBoard = {}) {
    // homeFor answers with a column id, which is turned back into a rule to keep the expectations
    // readable. Custom columns share one rule, so for them the id itself is returned.
    const std::optional<QString> home = BoardLayout::homeFor(card, columns, now, custom, offBoard);
    if (!home) return {};
    for (const BoardColumn &c : columns)
        if (c.id == *home) return c.rule == QLatin1String("custom") ? c.id : c.rule;
    // A home that is not among the given columns becomes "?", which no expectation matches, so it
    // cannot pass for "no home".
    return QStringLiteral("?");
}

QStringList blIds(const QList<LoopPtr> &cards) {
    QStringList out;
    for (const LoopPtr &c : cards) out << c->id;
    return out;
}

// The optional last argument decides which cards count as waiting for the computer. The filter is
// the default one, so it hides no card for its assignee.
ActivitySnapshot blSnapshot(QList<LoopPtr> cards, Timestamp now, QList<BoardColumn> columns = blMain(),
                            ActivitySnapshot::WaitsForComputer waits = {}) {
    return ActivitySnapshot([](const QString &a) { return a.trimmed(); }, std::move(cards), std::move(columns), BoardFilter{},
                            {}, now, {}, std::move(waits));
}

} // namespace

// The main board's built-in rules are all on display, so each rule is reachable.
TEST(BoardDropRules, DueTimesAtTheEdgesOfTheDayMonthAndClockChanges) {
    for (const char *zoneName : kBlZones) {
        BlZone zone(zoneName);
        SCOPED_TRACE(zoneName);
        // The edges matter: at 17:00 sharp the hour is no longer ahead, so the due time is 19:00.
        // At 23:30 the two hours run into the next day, and the result is kept at 01:30 instead of
        // being held back to today. In 2028, a leap year, the day after 28 February is the 29th.
        const struct {
            Timestamp now;
            const char *rule;
            const char *due;  // local wall time
        } rows[] = {
            // "today": 17:00 while it is ahead, else two hours from now.
            {blLocal(2026, 6, 10, 16, 59), "today", "2026-06-10 17:00:00"},
            {blLocal(2026, 6, 10, 17, 0), "today", "2026-06-10 19:00:00"},
            {blLocal(2026, 6, 10, 16, 59, 59), "today", "2026-06-10 17:00:00"},
            {blLocal(2026, 6, 10, 23, 30), "today", "2026-06-11 01:30:00"},
            // "later": tomorrow 09:00, across month and year ends.
            {blLocal(2026, 2, 28, 16, 59), "later", "2026-03-01 09:00:00"},
            {blLocal(2028, 2, 28, 17, 0), "later", "2028-02-29 09:00:00"},
            {blLocal(2026, 4, 30, 23, 59), "later", "2026-05-01 09:00:00"},
            {blLocal(2026, 12, 31, 12, 0), "later", "2027-01-01 09:00:00"},
            // "now": half an hour on.
            {blLocal(2026, 6, 10, 16, 59), "now", "2026-06-10 17:29:00"},
        };
        for (const auto &row : rows) {
            const BoardDrop drop = BoardLayout::dropAction(row.now, blColumn("c", row.rule));
            // The due time is dereferenced below, so a missing one must end the test here.
            ASSERT_TRUE(drop.dueAt) << row.rule;
            EXPECT_TRUE(drop.timed);
            // A drop has one outcome: with a due time set, none of the others may be set as well.
            EXPECT_FALSE(drop.clearDue || drop.complete || drop.refused || drop.columnId);
            EXPECT_EQ(blLocalText(*drop.dueAt), row.due) << row.rule << " at " << blLocalText(row.now).toStdString();
        }
    }
}

TEST(BoardDropRules, ClockChangeNightsCountRealTimeForNowAndWallTimeForLater) {
    const struct {
        const char *zone;
        QDate springDay;  // the clocks go forward early this day
        QDate autumnDay;  // and back early this one
    } zones[] = {{"Europe/Berlin", {2026, 3, 29}, {2026, 10, 25}}, {"America/New_York", {2026, 3, 8}, {2026, 11, 1}}};
    for (const auto &z : zones) {
        BlZone zone(z.zone);
        SCOPED_TRACE(z.zone);
        for (const QDate day : {z.springDay, z.autumnDay}) {
            // Ten in the evening before the change, so that the changed night lies between this
            // moment and tomorrow 09:00.
            const Timestamp eve = Timestamp::fromDateTime(QDateTime(day.addDays(-1), QTime(22, 0), Qt::LocalTime));
            const BoardDrop later = BoardLayout::dropAction(eve, blColumn("c", "later"));
            EXPECT_EQ(blLocalText(*later.dueAt), day.toString("yyyy-MM-dd") + " 09:00:00");
            // Eleven wall hours, one more or less of real time.
            const std::int64_t hours = (later.dueAt->micros() - eve.micros()) / 3'600'000'000LL;
            // Adding a fixed eleven hours to 22:00 would give 10:00 on the spring day and 08:00 on
            // the autumn day. The due time therefore has to be built from the date and the wall
            // time.
            EXPECT_EQ(hours, day == z.springDay ? 10 : 12);

            // At 01:45 on the change night "now" is 1,800 real seconds ahead, whatever the wall says.
            const Timestamp night = Timestamp::fromDateTime(QDateTime(day, QTime(1, 45), Qt::LocalTime));
            // In spring 01:45 plus half an hour reads 03:15, since 02:15 does not exist that
            // night. Comparing microseconds avoids that: 30 × 60 × 1,000,000 is 1,800,000,000.
            const BoardDrop soon = BoardLayout::dropAction(night, blColumn("c", "now"));
            EXPECT_EQ(soon.dueAt->micros() - night.micros(), 1'800'000'000LL);

            const Timestamp afternoon = Timestamp::fromDateTime(QDateTime(day, QTime(16, 59), Qt::LocalTime));
            EXPECT_EQ(blLocalText(*BoardLayout::dropAction(afternoon, blColumn("c", "today")).dueAt),
                      day.toString("yyyy-MM-dd") + " 17:00:00");
        }
    }
}

TEST(BoardDropRules, WhatEachOtherRuleAsks) {
    // No time zone is set, because none of the rules below works out a due time.
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    // Each comparison covers the whole BoardDrop, so every field not named must still have its
    // default value.
    EXPECT_EQ(BoardLayout::dropAction(now, blColumn("a", "anytime")), BoardDrop{.clearDue = true});
    EXPECT_EQ(BoardLayout::dropAction(now, blColumn("d", "done")), BoardDrop{.complete = true});
    for (const char *rule : {"suggested", "archived", "attention", "working", "waiting"})
        EXPECT_EQ(BoardLayout::dropAction(now, blColumn("x", rule)), BoardDrop{.refused = true}) << rule;
    // A custom column only files the card under its id and leaves the due time alone.
    EXPECT_EQ(BoardLayout::dropAction(now, blColumn("col_7", "custom")), BoardDrop{.columnId = QStringLiteral("col_7")});
}

TEST(BoardHomes, DueTimesPickNowTodayOrLaterByLocalDay) {
    for (const char *zoneName : kBlZones) {
        BlZone zone(zoneName);
        SCOPED_TRACE(zoneName);
        const auto due = [](Timestamp at, bool timed) {
            return blCard("lp", {{"state", "scheduled"}, {"due_at", blIso(at)}, {"has_time", timed}});
        };
        // The day is decided before the hours: 00:30 tomorrow seen at 22:00 is only 2.5 hours away
        // but still "later". Within today the limit is three hours, the limit itself excluded:
        // 20:00 seen at 17:00:00 is "today", one second later it is "now". What is past also goes
        // to "now".
        const struct {
            Timestamp due;
            bool timed;
            Timestamp seen;
            const char *home;
        } rows[] = {
            {blLocal(2026, 6, 9), false, blLocal(2026, 6, 10, 9), "now"},                    // yesterday, untimed
            {blLocal(2026, 6, 10, 23), true, blLocal(2026, 6, 10, 19, 30), "today"},          // 3.5 h away
            {blLocal(2026, 6, 10, 23), true, blLocal(2026, 6, 10, 20, 30), "now"},            // 2.5 h away
            {blLocal(2026, 6, 10, 20), true, blLocal(2026, 6, 10, 17, 0), "today"},           // exactly 3 h
            {blLocal(2026, 6, 10, 20), true, blLocal(2026, 6, 10, 17, 0, 1), "now"},
            {blLocal(2026, 6, 11, 0, 30), true, blLocal(2026, 6, 10, 22), "later"},           // tomorrow, 2.5 h
            {blLocal(2026, 3, 1, 0, 30), true, blLocal(2026, 2, 28, 22), "later"},            // over a month end
            {blLocal(2026, 1, 1, 0, 30), true, blLocal(2025, 12, 31, 22), "later"},           // over a year end
            {blLocal(2026, 2, 28, 16, 59), true, blLocal(2026, 2, 28, 17), "now"},            // just gone
        };
        for (const auto &row : rows)
            EXPECT_EQ(blHomeRule(*due(row.due, row.timed), row.seen), row.home)
                << "due " << blLocalText(row.due).toStdString() << " seen " << blLocalText(row.seen).toStdString();

        // No due time: anytime; filed in a custom column shown on this board: that column.
        const Timestamp now = blLocal(2026, 6, 10, 12);
        EXPECT_EQ(blHomeRule(*blCard("lp", Json::object()), now), "anytime");
        // The column must be both in the list and in the set of custom ids. The card is due at
        // this very moment as well, which shows that being filed wins over the due time.
        QList<BoardColumn> withCustom = blMain();
        withCustom << blColumn("col_mine", "custom");
        EXPECT_EQ(blHomeRule(*blCard("lp", {{"column_id", "col_mine"}, {"due_at", blIso(now)}}), now, withCustom, {"col_mine"}),
                  "col_mine");
    }
}

TEST(BoardHomes, DoneSuggestedWaitingWorkingAndGone) {
    BlZone zone("Europe/Berlin");
    const Timestamp now = blLocal(2026, 10, 25, 12);  // a clock-change day
    // An hour is 3.6e9 microseconds of elapsed time, so the limits below do not shift on the
    // clock-change day. Fractions of an hour are allowed.
    const auto hoursAgo = [&](double h) { return blIso(Timestamp::fromMicros(now.micros() - std::int64_t(h * 3.6e9))); };
    const auto doneApproval = [&](double closedHoursAgo, bool filed) {
        return blCard("lp", {{"state", "done"}, {"source_ref", "idea:ev_1"}, {"closed_at", hoursAgo(closedHoursAgo)}, {"filed", filed}});
    };
    // A finished card that came from an idea stays under "suggested" for less than 24 hours after
    // closing: 23 hours still counts, exactly 24 does not.
    EXPECT_EQ(blHomeRule(*doneApproval(23, false), now), "suggested");
    EXPECT_EQ(blHomeRule(*doneApproval(24, false), now), "done");
    // Filing settles the card at once, although it closed only an hour ago.
    EXPECT_TRUE(BoardLayout::hasSettled(*doneApproval(1, true), now));
    // A filed card with nothing going on is archived before anything else.
    EXPECT_EQ(blHomeRule(*doneApproval(1, true), now), "archived");
    // Without the idea as its source a finished card goes straight to "done", and a dropped one
    // has no column at all.
    EXPECT_EQ(blHomeRule(*blCard("lp", {{"state", "done"}}), now), "done");
    EXPECT_EQ(blHomeRule(*blCard("lp", {{"state", "dropped"}}), now), "");

    // A proposal lives three days from its creation or restoration, the instant itself excluded.
    const auto proposal = [&](double hours, const char *key) { return blCard("lp", {{"state", "proposed"}, {key, hoursAgo(hours)}}); };
    EXPECT_EQ(blHomeRule(*proposal(72, "created_at"), now), "");
    // One hour divided by 3600 is a second, so this proposal is one second short of its three days
    // and still shows.
    EXPECT_EQ(blHomeRule(*proposal(72 - 1.0 / 3600, "created_at"), now), "suggested");
    // Created 100 hours ago it would have expired, but the count starts again from the
    // restoration.
    EXPECT_EQ(blHomeRule(*blCard("lp", {{"state", "proposed"}, {"created_at", hoursAgo(100)}, {"restored_at", hoursAgo(1)}}), now),
              "suggested");

    // Runs: asking, failed, retrying, running.
    EXPECT_EQ(blHomeRule(*blCard("lp", {{"run", {{"status", "needs_input"}, {"needs_kind", "question"}}}}), now), "waiting");
    EXPECT_EQ(blHomeRule(*blCard("lp", {{"run", {{"status", "failed"}, {"updated_at", hoursAgo(1)}}}}), now), "waiting");
    // The retry lies 600 seconds ahead. Until then the failed run counts as working; one second
    // past it, with no sign of a new attempt, the card waits for the person.
    const Json retrying = {{"status", "failed"}, {"updated_at", hoursAgo(1)}, {"retry_at", blIso(blPlus(now, 600))}};
    EXPECT_EQ(blHomeRule(*blCard("lp", {{"run", retrying}}), now), "working");
    EXPECT_EQ(blHomeRule(*blCard("lp", {{"run", retrying}}), blPlus(now, 601)), "waiting");
    const LoopPtr running = blCard("lp", {{"run", {{"status", "running"}, {"updated_at", hoursAgo(0)}}}});
    EXPECT_EQ(blHomeRule(*running, now), "working");
    // A board without a working column takes a running card in "now"; without "now" in "anytime".
    EXPECT_EQ(blHomeRule(*running, now, {blColumn("n", "now"), blColumn("a", "anytime")}), "now");
    EXPECT_EQ(blHomeRule(*running, now, {blColumn("a", "anytime")}), "anytime");
    // A custom column never takes in a card that is not filed there, so with no built-in column to
    // fall back on the running card has no home.
    EXPECT_EQ(blHomeRule(*running, now, {blColumn("x", "custom")}, {"x"}), "");

    // Filed in a column of another board: on no column here unless done.
    EXPECT_EQ(blHomeRule(*blCard("lp", {{"column_id", "col_other"}}), now, blMain(), {}, {"col_other"}), "");
    // Being done wins over the column of the other board.
    EXPECT_EQ(blHomeRule(*blCard("lp", {{"column_id", "col_other"}, {"state", "done"}}), now, blMain(), {}, {"col_other"}), "done");
}

TEST(BoardColumnsOrder, NewestFirstTiesByIdAndHandOrder) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    const std::string t = blIso(Timestamp::fromMillis(1'779'000'000'000));
    QList<LoopPtr> cards{blCard("lp_b", {{"created_at", t}}), blCard("lp_a", {{"created_at", t}}),
                         blCard("lp_c", {{"created_at", blIso(Timestamp::fromMillis(1'779'500'000'000))}})};
    // The ids are given as b, a, c. lp_c is 500,000 seconds newer and leads; the other two have
    // equal times, so only the id can put lp_a before lp_b, whatever the input order.
    BoardLayout::sortNewestFirst(cards, [now](const Loop &c) { return BoardLayout::latestAt(c, now); });
    EXPECT_EQ(blIds(cards), QStringList({"lp_c", "lp_a", "lp_b"}));

    // Higher values come first. A card without a stored order takes one from its creation time:
    // 500,000 ms counts as 5, which puts it between 9.0 and 1.5. With neither it counts as 0 and
    // goes last.
    QList<LoopPtr> hand{blCard("lp_low", {{"sort_order", 1.5}}), blCard("lp_none", Json::object()),
                        blCard("lp_high", {{"sort_order", 9.0}}),
                        blCard("lp_created", {{"created_at", blIso(Timestamp::fromMillis(500'000))}})};
    BoardLayout::sortByHand(hand);
    EXPECT_EQ(blIds(hand), QStringList({"lp_high", "lp_created", "lp_low", "lp_none"}));  // 9, 5, 1.5, 0
}

TEST(BoardSnapshotGroups, TodayOverdueUpcomingAndUpNextOrder) {
    for (const char *zoneName : kBlZones) {
        BlZone zone(zoneName);
        SCOPED_TRACE(zoneName);
        const Timestamp now = blLocal(2026, 3, 31, 11);  // a month's last day
        // The extra fields arrive as a copy, so adding the schedule to them does not affect the
        // caller.
        const auto card = [](const char *id, Timestamp due, bool timed, Json extra = Json::object()) {
            extra["state"] = "scheduled";
            extra["due_at"] = blIso(due);
            extra["has_time"] = timed;
            return blCard(id, extra);
        };
        // The first two cards are due at the same instant, 10:00, and differ only in has_time.
        // Seen at 11:00 the timed one is overdue, while the other is due on the day as a whole and
        // stays in today. Midnight of 1 April already belongs to upcoming.
        const ActivitySnapshot snap = blSnapshot(
            {
                card("lp_ten_timed", blLocal(2026, 3, 31, 10), true),
                card("lp_ten_day", blLocal(2026, 3, 31, 10), false),
                card("lp_late_today", blLocal(2026, 3, 31, 23, 59), true),
                card("lp_tomorrow", blLocal(2026, 4, 1, 0, 0), true),
                card("lp_yesterday", blLocal(2026, 3, 30), false),
                blCard("lp_any_low", {{"sort_order", 1.0}}),
                blCard("lp_any_high", {{"sort_order", 2.0}}),
                blCard("lp_paused", {{"run", {{"status", "queued"}, {"updated_at", blIso(now)}}}}),
            },
            now, blMain(), [](const Loop &c, Timestamp) { return c.id == "lp_paused"; });
        EXPECT_EQ(blIds(snap.overdue()).size(), 2);
        // LoopPtr is a shared pointer, so this asks for the very same object and not for an equal
        // card.
        EXPECT_TRUE(snap.overdue().contains(snap.cards()[0]));  // timed 10:00 seen at 11:00
        EXPECT_TRUE(blIds(snap.overdue()).contains("lp_yesterday"));
        const QStringList today = blIds(snap.today());
        // Compared as sets, because the order within today is checked by upNextAll below.
        EXPECT_EQ(QSet<QString>(today.begin(), today.end()), QSet<QString>({"lp_ten_day", "lp_late_today"}));
        EXPECT_EQ(blIds(snap.upcoming()), QStringList({"lp_tomorrow"}));
        EXPECT_EQ(blIds(snap.anytime()), QStringList({"lp_any_high", "lp_any_low"}));
        EXPECT_EQ(blIds(snap.paused()), QStringList({"lp_paused"}));
        // A queued run that waits for the computer counts as paused and must not appear as working
        // too.
        EXPECT_TRUE(snap.workingNow().isEmpty());
        // The groups follow one another: paused, overdue from the oldest, today, upcoming, then
        // anytime by hand order. That is why lp_ten_timed comes before lp_ten_day although both
        // are due at 10:00.
        EXPECT_EQ(blIds(snap.upNextAll()), QStringList({"lp_paused", "lp_yesterday", "lp_ten_timed", "lp_ten_day",
                                                        "lp_late_today", "lp_tomorrow", "lp_any_high", "lp_any_low"}));
        // Each group is worked out once and then kept.
        EXPECT_EQ(&snap.upNextAll(), &snap.upNextAll());
        // The board puts the same objects into columns.
        const QHash<QString, QList<LoopPtr>> board = snap.board();
        // The board is keyed by column id, so the id of the "now" column is looked up through its
        // rule first.
        QString nowColumn;
        for (const BoardColumn &c : blMain())
            if (c.rule == "now") nowColumn = c.id;
        EXPECT_TRUE(board.value(nowColumn).contains(snap.cards()[0]));
    }
}

TEST(BoardSnapshotGroups, DoneTodayStartsAtLocalMidnight) {
    for (const char *zoneName : kBlZones) {
        BlZone zone(zoneName);
        SCOPED_TRACE(zoneName);
        const Timestamp now = blLocal(2026, 11, 1, 12);  // New York's clock change day
        // In New York noon on this day is 13 hours after midnight. Counting back twelve hours from
        // noon would miss the card closed at 00:05, so the start of the day must come from the
        // local date.
        const ActivitySnapshot snap = blSnapshot({blCard("lp_after", {{"state", "done"}, {"closed_at", blIso(blLocal(2026, 11, 1, 0, 5))}}),
                                                  blCard("lp_before", {{"state", "done"}, {"closed_at", blIso(blLocal(2026, 10, 31, 23, 55))}})},
                                                 now);
        EXPECT_EQ(blIds(snap.done()), QStringList({"lp_after", "lp_before"}));
        EXPECT_EQ(blIds(snap.doneToday()), QStringList({"lp_after"}));
    }
}

TEST(BoardSnapshotGroups, CountsPerFilterAndSuggestionsLead) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    // 10,000 seconds before now, a little under three hours.
    const std::string recent = blIso(Timestamp::fromMillis(1'779'990'000'000));
    const LoopPtr parent = blCard("lp_parent", {{"assignee", "video"}, {"run", {{"status", "running"}, {"updated_at", recent}}}});
    const LoopPtr quietStep = blCard("lp_step", {{"assignee", "video"}, {"run", {{"status", "running"}, {"parent_run_id", "lp_parent"}, {"updated_at", recent}}}});
    // The parent id has spaces around it, so the match with lp_parent must ignore them. The
    // question keeps this step from folding.
    const LoopPtr askingStep = blCard("lp_asks", {{"assignee", "video"}, {"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"parent_run_id", " lp_parent "}}}});
    const LoopPtr done = blCard("lp_done", {{"state", "done"}});
    const LoopPtr mine = blCard("lp_mine", Json::object());
    const ActivitySnapshot snap = blSnapshot({parent, quietStep, askingStep, done, mine}, now);
    EXPECT_EQ(snap.countFor(BoardFilter{}), 3);  // parent, the asking step, mine; not done, not the quiet step
    // The parent and the asking step; the quiet step is folded before the agent's cards are
    // counted.
    EXPECT_EQ(snap.countFor(BoardFilter{BoardFilterMode::agent, QStringLiteral("video"), std::nullopt}), 2);
    // An agent is listed once, however many cards it has.
    EXPECT_EQ(snap.agentsWithWork(), QStringList({"video"}));
    // A card listed twice (an answer racing a live change) counts once.
    EXPECT_EQ(blSnapshot({mine, parent, mine}, now).countFor(BoardFilter{}), 2);

    // Without a proposal suggestions do not lead, even when there is nothing to compare them with.
    EXPECT_FALSE(snap.suggestionsLead({}));
    const ActivitySnapshot withProposal = blSnapshot({blCard("lp_p", {{"state", "proposed"}, {"created_at", recent}})}, now);
    EXPECT_TRUE(withProposal.suggestionsLead({}));
    EXPECT_TRUE(withProposal.suggestionsLead({blCard("lp_old", {{"created_at", blIso(Timestamp::fromMillis(1'700'000'000'000))}})}));
    // The creation is as old as in the line above, but the card fired just now. That later time is
    // what counts, and it is newer than the proposal.
    EXPECT_FALSE(withProposal.suggestionsLead({blCard("lp_fired", {{"created_at", blIso(Timestamp::fromMillis(1'700'000'000'000))},
                                                                  {"last_fired_at", blIso(now)}})}));
}

TEST(BoardSnapshotGroups, CustomColumnsOnlyBoardShowsFiledCards) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    const QList<BoardColumn> columns{blColumn("todo", "custom"), blColumn("doing", "custom")};
    // With custom columns only, a card shows where it is filed or nowhere: lp_loose has no column,
    // and lp_done is left out of "doing" although it is filed there.
    const ActivitySnapshot snap = blSnapshot({blCard("lp_in", {{"column_id", "doing"}}), blCard("lp_loose", Json::object()),
                                              blCard("lp_done", {{"state", "done"}, {"column_id", "doing"}})},
                                             now, columns);
    EXPECT_EQ(blIds(snap.board().value("doing")), QStringList({"lp_in"}));
    EXPECT_TRUE(snap.board().value("todo").isEmpty());
    // The first card is lp_in. It already has its place in a column, so the desk does not list it
    // again.
    EXPECT_FALSE(snap.deskAnytime().contains(snap.cards()[0]));  // filed cards leave the desk groups
    EXPECT_TRUE(blIds(snap.deskAnytime()).contains("lp_loose"));
}
