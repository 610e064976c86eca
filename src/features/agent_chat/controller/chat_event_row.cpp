/*
 * Flattens one event of a turn into the values a list view draws. of() fills the row from the
 * event's concrete type and its stored form, and value() then hands the fields out by role number.
 */
#include "features/agent_chat/controller/chat_event_row.h"
#include <QJsonDocument>
#include <QJsonObject>
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/stored_event_list.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"

namespace qh {

ChatEventRow ChatEventRow::of(const AnswerEngineEventPtr &event, qsizetype index) {
    ChatEventRow row;
    // The id comes from the place in the turn, not from the event: index 3 gives "e3", and an
    // event that changes there keeps its key.
    row.id = QStringLiteral("e") + QString::number(index);
    row.kind = event->className();
    if (auto c = event->as<ChunkEvent>()) row.text = c->text;
    else if (auto s = event->as<ThinkingStepEvent>()) {
        row.text = s->step.summary;
        row.status = s->step.status;
    } else if (auto t = event->as<ToolCallEvent>()) {
        row.text = t->toolName;
        row.status = t->status;
    } else if (auto g = event->as<FlowGateEvent>()) {
        row.text = g->brief;
        row.status = g->status;
    } else if (auto st = event->as<StatusEvent>()) row.text = st->status;
    else if (auto e = event->as<ErrorEvent>()) row.text = e->message;
    // The converter takes a list, so the single event is wrapped and its entry read back at index
    // 0. If no object comes back, payload stays empty.
    const Json stored = StoredEventList::convertEventsToJson({event}, QString());
    if (stored.is_array() && !stored.empty() && stored[0].is_object()) {
        Json entry = stored[0];
        entry.erase("timestamp");  // conversion time: would change the row on every publish
        row.payload = QJsonDocument::fromJson(QByteArray::fromStdString(entry.dump())).object().toVariantMap();
    }
    return row;
}

// The names stand in the order of the cases in value(): "eventId" is 0 and "payload" is 4. Change
// both together.
QList<QByteArray> ChatEventRow::roleNames() { return {"eventId", "kind", "text", "status", "payload"}; }

QVariant ChatEventRow::value(int role) const {
    switch (role) {
    case 0: return id;
    case 1: return kind;
    case 2: return text;
    case 3: return status;
    case 4: return payload;
    }
    return {};
}

} // namespace qh
