/*
 * Keeps the signed-in person's songs in one process-wide instance and hands out lists that join
 * two sources: cloud tracks in _cachedTracks and local rows of runs in progress in
 * _executionScopedTracks. Cloud tracks arrive from the disk copy or from live snapshots, which in
 * turn refresh that copy. Changes to a run edit its local rows and then broadcast a merged list,
 * and the merge also decides when cloud songs have replaced those rows. Both stores belong to
 * _cacheUser, so ensureCacheUser has to run before held state is used, or one person could be
 * shown another's songs. Lookups by id try memory first and read the cloud when that finds
 * nothing.
 */
#include "services/music/music_service.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QSet>
#include <algorithm>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"
#include "platform/time/clock.h"
#include "services/avatar/live_avatar_names.h"

namespace qh {

namespace {

// Absent and blank ids both come back empty, so callers need a single isEmpty test before they
// compare or insert an id.
QString trimmedOf(const std::optional<QString> &t) { return t ? t->trimmed() : QString(); }

// Reads a day bucket's song entry the way the agent's lookups need it; throws on a value of
// the wrong kind under a key it reads.
struct BucketEntryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An entry without audio answers none before the typed keys are read, so a wrong kind under
// "style" or "artist" throws only for an entry that has something to play.
std::optional<MusicTrack> trackOfBucketEntry(const Json &entry) {
    auto text = [&](const char *key) {
        return json::strictString(json::present(entry, key), json::throwWrongKind<BucketEntryError>(key, "a text"));
    };
    // "music_url" wins whenever it is present; "url" is consulted only without it, not when
    // "music_url" turns out to be empty.
    const QString audio = json::scalarText(json::present(entry, "music_url") ? json::present(entry, "music_url")
                                                                             : json::present(entry, "url"));
    if (audio.isEmpty()) return std::nullopt;
    MusicTrack t;
    const std::optional<QString> title = json::optString(json::present(entry, "title"));
    t.name = title.value_or(QStringLiteral("Track"));
    t.url = t.path = audio;
    t.artworkUrl = text("image_url");
    t.title = title.value_or(QString());
    t.style = text("style");
    t.executionId = json::optString(json::present(entry, "execution_id"));
    // A missing index stays absent here and isIndex later counts it as 0; a value that is present
    // but not a number is an error.
    if (const Json *index = json::present(entry, "track_index")) {
        if (!index->is_number()) throw BucketEntryError("\"track_index\" is not a number");
        t.trackIndex = json::truncatedInt(index);
    }
    t.type = QStringLiteral("music");
    t.musicId = text("music_id");
    // Entries without a status count as finished, since the audio check above has already passed.
    t.status = json::optString(json::present(entry, "status")).value_or(QStringLiteral("completed"));
    t.rawArtist = text("artist");
    return t;
}

// Every map entry of every day bucket of the person, in the database's default order.
QCoro::Task<QList<Json>> personsSongEntries(QString uid) {
    // The uid is taken by value because the coroutine suspends on the read, and a reference could
    // outlive the caller's string. All buckets are read without a limit. A bucket whose "songs" is
    // not an array adds nothing, but a missing database throws, which resolveAgentTrack turns into
    // "none".
    QList<Json> entries;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("the library is not available");
    const platform::cloud::QuerySnapshot buckets =
        co_await db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music")).get();
    for (const platform::cloud::DocumentSnapshot &bucket : buckets.docs()) {
        const Json data = bucket.data().toJson();
        const Json *songs = json::array(json::member(data, "songs"));
        if (!songs) continue;
        for (const Json &entry : *songs)
            if (entry.is_object()) entries.append(entry);
    }
    co_return entries;
}

// A track without an index counts as the first take: it matches 0 and not 1.
bool isIndex(const MusicTrack &t, int index) { return t.trackIndex.value_or(0) == index; }

} // namespace

MusicService::MusicService(QObject *parent) : QObject(parent) {}

// Created on first use and not deleted, so no destructor of it runs during process exit, when
// other statics may already be gone.
MusicService &MusicService::instance() {
    static MusicService *service = new MusicService;
    return *service;
}

// The user check comes first because it may clear everything; run after the assignment, it could
// wipe the list just given. The cache time and _filled are left as they were.
void MusicService::setCachedTracks(std::optional<QList<MusicTrack>> tracks) {
    ensureCacheUser();
    if (tracks) sortTracks(*tracks);
    _cachedTracks = std::move(tracks);
    emit cachedTracksChanged();
}

// Must run while _cacheUser still names the person who is leaving, because the disk count removed
// here is found through that name. Callers therefore assign the new user afterwards.
void MusicService::clearCache() {
    _cachedTracks.reset();
    _executionScopedTracks.clear();
    _readyBaseline = 0;
    _cacheTime.reset();
    _filled = false;
    if (!_cacheUser.isEmpty()) platform::prefs::KvBox::instance().remove(diskTrackCountKey(_cacheUser));
    // Pictures found by another person's session stay on disk only.
    _artMemoryCache.clear();
    ++_artMemoryRevision;
    // Download URLs carry the person's access token.
    _playableUrlCache.clear();
    emit cachedTracksChanged();
}

// Compares the signed-in uid with the one the held data belongs to, then makes sure a listener is
// in place. Calling it often is cheap: with the same user and a live listener it changes nothing.
void MusicService::ensureCacheUser() {
    const QString uid = SignedInUser::uid();
    if (uid != _cacheUser) {
        clearCache();
        _cacheUser = uid;
    }
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    // One subscription per authentication object is enough. _listenedAuth is a QPointer, so it
    // turns null when that object is destroyed and a new object at the same address is not taken
    // for the old one.
    if (!auth || (auth == _listenedAuth && _userListener.isActive())) return;
    _listenedAuth = auth;
    _userListener = auth->authStateChanges([](const std::optional<platform::cloud::CloudUser> &user) {
        MusicService &s = instance();
        // Signing out maps to an empty uid. An event that repeats the current user returns early,
        // so it does not throw away a loaded library.
        const QString v = user ? user->uid : QString();
        if (v == s._cacheUser) return;
        s.clearCache();
        s._cacheUser = v;
    });
}

// Records how old the held data is and sets _filled, which from then on stops
// loadCachedTracksFromDisk from replacing it. The signal goes last so that listeners see the new
// time.
void MusicService::touch(platform::Timestamp t) {
    _cacheTime = t;
    _filled = true;
    emit cachedTracksChanged();
}

// The sort is stable, so rows with equal state and time keep the order they came in, such as the
// two takes of one run created at the same moment.
void MusicService::sortTracks(QList<MusicTrack> &tracks) {
    std::stable_sort(tracks.begin(), tracks.end(), [](const MusicTrack &a, const MusicTrack &b) {
        // State outranks date: a generating row from yesterday stands above a ready song made a
        // minute ago.
        if (a.isGenerating() != b.isGenerating()) return a.isGenerating();
        // An absent creation time counts as the epoch in local time.
        static const qint64 epochLocal = platform::Timestamp::fromDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0))).micros();
        const qint64 ta = a.createdAt ? a.createdAt->micros() : epochLocal;
        const qint64 tb = b.createdAt ? b.createdAt->micros() : epochLocal;
        return ta > tb;
    });
}

