#include "services/music/playlist_service.h"

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
platform::cloud::DocumentReference recentRef(platform::cloud::CloudDb &db, const QString &uid) {
    return db.collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("playlists")).doc(QString::fromLatin1(PlaylistService::RecentlyPlayedId));
}
} // namespace

QCoro::Task<std::optional<QStringList>> PlaylistService::recentlyPlayedIds() {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return std::nullopt;
    auto reading = recentRef(*db, uid).get();
    const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
    if (!doc.exists()) co_return std::nullopt;
    QStringList ids;
    if (const platform::cloud::CloudValue *list = doc.data().find(QStringLiteral("track_ids")); list && list->isArray())
        for (const platform::cloud::CloudValue &v : list->toArray())
            if (v.type() == platform::cloud::CloudValue::Type::String) ids << v.toString();
    co_return ids;
}

void PlaylistService::putRecentlyPlayed(platform::cloud::WriteBatch &batch, const QString &uid, const std::optional<QStringList> &current,
                                        const QString &musicId) {
    QStringList ids{musicId};
    for (const QString &id : current.value_or(QStringList()))
        if (id != musicId && ids.size() < RecentlyPlayedLimit) ids << id;
    platform::cloud::CloudArray stored;
    for (const QString &id : ids) stored.push_back(id);
    const platform::Timestamp now = platform::now();
    platform::cloud::CloudMap fields{{QStringLiteral("track_ids"), platform::cloud::CloudValue(std::move(stored))},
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
