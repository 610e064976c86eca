/*
 * Tests the dashboard's character and scene strips, which share one pattern. A section paints its
 * cached list for the current avatar, asks the server for recommendations, reads the matching
 * cloud documents and caches the result. If the request fails, the newest public documents take
 * the place of the recommendations. Documents, cache entries and server replies must be in place
 * before `open`, because completing the section starts the work.
 */
#include <gtest/gtest.h>

#include "features/dashboard/sections/story_sections_state.h"
#include "features/home/home_controller.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/timestamp.h"
#include "services/cache/snap_cache.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class StorySectionsTest : public SignedInCloudTest {
protected:
    // Waits until the home controller reports the avatar, since its id goes into the cache key; a
    // section opened earlier would look under another key.
    void enter(const char *avatarId) {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", avatarId}, {"name", "Nova"}}}});
        auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
        ASSERT_TRUE(waitUntil([&] { return home->currentAvatarIdSync() == QString::fromLatin1(avatarId); }));
    }
    // Works for both section types, as they share the two start-up calls. The caller owns the
    // state and can keep two of them alive together, as the caching test does.
    template <class State>
    static std::unique_ptr<State> open() {
        auto state = std::make_unique<State>();
        state->classBegin();
        state->componentComplete();
        return state;
    }
    template <class State>
    static QStringList titles(const State &s) {
        QStringList out;
        for (const QVariant &row : s.cardRows()) out << row.toMap().value("title").toString();
        return out;
    }
};

TEST_F(StorySectionsTest, RecommendedCharactersAreReadInTheServersOrderAndCached) {
    enter("a1");
    admin.set("characters/c1", {{"name", "Ada"}, {"tagline", ""}, {"category", "Mentor"}, {"isPublic", true}});
    admin.set("characters/c2", {{"name", "Bo"}, {"isPublic", true}});
    // The order Bo, missing, Ada differs from the order of the documents' ids, so the titles below
    // prove that the server's ranking is kept. The id "gone" has no document to read.
    server.on("GET", "/character/recommendations/{id}")
        .replyJson(200, {{"recommendations", Json::array({{{"character_id", "c2"}, {"name", "Bo"}}, {{"character_id", "gone"}, {"name", "G"}},
                                                          {{"character_id", "c1"}, {"name", "Ada"}}})}});
    auto state = open<CharactersSectionState>();
    EXPECT_TRUE(state->loading());
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_EQ(titles(*state), QStringList({"Bo", "Ada"})) << "a recommended character that is gone is left out";
    EXPECT_EQ(state->cardRows().at(1).toMap().value("tagline"), "Mentor") << "an empty tagline shows the category";
    EXPECT_EQ(server.requestsTo("GET", "/character/recommendations/{id}").first().query.queryItemValue("limit"), "10");
    const auto cached = SnapCache::readList("dash:characters:a1");
    // Two entries, not three: the character without a document is not cached either, so it cannot
    // come back on the next start.
    ASSERT_TRUE(cached && cached->size() == 2);

    // The next state for the same avatar paints from the cache before any answer, and an empty
    // answer keeps what it shows.
    server.on("GET", "/character/recommendations/{id}").replyJson(200, {{"recommendations", Json::array()}});
    auto again = open<CharactersSectionState>();
    EXPECT_FALSE(again->loading());
    EXPECT_EQ(titles(*again), QStringList({"Bo", "Ada"}));
    // The server's log still holds the first section's request, so the second one is recognised by
    // a count of two. The pause after it lets the empty answer be handled before the titles are
    // compared again.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("GET", "/character/recommendations/{id}").size() == 2; }));
    settle();
    EXPECT_EQ(titles(*again), QStringList({"Bo", "Ada"}));
}

TEST_F(StorySectionsTest, AFailedRecommendationFallsBackToTheNewestPublicScenes) {
    enter("a2");
    // Builds ISO text for noon UTC on a day in one month, so the scenes differ only by day: the
    // 9th sorts ahead of the 1st.
    const auto at = [](int day) { return QDateTime(QDate(2026, 3, day), QTime(12, 0), Qt::UTC).toString(Qt::ISODate); };
    admin.set("scenarios/old", {{"title", "Old"}, {"isPublic", true}, {"creation_timestamp", at(1)}});
    admin.set("scenarios/new", {{"title", "New"}, {"isPublic", true}, {"creation_timestamp", at(9)}});
    // Has neither date nor title. It must sort behind the dated scenes and show as "Untitled",
    // rather than being dropped.
    admin.set("scenarios/undated", {{"isPublic", true}});
    // The flag is the text "true", not a boolean, so this scene stays out, as the private one
    // does.
    admin.set("scenarios/text", {{"title", "Text flag"}, {"isPublic", "true"}});
    admin.set("scenarios/private", {{"title", "Private"}, {"isPublic", false}});
    server.on("GET", "/scenario/recommendations/{id}").reply(503, "{}");
    auto state = open<ScenariosSectionState>();
    ASSERT_TRUE(waitUntil([&] { return !state->loading(); }));
    EXPECT_EQ(titles(*state), QStringList({"New", "Old", "Untitled"})) << "newest first, undated last, only a true flag";
    // The fallback list is cached like a recommended one: the three public scenes are there for
    // the next start.
    EXPECT_EQ(SnapCache::readList("dash:scenarios:a2")->size(), 3);
}

TEST_F(StorySectionsTest, SignedOutAsksNothingAndATapOpensTheDrawer) {
    CharactersSectionState signedOut;
    EXPECT_EQ(signedOut.cacheKey(), "dash:characters:null");
    signedOut.classBegin();
    signedOut.componentComplete();
    // Checked without waiting: signed out, the section must not enter loading at all. The pause
    // that follows gives a stray request time to show up before zero is counted.
    EXPECT_FALSE(signedOut.loading());
    settle();
    EXPECT_EQ(server.requestsTo("GET", "/character/recommendations/{id}").size(), 0);

    enter("a3");
    // The cached entry supplies the card, so no scene document is needed. Its id contains a slash,
    // and the card must still open.
    SnapCache::writeList("dash:scenarios:a3", {Json{{"id", "s/1"}, {"title", "Harbour"}}});
    server.on("GET", "/scenario/recommendations/{id}").replyJson(200, {{"scenarios", Json::array()}});
    auto state = open<ScenariosSectionState>();
    ASSERT_EQ(titles(*state), QStringList({"Harbour"}));
    state->openCard(0);
    EXPECT_EQ(platform::Navigator::instance().modals().count(), 1);
    // Takes the drawer off the shared navigator, so it does not stay open after this test.
    platform::Navigator::instance().modals().clear();
}

} // namespace
