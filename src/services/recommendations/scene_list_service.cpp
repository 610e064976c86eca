/*
 * Reads a person's scene lists from the cloud database page by page, and archives one on request.
 * getSceneListsPaginated queries by update time, turns the documents into metadata, filters them,
 * and returns the kept ones with a cursor for the next call. The small readers at the top decide
 * how forgiving a field is: absent and null count as the same, a wrong kind throws
 * SceneListFormatError, and most dates are read leniently. The page reader catches that error and
 * skips the document, so one malformed list doesn't block the others.
 */
#include "services/recommendations/scene_list_service.h"

#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

using cloud::CloudMap;
using cloud::CloudValue;
using Type = CloudValue::Type;

// Folds a stored null into "absent", so the readers below have one case to handle. The pointer is
// into map and is valid only while map is.
const CloudValue *present(const CloudMap &map, const char *key) {
    const CloudValue *v = map.find(QLatin1String(key));
    return v && !v->isNull() ? v : nullptr;
}

[[noreturn]] void wrongKind(const char *key) {
    throw SceneListFormatError(std::string("scene list field of the wrong kind: ") + key);
}

// Empty text counts as present: a title stored as "" stays "" and does not get the caller's
// default.
std::optional<QString> text(const CloudMap &map, const char *key) {
    const CloudValue *v = present(map, key);
    if (!v) return std::nullopt;
    if (v->type() != Type::String) wrongKind(key);
    return v->toString();
}

// A whole number stored as a double is accepted, so 4.0 reads as 4, while 4.5 differs from its
// integer form and throws. No return is needed at the end because wrongKind does not return.
std::optional<std::int64_t> integer(const CloudMap &map, const char *key) {
    const CloudValue *v = present(map, key);
    if (!v) return std::nullopt;
    if (v->type() == Type::Integer) return v->toInt();
    if (v->type() == Type::Double && v->toDouble() == double(v->toInt())) return v->toInt();
    wrongKind(key);
}

// A stamp gives its time, a text its ISO reading (none when it is no date), anything else none.
std::optional<platform::Timestamp> lenientDate(const CloudMap &map, const char *key) {
    const CloudValue *v = present(map, key);
    if (!v) return std::nullopt;
    if (v->type() == Type::Timestamp) return v->toTimestamp();
    if (v->type() == Type::String) return platform::text::parseIso(v->toString());
    return std::nullopt;
}

} // namespace

// Missing numbers become 0 and a missing status "pending". A field of the wrong kind throws, and
// through the caller that rejects the whole scene list, not just this segment.
VideoSegment VideoSegment::fromMap(const CloudMap &map) {
    VideoSegment s;
    s.segmentIndex = integer(map, "segment_index").value_or(0);
    s.startMs = integer(map, "start_ms").value_or(0);
    s.endMs = integer(map, "end_ms").value_or(0);
    s.durationMs = integer(map, "duration_ms").value_or(0);
    s.status = text(map, "status").value_or(QStringLiteral("pending"));
    s.generatedVideoUrl = text(map, "generated_video_url");
    s.errorMessage = text(map, "error_message");
    // Stricter than lenientDate: text that is no ISO date throws here, where the dates of the
    // scene list itself would just be left empty or defaulted.
    if (const CloudValue *v = present(map, "processed_at")) {
        if (v->type() == Type::Timestamp) {
            s.processedAt = v->toTimestamp();
        } else {
            if (v->type() != Type::String) wrongKind("processed_at");
            s.processedAt = platform::text::parseIso(v->toString());
            if (!s.processedAt) wrongKind("processed_at");
        }
    }
    return s;
}

// Throws SceneListFormatError when a text, number or segment field has the wrong kind. Absent
// fields take a default or stay empty.
SceneListMetadata SceneListMetadata::fromFirestore(const cloud::DocumentSnapshot &doc) {
    const CloudMap &map = doc.data();
    SceneListMetadata m;
    if (const CloudValue *segments = present(map, "video_segments")) {
        if (!segments->isArray()) wrongKind("video_segments");
        for (const CloudValue &entry : segments->toArray()) {
            if (!entry.isMap()) wrongKind("video_segments");
            m.videoSegments.push_back(VideoSegment::fromMap(entry.toMap()));
        }
    }
    // The document's own id stands in when the field is missing, so the list still has an id.
    m.sceneListId = text(map, "scene_list_id").value_or(doc.id());
    m.title = text(map, "title").value_or(QStringLiteral("Untitled Scene List"));
    m.avatarId = text(map, "avatar_id");
    m.videoDescription = text(map, "video_description");
    // The other spelling is tried only when the first is absent or null. The thumbnail below falls
    // back to the cover image in the same way.
    if (!m.videoDescription) m.videoDescription = text(map, "videoDescription");
    // The clock is read once, so a document with neither date gets equal created and updated
    // times.
    const platform::Timestamp now = platform::now();
    m.createdAt = lenientDate(map, "created_at").value_or(now);
    m.updatedAt = lenientDate(map, "updated_at").value_or(now);
    m.totalScenes = integer(map, "total_scenes").value_or(0);
    m.status = text(map, "status").value_or(QStringLiteral("active"));
    m.thumbnailUrl = text(map, "thumbnail_url");
    if (!m.thumbnailUrl) m.thumbnailUrl = text(map, "cover_image_url");
    m.aspectRatio = text(map, "aspect_ratio");
    m.automationStatus = text(map, "automation_status").value_or(QStringLiteral("none"));
    m.queuedAt = lenientDate(map, "queued_at");
    m.processingStartedAt = lenientDate(map, "processing_started_at");
    m.completedAt = lenientDate(map, "completed_at");
    m.automationAvatarId = text(map, "automation_avatar_id");
    m.automationAvatarName = text(map, "automation_avatar_name");
    m.generatedVideoUrl = text(map, "generated_video_url");
    m.errorMessage = text(map, "error_message");
    m.estimatedVideos = integer(map, "estimated_videos").value_or(0);
    m.currentSegmentIndex = integer(map, "current_segment_index").value_or(0);
    // Left without a default so that "not in the queue data" stays distinct from position 0.
    m.queuePosition = integer(map, "queue_position");
    return m;
}

