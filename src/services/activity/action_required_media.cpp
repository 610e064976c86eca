/*
 * Finds media for review events that have none yet, from two sources: the documents of generation
 * jobs and the messages of recent agent chats. Both passes pick events through isMediaCandidate
 * and merge what they find into the event's widgetConfig. An event that already shows media is
 * passed over, so the pass that runs first wins. The chat scan collects its finds by review id and
 * by execution id, and the review id is tried first when an event is matched. A read that fails
 * yields empty media and leaves the event as it was.
 */
#include <QSet>
#include <QStringList>
#include <vector>
#include "base/cloud/app_cloud.h"
#include "features/requests/request_from.h"
#include "platform/async/when_all.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/registry/process_instance.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/activity/action_required_service.h"

namespace qh {

namespace {

// Nested media is searched this deep and no deeper.
constexpr int kMediaSearchDepth = 6;
// Reviews older than this are never enriched, so they cost no reads.
constexpr qint64 kMediaMaxAgeSeconds = 30LL * 24 * 3600;

// A list keeps its first copy of each text.
void addUnique(QStringList &list, const QString &text) {
    if (!list.contains(text)) list << text;
}

// "createdAt" as a time; numbers and anything unreadable are of unknown age.
std::optional<QDateTime> mediaEventCreatedAt(const Json &event) {
    const Json *value = json::member(event, "createdAt");
    if (!value || value->is_number()) return std::nullopt;
    return RequestFrom::date(value);
}

// An empty thumbnail is left out rather than stored, so merging this into a config does not
// overwrite a thumbnail already there.
Json mediaMap(const QString &url, const QString &type, const QString &thumbnail) {
    Json media = Json::object();
    media["media_url"] = toStd(url);
    media["media_type"] = toStd(type);
    if (!thumbnail.isEmpty()) media["thumbnail_url"] = toStd(thumbnail);
    return media;
}

// Decides whether a later find may take over an entry. An image gives way to video or music, and
// an entry without a type gives way to one that has a type; a stored video or music entry stays.
bool replacesMediaType(const QString &oldType, const QString &newType) {
    if (oldType == QLatin1String("image")) return newType == QLatin1String("video") || newType == QLatin1String("music");
    return oldType.isEmpty() && !newType.isEmpty();
}

// Only fills a blank; a thumbnail that is already there stays.
void keepThumbnailOrTake(Json &entry, const QString &thumbnail) {
    if (thumbnail.isEmpty()) return;
    if (json::text(entry, "thumbnail_url").trimmed().isEmpty()) entry["thumbnail_url"] = toStd(thumbnail);
}

// The first find for a review creates the entry. A later one replaces URL and type together if its
// type ranks higher, and otherwise can add only a missing thumbnail. After an image a.png, a video
// b.mp4 takes the entry over, and the image's thumbnail stays if the video brings none.
void addChatMediaCandidate(QHash<QString, Json> &byReviewId, const QString &reviewId, const QString &url, const QString &typeIn,
                           const QString &thumbnail) {
    if (reviewId.isEmpty() || url.isEmpty()) return;
    const QString type = typeIn.trimmed().toLower();
    auto found = byReviewId.find(reviewId);
    if (found == byReviewId.end()) {
        byReviewId.insert(reviewId, mediaMap(url, type, thumbnail));
        return;
    }
    Json &entry = *found;
    if (replacesMediaType(json::text(entry, "media_type"), type)) {
        entry["media_url"] = toStd(url);
        entry["media_type"] = toStd(type);
        if (!thumbnail.isEmpty()) entry["thumbnail_url"] = toStd(thumbnail);
        return;
    }
    keepThumbnailOrTake(entry, thumbnail);
}

// A new entry keeps its type as given; only a replacement lower-cases it.
void addExecMediaCandidate(QHash<QString, Json> &byExecId, const QString &execId, const QString &url, const QString &type,
                           const QString &thumbnail) {
    if (execId.isEmpty() || url.isEmpty()) return;
    auto found = byExecId.find(execId);
    if (found == byExecId.end()) {
        byExecId.insert(execId, mediaMap(url, type, thumbnail));
        return;
    }
    Json &entry = *found;
    const QString lower = type.toLower();
    // The stored type may be in mixed case, so both sides are lower-cased to compare. A
    // replacement falls through to the thumbnail step below, so an earlier thumbnail is kept here,
    // whereas addChatMediaCandidate lets the replacement's own thumbnail win.
    if (replacesMediaType(json::text(entry, "media_type").toLower(), lower)) {
        entry["media_url"] = toStd(url);
        entry["media_type"] = toStd(lower);
    }
    keepThumbnailOrTake(entry, thumbnail);
}

// The event's "widgetConfig" with the media merged in.
Json configWithMedia(const Json &event, const Json &media) {
    // Works on a copy. A config that is missing or not an object starts out empty, and media
    // values overwrite config values of the same name.
    const Json *config = json::member(event, "widgetConfig");
    Json out = config && config->is_object() ? *config : Json::object();
    for (const auto &[key, value] : media.items()) out[key] = value;
    return out;
}

// Walks one thread from its last message to its first: an upload call claims the generations
// that came before it, and later messages are met first.
void scanOneThread(const QList<Json> &messages, ActionRequiredService::ChatMediaCandidates &found) {
    using S = ActionRequiredService;
    QHash<QString, QString> uploadReviewOf;  // execution id -> review id of the upload that claimed it
    // Execution ids of generation calls met so far in this walk that no upload has claimed yet.
    QStringList openGenerations;
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        QStringList uploadReviewIds;
        QList<Json> messageMedia;
        // An item's own review id comes first, then the one an upload claimed for its execution
        // id. With neither the result is empty, and addChatMediaCandidate ignores it.
        const auto reviewOrClaimed = [&](const QString &reviewId, const QString &execId) {
            return !reviewId.isEmpty() || execId.isEmpty() ? reviewId : uploadReviewOf.value(execId);
        };

        if (const Json *attachments = json::member(*message, "media_attachments"); attachments && attachments->is_array()) {
            for (const Json &attachment : *attachments) {
                if (!attachment.is_object()) continue;
                const Json *metadata = json::member(attachment, "metadata");
                // The search goes through "attachment" before "metadata", so an id found in the
                // attachment wins. Listing metadata again at this level lets the search reach one
                // step deeper into it.
                const Json wrapper{{"attachment", attachment}, {"metadata", metadata && metadata->is_object() ? *metadata : Json::object()}};
                const QString execId = S::findFirstStringByKeys(wrapper, {"execution_id", "executionId"});
                const QString reviewId = S::findFirstStringByKeys(wrapper, {"review_id", "reviewId", "draft_id", "draftId"});
                const QString url = json::firstText(attachment, {"url", "media_url"});
                // Ids without a URL give nothing to show.
                if (url.isEmpty()) continue;
                const QString type = json::firstText(attachment, {"type", "media_type"});
                const QString thumbnail = json::firstText(attachment, {"thumbnail_url", "cover_url", "image_url"});
                addExecMediaCandidate(found.byExecId, execId, url, type, thumbnail);
                addChatMediaCandidate(found.byReviewId, reviewOrClaimed(reviewId, execId), url, type, thumbnail);
            }
        }

        // Messages are walked backwards, but the events within one run in stored order. An upload
        // call is therefore handled before a media_generated event that follows it in the same
        // message, and its claim is already known there.
        if (const Json *events = json::member(*message, "streamingEvents"); events && events->is_array()) {
            for (const Json &event : *events) {
                if (!event.is_object()) continue;
                const QString type = json::text(event, "type");
                if (type == QLatin1String("tool_call")) {
                    const QString tool = json::text(json::firstMember(event, {"tool_name", "toolName"})).toLower();
                    const QString execId = json::text(json::firstMember(event, {"execution_id", "executionId"})).trimmed();
                    if (!execId.isEmpty() && S::looksLikeGenerationTool(tool)) addUnique(openGenerations, execId);
                    // This name contains none of the words looksLikeGenerationTool looks for, so
                    // an upload never adds itself to the open generations.
                    if (tool != QLatin1String("social_media_upload")) continue;
                    const QString reviewId = S::findFirstStringByKeys(event, {"draft_id", "draftId", "review_id", "reviewId"});
                    if (reviewId.isEmpty()) continue;
                    addUnique(uploadReviewIds, reviewId);
                    const QStringList claimed = S::findStringListByKeys(
                        event, {"pending_execution_ids", "pendingExecutionIds", "execution_ids", "executionIds", "execution_id", "executionId"});
                    // Ids named by the upload are claimed as given. Without them it takes all open
                    // generations, and the list is emptied so that the next upload does not claim
                    // the same ones. An id claimed twice keeps the review inserted last.
                    for (const QString &id : claimed.isEmpty() ? openGenerations : claimed) uploadReviewOf.insert(id, reviewId);
                    if (claimed.isEmpty()) openGenerations.clear();
                } else if (type == QLatin1String("media_generated")) {
                    const Json *given = json::member(event, "media");
                    // Anything but an object becomes an empty object, which has no URL and is
                    // skipped below.
                    const Json media = given && given->is_object() ? *given : Json::object();
                    const Json wrapper{{"event", event}, {"media", media}};
                    const QString execId = S::findFirstStringByKeys(wrapper, {"execution_id", "executionId"});
                    const QString reviewId = S::findFirstStringByKeys(wrapper, {"review_id", "reviewId", "draft_id", "draftId"});
                    const QString url = json::firstText(media, {"url", "media_url", "video_url", "audio_url", "image_url"});
                    if (url.isEmpty()) continue;
                    const QString mediaType = json::firstText(media, {"type", "media_type"});
                    const QString thumbnail = json::firstText(media, {"thumbnail_url", "cover_url", "image_url", "generated_image_url"});
                    addExecMediaCandidate(found.byExecId, execId, url, mediaType, thumbnail);
                    // Remembered for the pairing after the loop, which needs no execution id to
                    // link an upload with media.
                    messageMedia << mediaMap(url, mediaType, QString());
                    messageMedia.back()["thumbnail_url"] = toStd(thumbnail);
                    addChatMediaCandidate(found.byReviewId, reviewOrClaimed(reviewId, execId), url, mediaType, thumbnail);
                }
            }
        }

        // An upload in the same message as made media shows that media, a video first.
        if (uploadReviewIds.isEmpty() || messageMedia.isEmpty()) continue;
        // For an image followed by two videos the first video is chosen; without a video, the
        // first item. The pairing runs after the direct matches, so it can fill a gap or replace a
        // weaker type but cannot displace a stored video.
        const Json *chosen = &messageMedia.front();
        for (const Json &m : messageMedia)
            if (json::text(m, "media_type").toLower() == QLatin1String("video")) {
                chosen = &m;
                break;
            }
        const QString url = json::text(*chosen, "media_url").trimmed();
        if (url.isEmpty()) continue;
        for (const QString &reviewId : uploadReviewIds)
            addChatMediaCandidate(found.byReviewId, reviewId, url, json::text(*chosen, "media_type").trimmed(),
                                  json::text(*chosen, "thumbnail_url").trimmed());
    }
}

// An empty object stands for every kind of miss: no database, an unusable id, no document, no
// media in it, or a failed read.
QCoro::Task<Json> generationMediaOf(QString execId) {
    platform::cloud::CloudDb *db = AppCloud::db();
    // An execution id becomes a document id: one path step, never more.
    if (!db || !platform::cloud::detail::ResourcePath::checkId(execId).isEmpty()) co_return Json::object();
    try {
        const platform::cloud::DocumentSnapshot snap = co_await db->doc(QStringLiteral("generation_processes/") + execId).get();
        if (!snap.exists()) co_return Json::object();
        co_return ActionRequiredService::mediaOfGenerationDoc(platform::cloud::toJson(snap.data()));
    } catch (...) {
        // One unreadable job leaves its events as they are; the others still count.
        co_return Json::object();
    }
}

} // namespace

