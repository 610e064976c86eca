#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QDir>

#include "platform/net/http.h"
#include "platform/net/server_trust.h"
#include "run_task.h"

using namespace qh;
using namespace qh::platform::net;

namespace {

// A self-signed certificate for 127.0.0.1, made by OpenSSL as a server makes its own.
struct PinTestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString opensslFingerprint;  // as `openssl x509 -fingerprint -sha256` prints it
};

PinTestCertificate makePinTestCertificate(const QString &dir, const QString &name, const QString &altName = "IP:127.0.0.1") {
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

// A TLS server on loopback that shows the given certificate and answers any request with 200.
class PinTestTlsServer {
public:
    explicit PinTestTlsServer(const PinTestCertificate &made) { use(made); }
    void use(const PinTestCertificate &made) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(made.certificate);
        config.setPrivateKey(made.key);
        _server.setSslConfiguration(config);
        if (!_server.isListening()) {
            EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
            QObject::connect(&_server, &QSslServer::pendingConnectionAvailable, &_server, [this] {
                while (QTcpSocket *s = _server.nextPendingConnection()) {
                    QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                        s->readAll();
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                        s->disconnectFromHost();
                    });
                }
            });
        }
    }
    QUrl origin() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(_server.serverPort())); }

private:
    QSslServer _server;
};

class ServerTrustTest : public ::testing::Test {
protected:
    ~ServerTrustTest() override { QSslConfiguration::setDefaultConfiguration(before); }
    QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QTemporaryDir dir;
    QString pins() const { return dir.path() + "/trusted-servers"; }
    // The status of a request through the app's ordinary access manager; 0 when TLS refused it.
    int status(const QUrl &url) {
        const Response r = test::runTask(get(url, std::chrono::seconds(20)));
        return r.error == ErrorKind::Tls ? 0 : r.status;
    }
};

} // namespace

TEST_F(ServerTrustTest, TheFirstUseShowsTheFingerprintAndKeepingItLetsEveryRequestThrough) {
    const PinTestCertificate made = makePinTestCertificate(dir.path(), "a");
    PinTestTlsServer server(made);
    ServerTrust trust(pins());
    EXPECT_EQ(status(server.origin()), 0) << "a certificate nothing vouches for is refused";

    const ServerTrust::Probe first = test::runTask(trust.probe(server.origin()));
    ASSERT_EQ(first.state, ServerTrust::State::New);
    // The same words the server prints: comparable character for character.
    EXPECT_EQ(first.fingerprint, made.opensslFingerprint);
    EXPECT_TRUE(ServerTrust::describe(first).contains(made.opensslFingerprint));

    ASSERT_TRUE(trust.keep(server.origin(), first.certificate));
    const QFileInfo kept(QDir(pins()).filePath(QDir(pins()).entryList({"*.pem"}).value(0)));
    EXPECT_EQ(kept.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << "kept owner-only";
    EXPECT_EQ(status(server.origin()), 200);
    EXPECT_EQ(test::runTask(trust.probe(server.origin())).state, ServerTrust::State::Trusted);

    // A later start trusts it again from what was kept, before any request.
    QSslConfiguration::setDefaultConfiguration(before);
    EXPECT_EQ(status(server.origin()), 0);
    ServerTrust(pins()).installKept();
    EXPECT_EQ(status(server.origin()), 200);
}

TEST_F(ServerTrustTest, AChangedCertificateIsRefusedWithBothFingerprintsUntilAcceptedKnowingly) {
    const PinTestCertificate a = makePinTestCertificate(dir.path(), "a");
    const PinTestCertificate b = makePinTestCertificate(dir.path(), "b");
    PinTestTlsServer server(a);
    ServerTrust trust(pins());
    ASSERT_TRUE(trust.keep(server.origin(), test::runTask(trust.probe(server.origin())).certificate));
    ASSERT_EQ(status(server.origin()), 200);

    server.use(b);
    EXPECT_EQ(status(server.origin()), 0) << "the kept certificate is the only one trusted";
    const ServerTrust::Probe changed = test::runTask(trust.probe(server.origin()));
    ASSERT_EQ(changed.state, ServerTrust::State::Changed);
    EXPECT_EQ(changed.keptFingerprint, a.opensslFingerprint);
    EXPECT_EQ(changed.fingerprint, b.opensslFingerprint);
    const QString words = ServerTrust::describe(changed);
    EXPECT_TRUE(words.contains(a.opensslFingerprint) && words.contains(b.opensslFingerprint)) << words.toStdString();

    ASSERT_TRUE(trust.keep(server.origin(), changed.certificate));
    EXPECT_EQ(status(server.origin()), 200);
    EXPECT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(a.certificate))
        << "the replaced certificate is no longer trusted";
    EXPECT_EQ(*trust.kept(server.origin()), b.certificate);
}

TEST_F(ServerTrustTest, WhatCannotBePinnedSaysWhy) {
    PinTestTlsServer elsewhere(makePinTestCertificate(dir.path(), "other", "DNS:elsewhere.test"));
    ServerTrust trust(pins());
    EXPECT_EQ(test::runTask(trust.probe(elsewhere.origin())).state, ServerTrust::State::WrongName);
    EXPECT_EQ(test::runTask(trust.probe(QUrl("http://127.0.0.1:1"))).state, ServerTrust::State::Plain);

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl nobody(QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    const ServerTrust::Probe none = test::runTask(trust.probe(nobody));
    EXPECT_EQ(none.state, ServerTrust::State::Unreachable);
    EXPECT_FALSE(none.error.isEmpty());
}
