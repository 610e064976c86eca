// The model proxy against an endpoint that misbehaves after its head: replies cut off
// mid-body (close-delimited or chunked), streams that never say they are over, tool calls with
// broken arguments, and an endpoint that only sends keep-alive comments.
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include "model_proxy_fixture.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// A model endpoint written by hand: answers each request with the bytes it is given, then
// closes the connection or keeps it open for more.
class RawEndpoint {
public:
    RawEndpoint() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onBytes(s); });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(server.serverPort()); }

    void send(const QByteArray &bytes) {
        if (open) {
            open->write(bytes);
            open->flush();
        }
    }

    QByteArray answer;
    bool closeAfter = true;
    QPointer<QTcpSocket> open;
    QTcpServer server;

private:
    void onBytes(QTcpSocket *s) {
        QByteArray &in = _in[s];
        in += s->readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = in.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (in.size() < end + 4 + length) return;
        _in.remove(s);
        s->write(answer);
        s->flush();
        open = s;
        if (closeAfter) s->disconnectFromHost();
    }
    QHash<QTcpSocket *, QByteArray> _in;
};

QByteArray chunkLine(const Json &delta, const Json &finish = nullptr) {
    const Json chunk{{"object", "chat.completion.chunk"}, {"choices", Json::array({Json{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
    return "data: " + dumpJson(chunk) + "\n\n";
}

QByteArray toolStart(const char *arguments) {
    return chunkLine(Json{{"tool_calls", Json::array({Json{{"index", 0}, {"id", "c1"}, {"type", "function"},
                                                            {"function", {{"name", "bash"}, {"arguments", arguments}}}}})}});
}

const QByteArray SseHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

QByteArray chunked(const QByteArray &body, bool last) {
    QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    out += QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
    if (last) out += "0\r\n\r\n";
    return out;
}

class ModelStreamTest : public ModelProxyFixture {
protected:
    void SetUp() override {
        ModelProxyFixture::SetUp();
        env.set(server::ModelSettings::BaseUrlVariable, raw.baseUrl());
        env.set(server::ModelSettings::ModelVariable, QStringLiteral("fake-model"));
    }
    RawEndpoint raw;
};

} // namespace

TEST_F(ModelStreamTest, AReplyThatStopsBeforeItSaysItIsOverIsAnError) {
    const QByteArray halfCall = chunkLine(Json{{"role", "assistant"}}) + toolStart(R"({"command": "rm -rf ~/Documents/old)");
    struct Case {
        const char *what;
        QByteArray answer;
        QStringList types;
    } cases[] = {
        {"close-delimited, cut inside a tool call", SseHead + halfCall, {"error"}},
        {"close-delimited, text then nothing", SseHead + chunkLine(Json{{"content", "Hel"}}), {"text", "error"}},
        {"chunked, ends cleanly without [DONE] or a finish", chunked(chunkLine(Json{{"content", "Hel"}}), true), {"text", "error"}},
        {"whole JSON cut off", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"choices\":[{\"index\":0,\"message\":{\"content\":\"x\"", {"error"}},
        {"whole JSON without a finish", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"choices\":[{\"index\":0,\"message\":{\"content\":\"x\"}}]}", {"error"}},
        // Over: a finish reason (even without [DONE]) or [DONE].
        {"finish without [DONE]", SseHead + chunkLine(Json{{"content", "Hi"}}) + chunkLine(Json::object(), "stop"), {"text", "done"}},
        {"[DONE] without a finish", SseHead + chunkLine(Json{{"content", "Hi"}}) + "data: [DONE]\n\n", {"text", "done"}},
    };
    for (const Case &c : cases) {
        raw.answer = c.answer;
        const ProxyAnswer answer = infer();
        EXPECT_EQ(answer.types(), c.types) << c.what;
        if (c.types.endsWith("error")) {
            EXPECT_EQ(answer.events.back()["failure"]["code"], "transient") << c.what;
        }
    }
}

TEST_F(ModelStreamTest, AToolCallWhoseArgumentsDoNotParseIsMarkedMalformed) {
    const struct {
        const char *arguments;
        bool malformed;
    } cases[] = {
        {R"({"command": "ls"})", false},
        {"", false},
        {R"({"command": "rm -rf ~/Documents/old)", true},
        {"not json", true},
        {"[1,2]", true},
        {"7", true},
    };
    for (const auto &c : cases) {
        raw.answer = SseHead + toolStart(c.arguments) + chunkLine(Json::object(), "tool_calls") + "data: [DONE]\n\n";
        const ProxyAnswer answer = infer();
        ASSERT_EQ(answer.types(), (QStringList{"tool_call", "done"})) << c.arguments;
        EXPECT_EQ(answer.events[0].value("malformed", false), c.malformed) << c.arguments;
        if (!c.malformed) EXPECT_TRUE(answer.events[0]["arguments"].is_object()) << c.arguments;
    }
}

TEST_F(ModelStreamTest, KeepAliveCommentsDoNotKeepAStalledEndpointAlive) {
    raw.closeAfter = false;
    raw.answer = SseHead + chunkLine(Json{{"content", "Thinking"}});
    auto answer = openInference(platform::CancellationToken::create());
    ASSERT_TRUE(waitUntil([&] { return answer->events.size() == 1; }));
    ASSERT_FALSE(raw.open.isNull());
    // A ping every 10 s for the whole idle limit: pings are not events.
    for (int i = 0; i < 11; ++i) {
        raw.send(": ping\n\n");
        clock->advance(10s);
    }
    EXPECT_FALSE(answer->finished);
    clock->advance(10s);
    ASSERT_TRUE(waitUntil([&] { return answer->finished; }));
    ASSERT_EQ(answer->types(), (QStringList{"text", "error"}));
    EXPECT_EQ(answer->events[1]["failure"]["code"], "timeout");
}

TEST_F(ModelStreamTest, WhileTheEndpointReadsThePromptTheAppHearsKeepAliveComments) {
    raw.closeAfter = false;
    raw.answer = QByteArray();  // the request is taken, the head comes later
    auto answer = openInference(platform::CancellationToken::create());
    ASSERT_TRUE(waitUntil([&] { return !raw.open.isNull(); }));
    // Past the head grace the app has its stream, and the endpoint is still silent.
    clock->advance(server::ModelProxy::Limits().headGrace);
    for (int i = 1; i <= 4; ++i) {
        clock->advance(server::ModelProxy::Limits().keepAlive);
        ASSERT_TRUE(waitUntil([&] { return answer->comments.size() == i; })) << i;
    }
    EXPECT_TRUE(answer->events.empty());
    raw.send(SseHead + chunkLine(Json{{"content", "Hi"}}) + chunkLine(Json::object(), "stop") + "data: [DONE]\n\n");
    ASSERT_TRUE(waitUntil([&] { return answer->finished; }));
    EXPECT_EQ(answer->types(), (QStringList{"text", "done"}));
    // The wait's comments stop with the head.
    EXPECT_EQ(answer->comments.size(), 4);
}

TEST_F(ModelStreamTest, ATurnThatKeepsStreamingIsEndedAtTheCallsTimeLimit) {
    raw.closeAfter = false;
    raw.answer = SseHead;
    auto answer = openInference(platform::CancellationToken::create());
    ASSERT_TRUE(waitUntil([&] { return !raw.open.isNull(); }));
    const auto limit = server::ModelProxy::Limits().total;
    // A real event every minute keeps the idle watchdog quiet, but not the call's limit.
    int sent = 0;
    for (auto t = 0s; t < limit; t += 60s) {
        raw.send(chunkLine(Json{{"content", "."}}));
        ++sent;
        ASSERT_TRUE(waitUntil([&] { return int(answer->events.size()) == sent; })) << sent;
        clock->advance(60s);
    }
    ASSERT_TRUE(waitUntil([&] { return answer->finished; }));
    EXPECT_EQ(answer->types().last(), "error");
    EXPECT_EQ(answer->events.back()["failure"]["code"], "timeout");
}

TEST_F(ModelStreamTest, AReplyThatSaidItIsOverLeavesItsConnectionForTheNextCall) {
    int connections = 0;
    QObject::connect(&raw.server, &QTcpServer::newConnection, &raw.server, [&] { ++connections; });
    raw.closeAfter = false;
    const QByteArray over = chunkLine(Json{{"content", "Hi"}}) + chunkLine(Json::object(), "stop") + "data: [DONE]\n\n";
    raw.answer = chunked(over, true);
    EXPECT_EQ(infer().types(), (QStringList{"text", "done"}));
    EXPECT_EQ(infer().types(), (QStringList{"text", "done"}));
    EXPECT_EQ(connections, 1);

    // Framing that never closes: the call is answered at once all the same, and its connection
    // is let go after the wait for the framing, not kept for a later call.
    raw.answer = chunked(over, false);
    EXPECT_EQ(infer().types(), (QStringList{"text", "done"}));
    const QPointer<QTcpSocket> held = raw.open;
    ASSERT_FALSE(held.isNull());
    clock->advance(2s);
    // The wait ran out here, outside any event loop, so what it let go is deleted now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(waitUntil([&] { return held.isNull() || held->state() != QAbstractSocket::ConnectedState; }));
    raw.answer = chunked(over, true);
    EXPECT_EQ(infer().types(), (QStringList{"text", "done"}));
    EXPECT_EQ(connections, 2);
}

TEST_F(ModelStreamTest, AnOverlongEventLineEndsWithAnErrorWhileALargeToolCallStillArrives) {
    const std::string quotes(512 * 1024, '"');
    QByteArray bigCall = SseHead;
    for (int i = 0; i < 10; ++i) bigCall += toolStart(quotes.c_str());
    bigCall += chunkLine(Json::object(), "tool_calls") + "data: [DONE]\n\n";
    struct Case {
        const char *what;
        QByteArray answer;
        QStringList types;
    } cases[] = {
        // Used to end the reply without a word: the app saw the connection drop.
        {"one 20 MB text line", SseHead + chunkLine(Json{{"content", std::string(20 * 1024 * 1024, 'a')}}) + "data: [DONE]\n\n", {"error"}},
        {"text, then one 20 MB line", SseHead + chunkLine(Json{{"content", "Hi"}}) + "data: " + QByteArray(20 * 1024 * 1024, 'x') + "\n\n", {"text", "error"}},
        // 5 MiB of arguments escape to 10 MiB in their event: more than the stream keeps for a
        // reader that fell behind, and still one event for a reader that keeps up.
        {"a tool call whose event outgrows the stream's room", bigCall, {"tool_call", "done"}},
    };
    for (const Case &c : cases) {
        raw.answer = c.answer;
        const ProxyAnswer answer = infer();
        ASSERT_EQ(answer.types(), c.types) << c.what;
        if (c.types.endsWith("error")) {
            EXPECT_EQ(answer.events.back()["failure"]["code"], "transient") << c.what;
        }
    }
    const ProxyAnswer call = infer();
    ASSERT_EQ(call.types().first(), "tool_call");
    EXPECT_EQ(call.events[0]["arguments"].get<std::string>().size(), 10 * quotes.size());
}

namespace {

// An app that reads its reply slower than the model writes: a raw client whose socket takes
// nothing until the test reads, so the proxy's side of the connection backs up.
class SlowReader {
public:
    SlowReader(quint16 port, const QString &token, const QByteArray &body) {
        socket.setReadBufferSize(64 * 1024);
        socket.connectToHost(QHostAddress::LocalHost, port);
        const QByteArray head = "POST " + QByteArray(server::ModelProxy::InferencePath) + " HTTP/1.1\r\nHost: 127.0.0.1:"
                              + QByteArray::number(port) + "\r\nAuthorization: Bearer " + token.toUtf8()
                              + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                              + "\r\nConnection: close\r\n\r\n";
        socket.write(head + body);
    }
    // Reads to the end of the connection.
    void readToEnd() {
        waitUntil([&] {
            raw += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState && socket.bytesAvailable() == 0;
        }, std::chrono::seconds(60));
        raw += socket.readAll();
    }
    // The chunked body's events, and whether its closing chunk came.
    std::vector<Json> events(bool *closed) const {
        const qsizetype start = raw.indexOf("\r\n\r\n");
        QByteArray body;
        *closed = false;
        for (qsizetype at = start + 4; start >= 0 && at < raw.size();) {
            const qsizetype eol = raw.indexOf("\r\n", at);
            if (eol < 0) break;
            const qint64 size = raw.mid(at, eol - at).toLongLong(nullptr, 16);
            if (size == 0) {
                *closed = raw.mid(eol, 4) == "\r\n\r\n";
                break;
            }
            body += raw.mid(eol + 2, size);
            at = eol + 2 + size + 2;
        }
        std::vector<Json> out;
        for (const QByteArray &line : body.split('\n'))
            if (line.startsWith("data: ")) out.push_back(parseJson(line.mid(6)));
        return out;
    }

    QTcpSocket socket;
    QByteArray raw;
};

// Lets the proxy run until the endpoint's bytes stop moving (it waits on the app) or all left.
void letTheProxyFillUp(RawEndpoint &raw) {
    qint64 last = -1;
    QElapsedTimer still;
    waitUntil([&] {
        const qint64 left = raw.open ? raw.open->bytesToWrite() : -1;
        if (left != last) {
            last = left;
            still.start();
        }
        return left == 0 || (left > 0 && still.elapsed() > 300);
    }, std::chrono::seconds(20));
}

} // namespace

TEST_F(ModelStreamTest, AFastLargeReplyReachesASlowReaderWholeOrEndsWithAnError) {
    const std::string slice(64 * 1024, 'a');
    const auto reply = [&](int slices) {
        QByteArray out = SseHead;
        for (int i = 0; i < slices; ++i) out += chunkLine(Json{{"content", slice}});
        return out + chunkLine(Json::object(), "stop") + "data: [DONE]\n\n";
    };
    struct Case {
        const char *what;
        int slices;
        QString last;
    } cases[] = {
        // Used to be cut after 8 MiB waited for the reader: no error, no closing chunk.
        {"24 MiB, within the call's cap", 384, "done"},
        {"40 MiB, past the call's 32 MiB cap", 640, "error"},
    };
    for (const Case &c : cases) {
        raw.answer = reply(c.slices);
        SlowReader reader(server->port(), token, dumpJson(basicCall()));
        letTheProxyFillUp(raw);
        reader.readToEnd();
        bool closed = false;
        const std::vector<Json> events = reader.events(&closed);
        EXPECT_TRUE(closed) << c.what << ": the body broke off after " << reader.raw.size() << " bytes";
        ASSERT_FALSE(events.empty()) << c.what;
        EXPECT_EQ(QString::fromStdString(events.back().value("type", std::string())), c.last) << c.what;
        qint64 text = 0;
        for (const Json &e : events)
            if (e.value("type", std::string()) == "text") text += qint64(e["content"].get<std::string>().size());
        if (c.last == "done") EXPECT_EQ(text, qint64(c.slices) * qint64(slice.size())) << c.what;
        else EXPECT_EQ(events.back()["failure"]["code"], "transient") << c.what;
    }
}

TEST_F(ModelStreamTest, AnAppThatStopsReadingHasItsCallEndedWithAnErrorItCanStillRead) {
    QByteArray answer = SseHead;
    for (int i = 0; i < 384; ++i) answer += chunkLine(Json{{"content", std::string(64 * 1024, 'b')}});
    raw.answer = answer + chunkLine(Json::object(), "stop") + "data: [DONE]\n\n";
    SlowReader reader(server->port(), token, dumpJson(basicCall()));
    letTheProxyFillUp(raw);
    ASSERT_GT(raw.open ? raw.open->bytesToWrite() : 0, 0) << "the endpoint was not held back";
    // The endpoint looking held back may come before the proxy paused it on a loaded machine:
    // a stall is a silence of 120 s after the pause, so the clock moves on until the proxy has
    // let the endpoint go (well before the call's own 30-minute limit).
    const auto endpointLetGo = [&] { return !raw.open || raw.open->state() == QAbstractSocket::UnconnectedState; };
    for (int i = 0; i < 3 && !endpointLetGo(); ++i) {
        clock->advance(120s);
        waitUntil(endpointLetGo, std::chrono::seconds(3));
    }
    reader.readToEnd();
    bool closed = false;
    const std::vector<Json> events = reader.events(&closed);
    EXPECT_TRUE(closed);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().value("type", std::string()), "error");
    EXPECT_EQ(events.back()["failure"]["code"], "transient");
}
