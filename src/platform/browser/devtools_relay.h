#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QWebSocket;
class QWebSocketServer;

namespace qh::platform::browser {

class DevToolsChannel;

// A loopback WebSocket that relays browser-level DevTools messages to the app's own channel
// (the browser's pipe) for the helper programs the app starts. Only a connection that shows
// the relay's token (random per app start, handed to the helper in its environment) is served;
// any other is closed before a message crosses. A client drives only the sessions it attached
// itself, never the app's, and cannot open file:// addresses.
class DevToolsRelay : public QObject {
    Q_OBJECT
public:
    // Listens at once on 127.0.0.1, on a port the system picks; serves holders of the token.
    DevToolsRelay(DevToolsChannel &channel, QByteArray token, QObject *parent = nullptr);
    ~DevToolsRelay() override;

    bool isListening() const;
    // ws://127.0.0.1:<port>/devtools/browser (no secret in it).
    QString address() const;
    // The token a client sends in DevToolsSocket::tokenHeader; never logged.
    QByteArray token() const { return _token; }
    // 64 random hex digits: a secret for a helper the app starts.
    static QByteArray freshToken();

private:
    void _accept();
    void _fromClient(QWebSocket *client, const QString &text);
    void _toClients(const QByteArray &text, const QString &sessionId);
    bool _authorised(const QByteArray &given) const;

    DevToolsChannel &_channel;
    QWebSocketServer *_server;
    QByteArray _token;
    QHash<QWebSocket *, QSet<QString>> _clients;  // a client → the sessions it attached
    QHash<QWebSocket *, QStringList> _attaching;  // a client → targets it is attaching to now
};

} // namespace qh::platform::browser
