#include "platform/net/loopback_http.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QUrl>
#include "platform/net/reply_guard.h"
#include "platform/net/reply_io.h"
#include "platform/net/signal_latch.h"
#include "platform/time/clock.h"

namespace qh::platform::net::loopback {

namespace {

QMutex &registryLock() {
    static QMutex lock;
    return lock;
}

QSet<quint16> &registered() {
    static QSet<quint16> ports;
    return ports;
}

// At most this many idle sockets per port and thread: the app's bursts of parallel calls to
// the server stay small, and each idle socket costs the server a connection.
constexpr int idleLimit = 8;

// Idle kept-alive sockets of one thread.
struct Pool {
    QHash<quint16, QList<QPointer<QTcpSocket>>> idle;
    ~Pool() {
        for (auto &sockets : idle)
            for (const QPointer<QTcpSocket> &socket : sockets) delete socket.data();
    }
};

Pool &pool() {
    thread_local Pool threadPool;
    return threadPool;
}

// A socket to reuse: connected, nothing unread (a stale answer or a close in flight).
QTcpSocket *takeIdle(quint16 port) {
    QList<QPointer<QTcpSocket>> &sockets = pool().idle[port];
    while (!sockets.isEmpty()) {
        QPointer<QTcpSocket> socket = sockets.takeLast();
        if (!socket) continue;
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) return socket.data();
        socket->deleteLater();
    }
    return nullptr;
}

void giveBack(quint16 port, QTcpSocket *socket) {
    QList<QPointer<QTcpSocket>> &sockets = pool().idle[port];
    if (sockets.size() >= idleLimit) {
        socket->deleteLater();
        return;
    }
    // A close from the server while idle just leaves a socket that takeIdle() drops.
    sockets.append(socket);
}

// Reads one HTTP/1.1 answer as it arrives.
class ReplyParser {
public:
    enum class Step { More, Done, Bad };

    explicit ReplyParser(bool noBody) : _noBody(noBody) {}

    Step feed(const QByteArray &bytes) {
        _in += bytes;
        return advance();
    }
    // The server closed the connection: the end of a body read to the close, else cut short.
    Step closed() {
        if (_headDone && _mode == Mode::ToClose) {
            _body += _in.mid(_at);
            _in.clear();
            _at = 0;
            return Step::Done;
        }
        return Step::Bad;
    }
    bool sawBytes() const { return !_in.isEmpty() || _headDone; }
    bool keepAlive() const { return _keepAlive && _mode != Mode::ToClose && _at == _in.size(); }
    QString problem() const { return _problem; }
    Response take() {
        Response r;
        r.status = _status;
        r.headers = std::move(_headers);
        r.body = std::move(_body);
        return r;
    }

private:
    enum class Mode { Length, Chunked, ToClose, Empty };

    Step bad(const char *why) {
        _problem = QString::fromLatin1(why);
        return Step::Bad;
    }

    Step advance() {
        if (!_headDone) {
            const qsizetype end = _in.indexOf("\r\n\r\n");
            if (end < 0) return _in.size() > 64 * 1024 ? bad("The answer's head is too long") : Step::More;
            if (!parseHead(QByteArrayView(_in).first(end))) return bad("The answer's head could not be read");
            _at = end + 4;
            _headDone = true;
        }
        switch (_mode) {
        case Mode::Empty: return Step::Done;
        case Mode::ToClose: return Step::More;
        case Mode::Length: {
            const qsizetype take = std::min<qsizetype>(_remaining, _in.size() - _at);
            _body += QByteArrayView(_in).sliced(_at, take);
            _at += take;
            _remaining -= take;
            compact();
            return _remaining == 0 ? Step::Done : Step::More;
        }
        case Mode::Chunked: return readChunks();
        }
        return Step::More;
    }

