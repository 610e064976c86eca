#include "services/chat/turn_stop_result.h"

#include "platform/text/text_forms.h"

namespace qh {

namespace {
QString memberText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    return platform::text::defaultText(*it).trimmed();
}
} // namespace

TurnStopResult TurnStopResult::fromBody(const Json &body) {
    TurnStopResult result;
    result.ok = true;
    if (!body.is_object()) return result;
    const auto cancelled = body.find("cancelled");
    result.cancelled = cancelled != body.end() && cancelled->is_boolean() && cancelled->get<bool>();
    result.state = memberText(body, "state");
    if (result.state.isEmpty()) result.state = result.cancelled ? QStringLiteral("stopped") : QStringLiteral("not_running");
    result.device = memberText(body, "device");
    return result;
}

} // namespace qh
