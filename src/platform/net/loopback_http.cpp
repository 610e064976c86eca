#include "platform/net/loopback_http.h"
#include "platform/net/line_views.h"
#include "platform/net/reply_body.h"
#include "platform/net/socket_write.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QUrl>
#include <QNetworkAccessManager>
#include <cstring>
#include <optional>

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

// Where a socket goes: the product server, or a loopback endpoint a caller named.
using Target = std::pair<QHostAddress, quint16>;

// Idle kept-alive sockets of one thread.
struct Pool {
    QHash<Target, QList<QPointer<QTcpSocket>>> idle;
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
QTcpSocket *takeIdle(const Target &target) {
    QList<QPointer<QTcpSocket>> &sockets = pool().idle[target];
    while (!sockets.isEmpty()) {
        QPointer<QTcpSocket> socket = sockets.takeLast();
        if (!socket) continue;
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) return socket.data();
        socket->deleteLater();
    }
    return nullptr;
}

void giveBack(const Target &target, QTcpSocket *socket) {
    QList<QPointer<QTcpSocket>> &sockets = pool().idle[target];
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
    bool headDone() const { return _headDone; }
    int status() const { return _status; }
    const Headers &headers() const { return _headers; }
    // The body decoded so far, handed over once.
    QByteArray takeBody() { return std::exchange(_body, {}); }
    // Body bytes still to come when the length is known, else -1.
    qint64 expected() const { return _mode == Mode::Length ? _remaining : -1; }
    bool keepAlive() const { return _keepAlive && _mode != Mode::ToClose && _at == _in.size(); }
    QString problem() const { return _problem; }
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
        case Mode::ToClose:
            // Read to the close, but handed on as it comes: such a body may be a stream.
            _body += QByteArrayView(_in).sliced(_at);
            _in.clear();
            _at = 0;
            return Step::More;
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

    // Read through views, line by line as split('\n') cuts them: only names and values are copied.
    bool parseHead(QByteArrayView head) {
        LineViews lines(head);
        const QByteArrayView statusLine = lines.next().trimmed();
        if (!statusLine.startsWith("HTTP/1.")) return false;
        // The second of the parts a split at every space gives.
        const qsizetype sp1 = statusLine.indexOf(' ');
        const qsizetype sp2 = sp1 < 0 ? -1 : statusLine.indexOf(' ', sp1 + 1);
        const QByteArrayView code = sp1 < 0 ? QByteArrayView() : statusLine.sliced(sp1 + 1, (sp2 < 0 ? statusLine.size() : sp2) - sp1 - 1);
        bool ok = false;
        _status = code.toInt(&ok);
        if (!ok || _status < 100 || _status > 999) return false;
        const bool http10 = statusLine.startsWith("HTTP/1.0");
        while (!lines.atEnd()) {
            const QByteArrayView line = lines.next().trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) return false;
            _headers.append({line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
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
            const qsizetype lineEnd = findLineEnd(_at);
            if (lineEnd < 0) break;
            const QByteArrayView line = QByteArrayView(_in).sliced(_at, lineEnd - _at);
            _at = lineEnd + 2;
            if (_trailers) {
                if (line.isEmpty()) {
                    compact();
                    return Step::Done;
                }
                continue;
            }
            // The size is what comes before any extension.
            const qsizetype semi = line.indexOf(';');
            bool ok = false;
            const qint64 size = (semi < 0 ? line : line.first(semi)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) return bad("A chunk size could not be read");
            if (size == 0) _trailers = true;
            else _remaining = size;
        }
        compact();
        return Step::More;
    }

    // The next CR LF in what came, from `from`; -1 when none has come yet.
    qsizetype findLineEnd(qsizetype from) const {
        const char *begin = _in.constData();
        const char *end = begin + _in.size();
        for (const char *at = begin + from; at < end;) {
            const char *cr = static_cast<const char *>(std::memchr(at, '\r', size_t(end - at)));
            if (!cr || cr + 1 >= end) return -1;
            if (cr[1] == '\n') return cr - begin;
            at = cr + 1;
        }
        return -1;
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

bool isFramingHeader(QByteArrayView name) {
    for (const char *own : {"host", "content-length", "connection", "transfer-encoding"})
        if (name.compare(QByteArrayView(own), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Written in one buffer: each call on a kept socket builds this, and temporaries per part
// cost more than the rest of the send.
QByteArray requestBytes(const Request &request, quint16 port) {
    QByteArray target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty()) target = "/";
    const QString host = request.url.host(QUrl::FullyEncoded);
    const bool bracket = host.contains(QLatin1Char(':'));
    qsizetype size = 96 + request.method.size() + target.size() + host.size() + request.body.size();
    for (const auto &[name, value] : request.headers) size += name.size() + value.size() + 4;
    QByteArray out;
    out.reserve(size);
    out.append(request.method).append(' ').append(target).append(" HTTP/1.1\r\nHost: ");
    if (bracket) out.append('[');
    out.append(host.toLatin1());
    if (bracket) out.append(']');
    out.append(':').append(QByteArray::number(port)).append("\r\n");
    for (const auto &[name, value] : request.headers) {
        if (isFramingHeader(name)) continue;
        out.append(name).append(": ").append(value).append("\r\n");
    }
    if (!request.body.isEmpty() || (request.method != "GET" && request.method != "HEAD"))
        out.append("Content-Length: ").append(QByteArray::number(request.body.size())).append("\r\n");
    out.append("Connection: keep-alive\r\n\r\n");
    out.append(request.body);
    return out;
}

QNetworkReply::NetworkError errorOfStatus(int status) {
    using E = QNetworkReply::NetworkError;
    // The access manager's own mapping, which callers may read from error().
    switch (status) {
    case 400: return E::ProtocolInvalidOperationError;
    case 401: return E::AuthenticationRequiredError;
    case 403: return E::ContentAccessDenied;
    case 404: return E::ContentNotFoundError;
    case 405: return E::ContentOperationNotPermittedError;
    case 407: return E::ProxyAuthenticationRequiredError;
    case 409: return E::ContentConflictError;
    case 410: return E::ContentGoneError;
    case 418: return E::ProtocolInvalidOperationError;
    case 500: return E::InternalServerError;
    case 501: return E::OperationNotImplementedError;
    case 503: return E::ServiceUnavailableError;
    default: break;
    }
    if (status >= 400 && status < 500) return E::UnknownContentError;
    if (status >= 500) return E::UnknownServerError;
    return E::NoError;
}

QNetworkAccessManager::Operation operationOf(const QByteArray &method) {
    if (method == "GET") return QNetworkAccessManager::GetOperation;
    if (method == "HEAD") return QNetworkAccessManager::HeadOperation;
    if (method == "POST") return QNetworkAccessManager::PostOperation;
    if (method == "PUT") return QNetworkAccessManager::PutOperation;
    if (method == "DELETE") return QNetworkAccessManager::DeleteOperation;
    return QNetworkAccessManager::CustomOperation;
}

// One exchange with the server as a network reply, so every reader of replies (whole bodies,
// line streams, downloads, time limits and cancels through abort()) reads it unchanged.
class LoopbackReply final : public QNetworkReply {
public:
    LoopbackReply(const Request &request, Target target) : _target(std::move(target)), _noBody(request.method == "HEAD") {
        QNetworkRequest asked(request.url);
        for (const auto &[name, value] : request.headers) asked.setRawHeader(name, value);
        if (operationOf(request.method) == QNetworkAccessManager::CustomOperation)
            asked.setAttribute(QNetworkRequest::CustomVerbAttribute, request.method);
        setRequest(asked);
        setUrl(request.url);
        setOperation(operationOf(request.method));
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        _bytes = requestBytes(request, _target.second);
        start(takeIdle(_target));
    }
    ~LoopbackReply() override { dropSocket(); }

    void abort() override {
        if (!isFinished()) fail(OperationCanceledError, QStringLiteral("Operation canceled"));
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return _body.available() + QNetworkReply::bytesAvailable(); }
    // A reader that sets a limit is a slow one: past it the socket is left unread, so the
    // server waits on its connection rather than the answer piling up here.
    void setReadBufferSize(qint64 size) override {
        QNetworkReply::setReadBufferSize(size);
        if (_socket) _socket->setReadBufferSize(size);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 n = _body.take(data, maxSize);
        if (n <= 0) return isFinished() ? -1 : 0;
        if (readBufferSize() > 0 && _socket && _socket->bytesAvailable() > 0) {
            QPointer<LoopbackReply> self(this);
            QMetaObject::invokeMethod(this, [self] { if (self) self->onSocket(); }, Qt::QueuedConnection);
        }
        return n;
    }

private:
    void start(QTcpSocket *idle) {
        _reused = idle != nullptr;
        _connected = _reused;
        _parser.emplace(_noBody);
        _socket = idle ? idle : new QTcpSocket;
        _socket->setReadBufferSize(readBufferSize());
        QObject::connect(_socket, &QTcpSocket::readyRead, this, [this] { onSocket(); });
        QObject::connect(_socket, &QTcpSocket::disconnected, this, [this] { onSocket(); });
        QObject::connect(_socket, &QTcpSocket::errorOccurred, this, [this] { onSocket(); });
        if (_reused) {
            send();
            return;
        }
        QObject::connect(_socket, &QTcpSocket::connected, this, [this] {
            _connected = true;
            send();
        });
        _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _socket->connectToHost(_target.first, _target.second);
    }

    // Out now rather than at the socket's next write notice: a loop round less before the
    // server sees the request. Last in start(), as a failed write may start over on a fresh socket.
    void send() {
        writeNow(*_socket, _bytes);
        // What the kernel did not take (or a dead kept socket's error) is met at once, as before.
        if (_socket->bytesToWrite() > 0) _socket->flush();
    }

    // Our connections go; a socket still good for another exchange goes back to the pool.
    void dropSocket(bool keep = false) {
        if (!_socket) return;
        QTcpSocket *socket = std::exchange(_socket, nullptr);
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->setReadBufferSize(0);
        if (keep && socket->state() == QAbstractSocket::ConnectedState) giveBack(_target, socket);
        else socket->deleteLater();
    }

    void onSocket() {
        if (isFinished() || !_socket) return;
        ReplyParser &parser = *_parser;
        ReplyParser::Step step = ReplyParser::Step::More;
        if (_socket->bytesAvailable() > 0) {
            qint64 room = -1;
            if (readBufferSize() > 0) {
                room = readBufferSize() - _body.available();
                if (room <= 0) return;  // taken up again as the reader reads
            }
            step = parser.feed(readHeld(*_socket, room));
        } else if (_socket->state() != QAbstractSocket::ConnectedState) step = parser.closed();
        else return;
        if (step == ReplyParser::Step::Bad && _reused && !parser.sawBytes() && _socket->state() != QAbstractSocket::ConnectedState) {
            // A kept socket the server had closed: once more on a fresh one.
            dropSocket();
            start(nullptr);
            return;
        }
        QPointer<LoopbackReply> self(this);
        if (parser.headDone() && !_headGiven) {
            _headGiven = true;
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, parser.status());
            for (const auto &[name, value] : parser.headers()) {
                const QByteArray joined = rawHeader(name);
                setRawHeader(name, joined.isNull() ? value : joined + ", " + value);
            }
            emit metaDataChanged();
            if (!self || isFinished()) return;
        }
        if (QByteArray more = parser.takeBody(); !more.isEmpty()) {
            _received += more.size();
            _body.append(more);
            const qint64 expected = parser.expected();
            emit downloadProgress(_received, expected < 0 ? -1 : _received + expected);
            if (!self || isFinished()) return;
            emit readyRead();
            if (!self || isFinished()) return;
        }
        if (step == ReplyParser::Step::Done) {
            dropSocket(parser.keepAlive());
            const NetworkError error = errorOfStatus(parser.status());
            if (error != NoError) setError(error, QStringLiteral("Server replied: %1").arg(parser.status()));
            setFinished(true);
            if (error != NoError) {
                emit errorOccurred(error);
                if (!self) return;
            }
            emit finished();
        } else if (step == ReplyParser::Step::Bad) {
            const QString problem = parser.problem();
            if (!problem.isEmpty()) fail(ProtocolFailure, problem);
            else if (!_connected && _socket->error() == QAbstractSocket::ConnectionRefusedError)
                // Nobody listens there: said as such, not as an answer cut short.
                fail(ConnectionRefusedError, _socket->errorString());
            else fail(RemoteHostClosedError, QStringLiteral("The connection closed before the answer was complete"));
        }
    }

    void fail(NetworkError error, const QString &text) {
        dropSocket();
        setError(error, text);
        setFinished(true);
        QPointer<LoopbackReply> self(this);
        emit errorOccurred(error);
        if (self) emit finished();
    }

    const Target _target;
    const bool _noBody;
    QByteArray _bytes;
    QTcpSocket *_socket = nullptr;
    bool _reused = false;
    bool _connected = false;
    std::optional<ReplyParser> _parser;
    bool _headGiven = false;
    ReplyBody _body;
    qint64 _received = 0;
};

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

std::optional<Endpoint> endpointOf(const QUrl &url) {
    if (url.scheme() != QLatin1String("http")) return std::nullopt;
    // Only a literal address: a name such as localhost may stand for another address family
    // than the one the endpoint listens on, which the access manager would try in turn.
    const QHostAddress address(url.host());
    if (address.isNull() || !address.isLoopback()) return std::nullopt;
    return Endpoint{address, quint16(url.port(80))};
}

int idleSockets(quint16 port) {
    int n = 0;
    for (const QPointer<QTcpSocket> &socket : pool().idle.value(Target(QHostAddress(QHostAddress::LocalHost), port)))
        n += socket && socket->state() == QAbstractSocket::ConnectedState;
    return n;
}

QNetworkReply *send(const Request &request, quint16 port) {
    return new LoopbackReply(request, Target(QHostAddress(QHostAddress::LocalHost), port));
}

QNetworkReply *send(const Request &request, const Endpoint &endpoint) {
    return new LoopbackReply(request, Target(endpoint.address, endpoint.port));
}

bool isOwnReply(const QNetworkReply &reply) { return dynamic_cast<const LoopbackReply *>(&reply) != nullptr; }

} // namespace qh::platform::net::loopback
