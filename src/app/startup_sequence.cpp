#include "app/startup_sequence.h"
#include <QQmlEngine>

#include <QDebug>
#include <QPointer>

#include "app/attribution_service.h"
#include "services/update/update_service.h"
#include "base/cloud/app_cloud.h"
#include "base/config/logging_service.h"
#include "app/app_bindings.h"
#include "app/app_entry.h"
#include "app/links/app_link_handler.h"
#include "app/links/feed_link_content.h"
#include "app/local_server.h"
#include "app/messages.h"
#include "app/firestore_store_bound.h"
#include "app/startup_log.h"
#include "base/state/app_state_service.h"
#include "shell/desktop_entry.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "services/music/background_music_service.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/privacy/login_password_prompt.h"
#include "kit/controls/custom_toast.h"
#include "platform/async/error_text.h"
#include "platform/log/startup_trace.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/shared_task.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/cloud/node_nicknames.h"
#include "services/local/node_auto_join.h"
#include "services/screen_share/loopback_self_test.h"
#include "services/screen_share/screen_share_service.h"
#include "services/device/channel/device_channel_peers.h"
#include "services/device/channel/device_presence.h"
#include "services/device/channel/editor_presence.h"
#include "features/cloud_screen/mesh_screen_self_test.h"
#include "services/device/dispatcher/device_runtime.h"
#include "services/meditation/meditation_service.h"
#include "services/notification/notification_service.h"
#include "services/storage/storage_prefs.h"
#include "services/theme/app_theme_service.h"
#include "services/watch/watch_services.h"

