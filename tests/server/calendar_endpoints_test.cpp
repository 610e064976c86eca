/*
 * Checks the two calendar endpoints, scheduled posts by date range and content plans by month,
 * against documents written straight into the store. Each test puts records in through admin(),
 * asks as bob with call(), and reads the "calendar" object, whose keys are days and whose values
 * are lists of records. Refusals are covered too: another person's calendar, missing or malformed
 * dates, and no token.
 */
#include <QSet>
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
    // Builds a fresh CloudAdmin on the fixture's database at every call. Writes made through it
    // skip the HTTP endpoints, so a test can store records for ann and malformed dates as well.
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    QString bob;
};

} // namespace

TEST_F(CalendarEndpointsTest, PostsAndPlansByDayFromTheStore) {
    // Nothing scheduled yet: empty calendars.
    auto answer = call("GET", "/api/v1/scheduler/posts/calendar?user_id=bob&start_date=2026-03-01&end_date=2026-03-31", {}, bob);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // The exact text matters: an empty calendar is an empty object, not null and not a list.
    EXPECT_EQ(parseJson(answer.body).dump(), R"({"calendar":{}})");

    // d2 is written first but falls later in the day than d1, so the order checked below cannot be
    // the order of writing. d3 lies half an hour past the end of the range, and a1 belongs to ann;
    // both must be absent.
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
    // Only p1 falls in March. A day without plans gets no key, so the size counts days that have
    // something in them.
    ASSERT_EQ(plans.size(), 1u) << plans.dump();
    EXPECT_EQ(plans["2026-03-10"][0]["brief"], "Spring");
    EXPECT_EQ(plans["2026-03-10"][0]["id"], "p1");
}

TEST_F(CalendarEndpointsTest, RefusesOtherPeopleAndMissingOrMalformedDays) {
    // Every case is asked with bob's valid token, so 403 comes from the user_id in the query and
    // 400 from the dates. Month 2026-13 has the right shape but is no month, and must be refused
    // rather than answered with an empty calendar.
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

// A busy month comes back whole and in time order however the store reads it; days at the
// range's edges, text that is no day and other months stay where they belong.
TEST_F(CalendarEndpointsTest, BusyMonthComesBackWholeAndInOrder) {
    const int n = 450;
    // Ids run down while i runs up, so reading by id does not give the order of writing. For i =
    // 100 the draft is m350 at 2026-03-08T04:40:00Z: day 1 + 100 % 31 = 8, hour 100 % 24 = 4,
    // minute 100 % 60 = 40.
    for (int i = 0; i < n; ++i)
        admin().set(QStringLiteral("users/bob/social_post_drafts/m%1").arg(n - i, 3, 10, QLatin1Char('0')),
                    {{"publish_at_utc", QStringLiteral("2026-03-%1T%2:%3:00Z")
                                            .arg(1 + i % 31, 2, 10, QLatin1Char('0'))
                                            .arg(i % 24, 2, 10, QLatin1Char('0'))
                                            .arg(i % 60, 2, 10, QLatin1Char('0'))}});
    // One second before the range and, in the next line, the first instant after it.
    admin().set("users/bob/social_post_drafts/before", {{"publish_at_utc", "2026-02-28T23:59:59Z"}});
    admin().set("users/bob/social_post_drafts/after", {{"publish_at_utc", "2026-04-01T00:00:00Z"}});
    admin().set("users/bob/social_post_drafts/bad", {{"publish_at_utc", "2026-03-xxT10:00:00Z"}});
    // Here the field holds a Timestamp value instead of text, and the draft is expected to be left
    // out.
    admin().set("users/bob/social_post_drafts/stamp", {{"publish_at_utc", platform::Timestamp::fromMicros(1'772'000'000'000'000)}});

    const auto answer = call("GET", "/api/v1/scheduler/posts/calendar?user_id=bob&start_date=2026-03-01&end_date=2026-03-31", {}, bob);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const Json calendar = parseJson(answer.body)["calendar"];
    QSet<QString> seen;
    for (auto it = calendar.begin(); it != calendar.end(); ++it) {
        // Starts empty for each day, and an empty string sorts before any other. Comparing the
        // texts compares the times, because all of them have the same fixed-width form.
        QString previous;
        for (const Json &post : *it) {
            const QString at = QString::fromStdString(post["publish_at_utc"].get<std::string>());
            EXPECT_EQ(at.left(10).toStdString(), it.key());
            EXPECT_LE(previous, at);
            previous = at;
            seen.insert(QString::fromStdString(post["draft_id"].get<std::string>()));
        }
    }
    // The set drops repeated ids, so n distinct ones, with none of the four strays below among
    // them, means that no draft was lost on the way.
    EXPECT_EQ(seen.size(), n);
    for (const char *id : {"before", "after", "bad", "stamp"}) EXPECT_FALSE(seen.contains(QString::fromLatin1(id))) << id;

    // The last day of the month on its own, and a plan on the month's last day.
    const auto lastDay = call("GET", "/api/v1/scheduler/posts/calendar?user_id=bob&start_date=2026-03-31&end_date=2026-03-31", {}, bob);
    // Start and end are the same day and both count. Day 31 gets the drafts with i = 30, 61, up to
    // 433, which makes 14, and the short range must return as many as the whole month did.
    EXPECT_EQ(parseJson(lastDay.body)["calendar"].size(), 1u);
    EXPECT_EQ(parseJson(lastDay.body)["calendar"]["2026-03-31"].size(), calendar["2026-03-31"].size());
    admin().set("users/bob/content_plans/last", {{"scheduled_date", "2026-03-31"}});
    admin().set("users/bob/content_plans/next", {{"scheduled_date", "2026-04-01"}});
    // This text begins like a March date but has no day, so matching on the month prefix alone
    // would wrongly let it in.
    admin().set("users/bob/content_plans/odd", {{"scheduled_date", "2026-03-"}});
    const Json plans = parseJson(call("GET", "/api/v1/content-plans/calendar?user_id=bob&month=2026-03", {}, bob).body)["calendar"];
    ASSERT_EQ(plans.size(), 1u) << plans.dump();
    EXPECT_EQ(plans["2026-03-31"][0]["id"], "last");
}
