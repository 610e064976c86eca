#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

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

    static void resetForTesting();

private:
    static QList<Handle> &liveRuns();
    static QStringList &stopped();
};

// Where "agent_control" frames reach the chat controller of this computer.
class AgentRemoteControl {
public:
    AgentRemoteControl() = delete;
    using Handler = std::function<QCoro::Task<Json>(QString action, QString conversationId, QString message,
                                                    QString scope)>;

    // The chat controller sets its handler while it lives; the owner token lets it clear only
    // its own.
    static void setHandler(Handler handler, const void *owner);
    static void clearHandler(const void *owner);
    static bool hasHandler();

    static QCoro::Task<Json> handle(QString action, QString conversationId, QString message,
                                    QString scope = QStringLiteral("turn"));
    static QString deviceName();
};

} // namespace qh
