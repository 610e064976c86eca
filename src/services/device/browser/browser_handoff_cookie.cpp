#include "services/device/browser/browser_handoff_cookie.h"

#include "platform/json_fields.h"

namespace qh {

std::optional<BrowserHandoff> BrowserHandoff::fromResponse(const Json &value) {
    if (!value.is_object()) return std::nullopt;
    const auto textOf = [&](std::string_view key) { return json::text(value, key).trimmed(); };
    BrowserHandoff handoff{textOf("code"), textOf("nonce"), textOf("cookie")};
    if (handoff.code.isEmpty()) return std::nullopt;
    return handoff;
}

} // namespace qh
