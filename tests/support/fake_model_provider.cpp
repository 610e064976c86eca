/*
 * Scripts a chat model's side of the conversation: one class builds the event stream piece by
 * piece, the other puts such streams on the routes of a fake server. The builder's methods append
 * in call order and return the builder, so the order of the chain is the order on the wire and
 * nothing checks that it makes a sensible reply. The provider keeps only a reference to the
 * server, which must outlive it, and reads the recorded requests back from there.
 */
#include "fake_model_provider.h"


namespace qh::test {

ProviderChunks::ProviderChunks(QString model) : _model(std::move(model)) {}

// The shared envelope for the chunks that carry a choice. The finish reason is null in them until
// finish() gives one.
Json ProviderChunks::delta(const Json &delta, const Json &finishReason) const {
    return Json{{"id", "chatcmpl-fake"},
                {"object", "chat.completion.chunk"},
                {"created", 1700000000},
                {"model", toStd(_model)},
                {"choices", Json::array({Json{{"index", 0}, {"delta", delta}, {"finish_reason", finishReason}}})},
                {"usage", nullptr}};
}

// The typed pieces all pass through here as one event each; only done() and raw() write to the
// stream another way.
ProviderChunks &ProviderChunks::chunk(const Json &chunk) {
    _stream.event(chunk);
    return *this;
}

ProviderChunks &ProviderChunks::role() { return chunk(delta(Json{{"role", "assistant"}, {"content", ""}})); }

ProviderChunks &ProviderChunks::text(const QString &piece) { return chunk(delta(Json{{"content", toStd(piece)}})); }

// The piece goes in the named field and content is null, so a client that reads only content shows
// none of it.
ProviderChunks &ProviderChunks::reasoning(const QString &piece, const char *field) {
    return chunk(delta(Json{{"content", nullptr}, {field, toStd(piece)}}));
}

// Only this fragment carries the id and name; the later ones are tied to it by index alone, so
// both calls must use the same number.
ProviderChunks &ProviderChunks::toolCallStart(int index, const QString &id, const QString &name) {
    return chunk(delta(Json{{"tool_calls", Json::array({Json{{"index", index},
                                                              {"id", toStd(id)},
                                                              {"type", "function"},
                                                              {"function", {{"name", toStd(name)}, {"arguments", ""}}}}})}}));
}

// A piece need not be valid JSON by itself: '{"a":' and then '1}' at index 0 join to '{"a":1}' in
// the client.
ProviderChunks &ProviderChunks::toolCallArguments(int index, const QString &piece) {
    return chunk(delta(Json{{"tool_calls", Json::array({Json{{"index", index}, {"function", {{"arguments", toStd(piece)}}}}})}}));
}

// An empty delta, so the reason arrives without further text.
ProviderChunks &ProviderChunks::finish(const QString &reason) { return chunk(delta(Json::object(), toStd(reason))); }

// Built without delta(), because this chunk has an empty choices array. With 12 and 3 the total is
// 15.
ProviderChunks &ProviderChunks::usage(int promptTokens, int completionTokens) {
    return chunk(Json{{"id", "chatcmpl-fake"},
                      {"object", "chat.completion.chunk"},
                      {"created", 1700000000},
                      {"model", toStd(_model)},
                      {"choices", Json::array()},
                      {"usage", {{"prompt_tokens", promptTokens},
                                 {"completion_tokens", completionTokens},
                                 {"total_tokens", promptTokens + completionTokens}}}});
}

// The end mark is plain text and not a chunk object, so it goes straight to the stream.
ProviderChunks &ProviderChunks::done() {
    _stream.data("[DONE]");
    return *this;
}

// The error stands at the top level of the event, with no id or choices around it.
ProviderChunks &ProviderChunks::error(const Json &error) { return chunk(Json{{"error", error}}); }

ProviderChunks &ProviderChunks::raw(QByteArrayView bytes) {
    _stream.raw(bytes);
    return *this;
}

// Gives both routes an answer from the start, so a test that scripts nothing gets "Hi" from one
// listed model.
FakeModelProvider::FakeModelProvider(FakeServer &server) : _server(server) {
    reply(textReply({QStringLiteral("Hi")}));
    models({QStringLiteral("fake-model")});
}

QString FakeModelProvider::baseUrl() const { return _server.baseUrl().toString() + QStringLiteral("/v1"); }

FakeRoute &FakeModelProvider::completions() { return _server.on("POST", QString::fromLatin1(CompletionsPath)); }

// Takes the stream as it is now; pieces added to the builder afterwards do not reach the route.
FakeRoute &FakeModelProvider::reply(const ProviderChunks &chunks) { return completions().stream(chunks.stream()); }

FakeRoute &FakeModelProvider::models(const QStringList &ids) {
    Json data = Json::array();
    for (const QString &id : ids)
        data.push_back(Json{{"id", toStd(id)}, {"object", "model"}, {"created", 1700000000}, {"owned_by", "library"}});
    return _server.on("GET", QString::fromLatin1(ModelsPath)).replyJson(200, Json{{"object", "list"}, {"data", data}});
}

// Only the completion calls; requests for the model list are left out.
QList<RecordedRequest> FakeModelProvider::requests() const { return _server.requestsTo("POST", QString::fromLatin1(CompletionsPath)); }

FakeReply FakeModelProvider::unauthorized() {
    return FakeReply::jsonValue(401, Json{{"error",
                                           {{"message", "Incorrect API key provided: sk-test-secret-key-1234. You can find your API key in your account settings."},
                                            {"type", "invalid_request_error"},
                                            {"param", nullptr},
                                            {"code", "invalid_api_key"}}}});
}

// The seconds are sent as a decimal number: 7 becomes "Retry-After: 7".
FakeReply FakeModelProvider::rateLimited(int retryAfterSeconds) {
    return FakeReply::retryAfter(429, QByteArray::number(retryAfterSeconds),
                                 R"({"error":{"message":"Rate limit reached for requests","type":"requests","param":null,"code":"rate_limit_exceeded"}})");
}

FakeReply FakeModelProvider::serverError() {
    return FakeReply::json(500, R"({"error":{"message":"The server had an error while processing your request. Sorry about that!","type":"server_error","param":null,"code":null}})");
}

FakeReply FakeModelProvider::contextTooLong() {
    return FakeReply::jsonValue(400, Json{{"error",
                                           {{"message", "This model's maximum context length is 8192 tokens. However, your messages resulted in 9310 tokens. Please reduce the length of the messages."},
                                            {"type", "invalid_request_error"},
                                            {"param", "messages"},
                                            {"code", "context_length_exceeded"}}}});
}

// Counts one completion token for each piece: "Hel" and "lo" report 12 + 2 = 14 in total. Empty
// reasoning adds no chunk at all, and no pieces still give a finished reply with 0 completion
// tokens.
ProviderChunks FakeModelProvider::textReply(const QStringList &pieces, const QString &reasoning) {
    ProviderChunks chunks;
    chunks.role();
    if (!reasoning.isEmpty()) chunks.reasoning(reasoning);
    for (const QString &piece : pieces) chunks.text(piece);
    chunks.finish(QStringLiteral("stop")).usage(12, int(pieces.size())).done();
    return chunks;
}

// Tells the app's own looks apart by a sentence from their prompts. The match is word for word, so
// a reworded prompt falls through to nullopt and is answered as an ordinary turn.
std::optional<FakeReply> FakeModelProvider::ownTimeLook(const Json &body) {
    // Read over the whole request: where the app puts the look's prompt is its own affair.
    const QString system = QString::fromStdString(body.dump());
    FakeReply reply;
    // The answer declines to send anything, in the JSON form this look is given.
    if (system.contains(QStringLiteral("You are the person's companion on their own computer")))
        reply.stream = textReply({QStringLiteral(R"({"should_send": false, "reason": "busy", "next_check_reason": "later"})")}).stream();
    else if (system.contains(QStringLiteral("You work overnight for the person while they sleep")))
        reply.stream = textReply({QStringLiteral(R"({"items": []})")}).stream();
    else
        return std::nullopt;
    // The status keeps its default of 200; only the stream is filled in.
    return reply;
}

} // namespace qh::test
