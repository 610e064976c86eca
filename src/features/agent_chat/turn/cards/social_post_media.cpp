/*
 * Finds media addresses in loosely shaped JSON, sorts them into video, music or image, and decides
 * how a post's preview and edit button appear. The extraction functions read process results and
 * drafts through urlAt and urlsAt, trying keys in a fixed order where the first usable one wins.
 * The preview functions then work on a Preview value and derive its kind, its labels and its edit
 * action. Nothing is stored between calls, and an empty string stands for "not found" throughout
 * the address lookups.
 */
#include "features/agent_chat/turn/cards/social_post_media.h"

#include <QRegularExpression>
#include <QUrl>
#include "services/requests/action_required_item.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

// Bounds the recursion of extractArtworkUrl: a search begun at depth 0 looks at depths 0 to 5 and
// gives up at 6.
constexpr int ArtworkDepthLimit = 6;

// Makes an absent value and an empty one the same to the callers.
QString configText(const std::optional<QString> &value) { return value.value_or(QString()); }

// Key order is priority. A key whose value is missing, blank or not a string is passed over, and
// the next one is tried.
QString firstUrl(const Json &map, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (QString url = SocialPostMedia::urlAt(map, key); !url.isEmpty()) return url;
    return {};
}

// A key list at the top of a process document, then in its result containers.
QString processUrl(const Json &data, std::initializer_list<std::string_view> keys) {
    // The whole key list is tried at the top before a container is opened, so a top-level
    // generated_video_url beats a video_url inside result. Containers are searched one level deep,
    // in the order listed.
    if (QString url = firstUrl(data, keys); !url.isEmpty()) return url;
    for (const char *container : {"result", "final_output", "output", "media"})
        if (const Json *inner = json::object(json::member(data, container)))
            if (QString url = firstUrl(*inner, keys); !url.isEmpty()) return url;
    return {};
}

// Brings titles and captions into a comparable form. "Sunset  at the Pier ..." loses its case, one
// closing ellipsis and the doubled blank, giving "sunset at the pier"; the last trim removes the
// blank that stood before the dots.
QString captionKey(QString text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    text = text.trimmed().toLower();
    if (text.endsWith(QLatin1String("..."))) text.chop(3);
    else if (text.endsWith(QChar(0x2026))) text.chop(1);
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

} // namespace

QString SocialPostMedia::inferContentType(const ActionRequiredItem &item) {
    const ActionWidgetConfig &c = item.widgetConfig;
    // Approvals are named by their interaction, and the media fields are not consulted.
    if (item.widgetType == ActionWidgetType::interactionApproval) {
        const QString type = configText(c.interactionType).toLower();
        return type.isEmpty() ? QStringLiteral("interaction") : type;
    }
    const QString content = configText(c.contentType);
    // "text" does not settle the matter, since the media fields may say more: content "text" with
    // media "video" becomes "video". Below this line content is either empty or "text".
    if (!content.isEmpty() && content != QLatin1String("text")) return content;
    const QString media = configText(c.mediaType);
    if (media == QLatin1String("video")) return QStringLiteral("video");
    if (media == QLatin1String("music") || media == QLatin1String("audio")) return QStringLiteral("music");
    if (media == QLatin1String("image")) return content.isEmpty() ? QStringLiteral("image") : content;
    // Only a media preview goes on to guess from its address; other widgets without a known media
    // type are text.
    if (item.widgetType != ActionWidgetType::mediaPreview) return QStringLiteral("text");
    const QString url = configText(c.mediaUrl);
    // Searches inside the address instead of at its end, so an extension followed by a query still
    // counts.
    for (const char *ext : {".mp4", ".mov", ".webm"})
        if (url.contains(QLatin1String(ext))) return QStringLiteral("video");
    for (const char *ext : {".mp3", ".aac", ".wav", ".m4a"})
        if (url.contains(QLatin1String(ext))) return QStringLiteral("music");
    // With no telling extension, a missing content type means image, while an explicit "text" is
    // kept.
    return content.isEmpty() ? QStringLiteral("image") : QStringLiteral("text");
}

