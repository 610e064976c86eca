/*
 * Runs the application's start and its reactions to the system around it. The constructor fills
 * the list of starts and connects the lifecycle and memory signals. start() then installs the
 * routes, shows the first screen, attaches the window and runs the list in order.
 * afterFirstFrame() does the work that can wait, including a check of the signed-in person's
 * record when the splash was skipped. Theme changes end in the application's palette.
 */
#include "app/app_companion.h"
#include "app/root_view.h"

#include <QDebug>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QPixmapCache>
#include <QTimer>

#include "app/attribution_service.h"
#include "app/device_timezone_reporter.h"
#include "services/cloud/changes_set_aside_notice.h"
#include "base/cloud/app_cloud.h"
#include "app/companion_link/background_service.h"
#include "app/links/app_link_handler.h"
#include "app/app_bindings.h"
#include "app/app_routes.h"
#include "app/splash_controller.h"
#include "app/startup_sequence.h"
#include "base/state/app_state_service.h"
#include "base/state/main_tab_shell.h"
#include "shell/desktop_entry.h"
#include "shell/zq_nav_observer.h"
#include "kit/theme/desktop_color_scheme.h"
#include "kit/theme/zq_dt.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/when_all.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/log/startup_trace.h"
#include "platform/os/memory_pressure.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/avatar/current_avatar_service.h"
#include "services/location/location_service.h"
#include "services/recordings/teleprompter_store.h"
#include "services/notification/notification_service.h"
#include "kit/notifications/desktop_notification_service.h"
#include "repositories/reels_repository.h"
#include "services/storage/storage_prefs.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/platform_brightness.h"
#include "services/activity/context_signals_service.h"
#include "services/desktop/desktop_autostart_service.h"
#include "services/companion/desktop_companion.h"
#include "kit/player/desktop_media_session.h"
#include "kit/tray/desktop_tray_service.h"
#include "kit/voice/desktop_voice_service.h"
#include "services/life_track/life_track_service.h"
#include "services/loops/loop_runner.h"
#include "services/loops/loop_scheduler.h"
#include "services/activity/user_activity_service.h"
#include "services/device/files/user_path.h"
#include "services/device/composition/video_driver_runner.h"
#include "app/screen_scaler.h"

namespace qh {

using platform::Navigator;
using platform::Registry;

namespace {


// Each deferred step catches its own failure, so the joint wait always completes.
QCoro::Task<> swallow(std::function<QCoro::Task<>()> work) {
    try {
        // `work` is a by-value parameter, so the callable stays in this coroutine's frame while
        // its task is awaited. An empty function is skipped, since calling one would throw.
        if (work) co_await work();
    } catch (...) {
    }
}

// Shared by the first screen and the redirects of the background check, so each page opens with
// the same bindings. Nothing here waits for the page's result.
void replaceStackWith(const QString &route) {
    Navigator::instance().replaceAll(route, {}, &AppBindings::dependencies);
}

QCoro::Task<> appCheckActivate() {
    // App attestation has no native end on the desktop: activation fails and is swallowed.
    throw std::runtime_error("app attestation is not available on this platform");
    // Control does not get here, but the statement makes the function a coroutine: the exception
    // is kept in the task and surfaces where the task is awaited.
    co_return;
}

} // namespace

RootView::RootView(QObject *parent) : QObject(parent) {
    // afterFirstFrame() reads these three callables when it runs, so a value assigned before then
    // is the one used.
    initializeNotifications = [] { return NotificationService::instance().initialize(); };
    initializeAppCheck = &appCheckActivate;
    initializeAttribution = &RootView::initializeAttributionAfterFirstFrame;
    buildStarts();
    // The engine's observers: lifecycle changes and memory pressure.
    if (qGuiApp) connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &RootView::didChangeApplicationState);
    // The watch is a child of this object and is deleted with it.
    connect(new platform::MemoryPressureWatch(this), &platform::MemoryPressureWatch::pressure, this, &RootView::didHaveMemoryPressure);
}

// Maps one Qt state to the lifecycle steps it stands for, handled in list order.
// ApplicationInactive, for example, gives Inactive and then Paused, so losing the focus already
// counts as going to the background. A value outside the four cases gives an empty list, and
// nothing is handled.
QList<AppLifecycleState> RootView::lifecycleStatesOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive: return {AppLifecycleState::Resumed};
    case Qt::ApplicationInactive: return {AppLifecycleState::Inactive, AppLifecycleState::Paused};
    case Qt::ApplicationHidden: return {AppLifecycleState::Hidden, AppLifecycleState::Paused};
    case Qt::ApplicationSuspended: return {AppLifecycleState::Paused};
    }
    return {};
}

