/*
 * Checks scheduled posts at three levels: the static readers that turn JSON into records, the pure
 * rules for labels, links and times on cards, and a live ScheduledPostsController fed by a fake
 * server. The controller tests share a fixture that signs in u1 and pins the clock to noon UTC on
 * 14 March 2026, so that date is both the opening month and the selected day. Constructing a
 * controller starts its load, so the calendar answers have to be stubbed first, and loadCount
 * tells when the lists may be read. Stubbing a route again replaces its answer for later requests,
 * which is how a reload is told apart from the first load.
 */
#include <gtest/gtest.h>
#include <QDateTime>

#include "message_capture.h"
#include "signed_in_cloud.h"

#include "features/scheduler/scheduled_post_cards.h"
#include "features/scheduler/scheduled_posts_controller.h"
#include "platform/registry/navigator.h"
#include "services/posts/scheduled_posts_service.h"

using namespace qh;
using test::runTask;

namespace {

// Takes the Json by value so that a braced list at the call site converts to it. Going through
// fromJson means the card tests use records with the same defaults and refusals as server data.
ScheduledPost spPost(Json j) { return ScheduledPost::fromJson(j); }

class ScheduledPostsTest : public test::SignedInCloudTest {
protected:
    // Signing in comes before a test builds its controller, since a signed-out one asks the server
    // nothing. Noon UTC still falls on 14 March for local clocks from twelve hours behind to just
    // under twelve hours ahead.
    void SetUp() override {
        signIn(QStringLiteral("u1"));
        clock->setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC)));
    }
    // One load needs both routes answered. Plans default to an empty calendar, so calling this
    // again with posts alone also empties the plans for the next load.
    void answerCalendar(const char *posts, const char *plans = R"({"calendar":{}})") {
        server.on("GET", "/api/v1/scheduler/posts/calendar").reply(200, posts);
        server.on("GET", "/api/v1/content-plans/calendar").reply(200, plans);
    }
    QString snackbarTitle() { return platform::Navigator::instance().snackbar().title(); }
    QString snackbarText() { return platform::Navigator::instance().snackbar().text(); }
};

} // namespace

// A field can meet bad input in three ways: a default, a quiet conversion or drop, or an
// exception. Which one applies depends on the field, so a change to one reader must keep the
// others apart.
TEST(ScheduledPostRecord, ReadsDefaultsLinksAndCountsAndRefusesWrongKinds) {
    const ScheduledPost bare = spPost(Json::object());
    EXPECT_EQ(bare.status, "unknown");
    EXPECT_EQ(bare.contentType, "text");
    EXPECT_EQ(bare.attemptCount, 0);
    // The text "true" is not taken for a boolean: it reads as false without throwing, so a
    // mistyped field cannot approve a plan.
    const ContentPlan plan = ContentPlan::fromJson(Json{{"auto_approve", "true"}});
    EXPECT_EQ(plan.status, "planned");
    EXPECT_EQ(plan.contentType, "image");
    EXPECT_FALSE(plan.autoApprove);

    // 2.7 is cut to 2, not rounded to 3, and the number 5 becomes text. Of the five post_urls
    // entries, the empty string and the 7 are dropped, and a null url falls through to permalink,
    // which leaves one, two, three in their order.
    const ScheduledPost p = spPost({{"attempt_count", 2.7},
                                    {"draft_id", 5},
                                    {"post_urls", Json::array({"one", "", {{"link", "two"}}, {{"url", nullptr}, {"permalink", "three"}}, 7})},
                                    {"publish_at_utc", "2025-03-14T23:30:00-05:00"},
                                    {"posted_at", "soon"}});
    EXPECT_EQ(p.attemptCount, 2);
    EXPECT_EQ(p.draftId, "5");
    EXPECT_EQ(p.postUrls, (QStringList{"one", "two", "three"}));
    // 23:30 at five hours behind UTC is 04:30 on the next day, so the offset in the text has to be
    // honoured.
    EXPECT_EQ(p.publishAtUtc->toUTC(), QDateTime(QDate(2025, 3, 15), QTime(4, 30), Qt::UTC));
    // An unreadable time leaves its field empty and does not refuse the whole record.
    EXPECT_FALSE(p.postedAt.has_value());

    // These kinds do throw: a count given as text, a list given as a bare string, and a list with
    // an element that is not text.
    for (const Json &bad : {Json{{"attempt_count", "2"}}, Json{{"platforms", "x"}}, Json{{"hashtags", Json::array({1})}}})
        EXPECT_THROW(spPost(bad), ScheduledRecordError) << bad.dump();
}

