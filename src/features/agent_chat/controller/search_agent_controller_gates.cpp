/*
 * Sends a person's answer to a question that a running task is waiting on, and lists the questions
 * already drawn in the thread. An answer with an activity id goes to the web client; one without
 * goes by event id through the respondToRequest callback. Both routes end in Sent, Closed (the
 * question was no longer waiting) or Failed. An answer typed in the composer takes the first
 * route, then marks the card in the thread and clears or restores the text. The two listing
 * methods merge live events with stored ones.
 */
#include <QDebug>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/json_fields.h"
#include "services/agent/tools/web_client.h"
#include "services/requests/server_approvals.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/chat/typed_gate.h"

namespace qh {

namespace {

// The gate map of a stored "flow_gate" entry: its "gate" when it has one, else the entry.
const Json &gatesGateOf(const Json &entry) {
    const Json *gate = json::member(entry, "gate");
    return gate && gate->is_object() ? *gate : entry;
}

bool gatesIsStoredGate(const Json &entry) { return entry.is_object() && json::string(entry, "type") == "flow_gate"; }

} // namespace

QCoro::Task<SearchAgentController::GateAnswer> SearchAgentController::answerFlowGate(
    std::optional<QString> activityId, bool approve, std::optional<QString> decision, std::optional<QString> questionId,
    std::optional<QString> brief, std::optional<QString> eventId) {
    QPointer<SearchAgentController> self(this);
    const QString activity = activityId.value_or(QString()).trimmed();
    // Shows the message and returns the outcome together, so each failing path is one co_return.
    // The title follows the route: a decision for an activity, otherwise starting or cancelling by
    // the approve flag.
    const auto failed = [&] {
        const QString title = !activity.isEmpty() ? QStringLiteral("Could not send decision")
                              : approve          ? QStringLiteral("Could not start")
                                                 : QStringLiteral("Could not cancel");
        showSnackbar(title, QStringLiteral("That did not reach the server. Check your connection and try again."));
        return GateAnswer::Failed;
    };
    try {
        if (!activity.isEmpty()) {
            // Given words win over the approve flag, which is why answerTypedGate can pass false
            // along with any text. Without words, the flag picks one of two fixed answers.
            const QString text = decision ? *decision : (approve ? QStringLiteral("Approve") : QStringLiteral("Request changes"));
            WebClient client;
            auto answering = client.answerAgentWork(activity, text.trimmed(), questionId.value_or(QString()));
            const Json result = co_await std::move(answering);
            if (json::isFalse(result, "success")) co_return failed();
            // The server took the call but the question had been settled. This is kept apart from
            // a failure so that the card can be closed instead of staying open for a retry.
            if (json::isFalse(result, "resumed")) {
                showSnackbar(QStringLiteral("Decision already settled"),
                             QStringLiteral("That question is no longer waiting — it was answered, or the task asked "
                                            "something newer."));
                co_return GateAnswer::Closed;
            }
            co_return GateAnswer::Sent;
        }
        const QString event = eventId.value_or(QString()).trimmed();
        // The callback may be unset, and calling it then would throw, so this counts as a failure
        // like a missing event id.
        if (event.isEmpty() || !respondToRequest) co_return failed();
        std::optional<Json> answer;
        // A blank brief is sent as no answer at all; "  keep it short " becomes {"brief": "keep it
        // short"}.
        if (brief && !brief->trimmed().isEmpty()) answer = Json{{"brief", brief->trimmed().toStdString()}};
        auto responding = respondToRequest(event, approve, decision, answer);
        const bool delivered = co_await std::move(responding);
        // An answer the request service could not deliver is not "sent": the card stays open.
        if (!delivered) co_return failed();
        co_return GateAnswer::Sent;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[SearchAgent] answering a gate failed:" << e.what();
        co_return failed();
    }
}

QCoro::Task<bool> SearchAgentController::respondToFlowGate(std::optional<QString> activityId, bool approve,
                                                           std::optional<QString> eventId, std::optional<QString> questionId,
                                                           std::optional<QString> brief, std::optional<QString> decision) {
    auto answering = answerFlowGate(activityId, approve, decision, questionId, brief, eventId);
    const GateAnswer outcome = co_await std::move(answering);
    // Closed and Failed both come out as false here; a caller that must tell them apart uses
    // answerFlowGate.
    co_return outcome == GateAnswer::Sent;
}

QCoro::Task<> SearchAgentController::answerTypedGate(QString text, TypedGate gate) {
    QPointer<SearchAgentController> self(this);
    const QString threadId = _currentConversation ? _currentConversation->id : QString();
    // Loading stays on through the wait, which also keeps snapshots of the open thread from
    // replacing what is on the screen.
    _live->_isLoading = true;
    GateAnswer outcome = GateAnswer::Failed;
    try {
        // No event id is passed, so a gate without an activity id ends as Failed and the text
        // returns to the composer.
        auto answering = answerFlowGate(gate.gate->activityId, false, text, gate.gate->questionId);
        outcome = co_await std::move(answering);
    } catch (...) {
    }
    if (!self) co_return;
    // The person may have opened another thread during the wait, and the message list may have
    // become shorter, so the thread and the index are both checked again before the card is
    // changed.
    if (outcome != GateAnswer::Failed && _currentConversation && _currentConversation->id == threadId &&
        gate.messageIndex >= 0 && gate.messageIndex < _currentConversation->messages.size()) {
        QList<AgentChatMessage> messages = _currentConversation->messages;
        messages[gate.messageIndex] =
            outcome == GateAnswer::Sent
                ? withGateStatus(messages[gate.messageIndex], QStringLiteral("approved"), text)
                : withGateStatus(messages[gate.messageIndex], QStringLiteral("resolved"));
        setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, std::nullopt, messages));
    }
    if (outcome == GateAnswer::Sent) {
        clearComposer();
    } else {
        // The words stay for another try, also where the screen emptied its field on send.
        const QString now = _composer->composerText();
        // With "yes" sent: an emptied field gets "yes" back, a field that now holds "but later"
        // becomes "yes" and "but later" on two lines, and a field still holding "yes" is left as
        // it is.
        if (now.trimmed() != text.trimmed())
            _composer->setComposerText(now.trimmed().isEmpty() ? text : text + QLatin1Char('\n') + now);
    }
    // Lowered before the held messages go out, because sendNextTurnAttempts waits until nothing is
    // loading. While a turn runs elsewhere they stay held.
    _live->_isLoading = false;
    if (!_heldMessages.isEmpty() && !_remoteTurnLive) _sendUndeliveredSteersNext();
}

