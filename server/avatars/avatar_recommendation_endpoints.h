#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// Other people's avatars recommended to one of the caller's avatars: those without a private
// profile, newest first ("recent"). No position is known on this computer, so distance does
// not shape the list and no "distance_km" is sent.
class AvatarRecommendationEndpoints {
public:
    AvatarRecommendationEndpoints() = delete;
    static constexpr int DefaultLimit = 20;
    static constexpr int MaxLimit = 100;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
