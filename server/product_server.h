#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include "server/http_connection.h"
#include "server/route_table.h"
#include "server/server_context.h"
#include "server/tools/page_fetch.h"

namespace qh::server {

class SignInService;
class ModelProxy;
class AgentEndpoints;
class DeviceChannelServer;

// The product server's side, served on this computer, on 127.0.0.1: every connection is read
// and written from the event loop of the thread that made the server (the app's), where the
// cloud layer and the handlers live, so no slow or idle client holds a thread, and a request
// costs no hand-off between threads. Every request must name the server's own address in its
// Host; routes that need a person check the bearer ID token before the body is read.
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

    RouteTable &routes();
    ServerContext &context();
    DeviceChannelServer &deviceChannel();

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace qh::server
