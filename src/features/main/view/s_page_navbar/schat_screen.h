#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace qh {

// The avatar chat screen as far as its route arguments: the conversation to open and its
// modes. Still lacks the screen itself (controller start, conversation load, messages, composer).
struct SchatScreen {
    std::optional<QString> conversationId;
    bool isAvatarMode = false;
    bool isCharacterOrScenarioMode = false;

    // From the route argument: a map's "conversationId" (text), "isAvatarMode" and
    // "isCharacterOrScenarioMode" (each only when exactly true). Anything else reads as none.
    static SchatScreen fromArguments(const QVariant &arguments);
    // The screen's initial properties; no conversation is the empty text.
    QVariantMap toProperties() const;
};

} // namespace qh
