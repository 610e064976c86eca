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

namespace qh {

namespace {
platform::cloud::DocumentReference recentRef(platform::cloud::CloudDb &db, const QString &uid) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("playlists")).doc(QString::fromLatin1(PlaylistService::RecentlyPlayedId));
}
platform::cloud::DocumentReference playlistRef(platform::cloud::CloudDb &db, const QString &uid, const QString &id) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("playlists")).doc(id);
}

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

QString signedInOrThrow() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || !AppCloud::db()) throw PlaylistService::Error("User not authenticated");
    return uid;
}

// Reads the playlist and writes its changed ids in one transaction; unchanged ids write nothing
// when `skipUnchanged`.
QCoro::Task<> changeTracks(QString playlistId, std::function<QStringList(QStringList)> change, bool skipUnchanged) {
    const QString uid = signedInOrThrow();
    if (playlistId.isEmpty() || playlistId.contains(u'/')) throw PlaylistService::Error("Playlist not found");
    platform::cloud::CloudDb &db = *AppCloud::db();
    const auto ref = playlistRef(db, uid, playlistId);
    auto handler = [ref, change, skipUnchanged](platform::cloud::Transaction &tx) -> QCoro::Task<> {
        const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
        if (!doc.exists()) throw PlaylistService::Error("Playlist not found");
        const QStringList before = trackIdsOf(doc);
        const QStringList after = change(before);
        if (skipUnchanged && after == before) co_return;
        tx.update(ref, platform::cloud::CloudMap{{QStringLiteral("track_ids"), platform::cloud::CloudValue(stored(after))},
                                                 {QStringLiteral("track_count"), after.size()},
                                                 {QStringLiteral("updated_at"), platform::now()}});
    };
    auto running = db.runTransaction(std::move(handler));
    co_await std::move(running);
}

} // namespace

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
    if (id.isEmpty()) throw Error("Give the playlist a name with letters or digits");
    // The system playlist's id is never a person's playlist, whether it exists yet or not.
    if (id == QLatin1String(RecentlyPlayedId)) throw Error("A playlist with this name already exists");
    platform::cloud::CloudDb &db = *AppCloud::db();
    const auto ref = playlistRef(db, uid, id);
    const platform::Timestamp now = platform::now();
    auto handler = [ref, name, now](platform::cloud::Transaction &tx) -> QCoro::Task<> {
        const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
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
    co_return MusicPlaylist{id, name, {}, now, 0};
}

QCoro::Task<> PlaylistService::addTrackToPlaylist(QString playlistId, QString musicId) {
    auto changing = changeTracks(playlistId, [musicId](QStringList ids) {
        if (!ids.contains(musicId)) ids << musicId;
        return ids;
    }, true);
    co_await std::move(changing);
}

QCoro::Task<> PlaylistService::removeTrackFromPlaylist(QString playlistId, QString musicId) {
    auto changing = changeTracks(playlistId, [musicId](QStringList ids) {
        ids.removeAll(musicId);
        return ids;
    }, false);
    co_await std::move(changing);
}

QCoro::Task<std::optional<QStringList>> PlaylistService::recentlyPlayedIds() {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return std::nullopt;
    auto reading = recentRef(*db, uid).get();
    const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
    if (!doc.exists()) co_return std::nullopt;
    co_return trackIdsOf(doc);
}

void PlaylistService::putRecentlyPlayed(platform::cloud::WriteBatch &batch, const QString &uid, const std::optional<QStringList> &current,
                                        const QString &musicId) {
    QStringList ids{musicId};
    for (const QString &id : current.value_or(QStringList()))
        if (id != musicId && ids.size() < RecentlyPlayedLimit) ids << id;
    const platform::Timestamp now = platform::now();
    platform::cloud::CloudMap fields{{QStringLiteral("track_ids"), platform::cloud::CloudValue(stored(ids))},
                                     {QStringLiteral("track_count"), ids.size()},
                                     {QStringLiteral("updated_at"), now}};
    if (!current) {
        fields.insert(QStringLiteral("name"), QStringLiteral("Recently played"));
        fields.insert(QStringLiteral("created_at"), now);
        fields.insert(QStringLiteral("is_system"), true);
    }
    batch.set(recentRef(*AppCloud::db(), uid), std::move(fields), {.merge = true});
}

} // namespace qh
