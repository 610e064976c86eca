#include "platform/cloud/db/remote_link.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QWebSocket>
#include <algorithm>
#include <cstdlib>

#include "platform/cloud/auth/jwt.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/field_times.h"
#include "platform/net/refused_certificates.h"
#include "platform/time/clock.h"

namespace qh::platform::cloud::detail {

namespace {

// A token is replaced this long before it expires.
constexpr std::int64_t kRefreshMarginSeconds = 300;

// `then` gets the token, empty when nobody is signed in; failed is set when the fetch itself
// failed (the server or the network away), which is tried again later.
QCoro::Task<> fetchToken(std::weak_ptr<RemoteLink> weak, std::function<QCoro::Task<QString>()> idToken,
                         std::function<void(std::shared_ptr<RemoteLink>, QString, bool failed)> then) {
    QString token;
    bool failed = false;
    try {
        if (idToken) token = co_await idToken();
    } catch (const std::exception &e) {
        failed = true;
        qWarning().noquote() << "[CloudDb] no ID token for the document stream:" << e.what();
    }
    if (auto link = weak.lock()) then(std::move(link), token, failed);
}

} // namespace

void lowDelay(QWebSocket &socket) {
    // Small frames each way: without this, a change waits for the peer's delayed ACK (~40 ms).
    for (QAbstractSocket *tcp : socket.findChildren<QAbstractSocket *>()) tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

RemoteLink::RemoteLink(RemoteDbSettings settings, Callbacks callbacks)
    : _settings(std::move(settings)), _callbacks(std::move(callbacks)) {
    _retry.setSingleShot(true);
    _refresh.setSingleShot(true);
    QObject::connect(&_retry, &QTimer::timeout, [this] { connectNow(); });
    _probeEvery.setInterval(RetryBackoff::ProbeEveryMs);
    QObject::connect(&_probeEvery, &QTimer::timeout, [this] { probe(); });
    // Ticks fine enough that the limit is kept to within a tenth of it.
    _watchdog.setInterval(std::max<int>(25, int(_settings.silenceLimit.count() / 18)));
    QObject::connect(&_watchdog, &QTimer::timeout, [this] { watch(); });
    _clockSeen = &Clock::current();
    _wallSeen = _clockSeen->now();
    _monotonicSeen = _clockSeen->monotonic();
    _clockCheck.setInterval(int(std::max<std::int64_t>(_settings.clockCheckEvery.count(), 10)));
    QObject::connect(&_clockCheck, &QTimer::timeout, [this] { checkClock(); });
    _clockCheck.start();
    QObject::connect(&_refresh, &QTimer::timeout, [this] {
        const std::uint64_t generation = _generation;
        [[maybe_unused]] auto t = fetchToken(weak_from_this(), _settings.idToken, [generation](std::shared_ptr<RemoteLink> link, QString token, bool) {
            if (link->_generation != generation || !link->_open || token.isEmpty()) return;
            link->send(stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("token")}, {QStringLiteral("token"), token}}));
            link->scheduleTokenRefresh(token);
        });
    });
}

RemoteLink::~RemoteLink() {
    _wanted = false;
    stopProbing();
    if (_socket) {
        _socket->disconnect();
        _socket->abort();
    }
}

void RemoteLink::start() {
    _wanted = true;
    if (_socket || _retry.isActive() || _refused) return;
    connectNow();
}

void RemoteLink::stop() {
    _wanted = false;
    _retry.stop();
    stopProbing();
    _watchdog.stop();
    _refresh.stop();
    ++_generation;
    if (auto socket = std::move(_socket)) {
        socket->disconnect();
        socket->abort();
        socket.release()->deleteLater();
    }
    _connecting = false;
    if (std::exchange(_open, false) && _callbacks.closed) _callbacks.closed();
}

void RemoteLink::restart() {
    stop();
    _refused = false;
    _backoff.reset();
    start();
}

void RemoteLink::send(const QByteArray &frame) {
    if (!_open || !_socket) return;
    _socket->sendBinaryMessage(frame);
}

