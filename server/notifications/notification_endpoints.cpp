#include "server/notifications/notification_endpoints.h"

#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/route_table.h"

namespace qh::server {

void NotificationEndpoints::addRoutes(RouteTable &routes) {
    routes.add("POST", "/api/v1/notifications/agent-ping", Access::Person, [](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        if (!body || json::string(*body, "title").trimmed().isEmpty() || json::string(*body, "body").trimmed().isEmpty())
            co_return Reply::detail(400, QStringLiteral("A notification needs a title and a body."));
        co_return Reply::detail(501, QStringLiteral("This server cannot push to a phone: no push service is set up on "
                                                    "this computer."));
    }, QStringLiteral("no push service on this computer"));
}

} // namespace qh::server
