#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace qh::platform {

// 16-bit PCM in WAV files: wrapping what espeak-ng speaks, and unwrapping a recording into the
// 16 kHz mono samples the offline recogniser reads. Also the length of any WAV file from its
// header, which the media backend only learns once the file plays.
class WavAudio {
public:
    WavAudio() = delete;

    // A WAV file of s16le mono samples at `rate`.
    static QByteArray wrap(const QByteArray &pcm, int rate);
    // The samples of a 16-bit PCM WAV, mixed to mono and resampled to 16 kHz; nullopt when the
    // bytes are not such a file.
    static std::optional<QByteArray> mono16k(const QByteArray &wav);
    // The length of the sound in the WAV file at path: its data bytes (as far as the file
    // holds them) over the format's byte rate. Only the chunk headers are read. nullopt when
    // the file is not a RIFF/WAVE file or lacks a readable format or data chunk.
    static std::optional<qint64> durationMs(const QString &path);
};

} // namespace qh::platform
