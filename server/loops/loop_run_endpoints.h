#pragma once
#include "server/route_table.h"
#include "server/server_context.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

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

    // The card's fields when its run completes: a one-off card is done; a repeating one stays
    // "scheduled" with its next occurrence after now.
    static Json completedFields(const Json &card, platform::Timestamp now);

    // Queues a run on every repeating agent card whose time has come (any computer of the
    // person may claim it) and moves the card to its next occurrence; gives how many were
    // queued. The app fires one-off cards itself and leaves repeating ones to the server, so
    // the server's timer calls this.
    static int fireDueRepeats(ServerContext &context, platform::Timestamp now);
};

} // namespace qh::server
