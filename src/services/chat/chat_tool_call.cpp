/*
 * Reads a chat message's tool call from its JSON map and writes it back. Reading also accepts tool
 * for name and args for arguments, while writing uses only the longer keys.
 */
#include "services/chat/chat_tool_call.h"
#include "services/ai/events/event_json.h"

namespace qh {

using J = EventJson;

ChatToolCall ChatToolCall::fromJson(const Json &json) {
    if (!json.is_object()) throw EventFormatError("a tool call is not a map");
    ChatToolCall c;
    c.id = J::strictText(J::at(json, "id"), "id").value_or(QString());
    c.name = J::strictText(J::firstOf(json, {"name", "tool"}), "name").value_or(QString());
    // Without an arguments map the empty object from the struct's default stays, so toJson still
    // writes a map.
    if (const Json *a = J::strictMap(J::firstOf(json, {"arguments", "args"}), "arguments")) c.arguments = *a;
    c.result = J::strictText(J::at(json, "result"), "result");
    c.status = J::strictText(J::at(json, "status"), "status").value_or(QStringLiteral("pending"));
    return c;
}

Json ChatToolCall::toJson() const {
    Json m = Json::object();
    m["id"] = J::std(id);
    m["name"] = J::std(name);
    m["arguments"] = arguments;
    if (result) m["result"] = J::std(*result);
    m["status"] = J::std(status);
    return m;
}

} // namespace qh
