#pragma once

namespace qh::server {

class RouteTable;

// The account connections of the Connections screen. This server links no outside accounts and
// runs no mail or WhatsApp service: the list is empty, connecting says it is not available yet,
// and the forwarding-address asks answer 501 with the reason, which the screen shows.
class ConnectionEndpoints {
public:
    ConnectionEndpoints() = delete;
    static void addRoutes(RouteTable &routes);
};

} // namespace qh::server
