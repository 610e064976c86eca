/*
 * Reports app opens and backgrounding to the server as small JSON events, with the last stored
 * position when there is one. Each event passes through _post, which requires a signed-in user and
 * an authorization header before handing it to the replaceable send function. The last resume time
 * is held in memory, while the last open day and the asked flags live in the preferences and
 * survive a restart. Failures are swallowed, so a lost signal never disturbs the app.
 */
#include "services/activity/context_signals_service.h"

#include <QStringList>

#include "base/http/api_client.h"
#include "platform/net/headers.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"
#include "services/life_track/life_track_service.h"
#include "services/activity/user_activity_service.h"

namespace qh {

namespace {

// Sixty seconds in microseconds, the unit of the timestamps it is compared with.
constexpr std::int64_t kResumeGapUs = 60'000'000;

QCoro::Task<> postToServer(Json event) {
    try {
        const ApiClient::Timeout limit = std::chrono::milliseconds(ContextSignalsService::PostTimeout);
        auto posting = ApiClient::post(ContextSignalsService::EventPath, std::move(event), {}, limit);
        (void)co_await std::move(posting);
    } catch (...) {
        // Context signals are best effort: no log, no retry.
    }
}

// Health data is never available on this computer: the health service counts as connected only
// when its flag says so, and its availability check always answers no.
bool healthConnected() {
    try {
        return platform::prefs::KvBox::instance().getBool(QStringLiteral("health_connected"), false);
    } catch (...) {
        return false;
    }
}

// Throws instead of returning zero, since 0 is a valid coordinate and would report a false place.
double parseDegrees(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) throw std::runtime_error("the stored position is not a number");
    return value;
}

} // namespace

ContextSignalsService::ContextSignalsService() : send(&postToServer) {}

ContextSignalsService &ContextSignalsService::instance() { return platform::processInstance<ContextSignalsService>(); }

void ContextSignalsService::init() {
    // The flag is set in the same step as the test, so a repeated call neither asks about health
    // again nor sends another open event.
    if (std::exchange(_initialized, true)) return;
    platform::fireAndForget(_autoEnableHealthOnce(), QStringLiteral("[context] health ask"));
    onAppResumed();
}

Json ContextSignalsService::openEvent() {
    platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
    const QString today = UserActivityService::dayKey();
    const bool first = prefs.getString(LastOpenDayKey, QString()) != today;
    // Stored before the event is sent: a second open on the same day says false even if the first
    // never reached the server.
    if (first) prefs.setString(LastOpenDayKey, today);
    Json event{{"type", "app_open"}, {"first_of_day", first}};
    const QString location = prefs.getString(LocationKey, QString());
    // A stored "52.5,13.4" gives latitude 52.5 and longitude 13.4; text without a comma leaves
    // both fields out.
    if (location.contains(u',')) {
        const QStringList parts = location.split(u',');
        event["latitude"] = parseDegrees(parts[0]);
        event["longitude"] = parseDegrees(parts[1]);
    }
    return event;
}

void ContextSignalsService::onAppResumed() {
    const platform::Timestamp now = platform::now();
    // A skipped resume does not move the stored time, so the gap runs from the last accepted one:
    // of resumes at 0, 40 and 70 seconds, the first and third count.
    if (_lastResume && now.micros() - _lastResume->micros() < kResumeGapUs) return;
    _lastResume = now;
    try {
        platform::fireAndForget(_post(openEvent()), QStringLiteral("[context]"));
    } catch (...) {
        // A position that does not parse: no event for this resume.
    }
}

void ContextSignalsService::onAppBackgrounded() {
    platform::fireAndForget(_post(Json{{"type", "app_background"}}), QStringLiteral("[context]"));
}

// The sign-in check comes first, so no headers are requested for a signed-out person.
QCoro::Task<> ContextSignalsService::_post(Json event) {
    try {
        if (SignedInUser::uid().isEmpty()) co_return;
        auto heading = ApiClient::getAuthHeaders();
        const auto headers = co_await std::move(heading);
        if (platform::net::headerValue(headers, "Authorization").isNull()) co_return;
        // The device id is optional: if it cannot be read, the event goes out without it.
        try {
            event["device_id"] = LifeTrackService::deviceId().toStdString();
        } catch (...) {
        }
        if (!send) co_return;
        auto sending = send(std::move(event));
        co_await std::move(sending);
    } catch (...) {
    }
}

void ContextSignalsService::noteHealthAskHandled() {
    try {
        platform::prefs::Prefs::instance().setBool(HealthAskedKey, true);
    } catch (...) {
    }
}

void ContextSignalsService::noteMotionAskHandled() {
    try {
        platform::prefs::Prefs::instance().setBool(MotionAskedKey, true);
    } catch (...) {
    }
}

QCoro::Task<bool> ContextSignalsService::requestHealth() {
    // Marked before the result is known, so the automatic ask is not repeated even when the answer
    // is no.
    noteHealthAskHandled();
    co_return healthConnected();
}

QCoro::Task<> ContextSignalsService::_autoEnableHealthOnce() {
    try {
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        if (prefs.getBool(HealthAskedKey, false)) co_return;
        // Leaves the asked flag unset, so the ask still happens on a later start once onboarding
        // is complete.
        if (!prefs.getBool(QStringLiteral("onboardingComplete"), false)) co_return;
        auto asking = requestHealth();
        co_await std::move(asking);
    } catch (...) {
    }
}

} // namespace qh
