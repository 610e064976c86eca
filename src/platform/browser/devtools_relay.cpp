/*
 * Runs a WebSocket server on the local host through which clients holding the token share one
 * DevToolsChannel. A client's command is checked, forwarded under the channel's id and answered
 * under the client's own; events travel the other way through _toClients(). _clients maps each
 * connected client to the sessions it owns, and _attaching lists the targets it is still attaching
 * to. Both directions consult these to keep clients apart from each other and from the app's own
 * sessions.
 */
#include "platform/browser/devtools_relay.h"
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <openssl/crypto.h>
#include "platform/browser/devtools_channel.h"
#include "platform/browser/devtools_socket.h"
#include "platform/json_fields.h"

namespace qh::platform::browser {

QByteArray DevToolsRelay::freshToken() {
    // Eight 32-bit words make 32 bytes, so the token is 64 hex characters, drawn from the system's
    // random source.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

namespace {

// Uses the client's own id, so the refusal arrives as the answer to the command it sent.
QByteArray errorReply(const Json &id, const char *message) {
    return dumpJson(Json{{"id", id}, {"error", Json{{"code", -32000}, {"message", message}}}});
}

// A command that would show a local file in the browser, which runs outside every sandbox.
bool opensLocalFile(const Json &message) {
    const QString method = json::text(message, "method");
    if (method != QLatin1String("Page.navigate") && method != QLatin1String("Target.createTarget")) return false;
    const QString url = json::text(json::path(message, {"params", "url"})).trimmed();
    return QUrl(url).scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 ||
           url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}
} // namespace

// The channel is held by reference and must outlive the relay's use of it.
DevToolsRelay::DevToolsRelay(DevToolsChannel &channel, QByteArray token, QObject *parent)
    : QObject(parent), _channel(channel),
      _server(new QWebSocketServer(QStringLiteral("quarnhold-devtools"), QWebSocketServer::NonSecureMode, this)),
      _token(std::move(token)) {
    connect(_server, &QWebSocketServer::newConnection, this, &DevToolsRelay::_accept);
    connect(&_channel, &DevToolsChannel::eventReceived, this, [this](const Json &message) {
        _toClients(dumpJson(message), json::text(message, "sessionId"));
    });
    connect(&_channel, &DevToolsChannel::closed, this, [this] {
        // keys() is a copy, so the loop stays valid when a disconnected handler removes a client
        // from _clients.
        for (QWebSocket *client : _clients.keys()) client->close();
    });
    // Port 0 lets the system choose a free one; address() reads it back, and isListening() tells
    // whether this worked.
    _server->listen(QHostAddress::LocalHost, 0);
}

DevToolsRelay::~DevToolsRelay() {
    for (QWebSocket *client : _clients.keys()) {
        // Without this, abort() could run the disconnected handler, which changes _clients and
        // writes to the channel during teardown.
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
    _server->close();
}

bool DevToolsRelay::isListening() const { return _server->isListening(); }

QString DevToolsRelay::address() const {
    return QStringLiteral("ws://127.0.0.1:%1/devtools/browser").arg(_server->serverPort());
}

bool DevToolsRelay::_authorised(const QByteArray &given) const {
    // An empty token admits nobody. The sizes must match first, because CRYPTO_memcmp reads that
    // many bytes from both sides; its running time does not depend on where they differ.
    return !_token.isEmpty() && given.size() == _token.size() && CRYPTO_memcmp(given.constData(), _token.constData(), size_t(_token.size())) == 0;
}

void DevToolsRelay::_accept() {
    while (QWebSocket *client = _server->nextPendingConnection()) {
        if (!_authorised(client->request().rawHeader(DevToolsSocket::tokenHeader)) || !_channel.isOpen()) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated);
            client->deleteLater();
            continue;
        }
        // As a child of the relay, the client does not outlive it; the QPointer in _fromClient()
        // relies on this.
        client->setParent(this);
        client->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
        // The entry must exist before the handlers are connected: _fromClient() looks up the
        // client's sessions here.
        _clients.insert(client, {});
        connect(client, &QWebSocket::textMessageReceived, this, [this, client](const QString &text) { _fromClient(client, text); });
        // take() removes the client before the detach commands go out, and their answers are
        // ignored. If the channel has closed, forward() just answers none.
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            // The sessions it attached would otherwise stay on the browser's pipe for good.
            for (const QString &session : _clients.take(client))
                _channel.forward(Json{{"method", "Target.detachFromTarget"}, {"params", {{"sessionId", toStd(session)}}}},
                                 [](std::optional<Json>) {});
            _attaching.remove(client);
            client->deleteLater();
        });
    }
}

