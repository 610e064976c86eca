/*
 * Creates, changes and watches the playlists that a signed-in person keeps in the cloud database.
 * The write tasks check the sign-in first, then read and write one document inside a transaction;
 * adding and removing share changeTracks and differ in the list change they pass to it. The watch
 * functions go through process-wide shared streams found by a path that holds the uid, and a
 * stream's source turns database snapshots into MusicPlaylist values or errors. recentlyPlayedIds
 * tries that same stream before it reads the document, and its result has the form
 * putRecentlyPlayed takes as the current ids.
 */
#include "services/music/playlist_service.h"

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/cloud/db/write_batch.h"
#include <QRegularExpression>
#include "platform/time/clock.h"
#include "base/streams/shared_stream.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/registry/registry.h"
#include <algorithm>
#include <memory>

namespace qh {

// Missing or null fields keep their defaults, but a value of the wrong type throws TypeError and
// fails the whole document. The watch sources catch this and pass it to their error callback.
MusicPlaylist MusicPlaylist::fromFirestore(const platform::cloud::DocumentSnapshot &doc) {
    using platform::cloud::CloudValue;
    MusicPlaylist p;
    p.id = doc.id();
    const platform::cloud::CloudMap data = doc.data();
    if (const CloudValue *name = data.find(QStringLiteral("name")); name && !name->isNull()) {
        if (name->type() != CloudValue::Type::String) throw TypeError("\"name\" is not a text");
        p.name = name->toString();
    }
    if (const CloudValue *ids = data.find(QStringLiteral("track_ids")); ids && !ids->isNull()) {
        if (!ids->isArray()) throw TypeError("\"track_ids\" is not a list");
        for (const CloudValue &id : ids->toArray()) {
            if (id.type() != CloudValue::Type::String) throw TypeError("\"track_ids\" holds a value that is not a text");
            p.trackIds << id.toString();
        }
    }
    // Counted from the ids just read, not from the stored track_count, so the list and its count
    // agree even when the stored number is out of step.
    p.trackCount = int(p.trackIds.size());
    const CloudValue *created = data.find(QStringLiteral("created_at"));
    if (created && !created->isNull()) {
        if (created->type() != CloudValue::Type::Timestamp) throw TypeError("\"created_at\" is not a timestamp");
        p.createdAt = created->toTimestamp();
    } else {
        // A playlist without a stored creation time counts as created now, which puts it at the
        // top of the newest-first list.
        p.createdAt = platform::now();
    }
    return p;
}

namespace {
platform::cloud::DocumentReference recentRef(platform::cloud::CloudDb &db, const QString &uid) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("playlists")).doc(QString::fromLatin1(PlaylistService::RecentlyPlayedId));
}
platform::cloud::DocumentReference playlistRef(platform::cloud::CloudDb &db, const QString &uid, const QString &id) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("playlists")).doc(id);
}

// More lenient than MusicPlaylist::fromFirestore: a missing or non-list value gives an empty list
// and entries that are not text are skipped, so a change can go ahead with the ids that are
// readable.
QStringList trackIdsOf(const platform::cloud::DocumentSnapshot &doc) {
    QStringList ids;
    if (const platform::cloud::CloudValue *list = doc.data().find(QStringLiteral("track_ids")); list && list->isArray())
        for (const platform::cloud::CloudValue &v : list->toArray())
            if (v.type() == platform::cloud::CloudValue::Type::String) ids << v.toString();
    return ids;
}

platform::cloud::CloudArray stored(const QStringList &ids) {
    platform::cloud::CloudArray out;
    for (const QString &id : ids) out.push_back(id);
    return out;
}

// The write tasks dereference AppCloud::db() on the strength of this check, so it has to run
// before they touch the database.
QString signedInOrThrow() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !AppCloud::db()) throw PlaylistService::Error("User not authenticated");
    return uid;
}

