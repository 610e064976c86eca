/*
 * Checks that a full user reset clears one person's state out of a running process while the
 * application's own services stay. A case fills the registry, prefs, singletons or player, starts
 * resetAllUserState() as a running task, and lets finish() step a manual clock through the pause
 * before it looks at what is left. The setup asserts matter: they show the state was really there,
 * so that finding it gone means something.
 */
#include "app/session_cleanup_service.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/home/global_data.h"
#include "features/home/home_controller.h"
#include "features/home/journal_feed_controller.h"
#include "services/privacy/journal_privacy_service.h"
#include "features/music/music_library_controller.h"
#include "message_capture.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"
#include "services/presence/avatar_gate.h"
#include "services/feed/feed_impressions.h"
#include "services/life_track/life_track_service.h"
#include "services/meditation/meditation_service.h"
#include "services/reach/verified_lookup.h"
#include "features/loops/board/activity_light.h"
#include "repositories/reels_repository.h"
#include "startup_fixture.h"
#include "kit/player/now_playing_controller.h"
#include "shell/shell_controller.h"
#include "clock_support.h"
#include "run_task.h"
#include "services/music/background_music_service.h"
#include "services/music/scripted_audio_engine.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;
using platform::Registry;

namespace {

// A controller whose own clean-up fails as it is removed.
class FailingController : public platform::RegistryLifecycle {
public:
    // The exception's text is looked for in the log line of the last test, so the two must change
    // together.
    void onClose() override { throw std::runtime_error("close failed"); }
};

class SessionCleanupTest : public StartupFixture {
protected:
    // Time moves only when a test advances it, so the reset stays in its pause until finish() lets
    // it out.
    platform::ScopedManualClock clock;

    // Pins the pause at exactly 150 ms: not done at 0, not done at 149, done after one more. The
    // first drainEvents() lets the reset reach its pause before the clock moves; if the wait began
    // later, the 150 ms given here would not end it.
    void finish(Running &run) {
        drainEvents();
        EXPECT_FALSE(run.done()) << "waits its settling pause";
        clock->advance(149ms);
        drainEvents();
        EXPECT_FALSE(run.done());
        clock->advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return run.done(); }));
        EXPECT_FALSE(run.failed());
    }
};

TEST_F(SessionCleanupTest, ForgetsThePersonsStateAndKeepsTheApplicationsOwn) {
    Registry &r = Registry::instance();
    r.put(std::make_shared<JournalFeedController>());
    // Being permanent does not decide what survives: this controller and the reels repository are
    // permanent and must go, while the equally permanent privacy service must stay.
    r.put(std::make_shared<SearchAgentController>(), {.permanent = true});
    r.put(std::make_shared<MusicLibraryController>());
    MeditationService::ensureRegistered();
    r.put(std::make_shared<ReelsRepository>(), {.permanent = true});
    r.lazyPut<HomeController>([] { return std::make_shared<HomeController>(); }, {.fenix = true});
    // Creates the instance, so the reset has to remove both a live controller and the builder that
    // could make it again.
    r.find<HomeController>();
    r.put(std::make_shared<JournalPrivacyService>(), {.permanent = true});
    // A type local to this test, which the service cannot name: it can only be removed because
    // personState() marks it as the person's.
    struct PersonMemo {};
    const auto memo = platform::personState<PersonMemo>();
    ASSERT_TRUE(r.isCreated<PersonMemo>());

    AppStateService::state().skipSplash = true;
    // Set to false beforehand because the reset must leave it so. The fields around it get values
    // that differ from the ones expected afterwards.
    AppStateService::state().isColdStart = false;
    AppStateService::state().lastScreen = "music";
    AppStateService::state().journalInnerTab = 1;
    AvatarGate::_markVerified("u1");
    auto &prefs = platform::prefs::Prefs::instance();
    prefs.setBool("onboardingComplete", true);
    prefs.setString("entries", "[{\"id\":\"e1\"}]");
    prefs.setString("deviceEntries", "[]");
    GlobalData::values().journalDraftText = "half a thought";
    FeedImpressions::instance().recordSeen("p1");
    VerifiedLookup::instance().remember("u9", true);
    ActivityLight &light = ActivityLight::instance();
    light.setEvents({ActionRequiredItem::fromJson(Json{{"eventId", "ev_1"}, {"status", "pending"}, {"title", "Post this?"}})});
    ASSERT_EQ(light.events().size(), 1);
    LifeTrackService &track = LifeTrackService::instance();
    track.addFix(TrackPoint{platform::now(), 52.5, 13.4, 10, std::nullopt});
    ASSERT_EQ(track.buffer().size(), 1);
    platform::Message restored;
    restored.kind = QStringLiteral("snackbar");
    restored.text = QStringLiteral("Restored 1 entries");
    // Far longer than the 150 ms pause, so the message cannot simply run out before the reset
    // hides it.
    restored.duration = std::chrono::seconds(30);
    platform::Navigator::instance().snackbar().show(restored);
    restored.kind = QStringLiteral("toast");
    platform::Navigator::instance().messenger().show(restored);

    // Starts capturing only now, so that lines from the setup cannot take the place of the first
    // line checked below.
    MessageCapture capture;
    Running run(SessionCleanupService::resetAllUserState());
    finish(run);

    EXPECT_FALSE(r.isRegistered<JournalFeedController>());
    EXPECT_FALSE(r.isRegistered<SearchAgentController>());
    EXPECT_FALSE(r.isRegistered<MusicLibraryController>());
    EXPECT_FALSE(r.isRegistered<MeditationService>());
    EXPECT_FALSE(r.isRegistered<ReelsRepository>());
    EXPECT_FALSE(r.isRegistered<HomeController>()) << "the re-creatable entry goes too";
    EXPECT_TRUE(r.isRegistered<JournalPrivacyService>());
    EXPECT_FALSE(r.isRegistered<PersonMemo>()) << "the person's state goes with them";

    EXPECT_FALSE(AppStateService::state().skipSplash);
    EXPECT_FALSE(AppStateService::state().isColdStart) << "a later splash takes the warm path";
    EXPECT_EQ(AppStateService::state().lastScreen, "journal");
    EXPECT_EQ(AppStateService::state().journalInnerTab, 0);
    EXPECT_FALSE(AvatarGate::isVerified());
    EXPECT_FALSE(prefs.containsKey("onboardingComplete")) << "so the next start shows the splash";
    EXPECT_FALSE(prefs.containsKey("entries")) << "the next person must not read these";
    EXPECT_FALSE(prefs.containsKey("deviceEntries"));
    EXPECT_TRUE(GlobalData::values().journalDraftText.isEmpty());
    EXPECT_FALSE(FeedImpressions::instance().isCounted("p1")) << "the next person counts afresh";
    EXPECT_FALSE(VerifiedLookup::instance().cached("u9").has_value());
    // The next person's chat sends no empty list, so the last one's approvals would stay counted.
    EXPECT_TRUE(light.events().isEmpty());
    EXPECT_EQ(track.buffer().size(), 0) << "where the last person went is not kept for the next";
    EXPECT_FALSE(platform::Navigator::instance().snackbar().showing()) << "the last person's message is not left for the next";
    EXPECT_FALSE(platform::Navigator::instance().messenger().showing());

    const QStringList lines = capture.texts();
    EXPECT_EQ(lines.first(), "[SessionCleanup] Starting full user state reset...");
    EXPECT_EQ(lines.last(), "[SessionCleanup] Full user state reset complete");
    // One line for each of the six controllers and services checked above as gone. The memo is
    // removed without such a line, otherwise there would be seven.
    EXPECT_EQ(lines.filter("[SessionCleanup] Deleted ").size(), 6);
    EXPECT_TRUE(lines.contains("[SessionCleanup] Deleted HomeController"));
}

