#include "server/model/chat_request.h"

#include "platform/json_fields.h"

namespace qh::server {

namespace {

// The app keeps marker keys ("_zqPlan", "_zqRequest") on its messages; providers refuse
// fields they do not know. In place: a transcript is most of a call's bytes, and copying it
// again per call cost more than the rest of the proxy's work.
void dropMarkers(Json &map) {
    for (auto it = map.begin(); it != map.end();) {
        if (it.key().starts_with('_')) it = map.erase(it);
        else ++it;
    }
}

void toProviderMessage(Json &message) {
    dropMarkers(message);
    // Providers take a call's arguments only as JSON text.
    if (auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array()) {
        for (Json &call : *calls) {
            if (!call.is_object()) continue;
            auto fn = call.find("function");
            if (fn == call.end() || !fn->is_object()) continue;
            auto args = fn->find("arguments");
            if (args != fn->end() && !args->is_string()) *args = args->is_null() ? std::string("{}") : args->dump();
        }
    }
}

Json *arrayIn(Json &call, std::string_view key) {
    if (!call.is_object()) return nullptr;
    const auto it = call.find(key);
    return it != call.end() && it->is_array() ? &*it : nullptr;
}

// The app's effort levels on the scale providers accept.
std::optional<std::string> providerEffort(const QString &level) {
    const QString l = level.trimmed().toLower();
    if (l == u"minimal" || l == u"low" || l == u"medium" || l == u"high") return toStd(l);
    if (l == u"xhigh" || l == u"max") return std::string("high");
    return std::nullopt;
}

} // namespace

QString ChatRequest::modelFor(const Json &call, const QString &configured) {
    const QString asked = json::string(call, "model").trimmed();
    if (!asked.isEmpty() && asked.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0) return asked;
    return configured;
}

bool ChatRequest::isValidCall(const Json &call) { return json::array(json::member(call, "messages")) != nullptr; }

Json ChatRequest::body(Json call, const QString &model) {
    // Every key below is added once, so they go straight on the end: a keyed insert would look
    // each one up again, and this runs for every call.
    Json body = Json::object();
    Json::object_t &out = body.get_ref<Json::object_t &>();
    out.reserve(9);
    out.emplace_back("model", toStd(model));
    Json messages = Json::array();
    if (Json *list = arrayIn(call, "messages")) {
        messages.get_ref<Json::array_t &>().reserve(list->size());
        for (Json &m : *list)
            if (m.is_object()) {
                toProviderMessage(m);
                messages.push_back(std::move(m));
            }
    }
    out.emplace_back("messages", std::move(messages));

    Json tools = Json::array();
    if (Json *list = arrayIn(call, "tools"))
        for (Json &t : *list)
            if (t.is_object()) {
                dropMarkers(t);
                tools.push_back(std::move(t));
            }
    const bool hasTools = !tools.empty();
    if (hasTools) out.emplace_back("tools", std::move(tools));

    if (const Json *t = json::member(call, "temperature"); t && t->is_number()) out.emplace_back("temperature", *t);
    if (const auto max = json::optInt(call, "max_tokens"); max && *max > 0) out.emplace_back("max_tokens", *max);
    if (const auto effort = providerEffort(json::string(call, "reasoning_effort"))) out.emplace_back("reasoning_effort", *effort);
    if (const Json *choice = json::present(call, "tool_choice"); choice && hasTools && (choice->is_string() || choice->is_object()))
        out.emplace_back("tool_choice", *choice);
    out.emplace_back("stream", true);
    Json usage = Json::object();
    usage.get_ref<Json::object_t &>().emplace_back("include_usage", true);
    out.emplace_back("stream_options", std::move(usage));
    return body;
}

} // namespace qh::server
