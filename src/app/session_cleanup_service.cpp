#include "app/session_cleanup_service.h"
#include "services/device/browser/agent_chrome.h"

#include "base/state/app_state_service.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/home/global_data.h"
#include "features/home/home_controller.h"
#include "features/home/journal_feed_controller.h"
#include "features/music/music_library_controller.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/agent/delegation/coding_job_registry.h"
#include "services/agent/delegation/sub_agent_registry.h"
#include "services/presence/avatar_gate.h"
#include "services/feed/feed_impressions.h"
#include "services/life_track/life_track_service.h"
#include "services/meditation/meditation_service.h"
#include "services/reach/verified_lookup.h"
#include "features/loops/board/activity_light.h"
#include "kit/player/now_playing_controller.h"
#include "shell/shell_controller.h"
#include "repositories/reels_repository.h"
#include "services/storage/storage_prefs.h"

namespace qh {

QCoro::Task<> SessionCleanupService::resetAllUserState() {
    qDebug().noquote() << "[SessionCleanup] Starting full user state reset...";
    try {
        co_await FeedImpressions::instance().flushAndReset();
    } catch (...) {
        // Bounded and guarded by the feed's own service.
    }
    VerifiedLookup::instance().clear();
    LifeTrackService::instance().forgetPerson();
    qDebug().noquote() << "[SessionCleanup] Feed impressions sent and reset";

    _safeDelete<JournalFeedController>();
    _safeDelete<SearchAgentController>();
    _safeDelete<MusicLibraryController>();
    _safeDelete<MeditationService>();
    // The narration service is never registered on the desktop.
    _safeDelete<ReelsRepository>();
    _safeDelete<HomeController>();
    // The first-time flow keeps the avatar name and the answers typed in onboarding: the next
    // person to sign up here must start from nothing.
    _safeDelete<FirstTimeFlowController>();
    _safeDelete<OnboardingController>();
    qDebug().noquote() << "[SessionCleanup] All registry controllers and services deleted";
    // After the chat is gone, so nothing of the person who leaves is fed to it again.
    ActivityLight::instance().forgetPerson();
    // Background work the person started must neither run on nor be listed for the next one.
    SubAgentRegistry::instance().forgetPerson();
    CodingJobRegistry::instance().forgetPerson();
    // The agent's browser is signed in to the leaving person's sites: the next one must not drive it.
    if (auto browser = platform::Registry::instance().tryFind<AgentChrome>()) browser->stop();

    // What the services keep for the person (caches, memories of this session's writes).
    platform::Registry::instance().removeScope(platform::Registry::PersonScope);
    qDebug().noquote() << "[SessionCleanup] Person state dropped";

    // isColdStart stays as it is: after a sign-out the application is not cold.
    AppStateService::state().skipSplash = false;
    AppStateService::state().lastScreen = QStringLiteral("journal");
    AppStateService::state().journalInnerTab = 0;
    qDebug().noquote() << "[SessionCleanup] AppStateService statics reset";

    AvatarGate::invalidate();
    qDebug().noquote() << "[SessionCleanup] AvatarGate verification cleared";

    // The journal and device-entry caches are not kept per person: the next person must not
    // read them, so they go with the person who leaves.
    StoragePrefs::clearLocalCaches();
    qDebug().noquote() << "[SessionCleanup] Local entry caches cleared";

    GlobalData::values().journalDraftText.clear();
    qDebug().noquote() << "[SessionCleanup] GlobalData cleared";

    // A message about the person who leaves is not for the next one, and it would lie over the
    // welcome screen's buttons.
    platform::Navigator::instance().snackbar().dismiss();
    platform::Navigator::instance().messenger().dismiss();

    // The desktop frame and player are the app's, kept across sign-outs: what they show of the
    // person who leaves goes, so the next one neither sees nor plays it.
    if (NowPlayingController *nowPlaying = NowPlayingController::registered()) co_await nowPlaying->forgetPerson();
    if (auto shell = platform::Registry::instance().tryFind<DesktopShellController>()) shell->forgetPerson();
    qDebug().noquote() << "[SessionCleanup] Player and desktop frame reset";

    co_await platform::sleep(SettlingPause);
    qDebug().noquote() << "[SessionCleanup] Full user state reset complete";
}

} // namespace qh
