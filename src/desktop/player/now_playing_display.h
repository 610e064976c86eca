#pragma once
#include <QString>
#include <optional>
#include "services/music/music_track.h"

namespace qh {

// How every desktop now-playing surface shows a track: one title line, one artist line, one
// time form and one progress fraction.
class NowPlayingDisplay {
public:
    NowPlayingDisplay() = delete;

    // The title, else the name.
    static QString titleLine(const MusicTrack &track);
    // The artist, else the avatar's live name, else its stored name, else "Quarnhold".
    static QString artistLine(const MusicTrack &track);
    // "3:07", "1:02:05"; no duration reads 0:00.
    static QString timeText(std::optional<qint64> milliseconds);
    // position / duration in whole milliseconds; 0 without a duration.
    static double progress(qint64 positionMs, std::optional<qint64> durationMs);
};

} // namespace qh
