/*
 * Backs a settings page: switches for the journal lock, hidden entries and posting review, links
 * to the website, a watch face request and signing out. The switches are stored by services, and
 * the page is told through changed() once a write has finished. Signing out runs the registered
 * steps and can stop midway to ask about changes not yet sent: askAboutUnsent parks the coroutine
 * on a shared slot until answerUnsent, or the destructor, fills it.
 */
#include "features/settings/settings_controller.h"

#include <QDesktopServices>
#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/cloud/db/cloud_db.h"
#include "features/settings/sign_out_sequence.h"
#include "platform/async/fire_and_forget.h"
#include "services/health/health_service.h"
#include "services/watch/watch_services.h"
#include "services/posts/posting_review_policy_service.h"
#include "services/privacy/journal_privacy_service.h"
#include "kit/controls/custom_toast.h"

namespace qh {

SettingsController::SettingsController(QObject *parent) : QObject(parent) {
    // The lock and reveal getters read the service directly and keep no copy, so its revisions
    // have to be passed on for the page to read them again.
    connect(&JournalPrivacyService::to(), &JournalPrivacyService::revisionChanged, this, &SettingsController::changed);
    // There may be no database; the unsent count then keeps its initial value and nothing is
    // watched.
    if (platform::cloud::CloudDb *db = AppCloud::db()) {
        _unsentNow = db->unsentWriteCount();
        // The callback holds a QPointer because it may be called after the page has gone. A count
        // equal to the one held emits nothing, which spares the page needless updates.
        _unsentWatch = db->onUnsentChanged([self = QPointer(this)](int waiting) {
            if (!self || self->_unsentNow == waiting) return;
            self->_unsentNow = waiting;
            emit self->changed();
        });
    }
}

QList<int> SettingsController::brightnessOrder() { return {0, 2, 1}; }

// The path is appended as it is, with no separator added, so it has to fit the end of the
// configured origin.
QUrl SettingsController::websitePage(const QString &path) { return QUrl(EnvConfig::websiteOrigin() + path); }

bool SettingsController::lockEnabled() const { return JournalPrivacyService::to().lockInEffect(); }

bool SettingsController::lockAvailable() const { return JournalPrivacyService::to().canAuthenticate(); }

bool SettingsController::healthListed() const { return HealthService::instance().hasStore(); }

bool SettingsController::revealHidden() const { return JournalPrivacyService::to().revealHidden(); }

// Uses the same test as lockAvailable, so the explanation and the availability of the switch
// agree.
QString SettingsController::lockJournalSubtitle() const {
    return JournalPrivacyService::to().canAuthenticate() ? LockJournalText : NoLoginPassword;
}

void SettingsController::start() { platform::fireAndForget(_loadPostReview(), QStringLiteral("[settings] review policy")); }

QCoro::Task<> SettingsController::_loadPostReview() {
    QPointer self(this);
    const bool required = co_await PostingReviewPolicyService::isReviewRequired();
    if (!self) co_return;
    _postReview = required;
    // Emitted even if the value is the same, as this is the first reading from the service.
    emit changed();
}

void SettingsController::setPostReview(bool required) {
    platform::fireAndForget(_setPostReview(required), QStringLiteral("[settings] review policy"));
}

QCoro::Task<> SettingsController::_setPostReview(bool required) {
    QPointer self(this);
    try {
        co_await PostingReviewPolicyService::setReviewRequired(required);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[settings] review policy not stored: " + QString::fromUtf8(e.what());
        // The switch value is left alone when storing fails, since nothing new is known to be in
        // force.
        co_return;
    }
    // The switch shows what was stored, read back: nobody signed in stores nothing.
    const bool stored = co_await PostingReviewPolicyService::isReviewRequired();
    if (!self) co_return;
    _postReview = stored;
    emit changed();
    // Confirmed only when the value read back is the one asked for; otherwise the switch shows the
    // stored value without a message.
    if (stored == required) showBottomSnackbar(required ? ReviewOn : ReviewOff, QStringLiteral("Posting Review"));
}

void SettingsController::setLockEnabled(bool enabled) {
    QPointer self(this);
    platform::fireAndForget(
        [](QPointer<SettingsController> self, bool enabled) -> QCoro::Task<> {
            co_await JournalPrivacyService::to().setLockEnabled(enabled);
            if (self) emit self->changed();
        }(self, enabled),
        QStringLiteral("[settings] journal lock"));
}

void SettingsController::setRevealHidden(bool reveal) {
    QPointer self(this);
    platform::fireAndForget(
        [](QPointer<SettingsController> self, bool reveal) -> QCoro::Task<> {
            co_await JournalPrivacyService::to().setRevealHidden(reveal);
            if (self) emit self->changed();
        }(self, reveal),
        QStringLiteral("[settings] reveal hidden"));
}

void SettingsController::openLink(const QString &path) {
    const QUrl url = websitePage(path);
    // The page opens in another window, often behind this one: say where it went, or the press
    // looks as if it did nothing.
    if (QDesktopServices::openUrl(url)) showBottomSnackbar(OpenedInBrowser + url.toString(), QString());
    else showBottomSnackbar(CouldNotLaunch + url.toString(), QString());
}

void SettingsController::signOut() {
    // A second press while signing out is ignored, so the steps are not run twice at once.
    if (_signingOut) return;
    platform::fireAndForget(_signOut(), QStringLiteral("[settings] sign-out"));
}

// Filling the slot also lets the coroutine waiting in askAboutUnsent finish; it would otherwise
// stay suspended with nobody left to answer.
SettingsController::~SettingsController() {
    // A question left open keeps the changes: nothing is dropped unasked.
    if (_unsentAnswer) _unsentAnswer->setValue(false);
}

// Zero or less means everything has been sent. One has its own sentence because the wording
// changes beyond the number.
QString SettingsController::logoutTextFor(int waiting) {
    if (waiting <= 0) return JournalsSaved;
    if (waiting == 1)
        return QStringLiteral("1 change hasn't reached your account yet. Logging out sends it first, or keeps it on this "
                              "computer for the next time you log in here.");
    return QStringLiteral("%1 changes haven't reached your account yet. Logging out sends them first, or keeps them on this "
                          "computer for the next time you log in here.")
        .arg(waiting);
}

// Expects a count of at least one: unlike logoutTextFor, it has no wording for nothing waiting.
QString SettingsController::unsentQuestionFor(int waiting) {
    if (waiting == 1)
        return QStringLiteral("1 change hasn't reached your account yet: the server can't be reached right now. Wait for it, "
                              "or keep it on this computer and it goes to your account the next time you log in here.");
    return QStringLiteral("%1 changes haven't reached your account yet: the server can't be reached right now. Wait for them, "
                          "or keep them on this computer and they go to your account the next time you log in here.")
        .arg(waiting);
}

void SettingsController::answerUnsent(bool keepWaiting) {
    if (!_unsentAnswer) return;
    // The slot is taken out and the state cleared before the value is set, because setting it may
    // resume the sign-out straight away, and that may ask again. Clearing afterwards would wipe
    // the new question. A second press finds no slot and does nothing.
    auto answer = std::exchange(_unsentAnswer, nullptr);
    _unsentWaiting = 0;
    emit changed();
    answer->setValue(keepWaiting);
}

// Wraps the sending step to show that it is running. The sending goes on if the page is closed,
// and the count still waiting is returned either way.
QCoro::Task<int> SettingsController::sendingUnsent(QPointer<SettingsController> self, std::function<QCoro::Task<int>()> send) {
    if (self) {
        self->_sendingUnsent = true;
        emit self->changed();
    }
    const int waiting = co_await send();
    if (self) {
        self->_sendingUnsent = false;
        emit self->changed();
    }
    co_return waiting;
}

QCoro::Task<bool> SettingsController::askAboutUnsent(QPointer<SettingsController> self, int waiting) {
    // With no page there is nobody to ask, so the answer is the same as the destructor's: stop
    // waiting and keep the changes.
    if (!self) co_return false;
    auto answer = std::make_shared<platform::ResultSlot<bool>>();
    self->_unsentAnswer = answer;
    self->_unsentWaiting = waiting;
    emit self->changed();
    co_return co_await answer->take();
}

QCoro::Task<> SettingsController::_signOut() {
    const SignOutSequence::Steps *registered = SignOutSequence::registered();
    // Returns before the signing-out flag is set, so the page does not get stuck in that state.
    if (!registered) {
        qDebug().noquote() << "[settings] no sign-out steps registered";
        co_return;
    }
    QPointer self(this);
    _signingOut = true;
    emit changed();
    // A copy, so that wrapping the sending step below does not alter the registered steps for the
    // next sign-out.
    SignOutSequence::Steps steps = *registered;
    // Wrapped only if present: a wrapper around an empty function would look like a real step and
    // throw when called.
    if (steps.sendUnsent) steps.sendUnsent = [self, send = steps.sendUnsent] { return sendingUnsent(self, send); };
    SignOutSequence::AskAboutUnsent ask = [self](int waiting) { return askAboutUnsent(self, waiting); };
    QCoro::Task<bool> running = SignOutSequence::run(std::move(steps), std::move(ask));
    const bool ok = co_await std::move(running);
    if (!self) co_return;
    // Cleared before the result is announced, so whoever handles signOutFinished already sees the
    // sign-out as ended, and a failed one can be tried again.
    _signingOut = false;
    emit changed();
    emit signOutFinished(ok);
}

void SettingsController::addWatchFace() {
    platform::fireAndForget([]() -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> adding = WatchFaceService::addFace();
        const std::optional<QString> failure = co_await std::move(adding);
        // The service returns a text only when something went wrong; without one, no message is
        // shown here.
        if (failure) showBottomSnackbar(*failure, QStringLiteral("Apple Watch"));
    }(), QStringLiteral("[settings] watch face"));
}

} // namespace qh
