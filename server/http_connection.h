#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/time/clock.h"
#include "platform/time/timestamp.h"
#include "server/http_types.h"

class QTcpSocket;

namespace qh::server {

// What one connection may hold. A client that is slow or silent loses its connection when its
// time runs out; none of it holds anything another client needs, since every connection is
// served from the event loop.
struct HttpLimits {
    // A connection with no request under way (a fresh one, or kept alive between requests).
    std::chrono::milliseconds idle{5000};
    // From a request's first byte to the end of its head.
    std::chrono::milliseconds head{10000};
    // From the end of the head to the end of the body.
    std::chrono::milliseconds body{60000};
    qsizetype maxHeadBytes = 64 * 1024;
    // Applies to every framing (Content-Length and chunked), before any handler runs.
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    // Connections from one address that are idle or still sending their head; past it a new one
    // waits its turn unread (a handshake held, not refused), and one of those waiting past the
    // grace makes room for it.
    int maxWaitingPerPeer = 32;
    std::chrono::milliseconds waitingGrace{1000};
    // Connections of one address that may wait their turn, each for as long as a head may take;
    // past either the connection is answered 503 in words.
    int maxHeldPerPeer = 1024;
    // A streamed reply is taken from its handler only while less than this waits to be sent.
    qint64 sendHighWater = 256 * 1024;
};

// One HTTP/1.1 connection of the product server: reads a request's head, lets the server
// screen it (address, route, bearer token) before a byte of the body is read, reads the body
// (Content-Length or chunked) within the cap, hands it to the server and writes the reply
// (whole, or chunked from an EventStream with back-pressure), then waits for the next request.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // After the head: a refusal to send (the connection then closes, its body unread), or
        // nothing to go on. May fill in the request (the signed-in person).
        std::function<std::optional<Reply>(Request &)> screen;
        // After the body.
        std::function<QCoro::Task<Reply>(Request)> dispatch;
        // The connection became idle, started a request head, or stopped waiting (its head read).
        std::function<void(HttpConnection *)> waiting;
        // Whether the server takes the socket for this request (a WebSocket upgrade it serves);
        // asked after the screen passed, for the first request of a connection only.
        std::function<bool(const Request &)> takesSocket;
        // Gets the socket, its parent cleared and the request's head unread in it again; the
        // connection is closed by then and touches it no more.
        std::function<void(QTcpSocket *, Request)> takeSocket;
    };

    HttpConnection(QTcpSocket *socket, const HttpLimits &limits, Hooks hooks, QObject *parent = nullptr);
    ~HttpConnection() override;

    // Idle, or sending a head: holds nothing but a socket.
    bool isWaiting() const { return _state == State::Idle || _state == State::Head; }
    platform::Timestamp waitingSince() const { return _waitingSince; }
    QHostAddress peer() const { return _peer; }

    // Drops the connection now; a stream it was sending is abandoned, a handler still working
    // hears of the hang-up.
    void abort();

signals:
    // Once, when the socket is gone; the owner deletes the connection.
    void closed(HttpConnection *connection);

private:
    enum class State { Idle, Head, Body, Handling, Sending, Closing, Closed };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void onReadable();
    void process();
    bool readHead();
    bool readBody();
    bool readChunked();
    void startHandling();
    void send(const Reply &reply);
    void pumpStream();
    void finishReply();
    void refuse(int status, const QString &detail);
    void sendAndClose(const Reply &reply);
    void enterIdle();
    void arm(std::chrono::milliseconds limit, const char *what);
    void onGone();
    void handOver(const QByteArray &head);

    QTcpSocket *_socket;
    const HttpLimits &_limits;
    Hooks _hooks;
    QHostAddress _peer;
    State _state = State::Idle;
    platform::Timestamp _waitingSince;
    platform::TimerHandle _deadline;
    QByteArray _in;
    // Only a connection's first request may be a WebSocket upgrade handed over.
    bool _first = true;

    Request _request;
    bool _keepAlive = true;
    qint64 _bodyLeft = 0;
    bool _chunked = false;
    Chunk _chunk = Chunk::Size;
    std::shared_ptr<platform::CancellationToken> _hungUp;
    std::shared_ptr<EventStream> _stream;
    // A streamed reply's head, sent by the first pump together with the events ready by then.
    QByteArray _streamHead;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh::server
