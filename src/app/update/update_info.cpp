/*
 * Builds an UpdateInfo from JSON, or nullopt when version, url or sha256 is absent, not text or
 * blank after trimming.
 */
#include "app/update/update_info.h"

namespace qh {

namespace {
QString member(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
}
} // namespace

std::optional<UpdateInfo> UpdateInfo::fromJson(const Json &map) {
    if (!map.is_object()) return std::nullopt;
    // Lower-cased to match the form UpdateCrypto::sha256OfFile returns; missing notes become empty
    // text and are accepted.
    UpdateInfo info{member(map, "version"), member(map, "url"), member(map, "sha256").toLower(), member(map, "notes")};
    if (info.version.isEmpty() || info.url.isEmpty() || info.sha256.isEmpty()) return std::nullopt;
    return info;
}

} // namespace qh
