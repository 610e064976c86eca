// The chat's tail beyond the running turn: where the thread's asks are drawn, the pause and
// credit-refusal rows, and the retry of an unanswered message.
#include <QJSEngine>
#include "desktop/views/agent/desktop_agent_chat.h"
#include "desktop/views/agent/desktop_agent_sidebar.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/requests/request_card_controller.h"
#include "features/requests/turn_guards.h"
#include "platform/async/fire_and_forget.h"
#include "services/chat/agent_chat_conversation.h"

namespace qh {

namespace {
// Parameters, not captures: the coroutine owns what it reads after its wait.
QCoro::Task<bool> chatAsksUseModel(std::weak_ptr<SearchAgentController> controller, QString model) {
    // The lock is held in the coroutine frame, so the controller stays alive until the model
    // switch has finished. If it is already gone, the answer counts as not carried out.
    auto c = controller.lock();
    if (!c) co_return false;
    auto switching = c->useModelForThis(std::move(model));
    co_return co_await std::move(switching);
}
} // namespace

void DesktopAgentChat::startAsks() {
    SearchAgentController *c = _controller.get();
    connect(c, &SearchAgentController::creditRefusalChanged, this, [this] {
        syncGuards();
        emit changed();
    });
    connect(c, &SearchAgentController::isLoadingOlderMessagesChanged, this, &DesktopAgentChat::changed);
    connect(c, &SearchAgentController::hasOlderMessagesChanged, this, &DesktopAgentChat::changed);
    // The signals tell only of later changes; this call makes the card for a refusal that already
    // stands.
    syncGuards();
}

// A thread being opened takes precedence over the current one, so the asks follow the person's
// choice before the switch is complete. An opening id of " t7 " gives "t7"; one of blanks falls
// back to the current id.
QString DesktopAgentChat::askThreadId() const {
    const SearchAgentController &c = *_controller;
    const QString opening = c.openingConversationId().trimmed();
    return opening.isEmpty() ? c.currentConversationId() : opening;
}

// True only while the last stored message is the person's own, that is, while no reply has been
// stored after it.
bool DesktopAgentChat::showOpenTurnAsks() const {
    const auto &thread = _controller->currentConversation();
    return thread && !thread->messages.isEmpty() && thread->messages.last().role == u"user";
}

QVariant DesktopAgentChat::openTurnStart() const {
    const auto &thread = _controller->currentConversation();
    if (!thread) return {};
    // Searches from the end for the latest message of the person, past any agent messages after
    // it: for user 10:00, agent 10:01, user 10:05, agent 10:06 the result is 10:05. Without a user
    // message the variant stays invalid.
    for (qsizetype i = thread->messages.size() - 1; i >= 0; --i)
        if (thread->messages[i].role == u"user") return thread->messages[i].timestamp.toDateTime();
    return {};
}

QStringList DesktopAgentChat::drawnApprovalIds() const {
    const QSet<QString> drawn = _controller->approvalCardsDrawn();
    QStringList ids(drawn.begin(), drawn.end());
    // A QSet has no dependable order; sorting makes equal sets give equal lists.
    ids.sort();
    return ids;
}

// Needs at least one loaded message, because olderAsksBefore() relies on this check before it
// takes the first one.
bool DesktopAgentChat::showOlderAsks() const {
    const auto &thread = _controller->currentConversation();
    return _controller->hasOlderMessages() && thread && !thread->messages.isEmpty();
}

// The time of the oldest loaded message, the border between the asks drawn with the thread and the
// older ones; invalid when there are none to show.
QVariant DesktopAgentChat::olderAsksBefore() const {
    if (!showOlderAsks()) return {};
    return _controller->currentConversation()->messages.first().timestamp.toDateTime();
}

// Empty while an answer streams, even if a brake is set.
QString DesktopAgentChat::brakeLine() const {
    if (_controller->isStreaming() || !_controller->turnBrake()) return {};
    return TurnGuards::brakeLine(_controller->turnBrake());
}

bool DesktopAgentChat::offersContinue() const { return !_controller->isStreaming() && _controller->offersContinue(); }

// Streaming hides the card without deleting it, so the same card comes back afterwards if the
// refusal still stands.
RequestCardController *DesktopAgentChat::creditRefusalCard() const {
    return _controller->isStreaming() ? nullptr : _creditCard;
}

bool DesktopAgentChat::showUnanswered() const {
    return !_controller->remoteTurnLive() && _controller->unansweredMessage().has_value();
}

// Keeps at most one card, matched to the refusal by key. No refusal removes it, an unchanged key
// keeps the card object and refreshes its request, and a new key replaces it.
void DesktopAgentChat::syncGuards() {
    const auto &refusal = _controller->creditRefusal();
    if (!refusal) {
        if (_creditCard) _creditCard->deleteLater();
        _creditCard = nullptr;
        _creditCardKey.clear();
        return;
    }
    const QString key = TurnGuards::creditRefusalKey(*refusal);
    if (!_creditCard || key != _creditCardKey) {
        // Deleted later rather than now, since QML may still be reading the old card until
        // changed() makes it fetch the new one.
        if (_creditCard) _creditCard->deleteLater();
        _creditCard = new RequestCardController(this);
        // The chat owns the card as its parent; the QML engine must not collect it while
        // _creditCard points to it.
        QJSEngine::setObjectOwnership(_creditCard, QJSEngine::CppOwnership);
        _creditCardKey = key;
    }
    _creditCard->setRequest(TurnGuards::creditRefusalRequest(*refusal));
    // The answer can come long after this call, so the handler holds its own copy of the refusal
    // shown. The weak pointer keeps the card from prolonging the controller's life.
    std::weak_ptr<SearchAgentController> controller = _controller;
    const CreditRefusal shown = *refusal;
    _creditCard->setOnAnswer([controller, shown](RequestButton button, std::optional<QString>) {
        return TurnGuards::answerCreditRefusal(shown, std::move(button),
                                               [controller](QString model) { return chatAsksUseModel(controller, model); });
    });
}

void DesktopAgentChat::continueAfterBrake() {
    platform::fireAndForget(_controller->continueAfterBrake(), QStringLiteral("[SearchAgent] continue after brake"));
}

void DesktopAgentChat::retryUnanswered() {
    platform::fireAndForget(_controller->retryUnansweredMessage(), QStringLiteral("[SearchAgent] retry unanswered"));
}

bool DesktopAgentChat::historyButton(bool windowInDock) {
    return DesktopAgentSidebar::instance().handleHistoryButton(windowInDock);
}

} // namespace qh
