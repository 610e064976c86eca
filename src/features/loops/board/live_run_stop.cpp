/*
 * Stops a live chat run in up to two stages: the stop function lent by the chat is tried first,
 * and when there is none, or it throws or answers false, a cancel request goes to the server. The
 * lent function and its owner share one process-wide slot. The service's result and a raw status
 * and body both end in outcomeOf, so state words are read the same way in either case.
 */
#include "features/loops/board/live_run_stop.h"

#include "platform/json_fields.h"

#include <QDebug>
#include <exception>
#include <memory>
#include "services/chat/search_agent_service.h"
#include "services/chat/thread_documents.h"

namespace qh {

namespace {

// The owner pointer is an identity only: it is compared, not dereferenced.
struct LiveRunStopSlot {
    LiveRunStop::LocalStop stop;
    const void *owner = nullptr;
};

// A function-local static is built on first use, so the slot is ready however early it is called.
LiveRunStopSlot &liveRunStopSlot() {
    static LiveRunStopSlot slot;
    return slot;
}

} // namespace

void LiveRunStop::setLocalStop(LocalStop stop, const void *owner) { liveRunStopSlot() = {std::move(stop), owner}; }

void LiveRunStop::clearLocalStop(const void *owner) {
    // If A sets its stop, B sets another and A then clears, the owner is B and B's stop stays.
    if (liveRunStopSlot().owner == owner) liveRunStopSlot() = {};
}

bool LiveRunStop::hasLocalStop() { return bool(liveRunStopSlot().stop); }

QString LiveRunStop::storedChatId(const QString &chatId) { return ThreadDocuments::conversationIdFor(chatId.trimmed()); }

// The run is taken by value because the coroutine suspends and the caller's object may be gone by
// then. The local stop receives the stored form of the chat id, while the server receives the
// trimmed original.
QCoro::Task<LiveStopOutcome> LiveRunStop::stop(AgentRunInfo run) {
    AgentRunInfo::Changes stored;
    stored.conversationId = storedChatId(run.conversationId);
    const AgentRunInfo here = run.copyWith(stored);
    // Held by copy: the chat may take its stop out while this one runs.
    const LocalStop local = liveRunStopSlot().stop;
    if (local) {
        bool stoppedHere = false;
        try {
            auto stopping = local(here);
            stoppedHere = co_await std::move(stopping);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[LiveRunStop] stop here failed:" << e.what();
        }
        // Only a true answer ends here. False and a caught exception both go on to the server.
        if (stoppedHere) co_return LiveStopOutcome::stopped;
    }
    // The server's copy of an app run is cancelled by its chat alone.
    const QString runId = run.mirrorsServer() ? QString() : run.id;
    auto cancelling = _serverCancel(run.conversationId.trimmed(), runId);
    co_return co_await std::move(cancelling);
}

QCoro::Task<LiveStopOutcome> LiveRunStop::_serverCancel(QString conversationId, QString runId) {
    auto service = std::make_shared<SearchAgentService>();
    // Empty ids become nullopt, so the request can tell "no chat" or "no run" from an id.
    const std::optional<QString> conversation = conversationId.isEmpty() ? std::nullopt : std::optional<QString>(conversationId);
    const std::optional<QString> run = runId.isEmpty() ? std::nullopt : std::optional<QString>(runId);
    TurnStopResult result;
    try {
        result = co_await service->requestTurnStop(conversation, run);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[LiveRunStop] cancel failed:" << e.what();
        co_return LiveStopOutcome::failed;
    }
    if (!result.ok || !result.answeredObject) co_return LiveStopOutcome::failed;
    co_return outcomeOf(result.state, result.cancelled);
}

// A known state word wins over the flag: "stopping" with cancelled true stays stopping. For an
// empty or unknown word the flag decides, so true gives stopped and false gives notRunning.
LiveStopOutcome LiveRunStop::outcomeOf(const QString &stateText, bool cancelled) {
    const QString state = stateText.trimmed();
    if (state == QLatin1String("stopped")) return LiveStopOutcome::stopped;
    if (state == QLatin1String("stopping")) return LiveStopOutcome::stopping;
    if (state == QLatin1String("not_running")) return LiveStopOutcome::notRunning;
    return cancelled ? LiveStopOutcome::stopped : LiveStopOutcome::notRunning;
}

LiveStopOutcome LiveRunStop::readAnswer(int status, const QByteArray &body) {
    if (status != 200) return LiveStopOutcome::failed;
    // With exceptions turned off, malformed JSON yields a discarded value, which is no object and
    // so ends as failed.
    const Json answer = Json::parse(body.toStdString(), nullptr, false);
    if (!answer.is_object()) return LiveStopOutcome::failed;
    const Json *state = json::member(answer, "state");
    return outcomeOf(state && state->is_string() ? json::string(state) : QString(), json::isTrue(answer, "cancelled"));
}

QString toString(LiveStopOutcome outcome) {
    switch (outcome) {
    case LiveStopOutcome::stopped: return QStringLiteral("LiveStopOutcome.stopped");
    case LiveStopOutcome::stopping: return QStringLiteral("LiveStopOutcome.stopping");
    case LiveStopOutcome::notRunning: return QStringLiteral("LiveStopOutcome.notRunning");
    case LiveStopOutcome::failed: return QStringLiteral("LiveStopOutcome.failed");
    }
    // Reached only for a value outside the enumerators; leaving out a default case lets the
    // compiler warn when an enumerator is added.
    return {};
}

} // namespace qh
