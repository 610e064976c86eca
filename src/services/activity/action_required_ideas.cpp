/*
 * Turns an idea event into requests to the content-plan API and records the user's decisions and
 * edits on the event's document. The coroutines return early without a signed-in user, and the
 * document writers also need a database. Exceptions from requests and writes end up as a plain
 * result such as false, nullopt or an error text, so callers read the outcome from the return
 * value. Starting a generation first reduces the item to a known content type and a text brief.
 */
#include <QStringList>
#include <stdexcept>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "services/activity/action_required_service.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// Throws on a bad id, so callers build the reference inside their try block.
platform::cloud::DocumentReference ideaEventDoc(platform::cloud::CloudDb &db, const QString &uid, const QString &eventId) {
    // An id names one event; anything that would reach another document fails the call.
    if (!platform::cloud::detail::ResourcePath::checkId(eventId).isEmpty()) throw std::invalid_argument("not an event id");
    return db.doc(QStringLiteral("users/%1/action_required_events/%2").arg(uid, eventId));
}

Json textArray(const QStringList &list) {
    Json out = Json::array();
    for (const QString &t : list) out.push_back(toStd(t));
    return out;
}

} // namespace

// A missing or unknown format becomes text: "Carousel" gives "carousel", while "story" gives
// "text".
QString ActionRequiredService::ideaContentType(const ActionRequiredItem &item) {
    const QString type = item.widgetConfig.format.value_or(QStringLiteral("text")).toLower();
    static const QStringList known{"image", "carousel", "video", "text", "music"};
    return known.contains(type) ? type : QStringLiteral("text");
}

// Builds one line for each part that has content. A hook "Try this" with the hashtags "a" and "#b"
// gives "Hook: Try this" and then "Hashtags: #a #b". If nothing is left after trimming, the
// description is used, and the title if that is empty too.
QString ActionRequiredService::ideaBrief(const ActionRequiredItem &item) {
    const ActionWidgetConfig &c = item.widgetConfig;
    QStringList lines;
    if (c.hook && !c.hook->isEmpty()) lines << QStringLiteral("Hook: ") + *c.hook;
    if (c.angle && !c.angle->isEmpty()) lines << *c.angle;
    if (c.caption && !c.caption->isEmpty()) lines << QStringLiteral("Caption: ") + *c.caption;
    if (!c.hashtags.isEmpty()) {
        QStringList tags;
        for (const QString &t : c.hashtags) tags << (t.startsWith(QLatin1Char('#')) ? t : QLatin1Char('#') + t);
        lines << QStringLiteral("Hashtags: ") + tags.join(QLatin1Char(' '));
    }
    const QString brief = lines.join(QLatin1Char('\n')).trimmed();
    if (!brief.isEmpty()) return brief;
    return item.description.isEmpty() ? item.title : item.description;
}

// The item is taken by value, so the coroutine owns its data across the request.
QCoro::Task<IdeaStartResult> ActionRequiredService::generateFromIdea(ActionRequiredItem item) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return IdeaStartResult{};
    const QString type = ideaContentType(item);
    Json body = Json::object();
    body["user_id"] = toStd(*uid);
    body["avatar_id"] = toStd(item.avatarId);
    body["event_id"] = toStd(item.eventId);
    body["content_type"] = toStd(type);
    body["brief"] = toStd(ideaBrief(item));
    body["platforms"] = textArray(item.widgetConfig.platforms);
    // Only a carousel has a slide count; 4 is sent when the idea names none.
    if (type == QLatin1String("carousel")) body["slides"] = item.widgetConfig.slides.value_or(4);
    if (!item.widgetConfig.referenceImages.isEmpty()) body["user_references"] = textArray(item.widgetConfig.referenceImages);
    try {
        const platform::net::Response response =
            co_await ApiClient::post(QStringLiteral("/api/v1/content-plans/generate-from-idea"), body);
        if (response.status != 200) co_return IdeaStartResult{};
        const Json answer = Json::parse(response.body.toStdString(), nullptr, false);
        // A 200 already counts as started, so an unreadable body still reports success. With a
        // readable object, ok drops only when json::isFalse holds for "success".
        IdeaStartResult result{true};
        if (answer.is_discarded() || !answer.is_object()) co_return result;
        result.ok = !json::isFalse(answer, "success");
        if (const Json *mode = json::present(answer, "mode")) result.mode = json::text(mode);
        result.editorUrl = json::optText(json::member(answer, "editor_url"));
        co_return result;
    } catch (...) {
        co_return IdeaStartResult{};
    }
}

