#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The music routes: the song maker (SongMaker), and the recommendation index of published
// songs. Building the index takes the hosted embedding service, which this computer does not
// run: those routes check the request and answer 501, and publishing goes on without them.
class MusicEndpoints {
public:
    MusicEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
