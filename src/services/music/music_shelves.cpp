/*
 * Holds the scoring and filtering rules behind the music shelves, with no state but the local
 * epoch. libraryRankOf gathers a song's sort keys and compareRanks orders them; MusicShelfOrder
 * sorts with the same two, so a change here also moves the ranking and the quick picks. In the
 * other direction, several list calls here build a temporary MusicShelfOrder at the current time,
 * which keeps nothing for the next call. The speed dial, the shelf and the avatar filter work on
 * the given list directly.
 */
#include "services/music/music_shelves.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include "platform/time/clock.h"
#include "services/music/music_shelf_order.h"

namespace qh {

namespace {

using platform::Timestamp;

Timestamp localEpoch() {
    // Worked out at the first call and then kept, so a time zone changed while the program runs
    // doesn't move it and undated songs go on comparing as equal.
    static const Timestamp epoch = Timestamp::fromDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
    return epoch;
}
Timestamp orEpoch(const MusicTrack::Time &t) { return t.value_or(localEpoch()); }
qint64 plays(const MusicTrack &t) { return t.playCount.value_or(0); }

using Refs = std::vector<const MusicTrack *>;

// The pointers lead into `tracks` and are good only while that list lives unchanged.
Refs readyRefs(const QList<MusicTrack> &tracks) {
    Refs out;
    out.reserve(size_t(tracks.size()));
    for (const MusicTrack &t : tracks)
        if (t.isReady()) out.push_back(&t);
    return out;
}

} // namespace

MusicShelves::LibraryRank MusicShelves::libraryRankOf(const MusicTrack &t, Timestamp now) {
    return {t.isGenerating(), libraryScoreOf(t, now), plays(t), activityDateOf(t).micros(), orEpoch(t.createdAt).micros()};
}

int MusicShelves::compareRanks(const LibraryRank &a, const LibraryRank &b) {
    // A song being generated comes before the others whatever its score, so the scores are
    // compared only within each group.
    if (a.generating != b.generating) return a.generating ? -1 : 1;
    // Larger values come first. It compares instead of subtracting because the difference of two
    // qint64 values can overflow.
    const auto desc = [](qint64 x, qint64 y) { return x == y ? 0 : x > y ? -1 : 1; };
    if (const int c = desc(a.score, b.score)) return c;
    if (const int c = desc(a.plays, b.plays)) return c;
    if (const int c = desc(a.activity, b.activity)) return c;
    return desc(a.created, b.created);
}


QString MusicShelves::trackKeyOf(const MusicTrack &track) { return track.musicId ? *track.musicId : track.path; }

Timestamp MusicShelves::orLocalEpoch(const MusicTrack::Time &time) { return orEpoch(time); }

Timestamp MusicShelves::activityDateOf(const MusicTrack &t) {
    if (t.lastPlayed) return *t.lastPlayed;
    if (t.updatedAt) return *t.updatedAt;
    if (t.createdAt) return *t.createdAt;
    return localEpoch();
}

qint64 MusicShelves::libraryScoreOf(const MusicTrack &t, Timestamp now) {
    // Whole days, cut toward zero: 1 day 23 hours counts as 1 and earns 80, while exactly 2 days
    // earns 40. An activity later than `now` gives zero or less, so 80 as well.
    // MusicShelfOrder::noteRankChange relies on the days where these bands change; alter both
    // together.
    const qint64 days = (now.micros() - activityDateOf(t).micros()) / (24LL * 3600 * 1'000'000);
    const qint64 recency = days <= 1 ? 80 : days <= 7 ? 40 : days <= 30 ? 15 : 0;
    const qint64 lyrics = t.hasLyrics ? 14 : 6;
    const qint64 video = t.videoUrl && !t.videoUrl->trimmed().isEmpty() ? 10 : 0;
    const qint64 published = t.isPublished ? 6 : 0;
    // Three plays, activity 5 days ago, lyrics, a video and being published give 300 + 40 + 14 +
    // 10 + 6 = 370. Everything besides plays adds up to 110 at most, so an unplayed song with all
    // of it still passes a song played once that has only the least, 106.
    return 100 * plays(t) + recency + lyrics + video + published;
}

int MusicShelves::compareByLibraryScore(const MusicTrack &a, const MusicTrack &b, Timestamp now) {
    return compareRanks(libraryRankOf(a, now), libraryRankOf(b, now));
}

QList<MusicTrack> MusicShelves::ready(const QList<MusicTrack> &tracks) {
    QList<MusicTrack> out;
    for (const MusicTrack &t : tracks)
        if (t.isReady()) out.append(t);
    return out;
}

QList<MusicTrack> MusicShelves::ranked(const QList<MusicTrack> &tracks) { return MusicShelfOrder(tracks, platform::now()).rankedTracks(); }

QList<MusicTrack> MusicShelves::quickPicks(const QList<MusicTrack> &tracks, const QSet<QString> &exclude) {
    return MusicShelfOrder(tracks, platform::now()).quickPicks(exclude);
}

bool MusicShelves::isLiked(const MusicTrack &t, const QSet<QString> &liked) {
    if (liked.isEmpty()) return false;
    // The song's ids are trimmed but those in `liked` are not, so the set has to hold them without
    // outer spaces. A blank id never matches.
    if (const QString g = t.globalMusicId ? t.globalMusicId->trimmed() : QString(); !g.isEmpty() && liked.contains(g)) return true;
    const QString m = t.musicId ? t.musicId->trimmed() : QString();
    return !m.isEmpty() && liked.contains(m);
}

QList<MusicTrack> MusicShelves::speedDial(const QList<MusicTrack> &tracks, const QSet<QString> &liked) {
    struct Row {
        bool liked;
        qint64 plays, activity;
        const MusicTrack *track;
    };
    std::vector<Row> rows;
    for (const MusicTrack *t : readyRefs(tracks)) rows.push_back({isLiked(*t, liked), plays(*t), activityDateOf(*t).micros(), t});
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        // A liked song with no plays stands before an unliked one with hundreds; plays, then the
        // latest activity, only order songs within each group.
        if (a.liked != b.liked) return a.liked;
        if (a.plays != b.plays) return a.plays > b.plays;
        return a.activity > b.activity;
    });
    QList<MusicTrack> out;
    QSet<QString> seen;
    for (const Row &r : rows) {
        if (out.size() >= SpeedDial) break;
        const QString key = trackKeyOf(*r.track);
        // The rows are sorted by now, so of several songs with one key the best placed is kept.
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.append(*r.track);
    }
    return out;
}

