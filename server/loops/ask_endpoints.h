#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The person's verdict on an ask card the companion caught: done, later (not now) or not
// useful. "done" closes the card, "not-useful" drops it, "later" keeps it open for next time.
class AskEndpoints {
public:
    AskEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
