#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// How often the companion may look at the person's day and write to them.
struct NotificationPreferences {
    QString checkInPreference = QStringLiteral("sometimes");
    qint64 dailyLimit = 1;  // 0 or less: no limit
    QString customPrompt;
    std::optional<QString> updatedAt;

    static NotificationPreferences defaults() { return {}; }
    // Throws NotificationFormatError on a value of the wrong type.
    static NotificationPreferences fromJson(const Json &map);
    Json toJson() const;
    bool operator==(const NotificationPreferences &) const = default;
};

// The person's preferences on the product server.
class NotificationPreferencesService {
public:
    NotificationPreferencesService() = delete;
    // Never fails: the defaults on any failure.
    static QCoro::Task<NotificationPreferences> getPreferences();
    // True when the server stored them.
    static QCoro::Task<bool> savePreferences(QString checkInPreference, QString customPrompt, qint64 dailyLimit);
};

} // namespace qh
