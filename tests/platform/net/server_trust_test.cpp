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
#include "platform/net/network.h"
#include <QNetworkAccessManager>
#include "platform/net/server_trust.h"
#include "run_task.h"
#include "tls_test_server.h"

using namespace qh;
using namespace qh::platform::net;
using qh::test::PinTestCertificate;
using qh::test::PinTestTlsServer;
using qh::test::makePinTestCertificate;

namespace {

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
    Network::manager().clearConnectionCache();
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