QSet<QString> SearchAgentController::approvalCardsDrawn() const {
    QList<Json> stored;
    if (_currentConversation)
        for (const AgentChatMessage &m : _currentConversation->messages)
            if (m.streamingEvents) stored.append(*m.streamingEvents);
    return ServerApprovals::drawnIn(_live->_streamingEvents, stored);
}

QSet<QString> SearchAgentController::activityGatesDrawn() const {
    QSet<QString> out;
    // A running turn has typed events and stored messages have JSON, so the same gate may be met
    // in both forms; trimming the ids lets the set merge them.
    for (const auto &e : _live->_streamingEvents)
        if (auto g = e->as<FlowGateEvent>(); g && g->activityId && !g->activityId->trimmed().isEmpty())
            out.insert(g->activityId->trimmed());
    if (!_currentConversation) return out;
    for (const AgentChatMessage &m : _currentConversation->messages) {
        if (!m.streamingEvents) continue;
        for (const Json &entry : *m.streamingEvents) {
            if (!gatesIsStoredGate(entry)) continue;
            // Stored entries may carry either spelling of the key.
            const QString id = json::text(json::firstPresent(gatesGateOf(entry), {"activity_id", "activityId"})).trimmed();
            if (!id.isEmpty()) out.insert(id);
        }
    }
    return out;
}

} // namespace qh
