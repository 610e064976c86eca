/*
 * Waits for a signed-in user, then posts the system time zone to the server and logs the result.
 * start launches run without awaiting it; both share one per-process state, whose flag lets only
 * the first call through.
 */
#include "app/device_timezone_reporter.h"

#include <QDebug>
#include <QTimeZone>

#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "app/auth_wait.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {
struct TimezoneReportState {
    bool started = false;
    std::function<QString()> zoneSource;
};

TimezoneReportState &reportState() { return platform::processInstance<TimezoneReportState>(); }
} // namespace

bool DeviceTimezoneReporter::isStarted() { return reportState().started; }

// QCoro tasks begin running when called, so isStarted is already true when this returns.
void DeviceTimezoneReporter::start() { platform::fireAndForget(run(), QStringLiteral("[tz]")); }

QCoro::Task<> DeviceTimezoneReporter::run() {
    if (reportState().started) co_return;
    // Marked first, so a report that fails is not tried again in this run.
    reportState().started = true;
    try {
        const auto user = co_await AuthWait::firstUser(AppCloud::auth(), SignInWait);
        if (!user) throw std::runtime_error("nobody signed in within 600 s");
        // Read after the wait, so a source set while waiting for sign-in still counts. The copy
        // keeps the function alive even if the stored one is replaced during the call.
        const std::function<QString()> zoneSource = reportState().zoneSource;
        const QString zone = (zoneSource ? zoneSource() : QString::fromUtf8(QTimeZone::systemTimeZoneId())).trimmed();
        // A blank zone ends the run without a request, and the flag stays set, so later calls do
        // not try again.
        if (zone.isEmpty()) co_return;
        const Json body{{"timezone", zone.toStdString()}};
        auto sent = ApiClient::post(QStringLiteral("/users/me/timezone"), body, ApiClient::Headers(), ReportTimeout);
        const ApiClient::Response response = co_await std::move(sent);
        qDebug().noquote() << QStringLiteral("[tz] reported %1 -> %2").arg(zone).arg(response.status);
    } catch (const std::exception &e) {
        // Catches the sign-in timeout as well as a failed request; neither reaches the caller.
        qDebug().noquote() << "[tz] not reported: " + QString::fromUtf8(e.what());
    }
}

void DeviceTimezoneReporter::setZoneSourceForTesting(std::function<QString()> source) {
    reportState().zoneSource = std::move(source);
}

} // namespace qh
