/*
 * Carries a person's answer to an action-required event to the server and brings the waiting
 * events back, keeping a per-user copy in the preferences. An answer goes from RespondArgs through
 * respondBody into the POST, and a successful one also starts a background pass that moves the
 * matching board card. A fetch runs in a fixed order: read, normalize, fill in media, check the
 * account again, parse, cache. Events stay raw JSON maps until the parse, because the earlier
 * passes edit them in place. Request failures come back as values (a message, none or false)
 * instead of exceptions.
 */
#include "services/activity/action_required_service.h"
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

QString utcIsoNow() { return platform::now().toDateTime().toUTC().toString(Qt::ISODateWithMs); }

QString lowerKey(const Json &map, const char *key) { return json::text(map, key).toLower().trimmed(); }

// Parsing runs with exceptions off, so malformed text comes back as a discarded value; that and a
// non-object such as a list both become one exception, which the callers' catch blocks turn into
// their failure result.
Json parseObject(const QByteArray &body) {
    Json parsed = Json::parse(body.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw std::runtime_error("the answer is not a JSON object");
    return parsed;
}

} // namespace

// An explicit decision wins over the approve flag: decision "schedule" with approve false sends
// "schedule". With neither given the answer is "submitted". Optional fields are left out of the
// body when unset, and most of them also when empty.
Json ActionRequiredService::respondBody(const QString &eventId, const RespondArgs &a) {
    QString decision;
    if (a.decision && !a.decision->isEmpty()) decision = *a.decision;
    else if (!a.approve) decision = QStringLiteral("submitted");
    else decision = *a.approve ? QStringLiteral("approve") : QStringLiteral("reject");

    Json body = Json::object();
    body["event_id"] = toStd(eventId);
    body["decision"] = toStd(decision);
    if (a.reviewId && !a.reviewId->isEmpty()) body["review_id"] = toStd(*a.reviewId);
    if (a.selectedPlatforms && !a.selectedPlatforms->isEmpty()) {
        Json list = Json::array();
        for (const QString &p : *a.selectedPlatforms) list.push_back(toStd(p));
        body["selected_platforms"] = list;
    }
    // Only an unset title is left out; an empty one is sent, unlike an empty description. The
    // edited text below follows the same rule.
    if (a.title) body["title"] = toStd(*a.title);
    if (a.description && !a.description->isEmpty()) body["description"] = toStd(*a.description);
    if (a.widgetResponse && a.widgetResponse->is_object() && !a.widgetResponse->empty()) body["widget_response"] = *a.widgetResponse;
    if (a.subreddit && !a.subreddit->isEmpty()) body["subreddit"] = toStd(*a.subreddit);
    if (a.facebookPageId && !a.facebookPageId->isEmpty()) body["facebook_page_id"] = toStd(*a.facebookPageId);
    // The time is converted to UTC before formatting, so 14:30 at +02:00 goes out as 12:30 with a
    // Z suffix and does not depend on this computer's zone.
    if (a.scheduledTime) body["scheduled_time"] = toStd(a.scheduledTime->toUTC().toString(Qt::ISODateWithMs));
    if (a.editedText) body["edited_text"] = toStd(*a.editedText);
    return body;
}

QCoro::Task<ActionRequiredResponse> ActionRequiredService::respond(QString eventId, RespondArgs args) {
    const Json body = respondBody(eventId, args);
    // Read back from the body so that the success wording uses the very word that was sent,
    // including the one derived from the approve flag.
    const QString decision = json::text(body, "decision");
    try {
        const platform::net::Response response =
            co_await ApiClient::post(QStringLiteral("/api/v1/notifications/action-required/respond"), body);
        if (response.status != 200) {
            // A refusal whose body is not a JSON object throws here and ends in the catch below,
            // so the person then sees an "Error: " message instead of the fixed fallback text.
            const Json refusal = parseObject(response.body);
            const Json *message = json::firstPresent(refusal, {"detail", "message"});
            co_return ActionRequiredResponse{false, message ? json::text(message) : QStringLiteral("Failed to submit response")};
        }
        const Json answer = parseObject(response.body);
        const Json *successValue = json::member(answer, "success");
        // A missing "success" in a 200 answer counts as success, while one of the wrong type, such
        // as the string "true", is a failure.
        if (successValue && !successValue->is_boolean()) throw std::runtime_error("\"success\" is not a boolean");
        const bool success = !successValue || successValue->get<bool>();
        // Started without waiting: the person's answer does not wait for the board card, and a
        // failure there cannot change the result. The task takes its own copy of the id, so it may
        // outlive this call.
        if (success) platform::fireAndForget(settleBoardCard(eventId), QStringLiteral("[ActionRequiredService] settle"));
        std::optional<Json> actionResult;
        if (const Json *r = json::member(answer, "action_result"); r && r->is_object()) actionResult = *r;
        if (success) co_return ActionRequiredResponse{true, resolveSuccessMessage(actionResult, answer, decision)};
        const Json *message = json::present(answer, "message");
        co_return ActionRequiredResponse{false, message ? json::text(message) : QStringLiteral("Publishing failed")};
    } catch (...) {
        co_return ActionRequiredResponse{false, QStringLiteral("Error: ") + platform::errorText(std::current_exception())};
    }
}

