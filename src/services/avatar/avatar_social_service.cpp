/*
 * Keeps the two mirrored relation documents and the avatar's follower count in step, and answers
 * questions about them. followAvatar and unfollowAvatar are the same transaction in write with one
 * flag turned; the status reads look at the following document alone, since its presence is the
 * answer. Failures in the awaited calls are logged and become false or 0. followStatusStream
 * shares database listeners through a registry entry, so the sharing does not depend on any one
 * service object.
 */
#include "services/avatar/avatar_social_service.h"

#include <QDebug>
#include <stdexcept>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include <QHash>
#include <QTimer>
#include <memory>
#include "base/streams/shared_stream.h"
#include "platform/registry/registry.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

void socialLog(const QString &line) { qDebug().noquote() << line; }

// One document id: an avatar id from a post never becomes a path of its own.
void requireId(const QString &id) {
    // With "a/b" the following path would become following/u/avatars/a/b, which points below
    // another avatar's document.
    if (id.isEmpty() || id.contains(u'/') || id == QLatin1String(".") || id == QLatin1String(".."))
        throw std::invalid_argument("not an avatar id");
}

// The shared follow statuses by following-document path, for the whole run.
struct SharedFollowStatuses {
    // Keys hold both the user and the avatar id, so two accounts in one run never share a status.
    QHash<QString, std::shared_ptr<SharedStream<bool>>> byPath;
};

} // namespace

QCoro::Task<int> AvatarSocialService::getFollowingCount() {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) co_return 0;
        auto counting = db().collection(QStringLiteral("following/%1/avatars").arg(uid)).count();
        co_return static_cast<int>(co_await std::move(counting));
    } catch (const std::exception &e) {
        socialLog("❌ [AVATAR_SOCIAL] Error getting following count: " + QString::fromUtf8(e.what()));
        co_return 0;
    }
}

platform::Subscription AvatarSocialService::followStatusStream(QString avatarId, std::function<void(bool)> onData,
                                                               std::function<void(std::exception_ptr)> onError) {
    const QString uid = SignedInUser::uid();
    bool usable = !uid.isEmpty();
    try {
        requireId(avatarId);
    } catch (...) {
        usable = false;
    }
    // Nobody signed in or a bad id gives one false and no error. The timer delivers it after this
    // call has returned, so the caller already holds the subscription; ending that first clears
    // the flag and nothing is delivered.
    if (!usable) {
        auto alive = std::make_shared<bool>(true);
        QTimer::singleShot(0, [alive, onData] {
            if (*alive && onData) onData(false);
        });
        return platform::Subscription([alive] { *alive = false; });
    }
    const QString path = QStringLiteral("following/%1/avatars/%2").arg(uid, avatarId);
    auto statuses = platform::Registry::instance().obtain<SharedFollowStatuses>();
    // A reference into the hash: operator[] adds a null entry for a new path, and the assignment
    // below fills it in place.
    std::shared_ptr<SharedStream<bool>> &shared = statuses->byPath[path];
    if (!shared) {
        // The listener keeps this as a raw pointer, so the database has to outlive the stream.
        // When none is open, db() throws out of this method and the entry stays null, so a later
        // call tries again.
        platform::cloud::CloudDb *database = &db();
        shared = std::make_shared<SharedStream<bool>>([database, path](StreamSink<bool> sink) -> platform::Subscription {
            return database->doc(path).onSnapshot([sink](const platform::cloud::DocumentSnapshot &snap) { sink.data(snap.exists()); },
                                                  [sink](const platform::cloud::CloudException &e) {
                                                      if (sink.error) sink.error(std::make_exception_ptr(e));
                                                  });
        });
    }
    return shared->listen(std::move(onData), std::move(onError));
}

AvatarSocialService::AvatarSocialService(platform::cloud::CloudDb *db) : _db(db) {}

// The default database is looked up on every call, so a service made before it opens works once it
// is there.
platform::cloud::CloudDb &AvatarSocialService::db() const {
    if (_db) return *_db;
    if (auto *d = AppCloud::db()) return *d;
    throw std::runtime_error("the cloud database is not open");
}