// The index is zero-based and the printed number is one higher. A title outranks the instrumental
// flag. The first take of a titled or instrumental run carries no number, while an untitled vocal
// run starts at "Track 1".
QString MusicService::executionTrackLabel(int index, bool instrumental, const QString &title) {
    const QString t = title.trimmed();
    if (!t.isEmpty()) return index == 0 ? t : t + QStringLiteral(" (Ver. %1)").arg(index + 1);
    if (!instrumental) return QStringLiteral("Track %1").arg(index + 1);
    return index == 0 ? QStringLiteral("Instrumental") : QStringLiteral("Instrumental %1").arg(index + 1);
}

// Besides joining the lists, this erases settled batches and moves _readyBaseline, so calling it
// is not a pure read. A batch is settled when the cloud shows a ready song of its run or with one
// of its music ids, when its run failed, or, for an optimistic batch, when enough new ready songs
// have appeared.
QList<MusicTrack> MusicService::mergeExecutionScopedTracks(const QList<MusicTrack> &cloud) {
    MusicService &s = instance();
    const int ready = int(std::count_if(cloud.cbegin(), cloud.cend(), [](const MusicTrack &t) { return t.isReady(); }));
    // With no local rows there is nothing to settle, but the ready count is still stored so that a
    // batch added later is measured against the songs that existed before it.
    if (s._executionScopedTracks.empty()) {
        s._readyBaseline = ready;
        QList<MusicTrack> out = cloud;
        sortTracks(out);
        return out;
    }
    // One pass over the cloud list collects the ids that settle a batch. Ids are trimmed because
    // the batch keys were trimmed when upsertExecutionPlaceholders and completeExecutionTracks
    // filed them.
    QSet<QString> readyExecutions, readyMusicIds, failedExecutions, generatingExecutions;
    for (const MusicTrack &t : cloud) {
        const QString e = trimmedOf(t.executionId);
        if (!e.isEmpty() && t.isFailed()) failedExecutions.insert(e);
        if (!e.isEmpty() && t.isGenerating()) generatingExecutions.insert(e);
        if (!t.isReady()) continue;
        if (!e.isEmpty()) readyExecutions.insert(e);
        if (const QString m = trimmedOf(t.musicId); !m.isEmpty()) readyMusicIds.insert(m);
    }
    // Counts ready songs gained since the previous merge. With a baseline of 5 and 7 ready now,
    // the result is 2, enough to settle one batch of two rows. Deleted songs would make it
    // negative, hence the floor at 0.
    int newlyReady = std::max(0, ready - s._readyBaseline);
    s._readyBaseline = ready;

    QStringList resolved;
    QList<MusicTrack> kept;
    for (const auto &[key, rows] : s._executionScopedTracks) {
        // One ready song with a matching id settles the whole batch, including its other rows.
        const bool byMusicId = std::any_of(rows.cbegin(), rows.cend(), [&](const MusicTrack &t) {
            const QString m = trimmedOf(t.musicId);
            return !m.isEmpty() && readyMusicIds.contains(m);
        });
        // A run whose own rows have all stopped without a song failed: its rows say so, not ours.
        const bool runFailed = failedExecutions.contains(key) && !generatingExecutions.contains(key);
        if (readyExecutions.contains(key) || byMusicId || runFailed) {
            resolved << key;
            continue;
        }
        // An "optimistic_" key is not the id of a run, so cloud rows cannot match it by run and
        // the count of new songs decides instead. Batches filed under a run id are kept until an
        // id or a failure settles them.
        if (!key.startsWith(QLatin1String("optimistic_")) || newlyReady < rows.size()) {
            kept += rows;
            continue;
        }
        resolved << key;
        // Songs used to settle one batch must not settle the next. With 3 new songs and two
        // batches of two rows, the first in key order takes 2 and the second stays, as only 1 is
        // left.
        newlyReady -= int(rows.size());
        qDebug().noquote() << QStringLiteral("🎵 Auto-resolved optimistic batch %1 (%2 new ready tracks matched)").arg(key).arg(rows.size());
    }
    // Erased after the loop, because removing the current map element inside it would invalidate
    // the iterator the loop stands on.
    for (const QString &key : resolved) s._executionScopedTracks.erase(key);

    QSet<QString> keptExecutions, keptMusicIds;
    for (const MusicTrack &t : kept) {
        if (const QString e = trimmedOf(t.executionId); !e.isEmpty()) keptExecutions.insert(e);
        if (const QString m = trimmedOf(t.musicId); !m.isEmpty()) keptMusicIds.insert(m);
    }
    QList<MusicTrack> out = kept;
    for (const MusicTrack &t : cloud) {
        const QString e = trimmedOf(t.executionId), m = trimmedOf(t.musicId);
        // While a local batch is kept it stands in for its run, so cloud rows sharing its run or
        // music id are left out; otherwise one song would be listed twice.
        if ((!e.isEmpty() && keptExecutions.contains(e)) || (!m.isEmpty() && keptMusicIds.contains(m))) continue;
        out << t;
    }
    sortTracks(out);
    return out;
}

