/*
 * Carries messages over HTTP: each send() makes one POST, and its answer, plain JSON or an event
 * stream, goes to the listeners. start() only checks the url and creates the cancellation token;
 * nothing is sent until the first message. post() adds the session id and protocol version learned
 * so far, then hands the body to _readSse() or _emitJson(). Failed requests and HTTP errors leave
 * a note and, when the message had an id, an error answer under that id. stop() closes the
 * transport and cancels what is in flight.
 */
#include "services/mcp/streamable_http_transport.h"

#include <QStringDecoder>
#include <QUrl>
#include <stdexcept>

#include "platform/async/error_text.h"
#include "platform/net/http.h"

namespace qh {

namespace {

QString strictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so the text has to be built before
    // hasError() is asked.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("invalid UTF-8 in the response body");
    return text;
}

QString cutTo(const QString &text, qsizetype limit) { return text.size() > limit ? text.left(limit) : text; }

} // namespace

StreamableHttpTransport::StreamableHttpTransport(McpServerConfigPtr config) : _config(std::move(config)) {}

QCoro::Task<> StreamableHttpTransport::start() {
    if (!_config->url || _config->url->isEmpty())
        throw std::logic_error(QStringLiteral("no url configured for \"%1\"").arg(_config->key).toStdString());
    // _client is set only between start() and stop(); post() does nothing without it.
    _client = platform::CancellationToken::create();
    co_return;
}

void StreamableHttpTransport::onInitialized(const QString &protocolVersion) {
    // An empty version keeps the one already in use.
    if (!protocolVersion.isEmpty()) _protocolVersion = protocolVersion;
}

void StreamableHttpTransport::_note(const QString &line) {
    _notes << line;
    while (_notes.size() > NoteLines) _notes.removeFirst();
}

void StreamableHttpTransport::_emitJson(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    Json body;
    try {
        body = parseJsonOrThrow(trimmed.toUtf8());
    } catch (const std::exception &e) {
        _note(QStringLiteral("unparseable body (") + QString::fromUtf8(e.what()) + QStringLiteral("): ") + cutTo(trimmed, 200));
        return;
    }
    // A batch is unpacked so that listeners see single messages: [{"id":1},{"id":2},3] gives two,
    // and the 3 is dropped.
    if (body.is_object()) {
        emitIncoming(body);
    } else if (body.is_array()) {
        for (const Json &item : body)
            if (item.is_object()) emitIncoming(item);
    }
}

// Gathers the "data:" lines of an event until a blank line, then parses them joined by newlines.
// The lines data: {"a": and data: 1} followed by a blank line become one message, {"a":1}. Lines
// for other fields are ignored.
void StreamableHttpTransport::_readSse(const QByteArray &body) {
    const QString text = strictUtf8(body);
    QStringList data;
    const auto flush = [&] {
        if (data.isEmpty()) return;
        _emitJson(data.join(u'\n'));
        data.clear();
    };
    // Line ends: LF, CR LF or CR.
    QString normalised = text;
    // CR LF has to be replaced first. Done the other way round it would turn into two line ends,
    // and the blank line between them would cut an event in half.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QStringList lines = normalised.split(u'\n');
    // A body that ends with a line end leaves no last line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty() && normalised.endsWith(u'\n')) lines.removeLast();
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("data:"))) {
            QString rest = line.mid(5);
            // All leading whitespace is removed, which changes nothing for the JSON that follows.
            qsizetype lead = 0;
            while (lead < rest.size() && rest.at(lead).isSpace()) ++lead;
            data << rest.mid(lead);
        } else if (line.isEmpty()) {
            flush();
        }
    }
    // Delivers a last event that the body ended without a blank line.
    flush();
}

QCoro::Task<> StreamableHttpTransport::send(Json message) {
    // post() suspends while the request runs and uses members afterwards, so the transport must
    // stay alive until it returns.
    auto keep = shared_from_this();
    co_await post(std::move(message));
}