// Looks at the object's own keys before its children, so a "url" at the top wins over one nested
// in an earlier member. Arrays count as a level too: starting from depth 0, values at depths 0 to
// 5 are read and deeper ones are ignored.
QString ActionRequiredService::findFirstStringByKeys(const Json &value, std::initializer_list<std::string_view> keys, int depth) {
    if (value.is_null() || depth >= kMediaSearchDepth) return {};
    if (value.is_object()) {
        if (QString own = json::firstText(value, keys); !own.isEmpty()) return own;
        for (const auto &[key, child] : value.items())
            if (QString found = findFirstStringByKeys(child, keys, depth + 1); !found.isEmpty()) return found;
        return {};
    }
    if (value.is_array())
        for (const Json &child : value)
            if (QString found = findFirstStringByKeys(child, keys, depth + 1); !found.isEmpty()) return found;
    return {};
}

// Returns the first list that has content and does not merge lists from several keys. A single
// string becomes a list of one, and blanks and repeats are dropped: ["a", " a ", "", "b"] gives a
// and b. An empty array does not end the search, which goes on to the next key and then to the
// children.
QStringList ActionRequiredService::findStringListByKeys(const Json &value, std::initializer_list<std::string_view> keys, int depth) {
    if (value.is_null() || depth >= kMediaSearchDepth) return {};
    if (value.is_array()) {
        for (const Json &child : value)
            if (QStringList found = findStringListByKeys(child, keys, depth + 1); !found.isEmpty()) return found;
        return {};
    }
    if (!value.is_object()) return {};
    for (std::string_view key : keys) {
        const Json *v = json::member(value, key);
        if (!v) continue;
        if (v->is_array()) {
            QStringList texts;
            for (const Json &element : *v)
                if (const QString t = json::text(&element).trimmed(); !t.isEmpty()) addUnique(texts, t);
            if (!texts.isEmpty()) return texts;
        } else if (v->is_string()) {
            if (const QString t = json::string(v).trimmed(); !t.isEmpty()) return {t};
        }
    }
    for (const auto &[key, child] : value.items())
        if (QStringList found = findStringListByKeys(child, keys, depth + 1); !found.isEmpty()) return found;
    return {};
}

