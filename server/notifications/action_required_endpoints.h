#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The person's action-required events (users/{uid}/action_required_events): the pending
// list and the answer to one. An answer settles the event document; carrying out what was
// approved (publishing, scheduling) is the work of whoever raised the event, which reads
// the settled document.
class ActionRequiredEndpoints {
public:
    ActionRequiredEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
