/*
 * Chooses the screen that follows the splash and replaces the navigation stack with it. A cold
 * start resolves the user, gathers facts from the user document, lets decide turn them into a
 * FirstScreen and waits out the minimum splash time. A warm start with a signed-in user skips all
 * of that and opens the workspace. The choice is handed over in _destination, which has to be set
 * before the stack is replaced. Ordinary exceptions on the way are turned into a destination, so
 * that the splash still ends in a screen.
 */
#include "app/splash_controller.h"

#include <QPointer>
#include <QTimer>

#include "base/cloud/app_cloud.h"
#include "app/app_bindings.h"
#include "app/app_routes.h"
#include "app/auth_wait.h"
#include "base/state/app_state_service.h"
#include "shell/desktop_entry.h"
#include "services/auth/desktop_session_store.h"
#include "services/auth/device_auth_loopback.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/log/output.h"
#include "platform/log/startup_trace.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/avatar/current_avatar_service.h"
#include "services/location/location_service.h"
#include "services/notification/notification_service.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudUser;
using platform::cloud::CloudValue;
using platform::cloud::DocumentSnapshot;
using platform::log::print;

namespace {

QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
QString splashWhat(const std::exception &e) { return QString::fromUtf8(e.what()); }

// An exception thrown by the call stops here. Let through, it would reach the handler in
// _checkUserAndSetDestination and make a document that was read well count as Unreadable.
void startLocationUpdate() {
    try {
        LocationService::updateUserLocation();
    } catch (const std::exception &e) {
        print(QStringLiteral("Error updating location on app launch: ") + splashWhat(e));
    }
}

} // namespace

SplashController::SplashController() = default;
SplashController::~SplashController() = default;

void SplashController::onInit() {
    // Taken before the work is queued, so the time spent waiting for the event loop counts towards
    // the minimum splash time.
    _splashStartTime = platform::now();
    // Started from the event loop: the decision may replace the route stack, which must not
    // happen inside the navigation that is opening the splash.
    QTimer::singleShot(0, this, [this] { platform::fireAndForget(run(), QStringLiteral("[splash]")); });
}

void SplashController::onClose() {}

QCoro::Task<> SplashController::run() {
    // Makes run one-shot: a second call returns at once, even while the first is still suspended.
    // _done is set only when the first has finished.
    if (_started) co_return;
    _started = true;
    // Navigating removes the splash page and this controller with it: keep it alive until done.
    const std::shared_ptr<SplashController> keep = weak_from_this().lock();
    // Covers a run started without onInit. A default timestamp would make the elapsed time
    // enormous and cancel the minimum.
    if (_splashStartTime == platform::Timestamp()) _splashStartTime = platform::now();
    // Both branches clear isColdStart before they navigate, so a later splash in the same process
    // takes the warm path unless something sets it again.
    if (AppStateService::state().isColdStart) {
        print(QStringLiteral("Cold start detected - showing splash"));
        co_await _determineDestination();
        co_await _navigateWhenReady(false);
    } else {
        co_await _handleWarmStart();
    }
    _done = true;
}

// Works on the facts alone, without reading or changing any state. An ownsAvatar that is not set
// counts as false. For example, a document with data, onboardingComplete true, hasAvatar false,
// ownsAvatar unset and a pending task gives AvatarConfirmation; without the task it gives
// FirstTimeUserFlow.
FirstScreen SplashController::decide(const SplashFacts &facts) {
    using Doc = SplashFacts::UserDoc;
    if (!facts.signedIn) return FirstScreen::Onboarding;
    switch (facts.doc) {
    case Doc::Unreadable:
        // The other facts are not consulted here, since after a failed read they may be
        // incomplete.
        return FirstScreen::Workspace;
    case Doc::Missing:
    case Doc::WithoutData:
        return facts.ownsAvatar.value_or(false) ? FirstScreen::Workspace : FirstScreen::FirstTimeUserFlow;
    case Doc::WithData:
        if (facts.onboardingComplete && facts.hasAvatar) return FirstScreen::Workspace;
        if (facts.ownsAvatar.value_or(false)) return FirstScreen::Workspace;
        return facts.hasPendingTask ? FirstScreen::AvatarConfirmation : FirstScreen::FirstTimeUserFlow;
    }
    // Reached only by a doc value that has no case above.
    return FirstScreen::WelcomeLogin;
}

// True in the cases where decide goes on to consult ownsAvatar, so that the lookup is made only
// when its answer matters. A change to the conditions in decide has to be matched here.
bool SplashController::needsAvatarRepair(const SplashFacts &facts) {
    using Doc = SplashFacts::UserDoc;
    if (!facts.signedIn || facts.doc == Doc::Unreadable) return false;
    if (facts.doc == Doc::WithData) return !(facts.onboardingComplete && facts.hasAvatar);
    return true;
}

