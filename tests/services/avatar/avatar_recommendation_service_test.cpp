/*
 * Checks how avatar recommendations are parsed, addressed and delivered. The first two tests call
 * the record parser and the path builder directly; the last drives getRecommendations against a
 * scripted server. There a missing sign-in, a missing avatar id, a server error and a wrongly
 * typed record must come back as an empty list rather than an exception. Its steps share one
 * service and one server, so the route set up last decides the next answer.
 */
#include <gtest/gtest.h>

#include "services/avatar/avatar_recommendation_service.h"
#include "services/reach/verified_lookup.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

TEST(AvatarRecommendations, RecordsReadTheirFallbacksAndRoundTrip) {
    // Numbers are fitted to the record's own types: a score of 7.9 is cut to 7, not rounded to 8.
    // The description comes from "bio" here, as the input has no "description".
    const RecommendedAvatar p = RecommendedAvatar::fromJson(
        Json::parse(R"({"id": "a1", "profile": {"name": "P", "image_url": ""}, "imageUrl": "https://x/top.png", "bio": "Bio",
                        "userId": "u2", "match_score": 7.9, "distance_km": 3, "verified": true})"));
    EXPECT_EQ(p.name, "P");
    EXPECT_EQ(p.imageUrl, "https://x/top.png") << "an empty profile picture falls through to the top level";
    EXPECT_EQ(p.description, "Bio");
    EXPECT_EQ(p.userId, "u2");
    EXPECT_EQ(p.matchScore, 7);
    EXPECT_EQ(p.distanceKm, 3.0);
    EXPECT_EQ(RecommendedAvatar::fromJson(p.toCacheJson()), p);

    const RecommendedAvatar bare = RecommendedAvatar::fromJson(Json::parse(R"({"verified": "yes"})"));
    EXPECT_EQ(bare.name, "Anonymous");
    EXPECT_EQ(bare.id, "");
    EXPECT_FALSE(bare.verified) << "a verified flag sent as text is unknown";
    EXPECT_FALSE(bare.toCacheJson().contains("verified"));
    EXPECT_TRUE(bare.toCacheJson()["match_score"].is_null());
    EXPECT_EQ(RecommendedAvatar::fromJson(Json::parse(R"({"avatar_name": "Av"})")).name, "Av");

    // One wrongly typed entry makes the whole list throw, while a null list counts as empty. The
    // service test below sees such a throw as an empty answer.
    EXPECT_ANY_THROW(AvatarRecommendationsResponse::fromJson(Json::parse(R"({"avatars": [3]})")));
    EXPECT_ANY_THROW(AvatarRecommendationsResponse::fromJson(Json::parse(R"({"avatars": [{"name": 5}]})")));
    EXPECT_TRUE(AvatarRecommendationsResponse::fromJson(Json::parse(R"({"avatars": null})")).avatars.isEmpty());
}

TEST(AvatarRecommendations, TheRequestEncodesEveryOutsideText) {
    // The slash must become %2F, or the id would split into two path segments, and a bare ? would
    // start the query early. In the query the space turns into + and the & into %26, so the user
    // id stays one value.
    EXPECT_EQ(AvatarRecommendationService::requestPath("a/b?c", "u 1&x", 40),
              "/avatars/recommendations/a%2Fb%3Fc?user_id=u+1%26x&limit=40&offset=0&radius_km=50.0");
}

class AvatarRecommendationsCloud : public SignedInCloudTest {};

TEST_F(AvatarRecommendationsCloud, AnswersAreEmptyOnEveryFailureAndVerifiedOwnersAreRemembered) {
    AvatarRecommendationService service;
    EXPECT_TRUE(runTask(service.getRecommendations("a1", 3)).avatars.isEmpty()) << "signed out";
    EXPECT_TRUE(server.requestsTo("GET", "/avatars/recommendations/{id}").isEmpty());
    signIn("u1");
    EXPECT_TRUE(runTask(service.getRecommendations(std::nullopt, 3)).avatars.isEmpty());
    EXPECT_TRUE(server.requestsTo("GET", "/avatars/recommendations/{id}").isEmpty()) << "no avatar, no request";

    // The blanks around u2 must be gone before the owner is remembered, since the lookup below
    // asks for the bare id. The second record stays in the answer, but its flag is text, so
    // nothing is remembered for u3.
    server.on("GET", "/avatars/recommendations/{id}")
        .reply(200, R"({"avatars": [{"id": "b1", "name": "Bo", "user_id": " u2 ", "verified": true}, {"id": "b2", "verified": "x", "user_id": "u3"}]})");
    const auto answer = runTask(service.getRecommendations("a1", 3));
    ASSERT_EQ(answer.avatars.size(), 2);
    EXPECT_EQ(answer.avatars[0].name, "Bo");
    EXPECT_EQ(VerifiedLookup::instance().cached("u2"), true);
    EXPECT_EQ(VerifiedLookup::instance().cached("u3"), std::nullopt);
    const RecordedRequest sent = server.requestsTo("GET", "/avatars/recommendations/{id}").last();
    EXPECT_EQ(sent.query.queryItemValue("user_id"), "u1");
    EXPECT_EQ(sent.query.queryItemValue("limit"), "3");
    EXPECT_TRUE(sent.header("Authorization").startsWith("Bearer "));

    int asked = 0;
    server.on("GET", "/avatars/recommendations/{id}").handle([&](const RecordedRequest &) {
        ++asked;
        return FakeReply::text(500, "down");
    });
    EXPECT_TRUE(runTask(service.getRecommendations("a1", 3)).avatars.isEmpty());
    EXPECT_EQ(asked, 1) << "no retry";
    server.on("GET", "/avatars/recommendations/{id}").reply(200, R"({"avatars": [{"id": 5}]})");
    EXPECT_TRUE(runTask(service.getRecommendations("a1", 3)).avatars.isEmpty()) << "a wrong type anywhere empties the answer";
}

} // namespace
