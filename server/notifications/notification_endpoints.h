#pragma once

namespace qh::server {

class RouteTable;

// Pushes to the person's phone. This computer has no push service to reach a phone with, so
// the agent ping answers 501 with the reason after checking the request; the app then takes
// its "no device could be reached" path.
class NotificationEndpoints {
public:
    NotificationEndpoints() = delete;
    static void addRoutes(RouteTable &routes);
};

} // namespace qh::server