// Reads the playlist and writes its changed ids in one transaction; unchanged ids write nothing
// when `skipUnchanged`.
QCoro::Task<> changeTracks(QString playlistId, std::function<QStringList(QStringList)> change, bool skipUnchanged) {
    const QString uid = signedInOrThrow();
    // A slash would split the id into further path segments and point at another place, so such an
    // id counts as a playlist that does not exist.
    if (playlistId.isEmpty() || playlistId.contains(u'/')) throw PlaylistService::Error("Playlist not found");
    platform::cloud::CloudDb &db = *AppCloud::db();
    const auto ref = playlistRef(db, uid, playlistId);
    // The database may run the handler again when another write gets in between. It therefore
    // holds its own copies and reads afresh on each run, and `change` must depend on nothing but
    // the ids it is given.
    auto handler = [ref, change, skipUnchanged](platform::cloud::Transaction &tx) -> QCoro::Task<> {
        const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
        if (!doc.exists()) throw PlaylistService::Error("Playlist not found");
        const QStringList before = trackIdsOf(doc);
        const QStringList after = change(before);
        if (skipUnchanged && after == before) co_return;
        // Ids and count are written together so that the stored count stays the length of the
        // stored list. An update leaves the name, created_at and is_system as they are.
        tx.update(ref, platform::cloud::CloudMap{{QStringLiteral("track_ids"), platform::cloud::CloudValue(stored(after))},
                                                 {QStringLiteral("track_count"), after.size()},
                                                 {QStringLiteral("updated_at"), platform::now()}});
    };
    auto running = db.runTransaction(std::move(handler));
    co_await std::move(running);
}

} // namespace

// The order of steps matters: the last filter would delete capitals and blanks, so both are
// converted before it, and trimming first keeps outer blanks from becoming underscores. "  My
// Mix! " gives my_mix; "Rock & Roll" becomes rock_&_roll and then rock__roll.
QString PlaylistService::sanitizeDocumentId(const QString &name) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression other(QStringLiteral("[^a-z0-9_]"));
    QString id = name.toLower().trimmed();
    id.replace(blanks, QStringLiteral("_"));
    id.remove(other);
    return id.left(50);
}

QCoro::Task<MusicPlaylist> PlaylistService::createPlaylist(QString name) {
    const QString uid = signedInOrThrow();
    const QString id = sanitizeDocumentId(name);
    // A name without a single usable character, such as "!!!", ends up empty here.
    if (id.isEmpty()) throw Error("Give the playlist a name with letters or digits");
    // The system playlist's id is never a person's playlist, whether it exists yet or not.
    if (id == QLatin1String(RecentlyPlayedId)) throw Error("A playlist with this name already exists");
    platform::cloud::CloudDb &db = *AppCloud::db();
    const auto ref = playlistRef(db, uid, id);
    // Taken once, outside the handler, so both stored times and the returned playlist carry the
    // same value even if the handler runs again.
    const platform::Timestamp now = platform::now();
    auto handler = [ref, name, now](platform::cloud::Transaction &tx) -> QCoro::Task<> {
        const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
        // Different names can share an id: "My Mix" and "my mix!" both give my_mix, so the second
        // is refused. Checking inside the transaction keeps two simultaneous creations from both
        // finding the id free.
        if (doc.exists()) throw Error("A playlist with this name already exists");
        tx.set(ref, platform::cloud::CloudMap{{QStringLiteral("name"), name},
                                              {QStringLiteral("track_ids"), platform::cloud::CloudValue(platform::cloud::CloudArray())},
                                              {QStringLiteral("created_at"), now},
                                              {QStringLiteral("updated_at"), now},
                                              {QStringLiteral("track_count"), 0},
                                              {QStringLiteral("is_system"), false}});
    };
    auto running = db.runTransaction(std::move(handler));
    co_await std::move(running);
    // Built from the values just written, without a second read. The name stays as it was typed;
    // only the id is sanitized.
    co_return MusicPlaylist{id, name, {}, now, 0};
}

QCoro::Task<> PlaylistService::addTrackToPlaylist(QString playlistId, QString musicId) {
    auto changing = changeTracks(playlistId, [musicId](QStringList ids) {
        // A track already in the list keeps its place and the list stays equal, so changeTracks
        // writes nothing and updated_at does not move.
        if (!ids.contains(musicId)) ids << musicId;
        return ids;
    }, true);
    co_await std::move(changing);
}

QCoro::Task<> PlaylistService::removeTrackFromPlaylist(QString playlistId, QString musicId) {
    // Every occurrence goes. Because skipUnchanged is false, the document is written even when the
    // id was not in the list, and updated_at moves.
    auto changing = changeTracks(playlistId, [musicId](QStringList ids) {
        ids.removeAll(musicId);
        return ids;
    }, false);
    co_await std::move(changing);
}

