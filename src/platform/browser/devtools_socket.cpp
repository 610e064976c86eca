/*
 * Carries DevTools messages over a client WebSocket: incoming text goes to received() as UTF-8, a
 * lost connection goes to closedByPeer(), and sendText() writes outgoing text. Objects come from
 * open(), which hooks up the signals, starts the handshake and suspends until the socket connects,
 * fails or runs out of time. The caller gets an object only after it has connected.
 */
#include "platform/browser/devtools_socket.h"
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>
#include "platform/async/result_slot.h"
#include "platform/time/clock.h"

namespace qh::platform::browser {

DevToolsSocket::DevToolsSocket() : _socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)) {
    // Screenshots come as one message of several megabytes.
    _socket->setMaxAllowedIncomingMessageSize(256 * 1024 * 1024);
    // Raised together with the message limit, since a large message can arrive as a single frame.
    _socket->setMaxAllowedIncomingFrameSize(256 * 1024 * 1024);
    connect(_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { received(text.toUtf8()); });
    connect(_socket, &QWebSocket::disconnected, this, [this] { closedByPeer(); });
}

DevToolsSocket::~DevToolsSocket() {
    // Detached first: abort() can emit disconnected, which would run closedByPeer() on an object
    // already being destroyed.
    _socket->disconnect(this);
    _socket->abort();
}

bool DevToolsSocket::sendText(const QByteArray &text) {
    if (_socket->state() != QAbstractSocket::ConnectedState) return false;
    _socket->sendTextMessage(QString::fromUtf8(text));
    return true;
}

QCoro::Task<std::unique_ptr<DevToolsSocket>> DevToolsSocket::open(QString address, QByteArray token,
                                                                  std::chrono::milliseconds limit) {
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss")))
        throw DevToolsError("The DevTools address is not a WebSocket address");
    std::unique_ptr<DevToolsSocket> made(new DevToolsSocket);
    auto opened = std::make_shared<ResultSlot<bool>>();
    // Connected before open() starts the handshake, so neither outcome can be missed.
    QObject::connect(made->_socket, &QWebSocket::connected, made.get(), [opened] { opened->setValue(true); });
    QObject::connect(made->_socket, &QWebSocket::disconnected, made.get(), [opened] { opened->setValue(false); });
    TimerHandle timer = Clock::current().singleShot(std::chrono::duration_cast<Micros>(limit),
                                                    [weak = std::weak_ptr(opened)] {
                                                        if (auto o = weak.lock()) o->setValue(false);
                                                    });
    QNetworkRequest request(url);
    if (!token.isEmpty()) request.setRawHeader(tokenHeader, token);
    made->_socket->open(request);
    const bool ok = co_await opened->take();
    timer.cancel();
    // The throw destroys the new object, and its destructor aborts a handshake still under way.
    if (!ok) throw DevToolsError("The DevTools connection did not open");
    co_return made;
}

} // namespace qh::platform::browser
