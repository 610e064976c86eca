#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::platform::cloud {

// One sign-in method linked to a user: "password", "phone", "google.com", "facebook.com",
// "apple.com", …
struct ProviderInfo {
    QString providerId;
    QString uid;
    std::optional<QString> email;
    bool operator==(const ProviderInfo &) const = default;
};

// A user as the auth service knows it. An empty e-mail differs from an absent one.
struct CloudUser {
    QString uid;
    std::optional<QString> email;
    bool emailVerified = false;
    std::optional<QString> phoneNumber;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    QList<ProviderInfo> providerData;
    std::optional<Timestamp> creationTime;
    std::optional<Timestamp> lastSignInTime;
    bool isAnonymous = false;

    bool hasProvider(const QString &providerId) const;

    Json toJson() const;
    static CloudUser fromJson(const Json &json);
    bool operator==(const CloudUser &) const = default;
};

} // namespace qh::platform::cloud
