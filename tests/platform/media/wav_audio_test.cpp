/*
 * Builds small WAV files, writes them to a temporary directory and checks the length that
 * WavAudio::durationMs reads from each path. Wav lays out the header and lets the declared data
 * size differ from the bytes present, which is how cut-off and unfinished recordings are made. An
 * unknown length is an empty optional, distinct from a length of zero.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include "platform/media/wav_audio.h"

namespace qh::platform {
namespace {

QByteArray le32(quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}
QByteArray le16(quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

struct Wav {
    int channels = 1, rate = 16000, bits = 16;
    qint64 dataBytes = 0;            // what the file holds
    std::optional<quint32> claimed;  // what the data chunk says; dataBytes when unset
    QByteArray before;               // whole chunks between "fmt " and "data"
    bool fmt = true;

    // The data chunk declares the claimed size but holds dataBytes zeros, so the header can
    // disagree with the file. The RIFF size counts from "WAVE" on: 4 + 24 + 8 + dataBytes when no
    // extra chunk is present.
    QByteArray bytes() const {
        QByteArray out = "WAVE";
        if (fmt) {
            // Bytes for one sample across all channels: stereo at 24 bits gives 2 * 24 / 8 = 6,
            // and at 48 kHz 288000 bytes a second.
            const int block = channels * bits / 8;
            out += "fmt " + le32(16) + le16(1) + le16(quint16(channels)) + le32(quint32(rate)) + le32(quint32(rate * block))
                   + le16(quint16(block)) + le16(quint16(bits));
        }
        out += before;
        out += "data" + le32(claimed.value_or(quint32(dataBytes))) + QByteArray(dataBytes, '\0');
        return "RIFF" + le32(quint32(out.size())) + out;
    }
};

TEST(WavAudioLength, ComesFromTheHeaderForEveryLayout) {
    // An odd-sized chunk is padded to an even length before the next one.
    const QByteArray list = "LIST" + le32(5) + QByteArray("INFOx") + '\0';
    // The expected length is the data present divided by the byte rate: 441000 / 176400 is 2.5
    // seconds. The cut-off row claims 90 seconds but holds 16000 bytes at 32000 a second, hence
    // 500 ms.
    struct Row {
        const char *why;
        Wav wav;
        std::optional<qint64> ms;
    } rows[] = {
        {"mono 16-bit", {.dataBytes = 32000 * 3}, 3000},
        {"stereo 16-bit at 44.1 kHz", {.channels = 2, .rate = 44100, .dataBytes = 176400 * 2 + 88200}, 2500},
        {"stereo 24-bit at 48 kHz", {.channels = 2, .rate = 48000, .bits = 24, .dataBytes = 288000 * 2}, 2000},
        {"a chunk before the data", {.dataBytes = 32000 * 59 + 28800, .before = list}, 59900},
        {"cut off: only what is there", {.dataBytes = 16000, .claimed = 32000 * 90}, 500},
        {"size left open by a recorder", {.dataBytes = 64000, .claimed = 0xFFFFFFFF}, 2000},
        {"size left as zero", {.dataBytes = 64000, .claimed = 0}, 2000},
        {"no format chunk", {.dataBytes = 64000, .fmt = false}, std::nullopt},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        const QString path = dir.filePath(QStringLiteral("clip.wav"));
        QFile file(path);
        // The rows share one path, so the file is emptied first; bytes left from a longer row
        // would change what is measured.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.wav.bytes());
        // Closing flushes the buffered bytes before durationMs opens the same path by itself.
        file.close();
        EXPECT_EQ(WavAudio::durationMs(path), row.ms);
    }
}

TEST(WavAudioLength, IsUnknownForWhatIsNotAWholeWavHeader) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The RIFF header takes bytes 0 to 11 and the format chunk 12 to 35. Keeping 30 bytes
    // therefore leaves 10 of the format's 16 body bytes, and keeping 36 ends exactly where the
    // data chunk would start.
    const QByteArray wav = Wav{.dataBytes = 32000}.bytes();
    struct Row {
        const char *why;
        QByteArray bytes;
    } rows[] = {
        {"empty", {}},
        {"an mp3", QByteArray("ID3\x04\0\0\0\0\0\0", 10) + QByteArray(4000, 'x')},
        {"RIFF of another kind", "RIFF" + le32(4) + "WEBP"},
        {"cut inside the format chunk", wav.left(30)},
        {"cut before the data chunk", wav.left(36)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        const QString path = dir.filePath(QStringLiteral("clip.wav"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.bytes);
        file.close();
        EXPECT_EQ(WavAudio::durationMs(path), std::nullopt);
    }
    EXPECT_EQ(WavAudio::durationMs(dir.filePath(QStringLiteral("missing.wav"))), std::nullopt);
    // What the app itself writes reads back.
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    QFile file(spoken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four seconds of 16-bit mono: 22050 samples a second, two bytes each.
    file.write(WavAudio::wrap(QByteArray(22050 * 2 * 4, '\0'), 22050));
    file.close();
    EXPECT_EQ(WavAudio::durationMs(spoken), 4000);
}

} // namespace
} // namespace qh::platform
