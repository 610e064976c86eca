#pragma once
#include <QByteArray>
#include <QString>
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
    // Throws VideoThumbnailError when no frame can be made.
    static QCoro::Task<QByteArray> jpegOfFrame(QString source, std::chrono::milliseconds at, int maxWidth, int quality);
};

} // namespace qh::platform
