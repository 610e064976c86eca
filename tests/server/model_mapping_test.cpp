/*
 * Checks the server's translation between the app and a model provider without any network. One
 * group compares the request body built from an app call, another feeds stream lines to a mapper
 * and compares the events it gives, and a third turns refusals into failures with a code, a status
 * and a message. The last test covers how the settings accept or refuse an address. A mapper keeps
 * state from line to line, so each stream in these tests has a mapper of its own, which gets its
 * lines in order and then, where the end matters, finish().
 */
#include <gtest/gtest.h>

#include "server/model/chat_request.h"
#include "server/model/chat_stream_mapper.h"
#include "server/model/model_settings.h"
#include "server/model/provider_failure.h"

using namespace qh;
using qh::server::ChatRequest;
using qh::server::ChatStreamMapper;
using qh::server::ModelSettings;
using qh::server::ProviderFailure;

namespace {

// Returns only what the lines themselves give. Events held back until the end come from finish(),
// which each test calls itself.
std::vector<Json> feed(ChatStreamMapper &mapper, const QStringList &lines) {
    std::vector<Json> out;
    for (const QString &line : lines)
        for (Json &e : mapper.line(line)) out.push_back(std::move(e));
    return out;
}

// Builds one stream line around a delta. The default finish becomes a JSON null, which is how a
// chunk says that the reply goes on.
QString chunk(const Json &delta, const Json &finish = nullptr) {
    return QStringLiteral("data: ") + QString::fromUtf8(dumpJson(Json{
        {"object", "chat.completion.chunk"},
        {"choices", Json::array({Json{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}}));
}

QString callFragment(const Json &fragment) { return chunk(Json{{"tool_calls", Json::array({fragment})}}); }

} // namespace

TEST(ModelChatRequest, MapsTheAppsCallToAStreamedChatCompletionsBody) {
    // The call mixes what must pass with what must not: keys that begin with an underscore, the
    // app's own turn_run and activity_id, a message that is no object, and arguments given once as
    // an object and once as a string.
    const Json call = Json::parse(R"({
        "turn_run": "run-1",
        "messages": [
            {"role": "system", "content": "be brief", "_zqPlan": true},
            {"role": "user", "content": "tidy", "_zqRequest": true},
            {"role": "assistant", "content": null, "tool_calls": [
                {"id": "c1", "type": "function", "function": {"name": "read", "arguments": {"path": "a"}}},
                {"id": "c2", "type": "function", "function": {"name": "list", "arguments": "{}"}}]},
            {"role": "tool", "tool_call_id": "c1", "content": "ok"},
            "not a message"],
        "tools": [{"type": "function", "function": {"name": "read"}, "_route": "device"}],
        "model": "qwen3:8b", "activity_id": "act", "temperature": 0.2, "max_tokens": 512,
        "reasoning": false, "reasoning_effort": "xhigh", "tool_choice": "required"})");
    const Json body = ChatRequest::body(call, QStringLiteral("qwen3:8b"));
    // Compared as text, so the order of the keys counts too. The object {"path":"a"} becomes a
    // string, while the string "{}" stays as it was and isn't quoted twice. "xhigh" is lowered to
    // "high", and the app's "reasoning" flag is dropped.
    EXPECT_EQ(dumpJson(body),
              R"({"model":"qwen3:8b","messages":[{"role":"system","content":"be brief"},{"role":"user","content":"tidy"},)"
              R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function","function":{"name":"read","arguments":"{\"path\":\"a\"}"}},)"
              R"({"id":"c2","type":"function","function":{"name":"list","arguments":"{}"}}]},{"role":"tool","tool_call_id":"c1","content":"ok"}],)"
              R"("tools":[{"type":"function","function":{"name":"read"}}],"temperature":0.2,"max_tokens":512,)"
              R"("reasoning_effort":"high","tool_choice":"required","stream":true,"stream_options":{"include_usage":true}})");

    // No tools: no tool_choice (providers refuse one without tools); unknown effort levels are left out.
    const Json bare = ChatRequest::body(Json{{"messages", Json::array()}, {"tool_choice", "required"}, {"reasoning_effort", "turbo"}},
                                        QStringLiteral("m"));
    // The body always asks for a stream with usage, even when the call holds nothing but an empty
    // list of messages.
    EXPECT_EQ(dumpJson(bare), R"({"model":"m","messages":[],"stream":true,"stream_options":{"include_usage":true}})");

