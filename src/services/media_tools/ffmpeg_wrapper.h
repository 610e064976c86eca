#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>

namespace qh {

// The outcome of one FFmpeg run: true when it ended with code 0.
struct FFmpegResult {
    bool success = false;
};

// FFmpeg cannot be used on this computer (not found, or a run could not be carried out).
class FFmpegNotAvailableException : public std::runtime_error {
public:
    explicit FFmpegNotAvailableException(QString message);
    QString message;
    // "FFmpegNotAvailableException: " + message
    QString toString() const;
};

// The one way into FFmpeg (the Debian ffmpeg and ffprobe programs). Runs take argument lists,
// so every path reaches FFmpeg as one argument whatever it holds; runs still going when the
// application quits are killed.
class FFmpegWrapper {
public:
    FFmpegWrapper() = delete;

    // Whether FFmpeg is usable; the first call decides for the whole process.
    static QCoro::Task<bool> ensureInitialized();
    // One ffmpeg run with these arguments; its log is discarded. Throws FFmpegNotAvailableException
    // when FFmpeg cannot be used or the run cannot be carried out; a non-zero code is a result.
    static QCoro::Task<FFmpegResult> execute(QStringList arguments);
    // The media file's container duration in whole milliseconds; none when it is missing, not a
    // number, zero or negative, or when anything fails. Never throws.
    static QCoro::Task<std::optional<qint64>> probeDurationMs(QString path);
    // A copy of the video fitted within 1280 x 720 (even sides, aspect kept, never enlarged),
    // H.264 veryfast CRF 28 with AAC 128k and the index first, in the temporary folder as
    // "zq_compressed_<ms>.mp4"; the given path on any failure. Never throws. The copy is the caller's.
    static QCoro::Task<QString> compressForUpload(QString videoPath);

    // The duration text of ffprobe's format ("12.3456") in milliseconds, halves away from zero.
    static std::optional<qint64> durationMsOf(const QString &seconds);
    // Ends every run still going (the application quits).
    static void killRunning();
};

} // namespace qh
