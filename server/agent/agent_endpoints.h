#pragma once
#include <QObject>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The agent's other endpoints (steer, cancel, approvals, sessions, …).
class AgentEndpoints : public QObject {
    Q_OBJECT
public:
    explicit AgentEndpoints(ServerContext &context, QObject *parent = nullptr);
    ~AgentEndpoints() override;

    void addRoutes(RouteTable &routes);

private:
    ServerContext &_context;
};

} // namespace qh::server
