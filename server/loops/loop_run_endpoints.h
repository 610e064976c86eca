#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The run protocol of the person's agent cards, over the card's "run" record: a computer
// claims a queued run (one holder at a time), beats while it works, reports how it ended, and
// may take back a run whose holder stopped beating.
class LoopRunEndpoints {
public:
    LoopRunEndpoints() = delete;

    // A run without a beat for longer than this may be taken back.
    static constexpr std::int64_t ReclaimAfterSeconds = 240;

    static void addRoutes(RouteTable &routes, ServerContext &context);

    // Why this executor may not take the run; empty when it may. The executor's "can" must
    // hold every capability the run requires, and editor work needs "editors".
    static QString refusalFor(const Json &run, const Json &executor);
};

} // namespace qh::server
