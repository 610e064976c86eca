/*
 * Ties the controller to background loop runs through hooks that tell the loop runner which
 * conversation is open and let a live run be stopped here. The hooks hold a guarded pointer, so a
 * call after the controller is gone gets an empty id or false. Text can also be passed to a
 * running loop instead of starting a chat turn.
 */
#include <QPointer>
#include "features/loops/controller/live_run_stop.h"
#include "features/main/controller/search_agent_controller.h"
#include "services/loops/loop_runner.h"

namespace qh {

namespace {

QCoro::Task<bool> stopHereThrough(QPointer<SearchAgentController> self, AgentRunInfo row) {
    if (!self) co_return false;
    auto stopping = self->_stopRunHere(std::move(row));
    co_return co_await std::move(stopping);
}

} // namespace

void SearchAgentController::_installLoopHooks() {
    QPointer<SearchAgentController> self(this);
    LoopRunner::instance().openConversation = [self]() -> QString {
        if (!self || !self->_currentConversation) return {};
        return self->_currentConversation->id;
    };
    // A plain lambda: the coroutine gets what it needs as parameters, so taking the hook out
    // while a stop runs leaves nothing dangling.
    LiveRunStop::setLocalStop([self](AgentRunInfo row) { return stopHereThrough(self, std::move(row)); }, this);
}

void SearchAgentController::_clearLoopHooks() { LiveRunStop::clearLocalStop(this); }

// False means no run took the text; the composer is then untouched and the caller still has the
// message to deal with.
bool SearchAgentController::_sendToLoopRun(const QString &threadId, const QString &text) {
    if (!LoopRunner::instance().steerRun(threadId, text)) return false;
    clearComposer();
    emit updated();
    emit infoToast(QStringLiteral("Sent to the running task."));
    return true;
}

// Takes what follows the first marker: "chat_run_42" gives "42", while "chat_run_" alone gives
// nullopt.
std::optional<QString> SearchAgentController::loopIdOfRunThread(const QString &threadId) {
    static const QString marker = QStringLiteral("chat_run_");
    const qsizetype at = threadId.indexOf(marker);
    if (at < 0) return std::nullopt;
    const QString loopId = threadId.mid(at + marker.size()).trimmed();
    if (loopId.isEmpty()) return std::nullopt;
    return loopId;
}

} // namespace qh
