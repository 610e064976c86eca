#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// One avatar in the chats between avatars and on the profile: read from an "avatars" document
// (its fields, tagged times as {"__timestamp": µs}) or a map, written back to the same form.
// Two cards are the same avatar when id and owner match; the other fields do not count.
struct AvatarCard {
    QString id;
    QString name;
    std::optional<QString> imageUrl;
    std::optional<QString> description;
    QString userId;
    std::optional<platform::Timestamp> createdAt;
    std::optional<platform::Timestamp> updatedAt;
    std::optional<QStringList> traits;
    std::optional<QStringList> goals;
    std::optional<Json> chakraScores;
    std::optional<bool> isOnline;
    std::optional<platform::Timestamp> lastSeen;
    std::optional<QString> creativeBrief;
    std::optional<QStringList> inspirationProfiles;

    // The map's own "id" is not read. Throws std::runtime_error on a value of the wrong type.
    static AvatarCard fromJson(const Json &map, const QString &id);
    // All fourteen keys, nulls included; times as tagged cloud timestamps.
    Json toJson() const;
    AvatarCard copyWith(const QString &newName) const;
    QString toString() const;

    friend bool operator==(const AvatarCard &a, const AvatarCard &b) { return a.id == b.id && a.userId == b.userId; }
};

size_t qHash(const AvatarCard &card, size_t seed = 0);

} // namespace qh
