#pragma once
#include <QCoreApplication>
#include <QFile>
#include <memory>
#include "fake_model_provider.h"
#include "fake_server.h"
#include "platform/async/cancellation_token.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/net/line_stream.h"
#include "platform/net/signal_latch.h"
#include "platform/time/clock.h"
#include "server/model/model_proxy.h"
#include "server/model/model_settings.h"
#include "server_fixture.h"

namespace qh::test {

// Sets the model variables for one test and puts the earlier values back.
class ScopedModelEnv {
public:
    ScopedModelEnv() {
        for (const char *name : Names) {
            _saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qunsetenv(name);
        }
    }
    ~ScopedModelEnv() {
        for (const auto &s : _saved) s.set ? qputenv(s.name, s.value) : qunsetenv(s.name);
    }
    void set(const char *name, const QString &value) { qputenv(name, value.toUtf8()); }

private:
    static constexpr const char *Names[] = {server::ModelSettings::BaseUrlVariable, server::ModelSettings::ModelVariable,
                                            server::ModelSettings::ApiKeyVariable,
                                            // the picture, speech and transcription models, read the same way
                                            "QUARNHOLD_IMAGE_MODEL", "QUARNHOLD_IMAGE_BASE_URL", "QUARNHOLD_SPEECH_MODEL",
                                            "QUARNHOLD_SPEECH_VOICE", "QUARNHOLD_SPEECH_BASE_URL", "QUARNHOLD_TRANSCRIBE_MODEL",
                                            "QUARNHOLD_TRANSCRIBE_BASE_URL"};
    struct Saved {
        const char *name;
        QByteArray value;
        bool set;
    };
    QList<Saved> _saved;
};

// The proxy's answer to one call: its status and its events (or its JSON body).
struct ProxyAnswer {
    int status = 0;
    QByteArray retryAfter;
    Json body;
    std::vector<Json> events;
    QStringList comments;
    bool finished = false;

    void readLine(const QString &line) {
        if (line.startsWith(QLatin1String("data: "))) events.push_back(parseJson(line.mid(6).toUtf8()));
        else if (line.startsWith(u':')) comments << line;
    }
    QStringList types() const {
        QStringList out;
        for (const Json &e : events) out << QString::fromStdString(e.value("type", std::string()));
        return out;
    }
};

struct ManualTime {
    platform::ScopedManualClock clock;
};

// A server whose model endpoint is a fake of the test's own, configured when a test asks;
// `token` signs in as "ann".
class ModelEndpointFixture : public ServerFixture {
protected:
    ModelEndpointFixture() { platform::keychain::SecretStore::setCurrent(&keychain); }
    ~ModelEndpointFixture() override { platform::keychain::SecretStore::setCurrent(nullptr); }
    void SetUp() override {
        start();
        token = idTokenFor("ann");
    }
    void configureModel() {
        env.set(server::ModelSettings::BaseUrlVariable, provider.url("/v1").toString());
        env.set(server::ModelSettings::ModelVariable, "fake-model");
    }
    // A chat completion answering `content`.
    static FakeReply completion(const QString &content) {
        return FakeReply::jsonValue(200, {{"choices", {{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}}}});
    }

    platform::keychain::MemorySecretStore keychain;
    ScopedModelEnv env;
    FakeServer provider;
    QString token;
};

// The product server with its model proxy pointed at a fake OpenAI-compatible endpoint, a
// signed-in person, and the keychain in memory. Time is manual: nothing waits for real seconds.
class ModelProxyFixture : public ManualTime, public ServerFixture {
protected:
    ModelProxyFixture() { platform::keychain::SecretStore::setCurrent(&keychain); }

    void SetUp() override {
        start();
        token = idTokenFor(QStringLiteral("person-1"));
    }
    void configure(const QString &model = QStringLiteral("fake-model"), const QString &key = QStringLiteral("sk-test-secret-key-1234")) {
        env.set(server::ModelSettings::BaseUrlVariable, provider.baseUrl());
        env.set(server::ModelSettings::ModelVariable, model);
        if (!key.isEmpty()) env.set(server::ModelSettings::ApiKeyVariable, key);
    }
    QString settingsFile() const { return server->context().dataDirectory + QStringLiteral("/model.json"); }

    static Json basicCall() {
        return Json{{"messages", Json::array({Json{{"role", "user"}, {"content", "hi"}, {"_zqRequest", true}}})},
                    {"temperature", 0.7},
                    {"reasoning", true}};
    }

    // One whole call, read to its end.
    ProxyAnswer infer(const Json &call = basicCall()) {
        const auto response = this->call("POST", QString::fromLatin1(server::ModelProxy::InferencePath), dumpJson(call), token);
        ProxyAnswer answer;
        answer.status = response.status;
        answer.retryAfter = response.header("retry-after");
        answer.finished = true;
        if (response.header("content-type").startsWith("text/event-stream")) {
            for (const QByteArray &line : response.body.split('\n')) answer.readLine(QString::fromUtf8(line));
        } else {
            answer.body = parseJson(response.body);
        }
        return answer;
    }

    // A call read as it streams; `stop` hangs up.
    std::shared_ptr<ProxyAnswer> openInference(std::shared_ptr<platform::CancellationToken> stop, const Json &call = basicCall()) {
        auto answer = std::make_shared<ProxyAnswer>();
        read(url(QString::fromLatin1(server::ModelProxy::InferencePath)), token.toUtf8(), dumpJson(call), answer, std::move(stop));
        return answer;
    }

    platform::keychain::MemorySecretStore keychain;
    FakeServer endpoint;
    FakeModelProvider provider{endpoint};
    ScopedModelEnv env;
    QString token;

private:
    static QCoro::Task<> read(QUrl url, QByteArray token, QByteArray body, std::shared_ptr<ProxyAnswer> into,
                              std::shared_ptr<platform::CancellationToken> stop) {
        using platform::net::SignalLatch;
        auto send = platform::net::Request::of(
            "POST", url, {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}}, body);
        send.cancel = stop;
        auto opening = platform::net::openStream(std::move(send));
        platform::net::StreamReply reply = co_await std::move(opening);
        into->status = reply.head.status;
        if (!reply.reply) {
            into->finished = true;
            co_return;
        }
        auto latch = std::make_shared<SignalLatch>();
        platform::net::LineStream lines;
        QObject::connect(&lines, &platform::net::LineStream::line, &lines, [into](const QString &l) { into->readLine(l); });
        QObject::connect(&lines, &platform::net::LineStream::finished, &lines, [latch] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [latch] { latch->fire(); }, Qt::QueuedConnection);
        });
        platform::Subscription hangUp = platform::onCancel(stop, [&lines] { lines.abort(); });
        lines.attach(reply.reply.get());
        co_await SignalLatch::wait(latch);
        into->finished = true;
    }
};

} // namespace qh::test
