#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The characters and scenes recommended to an avatar: other people's public ones, newest
// first ("trending"); the avatar's profile does not shape the list on this computer.
class CharacterRecommendationEndpoints {
public:
    CharacterRecommendationEndpoints() = delete;
    static constexpr int DefaultLimit = 20;
    static constexpr int MaxLimit = 100;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
