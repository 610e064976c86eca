/*
 * Drives the scheduler, published-post, review and agent-tool routes of a started server, and
 * checks both the HTTP answer and the documents left in the store. A test seeds documents straight
 * through CloudAdmin, sends a request with bob's token and then reads the documents back, so an
 * answer that claims success without the matching write fails. The first fixture runs on the real
 * clock and therefore uses dates far ahead or counted back from today. The second holds a manual
 * clock: its tests send no publish request but move the time and look at what the server's timer,
 * or a direct call of publishIfDue, has done.
 */
#include "cloud_admin.h"
#include "server_fixture.h"

#include <QDateTime>
#include "server/scheduler/job_claims.h"
#include "server/scheduler/scheduler_endpoints.h"
#include "server/studio/social_draft_endpoints.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include <algorithm>
#include <cmath>

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

// Requests made with post() come from one person, bob. Documents of a second user, ann, are seeded
// directly, to show that bob's requests neither change nor count them.
class SchedulerEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        bob = idTokenFor("bob");
    }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    // Writes the document directly rather than through an endpoint, so a test can start a draft in
    // whatever status it needs.
    void draft(const QString &id, Json fields) { admin().set("users/bob/social_post_drafts/" + id, CloudMap::fromJson(fields)); }
    // A missing document comes back as a null Json instead of being dereferenced.
    Json stored(const QString &path) {
        const auto doc = admin().read(path);
        return doc ? doc->toJson() : Json();
    }
    std::vector<std::pair<QString, CloudMap>> feedPosts() { return admin().dump("quarn_feed_posts"); }
    // The token is bob's whatever user_id the body names; a body naming ann is how the tests reach
    // the 403 answers.
    platform::net::Response post(const char *path, const Json &body) { return call("POST", path, QByteArray::fromStdString(body.dump()), bob); }
    // Goes back whole calendar days from today's UTC date and pins the hour, so tests on the best
    // hour know it exactly: ago(1, 14) is yesterday at 14:00 UTC at any time of day. Use one day
    // or more for a time that must be past; ago(0) is today at 10:00, which may still lie ahead.
    static std::string ago(int days, int hour = 10) {
        const QDateTime at(QDateTime::currentDateTimeUtc().date().addDays(-days), QTime(hour, 0), Qt::UTC);
        return at.toString(Qt::ISODateWithMs).toStdString();
    }
    QString bob;
};

} // namespace

