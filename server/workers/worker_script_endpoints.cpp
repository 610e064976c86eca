/*
 * Answers the two worker script paths with a 501 and a sentence saying where the script comes
 * from, without reading the request.
 */
#include "server/workers/worker_script_endpoints.h"

#include "server/http_types.h"
#include "server/route_table.h"

namespace qh::server {

namespace {

// Sent to the client as the reply's detail, so it has to make sense to a person.
const QString kExportWorker = QStringLiteral(
    "The background export worker is published and signed with the website, which this computer does not serve.");
const QString kVideoDriver = QStringLiteral(
    "The video driver is published and signed with the website, which this computer does not serve.");

QCoro::Task<Reply> exportWorker(Request) { co_return Reply::detail(501, kExportWorker); }
QCoro::Task<Reply> videoDriver(Request) { co_return Reply::detail(501, kVideoDriver); }

} // namespace

// The handlers capture nothing, so unlike routes that hold a server context they put no demand on
// another object's lifetime.
void WorkerScriptEndpoints::addRoutes(RouteTable &routes) {
    routes.add("GET", "/studio/tools/export-worker.mjs", Access::Public, exportWorker,
               QStringLiteral("the signed worker comes with the website"));
    routes.add("GET", "/tools/video-driver.mjs", Access::Public, videoDriver,
               QStringLiteral("the signed worker comes with the website"));
}

} // namespace qh::server
