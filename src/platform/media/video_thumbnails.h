#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <stdexcept>
#include <qcorotask.h>

namespace qh::platform {

class VideoThumbnailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One frame of a local or remote video as JPEG bytes, made by the ffmpeg program: the frame
// at `at`, at most `maxWidth` pixels wide (height follows), at the JPEG `quality` (0-100).
class VideoThumbnails {
public:
    VideoThumbnails() = delete;

    static constexpr auto Limit = std::chrono::seconds(30);
    // Throws VideoThumbnailError when no frame can be made, or when ffmpeg runs past `limit`
    // (it is killed). A source is read only through the protocols of sourceArguments.
    static QCoro::Task<QByteArray> jpegOfFrame(QString source, std::chrono::milliseconds at, int maxWidth, int quality,
                                               std::chrono::milliseconds limit = Limit);
    // The input arguments for one source: an http(s) address under the web protocols only, any
    // other text as a plain file (so "concat:…" or "-x" is a file name, never a protocol or
    // an option).
    static QStringList sourceArguments(const QString &source);
};

} // namespace qh::platform
