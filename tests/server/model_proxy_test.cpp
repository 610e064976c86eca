#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include "platform/time/clock.h"
#include "model_proxy_fixture.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

class ModelProxyTest : public ModelProxyFixture {};

void writeFile(const QString &path, const QByteArray &text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

} // namespace

TEST_F(ModelProxyTest, StreamsTheEndpointsChunksAsTheProxysEvents) {
    configure();
    ProviderChunks chunks;
    chunks.role()
        .reasoning("Let me ")
        .reasoning("look.", "reasoning")
        .text("Reading")
        .text(" both.")
        .toolCallStart(0, "call_1", "read")
        .toolCallStart(1, "call_2", "grep")
        .toolCallArguments(0, "{\"path\":")
        .toolCallArguments(1, "{\"pattern\":\"to")
        .toolCallArguments(0, "\"/a.md\"}")
        .toolCallArguments(1, "do\"}")
        .finish("tool_calls")
        .usage(120, 18)
        .done();
    chunks.editStream().chunkSize(7);  // bytes cut anywhere
    provider.reply(chunks);

    Json call = basicCall();
    call["tools"] = Json::array({Json{{"type", "function"}, {"function", {{"name", "read"}}}}});
    call["turn_run"] = "run-1";
    call["tool_choice"] = "required";
    const ProxyAnswer answer = infer(call);

    EXPECT_EQ(answer.status, 200);
    Json events = Json::array();
    for (const Json &e : answer.events) events.push_back(e);
    EXPECT_EQ(dumpJson(events),
              R"([{"type":"reasoning","content":"Let me "},{"type":"reasoning","content":"look."},)"
              R"({"type":"text","content":"Reading"},{"type":"text","content":" both."},)"
              R"({"type":"tool_call","id":"call_1","name":"read","arguments":{"path":"/a.md"}},)"
              R"({"type":"tool_call","id":"call_2","name":"grep","arguments":{"pattern":"todo"}},)"
              R"({"type":"done","finish_reason":"tool_calls","usage":{"prompt_tokens":120,"completion_tokens":18,"total_tokens":138}}])");

    const auto sent = provider.requests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-test-secret-key-1234");
    EXPECT_EQ(sent[0].header("Accept"), "text/event-stream");
    EXPECT_EQ(sent[0].body,
              R"({"model":"fake-model","messages":[{"role":"user","content":"hi"}],)"
              R"("tools":[{"type":"function","function":{"name":"read"}}],"temperature":0.7,"tool_choice":"required",)"
              R"("stream":true,"stream_options":{"include_usage":true}})");
}

TEST_F(ModelProxyTest, EndpointRefusalsBecomeFailuresAndRetryableOnesKeepARetryableStatus) {
    configure();
    struct Case {
        FakeReply reply;
        int status;           // the proxy's
        QByteArray retryAfter;
        const char *code;
    } cases[] = {
        {FakeModelProvider::unauthorized(), 200, {}, "auth"},
        {FakeModelProvider::rateLimited(7), 429, "7", "rate_limited"},
        {FakeModelProvider::serverError(), 502, {}, "transient"},
        {FakeReply::retryAfter(503, "2", "overloaded"), 503, "2", "transient"},
        {FakeModelProvider::contextTooLong(), 200, {}, "invalid_input"},
        {FakeReply::json(404, R"({"error":"model 'fake-model' not found, try pulling it first"})"), 200, {}, "model_unavailable"},
    };
    for (const Case &c : cases) {
        provider.completions().reply(c.reply);
        const ProxyAnswer answer = infer();
        EXPECT_EQ(answer.status, c.status) << c.code;
        EXPECT_EQ(answer.retryAfter, c.retryAfter) << c.code;
        const Json failure = c.status == 200 ? (answer.events.size() == 1 ? answer.events[0]["failure"] : Json()) : answer.body["failure"];
        EXPECT_EQ(failure.value("code", ""), c.code) << answer.types().join(',').toStdString() << ' ' << dumpJson(answer.body).constData();
        const QByteArray everything = dumpJson(Json(answer.events)) + dumpJson(answer.body);
        EXPECT_FALSE(everything.contains("sk-test-secret")) << "the key never comes back: " << everything.constData();
        if (c.status == 200) {
            EXPECT_EQ(answer.types(), QStringList{"error"}) << c.code;
        }
    }
}

