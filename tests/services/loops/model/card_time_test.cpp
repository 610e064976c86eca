/*
 * Pins the wording of times on cards, the board's sort time, and the minute ticker that can keep
 * such words current. Times are built from local wall-clock values, so a test pins a time zone
 * first and only then calls ctLocal; reversing that order would change the instants. Cards receive
 * their times as ISO text through ctIso and are parsed by Loop like stored documents. Waiting
 * spans are measured in real elapsed time, whereas day words follow the local calendar, and the
 * clock-change tests exist to keep those two apart. The ticker test uses a manual clock instead of
 * a zone.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <ctime>

#include "services/loops/model/activity_clock.h"
#include "services/loops/model/board_layout.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "platform/text/text_forms.h"
#include "scoped_time_zone.h"

using namespace qh;
using platform::Timestamp;

namespace {

// Read in the zone in force at the moment of the call: with Europe/Berlin pinned, 12:00 on 10
// March is 11:00 UTC.
Timestamp ctLocal(int y, int mo, int d, int h = 0, int mi = 0) {
    return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime));
}
// Adds real minutes, 60'000'000 microseconds each, so 1440 of them are 24 hours even across a
// clock change, where the wall clock may land on another hour.
Timestamp ctPlusMinutes(Timestamp t, std::int64_t m) { return Timestamp::fromMicros(t.micros() + m * 60'000'000); }
std::string ctIso(Timestamp t) { return Loop::_iso(t)->toStdString(); }

} // namespace

TEST(CardTimeWords, ClockDatesAndSpans) {
    qh::test::ScopedTimeZone zone("Europe/Berlin");
    // The two traps of a 12-hour clock: hour 0 is written as 12 AM and hour 12 as 12 PM. Minutes
    // keep their leading zero.
    EXPECT_EQ(CardTime::clock(ctLocal(2026, 3, 5, 0, 7)), "12:07 AM");
    EXPECT_EQ(CardTime::clock(ctLocal(2026, 3, 5, 12, 0)), "12:00 PM");
    EXPECT_EQ(CardTime::clock(ctLocal(2026, 3, 5, 23, 59)), "11:59 PM");

    const Timestamp now = ctLocal(2026, 3, 10, 12, 0);
    EXPECT_EQ(CardTime::dayMonth(ctLocal(2026, 3, 5, 9, 5), now), "5 Mar");
    // The year appears only when it differs from the year of now.
    EXPECT_EQ(CardTime::dayMonth(ctLocal(2025, 12, 31, 23, 0), now), "31 Dec 2025");
    EXPECT_EQ(CardTime::shortDate(ctLocal(2026, 3, 3, 9, 5), now), "Tue 3 Mar");
    EXPECT_EQ(CardTime::waitingLineFrom(ctPlusMinutes(now, -5), now), "Waiting 5 min · since Tue 10 Mar, 11:55 AM");

    const struct {
        // Counted back from now, so a negative value lies in the future.
        std::int64_t minutesBack;
        const char *waited;
        const char *ago;
    } spans[] = {
        {-10, "under a minute", "just now"},       // in the future
        {0, "under a minute", "just now"},
        {59, "59 min", "59m ago"},
        {60, "1 h", "1h ago"},
        {23 * 60 + 59, "23 h", "23h ago"},
        {24 * 60, "1 day", "1d ago"},
        {6 * 1440, "6 days", "6d ago"},
        {7 * 1440, "7 days", "1w ago"},
        {13 * 1440, "13 days", "1w ago"},
        {14 * 1440, "2 weeks", "2w ago"},
        {34 * 1440, "4 weeks", "4w ago"},
        {35 * 1440, "5 weeks", "3 Feb"},
    };
    for (const auto &s : spans) {
        const Timestamp then = ctPlusMinutes(now, -s.minutesBack);
        EXPECT_EQ(CardTime::waitedFor(then, now), s.waited) << s.minutesBack;
        EXPECT_EQ(CardTime::ago(then, now), s.ago) << s.minutesBack;
    }
}

TEST(CardTimeWords, LocalCalendarAcrossClockChanges) {
    {
        qh::test::ScopedTimeZone zone("Europe/Berlin");  // 29 Mar 2026 has 23 hours
        // Only 22 real hours lie between these two times because the night skips an hour.
        EXPECT_TRUE(CardTime::_sameDay(ctLocal(2026, 3, 29, 0, 30), ctLocal(2026, 3, 29, 23, 30)));
        // Just 40 minutes apart, but midnight falls between them.
        EXPECT_FALSE(CardTime::_sameDay(ctLocal(2026, 3, 29, 23, 30), ctLocal(2026, 3, 30, 0, 10)));
        // The first wall-clock minute after the skipped hour.
        EXPECT_EQ(CardTime::clock(ctLocal(2026, 3, 29, 3, 0)), "3:00 AM");
        // 23 real hours from midnight to midnight: still under a day.
        EXPECT_EQ(CardTime::waitedFor(ctLocal(2026, 3, 29), ctLocal(2026, 3, 30)), "23 h");
    }
    {
        // The braces end the Berlin zone before this one starts, so one zone is pinned at a time.
        qh::test::ScopedTimeZone zone("America/New_York");  // 1 Nov 2026 has 25 hours
        // Exactly 24 real hours apart and still the same date, so comparing elapsed time with one
        // day would give the wrong answer.
        EXPECT_TRUE(CardTime::_sameDay(ctLocal(2026, 11, 1, 0, 30), ctLocal(2026, 11, 1, 23, 30)));
        // 25 real hours, cut down to whole days.
        EXPECT_EQ(CardTime::waitedFor(ctLocal(2026, 11, 1), ctLocal(2026, 11, 2)), "1 day");
        EXPECT_EQ(CardTime::clock(ctLocal(2026, 11, 1, 23, 30)), "11:30 PM");
        // Here now is the earlier time, and 40 minutes are enough to change the year.
        EXPECT_EQ(CardTime::dayMonth(ctLocal(2026, 1, 1, 0, 30), ctLocal(2025, 12, 31, 23, 50)), "1 Jan 2026");
    }
}

TEST(CardTimeSince, FirstRuleThatApplies) {
    qh::test::ScopedTimeZone zone("Europe/Berlin");
    const Timestamp now = ctLocal(2026, 3, 10, 12, 0);
    // t1 is later than t2, so each expected value tells which stored time was picked.
    const Timestamp t1 = ctLocal(2026, 3, 9, 8, 0);
    const Timestamp t2 = ctLocal(2026, 3, 8, 8, 0);
    // A finished card is dated by its closing, not by its creation.
    const Loop done = Loop::fromFirestore("a", {{"text", "x"}, {"state", "done"}, {"closed_at", ctIso(t1)}, {"created_at", ctIso(t2)}});
    EXPECT_EQ(CardTime::since(done, now), (CardSince{t1, "Finished"}));
    const Loop queued = Loop::fromFirestore("b", {{"text", "x"}, {"created_at", ctIso(t2)},
                                                  {"run", {{"status", "queued"}, {"queued_at", ctIso(t1)}}}});
    EXPECT_EQ(CardTime::since(queued, now), (CardSince{t1, "Queued"}));
    const Loop proposed = Loop::fromFirestore("c", {{"text", "x"}, {"state", "proposed"}, {"created_at", ctIso(t2)}});
    EXPECT_EQ(CardTime::since(proposed, now), (CardSince{t2, "Suggested"}));
    // A plain open card has no such line at all, even though its creation time is known.
    const Loop open = Loop::fromFirestore("d", {{"text", "x"}, {"created_at", ctIso(t2)}});
    EXPECT_FALSE(CardTime::since(open, now));

    // The board's order: since, else created, else the earliest time of all.
    const Loop doneUndated = Loop::fromFirestore("e", {{"text", "x"}, {"state", "done"}, {"created_at", ctIso(t2)}});
    // Done but without a closing time: the order falls back to the creation time.
    EXPECT_EQ(BoardLayout::latestAt(doneUndated, now), t2);
    const Loop timeless = Loop::fromFirestore("f", {{"text", "x"}});
    // Compared with year 1 to show that a card without times sorts before any realistic date.
    EXPECT_LT(BoardLayout::latestAt(timeless, now).micros(), ctLocal(1, 1, 1).micros());
    EXPECT_EQ(BoardLayout::latestAt(queued, now), t1);
}

TEST(MinuteClockTicks, OnlyWhileListenedAndFromTheNewListener) {
    // Declared before the ticker, so it is also destroyed after it.
    platform::ScopedManualClock clock;
    MinuteClock minute;
    std::vector<Timestamp> heard;
    const int first = minute.addListener([&](Timestamp t) { heard.push_back(t); });
    clock->advance(std::chrono::seconds(60));
    // ASSERT, because back() on an empty vector is undefined.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.back(), clock->now());
    EXPECT_EQ(minute.value(), clock->now());

    minute.removeListener(first);
    EXPECT_FALSE(minute.ticking());
    // These 30 seconds pass with nobody listening. With the next 59 they make 89, so a timer that
    // had kept running would have ticked by then.
    clock->advance(std::chrono::seconds(30));
    minute.addListener([&](Timestamp t) { heard.push_back(t); });
    clock->advance(std::chrono::seconds(59));
    EXPECT_EQ(heard.size(), 1u);  // the period restarted with the new listener
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(heard.size(), 2u);
}

TEST(CardTimeRowWords, SinceTitleAndDueChip) {
    qh::test::ScopedTimeZone zone("Europe/Berlin");
    const Timestamp now = ctLocal(2026, 3, 10, 12, 0);
    EXPECT_EQ(CardTime::sinceTitle(CardSince{ctLocal(2026, 3, 3, 9, 5), "Queued"}, now), "Queued Tue 3 Mar, 9:05 AM");

    // due_at is stored as a full instant in every case; has_time decides whether its clock part
    // counts. extra is merged last and can add or replace keys.
    const auto card = [](Timestamp due, bool hasTime, Json extra = Json::object()) {
        Json doc = {{"text", "x"}, {"due_at", ctIso(due)}, {"has_time", hasTime}};
        doc.update(extra);
        return Loop::fromFirestore("c", doc);
    };
    const Json run = {{"run", {{"status", "queued"}}}};
    // The flag in DueChip marks lateness. A passed date is late on a plain card, gives no chip
    // once a run exists, and on a proposed card shows only the day word. With a clock time, today
    // itself can be late: 9:00 AM has passed by noon, 6:30 PM has not.
    const struct {
        const char *name;
        Loop card;
        std::optional<DueChip> chip;
    } cases[] = {
        {"no run, yesterday, no clock", card(ctLocal(2026, 3, 9), false), DueChip{true, "Overdue · Mon 9 Mar"}},
        {"today, no clock", card(ctLocal(2026, 3, 10), false), DueChip{false, "Today"}},
        {"today, passed clock", card(ctLocal(2026, 3, 10, 9, 0), true), DueChip{true, "Today, 9:00 AM"}},
        {"today, later clock", card(ctLocal(2026, 3, 10, 18, 30), true), DueChip{false, "Today, 6:30 PM"}},
        {"run, passed", card(ctLocal(2026, 3, 9, 8, 0), true, run), std::nullopt},
        {"run, tomorrow", card(ctLocal(2026, 3, 11, 8, 0), true, run), DueChip{false, "Tomorrow, 8:00 AM"}},
        {"proposed, yesterday", card(ctLocal(2026, 3, 9), false, {{"state", "proposed"}}), DueChip{false, "Yesterday"}},
        {"other year", card(ctLocal(2027, 1, 4), false), DueChip{false, "Mon 4 Jan 2027"}},
        {"done", card(ctLocal(2026, 3, 9), false, {{"state", "done"}}), std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(CardTime::due(c.card, now), c.chip) << c.name;
    EXPECT_FALSE(CardTime::due(Loop::fromFirestore("n", {{"text", "x"}}), now));
}

TEST(CardTimeRowWords, DueDayWordsFollowTheLocalCalendarAcrossClockChanges) {
    qh::test::ScopedTimeZone zone("America/New_York");  // 1 Nov 2026 has 25 hours
    // Half an hour before midnight. The two due times are 25 h 15 min and 25 h 45 min away, both
    // over a day, yet only the first falls on the next calendar day. Dividing elapsed time by 24
    // hours would name both alike.
    const Timestamp now = ctLocal(2026, 10, 31, 23, 30);
    const Loop tomorrowLate = Loop::fromFirestore("c", {{"text", "x"}, {"due_at", ctIso(ctLocal(2026, 11, 1, 23, 45))}, {"has_time", true}});
    EXPECT_EQ(CardTime::due(tomorrowLate, now), (DueChip{false, "Tomorrow, 11:45 PM"}));
    const Loop later = Loop::fromFirestore("d", {{"text", "x"}, {"due_at", ctIso(ctLocal(2026, 11, 2, 0, 15))}, {"has_time", true}});
    EXPECT_EQ(CardTime::due(later, now), (DueChip{false, "Mon 2 Nov, 12:15 AM"}));
}
