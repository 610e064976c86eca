#include "app/app_bindings.h"
#include "services/device/browser/agent_chrome.h"

#include <QDateTime>
#include "app/app_routes.h"
#include "app/session_cleanup_service.h"
#include "base/api/api_service.h"
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "common/image_cache.h"
#include "features/settings/account_deletion.h"
#include "features/settings/sign_out_sequence.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/services/cloud_messaging.h"
#include "platform/keychain/secret_store.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "features/home/home_controller.h"
#include "features/profile/profile_music_tab_state.h"
#include "features/reels/videos_home_controller.h"
#include "repositories/reels_repository.h"
#include "services/notification/notification_service.h"
#include "services/health/health_service.h"
#include "services/music/music_service.h"
#include "services/auth/desktop_session_store.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/storage/conversation_cache.h"
#include "services/music/lyrics_extractor.h"
#include "services/activity/user_activity_service.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {

QCoro::Task<> clearImageCaches() {
    ImageCache::instance().clear();
    co_return;
}

// What the services hold for the person who leaves: the home controller's profile, the profile
// tabs' songs, the music and lyrics read this session, the reels pages and the agent chats' copy.
// None of these throws.
QCoro::Task<> clearServiceCaches() {
    platform::Registry &registry = platform::Registry::instance();
    if (auto home = registry.tryFind<HomeController>()) home->setProfile(std::nullopt);
    ProfileScreenCache::instance().clearAll();
    MusicService::instance().clearCache();
    LyricsExtractor::clearCache();
    if (auto reels = registry.tryFind<ReelsRepository>()) reels->clearCache();
    AgentChatStorageService::clearCache();
    // The agent browser's profile holds the deleted account's sign-ins to its sites.
    AgentChrome::shared()->eraseProfile();
    co_return;
}

QCoro::Task<> eraseBox() {
    platform::prefs::KvBox::instance().clear();
    // The look belongs to this computer and the window keeps showing it: it is saved again, so
    // the next start comes up as the window looks now.
    AppThemeService &look = AppThemeService::fromRegistry();
    co_await look.setColorTheme(look.colorTheme());
    co_await look.setBrightnessMode(look.brightnessMode());
    // The health profile held in memory is the box's copy.
    HealthService::instance().forget();
    co_return;
}

QCoro::Task<> clearPrefs() {
    platform::prefs::Prefs::instance().clear();
    // The cached conversations left the preferences for a store of their own; they go with them.
    ConversationCache::instance().clear();
    co_return;
}

QCoro::Task<> wipeKeychain() {
    if (!co_await platform::keychain::SecretStore::current().removeAll()) throw std::runtime_error("the keychain kept some items");
}

QCoro::Task<> deletePushToken() {
    co_await NotificationService::cleanupUserTokens();
    // With the account already gone there is nobody to clean up for: the token goes all the same.
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    if (project && project->messaging().storedToken()) co_await project->messaging().deleteToken();
}

// How long a sign-out waits for the last writes before it asks.
constexpr auto UnsentWait = std::chrono::seconds(10);

QCoro::Task<int> sendUnsent() {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db || db->unsentWriteCount() == 0) co_return 0;
    try {
        co_await platform::withTimeout(db->waitForPendingWrites(), UnsentWait);
    } catch (const platform::TimeoutError &) {
    } catch (const platform::cloud::CloudException &e) {
        qDebug().noquote() << "[logout] waiting for the unsent writes:" << e.code();
    }
    co_return db->unsentWriteCount();
}

QCoro::Task<> closeDatabaseKeepingUnsent() {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    const QString uid = auth && auth->currentUser() ? auth->currentUser()->uid : QString();
    db->clearPersistenceKeepingUnsent(uid);
}

QCoro::Task<> closeDatabase() {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return;
    db->terminate();
    db->clearPersistence();
    co_return;
}

QCoro::Task<> signOutCloud() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth) throw std::runtime_error("no authentication");
    co_await auth->signOut();
}

