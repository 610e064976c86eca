/*
 * Reads an attachment's JSON and decides which card shows it and what that card receives. cardFor
 * picks the card from the type, the address and a few flags, while the other methods extract
 * texts, slides or music data. The music readers look in the attachment's "context" object first,
 * and several fall back to the attachment itself or its "metadata". musicInputOf gathers their
 * results into one input for the music card. Values of the wrong type are treated as missing.
 */
#include "features/agent_chat/turn/media/media_bubble.h"

#include <cmath>
#include "features/agent_chat/turn/media/media_urls.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

QString mbText(const Json &map, std::string_view key) {
    const Json *v = json::member(map, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

// Returns an empty object when there is no usable context, so callers can look up keys without
// checking first.
Json mbContext(const Json &attachment) {
    const Json *c = json::member(attachment, "context");
    return c && c->is_object() ? *c : Json::object();
}

// The order of the keys is their priority. A blank value counts as missing and the search moves on
// to the next key.
std::optional<QString> mbFirstText(const Json &map, std::initializer_list<std::string_view> keys) {
    for (const auto k : keys) {
        const QString t = mbText(map, k).trimmed();
        if (!t.isEmpty()) return t;
    }
    return std::nullopt;
}

} // namespace

MediaBubble::Card MediaBubble::cardFor(const Json &attachment, const std::function<bool(const QString &)> &isDelivery) {
    // Expiry comes before the type, so an expired attachment of any kind gets the same card.
    if (json::isTrue(attachment, "expired")) return Card::expired;
    const QString type = mbText(attachment, "type");
    const QString url = mbText(attachment, "url");
    if (type == QLatin1String("image")) {
        const Json *ctx = json::member(attachment, "context");
        // A non-empty context is enough for this card; the address is not looked at. The checks
        // below serve images without one.
        if (ctx && ctx->is_object() && !ctx->empty()) return Card::imageCard;
        if (MediaUrls::isLocalMachineMedia(url)) return Card::localOnlyImage;
        return MediaUrls::isValidNetworkUrl(url) ? Card::image : Card::generic;
    }
    if (type == QLatin1String("music")) return Card::music;
    if (type == QLatin1String("video")) {
        // Delivery is tested before the local checks, so a video that meets both counts as
        // delivered. An empty isDelivery function skips the test.
        if (isDelivery && isDelivery(url)) return Card::deliveredVideo;
        if (json::isTrue(attachment, "local_only") || !mbText(attachment, "local_path").isEmpty()
            || MediaUrls::isLocalMachineMedia(url))
            return Card::localVideo;
        // Unlike an image, a video whose address is unusable still gets its player card and not
        // the generic one.
        return Card::videoPlayer;
    }
    // A carousel needs at least one slide that resolves, otherwise it falls back to the generic
    // card.
    if (type == QLatin1String("carousel")) return carouselSlides(attachment).isEmpty() ? Card::generic : Card::carousel;
    return Card::generic;
}

QString MediaBubble::expiredHeading(const Json &attachment) {
    const QString type = mbText(attachment, "type");
    // Both "music" and "audio" read as "track"; any other type, a missing one included, reads as
    // "image".
    const QString kind = type == QLatin1String("video") ? QStringLiteral("video")
        : type == QLatin1String("music") || type == QLatin1String("audio") ? QStringLiteral("track")
                                                                          : QStringLiteral("image");
    return QStringLiteral("This ") + kind + QStringLiteral(" is no longer available");
}

QString MediaBubble::expiredExplanation(const Json &attachment) {
    const QString title = mbText(attachment, "title").trimmed();
    if (title.isEmpty()) return QStringLiteral("The link expired before it was saved. Ask again to recreate it.");
    return QStringLiteral("The link expired before it was saved. Ask again to recreate \u201C") + title + QStringLiteral("\u201D.");
}

QStringList MediaBubble::carouselSlides(const Json &attachment) {
    QStringList out;
    const Json *meta = json::object(json::member(attachment, "metadata"));
    const Json *urls = meta ? json::array(json::member(*meta, "image_urls")) : nullptr;
    if (!urls) return out;
    for (const Json &v : *urls) {
        if (!v.is_string()) continue;
        const QString s = QString::fromStdString(v.get<std::string>());
        // Resolving serves only as a test here: the slide keeps its address as written, not the
        // resolved form.
        if (MediaUrls::resolveMediaUrl(s)) out << s;
    }
    return out;
}

QStringList MediaBubble::musicTakesOf(const Json &attachment) {
    QStringList takes;
    const Json ctx = mbContext(attachment);
    if (const Json *list = json::array(json::member(ctx, "takes"))) {
        for (const Json &v : *list) {
            if (!v.is_string()) continue;
            const QString t = QString::fromStdString(v.get<std::string>()).trimmed();
            if (!t.isEmpty()) takes << t;
        }
    }
    // Without a usable take in the context, the attachment's own address becomes the single take.
    // With neither, the list is empty.
    if (takes.isEmpty()) {
        const QString url = mbText(attachment, "url").trimmed();
        if (!url.isEmpty()) takes << url;
    }
    return takes;
}

QList<std::optional<qint64>> MediaBubble::musicDurationsOf(const Json &attachment) {
    const qsizetype n = musicTakesOf(attachment).size();
    // Starts with one unset entry per take, so the result has as many entries as musicTakesOf
    // whatever the durations list holds. Three takes with durations [12.9, "x"] give 12, unset,
    // unset.
    QList<std::optional<qint64>> out(n);
    const Json ctx = mbContext(attachment);
    const Json *list = json::array(json::member(ctx, "durations"));
    if (list && !list->empty()) {
        for (qsizetype i = 0; i < n && i < qsizetype(list->size()); ++i) {
            const Json &v = (*list)[size_t(i)];
            if (v.is_number() && std::isfinite(v.get<double>())) out[i] = qint64(std::trunc(v.get<double>()));
        }
    } else if (n > 0) {
        if (const auto d = json::optInt(attachment, "duration")) out[0] = *d;
    }
    return out;
}

int MediaBubble::musicTakeIndexOf(const Json &attachment) {
    const Json ctx = mbContext(attachment);
    const Json *v = json::member(ctx, "takeIndex");
    qint64 i = v && v->is_number() && std::isfinite(v->get<double>()) ? qint64(std::trunc(v->get<double>())) : 0;
    const qsizetype n = musicTakesOf(attachment).size();
    // Must come before the clamp, whose upper bound would be -1 and so below its lower bound.
    if (n == 0) return 0;
    // Keeps the index inside the takes: with three takes, 5 becomes 2 and -1 becomes 0. A missing
    // or non-numeric index has already become 0.
    return int(std::clamp<qint64>(i, 0, n - 1));
}

std::optional<QString> MediaBubble::musicIdOf(const Json &attachment) {
    // The context wins over the metadata. Each accepts both spellings, but the metadata tries the
    // underscore form first, which matters only when both are present.
    if (auto id = mbFirstText(mbContext(attachment), {"musicId", "music_id"})) return id;
    const Json *meta = json::object(json::member(attachment, "metadata"));
    return meta ? mbFirstText(*meta, {"music_id", "musicId"}) : std::nullopt;
}

std::optional<QString> MediaBubble::musicExecutionIdOf(const Json &attachment) {
    if (auto id = mbFirstText(mbContext(attachment), {"executionId", "execution_id"})) return id;
    // The execution id has one more place to look than the music id: the attachment's top level,
    // between context and metadata.
    if (auto own = mbFirstText(attachment, {"execution_id", "executionId"})) return own;
    const Json *meta = json::object(json::member(attachment, "metadata"));
    return meta ? mbFirstText(*meta, {"execution_id", "executionId"}) : std::nullopt;
}

bool MediaBubble::musicPublishedOf(const Json &attachment) {
    const Json ctx = mbContext(attachment);
    return json::isTrue(ctx, "published") || json::isTrue(ctx, "is_published");
}

std::optional<QString> MediaBubble::ctxString(const Json &attachment, const char *key) {
    const QString t = mbText(mbContext(attachment), key).trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

AgentMusicCardInput MediaBubble::musicInputOf(const Json &attachment) {
    AgentMusicCardInput in;
    in.takes = musicTakesOf(attachment);
    // An unset duration becomes 0 so that durations still line up with takes by index.
    for (const auto &d : musicDurationsOf(attachment)) in.durations << d.value_or(0);
    in.takeIndex = musicTakeIndexOf(attachment);
    in.title = mbText(attachment, "title");
    in.coverUrl = mbText(attachment, "thumbnail_url");
    in.prompt = ctxString(attachment, "prompt").value_or(QString());
    in.style = ctxString(attachment, "style").value_or(QString());
    in.musicId = musicIdOf(attachment).value_or(QString());
    in.executionId = musicExecutionIdOf(attachment).value_or(QString());
    in.published = musicPublishedOf(attachment);
    // mbContext yields an object even when the attachment has none, so this optional always holds
    // a value.
    const std::optional<Json> ctx = mbContext(attachment);
    in.musicIds = MediaUrls::ctxStrings(ctx, "musicIds");
    in.executionIds = MediaUrls::ctxStrings(ctx, "executionIds");
    in.covers = MediaUrls::ctxStrings(ctx, "covers");
    in.publishedIds = MediaUrls::ctxStrings(ctx, "publishedIds");
    in.prompts = MediaUrls::ctxStrings(ctx, "prompts");
    in.styles = MediaUrls::ctxStrings(ctx, "styles");
    in.titles = MediaUrls::ctxStrings(ctx, "titles");
    return in;
}

} // namespace qh
