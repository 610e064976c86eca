#include "server/tools/outside_account_tools.h"

#include "platform/json_fields.h"
#include "server/avatars/avatar_account_endpoints.h"

namespace qh::server {

namespace {

Reply outsideAnswer(Json result) { return Reply::json(Json{{"success", true}, {"result", {{"success", true}, {"data", std::move(result)}}}}); }
Reply outsideRefusal(const QString &error) { return Reply::json(Json{{"success", false}, {"error", toStd(error)}}); }

Json outsideArguments(const Request &r) {
    const auto body = r.jsonObject();
    const Json *arguments = body ? json::object(json::member(*body, "arguments")) : nullptr;
    return arguments ? *arguments : Json::object();
}

// The caller's own avatar, from the call's avatar_id; empty when it is not theirs.
std::optional<QString> outsideOwnAvatar(ServerContext *ctx, const Request &r) {
    const auto body = r.jsonObject();
    const QString avatarId = body ? json::string(*body, "avatar_id").trimmed() : QString();
    if (avatarId.isEmpty() || !AvatarAccountEndpoints::ownsAvatar(*ctx, r.uid, avatarId)) return std::nullopt;
    return avatarId;
}

const QString kOutsideNoAccounts = QStringLiteral("No accounts are connected on this computer.");

QCoro::Task<Reply> outsideConnectors(Request r) {
    const Json arguments = outsideArguments(r);
    const QString action = json::string(arguments, "action").trimmed();
    if (action == QLatin1String("list"))
        co_return outsideAnswer(Json{{"connectors", Json::array()}, {"count", 0}, {"note", toStd(kOutsideNoAccounts + QStringLiteral(
            " Calendars and other apps can be linked on this computer as plugins (the plugins tool), not as connectors."))}});
    if (action == QLatin1String("tools") || action == QLatin1String("call")) {
        const QString app = json::string(arguments, "app").trimmed();
        co_return outsideRefusal((app.isEmpty() ? QStringLiteral("That account") : "\"" + app.left(80) + "\"") +
                          QStringLiteral(" is not connected: ") + kOutsideNoAccounts);
    }
    co_return Reply::detail(400, QStringLiteral("Say list, tools or call as the action."));
}

QCoro::Task<Reply> outsideSyncAnalytics(ServerContext *ctx, Request r) {
    const auto avatar = outsideOwnAvatar(ctx, r);
    if (!avatar) co_return Reply::detail(403, QStringLiteral("That avatar is not one of yours."));
    co_return outsideAnswer(Json{{"avatar_id", toStd(*avatar)},
                          {"synced", Json::array()},
                          {"platforms", Json::object()},
                          {"note", "No social accounts are connected on this computer, so there is nothing to refresh. "
                                   "Quarnhold's own posts keep their numbers up to date: read them with get_recent_posts."}});
}

QCoro::Task<Reply> outsideAds(ServerContext *ctx, Request r) {
    const auto avatar = outsideOwnAvatar(ctx, r);
    if (!avatar) co_return Reply::detail(403, QStringLiteral("That avatar is not one of yours."));
    const QString action = json::string(outsideArguments(r), "action").trimmed();
    if (action.isEmpty()) co_return Reply::detail(400, QStringLiteral("Name the action."));
    if (action == QLatin1String("status") || action == QLatin1String("account") || action == QLatin1String("connect"))
        co_return outsideAnswer(Json{{"avatar_id", toStd(*avatar)},
                              {"connected", false},
                              {"accounts", Json::array()},
                              {"note", "No ad accounts are connected on this computer, and none can be connected here: "
                                       "ads need the ad platforms' own sign-in, which this computer's server does not offer."}});
    co_return outsideRefusal("No ad account is connected on this computer, so \"" + action.left(40) +
                      "\" cannot run. Nothing was created or changed.");
}

} // namespace

void OutsideAccountTools::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("POST", "/api/agent/tools/connectors/execute", Access::Person, [](Request r) { return outsideConnectors(std::move(r)); });
    routes.add("POST", "/api/agent/tools/sync_social_analytics/execute", Access::Person,
               [ctx](Request r) { return outsideSyncAnalytics(ctx, std::move(r)); });
    routes.add("POST", "/api/agent/tools/ads_management/execute", Access::Person, [ctx](Request r) { return outsideAds(ctx, std::move(r)); });
}

} // namespace qh::server
