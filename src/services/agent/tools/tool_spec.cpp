/*
 * Tells device tool tags from the dispatcher's own and builds a spec's provider entry.
 */
#include "services/agent/tools/tool_spec.h"

namespace qh {

bool route_tag::isDeviceTool(const QString &tag) {
    // An empty tag is no device tool. Underscores must stand on both sides: __server__ is a
    // dispatcher tag, __x is not.
    return !tag.isEmpty() && !(tag.startsWith(QLatin1String("__")) && tag.endsWith(QLatin1String("__")));
}

Json ToolSpec::toProviderJson() const {
    Json function = Json::object();
    function["name"] = toStd(name);
    function["description"] = toStd(description);
    function["parameters"] = parameters;
    Json out = Json::object();
    out["type"] = "function";
    out["function"] = std::move(function);
    return out;
}

} // namespace qh
