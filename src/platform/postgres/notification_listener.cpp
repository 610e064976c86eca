#include "platform/postgres/notification_listener.h"

#include <libpq-fe.h>

#include <QPointer>
#include <QSocketNotifier>

#include "platform/postgres/postgres.h"

namespace qh::platform::postgres {

NotificationListener::NotificationListener(const QString &uri, QObject *parent)
    : QObject(parent), _conn(std::make_unique<Connection>(uri)) {
    _notifier = new QSocketNotifier(PQsocket(_conn->handle()), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &NotificationListener::readNotifications);
}

NotificationListener::~NotificationListener() = default;

void NotificationListener::listen(const QString &channel) {
    if (!isPlainIdentifier(channel)) throw Error({}, QStringLiteral("not a channel name: ") + channel);
    if (_channels.contains(channel)) return;
    // LISTEN takes no parameter: the name is checked above and quoted by libpq.
    const QByteArray sql = "LISTEN " + _conn->quoteIdentifier(channel);
    _conn->exec(sql.constData());
    _channels.append(channel);
    // A notification may have arrived with LISTEN's answer; the socket has nothing left to say.
    readNotifications();
}

int NotificationListener::backendPid() const { return _conn->backendPid(); }

bool NotificationListener::isConnected() const { return !_lost && PQstatus(_conn->handle()) == CONNECTION_OK; }

void NotificationListener::notify(Connection &conn, const QString &channel, const QString &payload) {
    conn.query("SELECT pg_notify($1, $2)", Params::of(channel, payload));
}

void NotificationListener::readNotifications() {
    if (_lost) return;
    PGconn *pg = _conn->handle();
    if (!PQconsumeInput(pg) || PQstatus(pg) != CONNECTION_OK) {
        _lost = true;
        _notifier->setEnabled(false);
        emit connectionLost(QString::fromUtf8(PQerrorMessage(pg)).trimmed());
        return;
    }
    QPointer<NotificationListener> self(this);
    while (PGnotify *n = PQnotifies(pg)) {
        const QString channel = QString::fromUtf8(n->relname);
        const QString payload = QString::fromUtf8(n->extra);
        const int pid = n->be_pid;
        PQfreemem(n);
        emit notified(channel, payload, pid);
        if (!self) return;  // a receiver dropped the listener
    }
}

} // namespace qh::platform::postgres