QCoro::Task<> StreamableHttpTransport::post(Json message) {
    if (_closed || !_client || !_config->url) co_return;
    const Json *id = nullptr;
    if (const auto it = message.find("id"); it != message.end()) id = &*it;
    const Json idValue = id ? *id : Json();
    const bool isRequest = id != nullptr;
    // stop() empties _client, so this request keeps its own reference to the token.
    std::shared_ptr<platform::CancellationToken> client = _client;
    try {
        const QByteArray body = dumpJson(message);
        platform::net::Request request;
        request.method = QByteArrayLiteral("POST");
        request.url = QUrl(*_config->url);
        request.body = body;
        request.cancel = client;
        // A server that cannot be reached fails fast; one that takes its time to answer a
        // tool call is left to the client's request limits.
        request.connectTimeout = ConnectTimeout;
        auto &h = request.headers;
        // Replaces a header of the same name in any letter case. The entry's headers are set last,
        // so an "Accept" there takes the place of the "accept" set here.
        const auto setHeader = [&h](const QByteArray &name, const QByteArray &value) {
            h.removeIf([&](const platform::net::Header &f) { return f.first.compare(name, Qt::CaseInsensitive) == 0; });
            h.append({name, value});
        };
        setHeader("content-type", "application/json");
        setHeader("content-length", QByteArray::number(body.size()));
        setHeader("accept", "application/json, text/event-stream");
        if (_sessionId) setHeader("Mcp-Session-Id", _sessionId->toUtf8());
        setHeader("MCP-Protocol-Version", _protocolVersion.toUtf8());
        for (auto it = _config->headers.begin(); it != _config->headers.end(); ++it)
            setHeader(it.key().toUtf8(), it.value().toUtf8());

        const platform::net::Response response = co_await platform::net::request(std::move(request));
        // stop() may have run during the wait; nothing is recorded or emitted after that.
        if (_closed) co_return;
        // Failures without a usable response join the catch below and are answered there.
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (const QByteArray session = response.header("mcp-session-id"); !session.isEmpty())
            _sessionId = QString::fromUtf8(session);
        const int status = response.status;
        // The server took the message and has no answer to give, so nothing is emitted.
        if (status == 202 || status == 204) co_return;
        if (status >= 400) {
            _note(QStringLiteral("HTTP %1: ").arg(status) + cutTo(QString::fromUtf8(response.body), 300));
            if (isRequest) {
                // The HTTP status serves as the error code: 503 gives code 503 and "HTTP 503 from"
                // plus the key. The response body goes into the notes only.
                Json error{{"code", status}, {"message", toStd(QStringLiteral("HTTP %1 from %2").arg(status).arg(_config->key))}};
                // A 404 means an expired session only if a session id was held; the flag lets a
                // listener tell it from a wrong address.
                if (status == 404 && _sessionId) error["data"] = Json{{"sessionExpired", true}};
                emitIncoming(Json{{"jsonrpc", "2.0"}, {"id", idValue}, {"error", std::move(error)}});
            }
            co_return;
        }
        const QByteArray contentType = response.header("content-type");
        // Drops parameters and letter case: "Text/Event-Stream; charset=utf-8" becomes
        // "text/event-stream".
        const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
        if (mime.contains("text/event-stream")) _readSse(response.body);
        else _emitJson(strictUtf8(response.body));
    } catch (const std::exception &e) {
        if (_closed) co_return;
        const QString text = QString::fromUtf8(e.what());
        _note(text);
        // Answers under the request's own id, so that whoever waits for it learns of the failure.
        // A message without an id leaves only the note.
        if (isRequest) emitIncoming(Json{{"jsonrpc", "2.0"}, {"id", idValue}, {"error", {{"code", -32000}, {"message", toStd(text)}}}});
    }
}

QCoro::Task<> StreamableHttpTransport::stop() {
    auto keep = shared_from_this();
    // Set before cancel(), so that a post() woken by the cancellation finds the transport closed
    // and returns without a note or an error answer.
    _closed = true;
    if (auto client = std::exchange(_client, nullptr)) client->cancel();
    completeDone();
    closeIncoming();
    co_return;
}

} // namespace qh
