/*
 * Keeps one live subscription to an avatar's follow status, renewed by listen() on completion and
 * on each later id change, while toggle() only sends the request and leaves the state to the
 * stream.
 */
#include "features/journal/feed/feed_follow_button_state.h"

#include <QPointer>
#include "core/signed_in_user.h"
#include "features/home/journal_feed_controller.h"
#include "platform/async/fire_and_forget.h"
#include "services/avatar/avatar_social_service.h"

namespace qh {

FeedFollowButtonState::FeedFollowButtonState(QObject *parent) : QObject(parent) {}

FeedFollowButtonState::~FeedFollowButtonState() = default;

void FeedFollowButtonState::componentComplete() {
    _complete = true;
    listen();
}

void FeedFollowButtonState::setAvatarId(const QString &id) {
    if (id == _avatarId) return;
    _avatarId = id;
    if (_complete) listen();
    emit changed();
}

void FeedFollowButtonState::listen() {
    // The old subscription and answer go first, so the pill stays hidden until the new avatar's
    // status arrives: shown() needs a value, and it must be false.
    _status = {};
    _following.reset();
    // Signed out, or no avatar: no pill at all, so nothing to ask.
    if (_avatarId.isEmpty() || SignedInUser::uid().isEmpty()) {
        emit changed();
        return;
    }
    QPointer<FeedFollowButtonState> self(this);
    const QString id = _avatarId;
    AvatarSocialService social;
    _status = social.followStatusStream(id, [self, id](bool following) {
        // A late answer for an earlier avatar, or one after destruction, must not touch the state.
        if (!self || self->_avatarId != id) return;
        self->_following = following;
        emit self->changed();
    });
    emit changed();
}

void FeedFollowButtonState::toggle() {
    if (_avatarId.isEmpty() || SignedInUser::uid().isEmpty()) return;
    platform::fireAndForget(JournalFeedController::obtain()->toggleFollow(_avatarId), QStringLiteral("[feed] follow"));
}

} // namespace qh