void DevToolsRelay::_fromClient(QWebSocket *client, const QString &text) {
    Json message = parseJson(text.toUtf8());
    const Json *id = json::member(message, "id");
    // Without an integer id there is nothing to answer to, so such a message is dropped silently,
    // as is one without a method.
    if (!message.is_object() || !id || !id->is_number_integer() || json::text(message, "method").isEmpty()) return;
    const QString method = json::text(message, "method");
    const QSet<QString> &own = _clients[client];
    const QString sessionId = json::text(message, "sessionId");
    // A session is named on the message, or in the parameters of the browser-level commands
    // that act on one (detach, the old message routing): only the client's own counts.
    const QString named = json::text(json::path(message, {"params", "sessionId"}));
    const bool targetsSession = method == QLatin1String("Target.detachFromTarget") ||
                                method == QLatin1String("Target.sendMessageToTarget");
    // A client that owns session A is refused when it names B in either place. Detach and
    // sendMessageToTarget are also refused when they name no session in their parameters, as there
    // is nothing to check against the owned set.
    if ((!sessionId.isEmpty() && !own.contains(sessionId)) || (!named.isEmpty() && !own.contains(named)) ||
        (targetsSession && named.isEmpty())) {
        client->sendTextMessage(QString::fromUtf8(errorReply(*id, "Session with given id not found.")));
        return;
    }
    if (opensLocalFile(message)) {
        client->sendTextMessage(QString::fromUtf8(errorReply(*id, "Local files are not opened in the agent browser.")));
        return;
    }
    const bool attaches = method == QLatin1String("Target.attachToTarget");
    const QString attachTarget = attaches ? json::text(json::path(message, {"params", "targetId"})) : QString();
    // Noted before forwarding, because the attached event can arrive before the reply that names
    // the session. Two attaches to T are held as two entries, and each reply removes one.
    if (attaches) _attaching[client].append(attachTarget);
    QPointer<QWebSocket> to(client);
    // Copied now, since id points into the message that is moved away next.
    const Json clientId = *id;
    _channel.forward(std::move(message), [this, to, attaches, attachTarget, clientId](std::optional<Json> reply) {
        // A null pointer is tested first: if the relay is gone, so are its clients, and no member
        // is touched.
        if (!to || !_clients.contains(to.data())) return;
        if (attaches) _attaching[to.data()].removeOne(attachTarget);
        if (!reply) {
            to->sendTextMessage(QString::fromUtf8(errorReply(clientId, "The browser closed.")));
            return;
        }
        // The session is recorded as the client's before the reply goes out, so its first command
        // there passes the ownership check.
        if (attaches)
            if (const QString session = json::text(json::path(*reply, {"result", "sessionId"})); !session.isEmpty())
                _clients[to.data()].insert(session);
        to->sendTextMessage(QString::fromUtf8(dumpJson(*reply)));
    });
}

void DevToolsRelay::_toClients(const QByteArray &text, const QString &sessionId) {
    // Events of the app's own sessions stop here for all clients.
    if (!sessionId.isEmpty() && _channel.ownsSession(sessionId)) return;
    const Json message = parseJson(text);
    // A browser-level event about a session (attached, detached, a message from it) is told
    // only to the client whose session it is, or who is attaching to that target: the app's
    // sessions and other clients' stay unnamed.
    const QString about = sessionId.isEmpty() ? json::text(json::path(message, {"params", "sessionId"})) : QString();
    const QString aboutTarget = json::text(json::path(message, {"params", "targetInfo", "targetId"}));
    for (auto it = _clients.begin(); it != _clients.end(); ++it) {
        // An event on session S goes to the client that owns S. One that names no session at all
        // passes both tests and goes to every client.
        if (!sessionId.isEmpty() && !it.value().contains(sessionId)) continue;
        if (!about.isEmpty() && !it.value().contains(about) &&
            (aboutTarget.isEmpty() || !_attaching.value(it.key()).contains(aboutTarget)))
            continue;
        // A session attached inside a client's own session is that client's too.
        if (!sessionId.isEmpty() && json::text(message, "method") == QLatin1String("Target.attachedToTarget"))
            if (const QString child = json::text(json::path(message, {"params", "sessionId"})); !child.isEmpty()) it.value().insert(child);
        it.key()->sendTextMessage(QString::fromUtf8(text));
    }
}

} // namespace qh::platform::browser
