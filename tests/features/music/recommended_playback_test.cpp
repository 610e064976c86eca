/*
 * Checks how tapping a recommended song becomes a player queue. Records built by the first helper
 * go through recommendedToTrack on their own, then through playRecommendedMusic with the player
 * and library on top of a scripted audio engine. The fixture runs playback on a manual clock, and
 * the tests read the outcome from the player's playlist and current track and from the sources
 * that reached the engine.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "features/music/music_library_controller.h"
#include "features/music/recommended_playback.h"
#include "services/music/background_music_service.h"
#include "services/music/scripted_audio_engine.h"

namespace qh {
namespace {

using namespace std::chrono_literals;

// An empty url stands for an item without audio. The avatar fields are filled in so that the
// conversion test can prove they are left out of the track.
RecommendedMusic recommendation(const QString &id, const QString &url) {
    RecommendedMusic r;
    r.musicId = id;
    r.musicTitle = QStringLiteral("Song ") + id;
    r.musicUrl = url;
    r.creatorId = QStringLiteral("someone");
    r.avatarId = QStringLiteral("their-avatar");
    r.avatarName = QStringLiteral("Nova");
    return r;
}

QStringList idsOf(const QList<MusicTrack> &tracks) {
    QStringList ids;
    for (const MusicTrack &t : tracks) ids << t.musicId.value_or(QString());
    return ids;
}

TEST(RecommendedToTrack, IsAnUnpublishedTrackWithoutAvatarOrCatalogueId) {
    RecommendedMusic r = recommendation("m1", "https://cdn.test/m1.mp3");
    r.artworkUrl = QStringLiteral("https://cdn.test/m1.jpg");
    r.mood = QStringLiteral("calm");
    r.style = QStringLiteral("lofi");
    r.durationMs = 61'000;
    r.hasLyrics = true;
    const MusicTrack t = recommendedToTrack(r);
    EXPECT_EQ(t.name, "Song m1");
    EXPECT_EQ(t.title, "Song m1");
    EXPECT_EQ(t.url, "https://cdn.test/m1.mp3");
    EXPECT_EQ(t.path, t.url);
    EXPECT_EQ(t.artworkUrl, "https://cdn.test/m1.jpg");
    EXPECT_EQ(t.creatorId, "someone");
    EXPECT_EQ(t.mood, "calm");
    EXPECT_EQ(t.style, "lofi");
    EXPECT_EQ(t.durationMs, 61'000);
    EXPECT_EQ(t.musicId, "m1");
    EXPECT_TRUE(t.hasLyrics);
    EXPECT_FALSE(t.isPublished) << "a published track would report views for someone else's song";
    EXPECT_FALSE(t.globalMusicId);
    EXPECT_FALSE(t.avatarId);
    EXPECT_FALSE(t.rawAvatarName);
    EXPECT_FALSE(t.rawArtist) << "no artist named: none, not a placeholder";
    r.artist = QStringLiteral("Kai");
    EXPECT_EQ(recommendedToTrack(r).rawArtist, "Kai");
}

class RecommendedPlaybackTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // The player owns the engine through its unique_ptr; this raw pointer is kept to read what was
    // played. It has to be declared before the player, since members are initialised in
    // declaration order.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    MusicLibraryController library{&player, {}};

    void play(const RecommendedMusic &selected, const QList<RecommendedMusic> &items) {
        test::runWithClock(clock.clock, playRecommendedMusic(selected, items, &library), 10ms);
        // Events are drained both before and after the clock moves on, so posted work and work
        // waiting for a timer are done before a test looks at the player.
        test::drainEvents();
        clock->advance(1s);
        test::drainEvents();
    }
};

TEST_F(RecommendedPlaybackTest, TheQueueIsThePlayableItemsAndTheTappedOneStarts) {
    // The library holds a different song, so a queue taken from it would show up as lib.
    library.setTracks({recommendedToTrack(recommendation("lib", "https://cdn.test/lib.mp3"))});
    const QList<RecommendedMusic> items{recommendation("a", "https://cdn.test/a.mp3"),
                                        recommendation("silent", ""),
                                        recommendation("b", "https://cdn.test/b.mp3")};
    // Item 2 is b, but once the silent item is dropped b sits at index 1 of a two-track queue, so
    // the start position has to be found in the filtered list.
    play(items[2], items);
    EXPECT_EQ(idsOf(player.playlist()), (QStringList{"a", "b"})) << "not the library's list, no silent item";
    ASSERT_TRUE(player.currentTrack());
    EXPECT_EQ(player.currentTrack()->musicId, "b");
    EXPECT_FALSE(player.currentTrack()->isPublished);
    EXPECT_EQ(engine->sources.last().toString(), "https://cdn.test/b.mp3");
}

TEST_F(RecommendedPlaybackTest, ATappedItemWithoutAudioStartsTheFirstPlayableOne) {
    const QList<RecommendedMusic> items{recommendation("silent", ""), recommendation("a", "https://cdn.test/a.mp3"),
                                        recommendation("b", "https://cdn.test/b.mp3")};
    play(items[0], items);
    EXPECT_EQ(idsOf(player.playlist()), (QStringList{"a", "b"}));
    ASSERT_TRUE(player.currentTrack());
    EXPECT_EQ(player.currentTrack()->musicId, "a");
}

TEST_F(RecommendedPlaybackTest, WithNothingPlayableTheTappedItemAloneIsQueuedAndNothingPlays) {
    const QList<RecommendedMusic> items{recommendation("silent", ""), recommendation("mute", "")};
    // The second item is tapped, so a queue of mute shows that the tapped item is used and not the
    // first in the list.
    play(items[1], items);
    EXPECT_EQ(idsOf(player.playlist()), QStringList{"mute"});
    EXPECT_FALSE(player.currentTrack());
    EXPECT_TRUE(engine->sources.isEmpty());
}

} // namespace
} // namespace qh
