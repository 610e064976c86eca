#include "services/avatar/avatar_cover.h"

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

namespace qh {

using platform::cloud::CloudValue;

std::optional<QString> AvatarCover::savedCoverUrl(const platform::cloud::CloudMap *first, const platform::cloud::CloudMap *second) {
    for (const platform::cloud::CloudMap *data : {first, second}) {
        if (!data) continue;
        const CloudValue *cover = data->find(QStringLiteral("coverImageUrl"));
        if (cover && cover->type() == CloudValue::Type::String) {
            const QString url = cover->toString().trimmed();
            if (url.isEmpty()) return std::nullopt;
            return url;
        }
        const CloudValue *older = data->find(QStringLiteral("cover_image_url"));
        if (older && older->type() == CloudValue::Type::String && !older->toString().trimmed().isEmpty())
            return older->toString().trimmed();
    }
    return std::nullopt;
}

} // namespace qh