// The pointer refers into _cachedTracks and is valid only until that list is replaced or cleared,
// so it must not be held across a wait. Ids are compared exactly, without the trimming
// getTrackByMusicId does.
const MusicTrack *MusicService::cachedTrack(const std::optional<QString> &musicId) const {
    if (!_cachedTracks || !musicId || musicId->isEmpty()) return nullptr;
    for (const MusicTrack &entry : *_cachedTracks)
        if (entry.musicId == musicId) return &entry;
    return nullptr;
}

// The uid is percent-encoded so that it stays a single folder name: "a/b" becomes "a%2Fb" rather
// than two levels. The folder is created on every call, for loading as well as saving.
QString MusicService::tracksCacheDir(const QString &uid) {
    // Looked up on each use: the folder follows the data folder the app (or a test) points at.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                        QStringLiteral("/music_tracks_cache/") + QString::fromUtf8(QUrl::toPercentEncoding(uid));
    QDir().mkpath(dir);
    return dir;
}

QString MusicService::diskTrackCountKey(const QString &uid) {
    return QStringLiteral("music_disk_cache_track_count:") + (uid.isEmpty() ? QStringLiteral("signed-out") : uid);
}

// Does nothing when signed out or when _filled is set, so an older file cannot overwrite a list
// from a live snapshot.
void MusicService::loadCachedTracksFromDisk() {
    MusicService &s = instance();
    s.ensureCacheUser();
    if (s._cacheUser.isEmpty() || s._filled) return;
    const QString path = tracksCacheDir(s._cacheUser) + QStringLiteral("/tracks_cache.json");
    if (!QFile::exists(path)) return;
    try {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(in.errorString().toStdString());
        const Json file = parseJson(in.readAll());
        if (!file.is_object()) throw std::runtime_error("not a JSON object");
        const Json *stamp = json::present(file, "timestamp");
        const Json *tracks = json::present(file, "tracks");
        // A file without a usable stamp or list is ignored, as its age could not be told.
        if (!stamp || !stamp->is_string() || !tracks || !tracks->is_array()) return;
        const QDateTime at = QDateTime::fromString(QString::fromStdString(stamp->get<std::string>()), Qt::ISODateWithMs);
        if (!at.isValid()) return;
        // Entries are read into a local list first, so a bad entry that throws leaves the memory
        // cache untouched instead of half filled.
        QList<MusicTrack> list;
        for (const Json &t : *tracks) list << MusicTrack::fromJson(t);
        s._cachedTracks = std::move(list);
        // The stamp from the file is used rather than the present time, so the library's age
        // counts from when it was really read.
        s.touch(platform::Timestamp::fromDateTime(at));
        qDebug().noquote() << QStringLiteral("✓ Loaded %1 tracks from disk cache").arg(s._cachedTracks->size());
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Failed to load tracks from disk cache: ") + QString::fromUtf8(e.what());
    }
}

