/*
 * Builds the orders behind the music shelves on demand and keeps them: a public call asks for the
 * ranking, the newest-first order, the id index or the ready totals, and the first call that needs
 * one makes it. The orders and the index hold pointers into _tracks, which stays unchanged for the
 * object's life; songs are copied only into the returned lists. Both sorted orders share _now and
 * _rankedUntil, the span in which their scores hold, so ask serves() before using an instance
 * again at a later moment. The const methods write the mutable members without a lock.
 */
#include "services/music/music_shelf_order.h"

#include <algorithm>
#include "services/music/music_shelves.h"

namespace qh {

namespace {

using platform::Timestamp;

// A day in microseconds. libraryScoreOf divides by the same figure, and the steps noted below
// match its bands only while both agree.
constexpr qint64 kOrderDay = 24LL * 3600 * 1'000'000;

qint64 microsOrEpoch(const MusicTrack::Time &t) { return MusicShelves::orLocalEpoch(t).micros(); }
QString loweredOrEmpty(const MusicTrack::Text &t) { return t ? t->trimmed().toLower() : QString(); }

} // namespace

MusicShelfOrder::MusicShelfOrder(QList<MusicTrack> tracks, Timestamp now) : _tracks(std::move(tracks)), _now(now) {}

bool MusicShelfOrder::serves(const QList<MusicTrack> &tracks, Timestamp now) const {
    if (tracks.constData() != _tracks.constData() || tracks.size() != _tracks.size()) return false;
    // With neither order made, no score depends on _now yet, so the moment can still move. The id
    // index and the ready totals don't read it, and picks can't exist without a ranking.
    if (!_ranked && !_newest) {
        _now = now;
        return true;
    }
    // _rankedUntil itself is outside the span: at that instant a bonus has already dropped.
    return now.micros() >= _now.micros() && now.micros() < _rankedUntil;
}

void MusicShelfOrder::noteRankChange(const MusicTrack &t) const {
    // The recency bonus reads whole days since the activity: it steps at 2, 8 and 31 of them.
    const qint64 activity = MusicShelves::activityDateOf(t).micros();
    // The steps rise, so the first one after _now is this song's next. With activity 5 days before
    // _now, day 2 has passed and day 8 sets a limit 3 days ahead; activity 31 or more days old
    // sets none.
    for (const qint64 days : {2, 8, 31}) {
        const qint64 step = activity + days * kOrderDay;
        if (step > _now.micros()) {
            _rankedUntil = std::min(_rankedUntil, step);
            return;
        }
    }
}

const MusicShelfOrder::Refs &MusicShelfOrder::ranked() const {
    if (_ranked) return *_ranked;
    struct Row {
        MusicShelves::LibraryRank keys;
        const MusicTrack *track;
    };
    std::vector<Row> rows;
    rows.reserve(size_t(_tracks.size()));
    for (const MusicTrack &t : _tracks)
        if (t.isReady()) {
            rows.push_back({MusicShelves::libraryRankOf(t, _now), &t});
            // Leaving out a song here would let serves() accept the ranking after that song's
            // score had dropped.
            noteRankChange(t);
        }
    // Stable, so songs equal in every key keep their order in the list.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return MusicShelves::compareRanks(a.keys, b.keys) < 0; });
    Refs &out = _ranked.emplace();
    out.reserve(rows.size());
    for (const Row &r : rows) out.push_back(r.track);
    return out;
}

const MusicShelfOrder::Refs &MusicShelfOrder::newest() const {
    if (_newest) return *_newest;
    struct Row {
        qint64 created, updated;
        MusicShelves::LibraryRank keys;
        const MusicTrack *track;
    };
    std::vector<Row> rows;
    for (const MusicTrack &t : _tracks)
        if (t.isReady()) {
            rows.push_back({microsOrEpoch(t.createdAt), microsOrEpoch(t.updatedAt), MusicShelves::libraryRankOf(t, _now), &t});
            // Ranks only break ties here, but they still depend on _now, so this order expires as
            // the ranking does.
            noteRankChange(t);
        }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.created != b.created) return a.created > b.created;
        if (a.updated != b.updated) return a.updated > b.updated;
        return MusicShelves::compareRanks(a.keys, b.keys) < 0;
    });
    Refs &out = _newest.emplace();
    out.reserve(rows.size());
    for (const Row &r : rows) out.push_back(r.track);
    return out;
}

QList<MusicTrack> MusicShelfOrder::rankedTracks() const {
    QList<MusicTrack> out;
    out.reserve(qsizetype(ranked().size()));
    for (const MusicTrack *t : ranked()) out.append(*t);
    return out;
}

