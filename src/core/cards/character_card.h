#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// One character as every character screen shows it, read from a character document (with its
// id under "id") or from the card's own cache form.
struct CharacterCard {
    std::optional<QString> creatorId;
    QString id;
    QString name = QStringLiteral("Unknown Character");
    std::optional<QString> tagline;
    QString category = QStringLiteral("Uncategorized");
    std::optional<QString> picture;
    std::optional<QString> persona;
    std::optional<QString> backstory;
    std::optional<QString> personality;
    std::optional<QString> about;
    qint64 messageCount = 0;
    std::optional<QString> greeting;
    std::optional<QString> aiMessage;
    std::optional<QString> description;
    std::optional<QString> voiceId;
    std::optional<Json> metadata;
    qint64 likes = 0;
    qint64 interactionCount = 0;
    bool isPublic = false;
    std::optional<QString> creationTimestamp;

    // Throws std::runtime_error when a text field holds another type or "isPublic" is no bool.
    static CharacterCard fromJson(const Json &map);
    // The 20 keys the dashboard caches, in order; fromJson reads it back.
    Json toCacheJson() const;
    // The picture's address: a full address unchanged, a bare file name as its public storage
    // address in "character_display_images", "" for none.
    QString imageUrl() const;
    QString toString() const;

    friend bool operator==(const CharacterCard &, const CharacterCard &) = default;
};

} // namespace qh
