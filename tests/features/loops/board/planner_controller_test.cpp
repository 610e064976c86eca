/*
 * Checks what the planner calendar shows on a day, first through static and pure conversions of
 * cards, plans, posts and visits into entries, then through a PlannerController whose fetchers are
 * replaced by hand-made answers. Each fetcher records its request before it answers, so a test can
 * compare both the entries of a day and what was asked to get them. The fixture signs in and fixes
 * the clock at mid-June 2026, which decides which months and days count as past or future. Cards
 * come from the LoopsController the planner points to, the rest from the fetchers month by month.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <ctime>

#include "message_capture.h"
#include "signed_in_cloud.h"

#include "features/loops/board/loops_controller.h"
#include "features/loops/board/planner_controller.h"
#include "features/loops/board/workspace_day.h"
#include "services/loops/model/loop.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"

using namespace qh;
using platform::Timestamp;
using test::runTask;

namespace {

// The document is taken by value, so filling in a missing text does not change the caller's copy.
LoopPtr pcCard(const QString &id, Json doc) {
    if (!doc.contains("text")) doc["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}
// Takes local wall-clock time, so the day a test names is the same local day the planner is asked
// about, whatever the machine's time zone.
std::string pcIso(QDate d, int h = 0, int m = 0) {
    return Loop::_iso(Timestamp::fromDateTime(QDateTime(d, QTime(h, m), Qt::LocalTime)))->toStdString();
}
QStringList pcIds(const QList<PlannerEntry> &entries) {
    QStringList out;
    for (const PlannerEntry &e : entries) out << e.id;
    return out;
}

// The three sources a test answers by hand, with what each month asked for.
struct PcSources {
    // Requests in the order they were made, noted before any delay or failure, so a failed or
    // still waiting request is listed too.
    QStringList asked;
    // Month key -> how long its visits and posts take to answer.
    QHash<QString, std::chrono::seconds> delays;
    // Takes "visits" or "posts"; the plans and closed fetchers do not look at it.
    QSet<QString> failing;

    // The lambdas hold this object's address, so it must exist whenever the planner calls them.
    // They are coroutines that read the capture after a delay, so a fetcher must not be replaced
    // while one of its calls is still waiting.
    void install(PlannerController &planner) {
        planner._fetchVisits = [this](QDate first, QDate last) -> QCoro::Task<PlannerController::Visits> {
            asked << QStringLiteral("visits %1..%2").arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate));
            const QString key = PlannerController::monthKey(first);
            if (delays.contains(key)) co_await platform::sleepFor(delays.value(key));
            if (failing.contains(QStringLiteral("visits"))) throw std::runtime_error("visits 503");
            // The visit falls on the third of the asked month, 08:00 to 09:00: for June, on 3
            // June.
            PlannerVisit v{QStringLiteral("pl_1"), QStringLiteral("Cafe"), QStringLiteral("osm"),
                           QDateTime(first.addDays(2), QTime(8, 0), Qt::LocalTime), QDateTime(first.addDays(2), QTime(9, 0), Qt::LocalTime)};
            co_return PlannerController::Visits{v};
        };
        // The second date is the first day of the next month, whereas visits are asked up to the
        // month's last day.
        planner._fetchPosts = [this](QDate start, QDate next) -> QCoro::Task<Json> {
            asked << QStringLiteral("posts %1..%2").arg(start.toString(Qt::ISODate), next.toString(Qt::ISODate));
            if (delays.contains(PlannerController::monthKey(start)))
                co_await platform::sleepFor(delays.value(PlannerController::monthKey(start)));
            if (failing.contains(QStringLiteral("posts"))) throw std::runtime_error("posts down");
            // d1 lands on the fifth at 10:00. d2 has no publish time and must give no entry, so no
            // expected list holds it.
            co_return Json{{start.toString(Qt::ISODate).toStdString(),
                            Json::array({{{"draft_id", "d1"}, {"content", " Launch "}, {"publish_at_utc", pcIso(start.addDays(4), 10)}, {"status", "posted"}},
                                         {{"draft_id", "d2"}}})}};
        };
        planner._fetchPlans = [this](QString key) -> QCoro::Task<Json> {
            asked << QStringLiteral("plans ") + key;
            // The plan falls on the fifth, the same day as d1, with a bare hour: "18" has to be
            // read as 18:00 and sort after the post.
            co_return Json{{"x", Json::array({{{"id", "p1"}, {"scheduled_date", (key + "-05").toStdString()}, {"preferred_publish_time", "18"}}})}};
        };
        planner._fetchClosed = [this](Timestamp, Timestamp) -> QCoro::Task<QList<LoopPtr>> {
            asked << QStringLiteral("closed");
            co_return QList<LoopPtr>{};
        };
    }
};

class PlannerControllerTest : public test::SignedInCloudTest {
protected:
    LoopsController loops;
    // Takes the address of loops, so loops must be declared first; it is then also destroyed after
    // the planner.
    PlannerController planner{&loops};
    PcSources sources;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        // 15 June 2026, noon here.
        clock->setNow(Timestamp::fromDateTime(QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::LocalTime)));
        // The fetchers are in place before a test body can load a month.
        sources.install(planner);
    }
};

} // namespace

TEST(PlannerEntries, CardsOnTheirDays) {
    const QDate mon(2026, 6, 8), tue(2026, 6, 9), thu(2026, 6, 11), fri(2026, 6, 12);
    const Timestamp now = Timestamp::fromDateTime(QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::LocalTime));

    // Done but without a closing time, the card stays on its due day at its due time.
    const LoopPtr doneUnclosed = pcCard("lp_a", {{"state", "done"}, {"due_at", pcIso(mon, 9)}, {"has_time", true}});
    const auto a = PlannerController::loopEntriesOn(doneUnclosed, mon, now);
    ASSERT_EQ(a.size(), 1);
    EXPECT_TRUE(a[0].done);
    EXPECT_EQ(a[0].at.time(), QTime(9, 0));

    // A closing time moves a done card: due Monday, closed Tuesday 14:30, it leaves Monday and is
    // timed on Tuesday even though has_time is not set.
    const LoopPtr closedLater = pcCard("lp_b", {{"state", "done"}, {"due_at", pcIso(mon)}, {"closed_at", pcIso(tue, 14, 30)}});
    EXPECT_TRUE(PlannerController::loopEntriesOn(closedLater, mon, now).isEmpty());
    const auto b = PlannerController::loopEntriesOn(closedLater, tue, now);
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(b[0].id, "loop:lp_b");
    EXPECT_TRUE(b[0].timed && b[0].done);
    EXPECT_EQ(b[0].at.time(), QTime(14, 30));

    // Due Friday and last done Thursday, so one card can give two entries: a done mark on Thursday
    // and the card itself on Friday. The mark has its own id prefix to keep them apart, and a
    // completion sensed by location leaves none.
    const auto repeating = [&](const char *source) {
        return pcCard("lp_r", {{"due_at", pcIso(fri)}, {"repeat", {{"freq", "weekly"}}}, {"last_done_at", pcIso(thu, 7)},
                               {"last_done_source", source}});
    };
    EXPECT_EQ(pcIds(PlannerController::loopEntriesOn(repeating("manual"), thu, now)), QStringList({"loop-done:lp_r"}));
    EXPECT_TRUE(PlannerController::loopEntriesOn(repeating("manual"), thu, now)[0].isRepeatDone());
    // Friday is already past at this now, yet the card still shows: the due day itself is kept,
    // unlike later repeats that have gone by.
    EXPECT_EQ(pcIds(PlannerController::loopEntriesOn(repeating("manual"), fri, now)), QStringList({"loop:lp_r"}));
    EXPECT_TRUE(PlannerController::loopEntriesOn(repeating("sensed_location"), thu, now).isEmpty());

    // A repeating card comes round on its later days too, at its own time; not before it is due,
    // and not on days already past.
    const Timestamp monday = Timestamp::fromDateTime(QDateTime(mon, QTime(6, 0), Qt::LocalTime));
    const LoopPtr daily = pcCard("lp_d", {{"state", "scheduled"}, {"due_at", pcIso(tue, 7, 30)}, {"has_time", true},
                                          {"repeat", {{"freq", "daily"}}}});
    // The last day is Monday 15 June, so the repeat is also checked across a weekend and into the
    // next week.
    for (const QDate day : {tue, thu, fri, fri.addDays(3)}) {
        const auto on = PlannerController::loopEntriesOn(daily, day, monday);
        // Stops the test if the list is empty, because the next lines read its first element.
        ASSERT_EQ(pcIds(on), QStringList({"loop:lp_d"})) << day.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(on[0].at, QDateTime(day, QTime(7, 30), Qt::LocalTime));
        EXPECT_FALSE(on[0].late);
    }
    EXPECT_TRUE(PlannerController::loopEntriesOn(daily, mon, monday).isEmpty());
    EXPECT_TRUE(PlannerController::loopEntriesOn(daily, thu, now).isEmpty()) << "a past day";
    // Due Tuesday 9 June, a weekly card skips Thursday 11 and returns on Tuesday 16.
    const LoopPtr weekly = pcCard("lp_w", {{"due_at", pcIso(tue)}, {"repeat", {{"freq", "weekly"}}}});
    EXPECT_TRUE(PlannerController::loopEntriesOn(weekly, thu, monday).isEmpty());
    EXPECT_EQ(pcIds(PlannerController::loopEntriesOn(weekly, tue.addDays(7), monday)), QStringList({"loop:lp_w"}));

    // No due time: only a done card with a closing time is in the calendar.
    EXPECT_TRUE(PlannerController::loopEntriesOn(pcCard("lp_n", Json::object()), mon, now).isEmpty());
    EXPECT_EQ(PlannerController::loopEntriesOn(pcCard("lp_n", {{"state", "done"}, {"closed_at", pcIso(mon, 8)}}), mon, now).size(), 1);
    // A proposed card stays out of the calendar even with a due time.
    EXPECT_TRUE(PlannerController::loopEntriesOn(pcCard("lp_p", {{"state", "proposed"}, {"due_at", pcIso(mon)}}), mon, now).isEmpty());
}

TEST(PlannerEntries, PlansPostsAndVisits) {
    const auto planAt = [](const char *time) {
        return PlannerEntry::fromPlan({{"id", "p"}, {"scheduled_date", "2026-06-05"}, {"preferred_publish_time", time}});
    };
    // An hour out of range or missing does not drop the plan; it stays on its day as an untimed
    // entry.
    EXPECT_FALSE(planAt("24:00")->timed);
    EXPECT_FALSE(planAt(":30")->timed);
    EXPECT_EQ(planAt("7")->at.time(), QTime(7, 0));
    EXPECT_EQ(planAt(" 18:45 ")->at.time(), QTime(18, 45));
    // Unreadable minutes count as zero, so the hour is kept.
    EXPECT_EQ(planAt("9:xx")->at.time(), QTime(9, 0));
    EXPECT_EQ(planAt("")->title, "Planned content");
    // Without a readable date there is no day to put the plan on, so no entry is made.
    EXPECT_FALSE(PlannerEntry::fromPlan({{"id", "p"}, {"scheduled_date", "soon"}}));

    // A post needs a publish time to become an entry.
    EXPECT_FALSE(PlannerEntry::fromPost({{"draft_id", "d"}}));
    EXPECT_FALSE(PlannerEntry::fromPost({{"draft_id", "d"}, {"status", "cancelled"}, {"publish_at_utc", "2026-06-05T10:00:00Z"}}))
        << "a cancelled post leaves the schedule";
    EXPECT_TRUE(PlannerEntry::fromPost({{"draft_id", "d"}, {"status", "posted"}, {"publish_at_utc", "2026-06-05T10:00:00Z"}})->done);
    // The description serves as title when there is no content; with blank content and no
    // description the fixed wording is used.
    EXPECT_EQ(PlannerEntry::fromPost({{"draft_id", "d"}, {"description", "Desc"}, {"publish_at_utc", "2026-06-05T10:00:00Z"}})->title, "Desc");
    EXPECT_EQ(PlannerEntry::fromPost({{"draft_id", "d"}, {"content", "  "}, {"publish_at_utc", "2026-06-05T10:00:00Z"}})->title,
              "Scheduled post");

    const auto visit = [](const char *label, const char *source) {
        return PlannerVisit::fromJson({{"place_id", "pl"}, {"label", label}, {"source", source},
                                       {"start", "2026-06-05T08:00:00Z"}, {"end", "2026-06-05T09:00:00Z"}});
    };
    EXPECT_EQ(visit("  ", "osm")->title(), "A place you have not named");
    // A label from a map source is a guess about the place and gets "Near"; one given by the
    // person is shown as it is.
    EXPECT_EQ(visit(" Cafe ", "overture")->title(), "Near Cafe");
    EXPECT_EQ(visit("Home", "person")->title(), "Home");
    EXPECT_FALSE(PlannerVisit::fromJson({{"start", "2026-06-05T08:00:00Z"}}));
    // The start time is part of the id, so two visits to the same place at different times stay
    // distinct.
    EXPECT_EQ(PlannerEntry::fromVisit(*visit("Home", "person")).id, "visit:pl:2026-06-05T08:00:00.000Z");
}

TEST_F(PlannerControllerTest, MonthsLoadOnceWithWindowsAndAFutureMonthAsksNoVisits) {
    // Any day stands for its whole month: the 20th asks for 1 to 30 June.
    runTask(planner.ensureMonth(QDate(2026, 6, 20)));
    EXPECT_TRUE(sources.asked.contains("visits 2026-06-01..2026-06-30"));
    EXPECT_TRUE(sources.asked.contains("posts 2026-06-01..2026-07-01"));
    EXPECT_TRUE(sources.asked.contains("plans 2026-06"));
    const QList<PlannerEntry> day = planner.entriesFor(QDate(2026, 6, 5));
    EXPECT_EQ(pcIds(day), QStringList({"post:d1", "plan:p1"}));  // 10:00 then 18:00
    EXPECT_EQ(day[0].title, "Launch");
    EXPECT_TRUE(day[0].done);
    EXPECT_EQ(planner.kindsOn(QDate(2026, 6, 3)), QSet<PlannerEntryKind>({PlannerEntryKind::visit}));

    sources.asked.clear();
    // Another day of a month already loaded asks for nothing.
    runTask(planner.ensureMonth(QDate(2026, 6, 1)));
    EXPECT_TRUE(sources.asked.isEmpty());

    // December runs into January; a future month asks for no visits and no finished cards.
    loops._setHistoryFloor(clock->now());
    runTask(planner.ensureMonth(QDate(2026, 12, 31)));
    // Comparing the whole list shows that neither "visits" nor "closed" was asked, which a
    // contains check would miss.
    EXPECT_EQ(sources.asked, QStringList({"posts 2026-12-01..2027-01-01", "plans 2026-12"}));
}

// A post approved (or moved) after its month loaded is put where it now stands: a change of the
// person's drafts asks again for the posts of the loaded months, and nothing else.
TEST_F(PlannerControllerTest, AChangedDraftReloadsThePostsOfLoadedMonths) {
    runTask(planner.ensureMonth(QDate(2026, 6, 20)));
    settle();
    EXPECT_EQ(pcIds(planner.entriesFor(QDate(2026, 6, 5))), QStringList({"post:d1", "plan:p1"}));
    // Cleared after the first load, so the comparison below sees just what the draft change asks
    // for.
    sources.asked.clear();
    // The new answer leaves out d1, which shows whether a reload replaces the month's posts or
    // merely adds to them.
    planner._fetchPosts = [this](QDate start, QDate next) -> QCoro::Task<Json> {
        sources.asked << QStringLiteral("posts %1..%2").arg(start.toString(Qt::ISODate), next.toString(Qt::ISODate));
        co_return Json{{"2026-06-20", Json::array({{{"draft_id", "d9"}, {"content", "Approved"}, {"publish_at_utc", pcIso(QDate(2026, 6, 20), 9)},
                                                   {"status", "scheduled"}}})}};
    };
    // The test does not call the planner after this write; the planner has to notice the changed
    // draft of the signed-in user by itself, hence the wait.
    admin.set("users/u1/social_post_drafts/d9", {{"status", "scheduled"}, {"publish_at_utc", QString::fromStdString(pcIso(QDate(2026, 6, 20), 9))}});
    ASSERT_TRUE(test::waitUntil([&] { return pcIds(planner.entriesFor(QDate(2026, 6, 20))).contains("post:d9"); }));
    EXPECT_EQ(sources.asked, QStringList({"posts 2026-06-01..2026-07-01"}));
    EXPECT_EQ(pcIds(planner.entriesFor(QDate(2026, 6, 5))), QStringList({"plan:p1"})) << "the month's posts are as asked now";
    EXPECT_EQ(planner.kindsOn(QDate(2026, 6, 3)), QSet<PlannerEntryKind>({PlannerEntryKind::visit})) << "visits stay";
}

TEST_F(PlannerControllerTest, AFailedSourceIsLoggedShowsTheOthersAndReloads) {
    sources.failing.insert("posts");
    // Must exist before the load, or the failure message would not be captured.
    test::MessageCapture log;
    runTask(planner.ensureMonth(QDate(2026, 5, 10)));
    EXPECT_TRUE(log.texts().contains("PlannerController: posts 2026-05 failed: posts down"));
    EXPECT_EQ(pcIds(planner.entriesFor(QDate(2026, 5, 5))), QStringList({"plan:p1"}));
    // A month with a failed source is not marked as loaded, which is what lets the next
    // ensureMonth ask again.
    EXPECT_FALSE(planner.loadedMonths().contains("2026-05"));
    sources.failing.clear();
    sources.asked.clear();
    runTask(planner.ensureMonth(QDate(2026, 5, 10)));
    // Three requests, so the retry is not limited to the posts that failed.
    EXPECT_EQ(sources.asked.size(), 3);
    EXPECT_EQ(pcIds(planner.entriesFor(QDate(2026, 5, 5))), QStringList({"post:d1", "plan:p1"}));
}

// Two months loading at once: the first to finish leaves the other one loading.
TEST_F(PlannerControllerTest, EachMonthKeepsItsOwnLoadingMark) {
    // The delay holds for visits and for posts. April is done after 11 seconds in all, so the two
    // must wait side by side; one after the other they would need 20.
    sources.delays.insert("2026-04", std::chrono::seconds(10));
    sources.delays.insert("2026-05", std::chrono::seconds(5));
    // Started without waiting for the result, since both months have to be in flight together.
    platform::fireAndForget(planner.ensureMonth(QDate(2026, 4, 1)), QStringLiteral("test"));
    platform::fireAndForget(planner.ensureMonth(QDate(2026, 5, 1)), QStringLiteral("test"));
    EXPECT_TRUE(planner.loadingMonth("2026-04") && planner.loadingMonth("2026-05"));
    advance(std::chrono::seconds(6));
    EXPECT_FALSE(planner.loadingMonth("2026-05"));
    EXPECT_TRUE(planner.loadingMonth("2026-04"));
    // The overall mark stays on as long as one month is still loading.
    EXPECT_TRUE(planner.loading());
    EXPECT_EQ(pcIds(planner.entriesFor(QDate(2026, 5, 5))), QStringList({"post:d1", "plan:p1"}));
    advance(std::chrono::seconds(5));
    EXPECT_FALSE(planner.loading());
    EXPECT_EQ(pcIds(planner.entriesFor(QDate(2026, 4, 5))), QStringList({"post:d1", "plan:p1"}));
}

TEST_F(PlannerControllerTest, FocusLoadsOnlyWhenTheDayMoves) {
    // Puts the shared day on 15 June first, so the focus call that follows is no move and must
    // load nothing, even though June was never loaded.
    WorkspaceDay::to()->focus(QDate(2026, 6, 15));
    runTask(planner.focus(QDate(2026, 6, 15)));
    EXPECT_TRUE(sources.asked.isEmpty());
    runTask(planner.focus(QDate(2026, 7, 2)));
    EXPECT_TRUE(sources.asked.contains("plans 2026-07"));

    // A card on the board shows on its day, all-day entries first.
    loops._setLoops({pcCard("lp_day", {{"due_at", pcIso(QDate(2026, 7, 5))}, {"state", "scheduled"}})});
    // The card has no has_time, so it is an all-day entry and comes before the 10:00 post and the
    // 18:00 plan. It shows without another load, as cards are read from the board.
    EXPECT_EQ(pcIds(planner.entriesFor(QDate(2026, 7, 5))), QStringList({"loop:lp_day", "post:d1", "plan:p1"}));
}
