#pragma once

namespace qh::server {

class RouteTable;

// The recommendation index of published songs. Building it takes the hosted embedding
// service, which this computer does not run: the routes check the request and answer 501,
// and publishing goes on without recommendations.
class MusicEndpoints {
public:
    MusicEndpoints() = delete;
    static void addRoutes(RouteTable &routes);
};

} // namespace qh::server