    bool parseHead(QByteArrayView head) {
        const QList<QByteArray> lines = head.toByteArray().split('\n');
        const QByteArray statusLine = lines.value(0).trimmed();
        if (!statusLine.startsWith("HTTP/1.")) return false;
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        _status = parts.value(1).toInt(&ok);
        if (!ok || _status < 100 || _status > 999) return false;
        const bool http10 = statusLine.startsWith("HTTP/1.0");
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) return false;
            _headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const QByteArray connection = headerValue(_headers, "Connection").toLower();
        _keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
        const QByteArray encoding = headerValue(_headers, "Transfer-Encoding").toLower();
        const QByteArray length = headerValue(_headers, "Content-Length");
        if (_noBody || _status == 204 || _status == 304 || _status < 200) {
            _mode = Mode::Empty;
        } else if (encoding.contains("chunked")) {
            _mode = Mode::Chunked;
        } else if (!length.isNull()) {
            _remaining = length.trimmed().toLongLong(&ok);
            if (!ok || _remaining < 0) return false;
            _mode = _remaining == 0 ? Mode::Empty : Mode::Length;
        } else {
            _mode = Mode::ToClose;
        }
        return true;
    }

    Step readChunks() {
        for (;;) {
            if (_remaining > 0) {
                const qsizetype take = std::min<qsizetype>(_remaining, _in.size() - _at);
                _body += QByteArrayView(_in).sliced(_at, take);
                _at += take;
                _remaining -= take;
                if (_remaining > 0) break;
                _chunkTail = true;
            }
            if (_chunkTail) {
                if (_in.size() - _at < 2) break;
                if (_in[_at] != '\r' || _in[_at + 1] != '\n') return bad("A chunk did not end where its size said");
                _at += 2;
                _chunkTail = false;
            }
            const qsizetype lineEnd = _in.indexOf("\r\n", _at);
            if (lineEnd < 0) break;
            const QByteArray line = _in.mid(_at, lineEnd - _at);
            _at = lineEnd + 2;
            if (_trailers) {
                if (line.isEmpty()) {
                    compact();
                    return Step::Done;
                }
                continue;
            }
            bool ok = false;
            const qint64 size = line.split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) return bad("A chunk size could not be read");
            if (size == 0) _trailers = true;
            else _remaining = size;
        }
        compact();
        return Step::More;
    }

    // Drops what was read once it is most of the buffer.
    void compact() {
        if (_at > 0 && _at * 2 >= _in.size()) {
            _in.remove(0, _at);
            _at = 0;
        }
    }

    const bool _noBody;
    QByteArray _in;
    qsizetype _at = 0;
    bool _headDone = false;
    int _status = 0;
    Headers _headers;
    Mode _mode = Mode::Empty;
    qint64 _remaining = 0;
    bool _chunkTail = false;
    bool _trailers = false;
    bool _keepAlive = false;
    QByteArray _body;
    QString _problem;
};

QByteArray requestBytes(const Request &request, quint16 port) {
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty()) target = "/";
    QByteArray out;
    out.reserve(256 + request.body.size());
    out += request.method + ' ' + target + " HTTP/1.1\r\nHost: " + request.url.host().toLatin1() + ':' +
           QByteArray::number(port) + "\r\n";
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding") continue;
        out += name + ": " + value + "\r\n";
    }
    if (!request.body.isEmpty() || (request.method != "GET" && request.method != "HEAD"))
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += request.body;
    return out;
}

// Why an exchange stopped early: set once, by the time limit, the cancel token or the socket.
struct Exchange {
    std::shared_ptr<SignalLatch> latch;
    ErrorKind reason = ErrorKind::None;
    QString message;
    void fail(ErrorKind kind, QString text) {
        if (reason == ErrorKind::None) {
            reason = kind;
            message = std::move(text);
        }
        if (latch) latch->fire();
    }
};

// Until the socket has news (bytes, a state change, an error) or the exchange failed.
QCoro::Task<void> nextEvent(QTcpSocket *socket, std::shared_ptr<Exchange> exchange) {
    if (exchange->reason != ErrorKind::None) co_return;
    auto latch = std::make_shared<SignalLatch>();
    exchange->latch = latch;
    const auto fire = [latch] { latch->fire(); };
    const QMetaObject::Connection connections[] = {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, fire),
        QObject::connect(socket, &QTcpSocket::connected, socket, fire),
        QObject::connect(socket, &QTcpSocket::disconnected, socket, fire),
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, fire),
    };
    co_await SignalLatch::wait(latch);
    for (const QMetaObject::Connection &connection : connections) QObject::disconnect(connection);
    exchange->latch.reset();
}

// Sockets are let go from the event loop: the exchange often ends inside one of the
// socket's own signals.
struct LaterDelete {
    void operator()(QTcpSocket *socket) const { socket->deleteLater(); }
};
using SocketPtr = std::unique_ptr<QTcpSocket, LaterDelete>;

