#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// A value of the wrong type in a notification's action data; the reader's caller decides
// what a failure costs.
class NotificationFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class NotificationActionType { deeplink, apiCall, input, schedule, dismiss };

// The kinds as the wire names them; unknown words are deeplinks.
struct NotificationActionTypes {
    static NotificationActionType fromString(const QString &text);
    static QString wireName(NotificationActionType type);
};

// One button of a notification.
struct NotificationActionModel {
    QString id = QStringLiteral("unknown");
    QString label = QStringLiteral("Action");
    NotificationActionType type = NotificationActionType::deeplink;
    std::optional<QString> route;
    std::optional<QString> icon;
    bool destructive = false;
    std::optional<QString> placeholder;
    std::optional<QString> submitEndpoint;
    std::optional<Json> schedule;
    std::optional<QString> url;

    // Throws NotificationFormatError when a present value has the wrong type.
    static NotificationActionModel fromJson(const Json &map);
    Json toJson() const;

    // The schedule's "delay_minutes", or the fallback when it has none.
    int delayMinutes(int fallback = 60) const;

    // The link this action opens with the notification's data (may be null), or none.
    std::optional<QString> linkFor(const Json &payload) const;
    // Whether a link may be handed to the system to open.
    static bool isAllowedLink(const QString &link);
};

} // namespace qh
