/*
 * Checks when a scheduled card fires and what happens to it then. The calendar and back-off tests
 * are plain calculations with every time passed in. The sweep tests write cards to a fake cloud
 * store, hand them to the scheduler, run one pass, and then look at the stored documents, the
 * notifications shown and the requests sent. All ages are measured on the fixture's clock, which
 * stands still between calls to advance, so limits can be tested to the second.
 */
#include <gtest/gtest.h>

#include "message_capture.h"
#include "registered.h"
#include "signed_in_cloud.h"

#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/loops/loop_due_notifier.h"
#include "services/loops/loop_scheduler.h"
#include "services/loops/loops_repository.h"
#include "services/loops/refusal_backoff.h"
#include "services/loops/run_protocol_client.h"

using namespace qh;
using platform::Timestamp;
using platform::cloud::CloudMap;
using test::runTask;

namespace {

// Built from local wall-clock time, so the same expected texts hold in whichever time zone the
// tests run.
Timestamp schedLocalAt(int y, int m, int d, int h, int min) {
    return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime));
}
// The weekday is part of the text, so a date that is off shows up twice. An empty time reads as
// none.
QString localText(const Loop::Time &t) {
    return t ? QDateTime::fromMSecsSinceEpoch(t->millis(), Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd ddd HH:mm"))
             : QStringLiteral("none");
}
// With no day given, a monthly card repeats on the day of the month it starts from.
Loop repeating(const char *freq, bool hasTime, QList<int> weekdays = {}, std::optional<int> day = {}) {
    Loop card;
    card.id = QStringLiteral("lp_r");
    card.repeatFreq = QString::fromLatin1(freq);
    card.hasTime = hasTime;
    card.repeatWeekdays = weekdays;
    card.repeatDay = day;
    return card;
}

} // namespace

// ---- the calendar (run again in several time zones) ----