struct Outcome {
    Response response;
    bool retry = false;  // a reused socket died before any answer: try a fresh one
};

QCoro::Task<Outcome> exchangeOn(SocketPtr &socket, bool reused, const QByteArray &bytes,
                                bool noBody, std::shared_ptr<Exchange> exchange) {
    Outcome out;
    while (socket->state() != QAbstractSocket::ConnectedState && exchange->reason == ErrorKind::None) {
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            exchange->fail(ErrorKind::Connection, socket->errorString());
            break;
        }
        auto waiting = nextEvent(socket.get(), exchange);
        co_await std::move(waiting);
    }
    ReplyParser parser(noBody);
    if (exchange->reason == ErrorKind::None) socket->write(bytes);
    while (exchange->reason == ErrorKind::None) {
        ReplyParser::Step step = ReplyParser::Step::More;
        if (socket->bytesAvailable() > 0) step = parser.feed(socket->readAll());
        else if (socket->state() != QAbstractSocket::ConnectedState) step = parser.closed();
        if (step == ReplyParser::Step::Done) {
            out.response = parser.take();
            if (!parser.keepAlive() || socket->state() != QAbstractSocket::ConnectedState) socket.reset();
            co_return out;
        }
        if (step == ReplyParser::Step::Bad) {
            if (reused && !parser.sawBytes() && socket->state() != QAbstractSocket::ConnectedState) {
                out.retry = true;
                co_return out;
            }
            const QString problem = parser.problem();
            if (problem.isEmpty()) exchange->fail(ErrorKind::Connection, QStringLiteral("The connection closed before the answer was complete"));
            else exchange->fail(ErrorKind::Protocol, problem);
            break;
        }
        auto waiting = nextEvent(socket.get(), exchange);
        co_await std::move(waiting);
    }
    // What came before the failure (a head, part of a body) stays with it.
    out.response = parser.take();
    out.response.error = exchange->reason;
    out.response.errorString = exchange->message;
    socket.reset();
    co_return out;
}

} // namespace

void registerServer(quint16 port) {
    if (!port) return;
    QMutexLocker locker(&registryLock());
    registered().insert(port);
}

void unregisterServer(quint16 port) {
    QMutexLocker locker(&registryLock());
    registered().remove(port);
}

quint16 serverPortOf(const QUrl &url) {
    if (url.scheme() != QLatin1String("http")) return 0;
    const QString host = url.host();
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost")) return 0;
    const int port = url.port(80);
    QMutexLocker locker(&registryLock());
    return port > 0 && registered().contains(quint16(port)) ? quint16(port) : 0;
}

int idleSockets(quint16 port) {
    int n = 0;
    for (const QPointer<QTcpSocket> &socket : pool().idle.value(port))
        n += socket && socket->state() == QAbstractSocket::ConnectedState;
    return n;
}

QCoro::Task<Response> request(Request request, quint16 port) {
    if (isCancelled(request.cancel)) co_return reply_io::cancelledBeforeSend();
    auto exchange = std::make_shared<Exchange>();
    std::weak_ptr<Exchange> weak = exchange;
    const Subscription cancelling = onCancel(request.cancel, [weak] {
        if (auto e = weak.lock()) e->fail(ErrorKind::Cancelled, QStringLiteral("Cancelled"));
    });
    TimerHandle limit;
    if (request.timeout.count() > 0) {
        limit = Clock::current().singleShot(request.timeout, [weak, message = timeoutMessage(request.timeout)] {
            if (auto e = weak.lock()) e->fail(ErrorKind::Timeout, message);
        });
    }
    const QByteArray bytes = requestBytes(request, port);
    const bool noBody = request.method == "HEAD";
    for (int attempt = 0;; ++attempt) {
        QTcpSocket *idle = attempt == 0 ? takeIdle(port) : nullptr;
        const bool reused = idle != nullptr;
        SocketPtr socket(idle ? idle : new QTcpSocket);
        if (!reused) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket->connectToHost(QHostAddress::LocalHost, port);
        }
        auto exchanging = exchangeOn(socket, reused, bytes, noBody, exchange);
        Outcome outcome = co_await std::move(exchanging);
        if (outcome.retry) continue;
        limit.cancel();
        if (socket) giveBack(port, socket.release());
        Response response = std::move(outcome.response);
        co_return response;
    }
}

} // namespace qh::platform::net::loopback
