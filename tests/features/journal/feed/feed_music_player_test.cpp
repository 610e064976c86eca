/*
 * Runs a feed card's music state against a real BackgroundMusicService whose audio engine is
 * scripted, with time held on a manual clock. Cards built by the fixture start their song through
 * a starter that calls playTrack on one shared player, so two cards can be compared while a single
 * song plays. Listens and full-player openings are recorded in fixture fields. A tap is ignored
 * within 300 ms of the last one, so a test that toggles a card twice has to advance the clock in
 * between.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "features/journal/feed/feed_music_player_state.h"
#include "run_task.h"
#include "services/music/background_music_service.h"
#include "services/music/scripted_audio_engine.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

MusicTrack otherSong(const QString &name) {
    MusicTrack t;
    t.name = name;
    t.url = t.path = QStringLiteral("https://cdn.test/") + name + QStringLiteral(".mp3");
    return t;
}

class FeedMusicPlayerTest : public ::testing::Test {
protected:
    test::TempHome home;
    platform::ScopedManualClock clock;
    // The player owns this engine through the unique_ptr built on the next line. The raw pointer
    // is for inspection only, and it must stay declared before the player, which is initialised
    // from it.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    QStringList listens;
    int opened = 0;

    // Properties are set first and componentComplete comes last, the order QML itself uses. Every
    // card gets the same post id, and an empty musicId stands for a song without a published id.
    std::unique_ptr<FeedMusicPlayerState> make(const QString &url, const QString &musicId = {}) {
        auto s = std::make_unique<FeedMusicPlayerState>();
        s->setProperty("audioUrl", url);
        s->setProperty("title", QStringLiteral("Tide"));
        s->setProperty("artist", QStringLiteral("Nova"));
        s->setProperty("postId", QStringLiteral("p1"));
        s->setProperty("inputDurationMs", 187'000.0);
        s->setProperty("sourceMusicId", musicId);
        s->setProperty("autoPauseWhenHidden", true);
        s->setPlayer(&player);
        s->setStarterForTesting([this](MusicTrack t) -> QCoro::Task<> {
            auto playing = player.playTrack(std::move(t));
            co_await std::move(playing);
        });
        s->setListenCounterForTesting([this](QString id) { listens << id; });
        s->setFullPlayerOpenerForTesting([this] { ++opened; });
        s->componentComplete();
        return s;
    }
    // The ASSERT ends only this helper on a timeout; the calling test carries on.
    void play(FeedMusicPlayerState &s) {
        s.togglePlayPause();
        // This card's song, not the one playing before it.
        ASSERT_TRUE(test::waitUntil([&] {
            return player.currentTrack() && s.matchesThisTrack(*player.currentTrack()) && engine->playing() && player.isPlaying();
        }));
    }
    // Plays a song on the shared player without going through a card.
    void start(const MusicTrack &t) { test::runWithClock(clock.clock, player.playTrack(t), 10ms); }
};

TEST(FeedMusicPlayerRules, DurationsAndTheSong) {
    // Milliseconds are cut off, not rounded: 187'999 still gives 3:07. Minutes do not roll over
    // into hours, so 4'503 s is 75 min 3 s, and a negative length counts as zero.
    for (const auto &[ms, text] : std::initializer_list<std::pair<qint64, const char *>>{
             {0, "0:00"}, {187'000, "3:07"}, {187'999, "3:07"}, {4'503'000, "75:03"}, {-5, "0:00"}})
        EXPECT_EQ(FeedMusicPlayerState::formatDuration(ms), text) << ms;

    FeedMusicPlayerState s;
    s.setProperty("audioUrl", QStringLiteral("https://a/1.mp3"));
    s.setProperty("sourceMusicId", QStringLiteral("m1"));
    const MusicTrack t = s.track();
    EXPECT_EQ(t.name, "Untitled");
    EXPECT_FALSE(t.title) << "an empty title stays none";
    EXPECT_EQ(t.musicId, "m1");
    EXPECT_EQ(t.globalMusicId, "m1");

    // Its address differs from the card's, so only globalMusicId can make the match.
    MusicTrack byId = otherSong("x");
    byId.globalMusicId = QStringLiteral("m1");
    EXPECT_TRUE(s.matchesThisTrack(byId)) << "same published song, another address";
    EXPECT_FALSE(s.matchesThisTrack(otherSong("y")));
    FeedMusicPlayerState noUrl;
    MusicTrack empty;
    EXPECT_FALSE(noUrl.matchesThisTrack(empty)) << "an empty address matches nothing";
}

TEST_F(FeedMusicPlayerTest, TwoPostsOfOneSongFollowTheOnePlayer) {
    // The two addresses differ on purpose: the shared id m1 is the only link between the cards.
    auto first = make(QStringLiteral("https://cdn.test/tide.mp3"), QStringLiteral("m1"));
    auto second = make(QStringLiteral("https://cdn.test/other-copy.mp3"), QStringLiteral("m1"));
    play(*first);
    EXPECT_TRUE(first->current());
    EXPECT_TRUE(second->current()) << "matched by the published song's id";
    EXPECT_TRUE(second->playing());
    // The 187'000 ms passed in would read 3:07, so 1:30 can only be the 90 s known to the player.
    EXPECT_EQ(first->durationText(), "1:30") << "the player's own length wins once known";

    // Another song: both show play at 0:00.
    start(otherSong("else"));
    EXPECT_FALSE(first->current());
    EXPECT_FALSE(second->playing());
    EXPECT_EQ(second->positionText(), "0:00");
    // And the slider of a card that is not current does nothing.
    engine->lastSeek.reset();
    first->seek(0.5);
    EXPECT_FALSE(engine->lastSeek);
}

TEST_F(FeedMusicPlayerTest, TapsWithin300msAreIgnoredAndTheSliderSeeks) {
    auto s = make(QStringLiteral("https://cdn.test/tide.mp3"));
    play(*s);
    s->togglePlayPause();
    EXPECT_TRUE(engine->playing()) << "a second tap at once is ignored";
    clock->advance(300ms);
    s->togglePlayPause();
    EXPECT_FALSE(engine->playing());
    EXPECT_FALSE(s->playing());

    // The slider passes a fraction of the length, not a time, and works while paused: 0.5 × 90'000
    // ms = 45'000 ms.
    s->seek(0.5);
    ASSERT_TRUE(engine->lastSeek);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*engine->lastSeek).count(), 45'000) << "half of 90 s";
    s->openInFullPlayer();
    EXPECT_EQ(opened, 1);
}

TEST_F(FeedMusicPlayerTest, ScrollingAwayPausesOnlyAfterTheCardWasSeenAndNeverResumes) {
    auto s = make(QStringLiteral("https://cdn.test/tide.mp3"));
    play(*s);
    s->visibilityChanged(0.5);
    EXPECT_TRUE(engine->playing()) << "never 65 % in view: leaving does not pause";
    // 0.8 marks the card as seen, and the drop to 0.6 falls below 65 % and pauses. The earlier 0.5
    // did nothing because nothing had passed the mark yet.
    s->visibilityChanged(0.8);
    s->visibilityChanged(0.6);
    EXPECT_FALSE(engine->playing());
    s->visibilityChanged(1.0);
    EXPECT_FALSE(engine->playing()) << "coming back does not resume";

    // A covered page's reports are ignored.
    clock->advance(1s);
    s->togglePlayPause();
    ASSERT_TRUE(engine->playing());
    // The card was seen at 1.0, so without this flag the report of 0.0 would pause it.
    s->setProperty("onTopPage", false);
    s->visibilityChanged(0.0);
    EXPECT_TRUE(engine->playing());
}

TEST_F(FeedMusicPlayerTest, OneListenIsCountedAfterTwoSecondsOfPlayback) {
    auto s = make(QStringLiteral("https://cdn.test/tide.mp3"), QStringLiteral("m1"));
    play(*s);
    clock->advance(1900ms);
    EXPECT_TRUE(listens.isEmpty());
    // 1900 + 200 = 2100 ms, just past the two-second mark.
    clock->advance(200ms);
    EXPECT_EQ(listens, QStringList{"m1"});

    // Paused before 2 s: nothing; and a card counts once in its life.
    auto paused = make(QStringLiteral("https://cdn.test/calm.mp3"), QStringLiteral("m2"));
    play(*paused);
    // 500 ms is long enough for the next tap to be accepted and short enough to stay under 2 s.
    // The 3 s after the pause then show that paused time does not add up to a listen.
    clock->advance(500ms);
    paused->togglePlayPause();
    EXPECT_FALSE(player.isPlaying()) << "the player's flag follows the pause at once";
    clock->advance(3s);
    EXPECT_EQ(listens, QStringList{"m1"});

    // Without a published id it plays but never counts.
    auto unpublished = make(QStringLiteral("https://cdn.test/draft.mp3"));
    play(*unpublished);
    clock->advance(3s);
    EXPECT_EQ(listens, QStringList{"m1"});
}

} // namespace