TEST(LoopCalendar, NextOccurrenceByCalendarDays) {
    // Weekdays count from 0 for Monday, so {0, 3} is Monday and Thursday, and -7 and 10 wrap to
    // the same two days. A card without a time goes to 09:00. Weekly with no days means the same
    // weekday a week later. An unknown frequency gives no time at all.
    struct Row {
        Loop card;
        Timestamp from;
        const char *want;
    };
    const Timestamp monday730 = schedLocalAt(2026, 3, 2, 7, 30);
    // For monthly cards the stored day is cut to the length of the month but not forgotten: day 31
    // gives 28 February 2027, and from there 31 March. With no stored day, 28 February leads to 28
    // March.
    const std::vector<Row> rows = {
        {repeating("daily", true), monday730, "2026-03-03 Tue 07:30"},
        {repeating("daily", false), monday730, "2026-03-03 Tue 09:00"},
        {repeating("weekdays", true), schedLocalAt(2026, 3, 6, 8, 0), "2026-03-09 Mon 08:00"},
        {repeating("weekdays", true), schedLocalAt(2026, 3, 7, 8, 0), "2026-03-09 Mon 08:00"},
        {repeating("weekly", true, {0, 3}), monday730, "2026-03-05 Thu 07:30"},
        {repeating("weekly", true, {0, 3}), schedLocalAt(2026, 3, 5, 7, 30), "2026-03-09 Mon 07:30"},
        {repeating("weekly", true, {-7, 10}), monday730, "2026-03-05 Thu 07:30"},  // stored days wrap around the week
        {repeating("weekly", false), monday730, "2026-03-09 Mon 09:00"},
        {repeating("monthly", true, {}, 31), schedLocalAt(2028, 1, 31, 10, 0), "2028-02-29 Tue 10:00"},
        {repeating("monthly", true, {}, 31), schedLocalAt(2027, 1, 31, 10, 0), "2027-02-28 Sun 10:00"},
        {repeating("monthly", true, {}, 31), schedLocalAt(2027, 2, 28, 10, 0), "2027-03-31 Wed 10:00"},
        {repeating("monthly", true), schedLocalAt(2027, 2, 28, 10, 0), "2027-03-28 Sun 10:00"},
        {repeating("monthly", true), schedLocalAt(2026, 12, 15, 10, 0), "2027-01-15 Fri 10:00"},
        // A 25-hour day (clocks going back where there are clocks to move): still the next date.
        {repeating("daily", true), schedLocalAt(2026, 11, 1, 0, 30), "2026-11-02 Mon 00:30"},
        {repeating("daily", true), schedLocalAt(2026, 10, 25, 0, 30), "2026-10-26 Mon 00:30"},
        {repeating("none", true), monday730, "none"},
        {repeating("hourly", true), monday730, "none"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(localText(LoopScheduler::nextOccurrence(r.card, r.from)), r.want)
            << r.card.repeatFreq.toStdString() << " from " << localText(r.from).toStdString();
}

// Steps on from the due time until the result lies after now. Due on 2 March at 07:30 and seen on
// 9 March at noon, the slot of 9 March has passed as well, so the answer is 10 March.
TEST(LoopCalendar, RollPastSkipsToAfterNow) {
    const Loop daily = repeating("daily", true);
    const Timestamp due = schedLocalAt(2026, 3, 2, 7, 30);
    EXPECT_EQ(localText(LoopScheduler::rollPast(daily, due, schedLocalAt(2026, 3, 2, 7, 35))), "2026-03-03 Tue 07:30");
    EXPECT_EQ(localText(LoopScheduler::rollPast(daily, due, schedLocalAt(2026, 3, 9, 12, 0))), "2026-03-10 Tue 07:30");
    // Over a day that clocks turn back: the result is after now, not the same day again.
    const Timestamp late = schedLocalAt(2026, 11, 1, 0, 30);
    EXPECT_GT(*LoopScheduler::rollPast(daily, late, schedLocalAt(2026, 11, 1, 1, 0)), schedLocalAt(2026, 11, 1, 1, 0));
    // A card that does not repeat has nowhere to roll to and gives an empty time.
    EXPECT_FALSE(LoopScheduler::rollPast(repeating("none", true), due, due));
}

// The prefix counts only when the flag is true. It is trimmed first, so " QA- " matches "QA-1
// stretch", and a prefix of blanks lets every card through.
TEST(LoopSchedulerScope, TestPrefixOnlyWithTheLocalWebsite) {
    Loop card;
    card.text = QStringLiteral("QA-1 stretch");
    EXPECT_TRUE(LoopScheduler::testScopeAllows(card, false, QStringLiteral("QA-")));
    EXPECT_TRUE(LoopScheduler::testScopeAllows(card, true, QStringLiteral("  ")));
    EXPECT_TRUE(LoopScheduler::testScopeAllows(card, true, QStringLiteral(" QA- ")));
    EXPECT_FALSE(LoopScheduler::testScopeAllows(card, true, QStringLiteral("ZZ")));
}

// ---- firing ----

namespace {

// Stands in for the desktop's notifications. It records what would be shown, and a test can make
// it unavailable to play a missing notification server.
class FakeNotifier final : public LoopDueNotifier {
public:
    bool available = true;
    struct Shown {
        QString body, loopId, title;
    };
    std::vector<Shown> shown;
    bool canShow() const override { return available; }
    QCoro::Task<> showLoopDue(QString body, QString loopId, QString title) override {
        shown.push_back({body, loopId, title});
        co_return;
    }
};

class LoopSchedulerTest : public test::SignedInCloudTest {
protected:
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::optional<test::Registered<LoopDueNotifier>> registered;
    LoopScheduler scheduler;
    // Three states: at the desk, away, and empty for no reading. The scheduler treats empty like
    // away.
    std::optional<bool> atDesk = true;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        registered.emplace(notifier);
        scheduler.isActive = [this] { return atDesk; };
        scheduler.deviceId = [] { return QStringLiteral("zqd_here"); };
    }

    QString path(const QString &id) const { return QStringLiteral("users/u1/loops/") + id; }
    // Fills in a fixed update stamp and the state scheduled, so a test names just the fields it is
    // about. A state given by the test is kept.
    void store(const QString &id, Json doc) {
        doc["updated_at"] = "2026-01-01T00:00:00.000Z";
        if (!doc.contains("state")) doc["state"] = "scheduled";
        admin.set(path(id), CloudMap::fromJson(doc));
    }
    // The document must exist, since the result of the read is dereferenced without a check.
    Json stored(const QString &id) { return platform::cloud::toJson(*admin.read(path(id))); }
    // Counts back from the test clock, and a negative number gives a time ahead: ago(-5) is five
    // seconds from now.
    QString ago(int seconds) { return *Loop::_iso(Timestamp::fromMicros(clock->now().micros() - seconds * 1'000'000LL)); }
    // Gives the scheduler the stored cards, as the live view would, and sweeps once.
    void sweep() {
        QList<LoopPtr> cards;
        // The card id is the last part of the document path, so users/u1/loops/lp_r becomes lp_r.
        // Reading from the store each time means a second sweep sees what the first one wrote.
        for (const auto &[docPath, data] : admin.dump(QStringLiteral("users/u1/loops")))
            cards << std::make_shared<const Loop>(Loop::fromFirestore(docPath.section('/', -1), platform::cloud::toJson(data)));
        scheduler.setCards(cards);
        runTask(scheduler.runSweep());
    }
};

} // namespace

// The three cards cover the choice of body text: a note, trimmed, comes first; then the words for
// a known kind; then a fixed sentence, as garden is not a known kind.
TEST_F(LoopSchedulerTest, ADueReminderNotifiesOnceAndMovesOn) {
    store("lp_r", {{"text", "Stretch"}, {"note", " Two minutes "}, {"has_time", true}, {"next_fire_at", toStd(ago(300))},
                   {"repeat", {{"freq", "daily"}}}});
    store("lp_kind", {{"text", "Walk"}, {"kind", "body"}, {"next_fire_at", toStd(ago(10))}});
    store("lp_plain", {{"text", "Thing"}, {"kind", "garden"}, {"next_fire_at", toStd(ago(10))}});
    sweep();
    ASSERT_EQ(notifier->shown.size(), 3u);
    std::map<QString, QString> bodies;
    for (const auto &s : notifier->shown) bodies[s.loopId] = s.body;
    EXPECT_EQ(bodies["lp_r"], "Two minutes");
    EXPECT_EQ(bodies["lp_kind"], "health, sleep, food, movement");
    EXPECT_EQ(bodies["lp_plain"], "You asked me to remind you.");

    // The daily reminder moved to tomorrow; the one-off ones stopped firing and kept their day.
    const Timestamp next = *platform::text::parseIso(json::string(stored("lp_r"), "next_fire_at"));
    EXPECT_GT(next, clock->now());
    // Due 300 s ago and moved on by one day, the reminder is next due in 86,400 - 300 = 86,100 s,
    // which is less than a full day.
    EXPECT_LT(next.micros() - clock->now().micros(), 86'400'000'000LL);
    EXPECT_TRUE(stored("lp_kind")["next_fire_at"].is_null());
    EXPECT_EQ(stored("lp_kind")["fired_by"], "desktop");

    // The cards are read back from the store, so a count that stays at three shows the new times
    // were really saved.
    sweep();
    EXPECT_EQ(notifier->shown.size(), 3u);
}

// A reminder that cannot be shown must keep its time unchanged, so that another device or a later
// sweep can still fire it.
TEST_F(LoopSchedulerTest, ReminderWaitsWhenItCannotReachThePerson) {
    const QString due = ago(100);
    store("lp_r", {{"text", "Stretch"}, {"next_fire_at", toStd(due)}});
    test::MessageCapture capture;
    // No notification server: the occurrence is not used up.
    notifier->available = false;
    sweep();
    EXPECT_EQ(stored("lp_r")["next_fire_at"], toStd(due));
    // Nobody at the desk, or no reading of it: left for the phone.
    notifier->available = true;
    for (const std::optional<bool> desk : {std::optional<bool>(false), std::optional<bool>()}) {
        atDesk = desk;
        sweep();
        EXPECT_EQ(stored("lp_r")["next_fire_at"], toStd(due));
    }
    EXPECT_TRUE(notifier->shown.empty());
    // Two sweeps found nobody there, yet the message appears once, so it is not repeated for the
    // same occurrence.
    EXPECT_EQ(capture.texts().filter("lp_r due but nobody at the desk — leaving it to the phone").size(), 1);
    // Back at the desk within ten minutes: it fires here after all.
    atDesk = true;
    // The clock has not moved, so the reminder is still 100 s late and within the limit.
    sweep();
    EXPECT_EQ(notifier->shown.size(), 1u);
}

// The limit is 600 s: at 601 s late the card is left alone, at 599 s it still fires. A card due in
// five seconds and one already done stay silent too.
TEST_F(LoopSchedulerTest, LateRemindersAreLeftAlone) {
    store("lp_601", {{"text", "a"}, {"next_fire_at", toStd(ago(601))}});
    store("lp_599", {{"text", "b"}, {"next_fire_at", toStd(ago(599))}});
    store("lp_future", {{"text", "c"}, {"next_fire_at", toStd(ago(-5))}});
    store("lp_done", {{"text", "d"}, {"state", "done"}, {"next_fire_at", toStd(ago(5))}});
    sweep();
    ASSERT_EQ(notifier->shown.size(), 1u);
    EXPECT_EQ(notifier->shown[0].loopId, "lp_599");
    // The clock stands still during the test, so ago(601) gives exactly the text that was stored.
    EXPECT_EQ(stored("lp_601")["next_fire_at"], toStd(ago(601)));
}

// An agent card is turned into a queued run, not a notification, and only once drainQueued is set.
TEST_F(LoopSchedulerTest, AgentCardsFireOnlyWhenTheyCanRunHere) {
    store("lp_job", {{"text", "Summarise"}, {"next_fire_at", toStd(ago(30))}, {"agent_task", {{"prompt", "Summarise the week"}}}});
    store("lp_rep", {{"text", "Weekly"}, {"next_fire_at", toStd(ago(30))}, {"agent_task", {{"prompt", "p"}}},
                     {"repeat", {{"freq", "weekly"}}}});
    // Nothing here can run it yet: it stays for another computer.
    sweep();
    EXPECT_FALSE(stored("lp_job").contains("run"));

    QStringList drained;
    scheduler.drainQueued = [&](Loop card) -> QCoro::Task<bool> {
        drained << card.id;
        co_return true;
    };
    sweep();
    // One sweep both queues the run and hands it on. The run carries this device's id and the
    // prompt from the agent task.
    EXPECT_EQ(drained, QStringList{"lp_job"});
    const Json run = stored("lp_job")["run"];
    EXPECT_EQ(run["status"], "queued");
    EXPECT_EQ(run["executor_device"], "zqd_here");
    EXPECT_EQ(run["prompt"], "Summarise the week");
    EXPECT_FALSE(stored("lp_rep").contains("run"));  // a repeating agent card is never fired here
    EXPECT_TRUE(notifier->shown.empty());
}

// Here nobody passes cards in: the started scheduler picks them up from the live store. The card
// is due after 20 s, so at 29 s it is already late but no sweep has come; the one at 30 s shows
// it.
TEST_F(LoopSchedulerTest, StartedItFollowsTheLiveCardsEveryThirtySeconds) {
    store("lp_r", {{"text", "Stretch"}, {"next_fire_at", toStd(ago(-20))}});
    scheduler.start();
    advance(std::chrono::seconds(29));
    EXPECT_TRUE(notifier->shown.empty());
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return !notifier->shown.empty(); }));
    EXPECT_EQ(notifier->shown[0].title, "Stretch");
}

