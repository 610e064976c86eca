#pragma once
#include <QString>
#include <functional>
#include <qcorotask.h>
#include "services/agent/runs/agent_runs_watcher.h"

namespace qh {

enum class LiveStopOutcome { stopped, stopping, notRunning, failed };

// Stops a live chat run: on this computer through the chat when it runs here, else through
// the product server.
class LiveRunStop {
public:
    using LocalStop = std::function<QCoro::Task<bool>(AgentRunInfo)>;

    LiveRunStop() = delete;

    // The chat lends its own stop while it lives; owner tells whose it is, so that a later
    // owner's stop is never taken out by an earlier one.
    static void setLocalStop(LocalStop stop, const void *owner);
    static void clearLocalStop(const void *owner);
    static bool hasLocalStop();

    static QCoro::Task<LiveStopOutcome> stop(AgentRunInfo run);
    static QCoro::Task<LiveStopOutcome> _serverCancel(QString conversationId, QString runId);
    // The server's answer to a cancel: its status and body.
    static LiveStopOutcome readAnswer(int status, const QByteArray &body);
    static LiveStopOutcome outcomeOf(const QString &state, bool cancelled);
    // The id under which the thread is stored ("chat_123" is kept as "c_legacy_chat_123").
    static QString storedChatId(const QString &chatId);
};

QString toString(LiveStopOutcome outcome);

} // namespace qh
