/*
 * Turns the microphone on and off for the composer and tells the view how it went. A toggle asks
 * for permission, raises the recording flag, builds the session on first use and starts it; the
 * session then writes into the composer through a small adapter. A recording can end by a stop, a
 * discard, a fatal error or the session going idle on its own, and these paths share the flag and
 * the start time. They lower the flag first and then report the duration.
 */
#include <QDebug>
#include <QPointer>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/agent_chat/composer/search_agent_input_source.h"
#include "platform/async/error_text.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/speech/dictation_messages.h"
#include "services/speech/dictation_session.h"
#include "services/speech/dictation_target.h"
#include "services/speech/mic_permission.h"
#include "services/speech/speech_to_text.h"
#include "services/speech/voice_stt.h"
#include "services/activity/user_activity_service.h"

namespace qh {

namespace {

// The composer as dictation sees it: the controller's composer text and the cursor the view
// reported.
class ComposerDictationTarget final : public DictationTarget {
public:
    explicit ComposerDictationTarget(ComposerState *composer) : _chat(composer) {}
    QString text() const override { return _chat ? _chat->composerText() : QString(); }
    int cursor() const override { return _chat ? _chat->composerCursor() : -1; }
    void setText(const QString &text, int cursor) override {
        if (!_chat) return;
        _chat->setComposerText(text);
        _chat->setComposerCursor(cursor);
    }

private:
    // Weak, because the session holds this adapter by shared pointer and may outlive the composer.
    // After that, reads give an empty text and cursor -1, and writes do nothing.
    QPointer<ComposerState> _chat;
};

} // namespace

void SearchAgentController::setIsRecording(bool recording) {
    // Paths that clear the flag can overlap, and this keeps the second one from emitting the
    // signal again.
    if (_isRecording == recording) return;
    _isRecording = recording;
    emit isRecordingChanged();
}

DictationSession &SearchAgentController::dictation() {
    if (!_dictation) {
        if (!_voiceStt) _voiceStt = VoiceStt::onSharedEngine();
        // The session keeps these callbacks and a caller may still hold the session after the
        // controller is gone, so they go through a weak pointer.
        QPointer<SearchAgentController> self(this);
        _dictation = std::make_shared<DictationSession>(
            _voiceStt, std::make_shared<ComposerDictationTarget>(_composer),
            [self] {
                if (!self) return;
                // The dictation went idle on its own (another text box took the microphone): the
                // mic button goes off with it.
                const std::shared_ptr<DictationSession> session = self->_dictation;
                // A stop in progress is left out, since stopDictation lowers the flag and reports
                // the duration itself.
                if (self->_isRecording && session && !session->isListening() && !session->isFinishingStop() &&
                    self->_dictationStartedAt) {
                    self->setIsRecording(false);
                    self->_trackDictationEnd();
                }
                emit self->updated();
            },
            [self](const QString &message) {
                if (self) self->_onDictationFatal(message);
            },
            QStringLiteral("en_US"));
    }
    return *_dictation;
}

QCoro::Task<> SearchAgentController::toggleRecording() {
    if (_isRecording) {
        co_await stopDictation();
        co_return;
    }
    QPointer<SearchAgentController> self(this);
    std::shared_ptr<DictationSession> session;
    QString failure;
    try {
        auto asking = MicPermission::request();
        co_await std::move(asking);
        if (!self) co_return;
        // The flag and start time are set before the session starts, because the idle callback
        // acts only when both are present.
        setIsRecording(true);
        _dictationStartedAt = platform::now();
        emit updated();
        dictation();
        session = _dictation;
        auto starting = session->start();
        const bool started = co_await std::move(starting);
        if (!self) co_return;
        // Thrown so that a refused start takes the same clean-up below as an exception does.
        if (!started) throw DictationUnavailable(session->unavailableReason());
        auto reporting = UserActivityService::trackVoiceRecordingStarted();
        co_await std::move(reporting);
        co_return;
    } catch (const DictationUnavailable &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = platform::errorText(std::current_exception());
    }
    if (!self) co_return;
    setIsRecording(false);
    // Cleared without _trackDictationEnd, so a start that failed reports no use.
    _dictationStartedAt.reset();
    emit updated();
    showDictationSnackbar(QStringLiteral("error"), QStringLiteral("Recording Error"),
                      QStringLiteral("Could not start recording: ") + failure);
}

void SearchAgentController::requestToggleRecording() {
    platform::fireAndForget(toggleRecording(), QStringLiteral("[SearchAgent] dictation"));
}

void SearchAgentController::bindComposerDictation(SearchAgentInputSource *input) {
    if (!input) return;
    connect(input, &SearchAgentInputSource::toggleRecordingRequested, this, &SearchAgentController::requestToggleRecording);
    connect(input, &SearchAgentInputSource::cursorPositionChanged, this,
            [this, input] { _composer->setComposerCursor(input->cursorPosition()); });
    connect(this, &SearchAgentController::isRecordingChanged, input, [this, input] { input->setRecording(_isRecording); });
    connect(_composer, &ComposerState::composerCursorChanged, input,
            [this, input] { input->setCursorPosition(_composer->_composerCursor); });
    // The signal tells of changes only, so an input bound in the middle of a recording needs the
    // present state once.
    input->setRecording(_isRecording);
}

QCoro::Task<> SearchAgentController::stopDictation() {
    // A stop that is still finishing has already lowered the flag, yet a second caller must wait
    // for it too.
    const bool finishing = _dictation && _dictation->isFinishingStop();
    if (!_isRecording && !finishing) co_return;
    QPointer<SearchAgentController> self(this);
    setIsRecording(false);
    emit updated();
    // The local copy keeps the session alive through the wait, even if the controller is destroyed
    // meanwhile.
    if (std::shared_ptr<DictationSession> session = _dictation) {
        auto stopping = session->stop();
        co_await std::move(stopping);
    }
    if (!self) co_return;
    _trackDictationEnd();
    emit updated();
}

void SearchAgentController::discardDictation() {
    const bool finishing = _dictation && _dictation->isFinishingStop();
    if (!_isRecording && !finishing) return;
    setIsRecording(false);
    if (_dictation) _dictation->discard();
    _trackDictationEnd();
}

void SearchAgentController::_trackDictationEnd() {
    // Taking the time out as it is read makes a second call return early, so one recording is
    // reported at most once.
    const std::optional<platform::Timestamp> started = std::exchange(_dictationStartedAt, std::nullopt);
    if (!started) return;
    // Whole seconds, rounded down: 2,900,000 microseconds give 2.
    const qint64 seconds = (platform::now().micros() - started->micros()) / 1'000'000;
    platform::fireAndForget(UserActivityService::trackVoiceRecordingUsed(seconds), QStringLiteral("[SearchAgent] dictation use"));
}

void SearchAgentController::_onDictationFatal(const QString &message) {
    setIsRecording(false);
    _trackDictationEnd();
    emit updated();
    showDictationSnackbar(QStringLiteral("warning"), QStringLiteral("Recording Stopped"), message);
}

} // namespace qh