void SplashController::readUserDoc(const CloudMap &data, SplashFacts &facts) {
    facts.onboardingComplete = data.value(QStringLiteral("onboardingComplete")).toBool();
    const CloudValue current = data.value(QStringLiteral("currentAvatar"));
    // A currentAvatar map without an id, or with a null one, is no avatar. An empty id still
    // counts, whereas an empty executionId below does not count as a pending task.
    facts.hasAvatar = current.isMap() && current.toMap().find(QStringLiteral("id"))
                      && !current.toMap().find(QStringLiteral("id"))->isNull();
    const CloudValue pending = data.value(QStringLiteral("pendingAvatarTask"));
    const CloudValue *execution = pending.isMap() ? pending.toMap().find(QStringLiteral("executionId")) : nullptr;
    facts.hasPendingTask = execution && !execution->isNull() && !execution->toString().isEmpty();
}

std::chrono::milliseconds SplashController::minimumSplashTime(bool warm, bool storedTap) {
    // A stored tap wins over both minimums: whoever opened the application from a notification is
    // not held on the splash.
    if (storedTap) return std::chrono::milliseconds(0);
    return warm ? WarmMinimum : ColdMinimum;
}

// The starting content of a user document. Without a user, or without an email, the email is an
// empty string, and emailVerified is false without a user. Since onboardingComplete is false, a
// later start that reads this document looks for an owned avatar before it picks the screen.
CloudMap SplashController::recoverableUserDocument(const QString &uid, const std::optional<CloudUser> &user) {
    return CloudMap{
        {QStringLiteral("uid"), CloudValue(uid)},
        {QStringLiteral("email"), CloudValue(user && user->email ? *user->email : QString())},
        {QStringLiteral("mobileNo"), CloudValue(QString())},
        {QStringLiteral("role"), CloudValue(QStringLiteral("user"))},
        {QStringLiteral("profile"), CloudValue(CloudMap{{QStringLiteral("profile_image"), CloudValue(QString())},
                                                        {QStringLiteral("full_name"), CloudValue(QString())},
                                                        {QStringLiteral("description"), CloudValue(QString())}})},
        {QStringLiteral("entries"), CloudValue(platform::cloud::CloudArray{})},
        {QStringLiteral("chats"), CloudValue(platform::cloud::CloudArray{})},
        {QStringLiteral("session"), CloudValue(1)},
        {QStringLiteral("Stage"), CloudValue(1)},
        {QStringLiteral("prompts"), CloudValue(0)},
        {QStringLiteral("prefs"), CloudValue(platform::cloud::CloudArray{})},
        {QStringLiteral("onboardingComplete"), CloudValue(false)},
        {QStringLiteral("emailVerified"), CloudValue(user ? user->emailVerified : false)},
        {QStringLiteral("createdAt"), CloudValue::serverTimestamp()},
        {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()},
    };
}

// The merge keeps fields that are not named in the map but overwrites those that are, so calling
// this on a filled document would reset onboardingComplete, entries and chats. The caller does so
// only for a missing or empty document. The uid is taken by value because a reference could dangle
// once the coroutine suspends.
QCoro::Task<> SplashController::ensureRecoverableUserDocument(QString uid) {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("the cloud database is not open");
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    const std::optional<CloudUser> user = auth ? auth->currentUser() : std::nullopt;
    const auto ref = db->doc(QStringLiteral("users/%1").arg(uid));
    CloudMap document = recoverableUserDocument(uid, user);
    const platform::cloud::SetOptions merge{true};
    co_await ref.set(std::move(document), merge);
}

QString SplashController::routeOf(FirstScreen screen) {
    switch (screen) {
    // An empty route is nothing to navigate to; _navigateWhenReady swaps None for WelcomeLogin
    // before it gets here.
    case FirstScreen::None: return {};
    case FirstScreen::WelcomeLogin: return QString::fromLatin1(AppRoutes::WelcomeLogin);
    case FirstScreen::Onboarding: return QString::fromLatin1(AppRoutes::Onboarding);
    case FirstScreen::FirstTimeUserFlow: return QString::fromLatin1(AppRoutes::FirstTimeUserFlow);
    case FirstScreen::AvatarConfirmation: return QString::fromLatin1(AppRoutes::AvatarConfirmation);
    case FirstScreen::Workspace: return DesktopEntry::homeScreenOrNull();
    }
    return {};
}

