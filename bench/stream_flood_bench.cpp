// How long another person's request (POST /api/v2/auth/device/start) takes while one account
// floods the document stream: five streams of 4,000 small writes each, sent from a thread of
// their own as fast as the server takes them, against the same request on a quiet server. The
// goal is a 99th percentile within 50 ms under the flood; printed as p99_ms and worst_ms, with
// how many of the flood's writes the server had acknowledged when the requests ended.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/mutation.h"
#include "platform/net/http.h"
#include "server_bench.h"

using namespace qh;
namespace stream = platform::cloud::detail::stream;
using platform::cloud::CloudMap;
using platform::cloud::detail::Mutation;
using platform::cloud::detail::OpKind;

namespace {

constexpr int kStreams = 5;
constexpr int kWritesPerStream = 4000;

struct Setup : bench::SignedInServer {
    QString floodToken;
};
Setup *g_setup = nullptr;

// The flooding account's streams, on their thread: each says hello, waits for "current", then
// sends all of its writes at once and counts the acknowledgements.
class Flood : public QObject {
public:
    Flood(QUrl url, QString token) : _url(std::move(url)), _token(std::move(token)) {}
    std::atomic<int> acked{0};
    std::atomic<int> current{0};

    void begin() {
        for (int n = 0; n < kStreams; ++n) {
            auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            QObject::connect(socket, &QWebSocket::connected, socket, [this, socket, n] {
                CloudMap hello{{QStringLiteral("t"), QStringLiteral("hello")}, {QStringLiteral("token"), _token},
                               {QStringLiteral("client"), QStringLiteral("flood-%1").arg(n)}, {QStringLiteral("since"), std::int64_t(0)}};
                socket->sendBinaryMessage(stream::encode(hello));
            });
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this, socket, n](const QByteArray &bytes) {
                const CloudMap f = stream::decode(bytes);
                const QString t = stream::text(f, "t");
                if (t == QLatin1String("ack")) ++acked;
                if (t != QLatin1String("current")) return;
                ++current;
                for (int i = 1; i <= kWritesPerStream; ++i) {
                    const QString path = QStringLiteral("users/flood-person/flood/s%1-%2").arg(n).arg(i);
                    CloudMap write{{QStringLiteral("t"), QStringLiteral("write")}, {QStringLiteral("id"), std::int64_t(i)},
                                   {QStringLiteral("batch"), stream::encodeBatch(OpKind::Batch, {Mutation::set(path, {{QStringLiteral("i"), i}}, false)})}};
                    socket->sendBinaryMessage(stream::encode(write));
                }
            });
            socket->open(_url);
        }
    }

private:
    QUrl _url;
    QString _token;
};

// Requests one after another, each timed, as long as more() says (at least once).
std::vector<double> timeRequests(benchmark::State &state, const std::function<bool()> &more) {
    const QUrl url(g_setup->server->origin() + "/api/v2/auth/device/start");
    const platform::net::Headers headers{{"Content-Type", "application/json"}};
    std::vector<double> took;
    for (auto _ : state) {
        do {
            const auto began = std::chrono::steady_clock::now();
            const auto response = bench::wait(platform::net::request("POST", url, headers, "{}"));
            took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
            if (response.status != 200) state.SkipWithError("unexpected answer");
        } while (more());
    }
    return took;
}

void report(benchmark::State &state, std::vector<double> took) {
    if (took.empty()) return;
    std::sort(took.begin(), took.end());
    state.counters["p99_ms"] = took[std::min(took.size() - 1, size_t(double(took.size()) * 0.99))];
    state.counters["worst_ms"] = took.back();
    state.counters["requests"] = double(took.size());
}

void quietServer(benchmark::State &state) {
    int left = 300;
    report(state, timeRequests(state, [&left] { return --left > 0; }));
}

void whileOneAccountFloods(benchmark::State &state) {
    QUrl url(g_setup->server->origin() + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    QThread thread;
    auto *flood = new Flood(url, g_setup->floodToken);
    flood->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, flood, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(flood, [flood] { flood->begin(); });
    // Measured once every stream is sending, until the flood is acknowledged.
    while (flood->current < kStreams) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto done = [flood] { return flood->acked < kStreams * kWritesPerStream; };
    report(state, timeRequests(state, done));
    state.counters["flood_acked"] = double(flood->acked.load());
    while (flood->acked < kStreams * kWritesPerStream) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread.quit();
    thread.wait();
}

BENCHMARK(quietServer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whileOneAccountFloods)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    Setup setup;
    setup.useHome();
    QCoreApplication app(argc, argv);
    if (!setup.start()) return 1;
    auto *cloud = platform::cloud::CloudProject::instance();
    platform::cloud::CloudUser flooder;
    flooder.uid = QStringLiteral("flood-person");
    cloud->authBackend().saveUser(flooder);
    bench::wait(cloud->auth().signInWithCustomToken(cloud->authBackend().createCustomToken(flooder.uid)));
    setup.floodToken = bench::wait(cloud->auth().getIdToken());
    g_setup = &setup;

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    setup.stop();
    return 0;
}
