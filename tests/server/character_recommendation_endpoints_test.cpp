/*
 * Checks that character and scenario recommendations offer other people's public records, newest
 * first and in pages. The fixture's constructor fills the store, then the test starts the server
 * and asks as u1. The replies are checked both for the recommendation fields and for the records'
 * own keys.
 */
#include "cloud_admin.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class CharacterRecommendationEndpointsTest : public ServerFixture {
protected:
    // Initialised before the constructor body runs, which writes through it. The records are
    // therefore in the store before the test calls start().
    CloudAdmin admin{cloud().db()};
    CharacterRecommendationEndpointsTest() {
        admin.set("characters/old", CloudMap{{"name", "Old"}, {"isPublic", true}, {"creator_id", "u2_bo"}, {"created_at", "2026-01-01T10:00:00.000Z"}});
        admin.set("characters/new", CloudMap{{"name", "New"}, {"isPublic", true}, {"creator_id", "u2_bo"}, {"created_at", "2026-03-01T10:00:00.000Z"}});
        // Neither this record nor "mine" may be recommended: this one is not public, and the other
        // has the caller's side, u1_ana, as its creator.
        admin.set("characters/hidden", CloudMap{{"name", "Hidden"}, {"isPublic", false}, {"creator_id", "u2_bo"}});
        admin.set("characters/mine", CloudMap{{"name", "Mine"}, {"isPublic", true}, {"creator_id", "u1_ana"}});
        admin.set("scenarios/s1", CloudMap{{"title", "Harbour"}, {"description", "At dawn"}, {"isPublic", true}, {"creator_id", "u2_bo"}});
    }
};

TEST_F(CharacterRecommendationEndpointsTest, OtherPeoplesPublicOnesNewestFirstInPages) {
    start();
    const QString token = idTokenFor("u1");
    auto reply = call("GET", "/character/recommendations/ana?limit=10&offset=0", {}, token);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    Json answer = parseJson(reply.body);
    // Four characters are stored and two remain, with "new" from March ahead of "old" from
    // January.
    ASSERT_EQ(answer["recommendations"].size(), 2u);
    EXPECT_EQ(answer["recommendations"][0]["character_id"], "new");
    EXPECT_EQ(answer["recommendations"][1]["character_id"], "old");
    // The whole records ride along for the hub, which shows them as cards at once.
    ASSERT_EQ(answer["characters"].size(), 2u);
    EXPECT_EQ(answer["characters"][0]["id"], "new");
    EXPECT_EQ(answer["characters"][0]["name"], "New");
    EXPECT_EQ(answer["characters"][0]["isPublic"], true);
    EXPECT_EQ(answer["recommendation_type"], "trending");
    EXPECT_EQ(answer["user_profile_used"], false);

    // Offset 1 skips "new", so a page of one must hold "old". This shows that the offset counts
    // within the sorted and filtered list.
    reply = call("GET", "/character/recommendations/ana?limit=1&offset=1", {}, token);
    answer = parseJson(reply.body);
    ASSERT_EQ(answer["recommendations"].size(), 1u);
    EXPECT_EQ(answer["recommendations"][0]["character_id"], "old");

    reply = call("GET", "/scenario/recommendations/ana?limit=5&offset=0", {}, token);
    answer = parseJson(reply.body);
    ASSERT_EQ(answer["scenarios"].size(), 1u);
    EXPECT_EQ(answer["scenarios"][0]["description"], "At dawn");
    EXPECT_EQ(answer["scenarios"][0]["scenario_id"], "s1");
    EXPECT_EQ(answer["scenarios"][0]["id"], "s1") << "and the record's own keys, for the card reader";
    EXPECT_EQ(answer["scenarios"][0]["isPublic"], true);

    EXPECT_EQ(call("GET", "/character/recommendations/ana?limit=1", {}, QString()).status, 401);
}

} // namespace
