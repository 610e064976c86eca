#pragma once
#include <QStringList>
#include <optional>
#include <qcorotask.h>

namespace qh::platform::cloud { class WriteBatch; }

namespace qh {

// The person's playlists under users/<uid>/playlists, and the system playlist
// "recently_played" that every counted play rewrites.
// Still to come: the live streams of the playlists, creating, adding to and removing from the
// person's own playlists.
class PlaylistService {
public:
    PlaylistService() = delete;

    // The recently played ids, newest first; none when signed out or never written.
    static QCoro::Task<std::optional<QStringList>> recentlyPlayedIds();
    // Adds to the caller's batch the merge that puts musicId first (at most RecentlyPlayedLimit).
    static void putRecentlyPlayed(platform::cloud::WriteBatch &batch, const QString &uid, const std::optional<QStringList> &current,
                                  const QString &musicId);

    static constexpr int RecentlyPlayedLimit = 50;
    static constexpr const char *RecentlyPlayedId = "recently_played";
};

} // namespace qh
