#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// One scene ("scenario" in the data), read from a scene document's fields and its id.
struct ScenarioCard {
    QString id;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> picture;
    QStringList tags;
    std::optional<QString> creatorId;
    std::optional<QString> scenarioId;
    std::optional<QString> creationTimestamp;
    qint64 likes = 0;
    qint64 interactionCount = 0;
    bool isPublic = false;
    QStringList characters;
    QStringList challenges;
    QStringList goals;
    std::optional<Json> intro, climax, tension, resolution;
    std::optional<QString> setting;
    std::optional<QString> summary;
    QStringList playerRoles;
    std::optional<QString> narrativeContext;
    std::optional<QString> aiMessage;
    std::optional<QString> nextUserTag;

    // Throws std::runtime_error when a text field, a beat map or "isPublic" has the wrong type.
    // A stored database time (tagged {"__timestamp": …}) under "creation_timestamp" reads as none;
    // any other map (a server's serialised time) as the current local time.
    static ScenarioCard fromMap(const Json &fields, const QString &documentId);
    // 23 keys in the stored order, without the id.
    Json toMap() const;
    QString toString() const;
    // The entries of a list that hold more than blanks: what a screen lists under a heading.
    static QStringList filled(const QStringList &items);

    friend bool operator==(const ScenarioCard &, const ScenarioCard &) = default;
};

} // namespace qh
