#include "server/http_connection.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/database_outage.h"
#include "platform/net/line_views.h"
#include "platform/net/socket_write.h"
#include "server/event_stream.h"

namespace qh::server {

namespace {

constexpr qsizetype MaxChunkLineBytes = 1024;
// What the socket may buffer while a request is handled (pipelined bytes wait there).
constexpr qint64 SocketReadBuffer = 256 * 1024;

QByteArray reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

bool isToken(QByteArrayView s) {
    if (s.isEmpty()) return false;
    for (char c : s)
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    return true;
}

// Headers a handler may not set: the connection frames the body itself.
bool isFramingHeader(QByteArrayView name) {
    return name.compare("content-length", Qt::CaseInsensitive) == 0 || name.compare("transfer-encoding", Qt::CaseInsensitive) == 0
        || name.compare("connection", Qt::CaseInsensitive) == 0;
}

QCoro::Task<Reply> answerSafely(QCoro::Task<Reply> work, QByteArray method, QString path) {
    bool away = false;
    try {
        co_return co_await std::move(work);
    } catch (const std::exception &e) {
        away = platform::cloud::isPassingOutage(e);
        // Neither the answer nor the log gets the error's text: it may quote what the request
        // carried (a password, a code). Handlers log what is safe to say themselves.
        qWarning().noquote() << "[server]" << method << path << (away ? "failed: the database cannot be reached" : "failed");
    } catch (...) {
        qWarning().noquote() << "[server]" << method << path << "failed";
    }
    // A passing outage: the caller may try again shortly.
    if (away) co_return Reply::detail(503, QStringLiteral("The database cannot be reached just now; try again shortly."));
    co_return Reply::detail(500, QStringLiteral("The server could not answer this request."));
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, const HttpLimits &limits, Hooks hooks, QObject *parent)
    : QObject(parent), _socket(socket), _limits(limits), _hooks(std::move(hooks)), _peer(socket->peerAddress()) {
    _socket->setParent(this);
    _socket->setReadBufferSize(SocketReadBuffer);
    // Small writes (one streamed event) go out at once instead of waiting on the peer's ack.
    _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadable);
    connect(_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (_state == State::Sending && _stream) pumpStream();
    });
    connect(_socket, &QTcpSocket::disconnected, this, &HttpConnection::onGone);
    connect(_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (_socket->state() != QAbstractSocket::ConnectedState) onGone();
    });
    _waitingSince = platform::Clock::current().now();
    arm(_limits.idle, "idle");
    // A socket that waited its turn holds its head already: no new bytes may come to say so.
    if (_socket->bytesAvailable() > 0) QMetaObject::invokeMethod(this, &HttpConnection::onReadable, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() {
    *_alive = false;
    _deadline.cancel();
    if (_stream) _stream->abandon();
}

void HttpConnection::arm(std::chrono::milliseconds limit, const char *what) {
    _deadline.cancel();
    std::weak_ptr<bool> alive = _alive;
    QPointer<HttpConnection> self(this);
    _deadline = platform::Clock::current().singleShot(limit, [alive, self, what] {
        if (alive.expired() || !self) return;
        qDebug().noquote() << "[server] a connection's" << what << "time ran out";
        self->abort();
    });
}

void HttpConnection::abort() {
    if (_state == State::Closed) return;
    _socket->abort();
    onGone();
}

void HttpConnection::onGone() {
    if (_state == State::Closed) return;
    const State was = _state;
    _state = State::Closed;
    _deadline.cancel();
    if (_stream) {
        _stream->abandon();
        _stream.reset();
    }
    if (was == State::Handling && _hungUp) {
        // Told from the loop (the connection may be gone by then; the token still reaches the
        // handler), never inside the socket's signal.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [token = _hungUp] { token->cancel(); }, Qt::QueuedConnection);
    }
    emit closed(this);
}

void HttpConnection::onReadable() {
    if (_state == State::Idle || _state == State::Head || _state == State::Body) process();
}

void HttpConnection::process() {
    for (;;) {
        if (_state == State::Idle || _state == State::Head) {
            if (!readHead()) return;
        } else if (_state == State::Body) {
            if (!readBody()) return;
        } else {
            return;
        }
    }
}

bool HttpConnection::readHead() {
    // Only as much as a head may hold; the rest stays in the socket until it is wanted.
    // Asked for no more than is there: a read of the whole room allocates all of it.
    const qint64 room = _limits.maxHeadBytes + 4 - _in.size();
    if (room > 0 && _socket->bytesAvailable() > 0) _in += platform::net::readHeld(*_socket, room);
    // Blank lines between requests are allowed.
    qsizetype skip = 0;
    while (skip < _in.size() && (_in[skip] == '\r' || _in[skip] == '\n')) ++skip;
    if (skip) _in.remove(0, skip);
    if (_in.isEmpty()) return false;
    if (_state == State::Idle) {
        _state = State::Head;
        arm(_limits.head, "head");
        if (_hooks.waiting) _hooks.waiting(this);
    }
    const qsizetype end = _in.indexOf("\r\n\r\n");
    if (end < 0) {
        if (_in.size() > _limits.maxHeadBytes) refuse(431, QStringLiteral("The request's head is too large."));
        return false;
    }
    if (end > _limits.maxHeadBytes) {
        refuse(431, QStringLiteral("The request's head is too large."));
        return false;
    }
    const QByteArray head = _in.left(end);
    // Kept while the request may still be an upgrade that goes to another server whole.
    const QByteArray firstHead = _first ? _in.left(end + 4) : QByteArray();
    _in.remove(0, end + 4);

    _request = Request();
    // Read through views of the head: only the parts kept in the request are copied.
    platform::net::LineViews lines{QByteArrayView(head)};
    const QByteArrayView first = lines.next().trimmed();
    const qsizetype sp1 = platform::net::findByte(first, ' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : platform::net::findByte(first, ' ', sp1 + 1);
    const QByteArrayView method = sp1 < 0 ? first : first.first(sp1);
    const QByteArrayView target = sp2 < 0 ? QByteArrayView() : first.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = sp2 < 0 ? QByteArrayView() : first.sliced(sp2 + 1);
    if (sp2 < 0 || version.contains(' ') || !isToken(method) || !target.startsWith('/') || !version.startsWith("HTTP/1.")) {
        refuse(400, QStringLiteral("The request line is not HTTP/1.1."));
        return false;
    }
    _request.method = method.toByteArray();
    _request.peer = _peer;
    const qsizetype q = platform::net::findByte(target, '?');
    _request.path = QUrl::fromPercentEncoding((q < 0 ? target : target.first(q)).toByteArray());
    if (q >= 0) _request.query = QUrlQuery(QString::fromUtf8(target.sliced(q + 1)));
    const bool http10 = version == "HTTP/1.0";
    while (!lines.atEnd()) {
        QByteArrayView line = lines.next();
        if (line.endsWith('\r')) line.chop(1);
        const qsizetype colon = platform::net::findByte(line, ':');
        // Folded lines and names with spaces are how requests get smuggled: refused.
        if (colon <= 0 || !isToken(line.first(colon))) {
            refuse(400, QStringLiteral("A header line is malformed."));
            return false;
        }
        _request.headers.append({line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }

    QByteArray lengthText;
    int lengths = 0;
    int hosts = 0;
    QByteArray encoding;
    QByteArray connection;
    for (const auto &[name, value] : _request.headers) {
        if (name.compare("host", Qt::CaseInsensitive) == 0 && hosts++) {
            // The screen reads the first, a proxy in front may have read the other.
            refuse(400, QStringLiteral("The request names two hosts."));
            return false;
        }
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            if (lengths++ && value != lengthText) {
                refuse(400, QStringLiteral("The request names two lengths."));
                return false;
            }
            lengthText = value;
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            encoding += (encoding.isEmpty() ? "" : ",") + value.toLower();
        } else if (name.compare("connection", Qt::CaseInsensitive) == 0) {
            connection += value.toLower();
        }
    }
    _keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
    _chunked = false;
    _bodyLeft = 0;
    if (!encoding.isEmpty()) {
        if (encoding.trimmed() != "chunked" || lengths) {
            refuse(encoding.trimmed() != "chunked" ? 501 : 400, QStringLiteral("Send the body with Content-Length or chunked."));
            return false;
        }
        _chunked = true;
        _chunk = Chunk::Size;
    } else if (lengths) {
        bool ok = false;
        _bodyLeft = lengthText.toLongLong(&ok);
        if (!ok || _bodyLeft < 0 || lengthText.isEmpty() || !std::all_of(lengthText.begin(), lengthText.end(), ::isdigit)) {
            refuse(400, QStringLiteral("The Content-Length is not a number."));
            return false;
        }
    }
    // Refused here, before any of the body is read: too large, not for this server, not signed in.
    if (_bodyLeft > _limits.maxBodyBytes) {
        refuse(413, QStringLiteral("The request's body is too large."));
        return false;
    }
    if (_hooks.screen) {
        if (std::optional<Reply> refusal = _hooks.screen(_request)) {
            sendAndClose(*refusal);
            return false;
        }
    }
    if (std::exchange(_first, false) && _hooks.takesSocket && _hooks.takeSocket && _hooks.takesSocket(_request)) {
        handOver(firstHead);
        return false;
    }
    _state = State::Body;
    arm(_limits.body, "body");
    if (_hooks.waiting) _hooks.waiting(this);
    return true;
}

bool HttpConnection::readBody() {
    if (_chunked) return readChunked();
    if (_bodyLeft > 0) {
        if (!_in.isEmpty()) {
            const QByteArray part = _in.left(_bodyLeft);
            _in.remove(0, part.size());
            _request.body += part;
            _bodyLeft -= part.size();
        }
        if (_bodyLeft > 0 && _socket->bytesAvailable() > 0) {
            const QByteArray part = _socket->read(_bodyLeft);
            _request.body += part;
            _bodyLeft -= part.size();
        }
        if (_bodyLeft > 0) return false;
    }
    startHandling();
    return false;
}

bool HttpConnection::readChunked() {
    for (;;) {
        if (_socket->bytesAvailable() > 0) {
            // Raw bytes in hand stay bounded: a chunk is copied out as it comes.
            _in += _socket->read(std::max<qint64>(64 * 1024, _chunk == Chunk::Data ? _bodyLeft : 0));
        }
        switch (_chunk) {
        case Chunk::Size: {
            const qsizetype eol = _in.indexOf("\r\n");
            if (eol < 0) {
                if (_in.size() > MaxChunkLineBytes) refuse(400, QStringLiteral("A chunk size line is too long."));
                return false;
            }
            QByteArray sizeText = _in.left(eol);
            _in.remove(0, eol + 2);
            if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0) sizeText.truncate(semi);
            sizeText = sizeText.trimmed();
            bool ok = false;
            const qint64 size = sizeText.toLongLong(&ok, 16);
            if (!ok || size < 0 || sizeText.size() > 15) {
                refuse(400, QStringLiteral("A chunk size is not a number."));
                return false;
            }
            if (_request.body.size() + size > _limits.maxBodyBytes) {
                refuse(413, QStringLiteral("The request's body is too large."));
                return false;
            }
            _bodyLeft = size;
            _chunk = size == 0 ? Chunk::Trailer : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const QByteArray part = _in.left(_bodyLeft);
            _in.remove(0, part.size());
            _request.body += part;
            _bodyLeft -= part.size();
            if (_bodyLeft > 0) {
                if (_socket->bytesAvailable() > 0) continue;
                return false;
            }
            _chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd:
            if (_in.size() < 2) {
                if (_socket->bytesAvailable() > 0) continue;
                return false;
            }
            if (!_in.startsWith("\r\n")) {
                refuse(400, QStringLiteral("A chunk does not end where its size says."));
                return false;
            }
            _in.remove(0, 2);
            _chunk = Chunk::Size;
            break;
        case Chunk::Trailer: {
            const qsizetype eol = _in.indexOf("\r\n");
            if (eol < 0) {
                if (_in.size() > MaxChunkLineBytes) refuse(400, QStringLiteral("A trailer line is too long."));
                return false;
            }
            const bool last = eol == 0;
            _in.remove(0, eol + 2);
            if (!last) break;
            startHandling();
            return false;
        }
        }
    }
}

void HttpConnection::startHandling() {
    _deadline.cancel();
    _state = State::Handling;
    _hungUp = platform::CancellationToken::create();
    _request.hungUp = _hungUp;
    QPointer<HttpConnection> self(this);
    const QByteArray method = _request.method;
    const QString path = _request.path;
    auto run = [](QCoro::Task<Reply> work, QPointer<HttpConnection> self, QByteArray method, QString path) -> QCoro::Task<> {
        Reply reply = co_await answerSafely(std::move(work), std::move(method), std::move(path));
        if (self && self->_state == State::Handling) self->send(reply);
        else if (reply.stream) reply.stream->abandon();
    };
    platform::fireAndForget(run(_hooks.dispatch(std::move(_request)), self, method, path), QStringLiteral("[server]"));
}

void HttpConnection::send(const Reply &reply) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers) {
        if (isFramingHeader(name) || name.contains('\n') || value.contains('\n') || value.contains('\r')) continue;
        out += name + ": " + value + "\r\n";
    }
    if (reply.stream) {
        out += "Content-Type: " + reply.contentType + "\r\nCache-Control: no-cache\r\nTransfer-Encoding: chunked\r\n";
    } else if (!reply.body.isEmpty() || !reply.contentType.isEmpty()) {
        out += "Content-Type: " + (reply.contentType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : reply.contentType)
             + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    } else {
        out += "Content-Length: 0\r\n";
    }
    out += _keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!reply.stream) {
        out += reply.body;
        platform::net::writeNow(*_socket, out);
        finishReply();
        return;
    }
    // The head waits for the stream's first pump (the next loop round at the latest), so a head
    // and the events already written go out as one segment.
    _streamHead = std::move(out);
    _state = State::Sending;
    _stream = reply.stream;
    std::weak_ptr<bool> alive = _alive;
    QPointer<HttpConnection> self(this);
    _stream->setWatcher([alive, self] {
        if (!alive.expired() && self) self->pumpStream();
    });
}

