#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>
#include "core/cards/avatar_card.h"
#include "platform/json.h"

namespace qh {

// The avatar chat screen as far as its route arguments: the conversation to open, the other
// avatar, the text to send once, and whether the conversation belongs on the story screen.
struct SchatScreen {
    // Where a conversation that names a character or a scene goes instead.
    struct StoryTarget {
        std::optional<Json> character;
        std::optional<Json> scenario;
        std::optional<QString> characterId;
        std::optional<QString> scenarioId;
        std::optional<QString> conversationId;
        // The character's id (its card's, else the given one), else the scene's: the story
        // screen plays one, the character first.
        QString storyCharacterId() const;
        QString storyScenarioId() const;
    };

    std::optional<QString> conversationId;
    QString initialMessage;
    // The whole argument was the text.
    bool textArgument = false;
    std::optional<AvatarCard> otherAvatar;
    bool startWithAvatar = false;
    bool isAvatarMode = false;
    bool isCharacterOrScenarioMode = false;
    // Set: the screen pops itself and the story screen opens; nothing else is read.
    std::optional<StoryTarget> story;

    // A whole-text argument is the initial message. A map is read key by key: a character or
    // scene (a card, or a non-empty id) sends it to the story screen; "avatar" (a card's map,
    // with its "id") starts avatar mode with that avatar; otherwise "isAvatarMode" (exactly
    // true) with "otherAvatarName" names the other avatar from the loose keys.
    static SchatScreen fromArguments(const QVariant &arguments);
    // The screen's initial properties; none is the empty text.
    QVariantMap toProperties() const;

    // A value's text, or none when the value is none or its text is empty.
    static std::optional<QString> _nonEmpty(const QVariant &value);
};

} // namespace qh
