#include "services/loops/loop_runner.h"

#include "features/loops/model/loop.h"
#include "platform/json_fields.h"

#include <QDebug>
#include "platform/async/cancellation_token.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/chat/thread_documents.h"

namespace qh {

LoopRunner &LoopRunner::instance() {
    static LoopRunner runner;
    return runner;
}

QString LoopRunner::claimSignature(const Loop &card) {
    const Json *runUpdated = json::member(card.runMap(), "updated_at");
    const QStringList parts = {Loop::_iso(card.updatedAt).value_or(QString()), card.runStatus().value_or(QString()),
                               card.runClaimId(), card.runExecutorDevice(),
                               runUpdated && !runUpdated->is_null() ? json::text(runUpdated) : QString()};
    return parts.join(u'|');
}

QString LoopRunner::openConversationNow() const { return openConversation ? openConversation() : QString(); }

bool LoopRunner::isRunning(const QString &cardId) const { return _claims.contains(cardId); }

int LoopRunner::live() const {
    int n = 0;
    for (const auto &run : _runs)
        if (!run->cancelToken || !run->cancelToken->isCancelled()) ++n;
    return n;
}

bool LoopRunner::stop(const QString &cardId, bool cardStopped) {
    const auto claim = _claims.constFind(cardId);
    if (claim == _claims.constEnd()) return false;
    const std::shared_ptr<Run> run = _runs.value(*claim);
    if (!run) return false;
    run->stopRequested = true;
    if (cardStopped) run->stopFiled = true;
    if (run->cancelToken) run->cancelToken->cancel();
    qDebug().noquote() << QStringLiteral("stop requested for ") + cardId;
    return true;
}

bool LoopRunner::steerRun(const QString &conversationId, const QString &text) {
    const std::shared_ptr<DesktopAgentService> agent =
        _agents.value(ThreadDocuments::conversationIdFor(conversationId.trimmed()));
    if (!agent || text.trimmed().isEmpty() || !agent->isRunning()) return false;
    return agent->steer(text);
}

std::shared_ptr<LoopRunner::Run> LoopRunner::beginRun(const QString &cardId, const QString &claimId,
                                                      std::optional<QString> accountId) {
    auto run = std::make_shared<Run>();
    run->cardId = cardId;
    run->claimId = claimId;
    run->accountId = std::move(accountId);
    run->cancelToken = platform::CancellationToken::create();
    _runs.insert(claimId, run);
    _claims.insert(cardId, claimId);
    return run;
}

void LoopRunner::endRun(const QString &claimId) {
    const std::shared_ptr<Run> run = _runs.take(claimId);
    if (run && _claims.value(run->cardId) == claimId) _claims.remove(run->cardId);
}

std::shared_ptr<const LoopRunner::Run> LoopRunner::runOf(const QString &cardId) const {
    const auto claim = _claims.constFind(cardId);
    return claim == _claims.constEnd() ? nullptr : _runs.value(*claim);
}

void LoopRunner::enterAgent(const QString &conversationDocId, std::shared_ptr<DesktopAgentService> agent) {
    if (conversationDocId.isEmpty() || !agent) return;
    _agents.insert(conversationDocId, std::move(agent));
}

void LoopRunner::leaveAgent(const QString &conversationDocId, const DesktopAgentService *agent) {
    const auto it = _agents.constFind(conversationDocId);
    if (it != _agents.constEnd() && it->get() == agent) _agents.remove(conversationDocId);
}

} // namespace qh
