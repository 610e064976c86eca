#pragma once
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "platform/time/timestamp.h"
#include "services/music/music_recommendations_response.h"

namespace qh {

// Songs of other people recommended for one of the person's avatars: the last answer kept in
// memory for five minutes (for the person it was fetched for), a copy in the snapshot cache.
class MusicRecommendationService {
public:
    static MusicRecommendationService &instance();

    // Never fails: "unavailable" when the server answered 503, "error" for anything else.
    QCoro::Task<MusicRecommendationsResponse> getRecommendations(std::optional<QString> avatarId, bool forceRefresh = false,
                                                                 int limit = 20);
    // A stored answer without asking the server.
    std::optional<MusicRecommendationsResponse> cachedFor(const std::optional<QString> &avatarId) const;

    static constexpr std::chrono::seconds MemoryValidity{300};
    static constexpr std::chrono::seconds RequestTimeout{10};
    static QString snapKey(const QString &avatarId) { return QStringLiteral("music_recs:") + avatarId; }

private:
    struct Memory {
        QString uid, avatarId;
        platform::Timestamp at;
        MusicRecommendationsResponse answer;
    };
    const Memory *validMemory(const QString &avatarId) const;
    std::optional<Memory> _memory;
};

} // namespace qh
