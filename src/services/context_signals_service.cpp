/*
 * Reports app opens and moves to the background as small JSON events through the replaceable send
 * function. onAppResumed drops resumes that follow too closely, then lets openEvent build the body
 * and note the day in preferences. Sending is not awaited, and exceptions stop here, so a failed
 * signal does not disturb the app.
 */
#include "services/context_signals_service.h"

#include <QDebug>

#include "app/http/api_client.h"
#include "platform/registry/process_instance.h"
#include "services/user_activity_service.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

constexpr auto kLastOpenDay = "ctx_last_open_day";
constexpr std::int64_t kResumeGapUs = 60'000'000;

QCoro::Task<> postEvent(Json event) {
    try {
        QCoro::Task<ApiClient::Response> posting =
            ApiClient::post(QStringLiteral("/api/v1/context-signals/event"), std::move(event));
        (void)co_await std::move(posting);
    } catch (...) {
        // Context signals are best effort.
    }
}

} // namespace

ContextSignalsService::ContextSignalsService() : send(&postEvent) {}

ContextSignalsService &ContextSignalsService::instance() { return platform::processInstance<ContextSignalsService>(); }

void ContextSignalsService::init() {
    if (std::exchange(_initialized, true)) return;
    onAppResumed();
}

Json ContextSignalsService::openEvent() {
    platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
    const QString today = UserActivityService::dayKey();
    const bool first = prefs.getString(QString::fromLatin1(kLastOpenDay), QString()) != today;
    if (first) prefs.setString(QString::fromLatin1(kLastOpenDay), today);
    return Json{{"type", "app_open"}, {"first_of_day", first}};
}

void ContextSignalsService::onAppResumed() {
    const platform::Timestamp now = platform::now();
    // The gap runs from the last open that passed, not from the last attempt: with resumes at 0,
    // 40 and 70 seconds, the second is dropped and the third goes out.
    if (_lastOpen && now.micros() - _lastOpen->micros() < kResumeGapUs) return;
    _lastOpen = now;
    try {
        if (send) platform::fireAndForget(send(openEvent()), QStringLiteral("[context]"));
    } catch (...) {
    }
}

void ContextSignalsService::onAppBackgrounded() {
    // With nobody signed in, no background event is sent.
    if (SignedInUser::uid().isEmpty()) return;
    try {
        if (send) platform::fireAndForget(send(Json{{"type", "app_background"}}), QStringLiteral("[context]"));
    } catch (...) {
    }
}

} // namespace qh
