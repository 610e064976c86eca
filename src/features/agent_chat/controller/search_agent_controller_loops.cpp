#include <QPointer>
#include "features/loops/board/live_run_stop.h"
#include "features/loops/board/loops_controller.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "services/loops/loop_runner.h"

namespace qh {

QCoro::Task<bool> SearchAgentController::stopHereThrough(QPointer<SearchAgentController> self, AgentRunInfo row) {
    if (!self) co_return false;
    auto stopping = self->_stopRunHere(std::move(row));
    co_return co_await std::move(stopping);
}

void SearchAgentController::_installLoopHooks() {
    QPointer<SearchAgentController> self(this);
    LoopRunner::instance().openConversation = [self]() -> QString {
        if (!self || !self->_currentConversation) return {};
        return self->_currentConversation->id;
    };
    // A plain lambda: the coroutine gets what it needs as parameters, so taking the hook out
    // while a stop runs leaves nothing dangling.
    LiveRunStop::setLocalStop([self](AgentRunInfo row) { return stopHereThrough(self, std::move(row)); }, this);
    // A board that starts takes the chat's pending list; every later change is fed to it.
    LoopsController::liveApprovals() = [self]() -> std::optional<QList<ActionRequiredItem>> {
        if (!self || !self->actionRequiredLoaded()) return std::nullopt;
        return self->pendingActionRequired();
    };
}

void SearchAgentController::_clearLoopHooks() {
    LiveRunStop::clearLocalStop(this);
    LoopsController::liveApprovals() = nullptr;
}

bool SearchAgentController::_sendToLoopRun(const QString &threadId, const QString &text) {
    if (!LoopRunner::instance().steerRun(threadId, text)) return false;
    clearComposer();
    emit updated();
    emit infoToast(QStringLiteral("Sent to the running task."));
    return true;
}

} // namespace qh