void HttpConnection::pumpStream() {
    if (_state != State::Sending || !_stream) return;
    // What this pump gathered leaves at once; while the socket still holds unsent bytes, it
    // queues behind them and goes with the next write notice.
    QByteArray out = std::exchange(_streamHead, {});
    // Taken only while the client keeps up; otherwise the bytes wait in the stream, whose own
    // cap ends a call whose reader stopped.
    while (_socket->bytesToWrite() + out.size() < _limits.sendHighWater && _stream->hasPending()) {
        const QByteArray bytes = _stream->take();
        out += QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    }
    if (!out.isEmpty()) platform::net::writeNow(*_socket, out);
    if (!_stream->drained()) return;
    const bool complete = !_stream->abandoned();
    _stream->setWatcher({});
    _stream.reset();
    if (!complete) {
        // Ended without its last chunk, so the client sees the body break off.
        abort();
        return;
    }
    platform::net::writeNow(*_socket, "0\r\n\r\n");
    finishReply();
}

void HttpConnection::finishReply() {
    if (!_keepAlive) {
        _state = State::Closing;
        _socket->disconnectFromHost();
        return;
    }
    enterIdle();
    // A request sent right behind this one is read now.
    if (!_in.isEmpty() || _socket->bytesAvailable() > 0) process();
}

