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
#include "platform/cloud/db/remote_link.h"
#include "platform/net/refused_certificates.h"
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

// A certificate made anew while the app runs: a request and the document stream each say at once
// which server refused them and with what certificate, so the app can name both fingerprints.
TEST_F(ServerTrustTest, ARequestAndTheDocumentStreamTellARefusedCertificateAtOnce) {
    const PinTestCertificate a = makePinTestCertificate(dir.path(), "a");
    const PinTestCertificate b = makePinTestCertificate(dir.path(), "b");
    PinTestTlsServer server(a);
    ServerTrust trust(pins());
    ASSERT_TRUE(trust.keep(server.origin(), a.certificate));
    QList<std::pair<QUrl, QSslCertificate>> told;
    QObject receiver;
    QObject::connect(&RefusedCertificates::instance(), &RefusedCertificates::refused, &receiver,
                     [&](const QUrl &origin, const QSslCertificate &shown) { told.append({origin, shown}); });

    EXPECT_EQ(status(server.origin()), 200);
    EXPECT_TRUE(told.isEmpty()) << "a kept certificate is no refusal";

    server.use(b);
    EXPECT_EQ(status(server.origin()), 0);
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 1; }));
    EXPECT_EQ(told[0].first, server.origin());
    EXPECT_EQ(told[0].second, b.certificate);

    QUrl stream = server.origin();
    stream.setScheme("wss");
    stream.setPath("/cloud/v1/db");
    platform::cloud::RemoteDbSettings settings;
    settings.streamUrl = stream;
    auto link = std::make_shared<platform::cloud::detail::RemoteLink>(settings, platform::cloud::detail::RemoteLink::Callbacks{});
    link->start();
    ASSERT_TRUE(test::waitUntil([&] { return told.size() >= 2; })) << "the stream's handshake told it too";
    link->stop();
    EXPECT_EQ(told[1].first, server.origin()) << told[1].first.toString().toStdString();
    EXPECT_EQ(told[1].second, b.certificate);
}
