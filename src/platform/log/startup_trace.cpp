/*
 * Prints timed start-up marks to standard error, both figures taken from one monotonic clock.
 */
#include "platform/log/startup_trace.h"

#include <cstdio>
#include <ctime>

namespace qh::platform::log {

namespace {

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

bool startupTraceEnabled() {
    // Read once, so changing the variable later in the run has no effect.
    static const bool enabled = qEnvironmentVariable("QUARNHOLD_STARTUP_TRACE") == QLatin1String("1");
    return enabled;
}

void startupMark(const QString &what) {
    if (!startupTraceEnabled()) return;
    // Set by the first enabled call, before `now`, so no difference is negative.
    static const double first = monotonicMs();
    const double now = monotonicMs();
    std::fprintf(stderr, "[startup] %.3f +%.1f %s\n", now, now - first, what.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace qh::platform::log