QCoro::Task<> SplashController::_determineDestination() {
    try {
        const std::optional<CloudUser> user = co_await _resolveUser();
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        // Written once, on the first start that gets this far, whether or not a user was found.
        // The choice of screen does not depend on it.
        if (!prefs.containsKey(QStringLiteral("app_initialized"))) prefs.setBool(QStringLiteral("app_initialized"), true);
        if (!user) {
            _destination = FirstScreen::Onboarding;
        } else {
            co_await _checkUserAndSetDestination(user->uid);
        }
    } catch (const std::exception &e) {
        print(QStringLiteral("Error determining destination: ") + splashWhat(e));
        // Reached when resolving the user or the preferences fails. Failures while reading the
        // user document are handled in _checkUserAndSetDestination and lead to the workspace
        // instead.
        _destination = FirstScreen::WelcomeLogin;
    }
}

// Tries the cheapest source first: the user already present, then one that appears within
// AuthRestoreWait, then the stored desktop session. The wait comes before the session restore, so
// a sign-in that the authentication restores by itself needs no token exchange.
QCoro::Task<std::optional<CloudUser>> SplashController::_resolveUser() {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (auth && auth->currentUser()) co_return auth->currentUser();
    // Marked so that a start's own time can be read apart from the time given a stored sign-in.
    platform::log::startupMark(QStringLiteral("sign-in wait begin"));
    std::optional<CloudUser> user = co_await AuthWait::firstUser(auth, AuthRestoreWait);
    platform::log::startupMark(QStringLiteral("sign-in wait end"));
    if (user) co_return user;
    user = co_await _restoreDesktopSession();
    if (user) co_return user;
    // Read again after the waits, so a user who signed in meanwhile by another way is still found.
    auth = AppCloud::auth();
    co_return auth ? auth->currentUser() : std::nullopt;
}

// Exchanges the stored token for a custom token and signs in with that. No token, an empty one, a
// refresh without a result and a failure all give nullopt, which the caller takes as no session.
QCoro::Task<std::optional<CloudUser>> SplashController::_restoreDesktopSession() {
    bool revoked = false;
    try {
        const std::optional<QString> token = co_await DesktopSessionStore::read();
        if (!token || token->isEmpty()) co_return std::nullopt;
        const std::optional<QString> custom = co_await DeviceAuthLoopback::refresh(*token);
        if (!custom) co_return std::nullopt;
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth) throw std::runtime_error("the cloud authentication is not open");
        const platform::cloud::SignInResult result = co_await auth->signInWithCustomToken(*custom);
        print(QStringLiteral("Desktop session restored silently for ") + result.user.uid);
        co_return result.user;
    } catch (const SessionRevoked &) {
        // C++ does not allow co_await inside a catch handler, so the revocation is only noted here
        // and the store is cleared after the try block.
        revoked = true;
    } catch (const std::exception &e) {
        // The stored token is kept after other failures, such as a lost network, so the next start
        // can try it again.
        print(QStringLiteral("Desktop session restore failed: ") + splashWhat(e));
    }
    if (revoked) co_await DesktopSessionStore::clear();
    co_return std::nullopt;
}

