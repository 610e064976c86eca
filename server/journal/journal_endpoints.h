#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The journal's routes: the analysis of a new entry through the configured model, the
// consciousness state computed from the person's stored entries, and the status of an
// entry's next moves.
class JournalEndpoints {
public:
    JournalEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
