#pragma once
#include <QList>
#include <QSet>
#include <QStringList>
#include <optional>
#include "platform/time/timestamp.h"
#include "services/music/music_track.h"

namespace qh {

// The music home's shelves and the library's ranking, computed from the person's track list.
// Pure: every call takes one `now` and returns a new list.
class MusicShelves {
public:
    MusicShelves() = delete;

    // The time, else the local epoch.
    static platform::Timestamp orLocalEpoch(const MusicTrack::Time &time);
    // lastPlayed, else updatedAt, else createdAt, else the local epoch.
    static platform::Timestamp activityDateOf(const MusicTrack &track);
    static qint64 libraryScoreOf(const MusicTrack &track, platform::Timestamp now);
    static int compareByLibraryScore(const MusicTrack &a, const MusicTrack &b, platform::Timestamp now);
    // compareByLibraryScore's keys of one track, read once, for sorts that compare a track
    // many times.
    struct LibraryRank {
        bool generating;
        qint64 score, plays, activity, created;
    };
    static LibraryRank libraryRankOf(const MusicTrack &track, platform::Timestamp now);
    // <0 when a comes first.
    static int compareRanks(const LibraryRank &a, const LibraryRank &b);
    static QList<MusicTrack> ready(const QList<MusicTrack> &tracks);
    static QList<MusicTrack> ranked(const QList<MusicTrack> &tracks);
    static QList<MusicTrack> quickPicks(const QList<MusicTrack> &tracks, const QSet<QString> &exclude);
    static QList<MusicTrack> speedDial(const QList<MusicTrack> &tracks, const QSet<QString> &liked);
    static QList<MusicTrack> recentlyAdded(const QList<MusicTrack> &tracks, const std::optional<QSet<QString>> &exclude, int count);
    static QList<MusicTrack> recentlyPlayed(const QList<MusicTrack> &tracks, const QStringList &ids, std::optional<int> limit);
    // At most 20 ready songs in input order, each song (by track key) once.
    static QList<MusicTrack> shelf(const QList<MusicTrack> &tracks);
    static std::optional<QList<MusicTrack>> filterForAvatar(const QList<MusicTrack> &tracks, const std::optional<QString> &avatarId);
    static bool isLiked(const MusicTrack &track, const QSet<QString> &liked);
    // musicId, else path.
    static QString trackKeyOf(const MusicTrack &track);

    static constexpr int QuickPicks = 12;
    static constexpr int SpeedDial = 12;
    static constexpr int ShelfSize = 20;
};

} // namespace qh