// The frame and the player outlive a sign-out; the next person meets neither the last one's song
// nor the page they left on.
TEST_F(SessionCleanupTest, TheNextPersonMeetsNeitherTheLastSongNorTheLastPage) {
    auto *engine = new test::ScriptedAudioEngine;
    // The player takes ownership of the engine. It is declared before nowPlaying, so the
    // controller reference held here is released before the player it points to is destroyed.
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    Registry &r = Registry::instance();
    auto nowPlaying = r.put(std::make_shared<NowPlayingController>(nullptr), {.permanent = true});
    nowPlaying->attachPlayer(&player);
    DesktopShellController *shell = &DesktopShellController::ensureRegistered();

    MusicTrack song;
    song.name = QStringLiteral("Ferry Song");
    song.path = QStringLiteral("ferry.mp3");
    song.url = QStringLiteral("https://cdn.test/ferry.mp3");
    // The manual clock stands still by itself, so playback is started with time moving in 10 ms
    // steps.
    test::runWithClock(clock.clock, player.playTrack(song), 10ms);
    ASSERT_TRUE(player.isPlaying());
    nowPlaying->openFullPlayer();
    // Leaves the journal page, since that is where the reset must return and staying on it would
    // prove nothing.
    shell->go(ZqDest::settings);
    ASSERT_EQ(shell->current(), ZqDest::settings);

    Running run(SessionCleanupService::resetAllUserState());
    finish(run);

    EXPECT_FALSE(player.hasCurrentTrack()) << "Play must not start the last person's song";
    EXPECT_TRUE(player.playlist().isEmpty());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(nowPlaying->hasCurrentTrack()) << "so the now-playing bar is gone";
    EXPECT_FALSE(nowPlaying->hasActiveAudio());
    EXPECT_FALSE(nowPlaying->fullPlayerOpen());
    EXPECT_EQ(shell->current(), ZqDest::journal);
    EXPECT_TRUE(r.isRegistered<NowPlayingController>()) << "the app's own controllers stay";
    EXPECT_TRUE(r.isRegistered<DesktopShellController>());
    // The registry also holds the controller, which was given the address of a local player, so
    // the entry must go before this test returns.
    r.remove<NowPlayingController>({}, true);
}

// finish() applies the same timing here, so the pause is kept even when there is nothing to
// remove.
TEST_F(SessionCleanupTest, WithNothingRegisteredItOnlyLogsAndWaits) {
    MessageCapture capture;
    Running run(SessionCleanupService::resetAllUserState());
    finish(run);
    EXPECT_TRUE(capture.texts().filter("[SessionCleanup] Deleted").isEmpty());
}

TEST_F(SessionCleanupTest, AFailedRemovalIsLoggedAndTheRestStillGo) {
    MessageCapture capture;
    Registry::instance().put(std::make_shared<FailingController>());
    // Called directly because a full reset does not know this test's own type. The exception must
    // end as a log line carrying its text instead of reaching the caller.
    SessionCleanupService::_safeDelete<FailingController>();
    EXPECT_TRUE(capture.texts().contains("[SessionCleanup] Could not delete FailingController: close failed"))
        << capture.texts().join('\n').toStdString();

    // A full reset straight after the failure must still remove a registered controller, so the
    // earlier error may not block later removals.
    Registry::instance().put(std::make_shared<HomeController>());
    Running run(SessionCleanupService::resetAllUserState());
    finish(run);
    EXPECT_FALSE(Registry::instance().isRegistered<HomeController>());
}

} // namespace
