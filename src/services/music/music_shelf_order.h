#pragma once
#include <QList>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <optional>
#include <vector>
#include "platform/time/timestamp.h"
#include "services/music/music_track.h"

namespace qh {

// The orders the music home's shelves read, worked out for one list of songs at one moment:
// the library's ranking, the newest first, and the songs by id. Each is made at its first use
// and kept, so a home built again over the same library walks its shelves' first songs instead
// of sorting every song. Holding the list keeps its songs where they are, so its address names
// it: a changed song makes a new list, and a new order.
class MusicShelfOrder {
public:
    MusicShelfOrder(QList<MusicTrack> tracks, platform::Timestamp now);

    const QList<MusicTrack> &tracks() const { return _tracks; }
    // Whether these orders answer for `tracks` at `now`: made for this very list (not an equal
    // copy), and ranked as at `now` (a song's recency bonus steps down 2, 8 and 31 days after its
    // last activity; a clock set back may undo a step). Orders not ranked yet rank as at `now`.
    bool serves(const QList<MusicTrack> &tracks, platform::Timestamp now) const;

    // The ready songs, best first (MusicShelves::compareRanks).
    QList<MusicTrack> rankedTracks() const;
    QList<MusicTrack> quickPicks(const QSet<QString> &exclude) const;
    QList<MusicTrack> recentlyAdded(const std::optional<QSet<QString>> &exclude, int count) const;
    QList<MusicTrack> recentlyPlayed(const QStringList &ids, std::optional<int> limit) const;
    // Ready songs, and their plays added up.
    int readyCount() const;
    qint64 readyPlays() const;

private:
    using Refs = std::vector<const MusicTrack *>;
    const Refs &ranked() const;
    const Refs &newest() const;
    // The first moment after _now at which some ready song's recency bonus steps down.
    void noteRankChange(const MusicTrack &track) const;

    QList<MusicTrack> _tracks;
    mutable platform::Timestamp _now;
    mutable qint64 _rankedUntil = INT64_MAX;
    mutable std::optional<Refs> _ranked, _newest;
    mutable std::optional<QHash<QString, const MusicTrack *>> _byMusicId, _byGlobalId;
    mutable std::optional<std::pair<int, qint64>> _ready;
    // The last quick picks asked: their first pass may walk the whole ranking for a new mood.
    mutable std::optional<std::pair<QSet<QString>, QList<MusicTrack>>> _picks;
};

} // namespace qh
