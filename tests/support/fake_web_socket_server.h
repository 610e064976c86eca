#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include "platform/json.h"
#include "recorded_request.h"

namespace qh::test {

// A frame the fake WebSocket endpoint received.
struct FakeFrame {
    bool binary = false;
    QByteArray payload;  // UTF-8 for text frames
    QString text() const { return QString::fromUtf8(payload); }
    Json json() const;
};

// Loopback WebSocket endpoint on its own OS-chosen port, on the test's thread. It records
// every handshake (path, query, headers such as Authorization) and can refuse them with an
// HTTP status; frames go both ways.
class FakeWebSocketServer {
public:
    FakeWebSocketServer();
    ~FakeWebSocketServer();
    FakeWebSocketServer(const FakeWebSocketServer &) = delete;
    FakeWebSocketServer &operator=(const FakeWebSocketServer &) = delete;

    quint16 port() const;
    // ws://127.0.0.1:<port><path>
    QUrl url(const QString &path = QStringLiteral("/ws/device-channel")) const;

    // Later handshakes are answered with this HTTP status instead of the upgrade; 0 accepts.
    void refuseHandshakes(int status = 401);
    void acceptHandshakes() { refuseHandshakes(0); }

    const QList<RecordedRequest> &handshakes() const;
    int openConnections() const;
    // Waits (spinning the event loop) until at least count connections are open.
    bool waitForConnections(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Frames to every open connection.
    void sendText(const QString &text);
    void sendJson(const Json &message);
    void sendBinary(const QByteArray &bytes);

    const QList<FakeFrame> &received() const;
    // The next received frame not yet returned by this call, optionally the next one that
    // passes match (frames skipped by match stay available); waits up to limit.
    std::optional<FakeFrame> waitForFrame(std::function<bool(const FakeFrame &)> match = {},
                                          std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Closes every open connection with a close frame.
    void close(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal, const QString &reason = {});
    // Drops every open connection without a close frame.
    void drop();

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace qh::test
