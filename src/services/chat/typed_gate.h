#pragma once
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include "services/ai/events/flow_gate_event.h"
#include "services/chat/agent_chat_message.h"

namespace qh {

// The open activity question of a thread that the person answers by typing.
struct TypedGate {
    std::shared_ptr<const FlowGateEvent> gate;
    qsizetype messageIndex = -1;
};

// The newest gate of the last message when that message is the assistant's and the gate is an
// activity question ("editor-review", no approval id, an activity id) in "pending" or "error".
std::optional<TypedGate> pendingTypedGate(const QList<AgentChatMessage> &messages);

// The message with every stored flow gate set to status (and selectedOption when given).
AgentChatMessage withGateStatus(const AgentChatMessage &message, const QString &status,
                                const std::optional<QString> &selectedOption = std::nullopt);

} // namespace qh
