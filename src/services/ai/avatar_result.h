/*
 * Holds one matched avatar between its JSON form and the code that uses it; the optional fields
 * keep "not given" apart from empty or zero.
 */
#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// One avatar that matches the person's request.
struct AvatarResult {
    QString avatarId;
    QString name;
    std::optional<QString> imageUrl;
    std::optional<QString> description;
    std::optional<QString> userId;
    std::optional<qint64> matchScore;
    std::optional<double> distanceKm;
    std::optional<QStringList> matchingThemes;

    static AvatarResult fromJson(const Json &json);
    Json toJson() const;
};

} // namespace qh