namespace qh {

using platform::Registry;
using platform::cloud::CloudProject;

namespace {

const char *SelfTestVariable = "QUARNHOLD_SCREENSHARE_SELFTEST";

QString stamp() { return platform::text::isoLocal(platform::now()); }


// A neighbour whose own subsystem has nothing to start on this platform yet.
QCoro::Task<> nothingToStart() { co_return; }

std::function<QCoro::Task<>()> sync(std::function<void()> fn) {
    return [fn = std::move(fn)]() -> QCoro::Task<> {
        fn();
        co_return;
    };
}

// Started steps report their own failure, as one debug line.
QCoro::Task<> reportFailure(std::function<QCoro::Task<>()> work, QString prefix) {
    try {
        co_await work();
    } catch (...) {
        if (!prefix.isEmpty()) qDebug().noquote() << prefix + platform::errorText(std::current_exception());
    }
}

// The media session starts once per process, however many ask meanwhile.
struct MediaSessionStart {
    platform::SharedTask<> flight;
    bool done = false;
    // The player's start-up: its saved queue and settings come back.
    std::function<QCoro::Task<>()> work = [] { return BackgroundMusicService::instance().onInit(); };
};

std::shared_ptr<MediaSessionStart> mediaSessionStart() {
    return Registry::instance().obtain<MediaSessionStart>(platform::PutOptions{.permanent = true});
}

QCoro::Task<> initAppTheme() {
    auto service = std::make_shared<AppThemeService>(platform::prefs::KvBox::instance());
    co_await service->init();
    Registry::instance().put(service, {.permanent = true});
}

QCoro::Task<> initCloudApp() {
    CloudProject::initializeApp(LocalServer::cloudOptions());
    co_return;
}

QCoro::Task<> initAppLinks() {
    // Links to posts, characters and scenes are read by the services that own them.
    AppLinkHandler::instance().setContent(std::make_shared<FeedLinkContent>());
    co_await AppLinkHandler::instance().initialize();
    // The widget deep-link channel has no native end on the desktop: nothing to start.
}

} // namespace

StartupSequence::SelfTest StartupSequence::selfTestFor(const QString &value) {
    if (value == QLatin1String("1")) return SelfTest::ScreenShare;
    if (value == QLatin1String("2")) return SelfTest::Mesh;
    if (value == QLatin1String("3")) return SelfTest::Loopback;
    return SelfTest::None;
}

StartupSequence::StartupSequence(std::function<void()> rootView, QObject *parent)
    : QObject(parent), _rootView(std::move(rootView)) {
    buildSteps();
}

void StartupSequence::buildSteps() {
    const auto selfTest = [](SelfTest wanted) {
        return [wanted] { return selfTestFor(qEnvironmentVariable(SelfTestVariable)) == wanted; };
    };
    const auto signedIn = [] {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        return auth && auth->currentUser().has_value();
    };
    _steps = {
        {QStringLiteral("LoggingService.initialize"), Mode::Awaited, sync(&LoggingService::initialize)},
        {QStringLiteral("openDefaultBox"), Mode::Awaited, sync([] { platform::prefs::KvBox::instance(); })},
        {QStringLiteral("MusicService._loadCachedTracksFromDisk"), Mode::Started, nothingToStart},
        {QStringLiteral("AppThemeService.init"), Mode::Awaited, initAppTheme},
        {QStringLiteral("DesktopEntry.initializeBeforeRunApp"), Mode::Awaited, &DesktopEntry::initializeBeforeRunApp},
        {QStringLiteral("initAudioTagReader"), Mode::Guarded, nothingToStart},
        {QStringLiteral("initBoxDatabase"), Mode::Awaited, nothingToStart},
        {QStringLiteral("_boundFirestoreStoreOnDesktop"), Mode::Awaited, sync(&FirestoreStoreBound::run), {},
         [] { return !CloudProject::isInitialized(); }},
        {QStringLiteral("initializeCloudApp"), Mode::Awaited, initCloudApp, {}, [] { return !CloudProject::isInitialized(); }},
        // Before anything calls the product server: the one on this computer, unless one is named.
        {QStringLiteral("ProductServer.start"), Mode::Awaited, sync([this] { LocalServer::startUnlessConfigured(*this); })},
        {QStringLiteral("boundCloudCache"), Mode::Guarded, sync(&StartupSequence::boundCloudCache)},
        {QStringLiteral("initMediaSession"), Mode::Started, &StartupSequence::initMediaSession},
        {QStringLiteral("JournalPrivacyService"), Mode::Awaited, sync([] {
             // Its check is the person's login password, asked in the app's own dialog.
             LoginPasswordPrompt::install();
             auto privacy = Registry::instance().put(std::make_shared<JournalPrivacyService>(), {.permanent = true});
             // Its notices reach the person from whichever page asked (the journal, Settings).
             QObject::connect(privacy.get(), &JournalPrivacyService::notice, privacy.get(),
                              [](const QString &message, bool error) { error ? showErrorToast(message) : showInfoToast(message); });
         })},
        {QStringLiteral("NodeNicknames"), Mode::Awaited, sync([] {
             Registry::instance().put(std::make_shared<NodeNicknames>(), {.permanent = true});
             // This computer's label is the person's nickname for it when they gave one.
             DevicePresence::instance().nicknameOf = [](const QString &deviceId) {
                 NodeNicknames *nicknames = NodeNicknames::instance();
                 return nicknames ? nicknames->displayDevice(deviceId) : QString();
             };
         })},
        {QStringLiteral("ScreenShareService.selfTest"), Mode::Started, [] { return ScreenShareService::instance().selfTest(); }, {},
         selfTest(SelfTest::ScreenShare)},
        {QStringLiteral("MeshScreenSelfTest.run"), Mode::Started, &MeshScreenSelfTest::start, {}, selfTest(SelfTest::Mesh)},
        {QStringLiteral("ScreenShareLoopbackTest.run"), Mode::Started,
         &ScreenShareLoopbackTest::start, {}, selfTest(SelfTest::Loopback)},
        {QStringLiteral("DeviceRuntime.start"), Mode::Guarded, sync([] {
             // Tool calls may arrive before the first screen: what the tools reach comes first.
             AppBindings::bindDeviceTools(Registry::instance());
             AppBindings::installAgentHooks();
             AppBindings::installPlayerHooks();
             DeviceRuntime &runtime = DeviceRuntime::instance();
             if (!runtime.isStarted()) runtime.setPeers(AppBindings::deviceChannelPeers());
             runtime.start();
         }),
         QStringLiteral("[MAIN] DeviceRuntime start error: ")},
        {QStringLiteral("DevicePresence.resolveName"), Mode::Started, [] { return DevicePresence::instance().resolveName(); }},
        {QStringLiteral("EditorPresence.attach"), Mode::Guarded, sync([] { EditorPresence::instance().attach(); })},
        {QStringLiteral("WatchLinkService.start"), Mode::Guarded, [] { return WatchLinkService::instance().start(); },
         QStringLiteral("[MAIN] WatchLinkService start error: ")},
        {QStringLiteral("WatchMusicBridge.start"), Mode::Guarded, [] { return WatchMusicBridge::instance().start(); },
         QStringLiteral("[MAIN] WatchMusicBridge start error: ")},
        {QStringLiteral("AttributionService.initialize"), Mode::Started, [] { return AttributionService::instance().initialize(); },
         QStringLiteral("[MAIN] AttributionService.initialize error: ")},
        {QStringLiteral("NodeAutoJoin.start"), Mode::Awaited, sync([] { NodeAutoJoin::instance().start(); })},
        {QStringLiteral("Messages.loadTranslations"), Mode::Awaited, &Messages::loadTranslations},
        // Notifications start after the first frame (the root view).
        {QStringLiteral("StoragePrefs.initializeSync"), Mode::Awaited, &StoragePrefs::initializeSync},
        {QStringLiteral("AppStateService.initialize"), Mode::Awaited, sync(&AppStateService::initialize)},
        {QStringLiteral("returningPersonFastPath"), Mode::Awaited, &StartupSequence::returningPersonFastPath, {}, signedIn},
        // The workspace comes next for a signed-in person: its views are read meanwhile.
        {QStringLiteral("readWorkspaceAhead"), Mode::Awaited, sync([this] {
             if (auto *engine = qobject_cast<QQmlEngine *>(parent())) readWorkspaceAhead(*engine);
         }), {}, signedIn},
        {QStringLiteral("AppLinkHandler.initialize"), Mode::Guarded, initAppLinks},
        {QStringLiteral("SearchAgentController"), Mode::Awaited, sync([] {
             Registry &registry = Registry::instance();
             if (!registry.isRegistered<SearchAgentController>())
                 registry.put(std::make_shared<SearchAgentController>(), {.permanent = true});
         })},
        {QStringLiteral("MeditationService.ensureRegistered"), Mode::Awaited, sync([] { MeditationService::ensureRegistered(); })},
        {QStringLiteral("MyApp"), Mode::Awaited, sync([this] {
             // The desktop frame's session-long service: self-update checks (the Settings card finds it).
             Registry &registry = Registry::instance();
             if (!registry.isRegistered<UpdateService>())
                 registry.put(std::make_shared<UpdateService>(), {.permanent = true});
             if (_rootView) _rootView();
             _rootViewStarted = true;
         })},
    };
}

StartupSequence::Step *StartupSequence::step(const QString &name) {
    for (Step &s : _steps)
        if (s.name == name) return &s;
    return nullptr;
}

QCoro::Task<> StartupSequence::run() {
    if (_ran) co_return;
    _ran = true;
    QPointer<StartupSequence> self(this);
    qDebug().noquote() << "DEBUG: [" + stamp() + "] main() START";
    // Fonts ship with the application (no run-time downloads); the media encoding library is
    // initialised by its users when they first need it.
    qDebug().noquote() << "DEBUG: media encoding library not initialised at start; its users initialise it on first use";
    // The steps are copied: a step may outlive this object's list while it runs.
    const QList<Step> steps = _steps;
    for (const Step &s : steps) {
        if (!self) co_return;
        co_await runStep(s);
    }
}

QCoro::Task<> StartupSequence::runStep(const Step &s) {
    if (s.when && !s.when()) co_return;
    qDebug().noquote() << "DEBUG: [" + stamp() + "] " + s.name + " START";
    platform::log::startupMark(s.name + QStringLiteral(" begin"));
    switch (s.mode) {
    case Mode::Awaited:
        co_await s.work();
        break;
    case Mode::Started:
        platform::fireAndForget(reportFailure(s.work, s.failurePrefix), QStringLiteral("[MAIN]"));
        break;
    case Mode::Guarded: {
        std::exception_ptr error;
        try {
            co_await s.work();
        } catch (...) {
            error = std::current_exception();
        }
        if (error && !s.failurePrefix.isEmpty()) qDebug().noquote() << s.failurePrefix + platform::errorText(error);
        break;
    }
    }
    qDebug().noquote() << "DEBUG: [" + stamp() + "] " + s.name + " DONE";
    platform::log::startupMark(s.name + QStringLiteral(" end"));
}

QCoro::Task<> StartupSequence::initMediaSession() {
    const std::shared_ptr<MediaSessionStart> start = mediaSessionStart();
    if (start->done) co_return;
    auto flight = start->flight.run(&StartupSequence::_initMediaSession);
    co_await std::move(flight);
}

QCoro::Task<> StartupSequence::_initMediaSession() {
    const std::shared_ptr<MediaSessionStart> start = mediaSessionStart();
    try {
        const std::function<QCoro::Task<>()> work = start->work;
        if (work) co_await work();
    } catch (...) {
        qDebug().noquote() << "DEBUG: media session init failed: " + platform::errorText(std::current_exception());
        qDebug().noquote() << "DEBUG: media session init stack: (not available)";
    }
    start->done = true;
}

void StartupSequence::setMediaSessionWorkForTesting(std::function<QCoro::Task<>()> work) {
    mediaSessionStart()->work = std::move(work);
}

QCoro::Task<> StartupSequence::returningPersonFastPath() {
    platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
    co_await NotificationService::instance().checkIOSPendingColdStartTap();
    const bool onboardingComplete = prefs.getBool(QStringLiteral("onboardingComplete"), false);
    const bool initialized = prefs.containsKey(QStringLiteral("app_initialized"));
    if (onboardingComplete && initialized) {
        AppStateService::state().skipSplash = true;
        AppStateService::state().isColdStart = false;
        AppStateService::markSessionActive();
        NotificationService::instance().markStartupNavigationComplete();
        qDebug().noquote() << "DEBUG: Skip splash enabled — returning user, last screen: " + AppStateService::state().lastScreen;
    } else if (!onboardingComplete) {
        qDebug().noquote() << "DEBUG: Skip splash disabled — onboarding not confirmed complete, splash will decide where "
                              "this account belongs";
    }
}

void StartupSequence::boundCloudCache() {
    try {
        CloudProject *project = CloudProject::instance();
        if (!project) throw std::runtime_error("the cloud project is not open");
        CloudProject::Settings settings = project->settings();
        settings.cacheSizeBytes = CloudProject::Settings::DefaultCacheSizeBytes;
        project->setSettings(settings);
        StartupLog::note(QStringLiteral("firestore cache ceiling = %1 bytes (persistence %2)")
                             .arg(project->settings().cacheSizeBytes)
                             .arg(project->settings().persistenceText()));
    } catch (const std::exception &e) {
        StartupLog::note(QStringLiteral("FAILED to bound the Firestore cache: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qh
