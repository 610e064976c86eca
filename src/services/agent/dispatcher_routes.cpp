/*
 * Hands a call tagged for the video driver to the capabilities object, answers editor handoffs
 * with a fixed failure, and gives an empty optional for other tags.
 */
#include "services/agent/local_tool_dispatcher.h"
#include "platform/json_fields.h"
#include "services/agent/local_tool.h"

namespace qh {

QCoro::Task<std::optional<Json>> LocalToolDispatcher::serverRoute(RunContext context, QString tag, Json arguments,
                                                                  CallHooks hooks) {
    if (tag == route_tag::kVideoDriver) {
        const QString tool = json::text(arguments, "_tool").trimmed();
        // The tool name travels inside the arguments, so it is read first and taken out before
        // they are moved on.
        arguments.erase("_tool");
        auto driving = _capabilities.driveVideoHere(tool, std::move(arguments), hooks.conversationId, hooks.progress);
        co_return co_await std::move(driving);
    }
    co_return std::nullopt;
}

QCoro::Task<Json> LocalToolDispatcher::editorRoute(RunContext, Json, CallHooks) {
    co_return Json{{"success", false}, {"error", "Editor handoffs are not available on this computer."}};
}

} // namespace qh