void MusicService::saveCachedTracksToDisk() {
    MusicService &s = instance();
    const QString uid = s._cacheUser;
    // Both checks matter: the held list must have an owner, and that owner must still be signed
    // in, or one person's songs could be filed under another's name.
    if (uid.isEmpty() || uid != SignedInUser::uid() || !s._cachedTracks) return;
    const QList<MusicTrack> tracks = *s._cachedTracks;
    const platform::Timestamp at = s._cacheTime.value_or(platform::now());
    Json file = Json::object();
    file["timestamp"] = at.toDateTime().toString(Qt::ISODateWithMs).toStdString();
    Json rows = Json::array();
    for (const MusicTrack &t : tracks) rows.push_back(t.toJson());
    file["tracks"] = std::move(rows);
    // QSaveFile writes to a temporary file and replaces the old one at commit, so a failed or
    // interrupted write leaves the previous copy readable.
    QSaveFile out(tracksCacheDir(uid) + QStringLiteral("/tracks_cache.json"));
    if (!out.open(QIODevice::WriteOnly) || out.write(dumpJson(file)) < 0 || !out.commit()) {
        qDebug().noquote() << QStringLiteral("Failed to save tracks to disk cache: ") + out.errorString();
        return;
    }
    // The count is written only after the commit, so it does not promise songs that did not reach
    // the disk.
    if (SignedInUser::uid() == uid) platform::prefs::KvBox::instance().setInt(diskTrackCountKey(uid), tracks.size());
    qDebug().noquote() << QStringLiteral("✓ Saved %1 tracks to disk cache").arg(tracks.size());
}

// Because clearCache removes the count, this answers false after a change of person until the next
// successful save, even though the file is still there.
bool MusicService::hasPersistedTracks() {
    MusicService &s = instance();
    s.ensureCacheUser();
    return platform::prefs::KvBox::instance().getInt(diskTrackCountKey(s._cacheUser)).value_or(0) > 0;
}