void RootView::didChangeApplicationState(Qt::ApplicationState state) {
    for (const AppLifecycleState step : lifecycleStatesOf(state)) didChangeAppLifecycleState(step);
}

RootView::~RootView() = default;

// With skipSplash set, the desktop entry's route opens without a check of the person's record.
// afterFirstFrame() tests the same flag and then adds verifyUserStateInBackground(), which may
// still replace that screen.
QString RootView::firstScreenRoute() {
    return AppStateService::state().skipSplash ? DesktopEntry::homeScreenOrNull() : QString::fromLatin1(AppRoutes::Splash);
}

// Only fills `_starts`. start() runs the entries after it has tried to attach the window, and the
// tray entry depends on that order because it reads `_window` when it runs. The names appear in
// the start-up trace and in the failure log.
void RootView::buildStarts() {
    // The first state's starts, in order; none is awaited. Each service guards against a
    // second start and handles its own failures; a start that throws anyway is logged here.
    _starts = {
        {QStringLiteral("ContextSignalsService.init"), [] { ContextSignalsService::instance().init(); }},
        {QStringLiteral("LifeTrackService.start"), &LifeTrackService::start},
        {QStringLiteral("DeviceTimezoneReporter.start"), &DeviceTimezoneReporter::start},
        {QStringLiteral("ChangesSetAsideNotice.start"), &ChangesSetAsideNotice::start},
        {QStringLiteral("systemBarStyle"), [this] { applySystemBarStyle(); }},
        {QStringLiteral("UserActivityService.trackAppOpened"), &UserActivityService::trackAppOpened},
        {QStringLiteral("initMediaSession"),
         [] { platform::fireAndForget(StartupSequence::initMediaSession(), QStringLiteral("[MAIN]")); }},
        {QStringLiteral("UserPath.value"), [] {
             // The lambda captures nothing, so its coroutine can go on after the closure object is
             // gone. The path it reads is discarded.
             auto warm = []() -> QCoro::Task<> {
                 QCoro::Task<QString> path = UserPath::value();
                 (void)co_await std::move(path);
             };
             platform::fireAndForget(warm(), QStringLiteral("[MAIN]"));
         }},
        {QStringLiteral("DesktopTrayService.init"), [this] {
             DesktopTrayService &tray = DesktopTrayService::instance();
             tray.init(_window);
             // Quitting stops the video drivers first (their stop line, then a kill after 1.5 s).
             static bool driversSettled = false;
             // std::exchange returns the old value: false the first time, so the step is added,
             // and true afterwards. The flag is static, so a second RootView in the same process
             // does not add the step again.
             if (!std::exchange(driversSettled, true))
                 tray.addSettleStep([] { return VideoDriverRunner::instance().stopAll(); });
         }},
        {QStringLiteral("DesktopMediaSession.initialize"), [] { DesktopMediaSession::instance().initialize(); }},
        {QStringLiteral("DesktopNotificationService.initialize"), [] { DesktopNotificationService::instance().initialize(); }},
        {QStringLiteral("DesktopAutostartService.initialize"), [] { DesktopAutostartService::instance().initialize(); }},
        {QStringLiteral("DesktopVoiceService.start"), [] { DesktopVoiceService::instance().start(); }},
        {QStringLiteral("LoopScheduler.start"), [] {
             // The hook is set before start(), so it is in place for whatever the scheduler does
             // first.
             LoopScheduler::instance().drainQueued = [](Loop card) { return LoopRunner::instance().drainQueued(std::move(card)); };
             LoopScheduler::instance().start();
         }},
        {QStringLiteral("DesktopCompanion.start"), [] {
             AppCompanion::install();
             DesktopCompanion::instance().start();
         }},
    };
}

// Takes the brightness in effect at the call and keeps the resulting style. Every resume calls
// this again, which picks up a change made while the app was in the background.
void RootView::applySystemBarStyle() {
    const Brightness brightness = AppThemeService::fromRegistry().effectiveBrightness();
    _systemBarStyle = AppThemeService::overlayFor(brightness, QColor::fromRgba(0xFFF5F5F7));
}

