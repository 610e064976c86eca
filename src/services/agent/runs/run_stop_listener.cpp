/*
 * Watches a run's document and turns its first stop request into one callback. Every snapshot
 * passes through stopAsked, which accepts either a stop mark or a stopping phase.
 */
#include "services/agent/runs/run_stop_listener.h"
#include <memory>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "services/agent/runs/agent_run_status.h"

namespace qh {

namespace cloud = platform::cloud;

bool RunStopListener::stopAsked(const std::optional<cloud::CloudMap> &data) {
    if (!data) return false;
    const cloud::CloudValue *mark = data->find(QStringLiteral("stopRequestedAt"));
    // Any value but null or an empty text is a stop mark.
    if (mark && !mark->isNull() && !(mark->type() == cloud::CloudValue::Type::String && mark->toString().isEmpty())) return true;
    const cloud::CloudValue phase = data->value(QStringLiteral("phase"));
    // Surrounding spaces are ignored but case counts: " stopping " is a stop, "Stopping" is not.
    return phase.type() == cloud::CloudValue::Type::String && phase.toString().trimmed() == QLatin1String("stopping");
}

platform::Subscription RunStopListener::watch(std::function<void()> onStop, const QString &runId, const QString &uid) {
    // With a blank id or no database, onStop never runs.
    if (runId.trimmed().isEmpty() || uid.trimmed().isEmpty() || !AppCloud::db()) return platform::Subscription();
    // Held on the heap so that the const lambda can change it and its copies share one flag.
    auto called = std::make_shared<bool>(false);
    return AgentRunStatus::collection(uid.trimmed()).doc(runId.trimmed()).onSnapshot(
        [onStop = std::move(onStop), called](const cloud::DocumentSnapshot &snap) {
            const std::optional<cloud::CloudMap> data = snap.exists() ? std::optional(snap.data()) : std::nullopt;
            if (*called || !stopAsked(data)) return;
            *called = true;
            // The flag is already set, so a snapshot arriving during onStop does not call it
            // again.
            onStop();
        },
        [](const cloud::CloudException &) {});
}

} // namespace qh