// Picks the first wording that applies: the server's own non-blank message, the scheduling text,
// then a sentence for the decision. A decision word without a sentence of its own is returned in
// lower case, so "submitted" is shown as it is.
QString ActionRequiredService::resolveSuccessMessage(const std::optional<Json> &actionResult, const Json &body,
                                                     const QString &decision) {
    if (const Json *m = json::present(body, "message")) {
        const QString text = json::text(m).trimmed();
        if (!text.isEmpty()) return text;
    }
    // Tests the decision that was sent, not the one the server reports. A time that cannot be
    // formatted only drops the time from the sentence.
    if (decision == QLatin1String("schedule")) {
        const Json *time = actionResult ? json::firstPresent(*actionResult, {"scheduled_time", "scheduledTime"}) : nullptr;
        const std::optional<QString> label = formatScheduledTimeLabel(json::text(time).trimmed());
        return label ? QStringLiteral("Post approved and scheduled for ") + *label + QLatin1Char('.')
                     : QStringLiteral("Post approved and scheduled.");
    }
    // The server's word takes precedence over the one sent, so an approve that comes back as
    // "reject" reads "Post rejected."
    const Json *said = json::present(body, "decision");
    const QString word = (said ? json::text(said) : decision).trimmed().toLower();
    if (word == QLatin1String("approve")) return QStringLiteral("Post approved.");
    if (word == QLatin1String("reject")) return QStringLiteral("Post rejected.");
    return word.isEmpty() ? QStringLiteral("Action completed.") : word;
}

// A time with an offset is shifted to this computer's zone, whereas one without an offset is read
// as local time already.
std::optional<QString> ActionRequiredService::formatScheduledTimeLabel(const QString &textIn) {
    if (textIn.trimmed().isEmpty()) return std::nullopt;
    QString text = textIn.trimmed();
    // The UTC mark becomes an explicit offset before parsing: "2025-03-05T13:30:00Z" turns into
    // "2025-03-05T13:30:00+00:00", which reads "Mar 05 at 14:30 CET" on a computer set to Central
    // European Time.
    if (const qsizetype z = text.indexOf(QLatin1Char('Z')); z >= 0) text.replace(z, 1, QStringLiteral("+00:00"));
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    const QDateTime local = parsed.toLocalTime();
    QString zone = local.timeZoneAbbreviation();
    if (zone.trimmed().isEmpty()) zone = QStringLiteral("local");
    // The C locale keeps the month names English, in line with the English sentence around them,
    // whatever the system language is.
    return QLocale::c().toString(local, QStringLiteral("MMM dd 'at' HH:mm")) + QLatin1Char(' ') + zone;
}

// Reads the event again after the answer and derives the card's state from the stored status, not
// from what the person chose.
QCoro::Task<> ActionRequiredService::settleBoardCard(QString eventIdIn) {
    const QString eventId = eventIdIn.trimmed();
    const std::optional<QString> uid = AppCloud::signedInUid();
    platform::cloud::CloudDb *db = AppCloud::db();
    // The id becomes part of a document path below, so one that the path check objects to ends the
    // pass before any read.
    if (!uid || !db || !platform::cloud::detail::ResourcePath::checkId(eventId).isEmpty()) co_return;
    try {
        const platform::cloud::DocumentSnapshot event =
            co_await db->doc(QStringLiteral("users/%1/action_required_events/%2").arg(*uid, eventId)).get();
        // Done is the default: it covers a deleted event and every status not named below, so
        // "approved" gives done and "rejected" gives dropped.
        QString state = QStringLiteral("done");
        if (event.exists()) {
            const QString status = event.data().value(QStringLiteral("status")).toString().trimmed().toLower();
            // The event is still open in these two states, so its card must not be closed yet.
            if (status == QLatin1String("pending") || status == QLatin1String("generating")) co_return;
            if (status == QLatin1String("rejected") || status == QLatin1String("dismissed")) state = QStringLiteral("dropped");
        }
        co_await setBoardCardState(eventId, state);
    } catch (...) {
        // The card stays as it was; the answer itself went through.
    }
}