void RemoteLink::connectNow() {
    if (!_wanted || _socket) return;
    stopProbing();
    ++_generation;
    _socket = std::make_unique<QWebSocket>();
    _connecting = true;
    QWebSocket *socket = _socket.get();
    QObject::connect(socket, &QWebSocket::connected, socket, [this] { onConnected(); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { onDisconnected(); });
    // A refused connection may end with the error alone.
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket, [this, socket] {
        if (const QString words = refusalIn(socket->errorString()); !words.isEmpty()) _refusal = words;
        if (socket->state() == QAbstractSocket::UnconnectedState)
            QMetaObject::invokeMethod(socket, [this, socket] {
                if (_socket.get() == socket) onDisconnected();
            }, Qt::QueuedConnection);
    });
    QObject::connect(socket, &QWebSocket::sslErrors, socket, [url = _settings.streamUrl, socket](const QList<QSslError> &errors) {
        net::RefusedCertificates::instance().note(url, errors, socket->sslConfiguration().peerCertificate());
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray &frame) {
        heard();
        if (_open && _callbacks.frame) _callbacks.frame(frame);
    });
    QObject::connect(socket, &QWebSocket::pong, socket, [this] { heard(); });
    heard();
    _watchdog.start();
    _lastWatch.start();
    socket->open(_settings.streamUrl);
}

void RemoteLink::onConnected() {
    heard();
    lowDelay(*_socket);
    const std::uint64_t generation = _generation;
    [[maybe_unused]] auto t = fetchToken(weak_from_this(), _settings.idToken, [generation](std::shared_ptr<RemoteLink> link, QString token, bool failed) {
        if (link->_generation != generation || !link->_socket) return;
        link->_connecting = false;
        if (failed) {
            // The token could not be fetched just now: this attempt ends and the next one asks again.
            link->_socket->abort();
            return;
        }
        if (token.isEmpty()) {
            // Nobody signed in: nothing to stream until the next sign-in restarts the link.
            link->_refused = true;
            link->stop();
            if (link->_callbacks.failed) link->_callbacks.failed({});
            return;
        }
        link->_open = true;
        link->scheduleTokenRefresh(token);
        if (link->_callbacks.opened) link->_callbacks.opened(token);
    });
}

void RemoteLink::onDisconnected() {
    if (!_socket) return;
    _watchdog.stop();
    const bool wasOpen = std::exchange(_open, false);
    _connecting = false;
    _refresh.stop();
    _socket.release()->deleteLater();
    if (wasOpen && _callbacks.closed) _callbacks.closed();
    else if (!wasOpen && _callbacks.failed) _callbacks.failed(_refusal);
    // A server that refused in words answers: it is asked again soon, still spread.
    if (!std::exchange(_refusal, {}).isEmpty()) _answered = true;
    scheduleRetry();
}

// A connection that stays silent past the limit (the handshake included) ends here, and the
// retries begin; the writes it carried are sent again on the next stream, once each.
void RemoteLink::watch() {
    if (!_socket) {
        _watchdog.stop();
        return;
    }
    // A look that comes late finds this computer's own event loop held up (a long job, a stalled
    // machine): what the server sent meanwhile still waits unread, so it is not the server's
    // silence, which counts again from here.
    const qint64 sinceLook = _lastWatch.isValid() ? _lastWatch.restart() : (_lastWatch.start(), 0);
    if (sinceLook > std::max<qint64>(1000, 4 * _watchdog.interval())) {
        heard();
        return;
    }
    const qint64 silent = _lastHeard.elapsed();
    if (silent >= _settings.silenceLimit.count()) {
        qWarning().noquote() << QStringLiteral("[CloudDb] no answer from the server for %1 s: connecting again").arg(silent / 1000.0, 0, 'f', 1);
        QWebSocket *socket = _socket.get();
        socket->abort();
        // An abort during the handshake may end without a signal.
        QMetaObject::invokeMethod(socket, [this, socket] {
            if (_socket.get() == socket) onDisconnected();
        }, Qt::QueuedConnection);
        return;
    }
    // One ping per quiet spell: any answer (its pong, a frame) starts the spell over. From the
    // moment the socket is up, so a slow fetch of the token is not taken for a silent server.
    if (!_pinged && silent >= _settings.quietBeforePing.count() && _socket->state() == QAbstractSocket::ConnectedState) {
        _pinged = true;
        _socket->ping();
        if (_open && _callbacks.pinged) _callbacks.pinged();
    }
}

