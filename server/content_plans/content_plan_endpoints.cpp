#include "server/content_plans/content_plan_endpoints.h"

#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/route_table.h"

namespace qh::server {

namespace {

QCoro::Task<Reply> notServedHere(Request r, const char *needed, QString what) {
    const std::optional<Json> body = r.jsonObject();
    if (!body || json::string(*body, needed).trimmed().isEmpty())
        co_return Reply::detail(400, QStringLiteral("The request needs \"%1\".").arg(QString::fromLatin1(needed)));
    if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's content."));
    co_return Reply::detail(501, what);
}

} // namespace

void ContentPlanEndpoints::addRoutes(RouteTable &routes) {
    const QString why = QStringLiteral(" needs the hosted generation service, which this computer does not run.");
    routes.add("POST", "/api/v1/content-plans/generate-from-idea", Access::Person,
               [why](Request r) { return notServedHere(std::move(r), "event_id", QStringLiteral("Making content from an idea") + why); },
               QStringLiteral("no generation service on this computer"));
    routes.add("POST", "/api/v1/content-plans/carousel/slide-info", Access::Person,
               [why](Request r) { return notServedHere(std::move(r), "draft_id", QStringLiteral("Reading carousel slides") + why); },
               QStringLiteral("no generation service on this computer"));
    routes.add("POST", "/api/v1/content-plans/carousel/regenerate-slide", Access::Person,
               [why](Request r) { return notServedHere(std::move(r), "draft_id", QStringLiteral("Making a slide again") + why); },
               QStringLiteral("no generation service on this computer"));
}

} // namespace qh::server