void RootView::start() {
    // The flag is set before any work, so a second call returns at once, even one made while the
    // first is still running.
    if (_started) return;
    _started = true;
    Navigator &navigator = Navigator::instance();
    navigator.setRoutes(AppRoutes::allPages());
    // The list above replaces the one the link router filled earlier in start-up.
    AppLinkHandler::ensureRoutes(navigator);
    // "System" brightness follows the desktop's preference while the app runs (an explicit
    // QH_PLATFORM_BRIGHTNESS wins).
    if (!_colorScheme && qEnvironmentVariableIsEmpty("QH_PLATFORM_BRIGHTNESS")) {
        _colorScheme = new DesktopColorScheme(this);
        // Connected before start(), so a change signalled during that call is not lost. The
        // override is stored first, so the theme service hears of the change only when the new
        // value is in place.
        connect(_colorScheme, &DesktopColorScheme::changed, this, [this] {
            PlatformBrightness::setOverride(_colorScheme->preferred());
            didChangePlatformBrightness();
        });
        _colorScheme->start();
    }
    // Counts the pages above the workspace for the shell (its route depth).
    if (!_navObserver) _navObserver = new ZqNavObserver(navigator, this);
    // Has to follow setRoutes(), since the page is named by its route. The observer is also built
    // by now, ahead of this first change of the stack.
    replaceStackWith(firstScreenRoute());
    // A window is attached here only when the parent is a QML application engine that has already
    // loaded a root object, and that object is a window.
    if (auto *engine = qobject_cast<QQmlApplicationEngine *>(parent()); engine && !engine->rootObjects().isEmpty())
        attachWindow(qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst()));
    for (const Start &s : _starts) {
        // A throw ends this entry alone and the loop goes on. Such an entry has a "begin" mark in
        // the trace but no "end" mark. Work that an entry leaves running in a coroutine reports
        // its later failures elsewhere, not in this catch.
        try {
            platform::log::startupMark(s.name + QStringLiteral(" begin"));
            s.work();
            platform::log::startupMark(s.name + QStringLiteral(" end"));
        } catch (...) {
            qDebug().noquote() << "[MAIN] " + s.name + " failed: " + platform::errorText(std::current_exception());
        }
    }
}

void RootView::attachWindow(QQuickWindow *window) {
    // Attaching the same window again would connect its signals twice, so that call is ignored, as
    // is a null window.
    if (!window || _window == window) return;
    _window = window;
    connect(window, &QWindow::widthChanged, this, &RootView::followWindowSize);
    connect(window, &QWindow::heightChanged, this, &RootView::followWindowSize);
    // The signals report later changes only, so the present size is applied once by hand. The call
    // to applyPlatformTheme() at the end does the same for the theme.
    followWindowSize();
    AppThemeService &theme = AppThemeService::fromRegistry();
    // Any change of the colour theme or the brightness mode rebuilds the themed application.
    connect(&theme, &AppThemeService::colorThemeChanged, this, &RootView::applyPlatformTheme);
    connect(&theme, &AppThemeService::brightnessModeChanged, this, &RootView::applyPlatformTheme);
    connect(&theme, &AppThemeService::paletteChanged, this, &RootView::applyPlatformTheme);
    applyPlatformTheme();
}

void RootView::followWindowSize() {
    if (!_window) return;
    ScreenScaler::instance().setWindowSize(QSizeF(_window->width(), _window->height()));
}

QPalette RootView::platformPalette(Brightness brightness) {
    // QPalette works out the remaining roles from the two colours given, first the button and then
    // the window.
    if (brightness == Brightness::light) return QPalette(QColor(0xEF, 0xEF, 0xEF), QColor(0xF5, 0xF5, 0xF5));
    // The dark palette starts the same way, then fixes the text, base and placeholder roles
    // itself. setColor() without a group writes the active, inactive and disabled groups alike, so
    // text is 0xF0 grey in all three.
    QPalette dark(QColor(0x3C, 0x3C, 0x3C), QColor(0x1E, 0x1E, 0x1E));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        dark.setColor(role, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::PlaceholderText, QColor(0xA0, 0xA0, 0xA0));
    return dark;
}

QPalette RootView::platformPalette(const AppThemeData &theme) {
    // Only the two tooltip roles can differ from the plain brightness palette. When the tooltip's
    // text colour is not valid, the role keeps the colour it had.
    QPalette palette = platformPalette(theme.brightness);
    if (theme.tooltipTheme) {
        palette.setColor(QPalette::ToolTipBase, theme.tooltipTheme->color);
        if (theme.tooltipTheme->textStyle.color.isValid())
            palette.setColor(QPalette::ToolTipText, theme.tooltipTheme->textStyle.color);
    }
    return palette;
}

