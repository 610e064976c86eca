#pragma once
#include <QString>
#include <exception>
#include <optional>
#include <qcorotask.h>
#include "platform/time/timestamp.h"

namespace qh::platform::cloud { class CloudMap; }

namespace qh {

// Who may see an avatar's profile: a private one only its owner. The rules every screen that
// shows other people's avatars applies, and whether the feature is switched on.
class AvatarPrivacy {
public:
    static constexpr qint64 FeatureCacheMicros = 300'000'000;

    // Private only when "profileSettings" is a map whose "privateProfile" is exactly true.
    static bool isPrivateProfile(const platform::cloud::CloudMap *avatar);
    // The first non-blank text of userId, ownerId, uid, user_id, ownerUid (trimmed), else "".
    static QString avatarOwnerOf(const platform::cloud::CloudMap *avatar);
    // A private profile is hidden from everyone but a known owner.
    static bool privateProfileHiddenFrom(const platform::cloud::CloudMap *avatar, const std::optional<QString> &viewerId);
    static bool isPermissionDenied(std::exception_ptr error);
    static bool privateProfileFlagOn(const platform::cloud::CloudMap *features);
    // site_config/app_features "private_profile", kept 300 s (a failed read counts as off).
    static QCoro::Task<bool> privateProfileSupported();

    // The process's remembered answer (a registry entry).
    struct FeatureCache {
        std::optional<platform::Timestamp> readAt;
        bool answer = false;
    };
};

} // namespace qh
