#pragma once
#include <QObject>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The four device sign-in calls and the page the person confirms a code on.
class SignInService : public QObject {
    Q_OBJECT
public:
    explicit SignInService(ServerContext &context, QObject *parent = nullptr);
    ~SignInService() override;

    void addRoutes(RouteTable &routes);

private:
    ServerContext &_context;
};

} // namespace qh::server
