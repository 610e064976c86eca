#pragma once
#include <memory>
#include "services/speech/speech_to_text.h"

namespace qh {

// One user of the process's speech engine. Several may exist (the composer, the journal, a
// screen's dictation toggle); the one that listened last owns the engine, and only it hears
// the engine's results, errors and ends. Listening through one stops another that listens.
// UI thread only.
class VoiceStt final : public SpeechToText {
    Q_OBJECT
public:
    explicit VoiceStt(std::shared_ptr<SpeechToText> engine, QObject *parent = nullptr);
    ~VoiceStt() override;

    // A wrapper on the process's one engine.
    static std::shared_ptr<VoiceStt> onSharedEngine();

    QCoro::Task<bool> initialize() override;
    QCoro::Task<bool> listen(QString localeId) override;
    QCoro::Task<> stop() override;
    void cancel() override;

    // Listening, and the engine is this wrapper's.
    bool isListening() const { return owner() == this && _listening; }
    static const VoiceStt *owner();

private:
    std::shared_ptr<SpeechToText> _engine;
    bool _listening = false;
    bool _initialized = false;
};

} // namespace qh
