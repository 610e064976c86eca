#pragma once
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace qh {

// One avatar the person owns; every field is "" when absent.
struct AvatarOption {
    QString id;
    QString name;
    QString imageUrl;
    QString description;

    QVariantMap toMap() const {
        return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
                {QStringLiteral("imageUrl"), imageUrl}, {QStringLiteral("description"), description}};
    }
    bool operator==(const AvatarOption &) const = default;
};

} // namespace qh
