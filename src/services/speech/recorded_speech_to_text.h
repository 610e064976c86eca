#pragma once
#include <QByteArray>
#include <chrono>
#include <memory>
#include <optional>
#include "platform/time/clock.h"
#include "services/speech/speech_to_text.h"

namespace qh {

class AudioInput;

// Dictation on this desktop: records from the audio input and has the product server
// transcribe the recording (through the person's transcription endpoint, else PocketSphinx on
// this computer). While listening, the words so far come back as partial results every few
// seconds when the server transcribes locally; the final result follows stop().
class RecordedSpeechToText final : public SpeechToText {
    Q_OBJECT
public:
    explicit RecordedSpeechToText(std::unique_ptr<AudioInput> input, QObject *parent = nullptr);
    ~RecordedSpeechToText() override;

    QCoro::Task<bool> initialize() override;
    QCoro::Task<bool> listen(QString localeId) override;
    QString unavailableReason() const override { return _unavailableReason; }
    QCoro::Task<> stop() override;
    void cancel() override;

    // One recording is at most this long; listening ends by itself there.
    static constexpr std::chrono::seconds RecordingLimit{120};
    static constexpr std::chrono::seconds PartialEvery{3};
    static constexpr std::chrono::seconds TranscriptionTimeout{150};
    static constexpr const char *StatusPath = "/api/speech/status";
    static constexpr const char *TranscriptionPath = "/api/speech/transcribe";

private:
    struct Heard {
        QString text;
        QString engine;
        QString error;  // empty when heard
    };
    QCoro::Task<Heard> transcribe(QByteArray pcm);
    QCoro::Task<> finish(bool byLimit);
    void onSamples(const QByteArray &pcm);
    void schedulePartial();
    QCoro::Task<> sendPartial();

    std::unique_ptr<AudioInput> _input;
    QByteArray _pcm;
    bool _listening = false;
    QString _unavailableReason;
    bool _partialsWanted = true;  // until the server says a paid endpoint transcribes
    bool _partialInFlight = false;
    qsizetype _partialAt = 0;     // bytes of audio the last partial covered
    quint64 _generation = 0;      // a new listen or a cancel makes late answers stale
    platform::TimerHandle _partialTimer;
};

} // namespace qh
