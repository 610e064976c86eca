#pragma once
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// Ideas for a new character or scene from the person's own journal entries, written by the
// configured model: the themes found in the entries, then a description for the chosen theme.
// Without a model the routes answer 503 with the setup text.
class JournalIdeaEndpoints {
public:
    JournalIdeaEndpoints() = delete;
    static constexpr int MostThemes = 6;
    static constexpr int MostEntries = 10;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
