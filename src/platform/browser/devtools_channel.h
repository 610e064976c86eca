#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <unordered_map>
#include <qcorotask.h>
#include "platform/browser/devtools.h"
#include "platform/json.h"

namespace qh::platform::browser {

// One browser-level DevTools connection that carries every target: commands on a page go
// through a flat session (Target.attachToTarget with flatten, the sessionId on each message),
// attached once per target and forgotten when the target goes. The transport (the pipe the
// browser was started with, or a WebSocket) is the subclass's; messages are whole JSON texts.
class DevToolsChannel : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(std::optional<Json>)>;

    ~DevToolsChannel() override;

    bool isOpen() const { return _open; }

    // The command's "result" (an empty object when it has none). Throws DevToolsError when the
    // channel is closed or no answer comes within the limit, DevToolsRefusal on an "error".
    QCoro::Task<Json> command(QString method, Json params = Json::object(), QString sessionId = {},
                              std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The flat session on the target, attached at first use. Throws as command does.
    QCoro::Task<QString> session(QString targetId);
    // A command on one target, through its session.
    QCoro::Task<Json> targetCommand(QString targetId, QString method, Json params = Json::object(),
                                    std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The targets of that type (every one when empty), from Target.getTargets. Throws as command does.
    QCoro::Task<QList<DevToolsTarget>> targets(QString type = QStringLiteral("page"));

    // Sends a message of someone else's under an id of ours; the reply comes back with its own
    // id restored, or none when the channel closed first. Sessions it attaches are not ours.
    void forward(Json message, Reply reply);
    // A session this channel attached for its own commands.
    bool ownsSession(const QString &sessionId) const;

signals:
    // A message without an id: an event of the browser or of a session.
    void eventReceived(const Json &message);
    void closed();

protected:
    DevToolsChannel();
    // Writes one message; false when the transport is gone.
    virtual bool sendText(const QByteArray &text) = 0;
    // The subclass hands in each whole message it read, and calls closedByPeer once.
    void received(const QByteArray &text);
    void closedByPeer();

private:
    qint64 _send(Json message, Reply reply);

    bool _open = true;
    qint64 _nextId = 1;
    std::unordered_map<qint64, Reply> _waiting;
    QHash<QString, QString> _sessions;  // target id → our session id
};

} // namespace qh::platform::browser
