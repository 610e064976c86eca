#pragma once
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include "platform/async/subscription.h"
#include <qcorotask.h>
#include <stdexcept>
#include "services/music/music_playlist.h"

namespace qh::platform::cloud { class WriteBatch; }

namespace qh {

// The person's playlists under users/<uid>/playlists, and the system playlist
// "recently_played" that every counted play rewrites.
// Creating, adding and removing each read and write in one transaction, so overlapping changes
// of one playlist are never lost.
// Every screen watching the same person's playlists shares one cloud listener.
class PlaylistService {
public:
    PlaylistService() = delete;

    // The person's own playlists (not the system one), newest first, as they change.
    // Signed out: one empty list.
    static platform::Subscription watchPlaylists(std::function<void(const QList<MusicPlaylist> &)> onData,
                                                 std::function<void(std::exception_ptr)> onError = {});
    // The recently played playlist, none while it does not exist. Signed out: one none.
    static platform::Subscription watchRecentlyPlayedPlaylist(
        std::function<void(const std::optional<MusicPlaylist> &)> onData,
        std::function<void(std::exception_ptr)> onError = {});

    // The recently played ids, newest first; none when signed out or never written.
    static QCoro::Task<std::optional<QStringList>> recentlyPlayedIds();
    // Adds to the caller's batch the merge that puts musicId first (at most RecentlyPlayedLimit).
    static void putRecentlyPlayed(platform::cloud::WriteBatch &batch, const QString &uid, const std::optional<QStringList> &current,
                                  const QString &musicId);

    // The write operations fail with this; its message is shown as it is.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // A new playlist named `name`; its id is made from the name. Refuses a name whose id is
    // empty or the system playlist's, and one that exists.
    static QCoro::Task<MusicPlaylist> createPlaylist(QString name);
    static QCoro::Task<> addTrackToPlaylist(QString playlistId, QString musicId);
    static QCoro::Task<> removeTrackFromPlaylist(QString playlistId, QString musicId);
    // Lower case, trimmed, runs of white space as "_", only a-z, 0-9 and "_", at most 50.
    static QString sanitizeDocumentId(const QString &name);

    static constexpr int RecentlyPlayedLimit = 50;
    static constexpr const char *RecentlyPlayedId = "recently_played";
};

} // namespace qh
