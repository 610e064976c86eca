#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace qh::platform::postgres {

class Connection;

// A connection of its own that LISTENs on channels and hands every NOTIFY to the event loop
// (its socket watched). A lost connection is reported once and not reopened here: its owner
// decides what a gap in the notifications means. A server that leaves a question (sent every
// statement limit) unanswered until the next counts as lost too: a frozen one never closes.
class NotificationListener : public QObject {
    Q_OBJECT
public:
    // Throws Error like Connection.
    explicit NotificationListener(const QString &uri, QObject *parent = nullptr);
    ~NotificationListener() override;

    // channel: a plain identifier (isPlainIdentifier), else Error.
    void listen(const QString &channel);
    // The server process of this listener's own connection.
    int backendPid() const;
    bool isConnected() const;

    // Sends payload to every listener of channel, within conn's transaction if one is open (then
    // delivered at its commit, not at all on rollback).
    static void notify(Connection &conn, const QString &channel, const QString &payload);

signals:
    // senderPid: the server process of the connection that sent it (compare with one's own).
    void notified(const QString &channel, const QString &payload, int senderPid);
    void connectionLost(const QString &why);

private:
    void readNotifications();
    void ping();
    // Waits, within the statement limit, for the answer to a ping still out.
    void settlePing();
    void lose(const QString &why);

    std::unique_ptr<Connection> _conn;
    QSocketNotifier *_notifier = nullptr;
    QTimer *_ping = nullptr;
    bool _pingSent = false;
    QStringList _channels;
    bool _lost = false;
};

} // namespace qh::platform::postgres
