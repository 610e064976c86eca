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
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

namespace {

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

DevToolsRelay::DevToolsRelay(DevToolsChannel &channel, QByteArray token, QObject *parent)
    : QObject(parent), _channel(channel),
      _server(new QWebSocketServer(QStringLiteral("quarnhold-devtools"), QWebSocketServer::NonSecureMode, this)),
      _token(std::move(token)) {
    connect(_server, &QWebSocketServer::newConnection, this, &DevToolsRelay::_accept);
    connect(&_channel, &DevToolsChannel::eventReceived, this, [this](const Json &message) {
        _toClients(dumpJson(message), json::text(message, "sessionId"));
    });
    connect(&_channel, &DevToolsChannel::closed, this, [this] {
        for (QWebSocket *client : _clients.keys()) client->close();
    });
    _server->listen(QHostAddress::LocalHost, 0);
}

DevToolsRelay::~DevToolsRelay() {
    for (QWebSocket *client : _clients.keys()) {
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
    return !_token.isEmpty() && given.size() == _token.size() && CRYPTO_memcmp(given.constData(), _token.constData(), size_t(_token.size())) == 0;
}

void DevToolsRelay::_accept() {
    while (QWebSocket *client = _server->nextPendingConnection()) {
        if (!_authorised(client->request().rawHeader(DevToolsSocket::tokenHeader)) || !_channel.isOpen()) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated);
            client->deleteLater();
            continue;
        }
        client->setParent(this);
        client->setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
        _clients.insert(client, {});
        connect(client, &QWebSocket::textMessageReceived, this, [this, client](const QString &text) { _fromClient(client, text); });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            _clients.remove(client);
            client->deleteLater();
        });
    }
}

void DevToolsRelay::_fromClient(QWebSocket *client, const QString &text) {
    Json message = parseJson(text.toUtf8());
    const Json *id = json::member(message, "id");
    if (!message.is_object() || !id || !id->is_number_integer() || json::text(message, "method").isEmpty()) return;
    const QString sessionId = json::text(message, "sessionId");
    if (!sessionId.isEmpty() && !_clients.value(client).contains(sessionId)) {
        client->sendTextMessage(QString::fromUtf8(errorReply(*id, "Session with given id not found.")));
        return;
    }
    if (opensLocalFile(message)) {
        client->sendTextMessage(QString::fromUtf8(errorReply(*id, "Local files are not opened in the agent browser.")));
        return;
    }
    const bool attaches = json::text(message, "method") == QLatin1String("Target.attachToTarget");
    QPointer<QWebSocket> to(client);
    const Json clientId = *id;
    _channel.forward(std::move(message), [this, to, attaches, clientId](std::optional<Json> reply) {
        if (!to || !_clients.contains(to.data())) return;
        if (!reply) {
            to->sendTextMessage(QString::fromUtf8(errorReply(clientId, "The browser closed.")));
            return;
        }
        if (attaches)
            if (const QString session = json::text(json::path(*reply, {"result", "sessionId"})); !session.isEmpty())
                _clients[to.data()].insert(session);
        to->sendTextMessage(QString::fromUtf8(dumpJson(*reply)));
    });
}

void DevToolsRelay::_toClients(const QByteArray &text, const QString &sessionId) {
    if (!sessionId.isEmpty() && _channel.ownsSession(sessionId)) return;
    const Json message = sessionId.isEmpty() ? Json() : parseJson(text);
    for (auto it = _clients.begin(); it != _clients.end(); ++it) {
        if (!sessionId.isEmpty() && !it.value().contains(sessionId)) continue;
        // A session attached inside a client's own session is that client's too.
        if (!sessionId.isEmpty() && json::text(message, "method") == QLatin1String("Target.attachedToTarget"))
            if (const QString child = json::text(json::path(message, {"params", "sessionId"})); !child.isEmpty()) it.value().insert(child);
        it.key()->sendTextMessage(QString::fromUtf8(text));
    }
}

} // namespace qh::platform::browser
