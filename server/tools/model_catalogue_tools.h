#pragma once
#include <QStringList>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// model_guide and video_model_quote, from what the endpoints the person configured list of
// themselves (their /models): which models there are and what each makes. No endpoint here
// makes videos, and the answers say so rather than inventing prices or prompting rules.
class ModelCatalogueTools {
public:
    ModelCatalogueTools() = delete;
    static constexpr int MostListed = 40;
    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