TEST(ScheduledPostsCalendar, FilesPostsUnderUtcDaysKeepsPlanKeysAndDropsBadAnswers) {
    // Three keys go in and two days come out. "soon" is no date, so its post is dropped without an
    // error, while 23:30 at minus five hours is already 15 March in UTC and is filed there.
    const auto posts = ScheduledPostsService::_readPostsCalendar(
        Json{{"calendar", {{"2025-03-14", Json::array({Json::object()})}, {"soon", Json::array({Json::object()})},
                           {"2025-03-14T23:30:00-05:00", Json::array({{{"draft_id", "late"}}})}}}});
    ASSERT_EQ(posts.size(), 2);
    // Keys are midnight UTC moments in ascending order. A lookup has to build its key the same
    // way, with Qt::UTC.
    EXPECT_EQ(posts.firstKey(), QDateTime(QDate(2025, 3, 14), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(posts.value(QDateTime(QDate(2025, 3, 15), QTime(0, 0), Qt::UTC)).first()->draftId, "late");

    // Plan days keep the server's raw text as key, so the unpadded 2025-3-4 must be looked up in
    // exactly that spelling.
    const auto plans = ScheduledPostsService::_readPlansCalendar(Json{{"calendar", {{"2025-3-4", Json::array({Json::object()})}}}});
    EXPECT_TRUE(plans.contains("2025-3-4"));
    // No calendar at all means an empty result. A bad record or a day that is not a list is
    // different from an unreadable day key: it throws and refuses the whole answer.
    EXPECT_TRUE(ScheduledPostsService::_readPostsCalendar(Json::object()).isEmpty());
    EXPECT_THROW(ScheduledPostsService::_readPostsCalendar(Json{{"calendar", {{"2025-03-14", Json::array({{{"attempt_count", "x"}}})}}}}),
                 ScheduledRecordError);
    EXPECT_THROW(ScheduledPostsService::_readPostsCalendar(Json{{"calendar", {{"2025-03-14", 3}}}}), ScheduledRecordError);
}

TEST(ScheduledPostsWire, ReschedulesInUtcAndSendsOnlyGivenPlanFields) {
    // The zone is 3600 seconds ahead of UTC, so 16:30 becomes 15:30. Milliseconds are written even
    // when they are zero.
    const QDateTime local(QDate(2025, 3, 14), QTime(16, 30), QTimeZone(3600));
    EXPECT_EQ(ScheduledPostsService::_utcText(local), "2025-03-14T15:30:00.000Z");
    // An unset field is left out of the body, which keeps "not changed" distinct from "set to
    // empty". Comparing the dumped text also fixes the key order, with user_id first.
    ScheduledPostsService::PlanChanges brief;
    brief.brief = QStringLiteral("New");
    EXPECT_EQ(ScheduledPostsService::_planBody("u1", brief).dump(), R"({"user_id":"u1","brief":"New"})");
    // Assigned as auto_approve, tags, brief but written as brief, tags, auto_approve: the order
    // comes from _planBody and not from the caller.
    ScheduledPostsService::PlanChanges all;
    all.autoApprove = true;
    all.tags = QStringList{"t"};
    all.brief = QStringLiteral("b");
    EXPECT_EQ(ScheduledPostsService::_planBody("u1", all).dump(), R"({"user_id":"u1","brief":"b","tags":["t"],"auto_approve":true})");
}

TEST(ScheduledPostCardsRules, StatusLinksBadgesAndRelativeTimes) {
    // "planned" is no post status, so its label falls back to the raw text. hasKnownStatus tells
    // that fallback from a real label.
    const struct {
        const char *status, *label;
        bool known;
    } statuses[] = {{"approved_scheduled", "Scheduled", true}, {"publishing", "Publishing...", true}, {"posted", "Published", true},
                    {"error", "Error", true},                  {"failed_permanent", "Failed", true},     {"cancelled", "Cancelled", true},
                    {"pending_approval", "Awaiting approval", true}, {"failed", "Failed", true},
                    {"planned", "planned", false}};
    for (const auto &s : statuses) {
        EXPECT_EQ(ScheduledPostCards::statusLabel(s.status), s.label);
        EXPECT_EQ(ScheduledPostCards::hasKnownStatus(s.status), s.known);
    }
    // The host decides, including the short youtu.be form. An unrecognised host gives empty text
    // and no guess.
    EXPECT_EQ(ScheduledPostCards::platformFromUrl("https://www.tiktok.com/@a/1"), "TikTok");
    EXPECT_EQ(ScheduledPostCards::platformFromUrl("https://youtu.be/x"), "YouTube");
    EXPECT_EQ(ScheduledPostCards::platformFromUrl("https://example.org/p"), "");
    // Only web links open in the browser.
    for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "myapp://x", "https://"})
        EXPECT_FALSE(ScheduledPostCards::isOpenableLink(url)) << url;
    EXPECT_TRUE(ScheduledPostCards::isOpenableLink("https://instagram.com/p/1"));

    // The subreddit is trimmed and its prefix put in lower case, while the name keeps its
    // capitals: " R/Art " gives r/Art. The same record yields a different badge for each platform
    // asked about.
    const ScheduledPost reddit = spPost({{"subreddit", " R/Art "}, {"facebook_page_id", "123"}});
    EXPECT_EQ(ScheduledPostCards::badgeLabel("reddit", &reddit), "r/Art");
    EXPECT_EQ(ScheduledPostCards::badgeLabel("facebook", &reddit), "Page 123");
    // Without a post there is no page id to show, so the platform's name stands alone.
    EXPECT_EQ(ScheduledPostCards::badgeLabel("facebook", nullptr), "Facebook");
    EXPECT_EQ(ScheduledPostCards::planBadgeLabel("linkedin"), "Linkedin");

    // The present moment is an argument, so the results do not depend on when the test runs. Units
    // are cut down, not rounded: 90 seconds is 1m, 3599 seconds is still 59m, and 86400 seconds is
    // the first full day.
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0), Qt::LocalTime);
    const struct {
        qint64 secondsAgo;
        const char *text;
    } times[] = {{59, "just now"}, {90, "1m ago"}, {3599, "59m ago"}, {86400, "1d ago"}};
    for (const auto &t : times) EXPECT_EQ(ScheduledPostCards::relativeTime(now.addSecs(-t.secondsAgo), now), t.text);

    // The first of the three images becomes the thumbnail, even for a video, and the other two are
    // counted as +2.
    const ScheduledPost video = spPost({{"content_type", "video"}, {"image_urls", {"a", "b", "c"}}});
    EXPECT_TRUE(ScheduledPostCards::isVideoPost(video));
    EXPECT_EQ(ScheduledPostCards::thumbnailUrl(video), "a");
    EXPECT_EQ(ScheduledPostCards::postCard(video, now, false)["moreImages"], "+2");
    // Publishing now and moving to another time are separate permissions: a post in error has the
    // first without the second.
    const ScheduledPost failed = spPost({{"status", "error"}});
    EXPECT_TRUE(ScheduledPostCards::canPublishNow(failed));
    EXPECT_FALSE(ScheduledPostCards::canReschedule(failed));
}

