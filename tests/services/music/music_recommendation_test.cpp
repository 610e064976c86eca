/*
 * Asks MusicRecommendationService for songs against a test server and checks the request sent, the
 * parsing of the reply and how long it is remembered. An answer is held per avatar in the
 * service's memory, and one with songs is also saved as a snapshot that a new service object can
 * read. Counting the requests the server received shows whether memory answered. Failures come
 * back as a response with a type and no songs.
 */
#include <gtest/gtest.h>
#include "run_task.h"
#include "services/music/music_recommendation_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

// The first song has no artist and the second no title or address, so between them they exercise
// the defaults used when a song is turned into a MusicTrack.
const Json kAnswer = {{"music", {{{"music_id", "m1"}, {"music_title", "Sea"}, {"music_url", "https://s/m1"}, {"duration_ms", 61000},
                                  {"similarity_score", 0.5}, {"created_at", "2026-01-01"}},
                                 {{"music_id", "m2"}, {"artist", "Cy"}}}},
                      {"recommendation_type", "similar_words"},
                      {"user_profile_used", true}};

class Recommendations : public test::SignedInCloudTest {
protected:
    Recommendations() { signIn(QStringLiteral("u1")); }
    MusicRecommendationService service;  // its own memory, not the process's
    // Passing force as true skips the remembered answer and sends a new request; the 12 must show
    // up as the limit in the query.
    MusicRecommendationsResponse ask(const QString &avatar, bool force = false) {
        return test::runTask(service.getRecommendations(avatar, force, 12));
    }
};

TEST_F(Recommendations, AsksWithTheAvatarAsOneSegmentAndKeepsTheAnswerFiveMinutes) {
    server.on("GET", "/api/music/recommendations/*").replyJson(200, kAnswer);
    const MusicRecommendationsResponse got = ask(QStringLiteral("a/b?c"));
    ASSERT_EQ(got.music.size(), 2);
    EXPECT_EQ(got.recommendationType, "similar_words");
    const auto sent = server.requestsTo("GET", "/api/music/recommendations/*");
    ASSERT_EQ(sent.size(), 1);
    // Unencoded, the "?" would start the query and the "/" add a segment.
    EXPECT_EQ(sent[0].path, "/api/music/recommendations/a/b?c");
    EXPECT_EQ(sent[0].query.queryItemValue("limit"), "12");
    EXPECT_EQ(sent[0].query.queryItemValue("offset"), "0");

    const MusicTrack shown = got.music[1].toMusicTrack();
    EXPECT_EQ(shown.name, "Unknown");
    EXPECT_EQ(shown.rawArtist, "Cy");
    EXPECT_EQ(got.music[0].toMusicTrack().rawArtist, "Unknown Artist");
    EXPECT_TRUE(shown.isPublished);
    EXPECT_EQ(shown.globalMusicId, "m2");

    // The limit is exact: at 299 s the answer is still used, and one second later, at 300 s, it
    // has expired and a second request goes out.
    clock->advance(std::chrono::seconds(299));
    ask(QStringLiteral("a/b?c"));
    EXPECT_EQ(server.requestsTo("GET", "/api/music/recommendations/*").size(), 1) << "answered from memory";
    clock->advance(std::chrono::seconds(1));
    ask(QStringLiteral("a/b?c"));
    EXPECT_EQ(server.requestsTo("GET", "/api/music/recommendations/*").size(), 2);
    EXPECT_EQ(service.cachedFor(QStringLiteral("a/b?c"))->music.size(), 2);

    // A new service has no memory of its own, so its answer must come from the saved snapshot. An
    // avatar never asked for has none.
    MusicRecommendationService restarted;
    EXPECT_EQ(restarted.cachedFor(QStringLiteral("a/b?c"))->music[0].musicId, "m1") << "the snapshot copy";
    EXPECT_FALSE(restarted.cachedFor(QStringLiteral("other")));
}

TEST_F(Recommendations, AnEmptyAnswerIsKeptInMemoryButNotOnDisk) {
    server.on("GET", "/api/music/recommendations/*").replyJson(200, {{"music", Json::array()}, {"recommendation_type", "popular"}});
    EXPECT_TRUE(ask(QStringLiteral("av")).music.isEmpty());
    // The server would now send songs, so a list that is still empty proves that the remembered
    // answer was used.
    server.on("GET", "/api/music/recommendations/*").replyJson(200, kAnswer);
    EXPECT_TRUE(ask(QStringLiteral("av")).music.isEmpty()) << "answered from memory";
    EXPECT_EQ(server.requestsTo("GET", "/api/music/recommendations/*").size(), 1);
    EXPECT_FALSE(MusicRecommendationService().cachedFor(QStringLiteral("av"))) << "no snapshot of an empty list";
    EXPECT_EQ(ask(QStringLiteral("av"), true).music.size(), 2) << "a forced refresh asks again";
}

TEST_F(Recommendations, FailuresHaveTheirTypeAndNoSongs) {
    Json wrong = kAnswer;
    // The length is text here instead of a number. One wrong field in one song fails the whole
    // reply: the second, valid song is not returned either.
    wrong["music"][0]["duration_ms"] = "61000";
    struct Case {
        int status;
        Json body;
        const char *type;
    };
    // Only the 503 gives "unavailable". A reply with status 200 is still an "error" if a field has
    // the wrong type, such as "yes" where a boolean belongs.
    for (const Case &c : {Case{503, Json::object(), "unavailable"}, Case{500, Json::object(), "error"}, Case{200, wrong, "error"},
                          Case{200, Json{{"user_profile_used", "yes"}}, "error"}}) {
        server.on("GET", "/api/music/recommendations/*").replyJson(c.status, c.body);
        // Forced, so that the reply set for this case is really asked for and no remembered answer
        // can stand in for it.
        const MusicRecommendationsResponse got = ask(QStringLiteral("av"), true);
        EXPECT_EQ(got.recommendationType, c.type) << c.status << c.body.dump();
        EXPECT_TRUE(got.music.isEmpty());
    }
    // Having no avatar and being signed out are reported as ordinary "error" responses, so a
    // caller handles them like a failed request.
    EXPECT_EQ(test::runTask(service.getRecommendations(std::nullopt)).recommendationType, "error");
    signOut();
    EXPECT_EQ(ask(QStringLiteral("av")).recommendationType, "error");
}

} // namespace
} // namespace qh