bool SocialPostMedia::isAudioUrl(const QString &text) {
    // The encoded path: an object name in a storage address keeps its "%2F", so "/music/" is
    // only a real folder of the address.
    const QUrl url(text);
    // Taking the path drops the query, so "/files/Song.MP3?x=1" is tested as "/files/song.mp3" and
    // counts as audio. Text that does not parse, or has no path, is tested as it stands.
    QString path = url.isValid() && !text.isEmpty() ? url.path(QUrl::FullyEncoded) : text;
    if (path.isEmpty()) path = text;
    path = path.toLower();
    for (const char *ext : {".mp3", ".aac", ".wav", ".m4a", ".ogg", ".flac"})
        if (path.endsWith(QLatin1String(ext))) return true;
    return path.contains(QLatin1String("/audio/")) || path.contains(QLatin1String("/music/"));
}

// Requires an absolute http or https address with a host, so relative paths and local files are
// refused. Surrounding blanks are tolerated, which is why carouselSlides trims what it keeps.
bool SocialPostMedia::isValidNetworkUrl(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// A blank title counts as generic too. The prefixes match whatever follows them, while the first
// two phrases must be the whole title.
bool SocialPostMedia::isGenericPostTitle(const QString &title) {
    const QString t = title.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("review post") || t == QLatin1String("action required")) return true;
    for (const char *start : {"video by ", "post by ", "approval required"})
        if (t.startsWith(QLatin1String(start))) return true;
    return false;
}

bool SocialPostMedia::isCaptionStart(const QString &title, const QString &caption) {
    const QString t = captionKey(title);
    // Titles under 12 characters after normalizing are not compared, since a few common words
    // could begin a caption by chance. "Sunset at the pier…" has 18 left and matches the caption
    // "Sunset at the pier, tonight".
    if (t.size() < 12) return false;
    return captionKey(caption).startsWith(t);
}

QString SocialPostMedia::urlAt(const Json &map, std::string_view key) {
    const Json *v = json::member(map, key);
    // The type test must come first, because get<std::string>() throws on a number or an object.
    if (!v || !v->is_string()) return {};
    return fromStd(v->get<std::string>()).trimmed();
}