TEST_F(ScheduledPostsTest, LoadsTheMonthAndFiltersTheSelectedDay) {
    answerCalendar(R"({"calendar":{"2026-03-14":[
                     {"draft_id":"a","status":"approved_scheduled"},{"draft_id":"b","status":"error"},
                     {"draft_id":"c","status":"failed_permanent"},{"draft_id":"d","status":"publishing"},
                     {"draft_id":"e","status":"cancelled"}]}})",
                   R"({"calendar":{"2026-03-14":[{"plan_id":"p"}]}})");
    // loadCount rises when a load has ended, so the lists are read only after this wait.
    ScheduledPostsController c;
    ASSERT_TRUE(test::waitUntil([&] { return c.loadCount() == 1; }));
    const auto asked = server.requestsTo("GET", "/api/v1/scheduler/posts/calendar");
    ASSERT_EQ(asked.size(), 1);
    // A day either side: the server's UTC days reach past the month's local edges.
    EXPECT_EQ(asked[0].query.toString(), "user_id=u1&start_date=2026-02-28&end_date=2026-04-01");
    EXPECT_EQ(c.loadCount(), 1);
    EXPECT_FALSE(c.isLoading());
    EXPECT_EQ(c.dayPosts().size(), 4) << "a cancelled post has left the schedule";
    EXPECT_EQ(c.dayPlans().size(), 1);
    // Three dots at most, in order of first appearance; no room left for the plan's.
    EXPECT_EQ(c._dayDots(QDate(2026, 3, 14)), (QStringList{"#ff8b7cf6", "#ffff6b6b", "#ffff6b6b"}));

    // Reads dayPosts at each call, so it reflects the filter in force at that moment.
    auto ids = [&] {
        QStringList out;
        for (const auto &p : c.dayPosts()) out << p->draftId;
        return out;
    };
    // "failed" gathers both error and failed_permanent, "planned" leaves plans alone, and
    // "cancelled" brings back the post that the unfiltered day hides. The empty key comes last and
    // clears the filter for the checks that follow.
    const struct {
        const char *key;
        QStringList posts;
        int plans;
    } filters[] = {{"failed", {"b", "c"}, 0}, {"planned", {}, 1}, {"cancelled", {"e"}, 0}, {"approved_scheduled", {"a"}, 0}, {"", {"a", "b", "c", "d"}, 1}};
    for (const auto &f : filters) {
        c.setFilterStatus(f.key);
        EXPECT_EQ(ids(), f.posts) << f.key;
        EXPECT_EQ(c.dayPlans().size(), f.plans) << f.key;
    }
    // The text names the selected day and does not look at the lists: the day still has four posts
    // here.
    EXPECT_EQ(c.emptyText(), "No posts on Mar 14");

    // The next month keeps the selected day, whose lists are then empty.
    answerCalendar(R"({"calendar":{}})");
    c.turnMonth(1);
    ASSERT_TRUE(test::waitUntil([&] { return c.loadCount() == 2; }));
    EXPECT_EQ(c.selectedDay(), QDate(2026, 3, 14));
    EXPECT_TRUE(c.dayPosts().isEmpty());
}

