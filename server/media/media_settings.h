#pragma once
#include <QString>
#include <qcorotask.h>
#include "server/model/model_settings.h"

namespace qh::server {

// Which OpenAI-compatible endpoint makes pictures, speech or transcriptions. Read afresh for
// every call like the text model's: each model has its own variable (or key in model.json), its
// base URL falls back to the text model's, and the key is the text model's key.
struct MediaSettings {
    enum class Kind { Image, Speech, Transcription };

    Kind kind = Kind::Image;
    ModelSettings endpoint;  // base URL, model and key
    QString voice;           // speech only; "alloy" when none is set
    // Why the endpoint cannot be used, naming the variable to set; empty when it can.
    QString problem;

    bool usable() const { return problem.isEmpty(); }

    static QCoro::Task<MediaSettings> load(QString dataDirectory, Kind kind);
    // From values given directly (benchmarks); the base URL falls back to nothing.
    static MediaSettings of(Kind kind, QString baseUrl, QString model, QString voice = {});

    static constexpr const char *ImageModelVariable = "QUARNHOLD_IMAGE_MODEL";
    static constexpr const char *ImageBaseUrlVariable = "QUARNHOLD_IMAGE_BASE_URL";
    static constexpr const char *SpeechModelVariable = "QUARNHOLD_SPEECH_MODEL";
    static constexpr const char *SpeechVoiceVariable = "QUARNHOLD_SPEECH_VOICE";
    static constexpr const char *SpeechBaseUrlVariable = "QUARNHOLD_SPEECH_BASE_URL";
    static constexpr const char *TranscribeModelVariable = "QUARNHOLD_TRANSCRIBE_MODEL";
    static constexpr const char *TranscribeBaseUrlVariable = "QUARNHOLD_TRANSCRIBE_BASE_URL";
    static constexpr const char *DefaultVoice = "alloy";

    // The variable naming this kind's model, for messages.
    static const char *modelVariable(Kind kind);
    static const char *baseUrlVariable(Kind kind);
};

} // namespace qh::server
