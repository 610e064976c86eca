#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The public feed over the "quarn_feed_posts" collection: the home timeline as one person sees
// it, likes, shares, the author's delete, reports (which also hide the post from the reporter)
// and blocks (which hide every post of the blocked person).
class FeedEndpoints {
public:
    FeedEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
