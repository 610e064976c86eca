#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/time/clock.h"

namespace qh {

// Publishes the chat's running desktop turn as users/<uid>/agent_runs/<runId>, so that the
// person's other devices see that it runs, where and what it is doing, while its heartbeat beats.
class AgentRunStatus {
public:
    AgentRunStatus() = default;
    ~AgentRunStatus();
    AgentRunStatus(const AgentRunStatus &) = delete;
    AgentRunStatus &operator=(const AgentRunStatus &) = delete;

    // Returns when the first write has finished; nothing happens without a uid or thread.
    QCoro::Task<> start(QString conversationId, QString runId, QString uid);
    QCoro::Task<> step(QString label);
    QCoro::Task<> finish();

    static QString mintRunId();
    // This computer's host name; empty for "localhost" names or when it cannot be read.
    static QString deviceName();
    static QString cleanDeviceName(const QString &hostName);
    static platform::cloud::CollectionReference collection(const QString &uid);
    static bool isLive(const platform::cloud::CloudMap &data);

    std::optional<QString> runId() const { return _runId; }

private:
    QCoro::Task<> write(platform::cloud::CloudMap fields);
    static QCoro::Task<> sweepDead(QString uid);

    std::optional<QString> _uid;
    std::optional<QString> _runId;
    QString _lastTitle;
    int _steps = 0;
    platform::TimerHandle _heartbeat;
};

} // namespace qh
