/*
 * Runs voice dictation into the journal draft. A session made on first use edits the text through
 * a small target object and reports changes and fatal errors back through guarded callbacks.
 * Starting and stopping are coroutines, so toggleRecording checks after each wait that the
 * controller still exists before it touches a member. _dictationStartedAt marks a recording whose
 * length is still to be tracked; whichever end comes first empties it, so one recording is counted
 * once.
 */
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include "features/home/home_controller.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/speech/dictation_messages.h"
#include "services/speech/dictation_session.h"
#include "services/speech/dictation_target.h"
#include "services/speech/mic_permission.h"
#include "services/speech/speech_to_text.h"
#include "services/speech/voice_stt.h"
#include "services/activity/user_activity_service.h"

namespace qh {

namespace {

// The journal input as dictation sees it. Once the controller has closed (a sign-out), no
// word reaches the draft that the next person will see.
class JournalDictationTarget final : public DictationTarget {
public:
    explicit JournalDictationTarget(HomeController *home) : _home(home) {}
    QString text() const override { return _home ? _home->journalText() : QString(); }
    int cursor() const override { return _home ? _home->journalCursor() : -1; }
    void setText(const QString &text, int cursor) override {
        if (!_home || _home->isClosed()) return;
        _home->setJournalText(text);
        _home->setJournalCursor(cursor);
    }

private:
    QPointer<HomeController> _home;
};

} // namespace

DictationSession &HomeController::dictation() {
    if (!_dictation) {
        if (!_voiceStt) _voiceStt = VoiceStt::onSharedEngine();
        QPointer<HomeController> self(this);
        // The callbacks hold a QPointer, not this: toggleRecording and settleDictation keep their
        // own shared_ptr across a wait, so the session can outlive the controller.
        _dictation = std::make_shared<DictationSession>(
            _voiceStt, std::make_shared<JournalDictationTarget>(this),
            [self] {
                if (self) self->_onDictationChanged();
            },
            [self](const QString &message) {
                if (self) self->_onDictationFatal(message);
            },
            QStringLiteral("en_US"));
    }
    return *_dictation;
}

QCoro::Task<> HomeController::requestMicrophonePermission() {
    auto asking = MicPermission::request();
    co_await std::move(asking);
}

QCoro::Task<> HomeController::toggleRecording() {
    QPointer<HomeController> self(this);
    if (_isRecording) {
        // Cleared before the wait, so a change reported while the session stops does not take the
        // idle branch of _onDictationChanged.
        _isRecording = false;
        update();
        if (std::shared_ptr<DictationSession> session = _dictation) {
            auto stopping = session->stop();
            co_await std::move(stopping);
        }
        if (!self) co_return;
        _trackDictationEnd();
        update();
        co_return;
    }
    QString failure;
    try {
        auto asking = requestMicrophonePermission();
        co_await std::move(asking);
        // The permission's answer is not read here; start() below decides whether recording can
        // run. Nothing has been set yet, so leaving needs no undoing.
        if (!self || _closed) co_return;
        _isRecording = true;
        _dictationStartedAt = platform::now();
        update();
        dictation();
        std::shared_ptr<DictationSession> session = _dictation;
        auto starting = session->start();
        const bool started = co_await std::move(starting);
        if (!self) co_return;
        // Closed while the engine started: it must not go on typing into the next draft.
        if (_closed) {
            session->discard();
            co_return;
        }
        // Thrown so that a refused start and an exception from the engine share the clean-up after
        // the catch.
        if (!started) throw DictationUnavailable(session->unavailableReason());
        platform::fireAndForget(UserActivityService::trackVoiceRecordingStarted(), QStringLiteral("[HomeController] dictation"));
        co_return;
    } catch (...) {
        failure = platform::errorText(std::current_exception());
    }
    if (!self) co_return;
    qDebug().noquote() << "Error starting recording: " + failure;
    _isRecording = false;
    // Emptied without tracking: a recording that did not start has no length to report.
    _dictationStartedAt.reset();
    update();
    UserActivityService::trackError(QStringLiteral("toggleRecording_start"), QStringLiteral("voice_recording_error"));
    showDictationSnackbar(QStringLiteral("error"), QStringLiteral("Recording Error"),
                      QStringLiteral("Failed to start recording. Please try again."));
}

QCoro::Task<> HomeController::settleDictation() {
    // Does nothing when no session was made or it is idle. A stop already under way is waited for
    // too.
    if (!_dictation || (!_dictation->isListening() && !_dictation->isFinishingStop())) co_return;
    std::shared_ptr<DictationSession> session = _dictation;
    auto stopping = session->stop();
    co_await std::move(stopping);
}

void HomeController::_trackDictationEnd() {
    // Taken and emptied in one step: a normal stop, an idle change and a fatal error can all
    // arrive here, and the second one finds nothing to report.
    const std::optional<platform::Timestamp> started = std::exchange(_dictationStartedAt, std::nullopt);
    if (!started) return;
    // Whole seconds, rounded down: 2,900,000 microseconds count as 2.
    const qint64 seconds = (platform::now().micros() - started->micros()) / 1'000'000;
    // The seconds go in as a parameter, not a capture. A coroutine copies its parameters into its
    // frame, while captures would die with this temporary lambda at the first suspension.
    platform::fireAndForget(
        [](qint64 seconds) -> QCoro::Task<> {
            try {
                auto tracking = UserActivityService::trackVoiceRecordingUsed(seconds);
                co_await std::move(tracking);
            } catch (const std::exception &e) {
                qDebug().noquote() << "Error updating STT usage: " + QString::fromUtf8(e.what());
            }
        }(seconds),
        QStringLiteral("[HomeController] dictation use"));
}

void HomeController::_onDictationChanged() {
    // The dictation went idle on its own (another text box took the microphone): the mic goes
    // off with it.
    if (_isRecording && _dictation && !_dictation->isListening() && !_dictation->isFinishingStop() && _dictationStartedAt) {
        _isRecording = false;
        _trackDictationEnd();
    }
    update();
    // After the frame that lays out the new words.
    QPointer<HomeController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->_closed) emit self->journalScrollToEndRequested();
    });
}

void HomeController::_onDictationFatal(const QString &message) {
    _isRecording = false;
    _trackDictationEnd();
    update();
    showDictationSnackbar(QStringLiteral("warning"), QStringLiteral("Recording Stopped"), message);
}

} // namespace qh