// Memory is asked before the preference store. Local rows alone are enough, so a first song still
// being made counts as something to paint.
bool MusicService::hasCachedTracks() {
    MusicService &s = instance();
    s.ensureCacheUser();
    if (s._cachedTracks && !s._cachedTracks->isEmpty()) return true;
    for (const auto &[key, rows] : s._executionScopedTracks)
        if (!rows.isEmpty()) return true;
    return hasPersistedTracks();
}

// Wraps the cloud listener in a source that LiveAvatarNames::watch drives; the source captures the
// uid by value, so later events can be checked against the person the stream was opened for.
platform::Subscription MusicService::watchUserMusic(std::function<void(const QList<MusicTrack> &)> onData,
                                                   std::function<void(std::exception_ptr)> onError) {
    MusicService &s = instance();
    s.ensureCacheUser();
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        if (onData) onData({});
        return {};
    }
    LiveAvatarNames::Source<QList<MusicTrack>> source = [uid](std::function<void(const QList<MusicTrack> &)> emitList,
                                                              std::function<void(std::exception_ptr)> emitError) {
        MusicService &s = instance();
        // The rows of runs in progress paint before anything is read.
        if (const QList<MusicTrack> placeholders = mergeExecutionScopedTracks({}); !placeholders.isEmpty())
            emitList(placeholders);
        // Loading has to come before the listener is attached: once a snapshot has set _filled,
        // the disk copy is no longer read.
        loadCachedTracksFromDisk();
        if (SignedInUser::uid() == uid && s._cachedTracks && !s._cachedTracks->isEmpty()) {
            qDebug().noquote() << QStringLiteral("✓ Emitting cached tracks from disk (%1 tracks)").arg(s._cachedTracks->size());
            emitList(mergeExecutionScopedTracks(*s._cachedTracks));
        }
        platform::cloud::CloudDb *db = AppCloud::db();
        // Without a database the stream ends up with no listener, but the lists sent above have
        // already been delivered.
        if (!db) {
            qDebug().noquote() << QStringLiteral("⚠ Failed to setup Firestore listener: the library is not available");
            return platform::Subscription();
        }
        // An error keeps the last list on screen; only an empty screen hears of it.
        auto failed = [emitError](const QString &message, std::exception_ptr error) {
            qDebug().noquote() << QStringLiteral("⚠ Firestore sync error (gracefully handled): ") + message;
            const MusicService &s = instance();
            if (s._cachedTracks && !s._cachedTracks->isEmpty()) return;
            if (emitError) emitError(error);
        };
        // Descending document ids put the newest day first, which makes the limit cut off the
        // oldest days.
        const platform::cloud::Query buckets = db->collection(QStringLiteral("users"))
                                                   .doc(uid)
                                                   .collection(QStringLiteral("music"))
                                                   .orderBy(platform::cloud::FieldPath::documentId(),
                                                            platform::cloud::Direction::Descending)
                                                   .limit(LiveBucketLimit);
        return buckets.onSnapshot(
            [uid, emitList, failed](const platform::cloud::QuerySnapshot &snapshot) {
                if (SignedInUser::uid() != uid) return;
                // Parsed into a local list, so one unreadable bucket rejects the whole snapshot
                // and the held library stays as it was.
                QList<MusicTrack> tracks;
                try {
                    for (const platform::cloud::DocumentSnapshot &bucket : snapshot.docs())
                        tracks += parseSongsArraySync(bucket.data(), bucket.id());
                } catch (const BucketFormatError &e) {
                    failed(QString::fromUtf8(e.what()), std::current_exception());
                    return;
                }
                sortTracks(tracks);
                qDebug().noquote() << QStringLiteral("📡 INSTANT: Parsed %1 tracks from Firestore snapshot").arg(tracks.size());
                MusicService &s = instance();
                // The unmerged cloud list is what gets held and saved; local rows join only in the
                // list that is emitted, so this path does not write placeholders to disk as songs.
                // The list is set before touch, whose signal makes listeners read it.
                s._cachedTracks = tracks;
                s.touch(platform::now());
                saveCachedTracksToDisk();
                qDebug().noquote() << QStringLiteral("✓ INSTANT sync complete: %1 tracks - UI updated immediately").arg(tracks.size());
                emitList(mergeExecutionScopedTracks(tracks));
            },
            [failed](const platform::cloud::CloudException &e) {
                failed(QString::fromUtf8(e.what()), std::make_exception_ptr(e));
            });
    };
    auto avatarIds = [](const QList<MusicTrack> &tracks) {
        QStringList ids;
        for (const MusicTrack &t : tracks)
            if (t.avatarId) ids << *t.avatarId;
        return ids;
    };
    return LiveAvatarNames::watch<QList<MusicTrack>>(std::move(source), avatarIds, std::move(onData), std::move(onError));
}