QCoro::Task<> SplashController::_checkUserAndSetDestination(QString uid) {
    using Doc = SplashFacts::UserDoc;
    SplashFacts facts;
    facts.signedIn = true;
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        const auto ref = db->doc(QStringLiteral("users/%1").arg(uid));
        std::optional<DocumentSnapshot> snapshot;
        try {
            DocumentSnapshot cached = co_await ref.get(platform::cloud::Source::Cache);
            // A cached snapshot saying that the document does not exist is not taken as an answer.
            // Accepting it would write the recovery document over one that may exist on the
            // server.
            if (cached.exists()) snapshot = std::move(cached);
        } catch (...) {
            // A cache miss: read again from the server below.
        }
        if (!snapshot) {
            auto read = ref.get(platform::cloud::Source::Default);
            // Bounded by UserDocTimeout, so a slow network cannot hold the splash here
            // indefinitely.
            snapshot = co_await platform::withTimeout(std::move(read), UserDocTimeout);
        }

        // A missing document and an empty one are recovered alike; the difference shows only in
        // facts.doc and the log.
        if (!snapshot->exists() || snapshot->data().isEmpty()) {
            facts.doc = snapshot->exists() ? Doc::WithoutData : Doc::Missing;
            // If this write throws, the outer handler picks the workspace. If the avatar lookup
            // after it throws, owns stays false and the person goes to the first-time flow.
            co_await ensureRecoverableUserDocument(uid);
            bool owns = false;
            try {
                owns = co_await CurrentAvatarService::hasAvatarHealingPointer(uid, std::nullopt);
            } catch (...) {
            }
            facts.ownsAvatar = owns;
            _destination = decide(facts);
            if (_destination == FirstScreen::Workspace) AppStateService::getLastScreen();
            print(facts.doc == Doc::Missing
                      ? QStringLiteral("Document %1 was missing; recovered doc, ownsAvatar=%2.").arg(uid, flag(owns))
                      : QStringLiteral("User data was null; recovered doc, ownsAvatar=%1.").arg(flag(owns)));
            co_return;
        }

        facts.doc = Doc::WithData;
        const CloudMap data = snapshot->data();
        readUserDoc(data, facts);
        // The document alone proves a finished onboarding and an avatar, so decide returns
        // Workspace without ownsAvatar and the lookup is spared.
        if (!needsAvatarRepair(facts)) {
            startLocationUpdate();
            print(QStringLiteral("Restoring last screen: ") + AppStateService::getLastScreen());
            _destination = decide(facts);
            co_return;
        }
        try {
            facts.ownsAvatar = co_await CurrentAvatarService::hasAvatarHealingPointer(uid, data);
        } catch (...) {
            // Unset means unknown, which decide treats as not owned. With onboardingComplete true,
            // no avatar in the document, a failed lookup and no pending task, the result is
            // FirstTimeUserFlow.
            facts.ownsAvatar.reset();
        }
        _destination = decide(facts);
        if (_destination == FirstScreen::Workspace) {
            startLocationUpdate();
            AppStateService::getLastScreen();
            co_return;
        }
        print(QStringLiteral("User needs onboarding/avatar. onboardingComplete=%1 hasAvatar=%2 hasPendingTask=%3")
                  .arg(flag(facts.onboardingComplete), flag(facts.hasAvatar), flag(facts.hasPendingTask)));
        if (_destination == FirstScreen::AvatarConfirmation) {
            platform::Registry &registry = platform::Registry::instance();
            // Registered before the confirmation screen is opened. A controller that is already
            // there is kept, together with what it holds.
            if (!registry.isRegistered<FirstTimeFlowController>()) registry.put(std::make_shared<FirstTimeFlowController>());
        }
    } catch (const std::exception &e) {
        // A slow or failing network keeps a signed-in person on the workspace.
        facts.doc = Doc::Unreadable;
        AppStateService::getLastScreen();
        // Unreadable overrides whatever was gathered before the failure: with signedIn true,
        // decide returns Workspace even if the document had already been read as unfinished.
        _destination = decide(facts);
        print(QStringLiteral("Error occurred while checking user data (kept session): ") + splashWhat(e));
    }
}

QCoro::Task<> SplashController::_handleWarmStart() {
    print(QStringLiteral("Warm start detected - fast path navigation"));
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    // Without a current user there is nothing to restore, so the full decision runs as on a cold
    // start, but with the warm minimum.
    if (!auth || !auth->currentUser()) {
        co_await _determineDestination();
        co_await _navigateWhenReady(true);
        co_return;
    }
    print(QStringLiteral("Warm start: restoring screen: ") + AppStateService::getLastScreen());
    // The user document is not read and no minimum time is waited for on this path.
    _destination = FirstScreen::Workspace;
    AppStateService::state().isColdStart = false;
    AppStateService::markSessionActive();
    NotificationService::instance().markStartupNavigationComplete();
    replaceStack(_destination);
    // Comes after the stack is replaced: a page opened for a notification earlier would be removed
    // by the replacement.
    NotificationService::instance().checkPendingNavigationWithRetry();
}

QCoro::Task<> SplashController::_navigateWhenReady(bool warm) {
    // The pending tap is looked up once, before the wait, so one that arrives during the sleep
    // does not shorten it.
    const auto minimum = std::chrono::duration_cast<platform::Micros>(
        minimumSplashTime(warm, NotificationService::instance().hasPendingNavigation()));
    const platform::Micros elapsed((platform::now().micros() - _splashStartTime.micros()));
    // Only the remainder is waited for: with a minimum of 1000 ms and 400 ms already spent on the
    // decision, the sleep lasts 600 ms. A decision slower than the minimum adds no wait.
    if (elapsed < minimum) {
        // Marked, as the sign-in wait is, so that a start's own time can be read apart.
        platform::log::startupMark(QStringLiteral("splash minimum begin"));
        co_await platform::sleep(minimum - elapsed);
        platform::log::startupMark(QStringLiteral("splash minimum end"));
    }
    AppStateService::state().isColdStart = false;
    AppStateService::markSessionActive();
    NotificationService::instance().markStartupNavigationComplete();
    replaceStack(_destination == FirstScreen::None ? FirstScreen::WelcomeLogin : _destination);
    NotificationService::instance().checkPendingNavigationWithRetry();
}

void SplashController::replaceStack(FirstScreen screen) {
    platform::Navigator::instance().replaceAll(routeOf(screen), {}, &AppBindings::dependencies);
}

} // namespace qh
