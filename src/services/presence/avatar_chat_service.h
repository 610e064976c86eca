#pragma once
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "core/cards/avatar_card.h"
#include "platform/json.h"

namespace qh {

// The person's side of a chat between avatars: the current avatar, getting or creating the
// conversation with another person's avatar, and marking the current avatar online. Holds no
// state of its own: make one and keep it while it is needed.
class AvatarChatService {
public:
    static constexpr std::chrono::seconds GetOrCreateTimeout{20};

    // {"conversationId", "isNew"} or {"error": a text for the person}. Never throws.
    QCoro::Task<QVariantMap> getOrCreateConversation(AvatarCard target) const;
    // The current avatar's card from avatars/{id}, or none (failures are logged).
    QCoro::Task<std::optional<AvatarCard>> getCurrentUserAvatar() const;
    // Sets "isOnline" and "lastSeen" on the current avatar's document; failures are logged.
    QCoro::Task<> updateOnlineStatus() const;

    // The home controller's current avatar when one is registered and answers, else the user
    // document's "currentAvatar" map; none when signed out or without one.
    static QCoro::Task<std::optional<Json>> _getCurrentAvatarMap();
};

} // namespace qh