// A library that has not been loaded counts as empty, so the local rows still come through.
QList<MusicTrack> MusicService::mergedLibrarySnapshot() {
    instance().ensureCacheUser();
    return mergeExecutionScopedTracks(instance()._cachedTracks.value_or(QList<MusicTrack>()));
}

void MusicService::broadcastMergedTracks() { emit optimisticUpdates(mergedLibrarySnapshot()); }

// Builds both rows afresh from the arguments and from what the run's earlier rows hold, so
// repeated calls for one run update it instead of adding rows. No audio url is set on them, which
// is why resolveAgentTrack passes over a song that is still being made.
void MusicService::upsertExecutionPlaceholders(const QString &executionId, bool instrumental, const QString &style,
                                               const std::optional<QString> &title,
                                               const std::optional<QString> &avatarId,
                                               const std::optional<QString> &avatarName) {
    const QString x = executionId.trimmed();
    if (x.isEmpty()) return;
    MusicService &s = instance();
    s.ensureCacheUser();
    const platform::Timestamp now = platform::now();
    const auto stored = s._executionScopedTracks.find(x);
    QList<MusicTrack> rows;
    for (int i = 0; i < 2; ++i) {
        // Points into the stored rows, which is why the new ones are gathered in a separate list
        // and put into the map only after the loop.
        const MusicTrack *e = stored != s._executionScopedTracks.end() && i < stored->second.size() ? &stored->second[i] : nullptr;
        const QString label = executionTrackLabel(i, instrumental, title ? *title : (e ? e->title.value_or(QString()) : QString()));
        const bool failed = e && e->isFailed();
        MusicTrack r;
        r.name = label + (failed ? QStringLiteral(" (Failed)") : QStringLiteral(" (Generating...)"));
        r.title = failed ? QStringLiteral("Generation failed") : label;
        // The first creation time is kept, so a repeated call does not move the run up in the
        // sorted list.
        r.createdAt = e && e->createdAt ? e->createdAt : std::optional(now);
        r.updatedAt = now;
        r.rawArtist = (e ? e->artist() : std::nullopt).value_or(MusicTrack::StandInArtist);
        r.avatarId = avatarId ? avatarId : (e ? e->avatarId : std::nullopt);
        if (avatarName) r.rawAvatarName = avatarName;
        else if (e) r.rawAvatarName = e->avatarName();
        r.mood = e && e->mood ? e->mood : std::optional(QStringLiteral("AI Generated"));
        r.style = style;
        r.executionId = x;
        r.trackIndex = e && e->trackIndex ? e->trackIndex : std::optional<qint64>(i);
        // A stored id survives; otherwise one is made from run and position, so run "r7" gets
        // "optimistic_r7_0" and "optimistic_r7_1" and the two rows stay distinct.
        r.musicId = e && e->musicId ? e->musicId : std::optional(QStringLiteral("optimistic_%1_%2").arg(x).arg(i));
        r.status = failed ? QStringLiteral("failed") : QStringLiteral("generating");
        rows << r;
    }
    s._executionScopedTracks[x] = rows;
    s.touch(now);
    s.broadcastMergedTracks();
}