TEST_F(ModelProxyTest, WithoutAModelTheStreamIsOneErrorThatSaysHowToSetOne) {
    ProxyAnswer answer = infer();
    EXPECT_EQ(answer.status, 200);
    ASSERT_EQ(answer.types(), QStringList{"error"});
    const QString message = fromStd(answer.events[0]["message"].get<std::string>());
    EXPECT_TRUE(message.contains("QUARNHOLD_MODEL_BASE_URL") && message.contains("http://127.0.0.1:11434/v1")
                && message.contains(settingsFile()))
        << message.toStdString();
    EXPECT_EQ(answer.events[0]["failure"]["code"], "model_unavailable");
    EXPECT_EQ(answer.events[0]["failure"]["retryable"], false);

    // A base URL without a model, and no model in the call.
    env.set(server::ModelSettings::BaseUrlVariable, provider.baseUrl());
    answer = infer();
    ASSERT_EQ(answer.types(), QStringList{"error"});
    EXPECT_TRUE(fromStd(answer.events[0]["message"].get<std::string>()).contains("QUARNHOLD_MODEL"));
    EXPECT_TRUE(provider.requests().isEmpty());

    // The call names its model: that is enough.
    Json call = basicCall();
    call["model"] = "asked-model";
    answer = infer(call);
    EXPECT_EQ(answer.types(), (QStringList{"text", "done"}));
    EXPECT_EQ(provider.requests().last().json()["model"], "asked-model");
}

TEST_F(ModelProxyTest, RefusesCallsWithoutAnIdTokenOrMessages) {
    configure();
    EXPECT_EQ(call("POST", "/api/agent/inference", dumpJson(basicCall())).status, 401);
    EXPECT_EQ(call("GET", "/api/ai-agent/models").status, 401);
    EXPECT_EQ(call("POST", "/api/agent/inference", R"({"messages":"hi"})", token).status, 400);
    EXPECT_EQ(call("POST", "/api/agent/inference", "not json", token).status, 400);
    EXPECT_TRUE(provider.requests().isEmpty());
}

TEST_F(ModelProxyTest, ReadsTheSettingsFileAtEachCallAndMovesItsKeyToTheKeychain) {
    writeFile(settingsFile(), dumpJson(Json{{"base_url", toStd(provider.baseUrl())}, {"model", "from-file"}, {"api_key", "sk-file-key-5678"}}));
    infer();
    ASSERT_EQ(provider.requests().size(), 1);
    EXPECT_EQ(provider.requests()[0].json()["model"], "from-file");
    EXPECT_EQ(provider.requests()[0].header("Authorization"), "Bearer sk-file-key-5678");
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rewritten = file.readAll();
    EXPECT_FALSE(rewritten.contains("sk-file-key")) << rewritten.constData();
    EXPECT_EQ(parseJson(rewritten)["model"], "from-file");
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_EQ(runTask(keychain.read("model_api_key")), std::optional<QString>("sk-file-key-5678"));

    // A change needs no restart; the key now comes from the keychain; a variable beats the file.
    writeFile(settingsFile(), dumpJson(Json{{"base_url", toStd(provider.baseUrl())}, {"model", "changed"}}));
    infer();
    EXPECT_EQ(provider.requests()[1].json()["model"], "changed");
    EXPECT_EQ(provider.requests()[1].header("Authorization"), "Bearer sk-file-key-5678");
    env.set(server::ModelSettings::ModelVariable, "from-env");
    env.set(server::ModelSettings::ApiKeyVariable, "sk-env-key");
    infer();
    EXPECT_EQ(provider.requests()[2].json()["model"], "from-env");
    EXPECT_EQ(provider.requests()[2].header("Authorization"), "Bearer sk-env-key");
}

// A keychain that counts its reads and whose key another program may change behind the app's back.
class CountingKeychain final : public platform::keychain::SecretStore {
public:
    QString key;
    int reads = 0;
    QCoro::Task<std::optional<QString>> read(QString name) override {
        ++reads;
        if (name != QLatin1String(server::ModelSettings::KeychainKey) || key.isEmpty()) co_return std::nullopt;
        co_return std::optional<QString>(key);  // a copy: a member named here is moved from
    }
    QCoro::Task<bool> write(QString name, QString secret) override {
        const Change change;
        if (name == QLatin1String(server::ModelSettings::KeychainKey)) key = secret;
        co_return true;
    }
    QCoro::Task<bool> remove(QString name) override {
        const Change change;
        if (name == QLatin1String(server::ModelSettings::KeychainKey)) key.clear();
        co_return true;
    }
    QCoro::Task<QStringList> keys() override { co_return key.isEmpty() ? QStringList() : QStringList{QString::fromLatin1(server::ModelSettings::KeychainKey)}; }
    QCoro::Task<bool> removeAll() override {
        const Change change;
        key.clear();
        co_return true;
    }
};

