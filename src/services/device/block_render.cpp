#include "services/device/block_render.h"
#include "platform/json_fields.h"

namespace qh {

bool BlockRender::isDefault(const Json &entry) {
    const Json *tags = json::member(entry, "tags");
    if (!tags || !tags->is_array()) return false;
    for (const Json &t : *tags) {
        if (t.is_string() && t.get<std::string>() == "quarnhold-default") return true;
    }
    return false;
}

Json BlockRender::rankBlocks(const Json &entries) {
    Json own = Json::array(), defaults = Json::array(), rest = Json::array();
    if (!entries.is_array()) return own;
    for (const Json &e : entries) {
        if (json::string(e, "tier") == QLatin1String("user")) own.push_back(e);
        else if (isDefault(e)) defaults.push_back(e);
        else rest.push_back(e);
    }
    for (Json &e : defaults) own.push_back(std::move(e));
    for (Json &e : rest) own.push_back(std::move(e));
    return own;
}

} // namespace qh