void HttpConnection::enterIdle() {
    _state = State::Idle;
    _request = Request();
    _hungUp.reset();
    _waitingSince = platform::Clock::current().now();
    arm(_limits.idle, "idle");
    if (_hooks.waiting) _hooks.waiting(this);
}

void HttpConnection::handOver(const QByteArray &head) {
    _deadline.cancel();
    QTcpSocket *socket = _socket;
    disconnect(socket, nullptr, this, nullptr);
    socket->setParent(nullptr);
    socket->setReadBufferSize(0);
    // The head and whatever came after it go back in front of the socket's unread bytes, as
    // if never read: read once and given back, so a head sent a byte at a time costs no more
    // than one read.
    const QByteArray back = head + std::exchange(_in, {});
    for (qsizetype i = back.size(); i-- > 0;) socket->ungetChar(back[i]);
    _state = State::Closed;
    _hooks.takeSocket(socket, std::move(_request));
    emit closed(this);
}

void HttpConnection::refuse(int status, const QString &detail) { sendAndClose(Reply::detail(status, detail)); }

void HttpConnection::sendAndClose(const Reply &reply) {
    _keepAlive = false;
    _deadline.cancel();
    Reply plain = reply;
    plain.stream.reset();
    send(plain);
}

} // namespace qh::server
