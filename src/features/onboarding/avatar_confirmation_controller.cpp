/*
 * Turns the flow controller's generation state into what the avatar screen shows, and runs the
 * screen's actions as coroutines. State and texts are computed on demand from the shared flow
 * controller; its signals end in refresh(), which emits changed() so that the view reads them
 * again. On opening, a stored task is resumed and the server is asked about it, then the watchdog
 * is switched on to ask again on later ticks. A coroutine can outlast the screen, so it checks
 * self, _shown or _flow before it uses members again after a wait.
 */
#include "features/onboarding/avatar_confirmation_controller.h"

#include "features/onboarding/first_time_flow_controller.h"
#include "features/onboarding/onboarding_permissions.h"
#include "features/onboarding/sign_in_routes.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/presence/avatar_gate.h"

namespace qh {

const QStringList &AvatarConfirmationController::creationLines() {
    static const QStringList lines{QStringLiteral("Infusing cosmic energy..."), QStringLiteral("Weaving your avatar DNA..."),
                                   QStringLiteral("Channeling the universe..."), QStringLiteral("Aligning the chakras..."),
                                   QStringLiteral("Summoning your alter ego...")};
    return lines;
}

AvatarConfirmationController::AvatarConfirmationController(QObject *parent) : QObject(parent) {
    // The shared pointer keeps the flow controller alive as long as this object, while _flow is
    // the guarded pointer that the methods test before use.
    _flowHold = FirstTimeFlowController::ensureRegistered();
    _flow = _flowHold.get();
    for (auto signal : {&FirstTimeFlowController::isGeneratingChanged, &FirstTimeFlowController::generationFailedChanged,
                        &FirstTimeFlowController::avatarResultChanged, &FirstTimeFlowController::answersChanged})
        connect(_flow.data(), signal, this, &AvatarConfirmationController::refresh);
}

AvatarConfirmationController::~AvatarConfirmationController() = default;

// Tested in order of priority: a failure hides an older success, and a success counts as ready
// only with a picture and a name. Success true with an image_url, no name in the result and a flow
// name of "Nova" is ready; with neither name it falls through to creating or waiting, as
// isGenerating() says.
QString AvatarConfirmationController::screenState() const {
    if (!_flow) return QStringLiteral("waiting");
    if (_flow->generationFailed()) return QStringLiteral("failed");
    const Json &result = _flow->avatarResult();
    const bool hasName = !json::string(result, "name").isEmpty() || !_flow->avatarName().isEmpty();
    if (json::isTrue(json::member(result, "success")) && json::present(result, "image_url") && hasName)
        return QStringLiteral("ready");
    if (_flow->isGenerating()) return QStringLiteral("creating");
    return QStringLiteral("waiting");
}

QString AvatarConfirmationController::title() const {
    const QString state = screenState();
    if (state == QLatin1String("creating")) return QStringLiteral("Creating your avatar...");
    // The name in the server's result wins; the flow's own covers a result that carries none.
    QString name = _flow ? json::string(_flow->avatarResult(), "name") : QString();
    if (name.isEmpty() && _flow) name = _flow->avatarName();
    return name.isEmpty() ? QStringLiteral("Your Avatar") : name;
}

QString AvatarConfirmationController::badgeText() const {
    if (screenState() == QLatin1String("ready")) return QStringLiteral("Avatar Created!");
    return creationLines().at(_lineIndex);
}

QString AvatarConfirmationController::description() const {
    const QString text = _flow ? json::string(_flow->avatarResult(), "description") : QString();
    return text.isEmpty() ? QStringLiteral("A unique cosmic entity ready to explore the infinite possibilities of the Quarnhold.") : text;
}

QString AvatarConfirmationController::imageUrl() const {
    return _flow && screenState() == QLatin1String("ready") ? json::string(_flow->avatarResult(), "image_url") : QString();
}

void AvatarConfirmationController::refresh() {
    const QString state = screenState();
    // The keyboard has nothing to rest on while the avatar is made: the wait is said once,
    // politely, as its status; the way in takes the keyboard when it is ready.
    if (state == QLatin1String("creating") && !std::exchange(_creatingSaid, true))
        platform::Navigator::instance().announcer().say(title());
    // The pulse, the line rotation and the first poll stop once; only Try Again polls again.
    if (_animating && (state == QLatin1String("ready") || state == QLatin1String("failed"))) _animating = _polling = false;
    emit changed();
}

void AvatarConfirmationController::open() {
    refresh();  // a screen that opens on the wait says it too
    platform::fireAndForget(resumeAndRecover(), QStringLiteral("[avatar-confirmation] recover"));
}

QCoro::Task<> AvatarConfirmationController::resumeAndRecover() {
    QPointer self(this);
    if (!_flow) co_return;
    // An execution id in memory means the task is known, so the stored record is read only without
    // one. With nothing to resume, the screen stays as it is and no watchdog is set.
    if (!_flow->executionId() || _flow->executionId()->isEmpty()) {
        auto resuming = _flow->checkAndResumePendingAvatarTask();
        if (!co_await std::move(resuming)) co_return;
    }
    if (!self || !_shown || !_flow) co_return;
    auto recovering = _flow->recoverPendingTaskFromServer();
    const QString status = co_await std::move(recovering);
    if (!self || !_shown) co_return;
    if (status == QLatin1String("not_found")) {
        SignInRoutes::replaceAll(QString::fromLatin1(SignInRoutes::FirstTimeUserFlow));
        co_return;
    }
    // Set for finished statuses too: the next watchdogCheck() sees the success or failure and
    // switches it off.
    _watchdog = true;
    emit changed();
}

void AvatarConfirmationController::pollTick() {
    if (_shown && _polling && _flow) _flow->pollAvatarStatus();
}

void AvatarConfirmationController::lineTick() {
    if (!_shown || !_animating) return;
    // Wraps after the last line: with five lines, index 4 gives (4 + 1) % 5 = 0, so badgeText()
    // stays in range.
    _lineIndex = (_lineIndex + 1) % int(creationLines().size());
    emit changed();
}

void AvatarConfirmationController::watchdogTick() {
    if (!_watchdog) return;
    platform::fireAndForget(watchdogCheck(), QStringLiteral("[avatar-confirmation] watchdog"));
}

QCoro::Task<> AvatarConfirmationController::watchdogCheck() {
    if (!_shown || !_flow || _flow->generationFailed() || json::isTrue(json::member(_flow->avatarResult(), "success"))) {
        _watchdog = false;
        emit changed();
        co_return;
    }
    if (!_flow->executionId() || _flow->executionId()->isEmpty()) co_return;
    // The status is not needed here, because the flow records the outcome itself and its signals
    // bring it to refresh().
    auto recovering = _flow->recoverPendingTaskFromServer();
    co_await std::move(recovering);
}

void AvatarConfirmationController::tryAgain() {
    platform::fireAndForget(runTryAgain(), QStringLiteral("[avatar-confirmation] try again"));
}

void AvatarConfirmationController::useDrawnPortrait() {
    if (_flow) _flow->dropPhoto();
    tryAgain();
}

// The stored task must be deleted before the new start, or startAvatarGenerationEarly() would find
// and resume it instead of making a new one. The watchdog is off meanwhile, as there is no new id
// to ask about yet.
QCoro::Task<> AvatarConfirmationController::runTryAgain() {
    QPointer self(this);
    if (!_flow) co_return;
    _flow->resetGenerationState();
    auto clearing = _flow->clearPendingAvatarTask();
    co_await std::move(clearing);
    if (!self || !_flow) co_return;
    _polling = true;
    emit pollRestarted();
    _watchdog = false;
    // Set before the request, so that the screen shows creating while the start is under way; the
    // reset had left it at waiting.
    _flow->setGenerating(true);
    emit changed();
    auto starting = _flow->startAvatarGenerationEarly();
    co_await std::move(starting);
    if (!self || !_shown) co_return;
    _watchdog = true;
    emit changed();
}

void AvatarConfirmationController::startOver() {
    platform::fireAndForget(runStartOver(), QStringLiteral("[avatar-confirmation] start over"));
}

QCoro::Task<> AvatarConfirmationController::runStartOver() {
    if (!_flow) co_return;
    _flow->resetGenerationState();
    auto clearing = _flow->clearPendingAvatarTask();
    co_await std::move(clearing);
    SignInRoutes::replaceAll(QString::fromLatin1(SignInRoutes::FirstTimeUserFlow));
}

void AvatarConfirmationController::continueToApp() {
    platform::fireAndForget(runContinue(), QStringLiteral("[avatar-confirmation] continue"));
}

QCoro::Task<> AvatarConfirmationController::runContinue() {
    QPointer self(this);
    if (_completing || !_flow) co_return;
    // Set before the first wait, so a second tap during it returns above.
    _completing = true;
    auto completing = _flow->completeOnboarding();
    co_await std::move(completing);
    auto gating = AvatarGate::ensureAvatar();
    // A false answer from the gate keeps the person on this screen.
    if (!co_await std::move(gating)) co_return;
    SignInRoutes::replaceAll(OnboardingPermissions::isDue() ? QString::fromLatin1(SignInRoutes::OnboardingPermissions)
                                                            : SignInRoutes::appHome());
}

} // namespace qh
