/*
 * Keeps one instance per socket name and carries the arguments of later launches to it. A launch
 * calls listen(), and forward() when that returns false; the running instance takes the connection
 * in accept() and emits secondLaunch. Both ends share one message form: a 4-byte big-endian
 * length, then a CBOR array of strings.
 */
#include "native/single_instance.h"

#include <QCborArray>
#include <QCborValue>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace qh {

namespace {
// A forwarded launch is small; anything larger is not one of ours.
constexpr qint64 MaxMessage = 1 << 20;
} // namespace

QString SingleInstance::defaultServerName() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + QStringLiteral("/quarnhold-instance");
}

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent), _serverName(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen() {
    if (_server) return true;
    // Listening would replace the socket of a running instance, so ask first.
    {
        QLocalSocket probe;
        probe.connectToServer(_serverName);
        if (probe.waitForConnected(500)) return false;
    }
    // A socket left by a crashed instance answers no one.
    QLocalServer::removeServer(_serverName);
    auto *server = new QLocalServer(this);
    // Only the same user may connect. The option has to be set before listening, when the socket
    // is made.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // After a failure _server stays null, so the program runs without hearing later launches, and
    // another listen() tries again.
    if (!server->listen(_serverName)) {
        // Run all the same rather than refuse to start.
        qDebug().noquote() << "[app] single-instance socket unavailable:" << server->errorString();
        delete server;
        return true;
    }
    _server = server;
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::forward(const QStringList &arguments, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(_serverName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QCborArray list;
    for (const QString &a : arguments) list.append(a);
    const QByteArray payload = QCborValue(list).toCbor();
    QByteArray message;
    // For the single argument "a" the payload is 81 61 61, so the message is 00 00 00 03 81 61 61,
    // seven bytes.
    QDataStream(&message, QIODevice::WriteOnly) << quint32(payload.size());
    message += payload;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Data may come in pieces. Peeking leaves the length in place, so each readyRead
            // starts again from it until the whole message is there.
            const QByteArray buffered = socket->peek(4);
            if (buffered.size() < 4) return;
            quint32 size = 0;
            QDataStream(buffered) >> size;
            if (size > MaxMessage) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(size) + 4) return;
            socket->skip(4);
            // Data that is not a CBOR array gives an empty list, and secondLaunch is still
            // emitted.
            const QCborValue value = QCborValue::fromCbor(socket->read(size));
            socket->disconnectFromServer();
            QStringList arguments;
            for (const QCborValue &item : value.toArray())
                if (item.isString()) arguments.append(item.toString());
            emit secondLaunch(arguments);
        });
    }
}

} // namespace qh
