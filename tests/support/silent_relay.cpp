/*
 * Joins each accepted connection to one of its own towards the target and copies bytes both ways,
 * counting them as they pass. Silence is checked when bytes arrive, so it takes hold of open
 * connections too.
 */
#include "silent_relay.h"

#include <QTcpSocket>

namespace qh::test {

SilentRelay::SilentRelay(quint16 target) : _target(target) {
    _listener.listen(QHostAddress::LocalHost);
    QObject::connect(&_listener, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *in = _listener.nextPendingConnection()) {
            // Being a child of the incoming socket, it is deleted along with it.
            auto *out = new QTcpSocket(in);
            const auto pass = [this](QTcpSocket *from, QTcpSocket *to, qint64 &count) {
                // Bytes not passed stay in the socket's buffer. After speak() they go with the
                // next bytes to arrive, as readAll() takes everything.
                if (_silent || to->state() != QAbstractSocket::ConnectedState) return;
                const QByteArray bytes = from->readAll();
                count += bytes.size();
                to->write(bytes);
            };
            QObject::connect(in, &QTcpSocket::readyRead, in, [this, pass, in, out] { pass(in, out, _toTarget); });
            QObject::connect(out, &QTcpSocket::readyRead, in, [this, pass, in, out] { pass(out, in, _fromTarget); });
            // Sends on what the app wrote before the target was connected, which the state check
            // had held back.
            QObject::connect(out, &QTcpSocket::connected, in, [this, pass, in, out] { pass(in, out, _toTarget); });
            QObject::connect(in, &QTcpSocket::disconnected, in, [in] { in->deleteLater(); });
            out->connectToHost(QHostAddress::LocalHost, _target);
        }
    });
}

QUrl SilentRelay::through(QUrl url) const {
    url.setPort(port());
    return url;
}

} // namespace qh::test
