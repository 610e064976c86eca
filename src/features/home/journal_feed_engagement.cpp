/*
 * Carries out what the reader does to a post or its author and keeps the shared feed entries in
 * step with the server. Likes and shares change the entry first, send the request, and take the
 * change back when the server refuses or the request throws. Delete, block and report wait for the
 * answer before they remove rows from the list. The operations are coroutines that can outlive the
 * controller, so they hold a QPointer to it and test that before touching members after an await.
 * A per-post in-flight set drops a second like or share while the first is under way.
 */
#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <stdexcept>

#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "features/home/feed_entry.h"
#include "features/home/home_controller.h"
#include "features/home/journal_feed_controller.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/avatar/avatar_social_service.h"
#include "services/music/music_engagement_service.h"
#include "services/reach/block_service.h"
#include "services/storage/storage_prefs.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

void engagementLog(const QString &line) { qDebug().noquote() << line; }

// Reads a counter that may be stored as a whole number or as a double, whose fraction is cut off
// (4.0 gives 4). Text, null or a missing key gives the caller's fallback, which differs by
// operation so that the step applied next lands on a sensible count.
qint64 countOr(const FeedEntry &entry, const char *key, qint64 absent) {
    const Json v = entry.value(key);
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number()) return qint64(v.get<double>());
    return absent;
}

// Removes the id from an in-flight set however the operation ends.
struct FeedInFlight {
    // The set is a member of the owner, so the owner is tested before the set pointer is followed.
    // When the controller dies during an await, the set is gone with it and nothing has to be
    // removed.
    QPointer<JournalFeedController> owner;
    QSet<QString> *set;
    QString id;
    ~FeedInFlight() {
        if (owner) set->remove(id);
    }
};

} // namespace

// Only the id is percent-encoded, so a slash or question mark inside it cannot split the path. The
// suffix is appended as given and may therefore carry its own slash or query, as the delete
// request's does.
QString JournalFeedController::postPath(const QString &postId, const QString &suffix) {
    return QStringLiteral("/api/v1/feed/posts/") + QString::fromLatin1(QUrl::toPercentEncoding(postId)) + suffix;
}

// A person without a current avatar gives an empty id, and the like and share requests are then
// still sent with an empty "avatarId".
QCoro::Task<QString> JournalFeedController::currentAvatarIdOrEmpty() {
    const std::shared_ptr<HomeController> home = platform::Registry::instance().find<HomeController>();
    auto reading = home->getCurrentAvatar();
    const std::optional<Json> avatar = co_await std::move(reading);
    QString id = avatar ? json::text(*avatar, "id") : QString();
    co_return id;
}

// ---------------------------------------------------------------------------------------------
// Likes

QCoro::Task<> JournalFeedController::toggleLike(QString postId) {
    // The in-flight test and the insert run with no await between them, so two quick taps cannot
    // both pass. The second is dropped, not queued.
    if (SignedInUser::uid().isEmpty() || _likesInFlight.contains(postId)) co_return;
    _likesInFlight.insert(postId);
    FeedInFlight guard{this, &_likesInFlight, postId};
    auto running = _toggleLikeInner(postId);
    co_await std::move(running);
}

