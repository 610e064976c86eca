#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// The one way into FFmpeg (the Debian ffmpeg program).
// Still to come: ensureInitialized, execute with the command splitter, probeDurationMs.
class FFmpegWrapper {
public:
    FFmpegWrapper() = delete;

    // A copy of the video fitted within 1280 x 720 (even sides, aspect kept, never enlarged),
    // H.264 veryfast CRF 28 with AAC 128k and the index first, in the temporary folder as
    // "zq_compressed_<ms>.mp4"; the given path on any failure. Never throws. The copy is the caller's.
    static QCoro::Task<QString> compressForUpload(QString videoPath);
};

} // namespace qh