// Matches parts of names, so "generate_caption" counts because of "generate" although it names no
// medium.
bool ActionRequiredService::looksLikeGenerationTool(const QString &toolName) {
    const QString name = toolName.toLower();
    if (name.isEmpty()) return false;
    for (const char *word : {"image", "video", "music", "audio", "generate"})
        if (name.contains(QLatin1String(word))) return true;
    return false;
}

// Both spellings of the keys count. A non-empty URL list is enough, and its elements are not
// looked at.
bool ActionRequiredService::hasAnyMedia(const Json &event) {
    const Json *config = json::member(event, "widgetConfig");
    if (!config || !config->is_object()) return false;
    if (!json::text(json::firstMember(*config, {"media_url", "mediaUrl"})).trimmed().isEmpty()) return true;
    const Json *urls = json::firstMember(*config, {"media_urls", "mediaUrls"});
    return urls && urls->is_array() && !urls->empty();
}

// An event of unknown age still qualifies. The limit is inclusive: at exactly 30 days, or 2592000
// seconds, the event is still a candidate, and a date in the future passes as well.
bool ActionRequiredService::isMediaCandidate(const Json &event, const QDateTime &now) {
    if (json::text(event, "reviewId").trimmed().isEmpty() || hasAnyMedia(event)) return false;
    const std::optional<QDateTime> created = mediaEventCreatedAt(event);
    return !created || created->secsTo(now) <= kMediaMaxAgeSeconds;
}

