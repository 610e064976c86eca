/*
 * Covers what goes into a music video request and what comes back from it. The lyrics and journal
 * tests call the pure helpers parseLyricsData and recentJournalEntries directly. The request test
 * then sends a song through generateMusicVideoAsync to a fake server and compares both the answer
 * given to the caller and the JSON the server received.
 */
#include <gtest/gtest.h>
#include "run_task.h"
#include "services/recommendations/music_scene_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

// Artist, duration and lyrics are left unset on purpose of the request test, which expects
// "Unknown Artist", 0 and null for them.
MusicTrack sceneSong() {
    MusicTrack t;
    t.name = "Rain";
    t.url = t.path = "https://s/rain.mp3";
    return t;
}

TEST(MusicSceneLyrics, TimesReadTheFractionByItsDigits) {
    MusicTrack song = sceneSong();
    // Six lines give four entries: the one with a tag but no text and the one without a tag are
    // dropped. The first tag works out as 60000 + 2000 + 340 = 62340.
    song.lyricsLrc = "[01:02.34]Hello\n[01:02.345] Hello \n[00:05.00]\n[00:01.5]Half\nno tag\n[00:03.1234]Cut[00:09.00]second tag";
    const Json lines = MusicSceneService::parseLyricsData(song)["lines"];
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (Json{{"timestamp_ms", 62340}, {"text", "Hello"}}));
    EXPECT_EQ(lines[1]["timestamp_ms"], 62345) << "three digits are milliseconds, not hundredths";
    // One digit counts tenths, so .5 is 500 ms.
    EXPECT_EQ(lines[2]["timestamp_ms"], 1500);
    // Digits after the third are cut off: .1234 gives 123 ms on top of 3000.
    EXPECT_EQ(lines[3]["timestamp_ms"], 3123);
    EXPECT_EQ(lines[3]["text"], "Cut[00:09.00]second tag") << "only the first tag of a line is read";

    // With no timed line the plain text is sent beside an empty list; a song with no lyrics at all
    // gives null instead of an empty object.
    song.lyricsLrc = "[ti:x]";
    song.lyricsPlain = "Plain words";
    EXPECT_EQ(MusicSceneService::parseLyricsData(song), (Json{{"plain_text", "Plain words"}, {"lines", Json::array()}}));
    EXPECT_TRUE(MusicSceneService::parseLyricsData(sceneSong()).is_null());
}

TEST(MusicSceneJournal, SendsTheTenNewestUsableEntries) {
    // Fifteen entries are stored. The one titled as still analyzing and the one with empty text
    // drop out, which leaves thirteen, and the ten newest are the undated one and days 12 down to
    // 4.
    QList<Json> stored;
    for (int day = 1; day <= 12; ++day)
        stored << Json{{"entry", "day " + std::to_string(day)}, {"date", QStringLiteral("2026-01-%1T10:00:00Z").arg(day, 2, 10, QLatin1Char('0')).toStdString()}};
    stored << Json{{"entry", "thinking"}, {"title", "Analyzing your thoughts...."}, {"date", "2026-02-01T10:00:00Z"}};
    stored << Json{{"entry", ""}, {"date", "2026-02-02T10:00:00Z"}};
    stored << Json{{"entry", "undated"}, {"picture", "https://p/1.jpg"}};
    const Json sent = MusicSceneService::recentJournalEntries(stored);
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[0]["content"], "undated") << "an undated entry counts as now";
    // Counting as now affects the order alone; the timestamp sent stays null.
    EXPECT_TRUE(sent[0]["timestamp"].is_null());
    EXPECT_EQ(sent[0]["picture"], "https://p/1.jpg");
    EXPECT_EQ(sent[1]["content"], "day 12");
    EXPECT_EQ(sent[9]["content"], "day 4");
    EXPECT_FALSE(sent[1].contains("picture"));
}

class MusicSceneRequest : public test::SignedInCloudTest {};

TEST_F(MusicSceneRequest, AnswersCarryTheServersWordsOrSayWhatFailed) {
    // This call comes before signIn, so it shows the answer for a missing user.
    EXPECT_EQ(test::runTask(MusicSceneService::generateMusicVideoAsync("", sceneSong(), 0, 1))["error"], "User not authenticated");
    signIn(QStringLiteral("u1"));
    struct Case {
        int status;
        Json body;
        Json expected;
    };
    const Case cases[] = {
        {200, {{"success", true}, {"execution_id", "job-1"}}, {{"success", true}, {"execution_id", "job-1"}}},
        {200, {{"success", false}, {"detail", "No credits"}}, {{"success", false}, {"error", "No credits"}}},
        {200, {{"success", false}}, {{"success", false}, {"error", "Music video initiation failed"}}},
        {400, {{"detail", "No credits"}}, {{"success", false}, {"error", "Failed to start music video: 400"}}},
        {422, {{"detail", {{"message", "Too short"}}}}, {{"success", false}, {"error", "Too short"}}},
        {501, {{"detail", {{"message", "Music videos need a video model, which this computer does not have."}}}},
         {{"success", false}, {"error", "Music videos need a video model, which this computer does not have."}}},
    };
    // Each round replaces the route's reply. A 200 with success false passes on its detail or a
    // fixed text, the plain detail under 400 gives way to a text with the status, and a nested
    // detail.message under 422 and 501 reaches the caller unchanged.
    for (const Case &c : cases) {
        server.on("POST", "/video/generate-music-video").replyJson(c.status, c.body);
        EXPECT_EQ(test::runTask(MusicSceneService::generateMusicVideoAsync("", sceneSong(), 1000, 9000)), c.expected) << c.body.dump();
    }
    const Json sent = server.requestsTo("POST", "/video/generate-music-video").last().json();
    EXPECT_EQ(sent["custom_context"], "Create a cinematic music video that tells a visual story");
    EXPECT_EQ(sent["music_title"], "Rain");
    // The trim range of 1000 to 9000 does not stand in for the song's missing duration.
    EXPECT_EQ(sent["duration_ms"], 0);
    EXPECT_EQ(sent["trim_end_ms"], 9000);
    EXPECT_EQ(sent["artist"], "Unknown Artist");
    EXPECT_TRUE(sent["lyrics_data"].is_null());
    EXPECT_FALSE(sent.contains("lyrics_lrc"));
    // Also pins that keys keep the order they were added in: sorted by name, "artist" would come
    // before "user_id".
    EXPECT_EQ(sent.begin().key(), "user_id");
}

} // namespace
} // namespace qh