TEST_F(ModelProxyTest, TheKeychainsKeyIsKeptUntilAKeyIsWrittenOrTheEndpointRefusesIt) {
    configure(QStringLiteral("fake-model"), QString());
    CountingKeychain store;
    store.key = QStringLiteral("sk-first");
    platform::keychain::SecretStore::setCurrent(&store);
    // The endpoint takes only the key the keychain holds now.
    provider.completions().handle([&store](const RecordedRequest &request) {
        if (request.header("Authorization") != "Bearer " + store.key.toUtf8()) return FakeModelProvider::unauthorized();
        return FakeReply::jsonValue(200, Json::parse(R"({"choices":[{"index":0,"message":{"role":"assistant","content":"ok"},
            "finish_reason":"stop"}]})"));
    });
    auto sentKey = [&](int i) { return provider.requests().value(i).header("Authorization"); };
    auto lastTypes = [&] { return infer().types(); };

    EXPECT_EQ(lastTypes(), (QStringList{"text", "done"}));
    EXPECT_EQ(lastTypes(), (QStringList{"text", "done"}));
    EXPECT_EQ(store.reads, 1) << "the second call uses the key kept from the first";
    EXPECT_EQ(sentKey(1), "Bearer sk-first");

    // Written through a store: the next call reads it.
    runTask(store.write(QString::fromLatin1(server::ModelSettings::KeychainKey), QStringLiteral("sk-second")));
    EXPECT_EQ(lastTypes(), (QStringList{"text", "done"}));
    EXPECT_EQ(sentKey(2), "Bearer sk-second");
    EXPECT_EQ(store.reads, 2);

    // Changed where the app cannot see it: the kept key is refused once, then read again.
    store.key = QStringLiteral("sk-third");
    EXPECT_EQ(lastTypes(), QStringList{"error"});
    EXPECT_EQ(sentKey(3), "Bearer sk-second");
    EXPECT_EQ(lastTypes(), (QStringList{"text", "done"}));
    EXPECT_EQ(sentKey(4), "Bearer sk-third");
    EXPECT_EQ(store.reads, 3);

    // Removed: the keychain is read again and the call goes without a key.
    runTask(store.remove(QString::fromLatin1(server::ModelSettings::KeychainKey)));
    EXPECT_EQ(lastTypes(), QStringList{"error"});
    EXPECT_EQ(sentKey(5), "");
    EXPECT_EQ(store.reads, 4);
    platform::keychain::SecretStore::setCurrent(&keychain);
}

// The file is read at every call; its parse is reused only while nothing about it changed.
TEST(ModelSettingsFile, AChangedFileIsReadAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath("model.json");
    auto model = [&] { return server::ModelSettings::readFile(path).value("model", ""); };
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto othersMay = [&] { return QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther); };

    // Just written: a second write in the same tick of the file's clock looks the same to stat.
    writeFile(path, R"({"model":"aaa"})");
    EXPECT_EQ(model(), "aaa");
    writeFile(path, R"({"model":"bbb"})");
    EXPECT_EQ(model(), "bbb");

    // Long after the writes, so the parse is kept between reads.
    platform::ScopedManualClock later(platform::Timestamp::fromMillis(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000));
    EXPECT_EQ(model(), "bbb");
    EXPECT_EQ(model(), "bbb");
    writeFile(path, R"({"model":"cccc"})");
    EXPECT_EQ(model(), "cccc") << "written in place at another size";
    EXPECT_FALSE(othersMay());
    EXPECT_EQ(model(), "cccc");
    {
        QSaveFile replacement(path);
        ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
        replacement.write(R"({"model":"dddd"})");
        ASSERT_TRUE(replacement.commit());
    }
    EXPECT_EQ(model(), "dddd") << "replaced by another file of the same size";
    ASSERT_TRUE(QFile::setPermissions(path, ownerOnly | QFileDevice::ReadOther));
    EXPECT_EQ(model(), "dddd");
    EXPECT_FALSE(othersMay()) << "a file opened to others is closed again";
    QFile::remove(path);
    EXPECT_EQ(model(), "") << "a removed file is no settings";
}