// The welcome page's task completes only when the page leaves: not awaited.
QCoro::Task<> showWelcome() {
    platform::fireAndForget(platform::Navigator::instance().replaceAll(QString::fromLatin1(AppRoutes::WelcomeLogin), {},
                                                                       &AppBindings::dependencies),
                            QStringLiteral("[logout] welcome"));
    co_return;
}

QCoro::Task<> fallbackWelcome() {
    if (platform::cloud::CloudAuth *auth = AppCloud::auth()) co_await auth->signOut();
    platform::fireAndForget(platform::Navigator::instance().replaceAll(QString::fromLatin1(AppRoutes::WelcomeLogin)),
                            QStringLiteral("[logout] welcome"));
}

QCoro::Task<std::optional<QString>> cachedIdToken() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) co_return std::nullopt;
    const QString token = co_await auth->getIdToken(false);
    if (token.isEmpty()) co_return std::nullopt;
    co_return token;
}

QCoro::Task<> deleteOnServer(QString uid) {
    const ApiService api(EnvConfig::serverOrigin());
    co_await api.deleteAccount(uid);
}

QCoro::Task<> deleteAuthUser() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth) throw std::runtime_error("no authentication");
    co_await auth->deleteUser();
}

} // namespace

void AppBindings::bindAccountExits() {
    platform::Registry &registry = platform::Registry::instance();
    if (!registry.isRegistered<SignOutSequence::Steps>()) {
        SignOutSequence::Steps s;
        s.revokeSession = [] { return DesktopSessionStore::revokeAndClear(); };
        s.clearImageCaches = clearImageCaches;
        s.eraseBox = eraseBox;
        s.clearPrefs = clearPrefs;
        s.wipeKeychain = wipeKeychain;
        s.cleanupPushTokens = deletePushToken;
        s.clearReels = [] {
            if (auto reels = platform::Registry::instance().tryFind<ReelsRepository>()) reels->clearCache();
            VideosHomeController::clearMemoryGrid();
        };
        s.resetUserState = [] { return SessionCleanupService::resetAllUserState(); };
        s.sendUnsent = sendUnsent;
        s.closeDatabase = closeDatabase;
        s.closeDatabaseKeepingUnsent = closeDatabaseKeepingUnsent;
        s.signOutCloud = signOutCloud;
        s.showWelcome = showWelcome;
        s.fallback = fallbackWelcome;
        registry.put(std::make_shared<SignOutSequence::Steps>(std::move(s)), {.permanent = true});
    }
    if (!registry.isRegistered<AccountDeletion::Steps>()) {
        AccountDeletion::Steps s;
        s.currentUid = []() -> std::optional<QString> {
            platform::cloud::CloudAuth *auth = AppCloud::auth();
            if (!auth || !auth->currentUser()) return std::nullopt;
            return auth->currentUser()->uid;
        };
        s.idToken = cachedIdToken;
        s.trackClick = []() -> QCoro::Task<> {
            UserActivityService::trackAccountDeleteButtonClicked();
            co_return;
        };
        s.nowMillis = [] { return platform::Clock::current().now().millis(); };
        s.deleteOnServer = deleteOnServer;
        s.revokeSession = [] { return DesktopSessionStore::revokeAndClear(); };
        s.deleteAuthUser = deleteAuthUser;
        s.cleanupPushTokens = deletePushToken;
        s.eraseBox = eraseBox;
        s.clearPrefs = clearPrefs;
        s.wipeKeychain = wipeKeychain;
        s.clearImageCaches = clearImageCaches;
        s.clearServiceCaches = clearServiceCaches;
        s.resetUserState = [] { return SessionCleanupService::resetAllUserState(); };
        s.closeDatabase = closeDatabase;
        s.showWelcome = showWelcome;
        registry.put(std::make_shared<AccountDeletion::Steps>(std::move(s)), {.permanent = true});
    }
}

} // namespace qh
