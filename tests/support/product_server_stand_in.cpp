/*
 * Scripts a FakeServer to answer as the product's server does. ModelEvents builds the model's
 * event stream: its methods append to one _stream and return the object, so events arrive in the
 * order the calls are chained. The ProductServerStandIn constructor gives the endpoints plain
 * successful or empty replies, and tests then replace the ones they care about, the model's
 * through modelReply() or modelRoute(). It keeps only a reference, so the FakeServer has to
 * outlive it.
 */
#include "product_server_stand_in.h"

namespace qh::test {

ModelEvents &ModelEvents::text(const QString &piece) {
    _stream.event(Json{{"type", "text"}, {"content", toStd(piece)}});
    return *this;
}

ModelEvents &ModelEvents::reasoning(const QString &piece) {
    _stream.event(Json{{"type", "reasoning"}, {"content", toStd(piece)}});
    return *this;
}

ModelEvents &ModelEvents::toolCall(const std::optional<QString> &id, const QString &name, const Json &arguments) {
    Json event{{"type", "tool_call"}};
    // Without an id the key is missing altogether, not null, so a test can play a model that sends
    // none.
    if (id) event["id"] = toStd(*id);
    event["name"] = toStd(name);
    event["arguments"] = arguments;
    _stream.event(event);
    return *this;
}

ModelEvents &ModelEvents::done(const Json &extra) {
    Json event{{"type", "done"}, {"finish_reason", "stop"}};
    // Extra keys are laid over the defaults: {"finish_reason": "length"} replaces "stop", and a
    // new key is added beside it. The value must be a JSON object, as its keys are read.
    for (auto it = extra.begin(); it != extra.end(); ++it) event[it.key()] = it.value();
    _stream.event(event);
    return *this;
}

ModelEvents &ModelEvents::error(const QString &message, const Json &failure) {
    Json event{{"type", "error"}, {"message", toStd(message)}};
    // The default nullptr becomes JSON null, and the key is then left out.
    if (!failure.is_null()) event["failure"] = failure;
    _stream.event(event);
    return *this;
}

ModelEvents &ModelEvents::raw(QByteArrayView bytes) {
    // No JSON is built here, so a test can send a damaged or half-finished event.
    _stream.raw(bytes);
    return *this;
}

ProductServerStandIn::ProductServerStandIn(FakeServer &server) : _server(server) {
    // The double braces around "data" make result an object, {"data": {}}; a single pair would
    // make it a list of two.
    const Json ok{{"success", true}, {"result", {{"data", Json::object()}}}};
    _server.on("POST", "/api/agent/tools/*").replyJson(200, ok);
    _server.on("POST", "/api/agent/server-tools/*").replyJson(200, ok);
    _server.on("POST", "/api/agent/website-tools/publish/execute").replyJson(200, ok);
    _server.on("POST", "/api/agent/web").replyJson(200, Json{{"results", Json::array()}});
    // Empty lists under the expected key let a caller loop over the reply and find nothing.
    _server.on("GET", "/api/agent/journal").replyJson(200, Json{{"entries", Json::array()}});
    _server.on("GET", "/api/agent/recall").replyJson(200, Json{{"items", Json::array()}});
    _server.on("GET", "/api/agent/sessions").replyJson(200, Json{{"sessions", Json::array()}});
    _server.on("POST", "/api/agent/sessions/stop").replyJson(200, Json{{"ok", true}});
    _server.on("POST", "/api/v1/loops/{id}/answer").replyJson(200, Json{{"ok", true}});
    _server.on("POST", "/api/v1/loops/{id}/continue").replyJson(200, Json{{"ok", true}});
    _server.on("POST", "/api/studio/approval-policy").replyJson(200, Json{{"policy", Json::object()}});
    _server.on("POST", "/api/auth/browser-handoff")
        .replyJson(200, Json{{"code", "handoff-code"}, {"nonce", "handoff-nonce"}, {"cookie", "handoff-cookie"}});
    _server.on("POST", "/api/studio/attachment-registered").replyJson(200, Json{{"ok", true}});
    _server.on("POST", "/api/v1/notifications/agent-ping").replyJson(200, Json{{"delivered", true}});
    _server.on("GET", "/api/v1/context-signals/now").replyJson(200, Json::object());
    _server.on("GET", "/api/v1/life-track/day").replyJson(200, Json::object());
    // A model call that a test did not script ends at once, with no text and no tool calls.
    modelReply(ModelEvents().done());
}

FakeRoute &ProductServerStandIn::modelRoute() { return _server.on("POST", QString::fromLatin1(InferencePath)); }

// stream() returns a value of its own, so a temporary ModelEvents may be passed in.
FakeRoute &ProductServerStandIn::modelReply(const ModelEvents &events) { return modelRoute().stream(events.stream()); }

} // namespace qh::test
