/*
 * Feeds small JSON texts to the two recommendation readers and calls the two recommendation
 * services without a server behind them. The readers must fill in defaults for absent keys but
 * throw for a value of the wrong kind, so a response is either read whole or not at all. The
 * request tests check how an id is put into the path, and that a request without an avatar fails
 * with RecommendationError.
 */
#include <gtest/gtest.h>

#include "services/recommendations/character_recommendation_service.h"
#include "services/recommendations/scenario_recommendation_service.h"
#include "run_task.h"

using namespace qh;
using qh::test::runTask;

namespace {

Json jsonOf(const char *text) { return Json::parse(text); }

TEST(RecommendationReaders, CharacterListsAndDefaults) {
    // The first body has both lists and gives just "a", so recommendations wins over characters.
    // In the second it is null and the reader falls back to "b". The third has neither list and
    // still reads, as an empty result.
    struct Case {
        const char *body;
        QStringList ids;
        QString type;
        bool used;
    } cases[] = {
        {R"({"recommendations":[{"character_id":"a","name":"Ada"}],"characters":[{"character_id":"b"}]})", {"a"}, "trending", false},
        {R"({"recommendations":null,"characters":[{"character_id":"b"}],"recommendation_type":"personal","user_profile_used":true})", {"b"}, "personal", true},
        {R"({"total":0})", {}, "trending", false},
    };
    for (const Case &c : cases) {
        const auto out = CharacterRecommendationsResponse::fromJson(jsonOf(c.body));
        QStringList ids;
        for (const auto &item : out.recommendations) ids << item.characterId;
        EXPECT_EQ(ids, c.ids) << c.body;
        EXPECT_EQ(out.recommendationType, c.type);
        EXPECT_EQ(out.userProfileUsed, c.used);
    }
    const auto bare = CharacterRecommendationsResponse::fromJson(jsonOf(R"({"characters":[{"character_id":"x"}]})"));
    EXPECT_EQ(bare.recommendations[0].name, "") << "a character without a name has the empty name";
}

TEST(RecommendationReaders, AWrongTypeFailsTheWholeResponse) {
    // A single bad item is enough: the entry with match_score "high" has a good id, yet the whole
    // call throws instead of dropping that entry.
    const char *characterFailures[] = {
        R"([])",
        R"({"total":"3"})",
        R"({"total_count":"3"})",
        R"({"recommendations":[{"name":"no id"}]})",
        R"({"recommendations":[{"character_id":"a","match_score":"high"}]})",
        R"({"recommendations":["a"]})",
        R"({"user_profile_used":"yes"})",
    };
    for (const char *body : characterFailures) EXPECT_THROW(CharacterRecommendationsResponse::fromJson(jsonOf(body)), std::exception) << body;
    // An item without a name passes, and so do the further keys backstory and similarity_score.
    EXPECT_NO_THROW(CharacterRecommendationsResponse::fromJson(jsonOf(R"({"recommendations":[{"character_id":"a","backstory":"b","similarity_score":0.5}]})")));

    // Scenes are stricter than characters: neither creator_id alone nor description alone beside
    // the id is enough.
    const char *sceneFailures[] = {
        R"({"scenarios":[{"scenario_id":"s","creator_id":"u_a"}]})",
        R"({"scenarios":[{"scenario_id":"s","description":"d"}]})",
        R"({"total_count":"1"})",
        R"([])",
    };
    for (const char *body : sceneFailures) EXPECT_THROW(ScenarioRecommendationsResponse::fromJson(jsonOf(body)), std::exception) << body;
    const auto onlyRecommendations = ScenarioRecommendationsResponse::fromJson(jsonOf(R"({"recommendations":[{"scenario_id":"s"}]})"));
    EXPECT_TRUE(onlyRecommendations.scenarios.isEmpty()) << "scenes have no \"recommendations\" alternative";
    EXPECT_EQ(onlyRecommendations.recommendationType, "trending");
}

TEST(RecommendationRequests, PathQueryAndMissingAvatar) {
    EXPECT_EQ(CharacterRecommendationService::requestPath("character", "a1", 25), "/character/recommendations/a1?limit=25&offset=0");
    // The slash, question mark and hash become %2F, %3F and %23, so the whole id stays one path
    // segment and the real query starts at limit.
    EXPECT_EQ(CharacterRecommendationService::requestPath("scenario", "a/b?c#d", 10), "/scenario/recommendations/a%2Fb%3Fc%23d?limit=10&offset=0")
        << "an id cannot change the path or the query";
    // No server is set up here, so the refusal has to come without one.
    try {
        runTask(CharacterRecommendationService().getRecommendations("u1", std::nullopt, 10));
        ADD_FAILURE() << "an absent avatar id must fail";
    } catch (const RecommendationError &e) {
        EXPECT_STREQ(e.what(), "Avatar ID is required");
    }
    EXPECT_THROW(runTask(ScenarioRecommendationService().getRecommendations("u1", std::nullopt, 10)), RecommendationError);
}

} // namespace