QCoro::Task<bool> AvatarSocialService::isFollowing(QString avatarId) {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) co_return false;
        requireId(avatarId);
        const auto snap = co_await db().doc(QStringLiteral("following/%1/avatars/%2").arg(uid, avatarId)).get();
        co_return snap.exists();
    } catch (const std::exception &e) {
        socialLog("❌ [AVATAR_SOCIAL] Error checking follow status: " + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> AvatarSocialService::followAvatar(QString avatarId) { return write(std::move(avatarId), true); }

QCoro::Task<bool> AvatarSocialService::unfollowAvatar(QString avatarId) { return write(std::move(avatarId), false); }

QCoro::Task<bool> AvatarSocialService::write(QString avatarId, bool follow) {
    // Taken once, so all paths below belong to the same person even if the account changes during
    // the awaits.
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        socialLog(QStringLiteral("❌ [AVATAR_SOCIAL] No user logged in"));
        co_return false;
    }
    try {
        requireId(avatarId);
        socialLog((follow ? QStringLiteral("🔵 [AVATAR_SOCIAL] User %1 following avatar %2")
                          : QStringLiteral("🔵 [AVATAR_SOCIAL] User %1 unfollowing avatar %2")).arg(uid, avatarId));
        const auto avatar = db().doc(QStringLiteral("avatars/") + avatarId);
        const auto follower = db().doc(QStringLiteral("followers/%1/users/%2").arg(avatarId, uid));
        const auto following = db().doc(QStringLiteral("following/%1/avatars/%2").arg(uid, avatarId));
        // Only a real change moves the counter, and a deleted avatar is not made again: a
        // repeated tap, or a second device, finds the relation already as wanted.
        auto handler = [=](platform::cloud::Transaction &tx) -> QCoro::Task<bool> {
            // Both documents are read before anything is written, so the choices below rest on the
            // same transaction's view.
            const auto followed = co_await tx.get(avatar);
            const auto relation = co_await tx.get(following);
            // Comes before the no-change test: following a deleted avatar fails even when the
            // relation still exists, while unfollowing goes on.
            if (follow && !followed.exists()) throw std::runtime_error("that avatar no longer exists");
            // Follow with the relation present (true == true) or unfollow with none (false ==
            // false) writes nothing and still counts as success.
            if (relation.exists() == follow) co_return true;
            if (follow) {
                // The same fact from both ends: one document listed under the avatar, one under
                // the user. Setting or removing both in one transaction keeps them from drifting
                // apart.
                tx.set(follower, CloudMap{{QStringLiteral("userId"), uid}, {QStringLiteral("followedAt"), CloudValue::serverTimestamp()}});
                tx.set(following, CloudMap{{QStringLiteral("avatarId"), avatarId}, {QStringLiteral("followedAt"), CloudValue::serverTimestamp()}});
            } else {
                tx.remove(follower);
                tx.remove(following);
            }
            // Leaving a deleted avatar still removes the relation, but never writes the avatar back.
            // A count already at nothing stays there: the server never takes one below it.
            if (followed.exists() && (follow || followed.data().value(QStringLiteral("followersCount")).toInt() > 0))
                tx.update(avatar, CloudMap{{QStringLiteral("followersCount"), CloudValue::increment(std::int64_t(follow ? 1 : -1))}});
            co_return true;
        };
        auto running = db().runTransaction(std::move(handler));
        // The handler's bool is not used: returning at all means the wanted relation holds, and a
        // failure arrives as an exception.
        co_await std::move(running);
        socialLog((follow ? QStringLiteral("✅ [AVATAR_SOCIAL] Successfully followed avatar ")
                          : QStringLiteral("✅ [AVATAR_SOCIAL] Successfully unfollowed avatar ")) + avatarId);
        co_return true;
    } catch (const std::exception &e) {
        socialLog((follow ? QStringLiteral("❌ [AVATAR_SOCIAL] Error following avatar: ")
                          : QStringLiteral("❌ [AVATAR_SOCIAL] Error unfollowing avatar: ")) +
                  QString::fromUtf8(e.what()));
        co_return false;
    }
}

} // namespace qh
