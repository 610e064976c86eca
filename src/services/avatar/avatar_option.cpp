/*
 * Reduces an avatar document to four trimmed texts and hands them on as JSON. fromDoc only unpacks
 * the id and data, so fromData holds all the rules and gives the same result for either way in.
 */
#include "services/avatar/avatar_option.h"

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_snapshot.h"
#include "services/avatar/avatar_text.h"

namespace qh {

using platform::cloud::CloudMap;

AvatarOption AvatarOption::fromDoc(const platform::cloud::DocumentSnapshot &doc) { return fromData(doc.id(), doc.data()); }

AvatarOption AvatarOption::fromData(const QString &id, const CloudMap &data) {
    // The first present, non-null field wins even when its text is blank.
    auto first = [&data](std::initializer_list<const char *> keys, const QString &fallback) {
        // With "name" stored as blanks and "username" as "Ana", the loop stops at "name" and
        // returns ""; neither "username" nor the id is tried.
        for (const char *key : keys) {
            const auto *value = data.find(QString::fromLatin1(key));
            if (value && !value->isNull()) return avatar_text::textForm(*value).trimmed();
        }
        return fallback.trimmed();
    };
    AvatarOption option;
    option.id = id.trimmed();
    option.name = first({"name", "username"}, id);
    option.imageUrl = first({"imageUrl", "photoUrl"}, QString());
    option.description = first({"description"}, QString());
    return option;
}

Json AvatarOption::toCurrentAvatarMap() const {
    return Json{{"id", id.toStdString()}, {"name", name.toStdString()}, {"imageUrl", imageUrl.toStdString()},
                {"description", description.toStdString()}};
}

} // namespace qh
