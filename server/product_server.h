#pragma once
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <memory>
#include <optional>
#include "server/http_connection.h"
#include "server/route_table.h"
#include "server/server_context.h"
#include "server/tools/page_fetch.h"

namespace qh::server {

class SignInService;
class ModelProxy;
class AgentEndpoints;
class DeviceChannelServer;

// The product server's side: in the app on 127.0.0.1, or as a program of its own for a person's
// several computers (one public origin, TLS beyond loopback). Every connection is read and
// written from the event loop of the thread that made the server, where the cloud layer and
// the handlers live, so no slow or idle client holds a thread, and a request costs no hand-off
// between threads. Every request must name the server's own address in its Host; routes that
// need a person check the bearer ID token before the body is read. WebSocket routes are served
// on the same port after the same screen, and a browser page elsewhere (by Origin) is refused.
class ProductServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // 0: the system picks one.
        quint16 port = 0;
        // Owner-only folder for the server's own files; made when missing.
        QString dataDirectory;
        platform::cloud::CloudProject *cloud = nullptr;
        // What one connection may hold (time, head and body size, idle connections per address).
        HttpLimits limits;
        // How the page fetch learns the addresses of a name; empty: the system's resolver.
        HostResolver resolveHost;
        // Where it listens. Beyond loopback it needs tls and a publicOrigin.
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        // The one origin it answers to ("https://home.example:8787"); empty: its loopback
        // address and localhost at its port.
        QString publicOrigin;
        // Served over TLS with this certificate and key when set.
        std::optional<QSslConfiguration> tls;
        // The device channel on a loopback port of its own as well (the app's embedded server
        // hands that address to the app).
        bool deviceChannelPort = true;
    };

    explicit ProductServer(Options options, QObject *parent = nullptr);
    ~ProductServer() override;  // stops

    // Binds and starts serving; false (with the reason in errorString) when it cannot bind.
    bool start();
    // Stops accepting, ends open streams and joins the server threads. Idempotent.
    void stop();

    bool isRunning() const;
    quint16 port() const;
    QString origin() const;
    QString errorString() const;
    // "AB:CD:…" of the certificate served, empty without TLS.
    QString certificateFingerprint() const;
    static QString fingerprintOf(const QSslCertificate &certificate);

    RouteTable &routes();
    ServerContext &context();
    DeviceChannelServer &deviceChannel();

private:
    bool plainLoopback() const;

    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace qh::server
