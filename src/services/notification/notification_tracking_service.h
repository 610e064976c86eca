#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// Tells the product server that the person opened a notification, so it can count opens.
class NotificationTrackingService {
public:
    NotificationTrackingService() = delete;
    // The platform word the server sees in "additional_data".
    static inline const QString Platform = QStringLiteral("linux");
    // True when the server acknowledged the click; never throws.
    static QCoro::Task<bool> trackNotificationClick(QString notificationId, std::optional<QString> type);
};

// What a push message's data says about itself.
class NotificationIds {
public:
    NotificationIds() = delete;
    // An approval settled elsewhere: nothing to show.
    static bool isClose(const Json &data);
    // Nothing to show: a close, a context probe, or no title and no body anywhere.
    static bool isSilent(const Json &data, const std::optional<QString> &title, const std::optional<QString> &body);
};

} // namespace qh