QCoro::Task<> JournalFeedController::_toggleLikeInner(QString postId) {
    QPointer<JournalFeedController> self(this);
    const Entry entry = cachedOrListed(postId);
    const bool wasLiked = entry && entry->flag("viewerHasLiked");
    if (entry) {
        // With no stored count, the fallback assumes the reader's own like is the only one: a
        // liked post goes from 1 to 0, an unliked one from 0 to 1.
        const qint64 count = countOr(*entry, "likesCount", wasLiked ? 1 : 0);
        entry->set("viewerHasLiked", !wasLiked);
        entry->set("likesCount", wasLiked ? count - 1 : count + 1);
        entry->notify();
        emit entriesChanged();
    }
    auto sending = _sendLike(postId, wasLiked);
    const bool accepted = co_await std::move(sending);
    // The controller may have been destroyed while the request ran. The entry is shared and still
    // alive, but emitting or reverting needs the controller.
    if (!self) co_return;
    if (!accepted) {
        _revertLikeOptimistic(entry, wasLiked);
        co_return;
    }
    // The music collection follows only a like the server took, so the two never disagree.
    if (entry && entry->text("sourceCollection") == QLatin1String("music") && !entry->text("sourceId").isEmpty()) {
        // The lambda captures nothing and takes the track id by value, because its coroutine goes
        // on after this function has returned. A capture would live in the lambda object, which is
        // gone by then, while a parameter is kept in the coroutine's own frame.
        auto mirror = [](QString trackId) -> QCoro::Task<> {
            MusicEngagementService service;
            try {
                auto toggling = service.toggleLike(trackId);
                co_await std::move(toggling);
            } catch (...) {
                engagementLog(QStringLiteral("⚠️ Music engagement sync (non-fatal): ") + platform::errorText(std::current_exception()));
            }
        };
        platform::fireAndForget(mirror(entry->text("sourceId")), QStringLiteral("[Feed] music like"));
    }
}

// Undoes one step from the count as it stands now instead of restoring the old number, so a count
// refreshed during the request is kept. For example 5 becomes 6 on a like, a refresh makes it 9,
// and a refusal leaves 8.
void JournalFeedController::_revertLikeOptimistic(const Entry &entry, bool wasLiked) {
    if (!entry) return;
    const qint64 count = countOr(*entry, "likesCount", wasLiked ? 0 : 1);
    entry->set("viewerHasLiked", wasLiked);
    entry->set("likesCount", wasLiked ? count + 1 : count - 1);
    entry->notify();
    emit entriesChanged();
}

