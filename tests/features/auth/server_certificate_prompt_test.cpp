/*
 * Drives the prompt about a server's certificate against a real local TLS server whose certificate
 * can be swapped while it runs. A test makes certificates in a temporary folder, provokes the
 * question through the start-up check or through a refused request under a watch, picks the prompt
 * off the navigator's modals and answers it. The outcome is then read from a fresh trust probe or
 * from the status of a further request. Where a certificate must count as changed, the first one
 * has to be kept before the server switches to the second.
 */
#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QTemporaryDir>

#include "features/auth/server_certificate_prompt.h"
#include "features/auth/server_certificate_watch.h"
#include "platform/net/http.h"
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
    // The default TLS configuration belongs to the whole process, so a change made during a test
    // would reach the tests after it. The copy taken when the fixture was built is put back here.
    ~ServerCertificateAtStart() override { QSslConfiguration::setDefaultConfiguration(before); }
    QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QTemporaryDir dir;

    // The prompt the start-up check put on screen, once it is there.
    static ServerCertificatePrompt *shown() {
        // Waits up to 20 seconds for exactly one open modal and gives null on a timeout, so
        // callers assert the result before using it. A modal left over from an earlier step would
        // satisfy the wait too early.
        auto &modals = platform::Navigator::instance().modals();
        if (!waitUntil([&] { return modals.count() == 1; }, std::chrono::seconds(20))) return nullptr;
        // The modal carries its prompt as a plain QObject in the "prompt" property; the cast gives
        // null if the object is of another type.
        return qobject_cast<ServerCertificatePrompt *>(modals.find(modals.topId())->properties.value("prompt").value<QObject *>());
    }
};

} // namespace

// An app started on a server named by QUARNHOLD_SERVER_ORIGIN whose certificate it never saw asks
// as the sign-in screen does, instead of failing every request unseen; trusting it keeps it.
TEST_F(ServerCertificateAtStart, ANewCertificateIsAskedAboutAndKeptOnYes) {
    const PinTestCertificate made = makePinTestCertificate(dir.path(), "first");
    PinTestTlsServer server(made);
    // The task is held in a local and not run to its end, because the test itself has to answer
    // the prompt while the check is under way.
    auto checking = ServerCertificatePrompt::check(server.origin());
    ServerCertificatePrompt *prompt = shown();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->firstUse());
    EXPECT_TRUE(prompt->message().contains(made.opensslFingerprint)) << prompt->message().toStdString();
    prompt->accept();
    ASSERT_TRUE(waitUntil([] { return platform::Navigator::instance().modals().count() == 0; }));
    // A newly made ServerTrust gives the verdict, so the answer must have been stored outside the
    // prompt that took it.
    EXPECT_EQ(runTask(platform::net::ServerTrust().probe(server.origin())).state, platform::net::ServerTrust::State::Trusted);
}

TEST_F(ServerCertificateAtStart, AChangedCertificateIsRefusedUntilAccepted) {
    const PinTestCertificate first = makePinTestCertificate(dir.path(), "first");
    const PinTestCertificate second = makePinTestCertificate(dir.path(), "second");
    PinTestTlsServer server(first);
    // With the first certificate kept, the second one counts as a change and not as a first use.
    ASSERT_TRUE(platform::net::ServerTrust().keep(server.origin(), first.certificate));
    server.use(second);
    auto checking = ServerCertificatePrompt::check(server.origin());
    ServerCertificatePrompt *prompt = shown();
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(prompt->firstUse());
    EXPECT_TRUE(prompt->message().contains(first.opensslFingerprint));
    EXPECT_TRUE(prompt->message().contains(second.opensslFingerprint));
    prompt->refuse();
    ASSERT_TRUE(waitUntil([] { return platform::Navigator::instance().modals().count() == 0; }));
    // Refusing leaves the first certificate as the kept one, so the server, still using the
    // second, reads as Changed.
    EXPECT_EQ(runTask(platform::net::ServerTrust().probe(server.origin())).state, platform::net::ServerTrust::State::Changed);
}

// The server's certificate made anew while the app runs: the next refused connection brings the
// start's words with both fingerprints at once. A certificate left refused is not asked about
// again on every retry; another new one is.
TEST_F(ServerCertificateAtStart, ACertificateChangedWhileRunningIsToldAtOnce) {
    const PinTestCertificate first = makePinTestCertificate(dir.path(), "first");
    const PinTestCertificate second = makePinTestCertificate(dir.path(), "second");
    const PinTestCertificate third = makePinTestCertificate(dir.path(), "third");
    PinTestTlsServer server(first);
    ASSERT_TRUE(platform::net::ServerTrust().keep(server.origin(), first.certificate));
    ServerCertificateWatch watch(server.origin());
    const auto request = [&] { return runTask(platform::net::get(server.origin(), std::chrono::seconds(20))).status; };
    EXPECT_EQ(request(), 200);

    server.use(second);
    EXPECT_NE(request(), 200);
    ServerCertificatePrompt *prompt = shown();
    ASSERT_TRUE(prompt) << "said at once, not only as Offline";
    EXPECT_FALSE(prompt->firstUse());
    EXPECT_TRUE(prompt->message().contains(first.opensslFingerprint)) << prompt->message().toStdString();
    EXPECT_TRUE(prompt->message().contains(second.opensslFingerprint)) << prompt->message().toStdString();
    prompt->refuse();
    // The closed prompt must be gone before the next stage, since shown() would otherwise hand
    // back this one when the third certificate is due.
    ASSERT_TRUE(waitUntil([] { return platform::Navigator::instance().modals().count() == 0; }));

    EXPECT_NE(request(), 200) << "still refused";
    server.use(third);
    EXPECT_NE(request(), 200);
    prompt = shown();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->message().contains(third.opensslFingerprint)) << "the refused one was not asked about again: "
                                                                       << prompt->message().toStdString();
    prompt->accept();
    ASSERT_TRUE(waitUntil([] { return platform::Navigator::instance().modals().count() == 0; }));
    EXPECT_EQ(request(), 200) << "accepted, it is trusted from now on";
}