AppThemeData RootView::currentThemeData() {
    const AppThemeService &theme = AppThemeService::fromRegistry();
    const bool light = theme.effectiveBrightness() == Brightness::light;
    // The desktop overrides go on last, over whichever of the light and dark data was chosen.
    return ZqDt::applyDesktopOverrides(light ? theme.lightThemeData() : theme.darkThemeData());
}

// The theme is read afresh here, so all three signals connected in attachWindow() can share this
// slot without passing a value.
void RootView::applyPlatformTheme() { QGuiApplication::setPalette(platformPalette(currentThemeData())); }

QCoro::Task<> RootView::afterFirstFrame() {
    // The flag is set before the first co_await, so a second call returns at once even while the
    // first is waiting. `_postFirstFrameDone` turns true only when the joint wait has ended.
    if (_firstFrameSeen) co_return;
    _firstFrameSeen = true;
    // Notification permission: nothing is asked on the desktop, whatever the preferences hold.
    std::vector<QCoro::Task<>> deferred;
    // A QCoro task starts running when it is created, so these steps overlap from here on and
    // whenAll() only waits for their ends.
    deferred.push_back(swallow(initializeNotifications));
    deferred.push_back(swallow(initializeAppCheck));
    deferred.push_back(swallow(initializeAttribution));
    if (AppStateService::state().skipSplash) deferred.push_back(verifyUserStateInBackground());
    co_await platform::whenAll(std::move(deferred));
    // The Bluetooth and background-service start is empty on the desktop.
    _postFirstFrameDone = true;
}

QCoro::Task<> RootView::initializeAttributionAfterFirstFrame() {
    try {
        qDebug().noquote() << "DEBUG: [" + platform::text::isoLocal(platform::now()) +
                                  "] Attribution: requesting ATT + setting user ID";
        // The tracking-consent request is empty on the desktop.
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        // Awaited before logAppOpen(), so the person's id is set by the time the open is logged.
        // With nobody signed in, the open is logged without this step.
        if (auth && auth->currentUser()) co_await AttributionService::instance().setUserId(auth->currentUser()->uid);
        co_await AttributionService::instance().logAppOpen();
    } catch (const std::exception &e) {
        qDebug().noquote() << "Attribution init error (non-fatal): " + QString::fromUtf8(e.what());
    }
}

// Decides whether the screen opened without the splash may stay. Nobody signed in leads to the
// login page. A record with onboarding complete and an avatar keeps the screen. An incomplete
// record goes on to the avatar check, and so does a missing one after
// ensureRecoverableUserDocument(). Only a check that finds no avatar leads to the first-time flow.
// When reading the record fails, the person stays where they are.
QCoro::Task<> RootView::verifyUserStateInBackground() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) {
        qDebug().noquote() << "Background verify: user logged out, redirecting to login";
        try {
            replaceStackWith(QString::fromLatin1(AppRoutes::WelcomeLogin));
        } catch (const std::exception &e) {
            qDebug().noquote() << "Background user verification failed (non-fatal): " + QString::fromUtf8(e.what());
        }
        co_return;
    }
    // Copied before the awaits, because currentUser() may have changed by the time they finish.
    const QString uid = auth->currentUser()->uid;
    std::optional<platform::cloud::CloudMap> data;
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        const auto ref = db->doc(QStringLiteral("users/%1").arg(uid));
        const platform::cloud::DocumentSnapshot snapshot = co_await ref.get();
        // A document that exists but has no fields is treated like a missing one.
        if (snapshot.exists() && !snapshot.data().isEmpty()) {
            SplashFacts facts;
            SplashController::readUserDoc(snapshot.data(), facts);
            if (facts.onboardingComplete && facts.hasAvatar) {
                // Has its own handler, so a location failure cannot reach the outer one, which
                // would return before the stored notification tap is tried.
                try {
                    LocationService::updateUserLocation();
                } catch (const std::exception &e) {
                    qDebug().noquote() << "Error updating location on verified launch: " + QString::fromUtf8(e.what());
                }
                NotificationService::instance().checkPendingNavigationWithRetry();
                co_return;
            }
            // Stays nullopt on the other branch, so the avatar check receives no record there and
            // the "owns no avatar" line below is not logged.
            data = snapshot.data();
        } else {
            co_await SplashController::ensureRecoverableUserDocument(uid);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "Background user verification failed (non-fatal): " + QString::fromUtf8(e.what());
        co_return;
    }

    bool owns = false;
    try {
        // A failure must not be read as "no avatar": leaving `owns` false would send someone who
        // has one into the first-time flow. The catch therefore returns.
        owns = co_await CurrentAvatarService::hasAvatarHealingPointer(uid, data);
    } catch (...) {
        co_return;  // a failure of the avatar check stops silently
    }
    if (owns) co_return;
    if (data) qDebug().noquote() << "Background verify: owns no avatar, redirecting";
    try {
        replaceStackWith(QString::fromLatin1(AppRoutes::FirstTimeUserFlow));
    } catch (const std::exception &e) {
        qDebug().noquote() << "Background user verification failed (non-fatal): " + QString::fromUtf8(e.what());
    }
}