// A running card counts as silent when its last update is more than 240 s old, so 241 s is asked
// about and 240 s is not. The claim id is sent trimmed, " c7 " as "c7".
TEST_F(LoopSchedulerTest, SilentRunsAreReclaimedWithBackOff) {
    server.on("POST", "/api/v1/loops/{id}/run/reclaim").replyJson(200, {{"reclaimed", false}});
    // Counts requests for lp_silent alone, because lp_alive also grows older than 240 s once the
    // clock is advanced.
    const auto asked = [&] { return server.requestsTo("POST", "/api/v1/loops/lp_silent/run/reclaim").size(); };
    store("lp_silent", {{"text", "Job"}, {"state", "committed"},
                        {"run", {{"status", "running"}, {"claim_id", " c7 "}, {"updated_at", toStd(ago(241))}}}});
    store("lp_alive", {{"text", "Job"}, {"state", "committed"},
                       {"run", {{"status", "running"}, {"claim_id", "c8"}, {"updated_at", toStd(ago(240))}}}});
    sweep();
    ASSERT_EQ(asked(), 1);
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/loops/lp_alive/run/reclaim").isEmpty());  // 240 s is not yet silent
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/loops/lp_silent/run/reclaim").last().json(), (Json{{"claim_id", "c7"}}));
    // Refused: not asked again within 30 s while the claim state is the same.
    advance(std::chrono::seconds(29));
    sweep();
    EXPECT_EQ(asked(), 1);
    advance(std::chrono::seconds(1));
    sweep();
    EXPECT_EQ(asked(), 2);
}

