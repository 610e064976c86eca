// What the model proxy adds to a model call: the time to the first event and the cost per
// streamed chunk, through the server on this computer (bearer check, the hop onto the app's
// thread, the endpoint's request, the chunk mapping, the stream back) against reading the
// same endpoint directly (through the access manager, and over a socket of this thread as the
// proxy itself reaches it). The endpoint is a loopback OpenAI-compatible fake that streams
// `max_tokens` text chunks in the providers' shape, each in its own write.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <thread>
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/net/http.h"
#include "platform/net/line_stream.h"
#include "platform/net/signal_latch.h"
#include "server/product_server.h"
#include "server_bench.h"

using namespace qh;

namespace {

std::string chunkLine(const Json &delta, const Json &finish = nullptr) {
    const Json chunk{{"id", "chatcmpl-bench"}, {"object", "chat.completion.chunk"}, {"model", "bench-model"},
                     {"choices", Json::array({Json{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
    return "data: " + chunk.dump() + "\n\n";
}

// The fake endpoint, on its own threads.
void endpointRoutes(httplib::Server &http) {
    http.Post("/v1/chat/completions", [](const httplib::Request &req, httplib::Response &res) {
        const Json body = Json::parse(req.body, nullptr, false);
        const int chunks = body.is_object() ? body.value("max_tokens", 1) : 1;
        res.set_chunked_content_provider("text/event-stream", [chunks](size_t, httplib::DataSink &sink) {
            auto send = [&](const std::string &s) { return sink.write(s.data(), s.size()); };
            if (!send(chunkLine(Json{{"role", "assistant"}, {"content", ""}}))) return false;
            for (int i = 0; i < chunks; ++i)
                if (!send(chunkLine(Json{{"content", "token "}}))) return false;
            send(chunkLine(Json::object(), "stop"));
            send("data: {\"choices\":[],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":" + std::to_string(chunks) + "}}\n\n");
            send("data: [DONE]\n\n");
            sink.done();
            return true;
        });
    });
}

struct Setup : bench::SignedInServer {
    bench::LoopbackEndpoint endpoint{endpointRoutes};
};
Setup *g_setup = nullptr;
using bench::wait;


// Posts and reads "data: " lines: the first one only, or all of them.
// ownSocket: the endpoint over a socket of this thread, the way the proxy itself reaches it.
// atFirst: told at the first event (a warm run stops its clock there and reads on to the end,
// so that every connection is kept for the next call, as the app's calls keep theirs).
QCoro::Task<int> readEvents(QUrl url, QByteArray token, QByteArray body, bool firstOnly, bool ownSocket,
                            std::function<void()> atFirst = {}) {
    platform::net::Headers headers{{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    if (!token.isEmpty()) headers.append({"Authorization", "Bearer " + token});
    platform::net::Request sending = platform::net::Request::of("POST", url, headers, body);
    sending.loopbackSocket = ownSocket;
    auto opening = platform::net::openStream(std::move(sending));
    platform::net::StreamReply reply = co_await std::move(opening);
    if (reply.head.status != 200) co_return -reply.head.status;
    auto latch = std::make_shared<platform::net::SignalLatch>();
    int events = 0;
    platform::net::LineStream lines;
    QObject::connect(&lines, &platform::net::LineStream::line, &lines, [&](const QString &line) {
        if (!line.startsWith(QLatin1String("data: "))) return;
        if (++events == 1 && atFirst) atFirst();
        if (firstOnly) QMetaObject::invokeMethod(&lines, [latch] { latch->fire(); }, Qt::QueuedConnection);
    });
    QObject::connect(&lines, &platform::net::LineStream::finished, &lines,
                     [&lines, latch] { QMetaObject::invokeMethod(&lines, [latch] { latch->fire(); }, Qt::QueuedConnection); });
    lines.attach(reply.reply.get());
    co_await platform::net::SignalLatch::wait(latch);
    co_return events;
}

QByteArray callBody(int chunks) {
    return dumpJson(Json{{"model", "bench-model"},
                         {"messages", Json::array({Json{{"role", "user"}, {"content", "hi"}}})},
                         {"max_tokens", chunks},
                         {"stream", true}});
}

void run(benchmark::State &state, bool viaProxy, bool firstOnly, bool ownSocket = false) {
    const int chunks = firstOnly ? 1 : int(state.range(0));
    const QUrl url = viaProxy ? QUrl(g_setup->server->origin() + "/api/agent/inference")
                              : QUrl(g_setup->endpoint.baseUrl() + "/chat/completions");
    const QByteArray token = viaProxy ? g_setup->token : QByteArray();
    for (auto _ : state) {
        const int events = wait(readEvents(url, token, callBody(chunks), firstOnly, ownSocket));
        if (events <= 0) state.SkipWithError("the call failed");
    }
    if (!firstOnly) state.SetItemsProcessed(state.iterations() * chunks);
}

// The time to the first event with the connections of the last call kept: the client's to the
// server and the proxy's to the endpoint (or the client's own to the endpoint).
void runWarm(benchmark::State &state, bool viaProxy) {
    const QUrl url = viaProxy ? QUrl(g_setup->server->origin() + "/api/agent/inference")
                              : QUrl(g_setup->endpoint.baseUrl() + "/chat/completions");
    const QByteArray token = viaProxy ? g_setup->token : QByteArray();
    // One call untimed, so the first timed one finds its connections.
    if (wait(readEvents(url, token, callBody(1), false, true)) <= 0) state.SkipWithError("the call failed");
    for (auto _ : state) {
        bool paused = false;
        const int events = wait(readEvents(url, token, callBody(1), false, true, [&] {
            state.PauseTiming();
            paused = true;
        }));
        if (paused) state.ResumeTiming();
        if (events <= 0) state.SkipWithError("the call failed");
    }
}

void directFirstEvent(benchmark::State &state) { run(state, false, true); }
void directFirstEventWarm(benchmark::State &state) { runWarm(state, false); }
void proxyFirstEventWarm(benchmark::State &state) { runWarm(state, true); }
void directFirstEventOwnSocket(benchmark::State &state) { run(state, false, true, true); }
void proxyFirstEvent(benchmark::State &state) { run(state, true, true); }
void directStream(benchmark::State &state) { run(state, false, false); }
void proxyStream(benchmark::State &state) { run(state, true, false); }

// The server core's own round trip (a path it does not serve), for comparison.
void serverRoundTrip(benchmark::State &state) {
    const QUrl url(g_setup->server->origin() + "/not-served");
    for (auto _ : state) {
        const auto response = wait(platform::net::request("POST", url, {}, "{}"));
        if (response.status != 501) state.SkipWithError("unexpected answer");
    }
}

// The server's own share of that: the same request from a plain socket on the server's thread,
// kept alive, with no client library and no second thread in between.
void serverRoundTripPlainSocket(benchmark::State &state) {
    const QUrl origin(g_setup->server->origin());
    QTcpSocket socket;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.connectToHost(QHostAddress::LocalHost, quint16(origin.port()));
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const QByteArray request = "POST /not-served HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(origin.port())
                               + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    QByteArray got;
    for (auto _ : state) {
        socket.write(request);
        got.clear();
        qsizetype headEnd = -1;
        qsizetype total = -1;
        while (total < 0 || got.size() < total) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            got += socket.readAll();
            if (headEnd < 0 && (headEnd = got.indexOf("\r\n\r\n")) >= 0) {
                const qsizetype at = got.toLower().indexOf("content-length: ");
                total = headEnd + 4 + (at < 0 ? 0 : got.mid(at + 16, got.indexOf('\r', at) - at - 16).toLongLong());
            }
            if (socket.state() != QAbstractSocket::ConnectedState) break;
        }
        if (!got.startsWith("HTTP/1.1 501")) {
            state.SkipWithError("unexpected answer");
            break;
        }
    }
}

BENCHMARK(serverRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(serverRoundTripPlainSocket)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(directFirstEvent)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(directFirstEventOwnSocket)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(proxyFirstEvent)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(directFirstEventWarm)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(proxyFirstEventWarm)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(directStream)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(proxyStream)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    Setup setup;
    setup.useHome();
    qputenv("QUARNHOLD_MODEL_BASE_URL", setup.endpoint.baseUrl().toUtf8());
    qputenv("QUARNHOLD_MODEL", "bench-model");
    qunsetenv("QUARNHOLD_MODEL_API_KEY");
    QCoreApplication app(argc, argv);
    if (!setup.start()) return 1;
    g_setup = &setup;

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    setup.stop();
    return 0;
}
