#pragma once
#include <QStringList>
#include "server/route_table.h"

namespace qh::server {

// The list of agent tools this server serves, which the app reads so that it offers the model
// only those. Worked out from the route table when asked: a tool is served when it has an
// exact POST route of its own (/api/agent/tools/<name>/execute or
// /api/agent/server-tools/<name>/execute) that gives a real answer (no note of why it gives
// none) and whose availability check, if any, says yes now. The {tool} fallback serves nothing.
// History recall and the export worker are read routes, listed by their own names.
class ToolCapabilities {
public:
    ToolCapabilities() = delete;

    static constexpr const char *Path = "/api/agent/tools";
    // Listed as "export_worker" when its route gives a real answer: the app's project export
    // runs that script.
    static constexpr const char *ExportWorkerPath = "/studio/tools/export-worker.mjs";

    // Sorted, each name once.
    static QStringList served(const RouteTable &routes);
    // GET Path, for the signed-in person: {"tools": [names]}. The table must outlive the routes.
    static void addRoutes(RouteTable &routes);
};

} // namespace qh::server
