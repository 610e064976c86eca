#pragma once
#include <QVariantMap>
#include <functional>
#include <optional>
#include "platform/async/subscription.h"

namespace qh::platform::cloud { class CloudMap; }

namespace qh {

// The current-avatar map of the signed-in person's user document.
class CurrentProfileFeed {
public:
    using Selected = std::optional<QVariantMap>;

    // From the cached user document, without waiting; nullopt when there is none.
    static Selected knownSelected();
    // Each snapshot of the user document mapped through currentAvatarOf.
    static platform::Subscription watchSelected(std::function<void(const Selected &)> onSelected);
    // "currentAvatar" when it is a map, as a new copy; nullopt otherwise (the older bare id
    // string included).
    static Selected currentAvatarOf(const platform::cloud::CloudMap *userDocument);
};

} // namespace qh