// Either pointer may be null; the methods then ask AppCloud for its instance when they run.
SceneListService::SceneListService(cloud::CloudDb *db, cloud::CloudAuth *auth) : _db(db), _auth(auth) {}

// Looked up on every call and not stored, so a change of the signed-in person takes effect with
// the next call.
std::optional<QString> SceneListService::uid() const {
    cloud::CloudAuth *auth = _auth ? _auth : AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

QCoro::Task<SceneListService::Page> SceneListService::getSceneListsPaginated(
    std::optional<QString> avatarId, std::optional<cloud::DocumentSnapshot> cursor) {
    Page page;
    const std::optional<QString> user = uid();
    cloud::CloudDb *db = _db ? _db : AppCloud::db();
    // Without a person or a database the page comes back empty with no cursor set, and nothing is
    // thrown.
    if (!user || !db) co_return page;
    cloud::Query query = db->collection(QStringLiteral("users")).doc(*user).collection(QStringLiteral("scene_lists"))
                             .orderBy(QStringLiteral("updated_at"), cloud::Direction::Descending);
    // The cursor is the lastDoc of the page before; the query goes on just after it.
    if (cursor) query = query.startAfter(*cursor);
    auto reading = query.limit(QueryLimit).get();
    const cloud::QuerySnapshot snapshot = co_await std::move(reading);
    const auto &docs = snapshot.docs();
    for (const cloud::DocumentSnapshot &doc : docs) {
        // Every document read moves the cursor, kept or not, so a page that keeps nothing
        // still leads on instead of starting over.
        page.lastDoc = doc;
        SceneListMetadata list;
        try {
            list = SceneListMetadata::fromFirestore(doc);
        } catch (const SceneListFormatError &) {
            // The cursor has already moved past this document, so it is not met again on the next
            // page.
            continue;
        }
        if (list.archived()) continue;
        // A list without an avatar id passes for every avatar, and without a requested avatar
        // nothing is filtered here.
        if (avatarId && list.avatarId && *list.avatarId != *avatarId) continue;
        page.items.push_back(std::move(list));
        // Stopping here leaves the cursor on the last document looked at. If the page fills at the
        // fifth of twelve documents, the next call starts at the sixth, so the unread seven are
        // not lost.
        if (int(page.items.size()) >= PageSize) break;
    }
    // The query ordered the stored values, but a date that could not be read now counts as the
    // present time, which moves that list to the front of its page. Equal times keep the order of
    // the query.
    std::stable_sort(page.items.begin(), page.items.end(),
                     [](const SceneListMetadata &a, const SceneListMetadata &b) { return b.updatedAt < a.updatedAt; });
    // Judged by the documents read, not by those kept, so a page whose entries were all filtered
    // out can still report more.
    page.hasMore = int(docs.size()) >= PageSize;
    co_return page;
}

// Nothing is removed: the document is marked as archived and its update time is renewed. Unlike
// the paging call, this one throws when there is no signed-in person or no database, so the caller
// learns that nothing was changed.
QCoro::Task<> SceneListService::deleteSceneList(QString sceneListId) {
    const std::optional<QString> user = uid();
    if (!user) throw std::runtime_error("User not authenticated");
    cloud::CloudDb *db = _db ? _db : AppCloud::db();
    if (!db) throw std::runtime_error("The library is not available");
    CloudMap fields;
    fields.insert(QStringLiteral("status"), CloudValue(QStringLiteral("archived")));
    fields.insert(QStringLiteral("updated_at"), CloudValue(platform::now()));
    // An update writes just the two fields given and leaves the rest of the document as it was.
    auto updating = db->collection(QStringLiteral("users")).doc(*user).collection(QStringLiteral("scene_lists"))
                        .doc(sceneListId).update(fields);
    co_await std::move(updating);
}

} // namespace qh
