// How long a normal request takes while the product server holds 200 idle connections and 8
// clients that send their heads a byte at a time (slow-loris), against the same request on a
// quiet server. The held connections stay open for the whole run (the per-address limit is
// raised above them), so the figure shows the core itself, not the trimming. The goal is an
// answer within 100 ms under the load; printed as the time of one authenticated request.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/net/http.h"
#include "server/product_server.h"
#include "server_bench.h"

using namespace qh;

namespace {

struct Setup : bench::SignedInServer {
    std::vector<std::unique_ptr<QTcpSocket>> held;
    std::unique_ptr<QTimer> trickle;
};
Setup *g_setup = nullptr;

using bench::wait;

void openAbuse(Setup &setup, int idle, int slow) {
    const quint16 port = setup.server->port();
    for (int i = 0; i < idle + slow; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        setup.held.push_back(std::move(socket));
    }
    for (auto &socket : setup.held)
        while (socket->state() != QAbstractSocket::ConnectedState) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The slow ones start a head and add one byte of a header every 50 ms, never ending it.
    const QByteArray start = "GET /api/agent/device-services HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nX-Slow: ";
    for (int i = idle; i < idle + slow; ++i) setup.held[size_t(i)]->write(start);
    setup.trickle = std::make_unique<QTimer>();
    QObject::connect(setup.trickle.get(), &QTimer::timeout, [&setup, idle, slow] {
        for (int i = idle; i < idle + slow; ++i) setup.held[size_t(i)]->write("a");
    });
    setup.trickle->start(50);
}

void closeAbuse(Setup &setup) {
    setup.trickle.reset();
    setup.held.clear();
}

void request(benchmark::State &state) {
    const QUrl url(g_setup->server->origin() + "/api/agent/device-services");
    const platform::net::Headers headers{{"Authorization", "Bearer " + g_setup->token}};
    double worst = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        const auto response = wait(platform::net::request("GET", url, headers));
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        if (response.status != 200) state.SkipWithError("unexpected answer");
    }
    state.counters["worst_ms"] = worst;
}

void quietServer(benchmark::State &state) { request(state); }

void under200IdleAnd8Slow(benchmark::State &state) {
    openAbuse(*g_setup, 200, 8);
    request(state);
    int open = 0;
    for (const auto &socket : g_setup->held) open += socket->state() == QAbstractSocket::ConnectedState;
    state.counters["held_open"] = open;
    closeAbuse(*g_setup);
}

BENCHMARK(quietServer)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(under200IdleAnd8Slow)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    Setup setup;
    setup.useHome();
    QCoreApplication app(argc, argv);
    server::HttpLimits limits;
    // Long enough that nothing held is dropped during the run.
    limits.maxWaitingPerPeer = 512;
    limits.idle = std::chrono::minutes(10);
    limits.head = std::chrono::minutes(10);
    if (!setup.start(limits)) return 1;
    g_setup = &setup;

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    setup.stop();
    return 0;
}
