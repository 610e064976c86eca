#include "platform/postgres/notification_listener.h"

#include <libpq-fe.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

#include <poll.h>

#include "platform/postgres/postgres.h"

namespace qh::platform::postgres {

NotificationListener::NotificationListener(const QString &uri, QObject *parent)
    : QObject(parent), _conn(std::make_unique<Connection>(uri)) {
    _notifier = new QSocketNotifier(PQsocket(_conn->handle()), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &NotificationListener::readNotifications);
    // A server that is frozen, or cut off while its computer still answers for the socket, sends
    // nothing and closes nothing: only a question left unanswered tells.
    _ping = new QTimer(this);
    _ping->setInterval(int(std::max<std::int64_t>(_conn->limits().statement.count(), 1000)));
    connect(_ping, &QTimer::timeout, this, &NotificationListener::ping);
    _ping->start();
}

NotificationListener::~NotificationListener() = default;

void NotificationListener::listen(const QString &channel) {
    if (!isPlainIdentifier(channel)) throw Error({}, QStringLiteral("not a channel name: ") + channel);
    if (_channels.contains(channel)) return;
    settlePing();
    if (_lost) throw Error({}, QStringLiteral("the connection for notifications was lost"), Error::Kind::ConnectionLost);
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

void NotificationListener::lose(const QString &why) {
    _lost = true;
    _notifier->setEnabled(false);
    _ping->stop();
    emit connectionLost(why);
}

void NotificationListener::ping() {
    if (_lost) return;
    if (_pingSent) {
        lose(QStringLiteral("no answer within %1 ms").arg(_ping->interval()));
        return;
    }
    PGconn *pg = _conn->handle();
    // Non-blocking: the few bytes go out now or at the socket's next readiness, which libpq's
    // flush at the next call takes care of.
    if (!pg || !PQsendQuery(pg, "SELECT 1") || PQflush(pg) < 0) {
        lose(pg ? QString::fromUtf8(PQerrorMessage(pg)).trimmed() : QStringLiteral("no connection"));
        return;
    }
    _pingSent = true;
}

void NotificationListener::settlePing() {
    // LISTEN is sent only once the connection has no question of its own outstanding.
    const auto deadline = std::chrono::steady_clock::now() + _conn->limits().statement;
    while (_pingSent && !_lost) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            lose(QStringLiteral("no answer within %1 ms").arg(_conn->limits().statement.count()));
            return;
        }
        pollfd p{PQsocket(_conn->handle()), POLLIN, 0};
        ::poll(&p, 1, int(left));
        readNotifications();
    }
}

void NotificationListener::readNotifications() {
    if (_lost) return;
    PGconn *pg = _conn->handle();
    if (!PQconsumeInput(pg) || PQstatus(pg) != CONNECTION_OK) {
        lose(QString::fromUtf8(PQerrorMessage(pg)).trimmed());
        return;
    }
    if (_pingSent) PQflush(pg);
    // The ping's answer, once it is all in.
    while (_pingSent && !PQisBusy(pg)) {
        PGresult *r = PQgetResult(pg);
        if (!r) {
            _pingSent = false;
            break;
        }
        PQclear(r);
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
