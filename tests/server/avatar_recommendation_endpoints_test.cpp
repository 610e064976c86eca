/*
 * These tests check which avatars the recommendations endpoint offers a person, in what order and
 * in what pages. The constructor seeds four avatars, two of which must never reach the caller u1:
 * their own and one with a private profile.
 */
#include "cloud_admin.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

class AvatarRecommendationEndpointsTest : public ServerFixture {
protected:
    CloudAdmin admin{cloud().db()};
    AvatarRecommendationEndpointsTest() {
        // The creation times, 1000 and 5000 milliseconds, fix the order: "new" has to come before
        // "old".
        admin.set("avatars/old", CloudMap{{"name", "Old"}, {"userId", "u2"}, {"imageUrl", "https://x/o.png"},
                                          {"createdAt", CloudValue(platform::Timestamp::fromMillis(1000))}});
        admin.set("avatars/new", CloudMap{{"name", "New"}, {"userId", "u3"}, {"description", "Hi"},
                                          {"createdAt", CloudValue(platform::Timestamp::fromMillis(5000))}});
        // It has the same owner as "old", which is listed, so only the private flag can keep it
        // out.
        admin.set("avatars/private", CloudMap{{"name", "Hidden"}, {"userId", "u2"}, {"profileSettings", CloudMap{{"privateProfile", true}}}});
        admin.set("avatars/mine", CloudMap{{"name", "Mine"}, {"userId", "u1"}});
    }
};

TEST_F(AvatarRecommendationEndpointsTest, OtherPeoplesOpenProfilesNewestFirstInPages) {
    start();
    const QString token = idTokenFor("u1");
    auto reply = call("GET", "/avatars/recommendations/mine?user_id=u1&limit=10&offset=0&radius_km=50.0", {}, token);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    Json answer = parseJson(reply.body);
    ASSERT_EQ(answer["avatars"].size(), 2u) << "not the caller's own, not a private profile";
    EXPECT_EQ(answer["avatars"][0]["id"], "new");
    EXPECT_EQ(answer["avatars"][0]["description"], "Hi");
    EXPECT_EQ(answer["avatars"][1]["imageUrl"], "https://x/o.png");
    EXPECT_EQ(answer["avatars"][1]["user_id"], "u2");

    // The full list is new, old. An offset of 1 skips "new" and a limit of 1 leaves just "old".
    reply = call("GET", "/avatars/recommendations/mine?user_id=u1&limit=1&offset=1", {}, token);
    answer = parseJson(reply.body);
    ASSERT_EQ(answer["avatars"].size(), 1u);
    EXPECT_EQ(answer["avatars"][0]["id"], "old");

    // Asking in another person's name is a 403, and asking without a token is a 401.
    EXPECT_EQ(call("GET", "/avatars/recommendations/mine?user_id=u2", {}, token).status, 403);
    EXPECT_EQ(call("GET", "/avatars/recommendations/mine?limit=1", {}, QString()).status, 401);
}

} // namespace
