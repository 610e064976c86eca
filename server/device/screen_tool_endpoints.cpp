#include "server/device/screen_tool_endpoints.h"

#include "platform/json_fields.h"
#include "server/device/device_roster.h"

namespace qh::server {

namespace {

Json success(Json result) { return Json{{"success", true}, {"result", std::move(result)}}; }
Json failure(const QString &error) { return Json{{"success", false}, {"error", toStd(error)}}; }

QCoro::Task<Reply> relay(ServerContext *context, QString tool, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("Send the tool call as a JSON object."));
    const Json *args = json::present(*body, "arguments");
    if (args && !args->is_object()) co_return Reply::detail(400, QStringLiteral("The tool's arguments must be a JSON object."));
    const QString selector = json::text(json::member(*body, "device")).trimmed();
    if (selector.isEmpty()) co_return Reply::json(failure(QStringLiteral("Say which computer's screen to use.")));

    std::shared_ptr<DeviceRoster> roster = DeviceRoster::of(*context);
    const Json devices = roster->devicesOf(r.uid);
    const Json *device = ScreenToolEndpoints::selected(devices, selector);
    if (!device) {
        co_return Reply::json(failure(QStringLiteral("\"%1\" is offline: it is not connected to Quarnhold right now.").arg(selector)));
    }
    const QString deviceId = json::string(*device, "id");
    Json frame{{"type", "tool_request"}, {"tool", toStd(tool)}, {"args", args ? *args : Json::object()}};
    auto asking = roster->ask(r.uid, std::move(frame), ScreenToolEndpoints::RelayLimit, deviceId);
    const std::vector<DeviceAnswer> answers = co_await std::move(asking);
    if (answers.empty()) {
        co_return Reply::json(failure(QStringLiteral("\"%1\" did not answer in time.").arg(json::string(*device, "name"))));
    }
    const Json &answer = answers.front().frame;
    if (!json::isTrue(answer, "ok")) {
        QString error = json::text(json::member(answer, "error"));
        if (error.isEmpty()) error = QStringLiteral("the node refused");
        co_return Reply::json(failure(error));
    }
    const Json *result = json::member(answer, "result");
    co_return Reply::json(success(result && result->is_object() ? *result : Json::object()));
}

} // namespace

Json ScreenToolEndpoints::deviceOf(const Json &entry) {
    const QString id = json::string(entry, "id");
    Json tools = Json::array();
    Json can = Json::array();
    for (const char *key : {"capabilities", "services"}) {
        const Json *list = json::array(json::member(entry, key));
        if (!list) continue;
        for (const Json &item : *list) {
            if (item.is_object() && json::present(item, "kind")) can.push_back(item);
            else if (item.is_string() && !tools.contains(item)) tools.push_back(item);
        }
    }
    Json device{{"id", toStd(id)},
                {"ids", id.isEmpty() ? Json::array() : Json::array({toStd(id)})},
                {"name", json::valueOf(entry, "name")},
                {"platform", json::valueOf(entry, "platform")},
                {"form", json::valueOf(entry, "form")},
                {"version", json::valueOf(entry, "version")},
                {"online", true},
                {"target", json::isTrue(entry, "target")},
                {"capabilities", std::move(tools)},
                {"can", std::move(can)}};
    return device;
}

const Json *ScreenToolEndpoints::selected(const Json &roster, const QString &selector) {
    if (!roster.is_array() || selector.isEmpty()) return nullptr;
    for (const Json &e : roster)
        if (json::string(e, "id") == selector) return &e;
    for (const Json &e : roster)
        if (json::text(json::member(e, "name")) == selector) return &e;
    return nullptr;
}

void ScreenToolEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("POST", "/api/agent/tools/list_devices/execute", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        Json devices = Json::array();
        for (const Json &entry : DeviceRoster::of(*ctx)->devicesOf(r.uid)) devices.push_back(deviceOf(entry));
        const auto count = devices.size();
        co_return Reply::json(success(Json{{"devices", std::move(devices)}, {"count", count}}));
    });
    for (const char *name : {"android_screen_sources", "android_screen_open", "android_screen_answer", "android_screen_close"}) {
        const QString tool = QString::fromLatin1(name);
        routes.add("POST", "/api/agent/tools/" + tool + "/execute", Access::Person,
                   [ctx, tool](Request r) { return relay(ctx, tool, std::move(r)); });
    }
}

} // namespace qh::server
