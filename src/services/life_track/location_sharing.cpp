/*
 * Switches location sharing on or off at the server and keeps no state of its own. After the
 * server accepts, it starts a refresh of the life track's preferences, and sampling follows what
 * that fetch installs. Failures are logged and returned as a result, so the caller need not handle
 * HTTP errors.
 */
#include "services/life_track/location_sharing.h"

#include <QDebug>
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "services/life_track/life_track_service.h"

namespace qh {

namespace {
void log(const QString &message) { qDebug().noquote() << QStringLiteral("[location-sharing] ") + message; }
} // namespace

// The disclosure callback is left unnamed and is not called. Of the possible results only on and
// failed are returned here.
QCoro::Task<LocationSharingResult> LocationSharing::turnOn(std::function<QCoro::Task<bool>()>) {
    // Remembered before the request so that it can be compared with whoever is signed in when the
    // answer arrives.
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return LocationSharingResult::failed;
    try {
        const Json body{{"granularity", "balanced"}};
        QCoro::Task<ApiClient::Response> sending = ApiClient::post(QStringLiteral("/api/v1/life-track/enable"), body, {}, std::chrono::seconds(20));
        const ApiClient::Response response = co_await std::move(sending);
        // No answer at all is a failure to reach the server, not a refusal.
        if (!response.ok()) {
            log(QStringLiteral("could not turn on: ") + response.errorString);
            co_return LocationSharingResult::failed;
        }
        if (response.status != 200) {
            log(QStringLiteral("enable refused: HTTP %1").arg(response.status));
            co_return LocationSharingResult::failed;
        }
        // Someone else signed in while we asked: not their answer.
        if (SignedInUser::uid() != uid) co_return LocationSharingResult::failed;
        log(QStringLiteral("on"));
        // The life track learns at once that the server now asks for fixes.
        platform::fireAndForget(LifeTrackService::instance().refreshPrefs(), QStringLiteral("[location-sharing] prefs"));
        co_return LocationSharingResult::on;
    } catch (const std::exception &e) {
        log(QStringLiteral("could not turn on: ") + QString::fromUtf8(e.what()));
    }
    co_return LocationSharingResult::failed;
}

QCoro::Task<bool> LocationSharing::turnOff() {
    try {
        const Json body{{"granularity", "off"}};
        // The same path refreshPrefs reads from, so the fetch below asks for the setting just
        // written.
        const ApiClient::Response response = co_await ApiClient::put(QStringLiteral("/api/v1/life-track/prefs"), body, std::chrono::seconds(20));
        if (!response.ok()) {
            log(QStringLiteral("could not turn off: ") + response.errorString);
            co_return false;
        }
        if (response.status == 200) {
            log(QStringLiteral("off"));
            // Sampling stops when this fetch ends, even if it fails, because a failed fetch
            // installs the defaults, which do not collect.
            platform::fireAndForget(LifeTrackService::instance().refreshPrefs(), QStringLiteral("[location-sharing] prefs"));
            co_return true;
        }
        log(QStringLiteral("off refused: HTTP %1").arg(response.status));
    } catch (const std::exception &e) {
        log(QStringLiteral("could not turn off: ") + QString::fromUtf8(e.what()));
    }
    // Refusals and exceptions both end here. No refresh is started, so the installed preferences
    // stay as they were.
    co_return false;
}

QCoro::Task<bool> LocationSharing::openPhoneSettings() {
    log(QStringLiteral("could not open settings: this computer has no location settings for the app"));
    co_return false;
}

} // namespace qh
