/*
 * Checks that the music library shows rows for a song while the chat is still generating it.
 * Starting a music run creates two placeholder rows, and failure, finished takes or a single
 * finished song then rewrite them. The rows live in the MusicService singleton and are keyed by
 * execution id, so the tests change them only through the controller and read them back with
 * rowsOf().
 */
#include "media_test_support.h"
#include "services/music/music_service.h"

namespace qh {
namespace {

using test::runTask;

// The music library's rows of the agent's songs follow the chat's generation runs.
class MusicLibraryRows : public test::MediaChatTest {
protected:
    void SetUp() override {
        // The service outlives each test, so rows left by an earlier one would be found here. It
        // is emptied before the controller exists and again in TearDown.
        MusicService::instance().clearCache();
        MediaChatTest::SetUp();
    }
    void TearDown() override { MusicService::instance().clearCache(); }
    // Returns a copy, so rows taken before a change do not follow it. An unknown execution gives
    // an empty list.
    static QList<MusicTrack> rowsOf(const QString &x) {
        const auto &all = MusicService::instance().executionScopedTracks();
        const auto it = all.find(x);
        return it == all.end() ? QList<MusicTrack>() : it->second;
    }
};

TEST_F(MusicLibraryRows, ARunStartsWithTwoRowsFromItsProcessDocument) {
    // Written before the run starts, so the placeholders can take title, style and avatar from it.
    // The metadata is JSON text inside the document, not a nested object.
    serverSet("generation_processes/agent_music_20",
              Json{{"status", "running"},
                   {"metadata", R"({"genre":"jazz","music_title":"Rain","avatar_name":"Ava","instrumental":"YES"})"}});
    chat->startListeningToReviewsCollection("agent_music_20", "generate-music");
    settle();
    const QList<MusicTrack> rows = rowsOf("agent_music_20");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, "Rain");
    // One run is expected to give two takes, and the second is told apart by its suffix.
    EXPECT_EQ(rows[1].title, "Rain (Ver. 2)");
    EXPECT_EQ(rows[0].style, "jazz");
    EXPECT_EQ(rows[0].rawAvatarName, "Ava");
    EXPECT_EQ(rows[0].status, "generating");

    chat->startListeningToReviewsCollection("img20", "generate-image");
    settle();
    EXPECT_TRUE(rowsOf("img20").isEmpty()) << "only music runs have library rows";
}

TEST_F(MusicLibraryRows, AFailedMusicRunMarksItsRows) {
    chat->startListeningToReviewsCollection("agent_music_21", "generate-music");
    settle();
    ASSERT_EQ(rowsOf("agent_music_21").size(), 2) << "no process document: plain rows";
    // With no genre to read, the style falls back to "ambient".
    EXPECT_EQ(rowsOf("agent_music_21")[0].style, "ambient");
    chat->_handleMediaGenerationFailed("agent_music_21", "generate-music", QStringLiteral("Out of credits"));
    settle();
    const QList<MusicTrack> rows = rowsOf("agent_music_21");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].status, "failed");
    // The reason of the failure takes the place of the title, while the name keeps its track
    // number and gains "(Failed)".
    EXPECT_EQ(rows[0].title, "Out of credits");
    EXPECT_EQ(rows[1].name, "Track 2 (Ver. 2) (Failed)");
}

TEST_F(MusicLibraryRows, SettledTakesAndASingleSongReplaceTheRows) {
    chat->startListeningToReviewsCollection("agent_music_22", "generate-music");
    settle();
    // The first take brings its own title, length and id; the second brings only an address, so
    // its other fields come from the shared values, the placeholder or defaults.
    runTask(chat->_settleMusicTakes("agent_music_22",
                                    {Json{{"url", "https://a/1.mp3"}, {"title", "One"}, {"duration", 61.4}, {"id", "m1"}},
                                     Json{{"url", "https://a/2.mp3"}}},
                                    QStringLiteral("https://a/cover.png"), std::nullopt, std::nullopt, QStringLiteral("lofi")));
    settle();
    QList<MusicTrack> rows = rowsOf("agent_music_22");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].url, "https://a/1.mp3");
    // The length arrives in seconds and is kept in milliseconds: 61.4 becomes 61400.
    EXPECT_EQ(rows[0].durationMs, 61400);
    EXPECT_EQ(rows[0].musicId, "m1");
    EXPECT_EQ(rows[0].artworkUrl, "https://a/cover.png");
    EXPECT_EQ(rows[0].style, "lofi");
    EXPECT_EQ(rows[1].title, "Track 2");
    // The index counts from zero, so the row titled "Track 2" has index 1.
    EXPECT_EQ(rows[1].trackIndex, 1);
    EXPECT_EQ(rows[1].status, "completed");
    EXPECT_EQ(rows[1].rawArtist, "Quarnhold");
    EXPECT_EQ(rows[1].mood, "AI Generated") << "what the placeholder held carries over";

    chat->startListeningToReviewsCollection("agent_music_23", "generate-music");
    settle();
    runTask(chat->_handleMediaGenerationComplete("agent_music_23", "generate-music",
                                                 Json{{"type", "music"}, {"audio_url", "https://a/solo.mp3"}, {"genre", "rock"}}));
    settle();
    rows = rowsOf("agent_music_23");
    // A single song leaves one row, so the second placeholder has to disappear. The result has no
    // title: the name gets a default and the title stays unset.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, "Generated Music");
    EXPECT_FALSE(rows[0].title);
    EXPECT_EQ(rows[0].style, "rock");
    EXPECT_EQ(rows[0].url, "https://a/solo.mp3");
}

} // namespace
} // namespace qh