    // A model named in the call wins over the configured one. An empty name or "auto", in any case
    // and with blanks around it, falls back to the configured model, and with neither the result
    // is empty.
    struct Case { Json call; QString configured; QString model; } cases[] = {
        {Json{{"model", "asked"}}, "configured", "asked"},
        {Json{{"model", " Auto "}}, "configured", "configured"},
        {Json{{"model", ""}}, "configured", "configured"},
        {Json::object(), "", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(ChatRequest::modelFor(c.call, c.configured), c.model) << dumpJson(c.call).constData();
    // "messages" has to be a list for a call to be valid, but the list may be empty.
    EXPECT_FALSE(ChatRequest::isValidCall(Json{{"messages", "hi"}}));
    EXPECT_TRUE(ChatRequest::isValidCall(Json{{"messages", Json::array()}}));
}

TEST(ModelStreamMapper, GivesTextAndReasoningAtOnceAndToolCallsWholeAtTheFinish) {
    ChatStreamMapper mapper;
    // The first chunk has a role and empty content and gives no event. Reasoning is accepted under
    // two names, reasoning_content and reasoning. The two tool calls arrive interleaved and are
    // gathered by index: call 1 joins {"pat and tern":"x"} into {"pattern":"x"}. The usage comes
    // in a chunk without choices after the finish reason, so the closing event can't be complete
    // until that chunk has been read.
    const auto events = feed(mapper, {
        chunk(Json{{"role", "assistant"}, {"content", ""}}),
        chunk(Json{{"content", nullptr}, {"reasoning_content", "think"}}),
        chunk(Json{{"reasoning", "ing"}}),
        ": keep-alive",
        "event: ping",
        "",
        chunk(Json{{"content", "Hel"}}),
        "data:" + chunk(Json{{"content", "lo"}}).mid(5).trimmed(),  // no blank after the colon
        callFragment(Json{{"index", 0}, {"id", "call_a"}, {"type", "function"}, {"function", {{"name", "read"}, {"arguments", ""}}}}),
        callFragment(Json{{"index", 1}, {"id", "call_b"}, {"type", "function"}, {"function", {{"name", "grep"}, {"arguments", "{\"pat"}}}}),
        callFragment(Json{{"index", 0}, {"function", {{"arguments", "{\"path\":"}}}}),
        callFragment(Json{{"index", 1}, {"function", {{"arguments", "tern\":\"x\"}"}}}}),
        callFragment(Json{{"index", 0}, {"function", {{"arguments", "\"/a\"}"}}}}),
        chunk(Json::object(), "tool_calls"),
        R"(data: {"choices":[],"usage":{"prompt_tokens":30,"completion_tokens":9,"total_tokens":39}})",
        "data: [DONE]",
    });
    std::vector<Json> all = events;
    // The events of the lines and of finish() are put in one list, so the test fixes their order
    // but not which of the two gives the tool calls.
    for (Json &e : mapper.finish()) all.push_back(std::move(e));
    Json got = Json::array();
    for (const Json &e : all) got.push_back(e);
    EXPECT_EQ(dumpJson(got),
              R"([{"type":"reasoning","content":"think"},{"type":"reasoning","content":"ing"},)"
              R"({"type":"text","content":"Hel"},{"type":"text","content":"lo"},)"
              R"({"type":"tool_call","id":"call_a","name":"read","arguments":{"path":"/a"}},)"
              R"({"type":"tool_call","id":"call_b","name":"grep","arguments":{"pattern":"x"}},)"
              R"({"type":"done","finish_reason":"tool_calls","usage":{"prompt_tokens":30,"completion_tokens":9,"total_tokens":39}}])");
    EXPECT_TRUE(mapper.sawDoneMarker());
    EXPECT_TRUE(mapper.finish().empty()) << "done is given once";
}

TEST(ModelStreamMapper, KeepsArgumentsThatAreNoObjectAsTextAndFollowsCallsWithoutIndex) {
    // Without an index, a new id starts a new call, and a fragment with neither belongs to the
    // call before it. The third fragment therefore adds an empty string to x2 and leaves its
    // arguments at [1,2].
    ChatStreamMapper mapper;
    // Some servers send whole calls without an index, or name the id again on later fragments.
    feed(mapper, {
        callFragment(Json{{"id", "x1"}, {"function", {{"name", "a"}, {"arguments", "not json"}}}}),
        callFragment(Json{{"id", "x2"}, {"function", {{"name", "b"}, {"arguments", "[1,2]"}}}}),
        callFragment(Json{{"function", {{"arguments", ""}}}}),
        callFragment(Json{{"id", "x3"}, {"function", {{"name", "c"}, {"arguments", {{"k", 1}}}}}}),
        callFragment(Json{{"id", "x4"}, {"function", {{"name", "d"}, {"arguments", "  "}}}}),
    });
    const auto end = mapper.finish();
    // Four calls and the closing event.
    ASSERT_EQ(end.size(), 5u);
    // Text that doesn't parse, or parses to something other than an object, is passed on as the
    // string it was. An object sent directly is kept, and blank arguments become an empty object.
    EXPECT_EQ(end[0]["arguments"], "not json");
    EXPECT_EQ(end[1]["arguments"], "[1,2]");
    EXPECT_EQ(end[2]["arguments"], (Json{{"k", 1}}));
    EXPECT_EQ(end[3]["arguments"], Json::object());
    EXPECT_EQ(end[4]["type"], "done");
    // No chunk gave a finish reason, so "stop" is filled in. Usage that never came is left out,
    // not sent as null or zero.
    EXPECT_EQ(end[4]["finish_reason"], "stop");
    EXPECT_FALSE(end[4].contains("usage"));
}

TEST(ModelStreamMapper, AnErrorObjectEndsTheStreamWithoutDone) {
    ChatStreamMapper mapper;
    // Text given before the error stands, but "tial" after it is ignored: the error closes the
    // mapper for later lines. One event in all is expected.
    const auto events = feed(mapper, {chunk(Json{{"content", "par"}}),
                                      R"(data: {"error":{"message":"overloaded","code":503}})",
                                      chunk(Json{{"content", "tial"}})});
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(mapper.error());
    EXPECT_EQ((*mapper.error())["message"], "overloaded");
    // No closing event follows an error, so a caller has to look at error() to tell a failed
    // stream from a finished one.
    EXPECT_TRUE(mapper.finish().empty());
}

// A chunk's other members are not kept, but they are still read: a chunk that is not JSON
// anywhere, or nests too deep anywhere, is no chunk.
TEST(ModelStreamMapper, AChunksOtherMembersAreCheckedButDoNotChangeWhatItGives) {
    // 600 nested lists are well-formed JSON, so only the limit on depth can reject the line that
    // holds them.
    const QString deep = QString(600, u'[') + QString(600, u']');
    struct Case {
        const char *name;
        QString line;
        // "[]" and nullptr differ: the first is a line that counts as a chunk but gives no events,
        // the second a line that must not be counted at all.
        const char *events;  // dumped, or nullptr when the line is no chunk
    };
    const Case cases[] = {
        {"members of every kind around the choices",
         R"(data: {"id":"c1","created":17,"ok":true,"none":null,"f":1.5e3,"neg":-2,"obj":{"choices":[{"delta":{"content":"no"}}],"a":[1,{"b":[]}]},)"
         R"("choices":[{"index":0,"delta":{"content":"hi","extra":{"x":[1]}},"logprobs":null,"finish_reason":null}],"after":[[],{}],"tail":"t"})",
         R"([{"type":"text","content":"hi"}])"},
        {"an error after other members", R"(data: {"id":"e","error":{"message":"busy"},"more":[1]})", "[]"},
        {"a second choices replaces the first",
         R"(data: {"choices":[{"delta":{"content":"a"}}],"x":0,"choices":[{"delta":{"content":"b"}}]})",
         R"([{"type":"text","content":"b"}])"},
        {"choices nested inside another member only", R"(data: {"meta":{"choices":[{"delta":{"content":"no"}}]}})", "[]"},
        {"bad JSON inside a skipped member", R"(data: {"id":{"a":[1,}]},"choices":[{"delta":{"content":"x"}}]})", nullptr},
        {"nesting past the bound inside a skipped member",
         R"(data: {"id":)" + deep + R"(,"choices":[{"delta":{"content":"x"}}]})", nullptr},
        {"text after the object", R"(data: {"choices":[{"delta":{"content":"x"}}]} {})", nullptr},
        {"a list, not an object", R"(data: [{"choices":[{"delta":{"content":"x"}}]}])", nullptr},
    };
    for (const Case &c : cases) {
        // A new mapper for each case, since chunks() counts over its lifetime and an error in one
        // case would silence the next.
        ChatStreamMapper mapper;
        Json got = Json::array();
        for (Json &e : mapper.line(c.line)) got.push_back(std::move(e));
        if (!c.events) {
            // One fault anywhere rejects the whole line, so the valid choices beside it must give
            // no text either.
            EXPECT_EQ(mapper.chunks(), 0) << c.name;
            EXPECT_TRUE(got.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(mapper.chunks(), 1) << c.name;
        EXPECT_EQ(dumpJson(got), QByteArray(c.events)) << c.name;
    }
    ChatStreamMapper erring;
    // Takes the error case by its place in the table, so a case inserted before it would break
    // this part. Only the error object itself is kept, without the members around it.
    erring.line(cases[1].line);
    ASSERT_TRUE(erring.error());
    EXPECT_EQ(*erring.error(), (Json{{"message", "busy"}}));
}

TEST(ModelProviderFailure, MapsTheEndpointsRefusalsToFailuresAndRetryableStatuses) {
    // The settings hold a key so that the cases can show it being removed from messages that quote
    // it.
    const ModelSettings settings = ModelSettings::of("http://127.0.0.1:11434/v1", "m", "sk-test-secret-key-1234");
    struct Case {
        int status;
        QByteArray body;
        QByteArray retryAfter;
        const char *code;
        // The status the proxy answers with, or 0 where the failure gives none. It need not equal
        // the endpoint's: 500 becomes 502, 529 becomes 503 and 408 becomes 504.
        int proxyStatus;
        // Filled only from a plain number of seconds. The header "7" gives 7, while a date in the
        // same header leaves it empty.
        std::optional<qint64> retryAfterSec;
        // A part of the message that must appear. It is matched as a substring, so wording around
        // it may change freely.
        const char *messageHas;
    } cases[] = {
        {401, R"({"error":{"message":"Incorrect API key provided: sk-test-secret-key-1234."}})", {}, "auth", 0, {},
         "refused the request (HTTP 401). It said: Incorrect API key provided: ***. Check the API key"},
        {403, "forbidden", {}, "auth", 0, {}, "QUARNHOLD_MODEL_API_KEY"},
        {429, R"({"error":{"message":"Rate limit reached"}})", "7", "rate_limited", 429, 7, "Rate limit reached"},
        {429, "{}", "Wed, 21 Oct 2015 07:28:00 GMT", "rate_limited", 429, {}, "rate limiting"},
        {500, R"({"error":{"message":"boom"}})", {}, "transient", 502, {}, "failed (500): boom"},
        {503, "", "3", "transient", 503, 3, "failed (503)."},
        {504, "", {}, "timeout", 504, {}, "timed out (504)"},
        {408, "", {}, "timeout", 504, {}, "timed out (408)"},
        {529, "", {}, "transient", 503, {}, "failed (529)"},
        {501, "", {}, "transient", 0, {}, "failed (501)"},
        {400, R"({"error":{"message":"This model's maximum context length is 8192 tokens.","code":"context_length_exceeded"}})", {}, "invalid_input", 0, {}, "too long for the model's context window"},
        {400, R"({"error":{"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error"}})", {}, "invalid_input", 0, {}, "context window"},
        {413, R"({"detail":"Prompt is too long"})", {}, "invalid_input", 0, {}, "context window"},
        {404, R"({"error":"model 'm' not found"})", {}, "model_unavailable", 0, {}, "does not serve the model \"m\" (404): model 'm' not found"},
        {400, R"({"error":{"message":"The model `m` does not exist"}})", {}, "model_unavailable", 0, {}, "does not serve"},
        {400, R"({"error":{"message":"bad temperature"}})", {}, "invalid_input", 0, {}, "rejected the request (400): bad temperature"},
        {400, R"({"error":{"code":"content_filter","message":"flagged by content management policy"}})", {}, "content_policy", 0, {}, "content policy"},
        {402, R"({"error":{"message":"Insufficient credits"}})", {}, "provider_funds", 0, {}, "no funds left on this account (HTTP 402)"},
        {418, "teapot", {}, "unknown", 0, {}, "answered 418: teapot"},
    };
    for (const Case &c : cases) {
        // The status alone doesn't decide. Several cases share 400 and are told apart by the body:
        // a context that is too long, an unknown model, a content filter, or a plain rejection
        // when nothing else fits. The body's text may stand under error.message, error itself or
        // detail, or be no JSON at all.
        const ProviderFailure f = ProviderFailure::ofStatus(c.status, c.body, c.retryAfter, settings, QStringLiteral("m"));
        EXPECT_EQ(f.code, c.code) << c.status << ' ' << c.body.constData();
        EXPECT_EQ(f.proxyStatus, c.proxyStatus) << c.status;
        EXPECT_EQ(f.retryAfterSec, c.retryAfterSec) << c.status;
        EXPECT_TRUE(f.message.contains(QLatin1String(c.messageHas))) << c.status << ": " << f.message.toStdString();
        EXPECT_FALSE(f.message.contains("sk-test-secret")) << "the key is never quoted back";
        EXPECT_EQ(f.failureJson()["provider"], "127.0.0.1:11434");
        // The event must agree with retryable(), so that a reader of the stream and the server's
        // own code reach the same decision on trying again.
        EXPECT_EQ(f.event()["failure"]["retryable"], f.retryable());
    }
    // The endpoint's words are cut and kept on one line; the key is scrubbed from them too.
    const QString text = ProviderFailure::providerText(
        QByteArray("{\"error\":{\"message\":\"key sk-test-secret-key-1234\\n") + QByteArray(400, 'x') + "\"}}", settings);
    // The escaped line break becomes a blank. "key *** " takes 8 characters and the long run of x
    // fills the rest up to 300, which shows that the limit applies to the text as it is given out.
    EXPECT_EQ(text.size(), 300);
    EXPECT_TRUE(text.startsWith("key *** xxx"));

    // The header's "5" comes out as the number 5. The body "{}" has no words of the endpoint's to
    // quote, so the message is the server's own sentence alone.
    const Json reply = parseJson(ProviderFailure::ofStatus(429, "{}", "5", settings, "m").reply().body);
    EXPECT_EQ(reply["failure"], (Json{{"code", "rate_limited"}, {"retryable", true}, {"message", "The model endpoint is rate limiting calls."},
                                      {"provider", "127.0.0.1:11434"}, {"retryAfterSec", 5}}));
}

TEST(ModelProviderFailure, ReadsErrorsSentInsideTheStream) {
    const ModelSettings settings = ModelSettings::of("https://api.example.test/v1", "m");
    // An error inside a stream has no HTTP status, so its code is all there is to go by, and it
    // may be a number or a word. A number is read like a status: 503 is transient and 429 rate
    // limited. An error with no code and no telling words counts as transient.
    struct Case { Json error; const char *code; } cases[] = {
        {Json{{"message", "overloaded"}, {"code", 503}}, "transient"},
        {Json{{"message", "slow down"}, {"code", 429}}, "rate_limited"},
        {Json{{"message", "too long"}, {"code", "context_length_exceeded"}}, "invalid_input"},
        {Json{{"message", "something odd"}}, "transient"},
        // A refused key is not worth retrying, whether it comes as a code or only in words.
        {Json{{"message", "Incorrect API key provided: sk-…"}, {"type", "invalid_request_error"}, {"code", "invalid_api_key"}}, "auth"},
        {Json{{"message", "Unauthorized"}}, "auth"},
    };
    for (const Case &c : cases) {
        const ProviderFailure f = ProviderFailure::ofStreamError(c.error, settings, "m");
        EXPECT_EQ(f.code, c.code) << dumpJson(c.error).constData();
        EXPECT_EQ(f.proxyStatus, 0) << "the stream has started: it can only carry an error event";
        // The auth cases are looked at more closely: trying again with the same key can't help, so
        // the failure must not be retryable and has to point the person to the key.
        if (f.code == "auth") {
            EXPECT_FALSE(f.retryable());
            EXPECT_TRUE(f.message.contains("Check the API key")) << f.message.toStdString();
        }
    }
}

TEST(ModelSettingsOf, RefusesAddressesThatAreNotHttp) {
    // An empty address is reported by the name of the setting that should hold it, which tells the
    // person where to fill it in.
    EXPECT_TRUE(ModelSettings::of("", "m").problem.contains("QUARNHOLD_MODEL_BASE_URL"));
    EXPECT_FALSE(ModelSettings::of("ftp://host/v1", "m").usable());
    // A host and port without a scheme are refused too; the address must begin with http or https.
    EXPECT_FALSE(ModelSettings::of("localhost:11434", "m").usable());
    // Blanks around both values and the slashes at the end of the address are removed. endpoint()
    // can then append "/models" without producing a double slash after "v1".
    const ModelSettings ok = ModelSettings::of(" http://127.0.0.1:11434/v1// ", " m ");
    EXPECT_TRUE(ok.usable());
    EXPECT_EQ(ok.endpoint("/models").toString(), "http://127.0.0.1:11434/v1/models");
    EXPECT_EQ(ok.model, "m");
}
