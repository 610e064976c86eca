#pragma once
#include <QObject>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The model proxy: turns forwarded to the model endpoint configured on this computer.
class ModelProxy : public QObject {
    Q_OBJECT
public:
    explicit ModelProxy(ServerContext &context, QObject *parent = nullptr);
    ~ModelProxy() override;

    void addRoutes(RouteTable &routes);

private:
    ServerContext &_context;
};

} // namespace qh::server