// Unlike findStringListByKeys, this gathers from all the key spellings and does not descend into
// children. Ids in the config come before those on the event itself, and that order decides which
// one is tried first when media is looked up.
QStringList ActionRequiredService::pendingExecutionIdsOf(const Json &event) {
    QStringList ids;
    const auto gather = [&ids](const Json &map) {
        for (const char *key : {"pending_execution_ids", "pendingExecutionIds", "execution_ids", "executionIds", "execution_id", "executionId"}) {
            const Json *v = json::member(map, key);
            if (!v) continue;
            if (v->is_array()) {
                for (const Json &element : *v)
                    if (const QString t = element.is_null() ? QString() : json::text(&element).trimmed(); !t.isEmpty()) addUnique(ids, t);
            } else if (v->is_string()) {
                if (const QString t = json::string(v).trimmed(); !t.isEmpty()) addUnique(ids, t);
            }
        }
    };
    if (const Json *config = json::member(event, "widgetConfig"); config && config->is_object()) gather(*config);
    gather(event);
    return ids;
}

// Picks one medium in a fixed order: video, audio, a result of unstated type, then image. A job
// with both a video and a top-level image_url becomes a video, and the image can serve as its
// thumbnail. The thumbnail is read from the top level only, while the URLs may be nested.
Json ActionRequiredService::mediaOfGenerationDoc(const Json &data) {
    const QString video = findFirstStringByKeys(data, {"video_url", "generated_video_url", "rendered_video_url"});
    const QString audio = findFirstStringByKeys(data, {"audio_url", "music_url", "track_url"});
    const QString image = findFirstStringByKeys(data, {"image_url", "generated_image_url"});
    const QString result = findFirstStringByKeys(data, {"result_url", "media_url", "file_url", "url"});
    const QString thumbnail = json::firstText(data, {"thumbnail_url", "cover_url", "image_url", "generated_image_url"});
    if (!video.isEmpty()) return mediaMap(video, QStringLiteral("video"), thumbnail);
    if (!audio.isEmpty()) return mediaMap(audio, QStringLiteral("music"), thumbnail);
    if (!result.isEmpty()) {
        // The type is judged by an extension anywhere in the URL, so "out.MP4?x=1" is a video
        // despite the query. Without a known extension it counts as an image.
        const QString lower = result.toLower();
        QString type = QStringLiteral("image");
        if (lower.contains(QLatin1String(".mp4")) || lower.contains(QLatin1String(".mov"))) type = QStringLiteral("video");
        else if (lower.contains(QLatin1String(".mp3")) || lower.contains(QLatin1String(".wav")) || lower.contains(QLatin1String(".m4a")))
            type = QStringLiteral("music");
        return mediaMap(result, type, thumbnail);
    }
    if (!image.isEmpty()) return mediaMap(image, QStringLiteral("image"), thumbnail);
    return Json::object();
}

