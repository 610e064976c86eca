/*
 * Finds the display name of an avatar for a tool call, trying the plainest source first. A name in
 * the arguments wins outright; otherwise an id, given or taken from the current avatar, is looked
 * up among the person's own avatars, then in the shared collection, and last compared with the own
 * avatar names as if it were one. The list of own names is kept per account in a registry entry,
 * so repeated calls need not read the database.
 */
#include "services/device/browser/editor_avatar.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/avatar/current_avatar_service.h"

namespace qh {

namespace {
// 60,000,000 microseconds are 60 seconds; the comparison is strict, so a list exactly that old is
// read again.
constexpr std::int64_t avatarNamesFreshMicros = 60'000'000;

// A missing document and a blank name both give the empty text, which callers take as "no name
// here, look further".
QString avatarNameOf(const platform::cloud::DocumentSnapshot &doc) {
    if (!doc.exists()) return {};
    return json::text(platform::cloud::toJson(doc.data()), "name").trimmed();
}
} // namespace

// Returns the stored spelling, not the typed one: " coach" against {"Coach", "COACH"} gives
// "Coach", the first match in list order.
QString ownAvatarNamed(const QString &text, const QStringList &names) {
    const QString wanted = text.trimmed().toLower();
    if (wanted.isEmpty()) return {};
    for (const QString &name : names)
        if (name.trimmed().toLower() == wanted) return name.trimmed();
    return {};
}

QCoro::Task<QStringList> ownAvatarNames() {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return QStringList();
    // The shared pointer keeps the entry alive while the read below is suspended, even if the
    // registry lets go of it.
    const std::shared_ptr<EditorAvatarCache> cache = platform::Registry::instance().obtain<EditorAvatarCache>();
    const platform::Timestamp now = platform::now();
    // The uid test keeps one account's names from being served to another.
    if (cache->uid == uid && now.micros() - cache->taken.micros() < avatarNamesFreshMicros) {
        const QStringList cached = cache->names;
        co_return cached;
    }
    try {
        auto reading = db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("avatars")).get();
        const platform::cloud::QuerySnapshot snapshot = co_await std::move(reading);
        QStringList names;
        for (const platform::cloud::DocumentSnapshot &doc : snapshot.docs())
            if (const QString name = avatarNameOf(doc); !name.isEmpty()) names << name;
        *cache = EditorAvatarCache{uid, now, names};
        co_return names;
    } catch (const std::exception &) {
        // The cache stays as it was, so a failure is not remembered and the next call reads again.
        co_return QStringList();
    }
}

// The arguments are taken by value so that they live in the coroutine's own frame across the
// awaits.
QCoro::Task<QString> editorAvatarName(Json arguments) {
    if (const QString named = json::text(arguments, "avatar_name").trimmed(); !named.isEmpty()) co_return named;
    QString id = json::text(arguments, "avatar_id").trimmed();
    if (id.isEmpty()) {
        auto asking = CurrentAvatarService::currentAvatarIdOnce();
        const std::optional<QString> current = co_await std::move(asking);
        id = current.value_or(QString()).trimmed();
    }
    if (id.isEmpty()) co_return QString();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (db) {
        try {
            if (const QString uid = SignedInUser::uid(); !uid.isEmpty()) {
                auto own = db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("avatars")).doc(id).get();
                const platform::cloud::DocumentSnapshot ownDoc = co_await std::move(own);
                // An own avatar without a name does not end the search; the shared document with
                // the same id is tried next.
                if (const QString name = avatarNameOf(ownDoc); !name.isEmpty()) co_return name;
            }
            auto shared = db->collection(QStringLiteral("avatars")).doc(id).get();
            const platform::cloud::DocumentSnapshot sharedDoc = co_await std::move(shared);
            if (const QString name = avatarNameOf(sharedDoc); !name.isEmpty()) co_return name;
        } catch (const std::exception &) {
            // An unreadable avatar falls back to the person's own names below.
        }
    }
    // An "id" that is in fact one of the person's avatar names.
    auto listing = ownAvatarNames();
    // Signed out or without a database this list is empty, and so is the answer.
    const QStringList names = co_await std::move(listing);
    co_return ownAvatarNamed(id, names);
}

} // namespace qh
