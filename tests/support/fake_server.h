#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include "fake_reply.h"
#include "fake_route.h"
#include "recorded_request.h"

namespace qh::test {

class FakeWebSocketServer;

// One loopback HTTP server per test on 127.0.0.1 with a port the OS picks. Requests are served
// on the server's own threads; recording and the route scripts run on the test's thread.
// Routes not scripted answer 404 with a JSON body. Destroying the server is quick even with
// open streams and never-answered requests: their connections are dropped.
//
//   FakeServer server;
//   server.on("GET", "/api/v1/greeting").reply(200, R"({"text":"Hello"})");
//   auto response = runTask(net::get(server.url("/api/v1/greeting")));
class FakeServer {
public:
    FakeServer();
    // Bound to another address of this machine (a test's own address on a bridge to test hosts).
    explicit FakeServer(const QString &host);
    ~FakeServer();
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    quint16 port() const;
    // http://127.0.0.1:<port> (or the address it was bound to)
    QUrl baseUrl() const;
    // baseUrl() with a path and optional query ("/a/b?x=1").
    QUrl url(const QString &pathAndQuery) const;

    // Adds a route; the newest route that matches a request answers it.
    FakeRoute &on(QByteArray method, QString pattern);

    // Every request so far, in arrival order.
    const QList<RecordedRequest> &requests() const;
    QList<RecordedRequest> requestsTo(QByteArrayView method, const QString &pattern) const;
    // The next request to method + pattern not yet returned by this call, waiting for it
    // (spinning the event loop) up to limit of real time.
    std::optional<RecordedRequest> waitForRequest(QByteArrayView method, const QString &pattern,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Lets every stream waiting in hold() go on.
    void release();
    // Streamed answers whose client hung up before their end (seen while the stream writes,
    // pauses or holds).
    int clientHangUps() const;

    // The WebSocket endpoint (its own port).
    FakeWebSocketServer &webSocket();

    // Stops serving and drops open connections; the destructor calls it.
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace qh::test
