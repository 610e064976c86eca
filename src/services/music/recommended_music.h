#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"
#include "services/music/music_track.h"

namespace qh {

// One published song the server recommends for an avatar.
struct RecommendedMusic {
    QString musicId, creatorId;
    std::optional<QString> avatarId, avatarName;
    QString musicTitle = QStringLiteral("Unknown");
    QString musicUrl, style, mood;
    bool hasLyrics = false;
    std::optional<QString> artworkUrl, artist;
    std::optional<qint64> durationMs;

    // Throws MusicTrack::FormatError on a key of the wrong type.
    static RecommendedMusic fromJson(const Json &map);
    // The display form: published, with "Unknown Artist" when the server names none.
    MusicTrack toMusicTrack() const;
};

// The playback form of a recommendation: not marked published (its plays count no view), no
// avatar, no catalogue id, the artist only when the server names one.
MusicTrack recommendedToTrack(const RecommendedMusic &recommendation);

} // namespace qh
