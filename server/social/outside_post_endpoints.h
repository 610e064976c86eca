#pragma once
#include <QString>

namespace qh::server {

class RouteTable;
struct ServerContext;

// The automation host's confirm-post webhook, served on this computer. Nothing here can post
// to other networks: the request is kept in the person's documents
// (users/{uid}/outside_post_requests) and the answer says it was not posted there.
class OutsidePostEndpoints {
public:
    OutsidePostEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    static QString notPostedMessage();
};

} // namespace qh::server