// As a time service's client does: the wall clock moving other than the monotonic one was set
// (by hand, or by the system correcting it), and every offset measured against it is off by
// as much.
void RemoteLink::checkClock() {
    const Clock &clock = Clock::current();
    const Timestamp wall = clock.now();
    const Micros monotonic = clock.monotonic();
    const std::int64_t jump = (wall.micros() - _wallSeen.micros()) - (monotonic - _monotonicSeen).count();
    const bool sameClock = std::exchange(_clockSeen, &clock) == &clock;
    _wallSeen = wall;
    _monotonicSeen = monotonic;
    if (sameClock && std::abs(jump) >= kSmallestCorrectedSkew && _callbacks.clockJumped) _callbacks.clockJumped(jump);
}

QString RemoteLink::refusalIn(const QString &errorText) {
    // "…: Unhandled http status code: 503 (<the status line's words>)."
    static const QRegularExpression status(QStringLiteral("status code: (\\d{3}) \\((.+)\\)\\.?$"));
    const QRegularExpressionMatch m = status.match(errorText);
    if (!m.hasMatch() || m.captured(1).toInt() < 400) return {};
    return m.captured(2);
}

int RetryBackoff::next(bool serverAnswered, QRandomGenerator &random) {
    _stepMs = _stepMs == 0 ? FirstMs : std::min(_stepMs * 2, LastMs);
    // A server that answers again brings the step down at once, not after its next doubling.
    if (serverAnswered) _stepMs = std::min(_stepMs, WhileAnsweredMs);
    return _stepMs / 2 + int(random.bounded(_stepMs / 2 + 1));
}

void RemoteLink::scheduleRetry() {
    if (!_wanted || _refused) return;
    const int wait = _backoff.next(std::exchange(_answered, false), *QRandomGenerator::global());
    _retry.start(wait);
    if (wait > RetryBackoff::ProbeEveryMs) _probeEvery.start();
}

// One bare connection to the server's port at a time, each given until the next: a server that
// takes it answers again, and a network that drops it leaves it waiting, which is no answer.
void RemoteLink::probe() {
    if (!_retry.isActive() || _socket) return stopProbing();
    if (_probe) {
        _probe->disconnect();
        _probe->abort();
        _probe.release()->deleteLater();
    }
    const QUrl &url = _settings.streamUrl;
    const bool secure = url.scheme() == QLatin1String("wss") || url.scheme() == QLatin1String("https");
    _probe = std::make_unique<QTcpSocket>();
    QObject::connect(_probe.get(), &QTcpSocket::connected, _probe.get(), [this] {
        stopProbing();
        if (!_retry.isActive()) return;
        // As after a server's answer: at most RetryBackoff::WhileAnsweredMs, still spread.
        const int wait = _backoff.next(true, *QRandomGenerator::global());
        if (wait < _retry.remainingTime()) _retry.start(wait);
    });
    _probe->connectToHost(url.host(), quint16(url.port(secure ? 443 : 80)));
}

void RemoteLink::stopProbing() {
    _probeEvery.stop();
    if (auto probe = std::move(_probe)) {
        probe->disconnect();
        probe->abort();
        probe.release()->deleteLater();
    }
}

void RemoteLink::scheduleTokenRefresh(const QString &token) {
    const auto claims = Jwt::decodeUnverified(token);
    if (!claims) return;
    const std::int64_t exp = claims->value("exp", std::int64_t(0));
    const std::int64_t now = Clock::current().now().seconds();
    const std::int64_t in = std::max<std::int64_t>(exp - now - kRefreshMarginSeconds, 30);
    _refresh.start(int(std::min<std::int64_t>(in, 3600) * 1000));
}

} // namespace qh::platform::cloud::detail
