/*
 * Arms a one-shot timer and a periodic one that both lead to runOnce, which publishes due posts
 * and then queues due repeating tasks.
 */
#include "server/scheduler/hosted_jobs.h"

#include <QDebug>
#include <exception>
#include "server/loops/loop_run_endpoints.h"
#include "server/scheduler/scheduler_endpoints.h"
#include "server/server_context.h"

namespace qh::server {

void HostedJobs::start() {
    if (std::exchange(_started, true)) return;
    _first = platform::Clock::current().singleShot(std::chrono::microseconds(0), [this] { runOnce(); });
    _timer = platform::Clock::current().periodic(Interval, [this] { runOnce(); });
}

void HostedJobs::stop() {
    _first.cancel();
    _timer.cancel();
    // Cleared so that a later start arms the timers again.
    _started = false;
}

void HostedJobs::runOnce() {
    const platform::Timestamp now = platform::now();
    try {
        if (const int posts = SchedulerEndpoints::publishDue(_context, now))
            qInfo().noquote() << QStringLiteral("[server] published %1 scheduled post(s)").arg(posts);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] scheduled posts:" << e.what();
    }
    // A try of its own: an exception while publishing posts must not cost the repeating tasks
    // their turn in this pass.
    try {
        if (const int runs = LoopRunEndpoints::fireDueRepeats(_context, now))
            qInfo().noquote() << QStringLiteral("[server] queued %1 repeating task(s)").arg(runs);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[server] repeating tasks:" << e.what();
    }
}

} // namespace qh::server
