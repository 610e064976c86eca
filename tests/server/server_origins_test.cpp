// The product server on its own port for computers elsewhere: TLS, the one origin it answers
// to, and WebSocket routes (the device channel among them) behind the same screen.
#include <QFile>
#include <QTcpSocket>
#include <QWebSocket>

#include "office_streams.h"
#include "base/config/env_config.h"
#include "device_channel_client.h"
#include "raw_http_client.h"
#include "server/device/device_channel_server.h"
#include "server/main/server_certificate.h"
#include "server/server_context.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;
using qh::server::ProductServer;
using qh::server::ServerCertificate;

namespace {

// A WebSocket route that echoes, counting who reached it.
struct EchoRoute {
    // Goes up only when the handler runs, so a refused upgrade leaves it unchanged. The tests
    // compare it before and after refusals.
    int opened = 0;
    void addTo(server::RouteTable &routes) {
        routes.addSocket(QStringLiteral("/test/echo"), [this](QWebSocket *socket) {
            ++opened;
            // The socket is also the context object, so the connection ends with it.
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [socket](const QString &text) { socket->sendTextMessage(text); });
            // The handler gets a bare pointer and nothing else here deletes it, so the socket is
            // released on disconnect. deleteLater is used because the signal is still being
            // delivered from that same object.
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
};

// Opens url; the echo of "hello", or empty when the upgrade was refused.
QString echoThrough(const QUrl &url, const std::optional<QSslConfiguration> &tls, const QString &origin = {}) {
    // The constructor argument becomes the Origin header. Left empty, no such header is sent, as
    // with a program that is not a browser.
    QWebSocket socket(origin);
    if (tls) socket.setSslConfiguration(*tls);
    QString heard;
    bool gone = false;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString &text) { heard = text; });
    QObject::connect(&socket, &QWebSocket::disconnected, &socket, [&] { gone = true; });
    // The message is sent from the connected signal because open() returns before the handshake is
    // finished.
    QObject::connect(&socket, &QWebSocket::connected, &socket, [&] { socket.sendTextMessage(QStringLiteral("hello")); });
    socket.open(url);
    // Ends on the echo or on a disconnect, whichever comes first. A refusal gives no echo, so
    // heard is still empty when it is returned.
    waitUntil([&] { return !heard.isEmpty() || gone; });
    return heard;
}

// Replaces the plain server that the base fixture made with one that serves TLS under a fresh
// certificate for 127.0.0.1. Clients in these tests connect with the trusting configuration, since
// a self-signed certificate is not accepted by default.
class ServerOnTls : public ServerFixture {
protected:
    void SetUp() override {
        QString why;
        const std::optional<ServerCertificate::Pem> pem = ServerCertificate::make(QStringLiteral("127.0.0.1"), why);
        ASSERT_TRUE(pem) << why.toStdString();
        const QString folder = TempHome::current()->path();
        writeFile(folder + "/c.pem", pem->certificate);
        writeFile(folder + "/k.pem", pem->key);
        // Goes through the files instead of using the bytes directly, so the server gets its
        // configuration from the same load that reads an operator's certificate and key.
        const std::optional<QSslConfiguration> served = ServerCertificate::load(folder + "/c.pem", folder + "/k.pem", why);
        ASSERT_TRUE(served) << why.toStdString();
        certificate = served->localCertificate();
        trusting = QSslConfiguration::defaultConfiguration();
        // Replaces the whole list of authorities, so a connection made with this configuration
        // succeeds only against this certificate.
        trusting.setCaCertificates({certificate});

        // The old server has to go first. Assigning the new one directly would construct it while
        // the old one still existed on the same data folder.
        server.reset();
        ProductServer::Options options;
        options.dataDirectory = TempHome::current()->appData() + "/server";
        options.cloud = &cloud();
        options.tls = served;
        server = std::make_unique<ProductServer>(options);
        // Routes are added between construction and start(), so the echo is there from the first
        // connection.
        echo.addTo(server->routes());
        start();
    }
    // Returns void because ASSERT_TRUE may only be used in a function that does.
    static void writeFile(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QUrl socketUrl(const QString &path) const {
        QUrl u(server->origin());
        u.setScheme("wss");
        u.setPath(path);
        return u;
    }

    QSslCertificate certificate;
    QSslConfiguration trusting;
    EchoRoute echo;
};

TEST_F(ServerOnTls, ServesHttpsAtItsOriginWithTheCertificatesFingerprint) {
    EXPECT_EQ(server->origin(), QStringLiteral("https://127.0.0.1:%1").arg(server->port()));
    EXPECT_EQ(server->certificateFingerprint(), ProductServer::fingerprintOf(certificate));
    // 95 characters: 32 pairs and the 31 separators between them.
    EXPECT_EQ(server->certificateFingerprint().size(), 32 * 3 - 1);

    const RawHttp https{server->port(), trusting, QStringLiteral("127.0.0.1")};
    const QByteArray host = "127.0.0.1:" + QByteArray::number(server->port());
    const RawHttp::Answer page = https.get("/download", host);
    EXPECT_EQ(page.status, 200) << page.error.toStdString();
    EXPECT_EQ(https.get("/download", "home.example").status, 421);
    // Plain HTTP on the TLS port gets no page.
    EXPECT_NE(RawHttp{server->port()}.get("/download", host).status, 200);
}

TEST_F(ServerOnTls, WebSocketRoutesAreServedOverTlsToProgramsAndTheServersOwnPagesOnly) {
    // No Origin header at all, as a program connects; the next line sends the server's own origin,
    // as its pages do. Both must reach the handler, which makes the count 2.
    EXPECT_EQ(echoThrough(socketUrl("/test/echo"), trusting), "hello");
    EXPECT_EQ(echoThrough(socketUrl("/test/echo"), trusting, server->origin()), "hello");
    EXPECT_EQ(echo.opened, 2);
    EXPECT_EQ(echoThrough(socketUrl("/test/echo"), trusting, QStringLiteral("https://elsewhere.example")), "");
    EXPECT_EQ(echoThrough(socketUrl("/test/echo"), trusting, QStringLiteral("http://127.0.0.1:%1").arg(server->port())), "")
        << "the same host on another scheme is another origin";
    // Still 2, so the two foreign origins were turned away before the route's handler ran, not
    // merely left without an echo.
    EXPECT_EQ(echo.opened, 2);
    EXPECT_EQ(echoThrough(socketUrl("/test/other"), trusting), "");
}

// An office's hundred computers behind one address, over TLS as beyond loopback: each waits
// its turn in the handshake and reaches the present.
TEST_F(ServerOnTls, AHundredStreamsFromOneAddressAllBecomeCurrent) {
    std::vector<QString> tokens;
    // A separate person for each stream, office-0 to office-99. The tokens are collected before
    // any stream opens, because idTokenFor signs people in one after another on the one shared
    // cloud project.
    for (int i = 0; i < 100; ++i) tokens.push_back(idTokenFor(QStringLiteral("office-%1").arg(i)));
    EXPECT_EQ(streamsBecomingCurrent(socketUrl(QStringLiteral("/cloud/v1/db")), tokens, trusting), 100);
}

TEST_F(ServerOnTls, TheDeviceChannelIsOnTheServersOwnPort) {
    const QString ana = idTokenFor("ana");
    // Where an app pointed at this server looks for it.
    const EnvConfig::ScopedOverride pointed(server->origin(), std::nullopt);
    // The override above lasts until the end of the test, so the address an app works out from its
    // configuration can be compared with the server's own origin and path.
    EXPECT_EQ(QUrl(EnvConfig::deviceChannelUrl()), socketUrl(QLatin1String(server::DeviceChannelServer::Path)));
    DeviceChannelClient laptop{QUrl(EnvConfig::deviceChannelUrl())};
    // Has to be set before open(), since the certificate is checked during the handshake.
    laptop.socket.setSslConfiguration(trusting);
    EXPECT_FALSE(laptop.open(QString())) << "no token, no channel";
    ASSERT_TRUE(laptop.open(ana));
    laptop.registerAs("ana", "dev-laptop", "Laptop");
    EXPECT_EQ(laptop.nextRoster(), QStringList{"dev-laptop"});
    // One, not two: the attempt without a token must leave no channel behind.
    EXPECT_EQ(server->deviceChannel().openChannels(), 1);
}

// Uses the server the base fixture made, without TLS, and only adds the echo route before starting
// it.
class ServerOnLoopback : public ServerFixture {
protected:
    void SetUp() override {
        echo.addTo(server->routes());
        start();
    }
    EchoRoute echo;
};

TEST_F(ServerOnLoopback, WebSocketRoutesAreServedOnTheMainPortAfterTheHostAndOriginChecks) {
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/test/echo").arg(server->port()));
    EXPECT_EQ(echoThrough(url, std::nullopt), "hello");
    EXPECT_EQ(echoThrough(url, std::nullopt, QStringLiteral("http://localhost:%1").arg(server->port())), "hello");
    EXPECT_EQ(echoThrough(url, std::nullopt, QStringLiteral("http://attacker.example")), "");
    EXPECT_EQ(echo.opened, 2);

    // The upgrade as a page whose name was rebound to 127.0.0.1 sends it.
    const RawHttp http{server->port()};
    // A fixed key, because the accept value in the reply is computed from it; the same key is sent
    // by hand further down, where that value is compared. Each header ends in a line break so that
    // an Origin line can be appended.
    const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // The wrong Host gives 421. The next request has the right Host and a foreign Origin and gives
    // 403, so the two status codes show which check refused.
    EXPECT_EQ(http.get("/test/echo", "rebound.example:" + QByteArray::number(server->port()), upgrade).status, 421);
    EXPECT_EQ(http.get("/test/echo", "127.0.0.1:" + QByteArray::number(server->port()), upgrade + "Origin: http://attacker.example\r\n").status, 403);
    EXPECT_EQ(echo.opened, 2);
    // An upgrade is never answered by an HTTP route of that path.
    EXPECT_EQ(http.get("/download", "127.0.0.1:" + QByteArray::number(server->port()), upgrade).status, 404);

    // A head that arrives in pieces is handed over whole.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(waitUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    // Cut in the middle of the word Upgrade, so at this point the server can't yet tell whether
    // the request is an upgrade.
    raw.write("GET /test/echo HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server->port()) + "\r\nUpgr");
    // The condition is never true, so this simply lets 50 milliseconds pass. Without the pause
    // both pieces could arrive together and the split would not be tested.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    raw.write("ade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    QByteArray answer;
    EXPECT_TRUE(waitUntil([&] {
        // readAll empties the socket's buffer, so the pieces are added up until the blank line
        // that ends the response head.
        answer += raw.readAll();
        return answer.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 101")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")) << "the accept key of the key sent";
    // Waits instead of comparing at once, because the 101 answer may be seen before the handler
    // has run. Three is the two echoes above plus this connection.
    EXPECT_TRUE(waitUntil([&] { return echo.opened == 3; }));

    // Ordinary requests on the same connection kind still work after the head was looked at.
    EXPECT_EQ(http.get("/download", "127.0.0.1:" + QByteArray::number(server->port())).status, 200);
    EXPECT_EQ(call("GET", "/download").status, 200);
}

TEST_F(ServerOnLoopback, ASocketMessageIsCappedLikeARequestBody) {
    // Only the body limit is changed; the other limits keep their defaults.
    server::HttpLimits small;
    small.maxBodyBytes = 1024;
    server.reset();
    server = std::make_unique<ProductServer>(ProductServer::Options{0, TempHome::current()->appData() + "/server", &cloud(), small});
    // SetUp added the echo to the server that was just dropped. The new one has its own route
    // table and needs it again.
    echo.addTo(server->routes());
    start();
    QWebSocket socket;
    QString heard;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString &text) { heard = text; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/test/echo").arg(server->port())));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // 2048 characters of one byte each, twice the limit of 1024. The server is expected to drop
    // the connection, and the empty heard afterwards shows that the message was not echoed.
    socket.sendTextMessage(QString(2048, QLatin1Char('x')));
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(heard.isEmpty());
}

// Outside the fixtures, since the servers here must fail to start; the test therefore opens and
// shuts down the cloud project itself.
TEST(ProductServerListen, RefusesToListenBeyondLoopbackWithoutTlsOrAnOrigin) {
    auto &cloud = platform::cloud::CloudProject::initializeApp();
    ProductServer::Options options;
    options.cloud = &cloud;
    options.address = QHostAddress(QHostAddress::AnyIPv4);
    ProductServer plain(options);
    EXPECT_FALSE(plain.start());
    EXPECT_TRUE(plain.errorString().contains("without TLS")) << plain.errorString().toStdString();
    // Zero because the refusal comes before a port is taken.
    EXPECT_EQ(plain.port(), 0);

    QString why;
    const auto pem = ServerCertificate::make(QStringLiteral("home.example"), why);
    ASSERT_TRUE(pem);
    QSslConfiguration tls;
    tls.setLocalCertificate(QSslCertificate(pem->certificate));
    // The same options again, still with the address for all IPv4 interfaces. Only TLS is new, so
    // the second refusal has to be about the missing public origin.
    options.tls = tls;
    ProductServer nameless(options);
    EXPECT_FALSE(nameless.start());
    EXPECT_TRUE(nameless.errorString().contains("public origin")) << nameless.errorString().toStdString();
    platform::cloud::CloudProject::shutdown();
}

TEST(ServerOwnOrigin, AcceptsExactlyItsOriginAndTheLoopbackAlias) {
    server::ServerContext publicOne;
    // Capitals on purpose: host names are compared without regard to case, and the rows below use
    // both home.example and HOME.example.
    publicOne.origin = QStringLiteral("https://Home.Example:8787");
    server::ServerContext defaultPort;
    // No port written, so 443 applies for https. A Host of home.example or home.example:443
    // matches, while home.example:80 does not.
    defaultPort.origin = QStringLiteral("https://home.example");
    server::ServerContext loopback;
    loopback.origin = QStringLiteral("http://127.0.0.1:4100");
    server::ServerContext v6;
    v6.origin = QStringLiteral("https://[::1]:8787");
    struct Case {
        const server::ServerContext *context;
        QByteArray host;
        bool own;
    };
    // The port must match as well as the name, so home.example alone is foreign to an origin on
    // 8787. Only the loopback origin has localhost as a second name; the public one does not
    // accept 127.0.0.1. An IPv6 host needs its brackets, and a path, a user name or an empty value
    // is refused.
    const Case hosts[] = {
        {&publicOne, "home.example:8787", true},   {&publicOne, "HOME.example:8787", true},
        {&publicOne, "home.example", false},       {&publicOne, "home.example:8788", false},
        {&publicOne, "127.0.0.1:8787", false},     {&publicOne, "home.example:8787/x", false},
        {&publicOne, "a@home.example:8787", false}, {&publicOne, "", false},
        {&defaultPort, "home.example", true},      {&defaultPort, "home.example:443", true},
        {&defaultPort, "home.example:80", false},  {&loopback, "127.0.0.1:4100", true},
        {&loopback, "localhost:4100", true},       {&loopback, "127.0.0.1", false},
        {&loopback, "evil.example:4100", false},   {&v6, "[::1]:8787", true},
        {&v6, "::1:8787", false},
    };
    for (const Case &c : hosts) EXPECT_EQ(c.context->isOwnHost(c.host), c.own) << c.context->origin.toStdString() << " Host " << c.host.toStdString();

    const std::tuple<const server::ServerContext *, QString, bool> origins[] = {
        {&publicOne, "https://home.example:8787", true}, {&publicOne, "http://home.example:8787", false},
        {&publicOne, "https://home.example:8787/page", false}, {&publicOne, "null", false},
        {&defaultPort, "https://home.example", true},   {&loopback, "http://localhost:4100", true},
        {&loopback, "http://127.0.0.1:4100", true},     {&loopback, "https://127.0.0.1:4100", false},
    };
    for (const auto &[context, origin, own] : origins)
        EXPECT_EQ(context->isOwnOrigin(origin), own) << context->origin.toStdString() << " Origin " << origin.toStdString();
}

} // namespace