QList<MusicTrack> MusicShelves::recentlyAdded(const QList<MusicTrack> &tracks, const std::optional<QSet<QString>> &exclude, int count) {
    return MusicShelfOrder(tracks, platform::now()).recentlyAdded(exclude, count);
}

QList<MusicTrack> MusicShelves::recentlyPlayed(const QList<MusicTrack> &tracks, const QStringList &ids, std::optional<int> limit) {
    return MusicShelfOrder(tracks, platform::now()).recentlyPlayed(ids, limit);
}

QList<MusicTrack> MusicShelves::shelf(const QList<MusicTrack> &tracks) {
    QList<MusicTrack> out;
    QSet<QString> keys;
    for (const MusicTrack &t : tracks) {
        if (out.size() >= ShelfSize) break;
        if (t.isGenerating() || t.isFailed() || t.url.isEmpty()) continue;
        // One card per title: a song's takes carry titles of their own ("Rain", "Rain (Ver. 2)"),
        // so both stand on the shelf, while the same title twice is shown once.
        QString key = t.title ? t.title->trimmed().toLower() : QString();
        // Untitled songs fall back on the track key, so two of them are not taken for the same
        // title. A song with neither is left out.
        if (key.isEmpty()) key = trackKeyOf(t);
        if (key.isEmpty() || keys.contains(key)) continue;
        keys.insert(key);
        out.append(t);
    }
    return out;
}

std::optional<QList<MusicTrack>> MusicShelves::filterForAvatar(const QList<MusicTrack> &tracks, const std::optional<QString> &avatarId) {
    // With no avatar the answer is nullopt, which a caller can tell from the empty list of an
    // avatar that has no songs.
    if (!avatarId || avatarId->isEmpty()) return std::nullopt;
    QList<MusicTrack> out;
    // A song filed with no avatar (asked for before one was chosen) is the person's whatever
    // avatar is current: it would otherwise be listed nowhere.
    for (const MusicTrack &t : tracks)
        if (t.avatarId == *avatarId || t.avatarId.value_or(QString()).trimmed().isEmpty()) out.append(t);
    return out;
}

} // namespace qh
