#pragma once
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include "platform/json.h"

namespace qh::platform::cloud {
class CloudMap;
class DocumentSnapshot;
}

namespace qh {

// One avatar the person owns, as the current-avatar service lists and selects it; every field
// is "" when absent.
struct AvatarOption {
    QString id;
    QString name;
    QString imageUrl;
    QString description;

    // From either copy of an avatar document: "name" else "username" else the id; "imageUrl"
    // else "photoUrl"; each turned into text and trimmed. A missing document reads as no data.
    static AvatarOption fromDoc(const platform::cloud::DocumentSnapshot &doc);
    static AvatarOption fromData(const QString &id, const platform::cloud::CloudMap &data);

    // What the home controller's setCurrentAvatar takes.
    Json toCurrentAvatarMap() const;

    QVariantMap toMap() const {
        return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                {QStringLiteral("imageUrl"), imageUrl}, {QStringLiteral("description"), description}};
    }
    bool operator==(const AvatarOption &) const = default;
};

} // namespace qh