// The list is held by reference across the reads and addressed by index, so the caller must keep
// it alive and must not add, remove or reorder events until this finishes.
QCoro::Task<> ActionRequiredService::hydrateEventsFromGenerationProcesses(QList<Json> &events) {
    const QDateTime now = platform::now().toDateTime();
    // Each job is read once however many events wait for it. If event 0 waits for a, and event 2
    // for a and b, order is a, b and positions are a: 0, 2 and b: 2, which makes two reads.
    QStringList order;
    QHash<QString, QList<qsizetype>> positions;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (!isMediaCandidate(events[i], now)) continue;
        for (const QString &id : pendingExecutionIdsOf(events[i])) {
            if (!positions.contains(id)) order << id;
            positions[id] << i;
        }
    }
    if (order.isEmpty()) co_return;

    std::vector<QCoro::Task<Json>> reads;
    reads.reserve(order.size());
    for (const QString &id : order) reads.push_back(generationMediaOf(id));
    // The results are matched to their ids by position, so media[k] has to belong to order[k].
    std::vector<Json> media = co_await platform::whenAll(std::move(reads));

    for (qsizetype k = 0; k < order.size(); ++k) {
        const Json &found = media[static_cast<std::size_t>(k)];
        // A job without media changes nothing, and a later job may still fill the same event.
        if (found.empty()) continue;
        for (const qsizetype i : positions.value(order[k])) {
            Json &event = events[i];
            if (hasAnyMedia(event)) continue;  // an earlier job filled it
            // The job just used is no longer pending. With ids a and b, and media found for a, the
            // config goes on listing b.
            QStringList rest = pendingExecutionIdsOf(event);
            rest.removeAll(order[k]);
            Json config = configWithMedia(event, found);
            if (rest.isEmpty()) {
                config.erase("pending_execution_ids");
                config.erase("pendingExecutionIds");
            } else {
                Json ids = Json::array();
                for (const QString &id : rest) ids.push_back(toStd(id));
                config["pending_execution_ids"] = std::move(ids);
            }
            event["widgetConfig"] = std::move(config);
            event["widgetType"] = "media_preview";
        }
    }
}

