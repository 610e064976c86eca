#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "services/notification/notification_action_model.h"

namespace qh {

struct NotificationSuggestionModel {
    QString text;
    QString category = QStringLiteral("general");
    static NotificationSuggestionModel fromJson(const Json &map);
};

struct NotificationDisplayModel {
    QString category = QStringLiteral("conversation");
    QString priority = QStringLiteral("normal");
    static NotificationDisplayModel fromJson(const Json &map);
};

// The "interactive" part of a notification's data: its buttons, intent and hints.
struct InteractiveEnvelope {
    qint64 version = 1;
    QString intent = QStringLiteral("inform");
    QList<NotificationActionModel> actions;
    std::optional<NotificationSuggestionModel> suggestion;
    std::optional<NotificationDisplayModel> display;

    // Throws NotificationFormatError when a value has the wrong type.
    static InteractiveEnvelope fromJson(const Json &map);
    // From a notification's data; none when it has no readable envelope (never throws).
    static std::optional<InteractiveEnvelope> fromFcmData(const Json &data);
    Json toJson() const;

    // The first action with that id.
    const NotificationActionModel *action(const QString &id) const;
};

} // namespace qh
