#pragma once
#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>
#include "server/route_table.h"
#include "server/server_context.h"

class QTcpSocket;

namespace qh::server {

class DeviceRoster;

// The device channel's server end: a WebSocket endpoint at /ws/device-channel, on a loopback
// port of its own (ws://127.0.0.1:<port>/ws/device-channel, the app's embedded server) and on
// the product server's own port, which is how computers elsewhere reach it. The upgrade must
// name the server's address as its Host, come from no browser page but the server's own, and
// carry the person's ID token; each person's devices register on it, see their own roster as
// "devices" frames and answer the questions the agent endpoints put to them.
class DeviceChannelServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char *Path = "/ws/device-channel";

    explicit DeviceChannelServer(ServerContext &context, QObject *parent = nullptr);
    ~DeviceChannelServer() override;

    bool listen();
    void close();
    // An upgrade the product server already screened (Host, Origin, the person's token), the
    // head still unread in the socket; takes the socket.
    void adopt(QTcpSocket *socket, const QString &uid);
    // Empty until listening.
    QUrl url() const;

    // POST /api/devices/tool-request {"device_id"?, "tool", "args"?, "agent_id"?}: runs a device
    // tool on one of the person's computers (the named one, else the chosen one) and answers
    // its {"ok", "result" | "error"} with "device".
    void addRoutes(RouteTable &routes);
    // How long a computer may take over a tool: a render runs up to 15 minutes.
    static constexpr std::chrono::minutes ToolAnswerLimit{16};

    // Channels open now (upgraded), registered or not.
    int openChannels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace qh::server
