#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include "platform/media/growing_media_feed.h"
#include "platform/media/media_proxy.h"
#include "platform/media/media_relay.h"
#include "platform/net/http.h"
#include "platform/net/network.h"
#include "platform/net/server_trust.h"
#include <QNetworkAccessManager>
#include "run_task.h"
#include "tls_test_server.h"

using namespace qh;
using namespace qh::platform;

namespace {

class MediaRelayTest : public ::testing::Test {
protected:
    ~MediaRelayTest() override {
        QSslConfiguration::setDefaultConfiguration(before);
        net::Network::manager().clearConnectionCache();
    }
    net::Response fetch(const QUrl &url) { return test::runTask(net::get(url, std::chrono::seconds(20))); }

    QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QTemporaryDir dir;
};

} // namespace

// The player's HTTP stack trusts the system's certificates only: what it is given for a pinned
// server must be a plain loopback address that serves the server's bytes.
TEST_F(MediaRelayTest, APinnedServersMediaReachesThePlayerThroughLoopback) {
    const test::PinTestCertificate made = test::makePinTestCertificate(dir.path(), "server");
    test::PinTestTlsServer server(made);
    ASSERT_TRUE(net::ServerTrust().keep(server.origin(), made.certificate));
    const QUrl song(server.origin().toString() + "/v0/b/songs/o/take1.mp3?alt=media");

    MediaRelay relay;
    const QUrl local = relay.playable(song);
    EXPECT_EQ(local.scheme(), "http");
    EXPECT_EQ(local.host(), "127.0.0.1");
    const net::Response body = fetch(local);
    EXPECT_EQ(body.status, 200);
    EXPECT_EQ(body.body, "ok");
    EXPECT_EQ(relay.playable(song), local) << "the same song is not fetched twice";
}

TEST_F(MediaRelayTest, OtherAddressesPassUnchanged) {
    const test::PinTestCertificate made = test::makePinTestCertificate(dir.path(), "other");
    test::PinTestTlsServer unpinned(made);
    MediaRelay relay;
    for (const QUrl &url : {QUrl("http://127.0.0.1:9/a.mp3"), QUrl(unpinned.origin().toString() + "/a.mp3"),
                            QUrl::fromLocalFile(dir.filePath("a.mp3")), QUrl()})
        EXPECT_EQ(relay.playable(url), url) << url.toString().toStdString();
}

TEST_F(MediaRelayTest, ARelayThatFailedIsMadeAfresh) {
    const test::PinTestCertificate made = test::makePinTestCertificate(dir.path(), "gone");
    QUrl origin;
    {
        test::PinTestTlsServer server(made);
        origin = server.origin();
        ASSERT_TRUE(net::ServerTrust().keep(origin, made.certificate));
    }
    const QUrl song(origin.toString() + "/take.mp3");
    MediaRelay relay;
    const QUrl first = relay.playable(song);
    // The server is gone: the listener is told the body broke off, never handed an empty song.
    const net::Response broken = fetch(first);
    EXPECT_FALSE(broken.isSuccess()) << broken.status << " " << broken.body.size() << " [" << broken.body.left(60).toStdString() << "]";
    EXPECT_NE(relay.playable(song), first);
}

// A source that fails before its first byte is a failed answer, whether it failed before the
// player asked or while the answer waited: never a whole, empty song.
TEST_F(MediaRelayTest, ASourceThatFailsBeforeItsFirstByteIsNoEmptySong) {
    for (const bool early : {true, false}) {
        auto feed = std::make_shared<GrowingMediaFeed>(QByteArray("audio/mpeg"));
        const QUrl local = MediaProxy::shared().add(QUuid::createUuid().toString(QUuid::WithoutBraces), feed);
        if (early) feed->stop(QStringLiteral("connection refused"));
        else QTimer::singleShot(300, [feed] { feed->stop(QStringLiteral("connection refused")); });
        const net::Response answer = fetch(local);
        // A 200 with a cut body reads as a whole empty song to a player that races the cut.
        EXPECT_EQ(answer.status, 502) << (early ? "failed first" : "failed while waiting");
        EXPECT_FALSE(answer.isSuccess());
    }
}
