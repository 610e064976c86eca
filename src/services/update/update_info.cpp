/*
 * Turns a JSON object into an UpdateInfo, or null when a required field is empty.
 */
#include "services/update/update_info.h"
#include "platform/json_fields.h"

namespace qh {

std::optional<UpdateInfo> UpdateInfo::fromJson(const Json &map) {
    if (!map.is_object()) return std::nullopt;
    // Positional: all four members are QStrings, so a swapped order would still compile.
    UpdateInfo info{json::string(map, "version").trimmed(), json::string(map, "url").trimmed(), json::string(map, "sha256").trimmed().toLower(), json::string(map, "notes").trimmed()};
    if (info.version.isEmpty() || info.url.isEmpty() || info.sha256.isEmpty()) return std::nullopt;
    return info;
}

} // namespace qh
