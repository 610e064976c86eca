#pragma once
#include <QString>
#include <optional>

namespace qh::platform::cloud {
class CloudMap;
class CloudValue;
}

// The text rules the avatar services share.
namespace qh::avatar_text {

// A value "turned into text": a string as it is, anything else in its plain text form.
QString textForm(const platform::cloud::CloudValue &value);
// The current avatar id in a user document's data: "currentAvatar" as a map gives its "id"
// (absent counts as empty) as trimmed text; as a text, the trimmed text; anything else, or an
// empty result, gives none.
std::optional<QString> pointerId(const platform::cloud::CloudMap &userData);

} // namespace qh::avatar_text