namespace {

using PlaylistsStream = SharedStream<QList<MusicPlaylist>>;
using RecentStream = SharedStream<std::optional<MusicPlaylist>>;

template <typename T>
typename SharedStream<T>::Options playlistStreamOptions() {
    typename SharedStream<T>::Options o;
    o.keepAlive = std::chrono::seconds(30);
    o.retryBase = std::chrono::seconds(2);
    o.retryMax = std::chrono::seconds(120);
    return o;
}

// One shared stream per path, made on first use and kept for the process (the registry's
// permanent entries, tagged by the path).
template <typename Stream>
std::shared_ptr<Stream> sharedStreamAt(const QString &path, std::function<std::shared_ptr<Stream>()> make) {
    // The stream outlives the caller that first asked for it, so `make` may capture only values
    // that stay valid, such as a copied uid.
    return platform::Registry::instance().obtain<Stream>(std::move(make),
                                                         platform::PutOptions{.tag = path, .permanent = true});
}
template <typename Stream>
std::shared_ptr<Stream> existingStreamAt(const QString &path) {
    return platform::Registry::instance().tryFind<Stream>(path);
}

// The watcher registers its stream under this path and recentlyPlayedIds looks it up by the same
// one; if they differed, the lookup would find nothing and each call would read the database.
QString recentPath(const QString &uid) {
    return QStringLiteral("users/") + uid + QStringLiteral("/playlists/") + QString::fromLatin1(PlaylistService::RecentlyPlayedId);
}

template <typename T>
platform::Subscription listenOrFail(SharedStream<T> &stream, std::function<void(const T &)> onData,
                                    std::function<void(std::exception_ptr)> onError) {
    return stream.listen(std::move(onData), std::move(onError));
}

} // namespace

platform::Subscription PlaylistService::watchPlaylists(std::function<void(const QList<MusicPlaylist> &)> onData,
                                                       std::function<void(std::exception_ptr)> onError) {
    const QString uid = SignedInUser::uid();
    // When signed out, the callback runs before this function returns, and the empty subscription
    // has nothing to stop.
    if (uid.isEmpty() || !AppCloud::db()) {
        if (onData) onData({});
        return {};
    }
    const QString path = QStringLiteral("users/") + uid + QStringLiteral("/playlists");
    const std::shared_ptr<PlaylistsStream> stream = sharedStreamAt<PlaylistsStream>(path, [uid] {
        auto source = [uid](StreamSink<QList<MusicPlaylist>> sink) -> platform::Subscription {
            // Looked up when the source starts instead of being captured, because the stream is
            // kept for the process and the database may not be open at that moment.
            platform::cloud::CloudDb *db = AppCloud::db();
            if (!db) {
                if (sink.error) sink.error(std::make_exception_ptr(std::runtime_error("the cloud database is not open")));
                return {};
            }
            // The recently played document lives in this same collection with is_system true, and
            // the filter keeps it out. A document without the field does not match either, which
            // is why createPlaylist writes false explicitly.
            return db->collection(QStringLiteral("users"))
                .doc(uid)
                .collection(QStringLiteral("playlists"))
                .where(platform::cloud::FieldPath(QStringLiteral("is_system")), QStringLiteral("=="), platform::cloud::CloudValue(false))
                .onSnapshot(
                    [sink](const platform::cloud::QuerySnapshot &snapshot) {
                        QList<MusicPlaylist> list;
                        // One unreadable document turns the whole snapshot into an error;
                        // listeners do not get a partial list, and the exception does not escape
                        // into the database's callback.
                        try {
                            for (const platform::cloud::DocumentSnapshot &doc : snapshot.docs())
                                list << MusicPlaylist::fromFirestore(doc);
                        } catch (...) {
                            if (sink.error) sink.error(std::current_exception());
                            return;
                        }
                        // The query asks for no order, so the sorting happens here. Playlists with
                        // equal times keep their snapshot order.
                        std::stable_sort(list.begin(), list.end(), [](const MusicPlaylist &a, const MusicPlaylist &b) {
                            return a.createdAt > b.createdAt;
                        });
                        if (sink.data) sink.data(list);
                    },
                    [sink](const platform::cloud::CloudException &e) {
                        if (sink.error) sink.error(std::make_exception_ptr(e));
                    });
        };
        return std::make_shared<PlaylistsStream>(std::move(source), playlistStreamOptions<QList<MusicPlaylist>>());
    });
    return listenOrFail<QList<MusicPlaylist>>(*stream, std::move(onData), std::move(onError));
}