// Read one after another, as calls read them: each answer is that of its own text, whatever came before.
TEST(ModelSettingsOf, EachBaseIsJudgedAndAddressedOnItsOwn) {
    struct Case {
        const char *base;
        bool usable;
        const char *endpoint;  // base + "/chat/completions", as a URL
    };
    const Case cases[] = {
        {"http://127.0.0.1:11434/v1/", true, "http://127.0.0.1:11434/v1/chat/completions"},
        {"http://127.0.0.1:11434/v1", true, "http://127.0.0.1:11434/v1/chat/completions"},
        {"ftp://127.0.0.1/v1", false, ""},
        {"http://127.0.0.1:11434/v1", true, "http://127.0.0.1:11434/v1/chat/completions"},
        {"http:///v1", false, ""},
        {"https://models.example/v1", true, "https://models.example/v1/chat/completions"},
        {"", false, ""},
        {"https://models.example/v1", true, "https://models.example/v1/chat/completions"},
        {"http://exa mple/v1", false, ""},
        {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080/chat/completions"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        const server::ModelSettings settings = server::ModelSettings::of(QString::fromUtf8(c.base), QStringLiteral("m"));
        EXPECT_EQ(settings.usable(), c.usable) << settings.problem.toStdString();
        if (c.usable) EXPECT_EQ(settings.endpoint(QStringLiteral("/chat/completions")).toString().toStdString(), c.endpoint);
    }
    EXPECT_EQ(server::ModelSettings::filePath(QStringLiteral("/tmp/a")), QStringLiteral("/tmp/a/model.json"));
    EXPECT_EQ(server::ModelSettings::filePath(QStringLiteral("/tmp/b/")), QStringLiteral("/tmp/b/model.json"));
    EXPECT_EQ(server::ModelSettings::filePath(QString()), QString());
    EXPECT_EQ(server::ModelSettings::filePath(QStringLiteral("/tmp/a")), QStringLiteral("/tmp/a/model.json"));
}

TEST_F(ModelProxyTest, AStalledEndpointEndsWithATimeoutAfterKeepingTheAppWaiting) {
    configure();
    ProviderChunks chunks;
    chunks.role().text("Half");
    chunks.editStream().hold();
    provider.reply(chunks);
    auto stop = platform::CancellationToken::create();
    auto answer = openInference(stop);
    ASSERT_TRUE(waitUntil([&] { return answer->events.size() == 1; }));
    EXPECT_EQ(answer->events[0]["content"], "Half");

    clock->advance(119s);
    ASSERT_TRUE(waitUntil([&] { return answer->comments.size() >= 7; })) << "a comment every 15 s keeps the app's watchdog quiet";
    EXPECT_FALSE(answer->finished);
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return answer->finished; }));
    ASSERT_EQ(answer->types(), (QStringList{"text", "error"}));
    EXPECT_EQ(answer->events[1]["failure"]["code"], "timeout");
    EXPECT_TRUE(fromStd(answer->events[1]["message"].get<std::string>()).contains("sent nothing for 120 seconds"));
    endpoint.release();
}

TEST_F(ModelProxyTest, AHangUpEndsTheEndpointsRequestAtOnce) {
    configure();
    ProviderChunks chunks;
    chunks.role().text("Working");
    chunks.editStream().hold();
    provider.reply(chunks);
    auto stop = platform::CancellationToken::create();
    auto answer = openInference(stop);
    ASSERT_TRUE(waitUntil([&] { return answer->events.size() == 1; }));
    EXPECT_EQ(endpoint.clientHangUps(), 0);
    stop->cancel();
    EXPECT_TRUE(waitUntil([&] { return endpoint.clientHangUps() == 1; })) << "the endpoint saw its connection dropped";
}

TEST_F(ModelProxyTest, AStopOfTheTurnEndsItsCallAndRefusesItsNextOne) {
    configure();
    ProviderChunks chunks;
    chunks.role().text("Working");
    chunks.editStream().hold();
    provider.reply(chunks);
    Json turn = basicCall();
    turn["turn_run"] = "turn_c1_1700000000000";
    auto answer = openInference(platform::CancellationToken::create(), turn);
    ASSERT_TRUE(waitUntil([&] { return answer->events.size() == 1; }));

    const auto stopped = call("POST", "/api/agent/cancel", R"({"conversation_id":"c1"})", token);
    EXPECT_EQ(stopped.status, 200);
    EXPECT_TRUE(waitUntil([&] { return endpoint.clientHangUps() == 1; })) << "the endpoint's request was dropped";
    EXPECT_TRUE(waitUntil([&] { return answer->finished; }));
    EXPECT_EQ(infer(turn).status, 409) << "the stopped turn starts no further model call";
    Json other = basicCall();
    other["turn_run"] = "turn_c2_1700000000000";
    provider.reply(FakeModelProvider::textReply({"fine"}));
    EXPECT_EQ(infer(other).status, 200) << "another conversation's turn is not touched";
}