// Gives true only for status 200; every other status and every exception becomes false, so the
// callers have a single failure path. No member is touched after the first await, so the callers
// need to check for a destroyed controller only once this returns.
QCoro::Task<bool> JournalFeedController::_sendLike(QString postId, bool unlike) {
    try {
        auto reading = currentAvatarIdOrEmpty();
        const QString avatarId = co_await std::move(reading);
        Json body = {{"userId", SignedInUser::uid().toStdString()}, {"avatarId", avatarId.toStdString()}, {"unlike", unlike}};
        auto posting = ApiClient::post(postPath(postId, QStringLiteral("/like")), std::move(body), {}, RequestCeiling);
        const ApiClient::Response response = co_await std::move(posting);
        if (response.status == 200) co_return true;
        engagementLog(QStringLiteral("⚠️ Like API error: %1 – %2").arg(response.status).arg(QString::fromUtf8(response.body)));
        co_return false;
    } catch (...) {
        engagementLog(QStringLiteral("❌ Error toggling like: ") + platform::errorText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<bool> JournalFeedController::setLike(QString postId, bool liked) {
    if (SignedInUser::uid().isEmpty() || postId.isEmpty() || _likesInFlight.contains(postId)) co_return false;
    _likesInFlight.insert(postId);
    FeedInFlight guard{this, &_likesInFlight, postId};
    QPointer<JournalFeedController> self(this);
    // Looks only in the cache, whereas toggleLike also searches the list. A post that is not
    // cached still gets its request, just without a change on screen.
    const Entry entry = _entryCache.value(postId);
    const bool wasLiked = entry && entry->flag("viewerHasLiked");
    // A post already in the wanted state keeps its count, yet the request is sent all the same.
    // The flag is also what later decides whether there is anything to revert.
    const bool changes = entry && liked != wasLiked;
    if (changes) {
        const qint64 count = countOr(*entry, "likesCount", 0);
        entry->set("viewerHasLiked", liked);
        entry->set("likesCount", liked ? count + 1 : std::max<qint64>(0, count - 1));
        entry->notify();
        emit entriesChanged();
    }
    // The request states what to undo, so the wanted state is inverted: liked true sends unlike
    // false.
    auto sending = _sendLike(postId, !liked);
    const bool accepted = co_await std::move(sending);
    if (self && !accepted && changes) _revertLikeOptimistic(entry, wasLiked);
    co_return accepted;
}

// ---------------------------------------------------------------------------------------------
// Shares and comments

QCoro::Task<> JournalFeedController::recordShare(QString postId) {
    if (SignedInUser::uid().isEmpty() || postId.isEmpty() || _sharesInFlight.contains(postId)) co_return;
    _sharesInFlight.insert(postId);
    FeedInFlight guard{this, &_sharesInFlight, postId};
    QPointer<JournalFeedController> self(this);
    const Entry entry = _entryCache.value(postId);
    // Sharing has no way back: a post shared before sends the request again but raises its count
    // only the first time.
    const bool changed = entry && !entry->flag("viewerHasShared");
    if (changed) {
        entry->set("viewerHasShared", true);
        entry->set("shareCount", countOr(*entry, "shareCount", 0) + 1);
        entry->notify();
        emit entriesChanged();
    }
    bool accepted = false;
    try {
        auto reading = currentAvatarIdOrEmpty();
        const QString avatarId = co_await std::move(reading);
        Json body = {{"userId", SignedInUser::uid().toStdString()}, {"avatarId", avatarId.toStdString()}};
        auto posting = ApiClient::post(postPath(postId, QStringLiteral("/share")), std::move(body), {}, RequestCeiling);
        const ApiClient::Response response = co_await std::move(posting);
        accepted = response.status == 200;
    } catch (...) {
        accepted = false;
    }
    // A revert is due only when this call made the change. Otherwise a failed repeat share would
    // wipe out the earlier, accepted one. The changed flag also implies that the entry is not
    // null.
    if (!self || accepted || !changed) co_return;
    entry->set("viewerHasShared", false);
    entry->set("shareCount", countOr(*entry, "shareCount", 1) - 1);
    entry->notify();
    emit entriesChanged();
}

// The delta is added to the stored count, with a missing count read as 0: 3 comments and a delta
// of -1 give 2. No request is sent, and an unknown post is ignored.
void JournalFeedController::updateCommentCount(const QString &postId, int delta) {
    const Entry entry = cachedOrListed(postId);
    if (!entry) return;
    entry->set("commentsCount", countOr(*entry, "commentsCount", 0) + delta);
    entry->notify();
    emit entriesChanged();
}

// ---------------------------------------------------------------------------------------------
// Follow, delete, block, report

QCoro::Task<> JournalFeedController::toggleFollow(QString avatarId) {
    if (SignedInUser::uid().isEmpty()) co_return;
    QPointer<JournalFeedController> self(this);
    // The present state is asked of the service first and the opposite is then requested. No entry
    // value changes here; the signal only makes the list's listeners read again.
    try {
        AvatarSocialService social;
        auto asking = social.isFollowing(avatarId);
        const bool following = co_await std::move(asking);
        if (following) {
            auto unfollowing = social.unfollowAvatar(avatarId);
            co_await std::move(unfollowing);
        } else {
            auto followingNow = social.followAvatar(avatarId);
            co_await std::move(followingNow);
        }
        if (self) emit entriesChanged();
    } catch (...) {
        engagementLog(QStringLiteral("Error toggling follow: ") + platform::errorText(std::current_exception()));
    }
}

QCoro::Task<bool> JournalFeedController::deletePost(QString postId, platform::Navigator *context) {
    const QString failed = QStringLiteral("Failed to delete post.");
    if (postId.isEmpty()) {
        showErrorToast(failed, context);
        co_return false;
    }
    if (SignedInUser::uid().isEmpty()) {
        showErrorToast(QStringLiteral("Please sign in to delete posts."), context);
        co_return false;
    }
    QPointer<JournalFeedController> self(this);
    try {
        auto deleting = ApiClient::del(postPath(postId, QStringLiteral("?permanent=true")), RequestCeiling);
        const ApiClient::Response response = co_await std::move(deleting);
        if (response.status != 200) {
            engagementLog(QStringLiteral("⚠️ Post delete failed (%1): %2").arg(response.status).arg(QString::fromUtf8(response.body)));
            showErrorToast(failed, context);
            co_return false;
        }
        const Json body = parseJson(response.body);
        // A 200 answer can still carry a refusal. An object must hold a true "success", while a
        // body of another kind, such as an array, is accepted on the status alone.
        if (body.is_object() && !json::isTrue(body, "success")) {
            engagementLog(QStringLiteral("⚠️ Post delete API returned success=false for ") + postId);
            showErrorToast(failed, context);
            co_return false;
        }
        // The journal entry on this device outlives its public post. It is marked unpublished and
        // loses its public id only once the server has deleted the post, and this happens even
        // when the controller is gone.
        auto finding = StoragePrefs::getEntryByPublicId(postId);
        std::optional<Analysis> local = co_await std::move(finding);
        if (local) {
            local->isPublished = false;
            local->publicId.reset();
            auto saving = StoragePrefs::updateJournalEntry(*local);
            co_await std::move(saving);
        }
        // The row leaves the list and the cache together; otherwise a later lookup by id would
        // still find the deleted post.
        if (self) {
            _entries.removeIf([&](const Entry &e) { return e->id() == postId; });
            _entryCache.remove(postId);
            emit entriesChanged();
        }
        showSuccessToast(QStringLiteral("Post deleted."), context);
        co_return true;
    } catch (...) {
        engagementLog(QStringLiteral("Error deleting post: ") + platform::errorText(std::current_exception()));
        showErrorToast(failed, context);
        co_return false;
    }
}

QCoro::Task<> JournalFeedController::blockAuthor(QString avatarId, QString displayName) {
    const QString failed = QStringLiteral("Couldn't block. Please try again.");
    QPointer<JournalFeedController> self(this);
    try {
        auto blocking = BlockService::instance().blockAvatar(avatarId);
        const std::optional<QString> blocked = co_await std::move(blocking);
        if (!blocked) {
            showErrorToast(failed);
            co_return;
        }
        if (self) {
            const QString userId = *blocked;
            // The block answers with the user id behind the avatar, so posts by that person's
            // other avatars go too. The avatar id is matched as well, for rows whose "userId"
            // differs or is missing.
            _entries.removeIf([&](const Entry &e) { return e->text("userId") == userId || e->text("avatarId") == avatarId; });
            emit entriesChanged();
        }
        showSuccessToast(displayName + QStringLiteral(" is blocked."));
    } catch (...) {
        showErrorToast(failed);
    }
}

QCoro::Task<> JournalFeedController::reportPost(QString postId, QString reason) {
    if (postId.isEmpty()) co_return;
    const QString failed = QStringLiteral("Couldn't send the report. Please try again.");
    QPointer<JournalFeedController> self(this);
    try {
        Json body = {{"reason", reason.toStdString()}};
        auto posting = ApiClient::post(postPath(postId, QStringLiteral("/hide")), std::move(body), {}, ReportTimeout);
        const ApiClient::Response response = co_await std::move(posting);
        if (response.status != 200) {
            qDebug().noquote() << QStringLiteral("⚠️ Report failed (%1): %2").arg(response.status).arg(QString::fromUtf8(response.body));
            showErrorToast(failed);
            co_return;
        }
        const Json answer = parseJson(response.body);
        // The member test comes first because indexing a const object needs the key to exist. A
        // missing or null "reportId" is taken to mean that the post was reported before.
        const bool newReport = answer.is_object() && json::member(answer, "reportId") && !answer["reportId"].is_null();
        // The post leaves the list after any accepted answer, for a repeated report as for a new
        // one; only the toast differs.
        if (self) {
            _entries.removeIf([&](const Entry &e) { return e->id() == postId; });
            emit entriesChanged();
        }
        if (newReport) showSuccessToast(QStringLiteral("Reported. A person will review it."));
        else showInfoToast(QStringLiteral("You already reported this."));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("❌ Error reporting post: ") + platform::errorText(std::current_exception());
        showErrorToast(failed);
    }
}

} // namespace qh