platform::Subscription PlaylistService::watchRecentlyPlayedPlaylist(
    std::function<void(const std::optional<MusicPlaylist> &)> onData, std::function<void(std::exception_ptr)> onError) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !AppCloud::db()) {
        if (onData) onData(std::nullopt);
        return {};
    }
    const std::shared_ptr<RecentStream> stream = sharedStreamAt<RecentStream>(recentPath(uid), [uid] {
        auto source = [uid](StreamSink<std::optional<MusicPlaylist>> sink) -> platform::Subscription {
            platform::cloud::CloudDb *db = AppCloud::db();
            if (!db) {
                if (sink.error) sink.error(std::make_exception_ptr(std::runtime_error("the cloud database is not open")));
                return {};
            }
            return recentRef(*db, uid).onSnapshot(
                [sink](const platform::cloud::DocumentSnapshot &doc) {
                    std::optional<MusicPlaylist> playlist;
                    try {
                        // A missing document is a normal value, none, and not an error.
                        if (doc.exists()) playlist = MusicPlaylist::fromFirestore(doc);
                    } catch (...) {
                        if (sink.error) sink.error(std::current_exception());
                        return;
                    }
                    if (sink.data) sink.data(playlist);
                },
                [sink](const platform::cloud::CloudException &e) {
                    if (sink.error) sink.error(std::make_exception_ptr(e));
                });
        };
        return std::make_shared<RecentStream>(std::move(source), playlistStreamOptions<std::optional<MusicPlaylist>>());
    });
    return listenOrFail<std::optional<MusicPlaylist>>(*stream, std::move(onData), std::move(onError));
}

// None and an empty list mean different things to putRecentlyPlayed: none makes it add the fields
// of a new document, an empty list does not.
QCoro::Task<std::optional<QStringList>> PlaylistService::recentlyPlayedIds() {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return std::nullopt;
    // A live stream already holding the playlist answers without a read.
    if (const std::shared_ptr<RecentStream> found = existingStreamAt<RecentStream>(recentPath(uid))) {
        const RecentStream &stream = *found;
        // A kept value is used only while the stream is connected, since it may be out of date
        // otherwise. If the stream holds none, the document is read after all.
        if (stream.state() == RecentStream::State::Connected && stream.hasValue()) {
            if (const std::optional<MusicPlaylist> *latest = stream.lastValue(); latest && *latest) {
                QStringList ids = (*latest)->trackIds;
                co_return ids;
            }
        }
    }
    auto reading = recentRef(*db, uid).get();
    const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
    if (!doc.exists()) co_return std::nullopt;
    co_return trackIdsOf(doc);
}

// Works from `current` without reading anything, needs an open database, and leaves committing the
// batch to the caller.
void PlaylistService::putRecentlyPlayed(platform::cloud::WriteBatch &batch, const QString &uid, const std::optional<QStringList> &current,
                                        const QString &musicId) {
    // Starting with the new id and skipping it later moves a repeated track to the front: a, b, c
    // with b played gives b, a, c. With 50 ids stored, a new one leaves room for 49 of them and
    // the last falls out.
    QStringList ids{musicId};
    for (const QString &id : current.value_or(QStringList()))
        if (id != musicId && ids.size() < RecentlyPlayedLimit) ids << id;
    const platform::Timestamp now = platform::now();
    platform::cloud::CloudMap fields{{QStringLiteral("track_ids"), platform::cloud::CloudValue(stored(ids))},
                                     {QStringLiteral("track_count"), ids.size()},
                                     {QStringLiteral("updated_at"), now}};
    // Written only when there is no document yet; repeating these on later plays would reset
    // created_at each time.
    if (!current) {
        fields.insert(QStringLiteral("name"), QStringLiteral("Recently played"));
        fields.insert(QStringLiteral("created_at"), now);
        fields.insert(QStringLiteral("is_system"), true);
    }
    // The merge keeps fields that are not named here. A plain set would drop the name, created_at
    // and is_system on the next play.
    batch.set(recentRef(*AppCloud::db(), uid), std::move(fields), {.merge = true});
}

} // namespace qh
