/*
 * Turns track data and raw milliseconds into the text and fraction that now-playing surfaces show,
 * with a fallback for each missing value.
 */
#include "desktop/player/now_playing_display.h"

#include <algorithm>
#include "desktop/widgets/zq_media_grid_delegate.h"

namespace qh {

QString NowPlayingDisplay::titleLine(const MusicTrack &track) {
    // An empty title counts as missing.
    return track.title && !track.title->isEmpty() ? *track.title : track.name;
}

QString NowPlayingDisplay::artistLine(const MusicTrack &track) {
    if (const auto artist = track.artist()) return *artist;
    if (const auto avatar = track.avatarName()) return *avatar;
    return QStringLiteral("Quarnhold");
}

QString NowPlayingDisplay::timeText(std::optional<qint64> milliseconds) {
    // Missing and negative times both become zero before formatting.
    return zqFormatDuration(std::chrono::milliseconds(std::max<qint64>(0, milliseconds.value_or(0))));
}

double NowPlayingDisplay::progress(qint64 positionMs, std::optional<qint64> durationMs) {
    if (!durationMs || *durationMs <= 0) return 0;
    // Converted first to avoid integer division: 30000 of 120000 gives 0.25.
    return double(positionMs) / double(*durationMs);
}

} // namespace qh