// The default locale belongs to the whole process, so it is put back at the end. The checks are
// EXPECTs, which do not leave the test early, so a failure still reaches that line.
TEST_F(ScheduledPostsTest, WeeksStartOnTheLocalesFirstDay) {
    answerCalendar(R"({"calendar":{}})");
    const QLocale before;
    // Counts blank cells only up to the first real day, so blanks after the month's end could not
    // distort the number.
    const auto blanksAndHead = [](const ScheduledPostsController &c) {
        int blanks = 0;
        for (const QVariant &cell : c.calendarCells())
            if (cell.toMap().value("blank").toBool()) ++blanks;
            else break;
        return std::make_pair(blanks, c.weekdayHeads().first().toMap().value("name").toString());
    };
    // March 2026 opens on a Sunday.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // With weeks starting on Sunday the 1st stands in the first column, so no blank precedes it.
    ScheduledPostsController us;
    EXPECT_EQ(blanksAndHead(us), std::make_pair(0, QString("Sun")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // With weeks starting on Monday a Sunday is the seventh column, hence six blanks. A new
    // controller is built after the locale changes, so the test does not rely on an existing one
    // following it.
    ScheduledPostsController uk;
    EXPECT_EQ(blanksAndHead(uk), std::make_pair(6, QString("Mon")));
    QLocale::setDefault(before);
}

TEST_F(ScheduledPostsTest, APostShowsOnTheDayItsTimeNames) {
    // Filed by the server under one UTC day, its time is midday of the next: that is its day.
    answerCalendar(R"({"calendar":{"2026-03-14":[{"draft_id":"noon","status":"approved_scheduled","publish_at_utc":"2026-03-15T12:00:00.000Z"}]}})");
    ScheduledPostsController c;
    ASSERT_TRUE(test::waitUntil([&] { return c.loadCount() == 1; }));
    EXPECT_TRUE(c._dayDots(QDate(2026, 3, 14)).isEmpty());
    EXPECT_EQ(c._dayDots(QDate(2026, 3, 15)).size(), 1);
    // The selection opens on the 14th, and dayPosts follows the selection, so the 15th has to be
    // chosen first.
    c.selectDay(QDate(2026, 3, 15));
    ASSERT_EQ(c.dayPosts().size(), 1);
    EXPECT_EQ(c.dayPosts()[0]->draftId, "noon");
}

TEST_F(ScheduledPostsTest, ACancelledPostLeavesTheCalendarButForItsFilter) {
    answerCalendar(R"({"calendar":{"2026-03-14":[{"draft_id":"gone","status":"cancelled","publish_at_utc":"2026-03-14T12:00:00.000Z"}]}})");
    ScheduledPostsController c;
    ASSERT_TRUE(test::waitUntil([&] { return c.loadCount() == 1; }));
    EXPECT_TRUE(c.dayPosts().isEmpty());
    EXPECT_TRUE(c._dayDots(QDate(2026, 3, 14)).isEmpty());
    // The post was loaded but hidden: the filter brings it back at once, with no wait for another
    // load, and the dots follow the same filter.
    c.setFilterStatus("cancelled");
    ASSERT_EQ(c.dayPosts().size(), 1);
    EXPECT_EQ(c._dayDots(QDate(2026, 3, 14)).size(), 1);
}

TEST_F(ScheduledPostsTest, ANewDraftShowsWithoutARefresh) {
    answerCalendar(R"({"calendar":{}})");
    ScheduledPostsController c;
    ASSERT_TRUE(test::waitUntil([&] { return c.loadCount() == 1; }));
    // Stubbed before the draft is written, because the write sets off the reload and the other
    // order could fetch the empty calendar again.
    answerCalendar(R"({"calendar":{"2026-03-14":[{"draft_id":"d_new","status":"pending_approval"}]}})");
    // The document acts as a signal: what the calendar shows comes from the server's answer.
    admin.set("users/u1/social_post_drafts/d_new", platform::cloud::CloudMap::fromJson({{"status", "pending_approval"}}));
    // The change arrives queued; the reload follows a short settle on the clock.
    ASSERT_TRUE(test::waitUntil([&] {
        // The clock moves inside the polled condition because the settle delay starts only once
        // the change has arrived, at a moment the test cannot know. Each poll adds half a second
        // until the reload has ended.
        advance(std::chrono::milliseconds(500));
        return c.loadCount() == 2;
    })) << "the calendar did not follow the new draft";
    ASSERT_EQ(c.dayPosts().size(), 1);
    EXPECT_EQ(c.dayPosts()[0]->draftId, "d_new");
}

TEST_F(ScheduledPostsTest, AStaleMonthAnswerIsDropped) {
    server.on("GET", "/api/v1/content-plans/calendar").reply(200, R"({"calendar":{}})");
    // March answers late; April at once.
    server.on("GET", "/api/v1/scheduler/posts/calendar")
        .reply(test::FakeReply::json(200, R"({"calendar":{"2026-03-14":[{"draft_id":"march"}]}})").after(std::chrono::seconds(5)));
    ScheduledPostsController c;
    // March's request must have reached the server before the route is stubbed again, or it would
    // receive April's answer.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("GET", "/api/v1/scheduler/posts/calendar").size() == 1; }));
    ASSERT_EQ(server.requestsTo("GET", "/api/v1/scheduler/posts/calendar").size(), 1);
    server.on("GET", "/api/v1/scheduler/posts/calendar").reply(200, R"({"calendar":{"2026-04-02":[{"draft_id":"april"}]}})");
    c.turnMonth(1);
    ASSERT_TRUE(test::waitUntil([&] { return c.loadCount() == 1; }));
    EXPECT_FALSE(c.isLoading());
    // Six seconds pass the five-second delay, so March's answer is released only now, after
    // April's has been shown.
    advance(std::chrono::seconds(6));
    // The condition is never true, so this is a plain wait in real time. A dropped answer leaves
    // nothing to poll for, and the result is ignored.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_EQ(c.postsByDay().size(), 1);
    EXPECT_EQ(c.postsByDay().first().first()->draftId, "april");
    // A dropped answer does not count as a load.
    EXPECT_EQ(c.loadCount(), 1);
}

TEST_F(ScheduledPostsTest, ActionsTellTheOutcomeAndIgnoreAPostInFlight) {
    answerCalendar(R"({"calendar":{"2026-03-14":[{"draft_id":"a b/c","status":"approved_scheduled","platforms":["quarnhold"]}]}})");
    ScheduledPostsController c;
    ASSERT_TRUE(test::waitUntil([&] { return c.loadCount() == 1; }));
    const ScheduledPostPtr post = c.dayPosts().first();

    server.on("POST", "/api/v1/scheduler/posts/publish-now").reply(200, "{}");
    // The task starts running at the call, so the first has already marked the id as in flight
    // when the second begins. Running the second to its end and still finding the mark shows that
    // it does not clear what the first one set.
    auto first = c.publishNow(post);
    auto second = c.publishNow(post);  // confirmed twice: one request only
    runTask(std::move(second));
    EXPECT_TRUE(c.isInFlight("a b/c"));
    runTask(std::move(first));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/scheduler/posts/publish-now").size(), 1);
    EXPECT_EQ(snackbarTitle(), "Published");
    EXPECT_EQ(snackbarText(), "Post published successfully");

    server.on("POST", "/api/v1/scheduler/posts/publish-now")
        .reply(501, R"({"detail":"This computer cannot post to Instagram: posts for other networks are kept and shown here, never posted."})");
    // This call gets through to the server, so the in-flight mark was removed when the first
    // publish ended. The refusal's detail is shown to the user.
    runTask(c.publishNow(post));
    EXPECT_EQ(snackbarTitle(), "Not posted");
    EXPECT_TRUE(snackbarText().contains("Instagram"));

    server.on("POST", "/api/v1/scheduler/posts/reschedule").reply(200, "{}");
    runTask(c.reschedulePost(post, QDateTime(QDate(2026, 3, 20), QTime(9, 0), Qt::UTC)));
    EXPECT_EQ(snackbarText(), "Post rescheduled");
    const auto sent = server.requestsTo("POST", "/api/v1/scheduler/posts/reschedule");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json()["new_publish_at_utc"], "2026-03-20T09:00:00.000Z");

    // A 204 is no success; the plan id stays one path segment.
    server.on("PUT", "/api/v1/content-plans/*").reply(204, "");
    // Pasted raw into the address, this id would split at the question mark into a path and a
    // query.
    const auto plan = std::make_shared<const ContentPlan>(ContentPlan::fromJson(Json{{"plan_id", "p?x=1"}}));
    EXPECT_FALSE(runTask(c.updatePlan(plan, {})));
    const auto puts = server.requestsTo("PUT", "/api/v1/content-plans/*");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].path, "/api/v1/content-plans/p?x=1");
    EXPECT_TRUE(puts[0].query.isEmpty());
    // An empty set of changes is still sent, with the user alone in the body.
    EXPECT_EQ(puts[0].json().dump(), R"({"user_id":"u1"})");

    // Link chips open web addresses only.
    QList<QUrl> opened;
    // Takes the browser's place and records each address it is given; returning true reports that
    // it opened.
    c.opener = [&](const QUrl &u) { opened << u; return true; };
    c.openLink("file:///etc/passwd");
    c.openLink("https://instagram.com/p/1");
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://instagram.com/p/1")});
}

TEST_F(ScheduledPostsTest, SignedOutNothingIsAskedAndNothingLogged) {
    signOut();
    // Capture starts after signing out and before the controller exists, so it holds whatever the
    // constructor logs but nothing from the sign-out.
    test::MessageCapture log;
    ScheduledPostsController c;
    // A load with nobody signed in still ends and is counted, so code waiting on loadCount does
    // not hang.
    ASSERT_TRUE(test::waitUntil([&] { return c.loadCount() == 1; }));
    // The two calls report a refusal differently: a result whose ok is false, and an empty
    // optional.
    EXPECT_FALSE(runTask(ScheduledPostsService::publishNow("a")).ok);
    EXPECT_FALSE(runTask(ScheduledPostsService::reschedulePost("a", QDateTime::currentDateTimeUtc())).has_value());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(c.dayPosts().isEmpty());
    for (const QString &line : log.texts()) EXPECT_FALSE(line.contains("ScheduledPostsService")) << line.toStdString();
}
