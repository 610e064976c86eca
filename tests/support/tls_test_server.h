#pragma once
// A TLS server on loopback with a certificate made by OpenSSL as the server program makes its
// own, for the tests of the app's trust in a server.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QUrl>

namespace qh::test {

// A self-signed certificate for 127.0.0.1, made by OpenSSL as a server makes its own.
struct PinTestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString opensslFingerprint;  // as `openssl x509 -fingerprint -sha256` prints it
};

inline PinTestCertificate makePinTestCertificate(const QString &dir, const QString &name, const QString &altName = "IP:127.0.0.1") {
    const QString cert = dir + "/" + name + ".pem", key = dir + "/" + name + ".key";
    QProcess make;
    make.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=quarnhold-server",
                           "-addext", "subjectAltName=" + altName});
    make.waitForFinished(30000);
    EXPECT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    QProcess print;
    print.start("openssl", {"x509", "-in", cert, "-noout", "-fingerprint", "-sha256"});
    print.waitForFinished(30000);
    PinTestCertificate made;
    made.opensslFingerprint = QString::fromLatin1(print.readAllStandardOutput()).trimmed().section('=', 1);
    QFile c(cert), k(key);
    c.open(QIODevice::ReadOnly);
    k.open(QIODevice::ReadOnly);
    made.certificate = QSslCertificate(c.readAll(), QSsl::Pem);
    made.key = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
    return made;
}

// A TLS server on loopback that shows the given certificate and answers any request with 200
// and its body ("ok" unless told otherwise).
class PinTestTlsServer {
public:
    explicit PinTestTlsServer(const PinTestCertificate &made) { use(made); }
    void serve(QByteArray body, QByteArray type) {
        _body = std::move(body);
        _type = std::move(type);
    }
    void use(const PinTestCertificate &made) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(made.certificate);
        config.setPrivateKey(made.key);
        _server.setSslConfiguration(config);
        if (!_server.isListening()) {
            EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
            QObject::connect(&_server, &QSslServer::pendingConnectionAvailable, &_server, [this] {
                while (QTcpSocket *s = _server.nextPendingConnection()) {
                    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                        s->readAll();
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: " + _type + "\r\nContent-Length: " + QByteArray::number(_body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + _body);
                        s->disconnectFromHost();
                    });
                }
            });
        }
    }
    QUrl origin() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(_server.serverPort())); }

private:
    QSslServer _server;
    QByteArray _body = "ok";
    QByteArray _type = "text/plain";
};

} // namespace qh::test