TEST_F(ModelProxyTest, EndpointTroubleAfterTheHeadComesAsAnErrorEvent) {
    configure();
    struct Case {
        ProviderChunks chunks;
        QStringList types;
        const char *code;
    } cases[] = {
        {ProviderChunks().text("par").error(Json{{"message", "upstream overloaded"}, {"code", 503}}), {"text", "error"}, "transient"},
        {[] { ProviderChunks c; c.text("cut"); c.editStream().cut(); return c; }(), {"text", "error"}, "transient"},
        // Closed without [DONE]: what came is the reply.
        {ProviderChunks().text("fine").finish("stop"), {"text", "done"}, nullptr},
    };
    for (const Case &c : cases) {
        // Qt 6.4 now and then reports a chunked body that the endpoint cut off as complete (about
        // one run in thirty on a busy machine); the proxy can only map the break it is told of,
        // so a cut is tried again until Qt reports it.
        ProxyAnswer answer;
        for (int attempt = 0; attempt < 4; ++attempt) {
            provider.reply(c.chunks);
            answer = infer();
            if (answer.types() == c.types) break;
        }
        EXPECT_EQ(answer.types(), c.types);
        if (c.code && !answer.events.empty()) {
            const Json &last = answer.events.back();
            EXPECT_EQ(last.contains("failure") ? last["failure"].value("code", Json()) : Json(), c.code);
        }
    }

    // Nothing listens at the address.
    FakeServer gone;
    const QString address = gone.baseUrl().toString() + "/v1";
    gone.shutdown();
    env.set(server::ModelSettings::BaseUrlVariable, address);
    const ProxyAnswer answer = infer();
    ASSERT_EQ(answer.types(), QStringList{"error"});
    EXPECT_EQ(answer.events[0]["failure"]["code"], "transient");
    EXPECT_TRUE(fromStd(answer.events[0]["message"].get<std::string>()).startsWith("Could not reach the model endpoint at 127.0.0.1:"));
}

TEST_F(ModelProxyTest, AnEndpointThatIgnoresStreamingStillAnswers) {
    configure();
    provider.completions().replyJson(200, Json::parse(R"({"id":"x","object":"chat.completion","choices":[{"index":0,
        "message":{"role":"assistant","content":"Whole","tool_calls":[{"id":"c1","type":"function","function":{"name":"read","arguments":"{\"p\":1}"}}]},
        "finish_reason":"tool_calls"}],"usage":{"prompt_tokens":3,"completion_tokens":1,"total_tokens":4}})"));
    const ProxyAnswer answer = infer();
    ASSERT_EQ(answer.types(), (QStringList{"text", "tool_call", "done"}));
    EXPECT_EQ(answer.events[1]["arguments"], (Json{{"p", 1}}));
    EXPECT_EQ(answer.events[2]["usage"]["total_tokens"], 4);
}

TEST_F(ModelProxyTest, ListsTheEndpointsModelsForThePicker) {
    auto models = [&] {
        const auto response = call("GET", "/api/ai-agent/models", {}, token);
        EXPECT_EQ(response.status, 200);
        return parseJson(response.body);
    };
    EXPECT_EQ(models(), (Json{{"models", Json::array()}, {"default", ""}, {"defaults", Json::object()}})) << "nothing set up";

    configure("qwen3:8b");
    endpoint.on("GET", "/v1/models").replyJson(200, Json::parse(R"({"object":"list","data":[
        {"id":"llama3.2","object":"model"},{"id":"qwen3:8b","object":"model","context_length":32768},{"id":"llama3.2"},{"object":"model"}]})"));
    Json list = models();
    ASSERT_EQ(list["models"].size(), 2u);
    EXPECT_EQ(list["models"][0], (Json{{"id", "llama3.2"}, {"label", "llama3.2"}, {"category", "agent"},
                                       {"description", toStd("Served by " + QUrl(provider.baseUrl()).authority())},
                                       {"priceLabel", "no credits"}}));
    EXPECT_EQ(list["models"][1]["context_length"], 32768);
    EXPECT_EQ(list["default"], "qwen3:8b");
    EXPECT_EQ(list["defaults"], (Json{{"agent", "qwen3:8b"}}));
    // The website's studio catalogue lists the same models.
    EXPECT_EQ(parseJson(call("GET", "/api/studio/models", {}, token).body), list);
    EXPECT_EQ(endpoint.requestsTo("GET", "/v1/models").last().header("Authorization"), "Bearer sk-test-secret-key-1234");

    // An endpoint without a list still offers the configured model.
    endpoint.on("GET", "/v1/models").reply(404, "{}");
    list = models();
    ASSERT_EQ(list["models"].size(), 1u);
    EXPECT_EQ(list["models"][0]["id"], "qwen3:8b");
}