// Finished tracks are paired with earlier rows by position, and each gap in a track is filled from
// its partner. The rows remain local until a merge finds the run or its music ids ready in the
// cloud, so the songs are visible before the cloud list catches up.
void MusicService::completeExecutionTracks(const QString &executionId, const QList<MusicTrack> &tracks) {
    const QString x = executionId.trimmed();
    if (x.isEmpty()) return;
    MusicService &s = instance();
    s.ensureCacheUser();
    if (tracks.isEmpty()) {
        s._executionScopedTracks.erase(x);
        s.broadcastMergedTracks();
        return;
    }
    const platform::Timestamp now = platform::now();
    const auto stored = s._executionScopedTracks.find(x);
    QList<MusicTrack> rows;
    for (qsizetype j = 0; j < tracks.size(); ++j) {
        const MusicTrack &f = tracks[j];
        // More tracks than stored rows is allowed: the extra ones have no partner and fall back to
        // defaults.
        const MusicTrack *p = stored != s._executionScopedTracks.end() && j < stored->second.size() ? &stored->second[j] : nullptr;
        MusicTrack::Changes c;
        c.artist = f.artist();
        if (!c.artist && p) c.artist = p->artist();
        c.avatarId = f.avatarId ? f.avatarId : (p ? p->avatarId : std::nullopt);
        std::optional<QString> live = f.avatarId && !f.avatarId->isEmpty() ? LiveAvatarNames::name(*f.avatarId) : std::nullopt;
        // The current name of the avatar wins over the name stored in the track, and the
        // placeholder's name is the last resort. The live lookup needs an id on the finished track
        // itself.
        c.avatarName = live ? live : f.rawAvatarName ? f.rawAvatarName : (p ? p->avatarName() : std::nullopt);
        c.mood = f.mood ? f.mood : (p ? p->mood : std::nullopt);
        c.style = f.style ? f.style : (p ? p->style : std::nullopt);
        c.executionId = x;
        c.trackIndex = f.trackIndex ? f.trackIndex : std::optional<qint64>(j);
        c.status = f.status ? f.status : std::optional(QStringLiteral("completed"));
        // A track without a date takes its placeholder's date, so the song keeps its place in the
        // list when it changes from generating to finished.
        c.createdAt = f.createdAt ? f.createdAt : (p && p->createdAt ? p->createdAt : std::optional(now));
        c.updatedAt = f.updatedAt ? f.updatedAt : std::optional(now);
        rows << f.copyWith(c);
    }
    s._executionScopedTracks[x] = rows;
    s.touch(now);
    s.broadcastMergedTracks();
}

// Edits the rows in place and leaves unknown or empty runs alone, so a late failure message cannot
// create rows. A blank message is replaced by a general one.
void MusicService::markExecutionPlaceholdersFailed(const QString &message, const QString &executionId) {
    const QString x = executionId.trimmed();
    MusicService &s = instance();
    const auto stored = s._executionScopedTracks.find(x);
    if (x.isEmpty() || stored == s._executionScopedTracks.end() || stored->second.isEmpty()) return;
    const platform::Timestamp now = platform::now();
    const QString m = message.trimmed().isEmpty() ? QStringLiteral("Music generation failed") : message.trimmed();
    QList<MusicTrack> &rows = stored->second;
    for (qsizetype j = 0; j < rows.size(); ++j) {
        // The title has to be read before the changes are applied, since the same field then
        // receives the failure message.
        const QString title = rows[j].title.value_or(QString());
        // The label comes back from the row's title, so a second take reads "Track 2 (Ver. 2)".
        const QString label = executionTrackLabel(int(j), title.toLower().contains(QLatin1String("instrumental")), title);
        MusicTrack::Changes c;
        c.name = label + QStringLiteral(" (Failed)");
        // Emptying the audio keeps resolveAgentTrack from offering a failed row as a playable
        // song, because it demands a url.
        c.url = c.path = QString();
        c.status = QStringLiteral("failed");
        c.title = m;
        c.updatedAt = now;
        rows[j] = rows[j].copyWith(c);
    }
    s.touch(now);
    s.broadcastMergedTracks();
}

