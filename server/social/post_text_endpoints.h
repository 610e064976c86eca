#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// Rewrites one post of a thread through the configured model: POST
// /social/regenerate-post-text answers {"success": true, "text": …}. No model set up: 503 with
// the setup text; an endpoint that fails or answers nothing usable: 502.
class PostTextEndpoints {
public:
    PostTextEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
