/*
 * Tracks the desk runs in progress and a short memory of stopped run ids, and turns stop requests
 * into calls on a run's handle. Both lists live in one object held by the platform registry,
 * reached through liveRuns and stopped. A run is found by its id or by its chat thread;
 * stopFromFrame combines both lookups, also tells the chat, and reports the outcome as JSON.
 * Stopping a run and recording its id are separate steps: stop calls the handle, and only
 * noteStopped makes wasStopped answer true.
 */
#include "services/agent/runs/desk_run_stops.h"
#include <QSysInfo>
#include <chrono>
#include "platform/async/with_timeout.h"
#include "platform/registry/registry.h"

namespace qh {

namespace {

constexpr qsizetype kRecentStops = 64;

// Both sides of a thread comparison go through this, so "c_legacy_42" and "42" name the same chat.
// The 9 is the prefix's length and must change with it.
QString canonicalThread(const QString &threadId) {
    QString id = threadId.trimmed();
    if (id.startsWith(QLatin1String("c_legacy_"))) id = id.mid(9);
    return id;
}

Json stopAnswer(bool handled, const QString &stopped, const QString &runId, const QString &device,
                const QString &reason = QString()) {
    Json answer = {{"handled", handled}, {"stopped", stopped.toStdString()}};
    if (!reason.isEmpty()) answer["reason"] = reason.toStdString();
    answer["run_id"] = runId.toStdString();
    answer["device"] = device.toStdString();
    return answer;
}

} // namespace

namespace {

// The live runs in registration order and the run ids stopped recently, oldest first.
struct DeskRunsState {
    QList<DeskRunStops::Handle> live;
    QStringList stopped;
};

DeskRunsState &deskRuns() { return *platform::Registry::instance().obtain<DeskRunsState>({.permanent = true}); }

} // namespace

QList<DeskRunStops::Handle> &DeskRunStops::liveRuns() { return deskRuns().live; }

QStringList &DeskRunStops::stopped() { return deskRuns().stopped; }

// A handle with a known id replaces the old one in place, keeping its position. Runs with blank
// ids all count as the same id, so they share one slot.
void DeskRunStops::registerRun(Handle handle) {
    if (!handle) return;
    const QString id = handle->runId.trimmed();
    auto &runs = liveRuns();
    for (Handle &h : runs) {
        if (h->runId.trimmed() == id) {
            h = std::move(handle);
            return;
        }
    }
    runs.append(std::move(handle));
}

void DeskRunStops::unregisterRun(const Handle &handle) {
    if (!handle) return;
    // Compares handles, not ids: when a run was replaced under the same id, a late call with the
    // old handle leaves the new one registered.
    liveRuns().removeIf([&](const Handle &h) { return h == handle; });
}

// Noting an id again does not renew its place. The 65th distinct id pushes out the oldest, which
// stopFromFrame then reports as "not-running" if the run is gone.
void DeskRunStops::noteStopped(const QString &runId) {
    const QString id = runId.trimmed();
    if (id.isEmpty() || stopped().contains(id)) return;
    stopped().append(id);
    while (stopped().size() > kRecentStops) stopped().removeFirst();
}

bool DeskRunStops::wasStopped(const QString &runId) { return stopped().contains(runId.trimmed()); }

DeskRunStops::Handle DeskRunStops::live(const QString &runId) {
    const QString id = runId.trimmed();
    for (const Handle &h : liveRuns()) {
        if (h->runId.trimmed() == id) return h;
    }
    return nullptr;
}

bool DeskRunStops::isLive(const QString &runId) { return live(runId) != nullptr; }

DeskRunStops::Handle DeskRunStops::liveForChat(const QString &threadId) {
    const QString id = canonicalThread(threadId);
    // A blank thread would otherwise match the first run that has no conversation.
    if (id.isEmpty()) return nullptr;
    for (const Handle &h : liveRuns()) {
        if (canonicalThread(h->conversationId) == id) return h;
    }
    return nullptr;
}

bool DeskRunStops::stop(const QString &runId, const QString &reason) {
    // A copy: the stop may unregister the run while it is called.
    const Handle h = live(runId);
    if (!h) return false;
    h->stop(reason);
    return true;
}

// False covers both an unknown run and a run whose handle reports no step stopped.
bool DeskRunStops::stopStep(const QString &runId) {
    const Handle h = live(runId);
    return h ? h->stopStep() : false;
}

// The strings are taken by value because the coroutine uses runId after it suspends, when a
// caller's own strings may be gone.
QCoro::Task<Json> DeskRunStops::stopFromFrame(QString threadId, QString runId, QString scope) {
    runId = runId.trimmed();
    const QString device = AgentRemoteControl::deviceName();
    Handle h = live(runId);
    // The chat's run is a fallback for an id that is not live. An id already noted as stopped
    // skips it, so a repeated stop cannot hit the next run in the same chat; a run with
    // hasCallerRunId set is reached only by its own id.
    if (!h && !wasStopped(runId)) {
        Handle chatRun = liveForChat(threadId);
        if (chatRun && !chatRun->hasCallerRunId) h = chatRun;
    }
    if (h && !wasStopped(h->runId)) {
        // Only "tool" limits the stop to the current step; any other scope, including an empty
        // one, stops the whole turn.
        if (scope == QLatin1String("tool")) {
            const bool stoppedStep = h->stopStep();
            co_return stopAnswer(stoppedStep, stoppedStep ? QStringLiteral("tool") : QString(), runId, device,
                                 stoppedStep ? QString() : QStringLiteral("no-step-running"));
        }
        const QString tell = h->conversationId.trimmed().isEmpty() ? threadId : h->conversationId;
        std::optional<QCoro::Task<Json>> chatAnswer;
        if (!tell.trimmed().isEmpty()) {
            // Started before the stop so that the chat showing the thread stops its turn its own way.
            chatAnswer.emplace(AgentRemoteControl::handle(QStringLiteral("stop"), tell, QString(),
                                                          QStringLiteral("turn")));
        }
        // Looks the run up again by id, so if the chat has already unregistered it this does
        // nothing, and the answer still says the turn was stopped.
        stop(h->runId, QStringLiteral("remote"));
        if (chatAnswer) {
            try {
                // The reply waits for the chat, but for at most 1.5 seconds.
                auto bounded = platform::withTimeout(std::move(*chatAnswer), std::chrono::milliseconds(1500));
                co_await bounded;
            } catch (...) {
                // The run is already stopped; a slow or failing chat changes nothing.
            }
        }
        // Carries the id that was asked for, even when the run was found through its chat under
        // another id.
        co_return stopAnswer(true, QStringLiteral("turn"), runId, device);
    }
    // Reached with a handle only when that run is live but already noted as stopped; its own id
    // then selects the reason.
    const QString known = h ? h->runId.trimmed() : runId;
    co_return stopAnswer(false, QString(), runId, device,
                         wasStopped(known) ? QStringLiteral("already-stopped") : QStringLiteral("not-running"));
}

} // namespace qh