// Finds the card through its source reference and rewrites its state fields in one update. False
// means that no card matched, nobody is signed in, the database is absent or a call failed; the
// caller cannot tell these apart.
QCoro::Task<bool> ActionRequiredService::setBoardCardState(QString eventId, QString state) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!uid || eventId.trimmed().isEmpty() || !db) co_return false;
    try {
        // Event "abc" is looked up as "idea:abc". An event that never put a card on the board
        // matches nothing, which is an ordinary outcome.
        const platform::cloud::Query cards = db->collection(QStringLiteral("users/%1/loops").arg(*uid))
                                                 .where(QStringLiteral("source_ref"), QStringLiteral("=="),
                                                        CloudValue(QStringLiteral("idea:") + eventId.trimmed()))
                                                 .limit(1);
        const platform::cloud::QuerySnapshot found = co_await cards.get();
        if (found.empty()) co_return false;
        const bool closed = state == QLatin1String("done") || state == QLatin1String("dropped");
        // The next firing time is cleared for every state. Only done and dropped stamp the closing
        // time and delete the run field; any other state clears the closing time and leaves the
        // run alone.
        CloudMap fields{{QStringLiteral("state"), state}, {QStringLiteral("next_fire_at"), CloudValue()}};
        fields.insert(QStringLiteral("closed_at"), closed ? CloudValue(utcIsoNow()) : CloudValue());
        if (closed) fields.insert(QStringLiteral("run"), CloudValue::deleteField());
        fields.insert(QStringLiteral("updated_at"), utcIsoNow());
        co_await found.docs().front().reference().update(fields);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// The uid is part of the key, so accounts sharing this computer keep separate lists.
QString ActionRequiredService::pendingCacheKey(const QString &uid) { return QStringLiteral("ar_pending_cache_") + uid; }

// Edits the raw maps before they are parsed. Keys are compared trimmed and in lower case, and a
// match in either the dedupe key or the review id is enough.
void ActionRequiredService::normalizePendingEventMaps(QList<Json> &maps, bool dropReminders) {
    static const QString reminder = QStringLiteral("story-reminder-");
    if (dropReminders) {
        maps.removeIf([](const Json &m) {
            return lowerKey(m, "dedupeKey").startsWith(reminder) || lowerKey(m, "reviewId").startsWith(reminder);
        });
    }
    for (Json &m : maps) {
        const QString dedupe = lowerKey(m, "dedupeKey");
        const QString review = lowerKey(m, "reviewId");
        // Reminders share the "story-" prefix, so they are excluded explicitly; otherwise a call
        // with dropReminders false would retitle them as journal entries.
        const auto isStory = [](const QString &k) { return k.startsWith(QLatin1String("story-")) && !k.startsWith(reminder); };
        if (!isStory(dedupe) && !isStory(review)) continue;
        QString name = json::text(m, "avatarName").trimmed();
        if (name.isEmpty()) name = QStringLiteral("Avatar");
        // Replaces whatever title the event had: avatar name "Mia" gives "Journal Entry - Mia", a
        // blank name "Journal Entry - Avatar". Running the pass again gives the same result.
        m["title"] = toStd(QStringLiteral("Journal Entry - ") + name);
        m["widgetType"] = "approval";
    }
}

QList<ActionRequiredItem> ActionRequiredService::parseEach(const QList<Json> &maps, const char *where) {
    QList<ActionRequiredItem> items;
    for (const Json &m : maps) {
        try {
            // Only the item's own error type is caught, so one bad map costs one entry and the
            // order of the rest is kept.
            items << ActionRequiredItem::fromJson(m);
        } catch (const ActionRequiredItemError &e) {
            qDebug().noquote() << "[ActionRequiredService]" << where << "skipped an event:" << e.what();
        }
    }
    return items;
}

QCoro::Task<std::optional<QList<ActionRequiredItem>>> ActionRequiredService::getPendingEvents() {
    const std::optional<QString> uid = AppCloud::signedInUid();
    // Being signed out yields an empty list, not none: there is nothing to show, whereas none
    // tells callers to keep their current cards.
    if (!uid) co_return QList<ActionRequiredItem>();
    QList<Json> maps;
    try {
        // The uid is percent-encoded because it is a path segment; a slash in it would otherwise
        // split the path.
        const QString path = QStringLiteral("/api/v1/notifications/action-required/")
                             + QString::fromLatin1(QUrl::toPercentEncoding(*uid))
                             + QStringLiteral("?status=pending&limit=%1").arg(PendingLimit);
        const platform::net::Response response = co_await ApiClient::get(path);
        if (response.status != 200) {
            qDebug().noquote() << "[ActionRequiredService] pending events refused:" << response.status;
            co_return std::nullopt;
        }
        const Json body = parseObject(response.body);
        const Json *events = json::member(body, "events");
        // A missing or null list means no events, but any other type is a malformed answer and
        // gives none. Entries that are not objects are skipped.
        if (events && !events->is_null() && !events->is_array()) throw std::runtime_error("\"events\" is not a list");
        if (events && events->is_array())
            for (const Json &e : *events)
                if (e.is_object()) maps << e;
    } catch (...) {
        qDebug().noquote() << "[ActionRequiredService] pending events failed:" << platform::errorText(std::current_exception());
        co_return std::nullopt;
    }
    // Reminders go first, so the two media passes do no work for events that are about to be
    // dropped. Both passes write into this list, which must stay alive until they finish.
    normalizePendingEventMaps(maps, true);
    co_await hydrateEventsFromGenerationProcesses(maps);
    co_await hydrateEventsFromAgentChats(*uid, maps);
    // Another person signed in meanwhile: these are not theirs to show or cache.
    if (AppCloud::signedInUid() != uid) co_return std::nullopt;
    // An event the app cannot read is left out alone: the server keeps sending it, so refusing
    // the whole fetch would hide every other card for good.
    QList<ActionRequiredItem> items;
    Json cached = Json::array();
    for (const Json &m : maps) {
        try {
            items << ActionRequiredItem::fromJson(m);
            // Reached only when the parse succeeded, so the cache holds the same events as the
            // result, in their normalized form with any media filled in.
            cached.push_back(m);
        } catch (const ActionRequiredItemError &e) {
            qDebug().noquote() << "[ActionRequiredService] pending events: skipped an unreadable event:" << e.what();
        }
    }
    // Written even when nothing is pending: an empty "[]" replaces the old list, so answered
    // events do not return from the cache.
    platform::prefs::Prefs::instance().setString(pendingCacheKey(*uid), QString::fromStdString(cached.dump()));
    co_return items;
}

// Returns the last stored list without a network call. The maps were normalized before they were
// stored, so they are only parsed here. Signed out, never cached and damaged text all give an
// empty list.
QList<ActionRequiredItem> ActionRequiredService::readCachedPendingEvents() {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) return {};
    const std::optional<QString> text = platform::prefs::Prefs::instance().getString(pendingCacheKey(*uid));
    if (!text || text->isEmpty()) return {};
    const Json stored = Json::parse(text->toStdString(), nullptr, false);
    if (stored.is_discarded() || !stored.is_array()) return {};
    QList<Json> maps;
    for (const Json &m : stored)
        if (m.is_object()) maps << m;
    return parseEach(maps, "cache");
}

// Reads a single event straight from the database, in any status, without the normalizing and
// media passes of the pending list. A missing document, a failed read and an unreadable event all
// give none.
QCoro::Task<std::optional<ActionRequiredItem>> ActionRequiredService::getEvent(QString eventIdIn) {
    const QString eventId = eventIdIn.trimmed();
    if (!platform::cloud::detail::ResourcePath::checkId(eventId).isEmpty()) co_return std::nullopt;
    const std::optional<QString> uid = AppCloud::signedInUid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!uid || !db) co_return std::nullopt;
    try {
        const platform::cloud::DocumentSnapshot snap =
            co_await db->doc(QStringLiteral("users/%1/action_required_events/%2").arg(*uid, eventId)).get();
        if (!snap.exists()) co_return std::nullopt;
        Json data = platform::cloud::toJson(snap.data());
        // The document may lack its own event id; the document's id then stands in, so the item
        // can still be answered.
        const Json *own = json::present(data, "eventId");
        data["eventId"] = toStd(own ? json::text(own) : snap.id());
        co_return ActionRequiredItem::fromJson(data);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace qh
