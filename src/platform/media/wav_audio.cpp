/*
 * Builds and reads RIFF/WAVE data by chunks, each an 8-byte header (id, little-endian size)
 * followed by its body. Wrapping writes a fixed 44-byte header before the samples. Both readers
 * skip unknown chunks, need the format chunk to come before the data chunk, and stop at the first
 * data chunk. One works on bytes in memory and resamples them; the other seeks through a file and
 * does not load the samples.
 */
#include "platform/media/wav_audio.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <vector>

namespace qh::platform {

namespace {

void putLe32(QByteArray &out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void putLe16(QByteArray &out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
quint32 getLe32(const char *p) { return qFromLittleEndian<quint32>(p); }
quint16 getLe16(const char *p) { return qFromLittleEndian<quint16>(p); }

} // namespace

QByteArray WavAudio::wrap(const QByteArray &pcm, int rate) {
    QByteArray out;
    out.reserve(44 + pcm.size());
    out += "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 plus the samples, so
    // 1000 bytes of samples give 1036.
    putLe32(out, quint32(36 + pcm.size()));
    out += "WAVEfmt ";
    putLe32(out, 16);
    putLe16(out, 1);  // PCM
    putLe16(out, 1);  // mono
    putLe32(out, quint32(rate));
    // Bytes per second: two for each mono sample, so 16000 Hz gives 32000. durationMs divides by
    // this field.
    putLe32(out, quint32(rate * 2));
    putLe16(out, 2);
    putLe16(out, 16);
    out += "data";
    putLe32(out, quint32(pcm.size()));
    out += pcm;
    return out;
}

std::optional<QByteArray> WavAudio::mono16k(const QByteArray &wav) {
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return std::nullopt;
    int channels = 0, rate = 0, bits = 0, format = 0;
    const char *samples = nullptr;
    qsizetype bytes = 0;
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = getLe32(wav.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= wav.size()) {
            format = getLe16(wav.constData() + body);
            channels = getLe16(wav.constData() + body + 2);
            rate = int(getLe32(wav.constData() + body + 4));
            bits = getLe16(wav.constData() + body + 14);
        } else if (id == "data") {
            samples = wav.constData() + body;
            // Recorders that stream leave the size open (0 or ~0): take what is there.
            bytes = std::min<qsizetype>(size == 0 ? wav.size() - body : size, wav.size() - body);
            break;
        }
        // Chunk bodies are padded to an even length that the size field does not count: after a
        // body of 5 bytes the next header starts 6 bytes on.
        at = body + size + (size & 1);
    }
    if (!samples || (format != 1 && format != 0xFFFE) || bits != 16 || channels < 1 || rate < 4000 || rate > 192000)
        return std::nullopt;
    // Rounds down, so an incomplete last frame is dropped: 10 bytes of stereo give 2 frames.
    const qsizetype frames = bytes / (2 * channels);
    std::vector<float> mono(static_cast<size_t>(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) sum += qint16(getLe16(samples + 2 * (f * channels + c)));
        mono[size_t(f)] = float(sum) / float(channels);
    }
    // Windowed-sinc interpolation: from a higher rate the band above 8 kHz is cut first, else it
    // folds back into the speech band and the recogniser hears noise.
    const double step = double(rate) / 16000.0;
    // A fraction of the source's own half rate, with 5% left for the filter's slope. At 48 kHz
    // step is 3 and the cutoff 0.317, about 7.6 kHz; at 8 kHz nothing can fold back, so it stays
    // at 0.95.
    const double cutoff = std::min(1.0, 1.0 / step) * 0.95;
    constexpr int half = 16;
    const qsizetype outFrames = qsizetype(double(frames) / step);
    QByteArray out(outFrames * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < outFrames; ++i) {
        const double pos = double(i) * step;
        const auto centre = qsizetype(pos);
        double sum = 0;
        for (qsizetype k = centre - half + 1; k <= centre + half; ++k) {
            // Positions before the first and after the last frame count as silence.
            if (k < 0 || k >= frames) continue;
            const double x = pos - double(k);
            const double arg = M_PI * x * cutoff;
            const double sinc = std::abs(arg) < 1e-9 ? 1.0 : std::sin(arg) / arg;
            const double window = 0.5 + 0.5 * std::cos(M_PI * x / half);  // Hann
            sum += double(mono[size_t(k)]) * cutoff * sinc * window;
        }
        const long v = std::lround(sum);
        // The sinc has negative lobes, so a loud passage can overshoot 16 bits; without the clamp
        // it would wrap to the opposite sign.
        qToLittleEndian(qint16(std::clamp<long>(v, -32768, 32767)), out.data() + 2 * i);
    }
    return out;
}

std::optional<qint64> WavAudio::durationMs(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return std::nullopt;
    const qint64 fileSize = file.size();
    qint64 byteRate = 0;
    for (qint64 at = 12; at + 8 <= fileSize;) {
        // Earlier reads stop inside a chunk, so each header needs its own seek.
        if (!file.seek(at)) return std::nullopt;
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8) return std::nullopt;
        const qint64 size = getLe32(chunk.constData() + 4);
        const qint64 body = at + 8;
        if (chunk.startsWith("fmt ")) {
            const QByteArray fmt = file.read(12);
            if (size < 16 || fmt.size() < 12) return std::nullopt;
            byteRate = getLe32(fmt.constData() + 8);
        } else if (chunk.startsWith("data")) {
            if (byteRate <= 0) return std::nullopt;
            // A streamed or cut-off file claims more than it holds (0 or ~0 when left open):
            // what plays is what is there.
            const qint64 held = fileSize - body;
            const qint64 bytes = size == 0 || size > held ? held : size;
            // Multiplying first keeps the milliseconds: 48000 bytes at 32000 per second give 1500.
            return bytes * 1000 / byteRate;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace qh::platform
