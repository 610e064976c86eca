/*
 * Finds the typed question still open at the end of a thread and rewrites the status of stored
 * gates. pendingTypedGate looks at the last message alone, while withGateStatus builds a changed
 * copy of whichever message it is handed. Both use isGateEntry to tell gates from other events.
 */
#include "services/chat/typed_gate.h"
#include "services/ai/events/event_json.h"

namespace qh {

namespace {
bool isGateEntry(const Json &e) {
    return e.is_object() && EventJson::text(EventJson::at(e, "type")) == QLatin1String("flow_gate");
}
} // namespace

std::optional<TypedGate> pendingTypedGate(const QList<AgentChatMessage> &messages) {
    if (messages.isEmpty() || messages.last().role != QLatin1String("assistant")) return std::nullopt;
    const QList<Json> events = messages.last().streamingEvents.value_or(QList<Json>());
    // Walks from the newest event back, and the first gate met decides: an older pending gate
    // behind an ineligible newer one is not returned.
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        if (!isGateEntry(events[i])) continue;
        auto gate = FlowGateEvent::fromJson(events[i]);
        if (gate->flow != QLatin1String("editor-review") || (gate->approvalId && !gate->approvalId->isEmpty()) ||
            !gate->activityId || gate->activityId->isEmpty() ||
            (gate->status != QLatin1String("pending") && gate->status != QLatin1String("error")))
            return std::nullopt;
        return TypedGate{gate, messages.size() - 1};
    }
    return std::nullopt;
}

AgentChatMessage withGateStatus(const AgentChatMessage &message, const QString &status,
                                const std::optional<QString> &selectedOption) {
    QList<Json> out;
    for (const Json &e : message.streamingEvents.value_or(QList<Json>())) {
        if (!isGateEntry(e)) {
            out << e;
            continue;
        }
        Json copy = e;
        Json *target = &copy;
        // An entry with a "gate" object is updated inside that object, any other entry at its top
        // level.
        if (const Json *g = EventJson::at(copy, "gate"); g && g->is_object()) target = &copy["gate"];
        (*target)["status"] = status.toStdString();
        if (selectedOption) (*target)["selected_option"] = selectedOption->toStdString();
        out << copy;
    }
    return message.copyWith(std::nullopt, out);
}

} // namespace qh
