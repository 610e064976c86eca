#pragma once
#include <chrono>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The short published videos ("loops") of this computer's database: recommendations for an
// avatar (newest public loops first; there is no similarity model here, so every loop scores
// the same and the type is "recent"), view counting, and the website's public series catalogue
// read from the "series" collection.
class VideoEndpoints {
public:
    VideoEndpoints() = delete;
    static constexpr int DefaultLimit = 10;
    static constexpr int MaxLimit = 50;
    static constexpr int SeriesLimit = 24;
    static constexpr int EpisodeLimit = 50;
    // A person's views of one loop count once within this window.
    static constexpr std::chrono::hours ViewWindow{6};
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