QStringList SocialPostMedia::urlsAt(const Json &map, std::string_view key) {
    QStringList out;
    const Json *list = json::array(json::member(map, key));
    if (!list) return out;
    for (const Json &e : *list) {
        // Null and blank entries are left out, so positions in the result can differ from those in
        // the JSON. Order and duplicates are kept.
        const QString t = e.is_null() ? QString() : json::text(&e).trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

QString SocialPostMedia::extractPrimaryMediaUrl(const Json &map) {
    // The neutral media keys come first, then video, audio and image. A map with both a video and
    // an image address therefore yields the video.
    return firstUrl(map, {"media_url", "mediaUrl", "video_url", "videoUrl", "audio_url", "audioUrl", "music_url", "musicUrl",
                          "image_url", "imageUrl"});
}

// Searches depth first in three passes over an object: known artwork keys, then likely containers,
// then every member. Arrays are walked in order. A bare string is not a hit by itself; it has to
// sit under one of the artwork keys.
QString SocialPostMedia::extractArtworkUrl(const Json &value, int depth) {
    if (depth >= ArtworkDepthLimit) return {};
    if (value.is_array()) {
        for (const Json &e : value)
            if (QString hit = extractArtworkUrl(e, depth + 1); !hit.isEmpty()) return hit;
        return {};
    }
    if (!value.is_object()) return {};
    for (const char *key : {"image_url", "cover_url", "artwork_url", "thumbnail_url", "image", "imageUrl", "coverUrl", "artworkUrl",
                            "thumbnailUrl", "generated_image_url", "generatedImageUrl", "temp_image_url", "album_art_url",
                            "albumArtUrl"}) {
        const QString url = urlAt(value, key);
        // An audio file under an image key is skipped and the search goes on.
        if (!url.isEmpty() && !isAudioUrl(url)) return url;
    }
    // Single results are entered before lists of items, so a cover in result is preferred to one
    // in songs.
    for (auto keys : {std::initializer_list<const char *>{"media", "result", "output", "final_output", "finalOutput", "tool_result",
                                                          "toolResult", "payload", "widgetConfig", "widget_config"},
                      std::initializer_list<const char *>{"media_items", "mediaItems", "songs", "tracks", "outputs"}}) {
        for (const char *key : keys)
            if (const Json *inner = json::member(value, key))
                if (QString hit = extractArtworkUrl(*inner, depth + 1); !hit.isEmpty()) return hit;
    }
    // The last resort also reaches objects under keys not listed above. For {"image":
    // {"cover_url": x}} the first pass finds no string under image, and this loop enters it and
    // returns x. Containers already tried are visited again, so the depth limit matters for cost
    // as well.
    for (const auto &[key, inner] : value.items())
        if (QString hit = extractArtworkUrl(inner, depth + 1); !hit.isEmpty()) return hit;
    return {};
}

SocialPostMedia::Resolved SocialPostMedia::extractResolvedMedia(const Json &data, const QString &processId,
                                                                const QString &contentType) {
    const QString video = processUrl(data, {"video_url", "generated_video_url"});
    const QString audio = processUrl(data, {"audio_url", "music_url", "track_url", "file_url"});
    const QString image = processUrl(data, {"image_url", "generated_image_url"});
    const QString generic = processUrl(data, {"result_url", "media_url", "url"});
    // The expected type picks the first candidate. A video post takes its video address or else
    // the generic one, but turns down audio and falls through to the general order below.
    if (contentType == QLatin1String("video")) {
        const QString url = video.isEmpty() ? generic : video;
        if (!url.isEmpty() && !isAudioUrl(url)) return {url, QStringLiteral("video")};
    } else if (contentType == QLatin1String("music")) {
        const QString url = audio.isEmpty() ? generic : audio;
        // An address that does not look like audio is labelled video even for a music post, so the
        // type describes the address and not the wish.
        if (!url.isEmpty()) return {url, isAudioUrl(url) ? QStringLiteral("music") : QStringLiteral("video")};
    }
    // Reached when the expected type gave nothing or is neither video nor music. Specific keys go
    // before the generic address, with video first, then audio, then image.
    if (!video.isEmpty()) return {video, QStringLiteral("video")};
    if (!audio.isEmpty()) return {audio, isAudioUrl(audio) ? QStringLiteral("music") : QStringLiteral("video")};
    if (!image.isEmpty()) return {image, QStringLiteral("image")};
    if (generic.isEmpty()) return {};
    // A generic address is judged by its own form first and by the process id after that.
    // "/files/42" with the id "agent_video_7" shows nothing by itself and becomes video through
    // the id; without such a prefix it ends as image.
    if (isAudioUrl(generic)) return {generic, QStringLiteral("music")};
    const QString lower = generic.toLower();
    if (lower.contains(QLatin1String(".mp4")) || lower.contains(QLatin1String("/video/"))) return {generic, QStringLiteral("video")};
    if (processId.startsWith(QLatin1String("agent_video_"))) return {generic, QStringLiteral("video")};
    if (processId.startsWith(QLatin1String("agent_music_"))) return {generic, QStringLiteral("music")};
    return {generic, QStringLiteral("image")};
}

// Checks a resolved address against the type the post expects. The process id can stand in for a
// mismatched media type: for a video post, "agent_video_7" with a type of "image" is accepted as
// long as the address is not audio. For music the address must then look like audio. Types other
// than these three accept anything.
bool SocialPostMedia::shouldAcceptResolvedMedia(const QString &contentType, const QString &mediaType, const QString &url,
                                                const QString &processId) {
    if (contentType == QLatin1String("video"))
        return mediaType == QLatin1String("video") || (processId.startsWith(QLatin1String("agent_video_")) && !isAudioUrl(url));
    if (contentType == QLatin1String("music"))
        return mediaType == QLatin1String("music") || (processId.startsWith(QLatin1String("agent_music_")) && isAudioUrl(url));
    if (contentType == QLatin1String("image")) return mediaType == QLatin1String("image");
    return true;
}

SocialPostMedia::DraftMedia SocialPostMedia::draftMedia(const Json &draft, const QString &liveContentType,
                                                        const QString &contentType) {
    DraftMedia out;
    const QString content = json::string(draft, "content_type");
    QString video = urlAt(draft, "video_url");
    if (video.isEmpty()) video = urlAt(draft, "videoUrl");
    const QString audio = firstUrl(draft, {"audio_url", "audioUrl", "music_url", "musicUrl"});
    const QString image = firstUrl(draft, {"image_url", "imageUrl"});
    out.slides = urlsAt(draft, "image_urls");
    if (out.slides.isEmpty()) out.slides = urlsAt(draft, "imageUrls");
    out.contentType = content;
    const auto music = QStringLiteral("music");
    const bool isMusic = content == music || liveContentType == music || contentType == music;
    // In a music draft the plain image is the cover. Otherwise, or when that image is missing or
    // is really audio, the whole draft is searched for artwork.
    out.artwork = isMusic && !image.isEmpty() && !isAudioUrl(image) ? image : extractArtworkUrl(draft);
    // Audio goes ahead of video when the draft says music or the address looks like audio. An
    // audio address with neither sign is used further down, only if there is no video.
    if (!audio.isEmpty() && (content == music || isAudioUrl(audio))) {
        out.url = audio;
        out.type = music;
    } else if (!video.isEmpty()) {
        out.url = video;
        out.type = isAudioUrl(video) ? music : QStringLiteral("video");
    } else if (!audio.isEmpty()) {
        out.url = audio;
        out.type = music;
    } else if (!image.isEmpty() && content != music) {
        out.url = image;
        out.type = QStringLiteral("image");
    }
    return out;
}

QStringList SocialPostMedia::pendingExecutionIds(const Json &map) {
    QStringList out;
    const Json *list = json::array(json::member(map, "pending_execution_ids"));
    if (!list) return out;
    for (const Json &e : *list) {
        // Dropping null and blank entries means a list made up of them comes out empty, the same
        // as a missing list.
        const QString id = e.is_null() ? QString() : json::text(&e).trimmed();
        if (!id.isEmpty()) out << id;
    }
    return out;
}

// ---- the preview

QStringList SocialPostMedia::effectiveMediaUrls(const QStringList &resolved, const QStringList &configured, const QString &url) {
    // The first non-empty source is taken whole; resolved and configured addresses are not merged.
    if (!resolved.isEmpty()) return resolved;
    if (!configured.isEmpty()) return configured;
    if (!url.isEmpty()) return {url};
    return {};
}

QString SocialPostMedia::displayTypeForPreview(const QString &effectiveType, const QString &url) {
    // Folds "audio" into "music", so later comparisons need one name. A video whose address is
    // audio is also shown as music; other types pass unchanged.
    if (effectiveType == QLatin1String("music") || effectiveType == QLatin1String("audio")) return QStringLiteral("music");
    if (effectiveType == QLatin1String("video") && isAudioUrl(url)) return QStringLiteral("music");
    return effectiveType;
}

bool SocialPostMedia::mediaIsGenerating(const ActionRequiredItem &item, const QDateTime &now) {
    // Pending ids mean generating regardless of age. Without them the item's age decides: at 14
    // minutes, 840000 ms is under the limit of 900000, while exactly 15 minutes is not. An item
    // with no valid creation time is not generating.
    if (item.widgetConfig.pendingExecutionIds && !item.widgetConfig.pendingExecutionIds->isEmpty()) return true;
    if (!item.createdAt || !item.createdAt->isValid()) return false;
    return item.createdAt->msecsTo(now) < 15LL * 60 * 1000;
}

QString SocialPostMedia::generatingLabel(const QString &kind) {
    if (kind == QLatin1String("video")) return QStringLiteral("Rendering your video…");
    if (kind == QLatin1String("music")) return QStringLiteral("Composing your track…");
    if (kind == QLatin1String("carousel")) return QStringLiteral("Painting your images…");
    // Also the answer for kinds not named above.
    return QStringLiteral("Painting your image…");
}

bool SocialPostMedia::hasMediaToShow(const Preview &p) {
    if (p.contentType == QLatin1String("carousel") && !p.urls.isEmpty()) return true;
    if (!p.url.isEmpty() || !p.thumbnail.isEmpty()) return true;
    // Work in progress counts as something to show even without an address; previewKind then
    // typically gives the placeholder.
    return p.generating;
}

bool SocialPostMedia::showVideoThumbFallback(const Preview &p) {
    // The thumbnail stands in for a video only while the video's own address is missing.
    if (!p.url.isEmpty()) return false;
    return displayTypeForPreview(p.effectiveType, p.url) == QLatin1String("video") && !p.thumbnail.isEmpty();
}

QString SocialPostMedia::previewKind(const Preview &p) {
    // A carousel needs at least two addresses. With one, it goes on to the checks below and is
    // shown as an image if url is set.
    if (p.contentType == QLatin1String("carousel") && p.urls.size() >= 2) return QStringLiteral("carousel");
    const QString kind = displayTypeForPreview(p.effectiveType, p.url);
    if (!p.url.isEmpty()) {
        if (kind == QLatin1String("video")) return QStringLiteral("video");
        if (kind == QLatin1String("music")) return QStringLiteral("music");
        return QStringLiteral("image");
    }
    if (kind == QLatin1String("video") && !p.thumbnail.isEmpty()) return QStringLiteral("videoThumb");
    return QStringLiteral("placeholder");
}

// Invalid addresses are dropped, so the result can be shorter than the input and an index into one
// must not be used on the other.
QStringList SocialPostMedia::carouselSlides(const QStringList &urls) {
    QStringList out;
    for (const QString &u : urls)
        if (isValidNetworkUrl(u)) out << u.trimmed();
    return out;
}

QString SocialPostMedia::editorLabel(const QString &effectiveType) {
    const QString t = effectiveType.trimmed().toLower();
    if (t == QLatin1String("music")) return QStringLiteral("Edit music");
    if (t == QLatin1String("carousel")) return QStringLiteral("Edit slides");
    // Pictures, and types without a label of their own, share this one.
    return QStringLiteral("Edit picture");
}

std::optional<SocialPostMedia::EditAction> SocialPostMedia::editActionFor(const Preview &p, bool isVideoPost,
                                                                          const QString &reviewId, bool hasEditorAddress) {
    // The order of the checks matters: text posts and posts with nothing to show get no action,
    // even when an editor address exists.
    if (p.contentType == QLatin1String("text") || !hasMediaToShow(p)) return std::nullopt;
    // Withholds the action from carousels of two or more, before the video and editor branches are
    // considered.
    if (p.contentType == QLatin1String("carousel") && p.urls.size() >= 2) return std::nullopt;
    if (isVideoPost) {
        // A video action needs something to work from: the address, a thumbnail or a review id.
        // With none of them the post falls through to the editor check.
        if (!p.url.isEmpty() || showVideoThumbFallback(p) || !reviewId.isEmpty())
            return EditAction{QStringLiteral("Edit video"), true};
    }
    if (!hasEditorAddress) return std::nullopt;
    // The flag is false here and true for the video action, which lets the caller tell the two
    // apart.
    return EditAction{editorLabel(p.effectiveType), false};
}

} // namespace qh