// The drafts below are due far ahead: the server's own timer publishes what is due (tested
// further down), and these tests are about the person's own actions.
TEST_F(SchedulerEndpointsTest, PublishNowPutsTheQuarnholdPartOnTheFeedOnce) {
    draft("d1", {{"status", "approved_scheduled"}, {"platforms", {"quarnhold"}}, {"content", "Morning light"},
                 {"avatar_id", "a1"}, {"video_url", "https://media.example/v.mp4"}, {"publish_at_utc", "2099-03-05T18:00:00.000Z"}});
    auto answer = post("/api/v1/scheduler/posts/publish-now", {{"user_id", "bob"}, {"draft_id", "d1"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();

    const auto posts = feedPosts();
    ASSERT_EQ(posts.size(), 1u);
    const Json feed = posts[0].second.toJson();
    EXPECT_EQ(feed["userId"], "bob");
    EXPECT_EQ(feed["content"], "Morning light");
    EXPECT_EQ(feed["status"], "published");
    EXPECT_EQ(feed["sourceDraftId"], "d1");
    // The post carries its creation time twice, as a timestamp and as a plain number of
    // milliseconds, and the two must agree exactly.
    EXPECT_EQ(posts[0].second.value("createdAtMillis").toInt(), posts[0].second.value("createdAt").toTimestamp().millis())
        << "written with its time key";
    // A video post is a loop as well.
    const auto loops = admin().dump("videos");
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].second.toJson()["videoUrl"], "https://media.example/v.mp4");
    // dump() gives full paths. section('/', 1) drops the part before the first slash, so
    // "videos/abc" becomes "abc", the bare id that loopId holds.
    EXPECT_EQ(feed["loopId"].get<std::string>(), loops[0].first.section('/', 1).toStdString());

    const Json d = stored("users/bob/social_post_drafts/d1");
    EXPECT_EQ(d["status"], "posted");
    EXPECT_FALSE(d["posted_at"].get<std::string>().empty());

    // Confirmed again (a second tap, another window): no second feed post.
    answer = post("/api/v1/scheduler/posts/publish-now", {{"user_id", "bob"}, {"draft_id", "d1"}});
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(feedPosts().size(), 1u);

    // Everyone's app loads a post's media: never from a reader's own computer or network.
    for (const char *url : {"https://192.168.1.5/p.jpg", "https://127.0.0.1:8443/p.jpg", "https://[::1]/p.jpg", "https://printer.local/p.jpg",
                            "http://media.example/p.jpg"}) {
        // Seeded again in each round, so the draft is approved_scheduled when the request arrives,
        // whatever the refusal before it left behind. The last address in the list has an ordinary
        // host name but uses http instead of https, and is refused with the same words as the
        // local ones.
        draft("lan", {{"status", "approved_scheduled"}, {"platforms", {"quarnhold"}}, {"content", "Near"}, {"image_url", url},
                      {"publish_at_utc", "2099-03-05T18:00:00.000Z"}});
        answer = post("/api/v1/scheduler/posts/publish-now", {{"user_id", "bob"}, {"draft_id", "lan"}});
        EXPECT_EQ(answer.status, 400) << url;
        // The one post is d1's from above; a refused draft must add none.
        EXPECT_EQ(feedPosts().size(), 1u) << url;
        EXPECT_TRUE(fromStd(stored("users/bob/social_post_drafts/lan")["last_error"].get<std::string>()).contains("public address")) << url;
    }
}

TEST_F(SchedulerEndpointsTest, OutsideNetworksAreRefusedByNameAndNeverPosted) {
    draft("ig", {{"status", "approved_scheduled"}, {"platforms", {"instagram", "tiktok"}}, {"content", "x"}});
    auto answer = post("/api/v1/scheduler/posts/publish-now", {{"user_id", "bob"}, {"draft_id", "ig"}});
    ASSERT_EQ(answer.status, 501);
    const QString detail = fromStd(parseJson(answer.body)["detail"].get<std::string>());
    // The draft stores the networks in lower case; the answer gives their display names joined as
    // a phrase, so "instagram" and "tiktok" become "Instagram and TikTok".
    EXPECT_TRUE(detail.contains("Instagram and TikTok")) << detail.toStdString();
    EXPECT_TRUE(feedPosts().empty());
    EXPECT_EQ(stored("users/bob/social_post_drafts/ig")["status"], "approved_scheduled");

    // Both: the Quarnhold part goes out, the other is named and stays on the schedule.
    draft("mix", {{"status", "approved_scheduled"}, {"platforms", {"quarnhold", "x"}}, {"content", "y"}});
    answer = post("/api/v1/scheduler/posts/publish-now", {{"user_id", "bob"}, {"draft_id", "mix"}});
    // The status is 501 although part of the work was done. A caller learns that something was
    // published from the detail text, not from the status.
    ASSERT_EQ(answer.status, 501);
    EXPECT_TRUE(fromStd(parseJson(answer.body)["detail"].get<std::string>()).contains("The Quarnhold part was published"));
    EXPECT_EQ(feedPosts().size(), 1u);
    EXPECT_EQ(stored("users/bob/social_post_drafts/mix")["status"], "approved_scheduled");
    // Asked again, the feed keeps its one post.
    post("/api/v1/scheduler/posts/publish-now", {{"user_id", "bob"}, {"draft_id", "mix"}});
    // The draft was still approved_scheduled when it was sent again, so its status cannot be what
    // holds back a second post; the part already on the feed has to be recognised in another way.
    EXPECT_EQ(feedPosts().size(), 1u);
}

TEST_F(SchedulerEndpointsTest, RescheduleAndCancelChangeOnlyThePersonsOwnDraft) {
    draft("d1", {{"status", "approved_scheduled"}, {"platforms", {"quarnhold"}}, {"publish_at_utc", "2099-03-05T18:00:00.000Z"}});
    admin().set("users/ann/social_post_drafts/a1", CloudMap::fromJson({{"status", "approved_scheduled"}}));

    auto answer = post("/api/v1/scheduler/posts/reschedule",
                       {{"user_id", "bob"}, {"draft_id", "d1"}, {"new_publish_at_utc", "2099-03-14T16:30:00.000+01:00"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_FALSE(parseJson(answer.body)["schedule_reason"].get<std::string>().empty());
    // The offset is worked into the stored value: 16:30 at +01:00 is 15:30 UTC, written with
    // milliseconds and a Z.
    EXPECT_EQ(stored("users/bob/social_post_drafts/d1")["publish_at_utc"], "2099-03-14T15:30:00.000Z");

    // The rows in order: a time without an offset names no exact moment (400); a body naming
    // another user (403); ann's draft id sent under bob's own name, which is not found among his
    // drafts (404); an id written as a path, answered the same way (404); and no draft id at all
    // (400).
    const struct {
        const char *path;
        Json body;
        int status;
    } refused[] = {
        {"/api/v1/scheduler/posts/reschedule", {{"user_id", "bob"}, {"draft_id", "d1"}, {"new_publish_at_utc", "2099-03-14T16:30:00"}}, 400},
        {"/api/v1/scheduler/posts/cancel", {{"user_id", "ann"}, {"draft_id", "a1"}}, 403},
        {"/api/v1/scheduler/posts/cancel", {{"user_id", "bob"}, {"draft_id", "a1"}}, 404},
        {"/api/v1/scheduler/posts/cancel", {{"user_id", "bob"}, {"draft_id", "../a1"}}, 404},
        {"/api/v1/scheduler/posts/publish-now", {{"user_id", "bob"}}, 400},
    };
    for (const auto &c : refused) EXPECT_EQ(post(c.path, c.body).status, c.status) << c.path << " " << c.body.dump();
    EXPECT_EQ(stored("users/ann/social_post_drafts/a1")["status"], "approved_scheduled");

    ASSERT_EQ(post("/api/v1/scheduler/posts/cancel", {{"user_id", "bob"}, {"draft_id", "d1"}}).status, 200);
    EXPECT_EQ(stored("users/bob/social_post_drafts/d1")["status"], "cancelled");
    // The calendar reads the drafts themselves.
    answer = call("GET", "/api/v1/scheduler/posts/calendar?user_id=bob&start_date=2099-03-01&end_date=2099-03-31", {}, bob);
    // The calendar is keyed by day, and the entry sits under the day the draft was moved to, not
    // under the 5th it was seeded with. A cancelled draft is still listed, with its status.
    EXPECT_EQ(parseJson(answer.body)["calendar"]["2099-03-14"][0]["status"], "cancelled");
}

TEST_F(SchedulerEndpointsTest, PlanUpdateTakesOnlyGivenFieldsOfEditablePlans) {
    admin().set("users/bob/content_plans/p1", CloudMap::fromJson({{"status", "failed"}, {"brief", "Old"}, {"tags", {"a"}}}));
    admin().set("users/bob/content_plans/p2", CloudMap::fromJson({{"status", "generating"}, {"brief", "Busy"}}));
    auto put = [&](const QString &id, const Json &body) { return call("PUT", "/api/v1/content-plans/" + id, QByteArray::fromStdString(body.dump()), bob); };

    ASSERT_EQ(put("p1", {{"user_id", "bob"}, {"brief", "New"}, {"auto_approve", true}}).status, 200);
    const Json p1 = stored("users/bob/content_plans/p1");
    EXPECT_EQ(p1["brief"], "New");
    EXPECT_EQ(p1["auto_approve"], true);
    // The request did not mention the tags, so they must survive the update unchanged.
    EXPECT_EQ(p1["tags"], Json::array({"a"}));
    EXPECT_EQ(p1["status"], "planned");  // a failed plan that was changed is planned again

    // This refusal comes from the plan's status, the next two from the values sent: a date without
    // leading zeros in month and day, and a platform list holding a number instead of a name.
    EXPECT_EQ(put("p2", {{"user_id", "bob"}, {"brief", "No"}}).status, 409);
    EXPECT_EQ(put("p1", {{"user_id", "bob"}, {"scheduled_date", "2026-3-4"}}).status, 400);
    EXPECT_EQ(put("p1", {{"user_id", "bob"}, {"platforms", {1}}}).status, 400);
    EXPECT_EQ(put("nope", {{"user_id", "bob"}}).status, 404);
    EXPECT_EQ(stored("users/bob/content_plans/p2")["brief"], "Busy");
}

TEST_F(SchedulerEndpointsTest, AnalyticsComeFromTheDraftsAndTheFeed) {
    draft("d1", {{"status", "posted"}, {"platforms", {"quarnhold"}}, {"avatar_id", "a1"}, {"posted_at", ago(1)}, {"attempt_count", 1}, {"feed_post_id", "f1"}});
    draft("d2", {{"status", "posted"}, {"platforms", {"quarnhold"}}, {"avatar_id", "a1"}, {"posted_at", ago(2)}, {"attempt_count", 1}, {"feed_post_id", "f2"}});
    // This draft never went out and has no posted_at; the only time that can place it in the
    // period is its publish time.
    draft("d3", {{"status", "failed_permanent"}, {"platforms", {"x"}}, {"avatar_id", "a1"}, {"publish_at_utc", ago(3)}, {"attempt_count", 3}});
    draft("d4", {{"status", "posted"}, {"platforms", {"quarnhold"}}, {"avatar_id", "a1"}, {"posted_at", ago(40)}});
    draft("d5", {{"status", "posted"}, {"platforms", {"quarnhold"}}, {"avatar_id", "a2"}, {"posted_at", ago(1)}});
    admin().set("quarn_feed_posts/f1", CloudMap::fromJson({{"userId", "bob"}, {"avatarId", "a1"}, {"content", "Best"}, {"likes", 5}, {"comments", 2}, {"createdAt", ago(1, 14)}}));
    admin().set("quarn_feed_posts/f2", CloudMap::fromJson({{"userId", "bob"}, {"avatarId", "a1"}, {"content", "Quiet"}, {"likes", 1}, {"createdAt", ago(2, 8)}}));
    // This post has the same avatar id as bob's, so only userId tells it apart. Its 99 likes at
    // 10:00 would outweigh f1 in the totals, the top post and the best hour if it were counted for
    // him.
    admin().set("quarn_feed_posts/f3", CloudMap::fromJson({{"userId", "ann"}, {"avatarId", "a1"}, {"likes", 99}, {"createdAt", ago(1)}}));

    auto answer = call("GET", "/api/v1/scheduler/analytics?user_id=bob&days=30&avatar_id=a1", {}, bob);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json a = parseJson(answer.body);
    EXPECT_EQ(a["period_days"], 30);
    EXPECT_EQ(a["total_drafts"], 3);  // d4 is older than the period, d5 another avatar's
    EXPECT_EQ(a["posted_count"], 2);
    EXPECT_EQ(a["failed_count"], 1);
    // Two posted out of three drafts is 66.67 percent, given with one decimal as 66.7.
    EXPECT_DOUBLE_EQ(a["success_rate_pct"].get<double>(), 66.7);
    // Of bob's posts, f1 at 14:00 has 5 likes and 2 comments and f2 at 08:00 has a single like, so
    // hour 14 comes first.
    EXPECT_EQ(a["best_hours_by_engagement"][0]["hour_utc"], 14);

    answer = call("GET", "/api/v1/published-posts/bob/avatar/a1/engagement", {}, bob);
    ASSERT_EQ(answer.status, 200);
    const Json s = parseJson(answer.body);
    EXPECT_EQ(s["engagement"]["totalLikes"], 6);  // ann's post is not counted
    EXPECT_EQ(s["topPosts"][0]["title"], "Best");
    // The figures are answered before a sync has ever been made; the time of the last sync stays
    // null until the sync request below, after which it is a string.
    EXPECT_TRUE(s["lastSyncedAt"].is_null());
    EXPECT_EQ(call("GET", "/api/v1/published-posts/ann/avatar/a1/engagement", {}, bob).status, 403);

    answer = post("/api/v1/published-posts/sync-analytics", {{"user_id", "bob"}, {"avatar_id", "a1"}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(parseJson(answer.body)["success"], true);
    answer = call("GET", "/api/v1/published-posts/bob/avatar/a1/engagement", {}, bob);
    EXPECT_TRUE(parseJson(answer.body)["lastSyncedAt"].is_string());

    answer = call("GET", "/api/v1/scheduler/optimal-times?user_id=bob&platforms=instagram,x,tiktok&count=4&avatar_id=a1", {}, bob);
    const Json offered = parseJson(answer.body)["recommended_slots"];
    ASSERT_EQ(offered.size(), 4u);
    // Soonest first, all ahead; the best hour is among them whatever the time of day now.
    bool bestHourOffered = false;
    // Starting from the present makes the first comparison demand a slot in the future. Each slot
    // then has to be strictly later than the one before, which also rules out the same slot
    // offered twice.
    QDateTime previous = QDateTime::currentDateTimeUtc();
    for (const Json &slot : offered) {
        const QString at = fromStd(slot["publish_at_utc"].get<std::string>());
        bestHourOffered = bestHourOffered || at.contains("T14:00:00");
        const QDateTime when = QDateTime::fromString(at, Qt::ISODate);
        EXPECT_GT(when, previous) << at.toStdString();
        previous = when;
    }
    EXPECT_TRUE(bestHourOffered);
}

// The page's hero ("published") and platform card ("posts") read two answers; both count the
// same posts of the chosen window, and a comment made on the feed shows in the figures.
TEST_F(SchedulerEndpointsTest, AnalyticsAndEngagementCountTheSamePostsOfTheChosenWindow) {
    const Json made{{"userId", "bob"}, {"avatarId", "a1"}, {"status", "published"}, {"likes", 0}, {"comments", 0}, {"shareCount", 0}};
    Json recent = made, older = made;
    recent["content"] = "Made on the feed";
    recent["createdAt"] = ago(2);
    older["content"] = "From a schedule";
    older["createdAt"] = ago(10);
    admin().set("quarn_feed_posts/p1", CloudMap::fromJson(recent));
    admin().set("quarn_feed_posts/p2", CloudMap::fromJson(older));
    // This draft is the record of p2, tied to it by feed_post_id, while p1 has no draft at all.
    // The draft after it is the one failure, a day old and so inside both windows.
    draft("d1", {{"status", "posted"}, {"platforms", {"quarnhold"}}, {"avatar_id", "a1"}, {"posted_at", ago(10)}, {"feed_post_id", "p2"}});
    draft("d2", {{"status", "error"}, {"platforms", {"quarnhold"}}, {"avatar_id", "a1"}, {"publish_at_utc", ago(1)}});
    // The comment is made through the feed's own endpoint instead of being seeded, so the figures
    // below depend on what that endpoint stores. It belongs to p1, which is two days old, and so
    // both windows must show exactly one comment.
    const auto commented = post("/api/v1/feed/posts/p1/comment", {{"text", "Proud of this one"}});
    ASSERT_EQ(commented.status, 201) << commented.body.toStdString();

    // The feed posts are 2 and 10 days old: seven days take in the first alone, thirty days both.
    const struct {
        int days;
        int published;
    } windows[] = {{7, 1}, {30, 2}};
    for (const auto &w : windows) {
        SCOPED_TRACE(w.days);
        const auto analytics = call("GET", QStringLiteral("/api/v1/scheduler/analytics?user_id=bob&days=%1&avatar_id=a1").arg(w.days), {}, bob);
        ASSERT_EQ(analytics.status, 200);
        const Json a = parseJson(analytics.body);
        EXPECT_EQ(a["period_days"], w.days);
        EXPECT_EQ(a["posted_count"], w.published);  // the scheduled post counts once, by its feed post
        // The one added to the published posts is the failed draft d2. Seven days give 1 of 2, so
        // 500 / 10 = 50.0; thirty days give 2 of 3, where 666.67 rounds to 667 and yields 66.7.
        // Rounding before the division by ten keeps one decimal.
        EXPECT_DOUBLE_EQ(a["success_rate_pct"].get<double>(), std::round(w.published * 1000.0 / (w.published + 1)) / 10.0);

        const auto engagement = call("GET", QStringLiteral("/api/v1/published-posts/bob/avatar/a1/engagement?days=%1").arg(w.days), {}, bob);
        ASSERT_EQ(engagement.status, 200);
        const Json s = parseJson(engagement.body);
        EXPECT_EQ(s["windowDays"], w.days);
        EXPECT_EQ(s["platforms"]["quarnhold"]["postCount"], w.published);
        EXPECT_EQ(s["engagement"]["totalComments"], 1);
        EXPECT_EQ(s["platforms"]["quarnhold"]["totalComments"], 1);
        EXPECT_EQ(s["topPosts"][0]["comments"], 1);
    }

    const auto synced = post("/api/v1/published-posts/sync-analytics", {{"user_id", "bob"}, {"avatar_id", "a1"}, {"days", 7}});
    ASSERT_EQ(synced.status, 200);
    // The sync answers with figures of its own, so it must keep to the window it was sent and not
    // fall back to thirty days.
    EXPECT_EQ(parseJson(synced.body)["windowDays"], 7);
    EXPECT_EQ(parseJson(synced.body)["platforms"]["quarnhold"]["postCount"], 1);
    // Without a window the answer keeps the thirty days it names.
    EXPECT_EQ(parseJson(call("GET", "/api/v1/published-posts/bob/avatar/a1/engagement", {}, bob).body)["windowDays"], 30);
}

// The post creator puts a post on the feed itself and keeps a record of it among the drafts
// without the feed post's id: the post counts once, by its feed post; one sent only elsewhere
// counts by its record.
TEST_F(SchedulerEndpointsTest, APostCreatorPostCountsOnceInTheAnalytics) {
    admin().set("quarn_feed_posts/f1", CloudMap::fromJson({{"userId", "bob"}, {"avatarId", "a1"}, {"content", "Hi"}, {"createdAt", ago(1)}}));
    draft("pc_1", {{"status", "posted"}, {"platforms", {"Quarnhold", "instagram"}}, {"avatar_id", "a1"}, {"posted_at", ago(1)}, {"source", "post_creator"}});
    draft("pc_2", {{"status", "posted"}, {"platforms", {"x"}}, {"avatar_id", "a1"}, {"posted_at", ago(2)}, {"source", "post_creator"}});
    const auto answer = call("GET", "/api/v1/scheduler/analytics?user_id=bob&days=30&avatar_id=a1", {}, bob);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // The two are f1 on the feed and pc_2, which went only to another network. Counting pc_1
    // beside f1 would give three. Its first platform is written with a capital letter, unlike in
    // the other drafts here, and must still be recognised as the feed's.
    EXPECT_EQ(parseJson(answer.body)["posted_count"], 2);
}

TEST_F(SchedulerEndpointsTest, TheAgentsToolListsSchedulesAndCancelsDrafts) {
    draft("d1", {{"status", "pending_approval"}, {"platforms", {"quarnhold", "instagram"}}, {"content", "Hi"}});
    // The tool route answers 200 for failed actions too; whether the action worked is told by the
    // "success" field of the body, which callers of this helper must check.
    auto tool = [&](const Json &args) {
        const auto answer = post("/api/agent/tools/manage_scheduled_posts/execute", {{"arguments", args}});
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // so do not compile in a lambda that returns one.
        EXPECT_EQ(answer.status, 200);
        return parseJson(answer.body);
    };
    Json out = tool({{"action", "list"}});
    ASSERT_EQ(out["data"]["posts"].size(), 1u);
    EXPECT_EQ(out["data"]["posts"][0]["draft_id"], "d1");

    out = tool({{"action", "schedule"}, {"draft_id", "d1"}, {"publish_at_utc", "2099-01-02T09:00:00Z"}});
    ASSERT_EQ(out["success"], true) << out.dump();
    // The draft also names a network that the server does not post to. Scheduling succeeds all the
    // same, and the note tells the person about it.
    EXPECT_TRUE(fromStd(out["data"]["note"].get<std::string>()).contains("Instagram"));
    Json d = stored("users/bob/social_post_drafts/d1");
    // Scheduling through the tool also approves: the draft was pending_approval before. The
    // "reschedule" action tested below differs in this, as it leaves a waiting draft waiting.
    EXPECT_EQ(d["status"], "approved_scheduled");
    EXPECT_EQ(d["publish_at_utc"], "2099-01-02T09:00:00.000Z");

    // A time in the past, a draft that does not exist and an action that does not exist. None of
    // them may disturb d1, which is cancelled right after.
    for (const Json &bad : {Json{{"action", "schedule"}, {"draft_id", "d1"}, {"publish_at_utc", "2001-01-01T09:00:00Z"}},
                            Json{{"action", "schedule"}, {"draft_id", "nope"}, {"publish_at_utc", "2099-01-02T09:00:00Z"}},
                            Json{{"action", "explode"}}})
        EXPECT_EQ(tool(bad)["success"], false) << bad.dump();

    ASSERT_EQ(tool({{"action", "cancel"}, {"draft_id", "d1"}})["success"], true);
    EXPECT_EQ(stored("users/bob/social_post_drafts/d1")["status"], "cancelled");
}

// A move approves nothing: a draft still waiting for the person stays waiting at its new time,
// through the agent's tool and the calendar alike; a post once approved stays approved.
TEST_F(SchedulerEndpointsTest, ReschedulingKeepsTheDraftsApprovalAsItStands) {
    // The error row is the only one whose status changes: a post that failed to go out is put back
    // on the schedule by its new time, without a new approval.
    const struct {
        const char *status, *after;
    } cases[] = {{"pending_approval", "pending_approval"}, {"awaiting_approval", "awaiting_approval"}, {"draft", "draft"},
                 {"approved_scheduled", "approved_scheduled"}, {"error", "approved_scheduled"}};
    for (const auto &c : cases)
        for (const bool byTool : {true, false}) {
            // Seeded afresh for each of the ten rounds, since the round before has moved it. Only
            // the old scheduled_time is given, no publish_at_utc, so the checks below show that
            // one field is written and the other brought along.
            draft("d1", {{"status", c.status}, {"platforms", {"quarnhold"}}, {"content", "Hi"}, {"scheduled_time", "2098-05-01T10:00:00.000Z"}});
            const auto answer =
                byTool ? post("/api/agent/tools/manage_scheduled_posts/execute",
                              {{"arguments", {{"action", "reschedule"}, {"draft_id", "d1"}, {"publish_at_utc", "2099-01-02T09:00:00Z"}}}})
                       : post("/api/v1/scheduler/posts/reschedule",
                              {{"user_id", "bob"}, {"draft_id", "d1"}, {"new_publish_at_utc", "2099-01-02T09:00:00Z"}});
            ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
            const Json body = parseJson(answer.body);
            // The tool puts its result under "data", while the endpoint answers with the same
            // field at the top level.
            EXPECT_EQ(byTool ? body["data"]["status"] : body["status"], c.after) << c.status << " by tool " << byTool;
            const Json d = stored("users/bob/social_post_drafts/d1");
            EXPECT_EQ(d["status"], c.after) << c.status << " by tool " << byTool;
            EXPECT_EQ(d["publish_at_utc"], "2099-01-02T09:00:00.000Z");
            EXPECT_EQ(d["scheduled_time"], "2099-01-02T09:00:00.000Z") << "the review sheet shows this time";
        }
}

// Cancelled from the calendar or by the agent, a draft leaves nothing waiting on the person: its
// review is withdrawn with it, and an answered one is left as it was answered.
TEST_F(SchedulerEndpointsTest, CancellingADraftWithdrawsItsWaitingReview) {
    // The id of the review event is worked out from the draft's id by the server's own function,
    // so the test seeds the very document that cancelling looks for.
    const QString review = "users/bob/action_required_events/" + server::SocialDraftEndpoints::reviewEventId("d1");
    for (const bool byTool : {true, false})
        for (const char *eventStatus : {"pending", "rejected"}) {
            draft("d1", {{"status", "pending_approval"}, {"platforms", {"quarnhold"}}, {"content", "Hi"}});
            // Draft and event are both set anew in each of the four rounds, as the cancel before
            // has changed them.
            admin().set(review, CloudMap::fromJson({{"status", eventStatus}, {"reviewId", "d1"}, {"widgetType", "approval"}}));
            const auto answer = byTool ? post("/api/agent/tools/manage_scheduled_posts/execute",
                                              {{"arguments", {{"action", "cancel"}, {"draft_id", "d1"}}}})
                                       : post("/api/v1/scheduler/posts/cancel", {{"user_id", "bob"}, {"draft_id", "d1"}});
            ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
            EXPECT_EQ(stored("users/bob/social_post_drafts/d1")["status"], "cancelled");
            // Only a waiting event changes; one already rejected keeps its answer. The conversion
            // to std::string makes this a comparison of the text, where two char pointers would be
            // compared by address.
            const std::string expected = std::string(eventStatus) == "pending" ? "cancelled" : eventStatus;
            EXPECT_EQ(stored(review)["status"], expected) << "by tool " << byTool << ", event " << eventStatus;
        }
    // A draft with no review is cancelled all the same.
    admin().remove(review);
    draft("d2", {{"status", "approved_scheduled"}, {"platforms", {"quarnhold"}}, {"content", "Hi"}});
    ASSERT_EQ(post("/api/v1/scheduler/posts/cancel", {{"user_id", "bob"}, {"draft_id", "d2"}}).status, 200);
    EXPECT_EQ(stored("users/bob/social_post_drafts/d2")["status"], "cancelled");
}

TEST_F(SchedulerEndpointsTest, AnApprovedReviewForQuarnholdPublishesItsLoop) {
    admin().set("users/bob/reviews/r1", CloudMap::fromJson({{"status", "pending"}, {"videoUrl", "https://media.example/loop.mp4"}, {"description", "Tide"}}));
    admin().set("users/bob/reviews/r2", CloudMap::fromJson({{"status", "pending"}, {"videoUrl", "https://media.example/other.mp4"}}));
    const Json approveForFeed{{"user_id", "bob"}, {"review_id", "r1"}, {"action", "approve"}, {"selected_platforms", {"quarnhold"}}};
    auto answer = post("/api/v1/notifications/reviews/action", approveForFeed);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_TRUE(fromStd(parseJson(answer.body)["message"].get<std::string>()).contains("Quarnhold feed"));
    // One approval yields two documents, a loop among the videos and a post on the feed.
    const auto loops = admin().dump("videos");
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].second.toJson()["videoUrl"], "https://media.example/loop.mp4");
    EXPECT_EQ(loops[0].second.toJson()["description"], "Tide");
    EXPECT_EQ(feedPosts().size(), 1u);
    // The same request once more is refused, as the review has been answered. The counts at the
    // end of the test are taken after this repeat as well, so they also show that it published
    // nothing.
    EXPECT_EQ(post("/api/v1/notifications/reviews/action", approveForFeed).status, 409);

    // Approved for another network only: kept, nothing published.
    post("/api/v1/notifications/reviews/action", {{"user_id", "bob"}, {"review_id", "r2"}, {"action", "approve"}, {"selected_platforms", {"tiktok"}}});
    EXPECT_EQ(admin().dump("videos").size(), 1u);
    EXPECT_EQ(feedPosts().size(), 1u);
}

TEST_F(SchedulerEndpointsTest, TheLoopIndexAnswersAsTheSongsOne) {
    // A request naming ann as creator gets 403, not the 501 of the service that is not there:
    // whose loop it is gets settled first. An incomplete request is likewise told so with 400.
    const struct {
        QByteArray method;
        const char *path;
        Json body;
        int status;
    } cases[] = {
        {"POST", "/videos/embedding/generate", {{"video_id", "v1"}, {"loop_id", "v1"}, {"creator_id", "bob"}}, 501},
        {"POST", "/videos/embedding/generate", {{"video_id", "v1"}, {"creator_id", "ann"}}, 403},
        {"POST", "/videos/embedding/generate", {{"creator_id", "bob"}}, 400},
        {"DELETE", "/videos/v1?creator_id=bob", nullptr, 501},
        {"DELETE", "/videos/v1?creator_id=ann", nullptr, 403},
    };
    for (const auto &c : cases) {
        // The DELETE rows have a null body because their values travel in the path and the query;
        // they are sent with empty content, not with the text "null".
        const auto answer = call(c.method, c.path, c.body.is_null() ? QByteArray() : QByteArray::fromStdString(c.body.dump()), bob);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body.dump();
        if (c.status == 501) EXPECT_TRUE(fromStd(parseJson(answer.body)["detail"].get<std::string>()).contains("embedding service"));
    }
}

namespace {

// The server's own timer, on a clock the test moves.
class ScheduledPublishTest : public ServerFixture {
protected:
    // As a member of the fixture, the clock is in place before SetUp starts the server and lives
    // until after TearDown, so the server runs on the test's time from the start.
    platform::ScopedManualClock clock;
    void SetUp() override { start(); }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    void draft(const QString &id, Json fields) { admin().set("users/bob/social_post_drafts/" + id, CloudMap::fromJson(fields)); }
    // Takes the bare draft id, not a path as in the fixture above, and reads through the result at
    // once, so the draft must exist.
    Json stored(const QString &id) { return admin().read("users/bob/social_post_drafts/" + id)->toJson(); }
    // Counts from the manual clock's present, so the result depends on when it is called; a
    // negative span gives a time already past. The clock works in microseconds: ten minutes are
    // 600 s, or 600,000,000.
    std::string at(std::chrono::seconds from) {
        return toStd(platform::text::isoUtc(platform::Timestamp::fromMicros(clock->now().micros() + from.count() * 1'000'000)));
    }
    std::vector<Json> feed() {
        std::vector<Json> out;
        for (const auto &[path, data] : admin().dump("quarn_feed_posts")) out.push_back(data.toJson());
        // Puts a thread's posts in reading order without relying on the order of the dump. A post
        // without an index counts as 0, and posts with equal indexes may come in either order.
        std::sort(out.begin(), out.end(), [](const Json &a, const Json &b) { return a.value("threadIndex", 0) < b.value("threadIndex", 0); });
        return out;
    }
};

} // namespace

TEST_F(ScheduledPublishTest, AnApprovedPostGoesOutAtItsTimeAsTheAvatarAndAThreadAsItsPosts) {
    using namespace std::chrono;
    // Her picture is one of bob's own objects: only such a picture goes out on the feed.
    const QString mira = cloud().storage().publicUrlFor("users/bob/mira.png");
    admin().set("users/bob/avatars/av1", CloudMap::fromJson({{"name", "Mira"}, {"imageUrl", mira.toStdString()}}));
    // Drafted by the agent: no avatar named, a two-post thread.
    draft("due", {{"status", "approved_scheduled"}, {"platforms", {"quarnhold"}}, {"content", "First thought.\n---\nSecond thought."},
                  {"avatar_id", ""}, {"avatar_name", ""}, {"publish_at_utc", at(minutes(10))}});
    draft("later", {{"status", "approved_scheduled"}, {"platforms", {"quarnhold"}}, {"content", "Later"}, {"publish_at_utc", at(hours(2))}});
    // Overdue by five minutes, but never approved: being due is not enough to go out. The two
    // drafts after it are approved and overdue, and fail for what they contain.
    draft("waiting", {{"status", "pending_approval"}, {"platforms", {"quarnhold"}}, {"content", "Not yet"}, {"publish_at_utc", at(-minutes(5))}});
    draft("ig", {{"status", "approved_scheduled"}, {"platforms", {"instagram"}}, {"content", "x"}, {"publish_at_utc", at(-minutes(1))}});
    draft("near", {{"status", "approved_scheduled"}, {"platforms", {"quarnhold"}}, {"content", "Mine"},
                   {"video_url", "https://169.254.169.254/latest/v.mp4"}, {"publish_at_utc", at(-minutes(1))}});

    // Thirty seconds are enough for the timer to make a pass over the overdue drafts, while "due"
    // is still more than nine minutes ahead. The checks follow without waiting, so the pass must
    // be finished when advance() returns.
    clock->advance(seconds(30));
    EXPECT_TRUE(feed().empty());
    EXPECT_EQ(stored("near")["status"], "failed") << "its video names no public host";
    EXPECT_TRUE(fromStd(stored("near")["last_error"].get<std::string>()).contains("public address"));
    // What this computer cannot post leaves the schedule with the reason, and is tried no more.
    EXPECT_EQ(stored("ig")["status"], "failed");
    EXPECT_TRUE(fromStd(stored("ig")["last_error"].get<std::string>()).contains("Instagram"));
    EXPECT_EQ(stored("due")["status"], "approved_scheduled");

    clock->advance(minutes(10));
    const auto posts = feed();
    // The clock now stands 10.5 minutes after the start, past "due" and well short of "later" at
    // two hours. The line holding only "---" divides the content into two posts and appears in
    // neither.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0]["content"], "First thought.");
    EXPECT_EQ(posts[1]["content"], "Second thought.");
    for (const Json &p : posts) {
        // The draft's avatar fields are empty strings, so id, name and picture are filled in from
        // av1, the one avatar bob has.
        EXPECT_EQ(p["avatarId"], "av1");
        EXPECT_EQ(p["avatarName"], "Mira");
        EXPECT_EQ(p["userAvatar"], mira.toStdString());
        EXPECT_EQ(p["sourceDraftId"], "due");
    }
    EXPECT_EQ(stored("due")["status"], "posted");
    EXPECT_EQ(stored("later")["status"], "approved_scheduled");
    EXPECT_EQ(stored("waiting")["status"], "pending_approval");

    // Later passes add nothing more for it.
    clock->advance(minutes(5));
    EXPECT_EQ(feed().size(), 2u);
}

// A pass broken off inside its work (its commit refused, as a full disk or a killed process would
// end it) leaves nothing on the feed; the pass that takes the job over once the claim lapses
// publishes it once.
TEST_F(ScheduledPublishTest, APostWhoseRunWasBrokenOffGoesOutOnce) {
    using namespace std::chrono;
    if (store().isEmpty()) GTEST_SKIP() << "the run is broken off by a trigger on the PostgreSQL cluster";
    draft("once", {{"status", "approved_scheduled"}, {"platforms", {"quarnhold"}}, {"content", "Said once.\n---\nAnd only once."},
                   {"publish_at_utc", at(minutes(1))}});
    // Set up after the draft has been seeded, because from here on writes to that very document
    // are refused until lift().
    RefusedDocumentWrites brokenOff(store(), QStringLiteral("users/bob/social_post_drafts/once"));
    clock->advance(minutes(1) + seconds(30));
    // The refused write is the draft's, yet the feed must be empty too: posts and status have to
    // be stored together or not at all. Stored separately, the posts would be visible here and a
    // later pass could not tell that they had gone out.
    EXPECT_TRUE(feed().empty()) << "nothing goes out while its draft cannot say so";
    EXPECT_EQ(stored("once")["status"], "approved_scheduled");

    brokenOff.lift();
    // The broken-off run still holds its claim on the job, so lifting the refusal alone is not
    // enough. The clock has to pass the whole lease, and the extra thirty seconds leave time for a
    // pass to take the job over.
    clock->advance(server::JobClaims::Lease + seconds(30));
    // The raw dump is used here in place of feed(), because the paths are needed to find the post
    // that the draft names.
    const auto posts = admin().dump("quarn_feed_posts");
    ASSERT_EQ(posts.size(), 2u) << "the thread's two posts, once";
    const Json d = stored("once");
    EXPECT_EQ(d["status"], "posted");
    const QString first = fromStd(d["feed_post_id"].get<std::string>());
    EXPECT_TRUE(std::any_of(posts.begin(), posts.end(), [&](const auto &p) { return p.first == "quarn_feed_posts/" + first; }));
    // Two more leases go by, so a claim that lapses again must not bring the posted draft out a
    // second time.
    clock->advance(server::JobClaims::Lease * 2);
    EXPECT_EQ(admin().dump("quarn_feed_posts").size(), 2u);
}

// A run of an occurrence already published, by a process whose view of the draft was taken before
// that publish (here the draft is set back as that view would have it), adds no second post: the
// occurrence's posts have fixed ids and are only created when missing.
TEST_F(ScheduledPublishTest, ASecondRunOfAnOccurrenceWithAnOlderViewAddsNoPost) {
    using namespace std::chrono;
    // Worked out once and used for both seedings, so that both describe the same occurrence.
    // Calling at(minutes(1)) again after the clock has moved 90 seconds would give a time still a
    // minute ahead, and nothing would be due.
    const std::string when = at(minutes(1));
    const Json due{{"status", "approved_scheduled"}, {"platforms", {"quarnhold"}}, {"content", "Just once"}, {"publish_at_utc", when}};
    draft("stale", due);
    clock->advance(minutes(1) + seconds(30));
    ASSERT_EQ(feed().size(), 1u);
    draft("stale", due);
    // Called directly and without moving the clock, so it is this run, not a pass of the timer,
    // that meets the older view. It reports false although the draft looks approved and due.
    EXPECT_FALSE(server::SchedulerEndpoints::publishIfDue(server->context(), "users/bob/social_post_drafts/stale", platform::now()));
    EXPECT_EQ(feed().size(), 1u);
}