TEST_F(LoopSchedulerTest, SweepsDeliverKeptReportsAndHandQueuedRunsOn) {
    auto &reports = server.on("POST", "/api/v1/loops/{id}/run/report").replyJson(200, {{"accepted", true}});
    // Set before enqueue, so the kept report is written inside the temporary home and the sweep
    // looks for it there.
    RunProtocolClient::instance().directory = [] { return test::TempHome::current()->path() + QStringLiteral("/support"); };
    RunProtocolClient::instance().enqueue("u1", "lp_done", {{"claim_id", "c1"}, {"outcome", "completed"}});
    store("lp_q", {{"text", "Queued"}, {"state", "committed"}, {"run", {{"status", "queued"}}}});
    store("lp_ed", {{"text", "Editor"}, {"state", "committed"}, {"run", {{"status", "queued"}, {"agent_id", "image"}}}});
    QStringList drained;
    scheduler.drainQueued = [&](Loop card) -> QCoro::Task<bool> {
        drained << card.id;
        co_return false;
    };
    sweep();
    // Waits for the outbox to empty rather than relying on the end of the sweep. The single hit
    // checked next shows the report was sent once, not again on a retry.
    EXPECT_TRUE(test::waitUntil(
        [&] { return RunProtocolClient::readOutbox(RunProtocolClient::instance().outboxFile("u1")).isEmpty(); }));
    EXPECT_EQ(reports.hits(), 1);
    EXPECT_EQ(drained, QStringList{"lp_q"});  // an editor's run is not this computer's to drain
}

