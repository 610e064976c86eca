#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The agent's tools over the person's Activity cards: `loops` (the card actions, writing cards
// in the app's stored form) and `sessions` (the runs under way, and a stop that the run's
// next beat hands to the computer running it).
class LoopToolEndpoints {
public:
    LoopToolEndpoints() = delete;

    static void addRoutes(RouteTable &routes, ServerContext &context);

    // One action of the `loops` tool for the person, against the cards as stored now; the
    // tool's answer ({"success", "result"} or {"success": false, "error"}).
    static Json runLoops(ServerContext &context, const QString &uid, const Json &arguments);
    static Json runSessions(ServerContext &context, const QString &uid, const Json &arguments);
};

} // namespace qh::server
