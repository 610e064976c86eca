/*
 * Reports an opened notification to the product server with one POST, and tells from a push
 * message's data whether it is a close or has nothing to show. Reporting is best effort: being
 * signed out, an answer other than 200 and a std::exception each end as a log line and false. The
 * two message checks work on their arguments alone and do not touch the network.
 */
#include "services/notification/notification_tracking_service.h"

#include <QDebug>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"

namespace qh {

QCoro::Task<bool> NotificationTrackingService::trackNotificationClick(QString notificationId, std::optional<QString> type) {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) {
        qDebug().noquote() << "📊 [TRACKING] No user logged in, skipping click tracking";
        co_return false;
    }
    // A click without a type is sent as "general", so notification_type goes out as a string
    // either way.
    const Json body{{"notification_id", toStd(notificationId)},
                    {"user_id", toStd(auth->currentUser()->uid)},
                    {"notification_type", toStd(type.value_or(QStringLiteral("general")))},
                    {"additional_data", Json{{"device_info", nullptr}, {"platform", toStd(Platform)}}}};
    try {
        QCoro::Task<ApiClient::Response> sending =
            ApiClient::post(QStringLiteral("/api/v1/notifications/track-click"), body, ApiClient::Headers(), std::chrono::seconds(10));
        const ApiClient::Response response = co_await std::move(sending);
        if (response.status == 200) {
            qDebug().noquote() << "📊 [TRACKING] Notification click tracked successfully:" << notificationId;
            co_return true;
        }
        // The status only: the body may quote the notification.
        qDebug().noquote() << "📊 [TRACKING] Failed to track click:" << response.status;
    } catch (const std::exception &e) {
        qDebug().noquote() << "📊 [TRACKING] Error tracking notification click:" << QString::fromUtf8(e.what());
    }
    co_return false;
}

bool NotificationIds::isClose(const Json &data) { return json::string(data, "type") == u"approval_closed"; }

// Closes and probes are silent even when they carry a title, so they are tested first. After that,
// text in one of four places is enough to show the message: the two arguments, then the data's own
// title and body. Blank text counts as none.
bool NotificationIds::isSilent(const Json &data, const std::optional<QString> &title, const std::optional<QString> &body) {
    if (isClose(data)) return true;
    if (json::string(data, "type") == u"context_probe") return true;
    if (!title.value_or(QString()).trimmed().isEmpty() || !body.value_or(QString()).trimmed().isEmpty()) return false;
    if (!json::text(data, "title").trimmed().isEmpty()) return false;
    return json::text(data, "body").trimmed().isEmpty();
}

} // namespace qh
