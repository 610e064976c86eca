#pragma once
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/auth/cloud_user.h"
#include "platform/time/clock.h"

namespace qh {
namespace platform::cloud {
class CloudAuth;
}

// Waits for the cloud authentication to carry a user, on the platform clock.
class AuthWait {
public:
    AuthWait() = delete;

    // The current user at once when there is one; else the first auth state that carries a
    // user, or, when `limit` passes first, whatever the current user is then (normally none).
    // Signed-out events before the limit are ignored; nothing is left listening afterwards.
    static QCoro::Task<std::optional<platform::cloud::CloudUser>> firstUser(platform::cloud::CloudAuth *auth,
                                                                           platform::Micros limit);
};

} // namespace qh
