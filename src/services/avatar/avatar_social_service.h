#pragma once
#include <QString>
#include <exception>
#include <functional>
#include <qcorotask.h>
#include "platform/async/subscription.h"

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

// Following avatars: followers/{avatar}/users/{uid}, following/{uid}/avatars/{avatar} and the
// avatar's "followersCount", changed together in one transaction and only when the relation really
// changes (a repeated follow counts once; a deleted avatar is not made again). Make one where
// needed; it keeps no state.
class AvatarSocialService {
public:
    // The default cloud database when none is given.
    explicit AvatarSocialService(platform::cloud::CloudDb *db = nullptr);

    // False when nobody is signed in and on any failure.
    QCoro::Task<bool> isFollowing(QString avatarId);
    // False when nobody is signed in or the write failed.
    QCoro::Task<bool> followAvatar(QString avatarId);
    QCoro::Task<bool> unfollowAvatar(QString avatarId);
    // The number of avatars the person follows; 0 when signed out or on any failure.
    QCoro::Task<int> getFollowingCount();
    // Whether the person follows the avatar, live: one database listener per avatar shared by
    // every caller, kept 30 s after the last one goes. Signed out: false once.
    platform::Subscription followStatusStream(QString avatarId, std::function<void(bool)> onData,
                                              std::function<void(std::exception_ptr)> onError = {});

private:
    QCoro::Task<bool> write(QString avatarId, bool follow);
    platform::cloud::CloudDb &db() const;
    platform::cloud::CloudDb *_db;
};

} // namespace qh
