#include <gtest/gtest.h>

#include "run_task.h"
#include "server/route_table.h"
#include "server/workers/worker_script_endpoints.h"

using namespace qh;
using namespace qh::server;

namespace {

// The website's signed worker scripts are not served here: both paths answer 501 with a reason
// that the runners pass on, without needing a signed-in person.
TEST(WorkerScriptEndpoints, BothScriptsAnswer501WithTheReason) {
    RouteTable routes;
    WorkerScriptEndpoints::addRoutes(routes);
    for (const char *path : {"/studio/tools/export-worker.mjs", "/tools/video-driver.mjs"}) {
        const auto match = routes.find("GET", QString::fromLatin1(path));
        ASSERT_TRUE(match && match->route) << path;
        EXPECT_EQ(match->route->access, Access::Public);
        Request request;
        request.method = "GET";
        request.path = QString::fromLatin1(path);
        const Reply reply = test::runTask(match->route->handler(request));
        EXPECT_EQ(reply.status, 501);
        const Json body = Json::parse(reply.body.toStdString());
        EXPECT_TRUE(QString::fromStdString(body.value("detail", "")).contains("signed with the website")) << reply.body.toStdString();
    }
}

} // namespace
