#pragma once
#include <QString>
#include <atomic>
#include <optional>

namespace qh::localservice {

// What ffprobe tells of one file.
struct ProbeResult {
    std::optional<double> durationSec;
    std::optional<int> width;
    std::optional<int> height;
    QString creationTime;  // ISO text from the container's tags, empty when absent
};

// ffprobe and ffmpeg, run by argument lists with a time limit; safe to call from any thread.
class MediaTools {
public:
    MediaTools() = delete;

    static ProbeResult probe(const QString &path);
    // A JPEG still at most `width` wide: the frame a second in for videos (the first frame
    // of a shorter clip), the picture itself for images. False when none could be made.
    static bool thumbnail(const QString &source, const QString &target, int width, bool isVideo);
    // A H.264/AAC MP4 of at most 720 lines that the player can open; false on failure or when
    // `cancel` turns true.
    static bool proxy(const QString &source, const QString &target, const std::atomic<bool> *cancel = nullptr);
};

} // namespace qh::localservice
