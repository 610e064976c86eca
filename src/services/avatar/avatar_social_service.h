#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh::platform::cloud { class CloudDb; }

namespace qh {

// Following avatars: followers/{avatar}/users/{uid}, following/{uid}/avatars/{avatar} and the
// avatar's "followersCount", changed together in one transaction and only when the relation really
// changes (a repeated follow counts once; a deleted avatar is not made again). Make one where
// needed; it keeps no state.
// Still to come: follower lists and counts for the profile screens.
class AvatarSocialService {
public:
    // The default cloud database when none is given.
    explicit AvatarSocialService(platform::cloud::CloudDb *db = nullptr);

    // False when nobody is signed in and on any failure.
    QCoro::Task<bool> isFollowing(QString avatarId);
    // False when nobody is signed in or the write failed.
    QCoro::Task<bool> followAvatar(QString avatarId);
    QCoro::Task<bool> unfollowAvatar(QString avatarId);

private:
    QCoro::Task<bool> write(QString avatarId, bool follow);
    platform::cloud::CloudDb &db() const;
    platform::cloud::CloudDb *_db;
};

} // namespace qh
