/*
 * Mirrors one avatar's follow status from a stream and sends follow or unfollow writes, without
 * feeding a write's result back into the displayed value.
 */
#include "features/reels/reel_follow_state.h"

#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "repositories/reels_repository.h"

namespace qh {

ReelFollowState::ReelFollowState(QObject *parent) : QObject(parent) {}

ReelFollowState::~ReelFollowState() = default;

void ReelFollowState::setAvatarId(const QString &avatarId) {
    if (avatarId == _avatarId) return;
    _avatarId = avatarId;
    // The old subscription and value go before the change signal, so its listeners don't read the
    // previous avatar's status under the new id.
    _status.reset();
    setFollowing(false);
    emit avatarIdChanged();
    if (!ReelsRepository::isDocumentId(avatarId)) return;
    QPointer self(this);
    _status.emplace(_social.followStatusStream(avatarId, [self](bool following) {
        if (self) self->setFollowing(following);
    }));
}

void ReelFollowState::setFollowing(bool following) {
    if (following == _following) return;
    _following = following;
    emit followingChanged();
}

void ReelFollowState::toggle() {
    if (!ReelsRepository::isDocumentId(_avatarId)) return;
    // The service logs its own failures; the chip follows the stream either way.
    const auto change = [](QString avatarId, bool follow) -> QCoro::Task<> {
        // The service and both arguments live in the coroutine's frame, so the write does not
        // depend on this object staying alive.
        AvatarSocialService social;
        QCoro::Task<bool> writing = follow ? social.followAvatar(avatarId) : social.unfollowAvatar(avatarId);
        co_await std::move(writing);
    };
    platform::fireAndForget(change(_avatarId, !_following), QStringLiteral("[ReelsFeed] follow"));
}

} // namespace qh
