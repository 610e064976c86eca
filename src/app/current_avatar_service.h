#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {
namespace platform::cloud {
class CloudMap;
}

// What start-up's first-screen choice uses of the avatars: whether a signed-in person owns an
// avatar, repairing a lost current-avatar pointer on the way.
class CurrentAvatarService {
public:
    CurrentAvatarService() = delete;

    // True at once when the data's "currentAvatar" is a map with a non-blank "id" or a
    // non-blank text. Otherwise lists up to 12 of the person's avatars (users/{uid}/avatars,
    // else the shared "avatars" whose "userId" is the uid): none → false; some → writes the
    // first as the current avatar when the pointer is still missing and answers true. A
    // failure of the first listing is raised.
    static QCoro::Task<bool> hasAvatarHealingPointer(QString uid, std::optional<platform::cloud::CloudMap> data);

    // The pointer test alone.
    static bool hasPointer(const platform::cloud::CloudMap &data);
};

} // namespace qh