void RootView::didChangeAppLifecycleState(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::Resumed:
        UserActivityService::trackAppResumed();
        ContextSignalsService::instance().onAppResumed();
        AppStateService::markSessionActive();
        // With `this` as context, the timer is dropped if the object is destroyed within the two
        // seconds. Each resume starts its own timer, so two quick resumes give two checks.
        QTimer::singleShot(std::chrono::seconds(2), this, [] {
            platform::fireAndForget(PendingTakePrompt::check(), QStringLiteral("[MAIN] pending take"));
        });
        applySystemBarStyle();
        // A failed location update is ignored, so the Bluetooth restart after it still runs.
        try {
            LocationService::updateUserLocation();
        } catch (...) {
        }
        platform::fireAndForget(restartBluetoothConnectionInBackground(), QStringLiteral("[MAIN]"));
        break;
    case AppLifecycleState::Detached:
        UserActivityService::trackAppClosed();
        AppStateService::markSessionEnded();
        break;
    case AppLifecycleState::Paused:
        UserActivityService::trackAppBackgrounded();
        ContextSignalsService::instance().onAppBackgrounded();
        AppStateService::markBackgrounded();
        break;
    // Nothing to do here: lifecycleStatesOf() follows each of these with Paused, which does the
    // background bookkeeping.
    case AppLifecycleState::Inactive:
    case AppLifecycleState::Hidden:
        break;
    }
}

QCoro::Task<> RootView::restartBluetoothConnectionInBackground() {
    try {
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        const std::optional<QString> id = prefs.getString(QStringLiteral("bg_device_id"));
        const std::optional<QString> name = prefs.getString(QStringLiteral("bg_device_name"));
        // Returns before stopService(), so without a stored id and name a running service is left
        // as it is. An empty id counts as none, while an empty name is accepted.
        if (!id || id->isEmpty() || !name) co_return;
        // The device is set between the stop and the start, so the new run begins with its target
        // in place. A throw at one step skips the rest and is logged.
        co_await BackgroundService::stopService();
        co_await platform::sleep(std::chrono::seconds(1));
        co_await BackgroundService::setDeviceToConnect(*id, *name);
        co_await BackgroundService::startService();
    } catch (...) {
        qDebug().noquote() << "Error restarting background service: " + platform::errorText(std::current_exception());
    }
}

void RootView::didChangePlatformBrightness() {
    // tryFind() creates nothing, so a change that comes before the theme service is registered is
    // ignored.
    if (auto theme = Registry::instance().tryFind<AppThemeService>()) theme->onPlatformBrightnessChanged();
}

void RootView::didHaveMemoryPressure() {
    // The decoded pictures first: the pixmap cache and what each window keeps of unused ones.
    try {
        QPixmapCache::clear();
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (auto *quick = qobject_cast<QQuickWindow *>(window)) quick->releaseResources();
    } catch (...) {
    }
    // Kept apart from the block above, so a failure there does not stop the reels from being
    // released. On the "videos" tab the controllers are left alone.
    try {
        if (MainTabShell::currentTab() == QStringLiteral("videos")) return;
        if (auto reels = Registry::instance().tryFind<ReelsRepository>()) reels->disposeAllControllers();
    } catch (...) {
    }
}

// The destructor does not call this, so the owner has to await it before letting the object go.
QCoro::Task<> RootView::dispose() { co_await StoragePrefs::dispose(); }

} // namespace qh
