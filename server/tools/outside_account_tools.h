#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The tools that act on the person's accounts elsewhere (connected apps, social networks' own
// numbers, ad accounts). No such account is linked to this computer's server, and each tool
// says so in its own answer's shape instead of failing.
class OutsideAccountTools {
public:
    OutsideAccountTools() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
