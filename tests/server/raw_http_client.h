#pragma once
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <optional>
#include "run_task.h"

namespace qh::test {

// One HTTP/1.1 request over a socket of its own, plain or TLS, with the Host and headers the
// test chooses: what a client elsewhere (or a page that lies about its name) would send.
struct RawHttp {
    struct Answer {
        int status = 0;
        QByteArray head;
        QByteArray body;
        // Why no answer came (TLS refused, connection refused).
        QString error;
        QSslCertificate peer;
    };

    quint16 port = 0;
    // TLS when set: these settings, checked against verifyName.
    std::optional<QSslConfiguration> tls;
    QString verifyName;
    // Accepts the certificate whose SHA-256 ("AB:CD:…") is this, whatever the checks said.
    QString pinnedFingerprint;
    // Which of the server's addresses to connect to.
    QString address = QStringLiteral("127.0.0.1");

    Answer get(const QByteArray &path, const QByteArray &host, const QByteArray &headers = {}) const {
        return send("GET", path, host, headers);
    }

    // `headers` as lines, each ending in CRLF.
    Answer send(const QByteArray &method, const QByteArray &path, const QByteArray &host, const QByteArray &headers,
                const QByteArray &body = {}) const {
        Answer answer;
        QSslSocket socket;
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&](const QList<QSslError> &errors) {
            const QString seen = QString::fromLatin1(socket.peerCertificate().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
            if (!pinnedFingerprint.isEmpty() && seen == pinnedFingerprint) socket.ignoreSslErrors();
            else if (!errors.isEmpty()) answer.error = errors.first().errorString();
        });
        QByteArray in;
        bool gone = false;
        QObject::connect(&socket, &QSslSocket::readyRead, &socket, [&] { in += socket.readAll(); });
        QObject::connect(&socket, &QSslSocket::disconnected, &socket, [&] { gone = true; });
        QObject::connect(&socket, &QSslSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError && answer.error.isEmpty()) answer.error = socket.errorString();
            gone = true;
        });
        if (tls) {
            socket.setSslConfiguration(*tls);
            socket.connectToHostEncrypted(address, port, verifyName);
            waitUntil([&] { return socket.isEncrypted() || gone; });
        } else {
            socket.connectToHost(address, port);
            waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || gone; });
        }
        if (gone || socket.state() != QAbstractSocket::ConnectedState) {
            if (answer.error.isEmpty()) answer.error = QStringLiteral("not connected");
            return answer;
        }
        answer.peer = socket.peerCertificate();
        socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n" + headers + "\r\n" + body);
        waitUntil([&] { return gone; }, std::chrono::seconds(20));
        in += socket.readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        answer.head = in.left(end);
        answer.body = end < 0 ? QByteArray() : in.mid(end + 4);
        answer.status = in.startsWith("HTTP/1.1 ") ? in.mid(9, 3).toInt() : 0;
        return answer;
    }
};

} // namespace qh::test
