// The library's page reads, from memory while it is fresh, else from the day buckets.
#include "services/music/music_service.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/time/clock.h"
#include "services/avatar/live_avatar_names.h"

namespace qh {

// Needs both the list and its time. An empty list is a valid cache too, and an age of exactly
// CacheValidity already counts as stale.
bool MusicService::isCacheValid() {
    const MusicService &s = instance();
    if (!s._cachedTracks || !s._cacheTime) return false;
    const qint64 age = platform::now().micros() - s._cacheTime->micros();
    return age < std::chrono::duration_cast<std::chrono::microseconds>(CacheValidity).count();
}

// Cuts a page of at most limit songs in the order given. A start date that doesn't parse is
// ignored, so the page then begins at the top.
QList<MusicTrack> MusicService::pageOf(const QList<MusicTrack> &tracks, int limit,
                                       const std::optional<QString> &startAfterDate) {
    QList<MusicTrack> page;
    if (limit <= 0) return page;
    std::optional<platform::Timestamp> before;
    if (startAfterDate && !tracks.isEmpty()) {
        const QDateTime at = QDateTime::fromString(*startAfterDate, Qt::ISODateWithMs);
        if (at.isValid()) before = platform::Timestamp::fromDateTime(at);
    }
    for (const MusicTrack &t : tracks) {
        if (page.size() >= limit) break;
        // The comparison is strict, so the song whose date serves as the cursor isn't repeated on
        // the next page. With a cursor set, songs without a creation time are left out.
        if (before && !(t.createdAt && *t.createdAt < *before)) continue;
        page.append(t);
    }
    return page;
}

// Answers from a fresh cache, then from execution-scoped tracks alone, then from the cloud. If the
// cloud read throws, whatever is still remembered is returned.
QCoro::Task<QList<MusicTrack>> MusicService::readUserMusic(int limit, bool forceRefresh,
                                                           std::optional<QString> startAfterDate) {
    MusicService &s = instance();
    s.ensureCacheUser();
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return QList<MusicTrack>();
    const QList<MusicTrack> placeholders = mergeExecutionScopedTracks({});
    if (!forceRefresh && isCacheValid()) {
        QList<MusicTrack> merged = mergeExecutionScopedTracks(*s._cachedTracks);
        qDebug().noquote() << QStringLiteral("Returning cached tracks (%1 tracks)").arg(merged.size());
        co_return pageOf(merged, limit, startAfterDate);
    }
    // With no fresh cache but tracks of this kind at hand, they are returned without waiting for
    // the cloud; forceRefresh gets past both shortcuts.
    if (!forceRefresh && !placeholders.isEmpty()) co_return placeholders.mid(0, std::max(0, limit));
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        // Thrown to reach the catch below, so a missing database ends in the same fallback as a
        // failed read.
        if (!db) throw std::runtime_error("the library is not available");
        // The limit here counts bucket documents, not songs: 20 buckets may hold 50 songs, and
        // pageOf then cuts them to 20.
        const platform::cloud::QuerySnapshot buckets = co_await db->collection(QStringLiteral("users"))
                                                           .doc(uid)
                                                           .collection(QStringLiteral("music"))
                                                           .orderBy(platform::cloud::FieldPath::documentId(),
                                                                    platform::cloud::Direction::Descending)
                                                           .limit(limit)
                                                           .get();
        // Another person by now: what was read is not theirs.
        if (SignedInUser::uid() != uid) co_return QList<MusicTrack>();
        MusicService &after = instance();
        if (buckets.docs().empty()) {
            // An empty library is remembered too, so calls within the validity time don't ask the
            // cloud again.
            after._cachedTracks = QList<MusicTrack>();
            after.touch(platform::now());
            co_return QList<MusicTrack>();
        }
        QList<MusicTrack> tracks;
        for (const platform::cloud::DocumentSnapshot &bucket : buckets.docs())
            tracks += parseSongsArraySync(bucket.data(), bucket.id());
        sortTracks(tracks);
        // Stored without the execution-scoped tracks, which are merged in on each read; kept here,
        // they would outlast their own state.
        after._cachedTracks = tracks;
        after.touch(platform::now());
        qDebug().noquote() << QStringLiteral("Cache initialized with %1 tracks").arg(tracks.size());
        co_return pageOf(mergeExecutionScopedTracks(tracks), limit, startAfterDate);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error loading music: ") + QString::fromUtf8(e.what());
    }
    const MusicService &now = instance();
    // The age of the cache isn't checked here: after a failed read, an old list is preferred to
    // none.
    const QList<MusicTrack> fallback =
        now._cachedTracks ? mergeExecutionScopedTracks(*now._cachedTracks) : mergeExecutionScopedTracks({});
    co_return fallback.mid(0, std::max(0, limit));
}

QCoro::Task<QList<MusicTrack>> MusicService::listUserMusic(int limit, bool forceRefresh,
                                                           std::optional<QString> startAfterDate) {
    // Taken before the first co_await and compared at the end, since the user may change during
    // either wait; the tracks then belong to someone else and are dropped.
    const QString uid = SignedInUser::uid();
    QList<MusicTrack> tracks = co_await readUserMusic(limit, forceRefresh, std::move(startAfterDate));
    QStringList avatarIds;
    // Holds the ids already collected, so an avatar with ten songs is asked for once, while the
    // list keeps the order of first appearance.
    QSet<QString> seen;
    for (const MusicTrack &t : tracks)
        if (t.avatarId && !seen.contains(*t.avatarId)) {
            seen.insert(*t.avatarId);
            avatarIds << *t.avatarId;
        }
    // The names first, so that the artist lines read the avatars' current names.
    if (!avatarIds.isEmpty()) {
        // Caught here so that a failure to load names doesn't cost the caller the tracks already
        // read.
        try {
            co_await LiveAvatarNames::load(avatarIds);
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("Avatar names not loaded: ") + QString::fromUtf8(e.what());
        }
    }
    if (SignedInUser::uid() != uid) co_return QList<MusicTrack>();
    co_return tracks;
}

} // namespace qh
