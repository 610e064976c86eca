/*
 * Reads and saves the signed-in person's notification settings over HTTP. A read checks the
 * status, the success flag and the preferences object before fromJson builds the value; anything
 * short of that yields the defaults. A save posts the given values and reports success only when
 * the server confirms it. Neither sends a request when nobody is signed in, and nothing is cached
 * between calls.
 */
#include "services/notification/notification_preferences.h"

#include <QDebug>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "services/notification/notification_action_model.h"

#include "services/notification/notification_reading.h"

namespace qh {

using namespace notification_reading;

// Starts from the defaults and replaces only what the map holds. An unknown check-in word is
// ignored and leaves "sometimes", while the other fields throw on a wrong kind. So "OFTEN" becomes
// "often", but a daily_limit of "3" in quotes rejects the whole record.
NotificationPreferences NotificationPreferences::fromJson(const Json &map) {
    NotificationPreferences p;
    const QString checkIn = json::text(map, "check_in_preference").toLower();
    if (checkIn == u"rarely" || checkIn == u"sometimes" || checkIn == u"often") p.checkInPreference = checkIn;
    if (auto v = json::strictInt(json::present(map, "daily_limit"), wrong("daily_limit", "an integer"))) p.dailyLimit = *v;
    if (auto v = json::strictString(json::present(map, "custom_prompt"), wrong("custom_prompt", "text"))) p.customPrompt = *v;
    p.updatedAt = json::strictString(json::present(map, "updated_at"), wrong("updated_at", "text"));
    return p;
}

// A missing update time is written as null, which fromJson reads back as missing, so the value
// survives a round trip.
Json NotificationPreferences::toJson() const {
    return Json{{"daily_limit", dailyLimit},
                {"custom_prompt", toStd(customPrompt)},
                {"updated_at", updatedAt ? Json(toStd(*updatedAt)) : Json()},
                {"check_in_preference", toStd(checkInPreference)}};
}

// The caller cannot tell a failed read from stored settings that equal the defaults; only the log
// shows the difference.
QCoro::Task<NotificationPreferences> NotificationPreferencesService::getPreferences() {
    const std::optional<QString> uid = signedInUid();
    if (!uid) co_return NotificationPreferences::defaults();
    try {
        // The uid is one path segment, so it is encoded: "a/b" becomes "a%2Fb" instead of adding a
        // segment.
        const QString path = QStringLiteral("/api/v1/notifications/preferences/") + QString::fromLatin1(QUrl::toPercentEncoding(*uid));
        QCoro::Task<ApiClient::Response> asking = ApiClient::get(path, ApiClient::Headers(), std::chrono::seconds(10));
        const ApiClient::Response response = co_await std::move(asking);
        // The status only: the body holds the person's focus prompt.
        qDebug().noquote() << "Get preferences response:" << response.status;
        if (response.status != 200) co_return NotificationPreferences::defaults();
        // Malformed JSON throws here, as does the wrong kind of preferences below; the catch logs
        // both and the defaults follow.
        const Json body = Json::parse(response.body.toStdString());
        if (!body.is_object() || !json::isTrue(body, "success")) co_return NotificationPreferences::defaults();
        const Json *prefs = json::present(body, "preferences");
        if (!prefs) co_return NotificationPreferences::defaults();
        if (!prefs->is_object()) throw NotificationFormatError("\"preferences\" is not an object");
        co_return NotificationPreferences::fromJson(*prefs);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error getting notification preferences:" << QString::fromUtf8(e.what());
    }
    co_return NotificationPreferences::defaults();
}

// Values are sent as given, without checking the word or the limit. An unknown check-in word, if
// stored, would read back as "sometimes".
QCoro::Task<bool> NotificationPreferencesService::savePreferences(QString checkInPreference, QString customPrompt,
                                                                  qint64 dailyLimit) {
    const std::optional<QString> uid = signedInUid();
    if (!uid) {
        qDebug().noquote() << "Error: No user logged in";
        co_return false;
    }
    qDebug().noquote() << "Saving notification preferences for" << *uid << "limit" << dailyLimit
                       << "focus set:" << !customPrompt.trimmed().isEmpty();
    const Json body{{"user_id", toStd(*uid)},
                    {"daily_limit", dailyLimit},
                    {"custom_prompt", toStd(customPrompt)},
                    {"check_in_preference", toStd(checkInPreference)}};
    try {
        QCoro::Task<ApiClient::Response> sending =
            ApiClient::post(QStringLiteral("/api/v1/notifications/preferences"), body, ApiClient::Headers(), std::chrono::seconds(10));
        const ApiClient::Response response = co_await std::move(sending);
        qDebug().noquote() << "Save preferences response:" << response.status;
        if (response.status != 200) co_return false;
        // Parsing without exceptions turns a malformed body into a discarded value, which is not
        // an object, so the result is false.
        const Json answer = Json::parse(response.body.toStdString(), nullptr, false);
        co_return answer.is_object() && json::isTrue(answer, "success");
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error saving notification preferences:" << QString::fromUtf8(e.what());
    }
    co_return false;
}

} // namespace qh