QList<MusicTrack> MusicShelfOrder::quickPicks(const QSet<QString> &exclude) const {
    // The picks depend on the ranking and `exclude` alone, and a ranking once made is not remade,
    // so an equal set can take the kept answer.
    if (_picks && _picks->first == exclude) return _picks->second;
    const Refs &candidates = ranked();
    Refs picks;
    // Starting from the excluded keys lets one lookup turn away both excluded songs and those
    // already picked.
    QSet<QString> taken = exclude, moods, styles;
    for (const MusicTrack *t : candidates) {
        if (int(picks.size()) >= MusicShelves::QuickPicks) break;
        const QString key = MusicShelves::trackKeyOf(*t);
        if (taken.contains(key)) continue;
        const QString mood = loweredOrEmpty(t->mood), style = loweredOrEmpty(t->style);
        // The two best songs enter freely; after them a song needs a mood or a style not shown
        // yet. After calm/pop and calm/pop, a calm/rock song enters for its style, while another
        // calm/pop waits for the next pass.
        if (picks.size() < 2 || (!mood.isEmpty() && !moods.contains(mood)) || (!style.isEmpty() && !styles.contains(style))) {
            picks.push_back(t);
            taken.insert(key);
            if (!mood.isEmpty()) moods.insert(mood);
            if (!style.isEmpty()) styles.insert(style);
        }
    }
    // Fills the places left with the best songs passed over, so a library of one mood can still
    // fill the shelf. They follow the varied picks, so the result need not be in rank order.
    for (const MusicTrack *t : candidates) {
        if (int(picks.size()) >= MusicShelves::QuickPicks) break;
        const QString key = MusicShelves::trackKeyOf(*t);
        if (taken.contains(key)) continue;
        picks.push_back(t);
        taken.insert(key);
    }
    QList<MusicTrack> out;
    out.reserve(qsizetype(picks.size()));
    for (const MusicTrack *t : picks) out.append(*t);
    _picks.emplace(exclude, out);
    return out;
}

QList<MusicTrack> MusicShelfOrder::recentlyAdded(const std::optional<QSet<QString>> &exclude, int count) const {
    QList<MusicTrack> out;
    for (const MusicTrack *t : newest()) {
        if (out.size() >= count) break;
        if (exclude && exclude->contains(MusicShelves::trackKeyOf(*t))) continue;
        out.append(*t);
    }
    return out;
}

QList<MusicTrack> MusicShelfOrder::recentlyPlayed(const QStringList &ids, std::optional<int> limit) const {
    QList<MusicTrack> out;
    if (ids.isEmpty()) return out;
    // Both maps are made together, so one test covers the two. They index every song of the list,
    // ready or not.
    if (!_byMusicId) {
        // The first song under an id answers for it.
        QHash<QString, const MusicTrack *> &byMusicId = _byMusicId.emplace(), &byGlobalId = _byGlobalId.emplace();
        for (const MusicTrack &t : _tracks) {
            if (t.musicId && !t.musicId->isEmpty() && !byMusicId.contains(*t.musicId)) byMusicId.insert(*t.musicId, &t);
            if (t.globalMusicId && !t.globalMusicId->isEmpty() && !byGlobalId.contains(*t.globalMusicId)) byGlobalId.insert(*t.globalMusicId, &t);
        }
    }
    QSet<QString> returned;
    for (const QString &id : ids) {
        // A musicId match wins over a globalMusicId match; an id found in neither map is skipped.
        const MusicTrack *found = _byMusicId->value(id, _byGlobalId->value(id, nullptr));
        if (!found) continue;
        // The ids may name one song twice, by its musicId and its globalMusicId; the key keeps it
        // to its earliest place.
        const QString key = MusicShelves::trackKeyOf(*found);
        if (returned.contains(key)) continue;
        returned.insert(key);
        out.append(*found);
        if (limit && out.size() >= *limit) return out;
    }
    return out;
}

int MusicShelfOrder::readyCount() const {
    if (!_ready) {
        std::pair<int, qint64> &r = _ready.emplace(0, 0);
        for (const MusicTrack &t : _tracks)
            if (t.isReady()) {
                ++r.first;
                r.second += t.playCount.value_or(0);
            }
    }
    return _ready->first;
}

qint64 MusicShelfOrder::readyPlays() const {
    // Called to fill _ready, which gets the count and the plays in one walk.
    readyCount();
    return _ready->second;
}

} // namespace qh
