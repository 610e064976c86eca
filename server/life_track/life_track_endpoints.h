#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The life track's routes: the person's sharing level and what it asks of a device, point
// uploads, and the places map's days, places, corrections and names, all computed here from
// the points the person's devices stored.
class LifeTrackEndpoints {
public:
    LifeTrackEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
