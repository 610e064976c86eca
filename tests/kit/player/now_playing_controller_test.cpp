/*
 * Exercises the now-playing controller against a real music service over a scripted audio engine.
 * Where a test needs only the controller's own logic, song and playing state are fed in through
 * onPlayerChanged; where a command has to reach the player, a track is really played. The second
 * fixture adds a window service over a fake window and puts it in the registry, so full screen can
 * be compared between the controller, the service and the window.
 */
#include <gtest/gtest.h>

#include "../../services/music/scripted_audio_engine.h"
#include "../fake_window_control.h"
#include "kit/core/desktop_window_service.h"
#include "kit/player/now_playing_controller.h"
#include "clock_support.h"
#include "run_task.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/registry.h"
#include "services/music/background_music_service.h"

namespace qh {
namespace {

class NowPlayingControllerTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // The service's unique_ptr takes ownership, so nothing here may delete it. It has to stand
    // before player, because members are initialised in the order they are declared.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    // Declared after player, so it is destroyed first and never outlives the player it is attached
    // to.
    NowPlayingController controller{nullptr};

    void SetUp() override { controller.attachPlayer(&player); }
};

TEST_F(NowPlayingControllerTest, WithoutASongTheFullPlayerStaysClosed) {
    controller.openNowPlaying();
    controller.toggleFullPlayer();
    EXPECT_FALSE(controller.fullPlayerOpen());
    // Reports a song that is not playing; having one is enough for the full player to open.
    controller.onPlayerChanged(true, false);
    controller.toggleFullPlayer();
    EXPECT_TRUE(controller.fullPlayerOpen());
    // Switched on first so that closing the player is seen to end the full screen too.
    controller.toggleFullScreen();
    controller.toggleFullPlayer();
    EXPECT_FALSE(controller.fullPlayerOpen());
    EXPECT_FALSE(controller.fullScreen());
}

TEST_F(NowPlayingControllerTest, ARestoredSongCountsOnlyOncePlayedAndPausedStillCounts) {
    controller.onPlayerChanged(true, false);
    EXPECT_FALSE(controller.hasActiveAudio());
    // One playing report makes the song count, and the later pause does not undo it; only losing
    // the song does.
    controller.onPlayerChanged(true, true);
    controller.onPlayerChanged(true, false);
    EXPECT_TRUE(controller.hasActiveAudio());
    controller.onPlayerChanged(false, false);
    EXPECT_FALSE(controller.hasActiveAudio());
}

TEST_F(NowPlayingControllerTest, MuteRemembersTheVolumeAndSilenceComesBackAudible) {
    struct Case { double before; double restored; };
    // A level of 0.35 comes back as it was, while 0.01 and 0 come back as 0.6. The rounds share
    // one controller, so each has to end unmuted for the next toggleMute to mute again.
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
    // Zero while muted changes nothing; 0.4 then ends the mute and takes the place of the
    // remembered 0.8.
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

TEST_F(NowPlayingControllerTest, PlayPauseCommandsTheFollowedPlayer) {
    MusicTrack song;
    song.name = song.path = QStringLiteral("a.mp3");
    song.url = QStringLiteral("https://cdn.test/a.mp3");
    test::runWithClock(clock.clock, player.playTrack(song), std::chrono::milliseconds(10));
    // Asserted, because with nothing playing the first toggle would start the song and the checks
    // below would read the wrong way round.
    ASSERT_TRUE(player.isPlaying());
    controller.togglePlayPause();
    test::drainEvents();
    EXPECT_FALSE(player.isPlaying());
    controller.togglePlayPause();
    test::drainEvents();
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(NowPlayingControllerTest, TabsAreTakenInTheirRangeOnly) {
    controller.setPlayerTabIndex(2);
    EXPECT_EQ(controller.playerTab(), ZqPlayerTab::video);
    controller.setPlayerTabIndex(7);
    EXPECT_EQ(controller.playerTab(), ZqPlayerTab::video);
}

} // namespace
} // namespace qh

namespace qh {
namespace {

// The player's full screen over a window service whose window is a fake.
class PlayerFullScreenTest : public NowPlayingControllerTest {
protected:
    test::FakeWindowControl window;
    std::shared_ptr<DesktopWindowService> service =
        std::make_shared<DesktopWindowService>(window, platform::prefs::KvBox::instance());

    PlayerFullScreenTest() {
        // The base fixture's controller already exists here, but SetUp runs later, so the service
        // is registered before the controller is attached and used.
        platform::Registry::instance().put(service, {.permanent = true});
        window.visible = true;
    }
    // The registry is process-wide and would go on holding a service built over this fixture's
    // destroyed window.
    ~PlayerFullScreenTest() override { platform::Registry::instance().remove<DesktopWindowService>({}, true); }
};

TEST_F(PlayerFullScreenTest, TheWindowGoesFullScreenWithThePlayerAndComesBackWhenCollapsed) {
    // No song was reported in this test, yet going full screen opens the full player as well.
    controller.toggleFullScreen();
    EXPECT_TRUE(controller.fullScreen());
    EXPECT_TRUE(controller.fullPlayerOpen());
    EXPECT_TRUE(window.fullScreen);
    EXPECT_TRUE(service->isFullScreen());
    controller.collapseFullPlayer();
    EXPECT_FALSE(controller.fullScreen());
    EXPECT_FALSE(window.fullScreen) << "collapsing also leaves the window's full screen";
    EXPECT_FALSE(service->isFullScreen());
}

TEST_F(PlayerFullScreenTest, AWindowAlreadyFullScreenIsLeftThere) {
    window.fullScreen = true;
    service->onFullScreenChanged(true);
    controller.enterFullScreen();
    EXPECT_EQ(window.enterFullScreenCalls, 0);
    // Entry notes that the window was full screen already. Leaving therefore sends the window no
    // request, and then clears the note so the next entry judges afresh.
    EXPECT_TRUE(controller.windowWasFullScreen());
    controller.exitFullScreen();
    EXPECT_FALSE(controller.fullScreen());
    EXPECT_TRUE(window.fullScreen);
    EXPECT_EQ(window.leaveFullScreenCalls, 0);
    EXPECT_FALSE(controller.windowWasFullScreen());
}

TEST_F(PlayerFullScreenTest, LeavingByTheSystemsControlsEndsThePlayersFullScreenOnly) {
    controller.enterFullScreen();
    // The window changes by itself and the service is told, without a call to the controller. No
    // further request to leave may go back to the window.
    window.fullScreen = false;
    service->onFullScreenChanged(false);
    EXPECT_FALSE(controller.fullScreen());
    EXPECT_TRUE(controller.fullPlayerOpen());
    EXPECT_EQ(window.leaveFullScreenCalls, 0);
}

TEST_F(PlayerFullScreenTest, ARefusingWindowKeepsThePlayersFullScreenAndTheFlag) {
    window.refuseFullScreen = true;
    controller.enterFullScreen();
    // The controller's flag does not wait for the window to agree, while the service's stays
    // false.
    EXPECT_TRUE(controller.fullScreen());
    EXPECT_FALSE(service->isFullScreen());
}

} // namespace
} // namespace qh
