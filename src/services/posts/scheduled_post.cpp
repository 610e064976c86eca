/*
 * Turns one JSON record from the scheduler into a ScheduledPost. The fromJson method reads each
 * key through the small static readers, which differ in strictness: a malformed text list or
 * attempt count throws and loses the record, while an unreadable date or post link costs just that
 * value. The exception is meant to travel up to the code reading the whole calendar. A changed
 * reader affects more than this record, since the readers are shared.
 */
#include "services/posts/scheduled_post.h"

#include "platform/json_fields.h"

namespace qh {

QString ScheduledPost::_text(const Json &json, const char *key, const QString &fallback) {
    const Json *v = json::present(json, key);
    if (!v) return fallback;
    return json::text(v);
}

// Keeps a missing value apart from an empty one, where _text would fold both into its fallback
// text.
std::optional<QString> ScheduledPost::_optText(const Json &json, const char *key) {
    const Json *v = json::present(json, key);
    if (!v) return std::nullopt;
    return json::text(v);
}

// A missing list reads as empty, but a list with one wrong element is rejected as a whole: ["x",
// 5] throws rather than giving just "x". The key is put in the message so that the log shows which
// field failed.
QStringList ScheduledPost::_texts(const Json &json, const char *key) {
    const Json *v = json::present(json, key);
    if (!v) return {};
    if (!v->is_array()) throw ScheduledRecordError(std::string("\"") + key + "\" is not a list");
    QStringList out;
    for (const Json &e : *v) {
        if (!e.is_string()) throw ScheduledRecordError(std::string("\"") + key + "\" holds something other than text");
        out << fromStd(e.get<std::string>());
    }
    return out;
}

// Accepts a null pointer, so the result of a member lookup can be passed in unchecked.
std::optional<QDateTime> ScheduledPost::_parseDate(const Json *value) {
    if (!value || value->is_null()) return std::nullopt;
    const QString text = json::text(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) {
        // When the text does not read as a date and time, the date alone is tried and placed at
        // local midnight, in keeping with zoneless text being local time.
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid()) return std::nullopt;
        at = QDateTime(day, QTime(0, 0), Qt::LocalTime);
    }
    return at;
}

// Lenient where _texts is strict: a value that is not a list gives no links, and elements without
// a usable link are skipped. From ["", "a", 7, {"link": "b"}] come a and b.
QStringList ScheduledPost::_parsePostUrls(const Json *value) {
    QStringList out;
    if (!value || !value->is_array()) return out;
    for (const Json &e : *value) {
        if (e.is_string()) {
            if (!e.get<std::string>().empty()) out << fromStd(e.get<std::string>());
        } else if (e.is_object()) {
            const Json *url = json::firstPresent(e, {"url", "link", "permalink"});
            const QString text = url ? json::text(url) : QString();
            if (!text.isEmpty()) out << text;
        }
    }
    return out;
}

// Missing keys fall back to defaults, so an empty object still gives a post; one that is not an
// object throws.
ScheduledPost ScheduledPost::fromJson(const Json &j) {
    if (!j.is_object()) throw ScheduledRecordError("a post is not an object");
    ScheduledPost p;
    p.draftId = _text(j, "draft_id", {});
    p.userId = _text(j, "user_id", {});
    p.avatarId = _text(j, "avatar_id", {});
    p.avatarName = _text(j, "avatar_name", {});
    // The fallback "unknown" matches none of the status tests, so a post without a status is
    // neither pending, published, failed nor cancelled.
    p.status = _text(j, "status", QStringLiteral("unknown"));
    p.platforms = _texts(j, "platforms");
    p.contentType = _text(j, "content_type", QStringLiteral("text"));
    p.content = _text(j, "content", {});
    p.description = _text(j, "description", {});
    p.imageUrl = _optText(j, "image_url");
    p.imageUrls = _texts(j, "image_urls");
    p.videoUrl = _optText(j, "video_url");
    p.thumbnailUrl = _optText(j, "thumbnail_url");
    p.audioUrl = _optText(j, "audio_url");
    p.hashtags = _texts(j, "hashtags");
    p.mood = _optText(j, "mood");
    p.subreddit = _optText(j, "subreddit");
    p.facebookPageId = _optText(j, "facebook_page_id");
    p.facebookPageName = _optText(j, "facebook_page_name");
    p.publishAtUtc = _parseDate(json::member(j, "publish_at_utc"));
    p.scheduleReason = _optText(j, "schedule_reason");
    p.schedulingStrategy = _optText(j, "scheduling_strategy");
    p.schedulingMode = _optText(j, "scheduling_mode");
    // A missing count stays 0, and so does a number that truncatedInt gives no value for; text
    // such as "3" throws.
    if (const Json *n = json::present(j, "attempt_count")) {
        if (!n->is_number()) throw ScheduledRecordError("\"attempt_count\" is not a number");
        p.attemptCount = json::truncatedInt(n).value_or(0);
    }
    p.lastError = _optText(j, "last_error");
    p.createdAt = _parseDate(json::member(j, "created_at"));
    p.approvedAt = _parseDate(json::member(j, "approved_at"));
    p.postedAt = _parseDate(json::member(j, "posted_at"));
    p.postUrls = _parsePostUrls(json::member(j, "post_urls"));
    p.contentPlanId = _optText(j, "content_plan_id");
    return p;
}

} // namespace qh
