/*
 * Accepts connections on a plain TCP server, peeks at and records each handshake, then either
 * refuses it with an HTTP status or hands the socket to Qt's WebSocket server for the upgrade.
 * Upgraded sockets join a list that the send, close and drop calls walk, and their frames go into
 * a log that waitForFrame() searches. Signals drive all of this, so the event loop must run before
 * handshakes or frames show up.
 */
#include "fake_web_socket_server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include "platform/time/clock.h"
#include "run_task.h"

namespace qh::test {

// With exceptions turned off, a malformed payload gives a discarded value instead of a throw.
Json FakeFrame::json() const { return Json::parse(payload.constBegin(), payload.constEnd(), nullptr, false); }

struct FakeWebSocketServer::Impl {
    QTcpServer tcp;
    // Not listening: it only upgrades sockets whose handshake we looked at first.
    QWebSocketServer ws{QStringLiteral("fake"), QWebSocketServer::NonSecureMode};
    int refuseStatus = 0;
    QList<RecordedRequest> handshakes;
    // Entries are never removed: a pointer turns null once its disconnected socket is deleted, so
    // every walk checks for null.
    QList<QPointer<QWebSocket>> sockets;
    QList<FakeFrame> frames;
    // Parallel to frames: taken[i] tells whether waitForFrame() has returned frames[i], so both
    // lists must grow together.
    QList<bool> taken;

    void onTcpConnection();
    void onHandshakeBytes(QTcpSocket *socket);
    void onUpgraded();
};

void FakeWebSocketServer::Impl::onTcpConnection() {
    while (QTcpSocket *socket = tcp.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onHandshakeBytes(socket); });
    }
}

void FakeWebSocketServer::Impl::onHandshakeBytes(QTcpSocket *socket) {
    // Peek, so that the upgrade code can still read the whole handshake.
    const QByteArray head = socket->peek(64 * 1024);
    const qsizetype end = head.indexOf("\r\n\r\n");
    // The head may arrive in pieces. Peeking consumed nothing, so the next readyRead starts again
    // from the first byte.
    if (end < 0) return;
    // Must come before the handover: the readyRead emitted again below would otherwise record this
    // handshake twice.
    QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);

    RecordedRequest request;
    // Splitting at the newline leaves a carriage return that trimmed() removes. "GET /ws?x=1
    // HTTP/1.1" yields method GET, path /ws and query x=1; value() gives an empty string for a
    // missing part.
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QUrl target(QString::fromUtf8(first.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target.query());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    request.time = platform::now();
    // Recorded ahead of the refusal check, so refused handshakes are listed too.
    handshakes.append(request);

    if (refuseStatus != 0) {
        const QByteArray reply = "HTTP/1.1 " + QByteArray::number(refuseStatus)
            + " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        socket->write(reply);
        // Closes only after the pending reply bytes have been written; abort() would discard them.
        socket->disconnectFromHost();
        return;
    }
    ws.handleConnection(socket);
    // The handshake bytes were already buffered; make sure the upgrade code looks at them.
    QMetaObject::invokeMethod(socket, [s = QPointer<QTcpSocket>(socket)] {
        // By the time this queued call runs, the socket may be gone or its bytes already read,
        // hence both checks.
        if (s && s->bytesAvailable() > 0) emit s->readyRead();
    }, Qt::QueuedConnection);
}

void FakeWebSocketServer::Impl::onUpgraded() {
    while (QWebSocket *socket = ws.nextPendingConnection()) {
        socket->setParent(&ws);
        sockets.append(socket);
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString &text) {
            frames.append({false, text.toUtf8()});
            taken.append(false);
        });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray &bytes) {
            frames.append({true, bytes});
            taken.append(false);
        });
        // Deletion waits for the event loop, so a socket that disconnects inside a loop over
        // sockets is still valid there.
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
}

FakeWebSocketServer::FakeWebSocketServer() : _d(std::make_unique<Impl>()) {
    QObject::connect(&_d->tcp, &QTcpServer::newConnection, &_d->tcp, [d = _d.get()] { d->onTcpConnection(); });
    QObject::connect(&_d->ws, &QWebSocketServer::newConnection, &_d->ws, [d = _d.get()] { d->onUpgraded(); });
    if (!_d->tcp.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("fake WebSocket server: cannot listen");
}

FakeWebSocketServer::~FakeWebSocketServer() {
    drop();
    _d->tcp.close();
}

quint16 FakeWebSocketServer::port() const { return _d->tcp.serverPort(); }

QUrl FakeWebSocketServer::url(const QString &path) const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(path));
}

// Read when a handshake is complete, so connections already upgraded stay open.
void FakeWebSocketServer::refuseHandshakes(int status) { _d->refuseStatus = status; }

const QList<RecordedRequest> &FakeWebSocketServer::handshakes() const { return _d->handshakes; }

int FakeWebSocketServer::openConnections() const {
    int n = 0;
    for (const auto &s : _d->sockets)
        if (s && s->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

bool FakeWebSocketServer::waitForConnections(int count, std::chrono::milliseconds limit) {
    return qh::test::waitUntil([&] { return openConnections() >= count; }, limit);
}

void FakeWebSocketServer::sendText(const QString &text) {
    for (const auto &s : _d->sockets)
        if (s) s->sendTextMessage(text);
}

void FakeWebSocketServer::sendJson(const Json &message) { sendText(QString::fromStdString(message.dump())); }

void FakeWebSocketServer::sendBinary(const QByteArray &bytes) {
    for (const auto &s : _d->sockets)
        if (s) s->sendBinaryMessage(bytes);
}

const QList<FakeFrame> &FakeWebSocketServer::received() const { return _d->frames; }

std::optional<FakeFrame> FakeWebSocketServer::waitForFrame(std::function<bool(const FakeFrame &)> match,
                                                           std::chrono::milliseconds limit) {
    std::optional<FakeFrame> found;
    qh::test::waitUntil([&] {
        // Keeps a further call of the predicate from taking a second frame after a hit.
        if (found) return true;
        for (qsizetype i = 0; i < _d->frames.size(); ++i) {
            // A frame that fails match is not marked: with A and B logged, asking for B returns B,
            // and a later call without match still returns A.
            if (_d->taken[i] || (match && !match(_d->frames[i]))) continue;
            _d->taken[i] = true;
            found = _d->frames[i];
            return true;
        }
        return false;
    }, limit);
    return found;
}

void FakeWebSocketServer::close(QWebSocketProtocol::CloseCode code, const QString &reason) {
    for (const auto &s : _d->sockets)
        if (s) s->close(code, reason);
}

void FakeWebSocketServer::drop() {
    for (const auto &s : _d->sockets)
        if (s) s->abort();
}

} // namespace qh::test