// The event is written before the board card, so a throw from the event update leaves the card
// untouched.
QCoro::Task<bool> ActionRequiredService::rejectIdea(QString eventId, std::optional<QString> reason) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!uid || !db) co_return false;
    try {
        // The reason field is written even when no reason was given, and then holds an empty
        // QString. The server fills in both times.
        CloudMap fields{{QStringLiteral("status"), QStringLiteral("rejected")},
                        {QStringLiteral("rejectedReason"), reason ? reason->trimmed() : QString()},
                        {QStringLiteral("rejectedAt"), CloudValue::serverTimestamp()},
                        {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}};
        co_await ideaEventDoc(*db, *uid, eventId).update(fields);
        co_await setBoardCardState(eventId, QStringLiteral("dropped"));
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Saves the edits into widgetConfig and keeps the value from before the edit under
// widgetConfig.original. With hook "A" stored, an edit to "B" writes original.hook "A" and hook
// "B"; a later edit to "C" finds original.hook present and writes only hook, so "A" is kept.
QCoro::Task<bool> ActionRequiredService::autosaveIdeaEdits(QString eventId, Json edits) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!uid || !db || !edits.is_object() || edits.empty()) co_return false;
    try {
        const platform::cloud::DocumentReference ref = ideaEventDoc(*db, *uid, eventId);
        const platform::cloud::DocumentSnapshot snap = co_await ref.get();
        // The current config is needed to know what to keep, so a missing document ends the save.
        if (!snap.exists()) co_return false;
        const CloudValue configValue = snap.data().value(QStringLiteral("widgetConfig"));
        // A missing or differently typed value is treated as an empty map, so the lookups below
        // need no further checks.
        const CloudMap config = configValue.isMap() ? configValue.toMap() : CloudMap();
        const CloudValue originalValue = config.value(QStringLiteral("original"));
        const CloudMap original = originalValue.isMap() ? originalValue.toMap() : CloudMap();
        // Dotted names address single fields inside the map, so config keys that were not edited
        // are not part of the update.
        CloudMap update;
        for (const auto &[key, value] : edits.items()) {
            const QString k = QString::fromStdString(key);
            // Keep a value only the first time its key is edited, and only if the config has one
            // to keep.
            if (!original.contains(k) && config.contains(k))
                update.insert(QStringLiteral("widgetConfig.original.") + k, config.value(k));
        }
        for (const auto &[key, value] : edits.items())
            update.insert(QStringLiteral("widgetConfig.") + QString::fromStdString(key), CloudValue::fromJson(value));
        update.insert(QStringLiteral("updatedAt"), CloudValue::serverTimestamp());
        co_await ref.update(update);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Returns nothing, so a caller cannot tell a finished write from one that was skipped or failed.
QCoro::Task<> ActionRequiredService::resolveIdea(QString eventId) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!uid || !db) co_return;
    try {
        const CloudMap fields{{QStringLiteral("status"), QStringLiteral("resolved")},
                              {QStringLiteral("updatedAt"), CloudValue::serverTimestamp()}};
        auto updating = ideaEventDoc(*db, *uid, eventId).update(fields);
        co_await std::move(updating);
    } catch (...) {
        // Nothing to tell: the card settles when the server moves the event on.
    }
}

// The answer is handed over unread, as long as it is a JSON object. Being signed out, a status
// other than 200, an exception or a body of another shape all give nullopt.
QCoro::Task<std::optional<Json>> ActionRequiredService::carouselSlideInfo(QString draftId) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return std::nullopt;
    try {
        const Json body{{"user_id", toStd(*uid)}, {"draft_id", toStd(draftId)}};
        const platform::net::Response response =
            co_await ApiClient::post(QStringLiteral("/api/v1/content-plans/carousel/slide-info"), body);
        if (response.status != 200) co_return std::nullopt;
        // With exceptions turned off, bad JSON comes back as a discarded value, which has to be
        // checked before use.
        const Json answer = Json::parse(response.body.toStdString(), nullptr, false);
        if (answer.is_discarded() || !answer.is_object()) co_return std::nullopt;
        co_return answer;
    } catch (...) {
        co_return std::nullopt;
    }
}

// The returned text is an error to show, and nullopt means success; take care not to read it the
// other way round.
QCoro::Task<std::optional<QString>> ActionRequiredService::regenerateCarouselSlide(QString draftId, qint64 slot, QString headline,
                                                                                   QString scenePrompt, QString sticker,
                                                                                   QStringList references) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return QStringLiteral("Not signed in");
    Json body = Json::object();
    body["user_id"] = toStd(*uid);
    body["draft_id"] = toStd(draftId);
    body["slot"] = slot;
    // A blank scene prompt is left out of the request, as is an empty reference list, while
    // headline and sticker are sent even when empty.
    if (!scenePrompt.trimmed().isEmpty()) body["scene_prompt"] = toStd(scenePrompt.trimmed());
    body["headline"] = toStd(headline);
    body["sticker"] = toStd(sticker);
    if (!references.isEmpty()) body["user_references"] = textArray(references);
    try {
        const platform::net::Response response =
            co_await ApiClient::post(QStringLiteral("/api/v1/content-plans/carousel/regenerate-slide"), body);
        if (response.status == 200) co_return std::nullopt;
        const Json answer = Json::parse(response.body.toStdString(), nullptr, false);
        // Without a JSON object there is no message to show, so the status is given instead: a 502
        // with an HTML page reads "Regenerate failed (502)".
        if (answer.is_discarded() || !answer.is_object())
            co_return QStringLiteral("Regenerate failed (%1)").arg(response.status);
        // The server's own explanation is preferred to the general text.
        const Json *detail = json::present(answer, "detail");
        co_return detail ? json::text(detail) : QStringLiteral("Regenerate failed");
    } catch (...) {
        co_return QStringLiteral("Network error \u2014 try again");
    }
}

} // namespace qh
