#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace qh::server {

// Speech to text on this computer with PocketSphinx and Debian's US English model, on whatever
// thread calls it. The decoder is loaded once (about a second) and shared; calls take turns.
class OfflineTranscriber {
public:
    OfflineTranscriber() = delete;

    // The words said in s16le mono 16 kHz samples ("" for silence); nullopt when the engine or
    // its model is missing.
    static std::optional<QString> transcribe(const QByteArray &pcm16k);
    // Whether the model is installed (cheap: the decoder loads at the first transcription).
    static bool available();

    static constexpr const char *ModelDirectory = "/usr/share/pocketsphinx/model/en-us";
};

} // namespace qh::server
