/*
 * Handles the copying, reading and writing of media cards. Events are shared as const, so a change
 * of context produces a new event. The slide addresses that toJson writes under "metadata" are
 * found again by the second lookup in imageUrlsOf.
 */
#include "services/ai/events/media_generated_event.h"

namespace qh {

std::shared_ptr<const MediaGeneratedEvent> MediaGeneratedEvent::withContext(const Json &newContext) const {
    auto copy = std::make_shared<MediaGeneratedEvent>(*this);
    copy->context = newContext;
    return copy;
}

QStringList MediaGeneratedEvent::imageUrlsOf(const Json &media) {
    QStringList out;
    if (!media.is_object()) return out;
    // A top-level list wins even when it is empty: {"image_urls": [], "metadata": {"image_urls":
    // ["a"]}} gives no entries. The metadata map is consulted only when the top-level value is
    // missing or not a list.
    auto it = media.find("image_urls");
    if (it == media.end() || !it->is_array()) {
        const auto meta = media.find("metadata");
        if (meta == media.end() || !meta->is_object()) return out;
        it = meta->find("image_urls");
        if (it == meta->end() || !it->is_array()) return out;
    }
    // Entries that are not text are skipped, so positions can shift: ["a", null, "b"] gives "a"
    // and "b".
    for (const Json &v : *it)
        if (v.is_string()) out << QString::fromStdString(v.get<std::string>());
    return out;
}

Json MediaGeneratedEvent::toJson() const {
    Json m = Json::object();
    // Absent and empty texts are both left out, so a reader of the map cannot tell one from the
    // other.
    auto nonEmpty = [&m](const char *key, const std::optional<QString> &v) {
        if (v && !v->isEmpty()) m[key] = v->toStdString();
    };
    m["type"] = "media_generated";
    m["media_type"] = mediaType.toStdString();
    m["url"] = url.toStdString();
    nonEmpty("title", title);
    nonEmpty("description", description);
    nonEmpty("cover_url", coverUrl);
    // Tests presence, not value, so a duration of 0 is still written; width and height work the
    // same way.
    if (duration) m["duration"] = *duration;
    nonEmpty("music_id", musicId);
    nonEmpty("execution_id", executionId);
    nonEmpty("review_id", reviewId);
    nonEmpty("scene_list_id", sceneListId);
    nonEmpty("local_path", localPath);
    if (localOnly) m["local_only"] = true;
    if (expired) m["expired"] = true;
    nonEmpty("expiredReason", expiredReason);
    // Only an absent context or an empty object is dropped; a context of another JSON type is
    // written as it is.
    if (context && !(context->is_object() && context->empty())) m["context"] = *context;
    if (width) m["width"] = *width;
    if (height) m["height"] = *height;
    if (!imageUrls.isEmpty()) {
        Json urls = Json::array();
        for (const QString &u : imageUrls) urls.push_back(u.toStdString());
        m["metadata"] = Json{{"image_urls", urls}};
    }
    return m;
}

} // namespace qh
