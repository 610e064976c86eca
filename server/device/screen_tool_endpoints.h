#pragma once
#include <QString>
#include <chrono>
#include "platform/json.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The person's devices as the agent's "list_devices" tool lists them, and the remote screen
// set-up tools ("android_screen_sources", "_open", "_answer", "_close"), relayed to the named
// device over its channel. A device that is not connected is refused with a readable error.
class ScreenToolEndpoints {
public:
    // The host gathers its connection candidates before it answers an open.
    static constexpr std::chrono::seconds RelayLimit{45};

    static void addRoutes(RouteTable &routes, ServerContext &context);

    // One roster entry as "list_devices" gives it: its ids, name, platform, the tool names it
    // offers under "capabilities" and its described capabilities (objects with a "kind") under "can".
    static Json deviceOf(const Json &rosterEntry);
    // The roster entry that the selector names: by device id first, else by device name.
    static const Json *selected(const Json &roster, const QString &selector);
};

} // namespace qh::server
