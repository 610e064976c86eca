/*
 * Turns stored values of mixed types into text, and reads the current avatar's id from a user
 * document by that rule.
 */
#include "services/avatar/avatar_text.h"

#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/text/text_forms.h"

namespace qh::avatar_text {

using platform::cloud::CloudValue;

QString textForm(const CloudValue &value) {
    if (value.type() == CloudValue::Type::String) return value.toString();
    platform::cloud::CloudJsonForm form;
    form.plain = true;
    return platform::text::defaultText(platform::cloud::toJson(value, form));
}

std::optional<QString> pointerId(const platform::cloud::CloudMap &userData) {
    const CloudValue *current = userData.find(QStringLiteral("currentAvatar"));
    if (!current) return std::nullopt;
    QString id;
    if (current->isMap()) {
        const CloudValue *raw = current->toMap().find(QStringLiteral("id"));
        // An id stored as a number inside the map still counts, since textForm takes any type; a
        // number directly under "currentAvatar" matches neither branch and leaves id empty.
        if (raw && !raw->isNull()) id = textForm(*raw).trimmed();
    } else if (current->type() == CloudValue::Type::String) {
        id = current->toString().trimmed();
    }
    if (id.isEmpty()) return std::nullopt;
    return id;
}

} // namespace qh::avatar_text
