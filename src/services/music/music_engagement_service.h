#pragma once
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "services/music/music_track.h"

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

// The signed-in person's likes of music tracks and their counters, in music/{id} and
// music/{id}/likes/{uid}. Holds no state of its own; make one where needed. A track's comments
// are the item comments' (CommentsService).
class MusicEngagementService {
public:
    struct Engagement {
        qint64 likeCount = 0;
        qint64 commentCount = 0;
        bool isLiked = false;
    };

    // The default cloud database when none is given.
    explicit MusicEngagementService(platform::cloud::CloudDb *db = nullptr);

    // Zero counts and not liked when nobody is signed in, the track is missing or a read fails.
    QCoro::Task<Engagement> getMusicEngagement(QString trackId);
    // Flips the person's like and moves "likeCount" with it (never below 0); true when the
    // track is now liked. Fails with "User not authenticated" or "Music track not found".
    QCoro::Task<bool> toggleLike(QString trackId);

    // Reports one hearing of a published song; true when the server counted it. Never fails.
    QCoro::Task<bool> trackView(QString globalId);
    // The catalogue id a play of the track is reported under: published tracks only.
    static std::optional<QString> publicPlayIdOf(const MusicTrack &track);
    static constexpr std::chrono::seconds ViewTimeout{15};

private:
    platform::cloud::CloudDb &db() const;
    platform::cloud::CloudDb *_db;
};

} // namespace qh