// Matches the library id or the catalogue id, first in memory, then across all day buckets. Signed
// out, an empty id and a failed read all answer none.
QCoro::Task<std::optional<MusicTrack>> MusicService::getTrackByMusicId(QString musicId) {
    const QString id = musicId.trimmed();
    if (id.isEmpty()) co_return std::nullopt;
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return std::nullopt;
    instance().ensureCacheUser();
    // A copy is taken because the library may be replaced while the lyrics are awaited. Lyrics
    // added below therefore reach the caller but not the held list.
    std::optional<MusicTrack> cached;
    for (const MusicTrack &t : instance()._cachedTracks.value_or(QList<MusicTrack>()))
        if (trimmedOf(t.musicId) == id || trimmedOf(t.globalMusicId) == id) {
            cached = t;
            break;
        }
    // A song known only by its catalogue id is looked up in the cloud.
    if (cached && !trimmedOf(cached->musicId).isEmpty()) {
        // Lyrics are fetched only when the song is marked as having word lyrics and holds none
        // yet; if the fetch finds nothing, the song is still returned without them.
        if (!cached->lyricsJson.value_or(QString()).isEmpty() || !cached->hasWordLyrics) co_return cached;
        auto fetching = fetchWordLyrics(uid, id);
        if (const std::optional<QString> words = co_await std::move(fetching)) cached->lyricsJson = words;
        co_return cached;
    }
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return std::nullopt;
        const platform::cloud::QuerySnapshot buckets =
            co_await db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music")).get();
        std::optional<MusicTrack> found;
        for (const platform::cloud::DocumentSnapshot &bucket : buckets.docs()) {
            const platform::cloud::CloudMap data = bucket.data();
            const platform::cloud::CloudValue *songs = data.find(QStringLiteral("songs"));
            if (!songs || !songs->isArray()) continue;
            for (const platform::cloud::CloudValue &element : songs->toArray()) {
                if (!element.isMap()) continue;
                const platform::cloud::CloudMap &entry = element.toMap();
                // An id stored as anything but text reads as empty, and since the wanted id is not
                // empty, such an entry cannot match.
                auto idOf = [&](const char *key) {
                    const platform::cloud::CloudValue *v = entry.find(QString::fromLatin1(key));
                    return v && v->type() == platform::cloud::CloudValue::Type::String ? v->toString() : QString();
                };
                if (idOf("music_id") != id && idOf("globalMusicId") != id) continue;
                found = lookupTrackOf(entry);
                break;
            }
            // The inner break leaves only the current bucket; this one ends the search, so the
            // first match wins.
            if (found) break;
        }
        if (!found) co_return std::nullopt;
        if (found->lyricsJson.value_or(QString()).isEmpty() && found->hasWordLyrics) {
            auto fetching = fetchWordLyrics(uid, id);
            found->lyricsJson = co_await std::move(fetching);
        }
        co_return found;
    } catch (const std::exception &e) {
        qDebug().noquote() << "getTrackByMusicId: lookup failed:" << e.what();
    }
    co_return std::nullopt;
}

// Tries ever wider sources: the library id, then the merged list in memory, then every bucket in
// the cloud. A library id that finds nothing is not final, as the run id may still lead to the
// song.
QCoro::Task<std::optional<MusicTrack>> MusicService::resolveAgentTrack(std::optional<QString> executionId,
                                                                       std::optional<QString> musicId, int trackIndex) {
    if (!trimmedOf(musicId).isEmpty()) {
        auto looking = getTrackByMusicId(trimmedOf(musicId));
        if (std::optional<MusicTrack> found = co_await std::move(looking)) co_return found;
    }
    const QString x = trimmedOf(executionId);
    const QString uid = SignedInUser::uid();
    if (x.isEmpty() || uid.isEmpty()) co_return std::nullopt;

    const QList<MusicTrack> merged = mergedLibrarySnapshot();
    // The url test leaves out placeholders and failed rows, so a run in progress falls through to
    // the cloud read.
    auto ofRun = [&](const MusicTrack &t) { return t.executionId == x && !t.url.isEmpty(); };
    for (const MusicTrack &t : merged)
        if (ofRun(t) && isIndex(t, trackIndex)) co_return t;
    // A different take of the run is better than none: asked for index 1 while only index 0 has
    // audio, this returns index 0.
    for (const MusicTrack &t : merged)
        if (ofRun(t)) co_return t;

    try {
        const QList<Json> entries = co_await personsSongEntries(uid);
        std::optional<MusicTrack> first;
        for (const Json &entry : entries) {
            // Entries of other runs are skipped before they are parsed, so a wrong kind under
            // their typed keys cannot end this lookup.
            if (json::string(entry, "execution_id") != x) continue;
            std::optional<MusicTrack> t = trackOfBucketEntry(entry);
            if (!t) continue;
            t->executionId = x;
            if (isIndex(*t, trackIndex)) co_return t;
            // Remembers the first playable take as the fallback, while the loop goes on looking
            // for the exact index.
            if (!first) first = t;
        }
        co_return first;
    } catch (const std::exception &e) {
        qDebug().noquote() << "resolveAgentTrack: library lookup failed:" << e.what();
    }
    co_return std::nullopt;
}

} // namespace qh