// Checks for a candidate first, so the chat threads are not loaded when no event could use them.
// As in the pass above, the caller must keep the list alive until this finishes.
QCoro::Task<> ActionRequiredService::hydrateEventsFromAgentChats(QString uid, QList<Json> &events) {
    const QDateTime now = platform::now().toDateTime();
    const bool anyCandidate = std::any_of(events.cbegin(), events.cend(), [&now](const Json &e) { return isMediaCandidate(e, now); });
    if (!anyCandidate) co_return;
    const ChatMediaCandidates found = co_await loadAgentChatMedia(uid);
    if (found.byExecId.isEmpty() && found.byReviewId.isEmpty()) co_return;
    for (Json &event : events) {
        if (!isMediaCandidate(event, now)) continue;
        // A match by review id is preferred; the execution ids are tried in turn only when that
        // gives nothing, and the first one with media is used.
        Json media = found.byReviewId.value(json::text(event, "reviewId").trimmed());
        if (media.empty())
            for (const QString &id : pendingExecutionIdsOf(event)) {
                media = found.byExecId.value(id);
                if (!media.empty()) break;
            }
        if (media.empty()) continue;
        event["widgetConfig"] = configWithMedia(event, media);
        event["widgetType"] = "media_preview";
    }
}

// The thread reader is optional. Without one, with an empty uid or after a failed read, the result
// is empty and the caller leaves its events alone.
QCoro::Task<ActionRequiredService::ChatMediaCandidates> ActionRequiredService::loadAgentChatMedia(QString uid) {
    const auto reader = platform::Registry::instance().tryFind<RecentThreads>();
    if (!reader || uid.isEmpty()) co_return ChatMediaCandidates{};
    QList<QList<Json>> threads;
    try {
        threads = co_await reader->read(uid, MediaScanThreads);
    } catch (...) {
        co_return ChatMediaCandidates{};
    }
    co_return scanThreadMedia(threads);
}

ActionRequiredService::ChatMediaCandidates ActionRequiredService::scanThreadMedia(const QList<QList<Json>> &threads) {
    // Shared by all threads, so an entry from an earlier thread stays unless a later one brings a
    // type that replaces it.
    ChatMediaCandidates found;
    for (const QList<Json> &thread : threads) {
        try {
            scanOneThread(thread, found);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[ActionRequiredService] thread media scan stopped:" << e.what();
            // Ends the scan for the remaining threads as well, but what was collected up to here
            // is still returned.
            break;
        }
    }
    return found;
}

} // namespace qh
