#pragma once
#include <QObject>
#include <QUrl>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The device channel's server end: a WebSocket endpoint on its own loopback port (the HTTP
// library cannot upgrade a connection), reached at ws://127.0.0.1:<port>/ws/device-channel.
class DeviceChannelServer : public QObject {
    Q_OBJECT
public:
    explicit DeviceChannelServer(ServerContext &context, QObject *parent = nullptr);
    ~DeviceChannelServer() override;

    bool listen();
    void close();
    // Empty until listening.
    QUrl url() const;

    void addRoutes(RouteTable &routes);

private:
    ServerContext &_context;
};

} // namespace qh::server
