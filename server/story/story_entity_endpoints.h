#pragma once

namespace qh::server {

class RouteTable;
struct ServerContext;

// The person's own characters and scenes: who can play them, their fields and their pictures.
// Only the maker may change one; the fields the server keeps (maker, times, likes) stay out
// of reach.
class StoryEntityEndpoints {
public:
    StoryEntityEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // Pictures larger than this are refused before they are stored.
    static constexpr int MaxPictureBytes = 20 * 1024 * 1024;
};

} // namespace qh::server
