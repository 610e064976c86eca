/*
 * Switches dictation on and off for one text box and reports how long it was used. start() asks
 * for the microphone, turns the switch on and starts the session; stop(), discard() and a fatal
 * error turn it off, as does onSessionChanged() when the session ends by itself. These ends call
 * track() to report the time. start() and stop() hold the session by shared_ptr and check a
 * QPointer after waiting, because the box may go away meanwhile.
 */
#include "services/speech/dictation_toggle.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "platform/time/clock.h"
#include "services/speech/dictation_session.h"
#include "services/speech/mic_permission.h"
#include "services/speech/voice_stt.h"
#include "services/activity/user_activity_service.h"

namespace qh {

DictationToggle::DictationToggle(std::shared_ptr<DictationTarget> field, ErrorCallback onError, QObject *parent,
                                 std::shared_ptr<SpeechToText> engine)
    : QObject(parent), _onError(std::move(onError)) {
    auto stt = std::make_shared<VoiceStt>(engine ? std::move(engine) : SpeechToText::shared());
    // The session can outlive this object while a coroutine holds it, so its callbacks go through
    // a guarded pointer.
    QPointer self(this);
    _session = std::make_shared<DictationSession>(
        std::move(stt), std::move(field),
        [self] {
            if (self) self->onSessionChanged();
        },
        [self](const QString &message) {
            if (self) self->onFatal(message);
        });
}

DictationToggle::~DictationToggle() {
    // Set first, because discard() calls back into onSessionChanged(), which must not emit from a
    // destructor.
    _disposed = true;
    _session->discard();
}

void DictationToggle::notify() {
    if (!_disposed) emit changed();
}

QCoro::Task<> DictationToggle::start() {
    if (_listening || _starting || _disposed) co_return;
    QPointer self(this);
    std::shared_ptr<DictationSession> session = _session;
    _starting = true;
    auto asking = MicPermission::request();
    co_await std::move(asking);
    if (!self) co_return;
    // The switch shows on while the engine is still starting; a failed start turns it off again
    // below.
    _listening = true;
    _startedAt = platform::now();
    notify();
    auto starting = session->start();
    const bool started = co_await std::move(starting);
    if (!self) co_return;
    _starting = false;
    // stop() on a session that is not yet active returns without effect, so the stop is repeated
    // here once the session has started.
    if (started && !_listening) {
        // Stopped while the engine was still starting.
        auto stopping = session->stop();
        co_await std::move(stopping);
        if (self) track();
        co_return;
    }
    if (started) {
        platform::fireAndForget(UserActivityService::trackVoiceRecordingStarted(), QStringLiteral("[dictation] started"));
        co_return;
    }
    _listening = false;
    _startedAt.reset();
    notify();
    if (_onError) _onError(unavailableMessage());
}

QCoro::Task<> DictationToggle::stop() {
    // With the switch already off, a call during the final wait still goes through and waits for
    // the same stop.
    if (!_listening && !_session->isFinishingStop()) co_return;
    QPointer self(this);
    std::shared_ptr<DictationSession> session = _session;
    _listening = false;
    notify();
    auto stopping = session->stop();
    co_await std::move(stopping);
    if (!self) co_return;
    track();
    notify();
}

QCoro::Task<> DictationToggle::toggle() {
    if (_listening) {
        auto stopping = stop();
        co_await std::move(stopping);
    } else {
        auto starting = start();
        co_await std::move(starting);
    }
}

void DictationToggle::discard() {
    if (!_listening && !_session->isFinishingStop()) return;
    _listening = false;
    _session->discard();
    track();
    notify();
}

void DictationToggle::dispose() {
    // Runs before _disposed is set, so listeners still hear that listening ended.
    discard();
    _disposed = true;
}

void DictationToggle::requestToggle() { platform::fireAndForget(toggle(), QStringLiteral("[dictation] toggle")); }
void DictationToggle::requestStop() { platform::fireAndForget(stop(), QStringLiteral("[dictation] stop")); }

// During start() the switch is on before the session is active; _starting keeps that from being
// taken as an end.
void DictationToggle::onSessionChanged() {
    // Listening ended on the engine's side (its time limit, another box took the engine): the
    // switch goes off with it.
    if (_listening && !_starting && !_session->isListening() && !_session->isFinishingStop()) {
        _listening = false;
        track();
    }
    notify();
}

void DictationToggle::onFatal(const QString &message) {
    _listening = false;
    track();
    notify();
    if (_onError) _onError(message);
}

// Reports whole seconds, so 7.9 s counts as 7. Clearing _startedAt makes a second call for the
// same recording do nothing, for instance when discard() interrupts a stop().
void DictationToggle::track() {
    if (!_startedAt) return;
    const qint64 seconds = (platform::now().micros() - _startedAt->micros()) / 1'000'000;
    _startedAt.reset();
    platform::fireAndForget(UserActivityService::trackVoiceRecordingUsed(seconds), QStringLiteral("[dictation] used"));
}

} // namespace qh
