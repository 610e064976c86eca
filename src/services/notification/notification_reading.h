#pragma once
// Shared by the notification readers: strict field reads that fail the whole record, and
// who is signed in.
#include <QString>
#include <optional>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "services/notification/notification_action_model.h"

namespace qh::notification_reading {

inline auto wrong(const char *field, const char *kind) { return json::throwWrongKind<NotificationFormatError>(field, kind); }

// Present text, none when absent or null; throws on another kind.
inline std::optional<QString> optionalText(const Json &map, const char *key) {
    return json::strictString(json::present(map, key), wrong(key, "text"));
}

inline std::optional<QString> signedInUid() { return AppCloud::signedInUid(); }

} // namespace qh::notification_reading
