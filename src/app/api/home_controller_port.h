#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What the typed server APIs use of the home controller: its cached current avatar and the
// combined id. The home controller implements it and is registered in platform::Registry
// under this type as well; until then nothing is registered and callers fall back.
class HomeControllerPort {
public:
    virtual ~HomeControllerPort() = default;

    // True when the cached current avatar holds a non-null "id". No I/O.
    virtual bool hasCurrentAvatar() const = 0;
    // The current avatar ("id", "name", "imageUrl", …) or nullopt; forceReload reads it again.
    virtual QCoro::Task<std::optional<Json>> getCurrentAvatar(bool forceReload = false) = 0;
    // uid + "_" + cached avatar id; the uid alone without one; empty when signed out. No I/O.
    virtual QString getCombinedUserId() const = 0;
};

} // namespace qh
