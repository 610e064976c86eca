#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/agent/runs/agent_remote_control.h"

namespace qh {

// One live desktop turn as the rest of the app can reach it: by run id or by thread.
struct DeskRunHandle {
    QString runId;
    QString conversationId;
    bool hasCallerRunId = false;
    std::function<void(const QString &reason)> stopTurn;
    // Stops only the running step; false when the turn has no step running.
    std::function<bool()> stopRunningStep;

    void stop(const QString &reason) const {
        if (stopTurn) stopTurn(reason);
    }
    bool stopStep() const { return stopRunningStep ? stopRunningStep() : false; }
};

// The live desktop runs of this process and the run ids stopped recently, so that a stop
// from another device or from the live-run document reaches the turn that holds that id.
class DeskRunStops {
public:
    DeskRunStops() = delete;
    using Handle = std::shared_ptr<const DeskRunHandle>;

    static void registerRun(Handle handle);
    // Removes the entry only while it is this same handle (a later turn may reuse the id).
    static void unregisterRun(const Handle &handle);
    static void noteStopped(const QString &runId);
    static bool wasStopped(const QString &runId);
    static Handle live(const QString &runId);
    static bool isLive(const QString &runId);
    static Handle liveForChat(const QString &threadId);
    static bool stop(const QString &runId, const QString &reason);
    static bool stopStep(const QString &runId);

    // The answer to an "agent_control" stop frame.
    static QCoro::Task<Json> stopFromFrame(QString threadId, QString runId, QString scope);


private:
    static QList<Handle> &liveRuns();
    static QStringList &stopped();
};

} // namespace qh
