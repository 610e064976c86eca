/*
 * Writes a media card's payload as a JSON map, leaving out absent optional fields instead of
 * writing null.
 */
#include "services/chat/media_attachment.h"

namespace qh {

Json MediaAttachment::toJson() const {
    Json m = Json::object();
    // Tests presence, not content: an optional holding an empty string is still written.
    auto put = [&m](const char *k, const std::optional<QString> &v) {
        if (v) m[k] = v->toStdString();
    };
    m["type"] = type.toStdString();
    m["url"] = url.toStdString();
    put("title", title);
    put("description", description);
    put("thumbnail_url", thumbnailUrl);
    if (duration) m["duration"] = *duration;
    put("execution_id", executionId);
    if (metadata) m["metadata"] = *metadata;
    put("local_path", localPath);
    // False flags are left out, here and for expired.
    if (localOnly) m["local_only"] = true;
    if (expired) m["expired"] = true;
    put("expiredReason", expiredReason);
    if (context) m["context"] = *context;
    return m;
}

} // namespace qh
