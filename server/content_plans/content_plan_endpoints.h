#pragma once

namespace qh::server {

class RouteTable;

// Content plans made from ideas and the slides of carousels. Making them takes the
// generation service of the hosted product, which this computer does not run: each route
// checks its request and answers 501 with the reason, and the app takes its failure path.
class ContentPlanEndpoints {
public:
    ContentPlanEndpoints() = delete;
    static void addRoutes(RouteTable &routes);
};

} // namespace qh::server
