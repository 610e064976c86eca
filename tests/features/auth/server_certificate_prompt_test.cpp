#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QTemporaryDir>

#include "features/auth/server_certificate_prompt.h"
#include "platform/net/server_trust.h"
#include "platform/registry/navigator.h"
#include "run_task.h"
#include "temp_home.h"
#include "tls_test_server.h"

using namespace qh;
using namespace qh::test;

namespace {

class ServerCertificateAtStart : public ::testing::Test {
protected:
    ~ServerCertificateAtStart() override { QSslConfiguration::setDefaultConfiguration(before); }
    QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QTemporaryDir dir;

    // The prompt the start-up check put on screen, once it is there.
    static ServerCertificatePrompt *shown() {
        auto &modals = platform::Navigator::instance().modals();
        if (!waitUntil([&] { return modals.count() == 1; }, std::chrono::seconds(20))) return nullptr;
        return qobject_cast<ServerCertificatePrompt *>(modals.find(modals.topId())->properties.value("prompt").value<QObject *>());
    }
};

} // namespace

// An app started on a server named by QUARNHOLD_SERVER_ORIGIN whose certificate it never saw asks
// as the sign-in screen does, instead of failing every request unseen; trusting it keeps it.
TEST_F(ServerCertificateAtStart, ANewCertificateIsAskedAboutAndKeptOnYes) {
    const PinTestCertificate made = makePinTestCertificate(dir.path(), "first");
    PinTestTlsServer server(made);
    auto checking = ServerCertificatePrompt::checkAtStart(server.origin());
    ServerCertificatePrompt *prompt = shown();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->firstUse());
    EXPECT_TRUE(prompt->message().contains(made.opensslFingerprint)) << prompt->message().toStdString();
    prompt->accept();
    ASSERT_TRUE(waitUntil([] { return platform::Navigator::instance().modals().count() == 0; }));
    EXPECT_EQ(runTask(platform::net::ServerTrust().probe(server.origin())).state, platform::net::ServerTrust::State::Trusted);
}

TEST_F(ServerCertificateAtStart, AChangedCertificateIsRefusedUntilAccepted) {
    const PinTestCertificate first = makePinTestCertificate(dir.path(), "first");
    const PinTestCertificate second = makePinTestCertificate(dir.path(), "second");
    PinTestTlsServer server(first);
    ASSERT_TRUE(platform::net::ServerTrust().keep(server.origin(), first.certificate));
    server.use(second);
    auto checking = ServerCertificatePrompt::checkAtStart(server.origin());
    ServerCertificatePrompt *prompt = shown();
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(prompt->firstUse());
    EXPECT_TRUE(prompt->message().contains(first.opensslFingerprint));
    EXPECT_TRUE(prompt->message().contains(second.opensslFingerprint));
    prompt->refuse();
    ASSERT_TRUE(waitUntil([] { return platform::Navigator::instance().modals().count() == 0; }));
    EXPECT_EQ(runTask(platform::net::ServerTrust().probe(server.origin())).state, platform::net::ServerTrust::State::Changed);
}
