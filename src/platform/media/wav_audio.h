#pragma once
#include <QByteArray>
#include <optional>

namespace qh::platform {

// 16-bit PCM in WAV files: wrapping what espeak-ng speaks, and unwrapping a recording into the
// 16 kHz mono samples the offline recogniser reads.
class WavAudio {
public:
    WavAudio() = delete;

    // A WAV file of s16le mono samples at `rate`.
    static QByteArray wrap(const QByteArray &pcm, int rate);
    // The samples of a 16-bit PCM WAV, mixed to mono and resampled to 16 kHz; nullopt when the
    // bytes are not such a file.
    static std::optional<QByteArray> mono16k(const QByteArray &wav);
};

} // namespace qh::platform
