/*
 * Records audio into a byte buffer and has the server turn that buffer into text. listen() starts
 * the input and a timer, onSamples() fills the buffer, and the timer sends the recording so far
 * for partial results. stop() and the recording limit both end in finish(), which takes the buffer
 * and asks for the final text. Since the object may be deleted, cancelled or restarted during a
 * request, the code after a wait checks a QPointer first and then, for results, compares
 * _generation.
 */
#include "services/speech/recorded_speech_to_text.h"

#include <QDebug>
#include <QPointer>

#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/media/wav_audio.h"
#include "platform/net/http.h"
#include "services/speech/audio_input.h"

namespace qh {

namespace {

// Two bytes for each sample: a rate of 16000 would give 32000 bytes a second.
constexpr qsizetype kDictationBytesPerSecond = AudioInput::SampleRate * 2;

} // namespace

RecordedSpeechToText::RecordedSpeechToText(std::unique_ptr<AudioInput> input, QObject *parent)
    : SpeechToText(parent), _input(std::move(input)) {
    connect(_input.get(), &AudioInput::samples, this, &RecordedSpeechToText::onSamples);
    // cancel() runs before the signals, so a slot that calls listen() again starts from a stopped
    // state.
    connect(_input.get(), &AudioInput::failed, this, [this](const QString &message) {
        if (!_listening) return;
        cancel();
        emit error(QStringLiteral("audio input failed: ") + message);
        emit listeningEnded();
    });
}

RecordedSpeechToText::~RecordedSpeechToText() { _partialTimer.cancel(); }

QCoro::Task<bool> RecordedSpeechToText::initialize() {
    _unavailableReason.clear();
    if (!_input->available()) {
        _unavailableReason = QStringLiteral("no microphone was found, or no sound server is running");
        co_return false;
    }
    // The server says whether it can transcribe at all (an endpoint, or the offline engine).
    QPointer self(this);
    try {
        auto asking = ApiClient::get(QString::fromLatin1(StatusPath));
        const ApiClient::Response response = co_await std::move(asking);
        // The object may be gone after the wait, so this check comes before any member is touched.
        if (!self) co_return false;
        if (response.status != 200) {
            _unavailableReason = QStringLiteral("the server on this computer could not say whether it transcribes (%1)")
                                     .arg(response.status);
            co_return false;
        }
        const Json status = parseJson(response.body);
        const QString engine = json::string(status, "transcription");
        // Partials send the whole recording again and again, so they are on just for the local
        // engine.
        _partialsWanted = engine == QLatin1String("pocketsphinx");
        const bool transcribes = !engine.isEmpty() && engine != QLatin1String("none");
        if (!transcribes)
            _unavailableReason = QStringLiteral("the server on this computer has no transcription set up");
        co_return transcribes;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[dictation] the server could not say whether it transcribes:" << e.what();
        if (self) _unavailableReason = QStringLiteral("the server on this computer could not be reached");
        co_return false;
    }
}

QCoro::Task<bool> RecordedSpeechToText::listen(QString) {
    cancel();
    ++_generation;
    _pcm.clear();
    // Without this reset the new, shorter buffer would look older than the last partial, and no
    // partial would go out until it outgrew the previous recording.
    _partialAt = 0;
    if (!_input->start()) {
        _unavailableReason = QStringLiteral("the microphone could not be opened");
        co_return false;
    }
    _unavailableReason.clear();
    _listening = true;
    // Has to follow _listening = true, because schedulePartial() returns at once when not
    // listening.
    schedulePartial();
    co_return true;
}

// Completes after the transcription has been answered, so the final result has been emitted by
// then unless a cancel or a new listen made it stale.
QCoro::Task<> RecordedSpeechToText::stop() {
    if (!_listening) co_return;
    auto finishing = finish(false);
    co_await std::move(finishing);
}

// Raising the generation makes a request already on its way end silently: finish() and
// sendPartial() compare the number they started with.
void RecordedSpeechToText::cancel() {
    ++_generation;
    _partialTimer.cancel();
    if (_listening) _input->stop();
    _listening = false;
    _pcm.clear();
}

void RecordedSpeechToText::onSamples(const QByteArray &pcm) {
    if (!_listening) return;
    // Caps the buffer at the limit exactly. At 32000 bytes a second, 120 seconds make 3840000
    // bytes; with 3839000 stored, a chunk of 3200 adds 1000 and finish(true) starts. That call
    // clears _listening before its first wait, so later chunks are ignored.
    const qsizetype room = RecordingLimit.count() * kDictationBytesPerSecond - _pcm.size();
    _pcm += pcm.left(room);
    if (_pcm.size() >= RecordingLimit.count() * kDictationBytesPerSecond)
        platform::fireAndForget(finish(true), QStringLiteral("[dictation] recording limit"));
}

void RecordedSpeechToText::schedulePartial() {
    _partialTimer.cancel();
    if (!_listening || !_partialsWanted) return;
    QPointer self(this);
    // A single shot that arms itself again. It does not wait for sendPartial(), which is why that
    // method checks for a request still in flight.
    _partialTimer = platform::Clock::current().singleShot(PartialEvery, [self] {
        if (!self) return;
        platform::fireAndForget(self->sendPartial(), QStringLiteral("[dictation] partial"));
        self->schedulePartial();
    });
}

QCoro::Task<> RecordedSpeechToText::sendPartial() {
    // Asks again after at least half a second of new audio, so a silent input stream costs no
    // request.
    if (_partialInFlight || !_listening || _pcm.size() - _partialAt < kDictationBytesPerSecond / 2) co_return;
    QPointer self(this);
    const quint64 generation = _generation;
    _partialInFlight = true;
    _partialAt = _pcm.size();
    auto hearing = transcribe(_pcm);
    const Heard heard = co_await std::move(hearing);
    if (!self) co_return;
    // Cleared before the stale check; otherwise an answer for a cancelled recording would block
    // the partials of the next one.
    _partialInFlight = false;
    if (heard.engine == QLatin1String("endpoint")) _partialsWanted = false;
    // The generation catches a cancel or a new listen; _listening catches finish(), which leaves
    // the generation alone. A failed partial stays quiet, as the final request reports its own
    // error.
    if (generation != _generation || !_listening || !heard.error.isEmpty()) co_return;
    emit result(heard.text, false);
}

QCoro::Task<> RecordedSpeechToText::finish(bool byLimit) {
    if (!_listening) co_return;
    QPointer self(this);
    _partialTimer.cancel();
    _input->stop();
    // Cleared before the wait, so a second stop() or a late chunk of samples finds nothing to do.
    _listening = false;
    const quint64 generation = _generation;
    const QByteArray pcm = std::exchange(_pcm, QByteArray());
    auto hearing = transcribe(pcm);
    const Heard heard = co_await std::move(hearing);
    if (!self || generation != _generation) co_return;
    if (heard.error.isEmpty()) emit result(heard.text, true);
    else emit error(heard.error);
    // At the limit nobody asked to stop: a failed transcription there ends the dictation.
    if (byLimit && !heard.error.isEmpty()) emit failed();
    else if (byLimit) emit listeningEnded();
}

// Takes the audio by value and uses no member, so the buffer may change meanwhile. Failures,
// thrown ones included, come back as text in error. Empty audio gives an empty Heard without a
// request, which finish() reports as an empty final result.
QCoro::Task<RecordedSpeechToText::Heard> RecordedSpeechToText::transcribe(QByteArray pcm) {
    Heard heard;
    if (pcm.isEmpty()) co_return heard;
    try {
        auto heading = ApiClient::getAuthHeaders(QStringLiteral("audio/wav"));
        platform::net::Headers headers = co_await std::move(heading);
        platform::net::Request request = platform::net::Request::of("POST", ApiClient::address(QString::fromLatin1(TranscriptionPath)),
                                                                    std::move(headers), platform::WavAudio::wrap(pcm, AudioInput::SampleRate));
        request.timeout = TranscriptionTimeout;
        auto sending = platform::net::request(std::move(request));
        const platform::net::Response response = co_await std::move(sending);
        const Json body = parseJson(response.body);
        if (response.status == 200) {
            heard.text = json::string(body, "text").trimmed();
            heard.engine = json::string(body, "engine");
        } else if (!response.ok()) {
            // This branch is for a request that got no usable answer; the last one is for a server
            // that answered with another status, whose own "detail" text is preferred.
            heard.error = response.error == platform::net::ErrorKind::Timeout
                              ? QStringLiteral("transcription took too long")
                              : QStringLiteral("transcription failed: ") + response.errorString;
        } else {
            const QString detail = json::string(body, "detail");
            heard.error = detail.isEmpty() ? QStringLiteral("transcription failed (%1)").arg(response.status) : detail;
        }
    } catch (const std::exception &e) {
        heard.error = QStringLiteral("transcription failed: ") + QString::fromUtf8(e.what());
    }
    co_return heard;
}

} // namespace qh
