#pragma once
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include "fake_server.h"
#include "platform/json.h"

namespace qh::test {

// A Chat Completions event stream as OpenAI-compatible servers send it: "data: <chunk>" lines
// of chat.completion.chunk objects, tool calls in fragments keyed by index, usage in a last
// chunk without choices, then "data: [DONE]".
//
//   ProviderChunks().text("Hel").text("lo").finish("stop").usage(12, 3).done()
class ProviderChunks {
public:
    explicit ProviderChunks(QString model = QStringLiteral("fake-model"));

    // The first chunk of a reply: the assistant role and empty content.
    ProviderChunks &role();
    ProviderChunks &text(const QString &piece);
    // field: "reasoning_content" (llama.cpp, DeepSeek) or "reasoning" (Ollama, OpenRouter).
    ProviderChunks &reasoning(const QString &piece, const char *field = "reasoning_content");
    // The fragment that opens a call (id, type, name, empty arguments), then argument pieces.
    ProviderChunks &toolCallStart(int index, const QString &id, const QString &name);
    ProviderChunks &toolCallArguments(int index, const QString &piece);
    ProviderChunks &finish(const QString &reason);
    ProviderChunks &usage(int promptTokens, int completionTokens);
    ProviderChunks &done();
    // An error object inside the stream, as some providers send after the head.
    ProviderChunks &error(const Json &error);
    // Any chunk object (wrapped in "data: ").
    ProviderChunks &chunk(const Json &chunk);
    ProviderChunks &raw(QByteArrayView bytes);

    FakeStream stream() const { return _stream; }
    FakeStream &editStream() { return _stream; }

private:
    Json delta(const Json &delta, const Json &finishReason = nullptr) const;
    QString _model;
    FakeStream _stream;
};

// An OpenAI-compatible model endpoint on a fake server, under "/v1": "POST /v1/chat/completions"
// answers what the test scripts, "GET /v1/models" lists models.
class FakeModelProvider {
public:
    explicit FakeModelProvider(FakeServer &server);

    // http://127.0.0.1:<port>/v1
    QString baseUrl() const;
    FakeRoute &completions();
    FakeRoute &reply(const ProviderChunks &chunks);
    FakeRoute &models(const QStringList &ids);
    QList<RecordedRequest> requests() const;
    // Lets the replies that wait on a hold() go on.
    void release() { _server.release(); }

    static constexpr const char *CompletionsPath = "/v1/chat/completions";
    static constexpr const char *ModelsPath = "/v1/models";

    // The endpoint's refusals in the bodies real servers send.
    static FakeReply unauthorized();
    static FakeReply rateLimited(int retryAfterSeconds);
    static FakeReply serverError();
    static FakeReply contextTooLong();

    // A reply of text split into pieces, with reasoning first: role, reasoning, text, stop, usage, [DONE].
    static ProviderChunks textReply(const QStringList &pieces, const QString &reasoning = {});

    // The quiet answer to a look the app takes on its own time, not the person's: the companion's
    // (its first a minute after the start, which a busy machine puts in the middle of a test) and
    // the overnight work. Empty for any other request. A scripted endpoint asks this first, so
    // that such a look is neither counted as the person's turn nor given the turn's script.
    static std::optional<FakeReply> ownTimeLook(const Json &body);

private:
    FakeServer &_server;
};

} // namespace qh::test
