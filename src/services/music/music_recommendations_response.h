#pragma once
#include <QList>
#include "services/music/recommended_music.h"

namespace qh {

// The server's recommendations for one avatar; "unavailable" and "error" are the service's own
// types for a refusal, both with no songs.
struct MusicRecommendationsResponse {
    QList<RecommendedMusic> music;
    QString recommendationType = QStringLiteral("unknown");

    // Throws MusicTrack::FormatError: one unreadable song makes the whole answer unreadable.
    static MusicRecommendationsResponse fromJson(const Json &map);
    static MusicRecommendationsResponse failed(const char *type) { return {{}, QString::fromLatin1(type)}; }
};

} // namespace qh