// The wait starts at 30 s and doubles with each refusal: 30, 60, 120, 240, 480, and then 600 where
// doubling would give 960. Every refusal is stamped t0, so each wait can be read as a plain
// difference.
TEST(LoopSchedulerBackoff, WaitsDoubleUpToTheCapAndResetOnANewSignature) {
    RefusalBackoff backoff(std::chrono::seconds(30), std::chrono::seconds(600));
    const Timestamp t0 = Timestamp::fromMillis(1'800'000'000'000);
    QList<std::int64_t> waits;
    for (int i = 0; i < 7; ++i) {
        backoff.refused("lp", "sig", t0);
        waits << (backoff.retryAt("lp")->micros() - t0.micros()) / 1'000'000;
    }
    EXPECT_EQ(waits, (QList<std::int64_t>{30, 60, 120, 240, 480, 600, 600}));
    EXPECT_FALSE(backoff.mayTry("lp", "sig", t0));
    EXPECT_TRUE(backoff.mayTry("lp", "sig2", t0));  // the run changed: try at once
    // Trying with a new signature has also dropped the old entry, so mayTry is more than a
    // question: it clears the count, and the next refusal starts again from the first wait.
    EXPECT_FALSE(backoff.retryAt("lp"));
    backoff.refused("lp", "sig", t0);
    // Keeping only other ids drops the refusal just recorded, so the same signature may be tried
    // again at the same moment.
    backoff.retainOnly({"other"});
    EXPECT_TRUE(backoff.mayTry("lp", "sig", t0));
}
