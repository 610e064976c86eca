#include "cloud_admin.h"
#include "server_fixture.h"

#include "server/scheduler/calendar_endpoints.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class CalendarEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        bob = idTokenFor("bob");
    }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    QString bob;
};

} // namespace

TEST_F(CalendarEndpointsTest, PostsAndPlansByDayFromTheStore) {
    // Nothing scheduled yet: empty calendars.
    auto answer = call("GET", "/api/v1/scheduler/posts/calendar?user_id=bob&start_date=2026-03-01&end_date=2026-03-31", {}, bob);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(parseJson(answer.body).dump(), R"({"calendar":{}})");

    admin().set("users/bob/social_post_drafts/d2", {{"status", "scheduled"}, {"publish_at_utc", "2026-03-05T18:00:00Z"}});
    admin().set("users/bob/social_post_drafts/d1", {{"status", "posted"}, {"publish_at_utc", "2026-03-05T08:00:00Z"}});
    admin().set("users/bob/social_post_drafts/d3", {{"status", "scheduled"}, {"publish_at_utc", "2026-04-01T00:30:00Z"}});
    admin().set("users/ann/social_post_drafts/a1", {{"status", "scheduled"}, {"publish_at_utc", "2026-03-06T08:00:00Z"}});
    answer = call("GET", "/api/v1/scheduler/posts/calendar?user_id=bob&start_date=2026-03-01&end_date=2026-03-31", {}, bob);
    const Json posts = parseJson(answer.body)["calendar"];
    ASSERT_EQ(posts.size(), 1u) << posts.dump();
    ASSERT_EQ(posts["2026-03-05"].size(), 2u);
    EXPECT_EQ(posts["2026-03-05"][0]["draft_id"], "d1");
    EXPECT_EQ(posts["2026-03-05"][1]["draft_id"], "d2");

    admin().set("users/bob/content_plans/p1", {{"scheduled_date", "2026-03-10"}, {"brief", "Spring"}});
    admin().set("users/bob/content_plans/p2", {{"scheduled_date", "2026-04-10"}});
    answer = call("GET", "/api/v1/content-plans/calendar?user_id=bob&month=2026-03", {}, bob);
    const Json plans = parseJson(answer.body)["calendar"];
    ASSERT_EQ(plans.size(), 1u) << plans.dump();
    EXPECT_EQ(plans["2026-03-10"][0]["brief"], "Spring");
    EXPECT_EQ(plans["2026-03-10"][0]["id"], "p1");
}

TEST_F(CalendarEndpointsTest, RefusesOtherPeopleAndMissingOrMalformedDays) {
    const struct {
        const char *path;
        int status;
    } cases[] = {
        {"/api/v1/scheduler/posts/calendar?user_id=ann&start_date=2026-03-01&end_date=2026-03-31", 403},
        {"/api/v1/scheduler/posts/calendar?user_id=bob&start_date=2026-03-01", 400},
        {"/api/v1/scheduler/posts/calendar?user_id=bob&start_date=March&end_date=2026-03-31", 400},
        {"/api/v1/content-plans/calendar?user_id=ann&month=2026-03", 403},
        {"/api/v1/content-plans/calendar?user_id=bob&month=2026-13", 400},
        {"/api/v1/content-plans/calendar?user_id=bob", 400},
    };
    for (const auto &c : cases) EXPECT_EQ(call("GET", c.path, {}, bob).status, c.status) << c.path;
    EXPECT_EQ(call("GET", "/api/v1/content-plans/calendar?user_id=bob&month=2026-03").status, 401);
}
