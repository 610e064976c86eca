/*
 * Drives a real controller and BackgroundMusicService over a scripted audio engine, so no sound
 * device is involved. Song and play state are fed in by calling onPlayerChanged directly, while
 * volume and mute travel through the attached player and are read back from it. Each test gets a
 * fresh fixture, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include "../../services/music/scripted_audio_engine.h"
#include "desktop/player/now_playing_controller.h"
#include "services/music/background_music_service.h"

namespace qh {
namespace {

class NowPlayingControllerTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    // The player takes ownership of the engine, so the fixture must not delete the raw pointer.
    // Members initialise in declaration order, so engine has to stay above player.
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    NowPlayingController controller{nullptr};

    void SetUp() override { controller.attachPlayer(&player); }
};

TEST_F(NowPlayingControllerTest, WithoutASongTheFullPlayerStaysClosed) {
    controller.openNowPlaying();
    controller.toggleFullPlayer();
    EXPECT_FALSE(controller.fullPlayerOpen());
    // The first flag says a song is present, the second that it is playing; a paused song is
    // enough to open the full player.
    controller.onPlayerChanged(true, false);
    controller.toggleFullPlayer();
    EXPECT_TRUE(controller.fullPlayerOpen());
    controller.toggleFullScreen();
    // Closing the full player also has to end full screen.
    controller.toggleFullPlayer();
    EXPECT_FALSE(controller.fullPlayerOpen());
    EXPECT_FALSE(controller.fullScreen());
}

TEST_F(NowPlayingControllerTest, ARestoredSongCountsOnlyOncePlayedAndPausedStillCounts) {
    controller.onPlayerChanged(true, false);
    EXPECT_FALSE(controller.hasActiveAudio());
    controller.onPlayerChanged(true, true);
    controller.onPlayerChanged(true, false);
    EXPECT_TRUE(controller.hasActiveAudio());
    controller.onPlayerChanged(false, false);
    EXPECT_FALSE(controller.hasActiveAudio());
}

TEST_F(NowPlayingControllerTest, MuteRemembersTheVolumeAndSilenceComesBackAudible) {
    struct Case { double before; double restored; };
    // 0.35 comes back as it was, but 0.01 is too quiet to restore and returns as 0.6. Starting
    // from 0.0, the first toggle still counts as muting.
    for (const Case c : {Case{0.35, 0.35}, Case{0.01, 0.6}, Case{0.0, 0.6}}) {
        player.setVolume(c.before);
        controller.toggleMute();
        EXPECT_TRUE(controller.muted());
        EXPECT_DOUBLE_EQ(player.volume(), 0);
        controller.toggleMute();
        EXPECT_FALSE(controller.muted());
        EXPECT_DOUBLE_EQ(player.volume(), c.restored) << c.before;
    }
}

TEST_F(NowPlayingControllerTest, ASliderAboveZeroEndsTheMuteAndZeroKeepsIt) {
    player.setVolume(0.8);
    controller.toggleMute();
    controller.setVolume(0);
    EXPECT_TRUE(controller.muted());
    controller.setVolume(0.4);
    EXPECT_FALSE(controller.muted());
    EXPECT_DOUBLE_EQ(player.volume(), 0.4);
}

TEST_F(NowPlayingControllerTest, ThePanelsExcludeEachOtherAndTheSameButtonCloses) {
    controller.toggleLyricsPanel();
    controller.toggleQueuePanel();
    EXPECT_TRUE(controller.queuePanelOpen());
    EXPECT_FALSE(controller.lyricsPanelOpen());
    controller.toggleQueuePanel();
    EXPECT_FALSE(controller.queuePanelOpen());
    EXPECT_FALSE(controller.lyricsPanelOpen());
}

TEST_F(NowPlayingControllerTest, TabsAreTakenInTheirRangeOnly) {
    controller.setPlayerTabIndex(2);
    EXPECT_EQ(controller.playerTab(), ZqPlayerTab::video);
    // Index 7 is outside the tabs, so the earlier choice stays.
    controller.setPlayerTabIndex(7);
    EXPECT_EQ(controller.playerTab(), ZqPlayerTab::video);
}

} // namespace
} // namespace qh
