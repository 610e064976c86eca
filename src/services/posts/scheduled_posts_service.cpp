/*
 * Talks to the scheduler, content plan and published post endpoints for the signed-in user, and
 * turns their answers into typed values. The operations follow one path: take the user id, build a
 * path or body, await ApiClient, check the status, then parse. Without a user they return their
 * neutral value before any request is made. Parsing helpers throw on a malformed answer, and the
 * catch in the calling coroutine logs it and returns the neutral value, so a half-read calendar is
 * not handed out. No state is kept between calls.
 */
#include "services/posts/scheduled_posts_service.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

// Covers both a missing auth object and a missing user, so callers have one test to make before
// sending anything.
std::optional<QString> spUid() {
    auto *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

void spLog(const QString &line) { qDebug().noquote() << "ScheduledPostsService:" << line; }

// Encodes an id so that it stays one path segment: "a/b" becomes "a%2Fb" instead of adding a level
// to the path. The encoded bytes are plain ASCII, which makes the Latin-1 conversion lossless.
QString spSegment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QString spWithQuery(const QString &path, const QList<std::pair<QString, QString>> &pairs) {
    QUrlQuery query;
    // Values are encoded before they are added because QUrlQuery leaves a "+" as it is, and
    // servers commonly read that as a space; "a+b" has to go out as "a%2Bb".
    for (const auto &[k, v] : pairs) query.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    return path + u'?' + query.toString(QUrl::FullyEncoded);
}

// Besides text that is not JSON, this rejects valid JSON of another kind, such as a list, so
// callers can look up keys straight away.
std::optional<Json> spObject(const QByteArray &body) {
    Json j = Json::parse(body.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// Takes the date in the zone the value itself carries, without converting to UTC: 2025-03-14 23:30
// local gives "2025-03-14" even where UTC is already on the 15th.
QString spDay(const QDateTime &at) { return at.toString(Qt::ISODate).left(10); }

// Reads a reason from status 501 alone; for other statuses the text stays empty, and so it does
// for a 501 whose body is not an object.
QString spRefusal(const platform::net::Response &r) {
    if (r.status != 501) return {};
    const std::optional<Json> body = spObject(r.body);
    return body ? json::string(*body, "detail").trimmed() : QString();
}

// Shared body of publishNow and cancelPost, which differ in path and log name. The parameters are
// values so that they live in the coroutine frame while the request is pending. An exception
// leaves the outcome as it began: not ok, with no refusal.
QCoro::Task<ScheduledPostsService::Outcome> spAction(QString path, QString draftId, QString name) {
    const std::optional<QString> uid = spUid();
    ScheduledPostsService::Outcome outcome;
    if (!uid) co_return outcome;
    try {
        Json body{{"user_id", toStd(*uid)}, {"draft_id", toStd(draftId)}};
        const auto r = co_await ApiClient::post(path, std::move(body));
        outcome.ok = r.status == 200;
        outcome.refusal = spRefusal(r);
    } catch (const std::exception &e) {
        spLog(QString::fromUtf8("❌ %1 error: %2").arg(name, QString::fromUtf8(e.what())));
    }
    co_return outcome;
}

} // namespace

// Reduces a key to midnight UTC of the day it names, so that map keys compare equal whatever zone
// this computer is in.
std::optional<QDateTime> ScheduledPostsService::_dayOfKey(const QString &key) {
    const QString text = key.trimmed();
    // A plain day first: "2026-12-20" also reads as local midnight, and its "-20" as an offset,
    // which moved every post a day back east of UTC.
    if (const QDate plain = QDate::fromString(text, QStringLiteral("yyyy-MM-dd")); plain.isValid())
        return QDateTime(plain, QTime(0, 0), Qt::UTC);
    QDateTime read = QDateTime::fromString(text, Qt::ISODateWithMs);
    QDate day;
    if (read.isValid()) {
        // Tells whether the text ends in a zone: Z, +02, +0200 or +02:00. With one, the UTC date
        // counts: "2025-03-14T23:30:00-05:00" is 04:30 UTC on the 15th and gives the 15th. Without
        // one, the text was read as local time, and converting it could shift the day by the
        // computer's own offset, so the written date is kept.
        static const QRegularExpression zoned(QStringLiteral("(Z|[+-]\\d\\d(:?\\d\\d)?)$"));
        day = zoned.match(text).hasMatch() ? read.toUTC().date() : read.date();
    } else {
        // Last attempt, for text that names a day but does not read as a date and time.
        day = QDate::fromString(text, Qt::ISODate);
    }
    if (!day.isValid()) return std::nullopt;
    return QDateTime(day, QTime(0, 0), Qt::UTC);
}

// An answer without a calendar is an empty one, not an error, while a calendar or day of the wrong
// kind throws.
ScheduledPostsService::PostsByDay ScheduledPostsService::_readPostsCalendar(const Json &body) {
    PostsByDay out;
    const Json *calendar = json::present(body, "calendar");
    if (!calendar) return out;
    if (!calendar->is_object()) throw ScheduledRecordError("\"calendar\" is not an object");
    for (auto it = calendar->begin(); it != calendar->end(); ++it) {
        if (!it.value().is_array()) throw ScheduledRecordError("a day of the calendar is not a list");
        QList<ScheduledPostPtr> posts;
        // The posts are read before the key is checked, so a malformed record throws even under a
        // key that names no day.
        for (const Json &p : it.value()) posts << std::make_shared<const ScheduledPost>(ScheduledPost::fromJson(p));
        const std::optional<QDateTime> day = _dayOfKey(fromStd(it.key()));
        // A key that names no day is left out together with its posts. Since insert replaces, a
        // later key for the same day takes the place of an earlier one.
        if (day) out.insert(*day, posts);
    }
    return out;
}

// Has the same shape rules as the posts calendar, but keys are stored as text and not interpreted,
// so no day is left out for an unreadable key.
ScheduledPostsService::PlansByDay ScheduledPostsService::_readPlansCalendar(const Json &body) {
    PlansByDay out;
    const Json *calendar = json::present(body, "calendar");
    if (!calendar) return out;
    if (!calendar->is_object()) throw ScheduledRecordError("\"calendar\" is not an object");
    for (auto it = calendar->begin(); it != calendar->end(); ++it) {
        if (!it.value().is_array()) throw ScheduledRecordError("a day of the calendar is not a list");
        QList<ContentPlanPtr> plans;
        for (const Json &p : it.value()) plans << std::make_shared<const ContentPlan>(ContentPlan::fromJson(p));
        out.insert(fromStd(it.key()), plans);
    }
    return out;
}

QString ScheduledPostsService::_utcText(const QDateTime &at) {
    // The Z in the pattern is quoted, literal text, so the value has to be converted first: 17:30
    // at +02:00 becomes 15:30 before it is labelled UTC.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// Builds a partial update in which a key is present just when its optional is set. An empty brief
// is sent as "" and an empty tag list as [], which is different from leaving them out.
Json ScheduledPostsService::_planBody(const QString &userId, const PlanChanges &c) {
    auto list = [](const QStringList &l) {
        Json a = Json::array();
        for (const QString &s : l) a.push_back(toStd(s));
        return a;
    };
    Json body{{"user_id", toStd(userId)}};
    if (c.brief) body["brief"] = toStd(*c.brief);
    if (c.contentType) body["content_type"] = toStd(*c.contentType);
    if (c.platforms) body["platforms"] = list(*c.platforms);
    if (c.scheduledDate) body["scheduled_date"] = toStd(*c.scheduledDate);
    if (c.tags) body["tags"] = list(*c.tags);
    // The test asks whether a choice was made and the dereference gives the choice, so a set false
    // is sent as false.
    if (c.autoApprove) body["auto_approve"] = *c.autoApprove;
    return body;
}

// An empty map can mean no user, a failure or a calendar without posts; the caller cannot tell
// these apart from the result.
QCoro::Task<ScheduledPostsService::PostsByDay> ScheduledPostsService::calendarPosts(QDateTime start, QDateTime end) {
    const std::optional<QString> uid = spUid();
    if (!uid) co_return {};
    try {
        const QList<std::pair<QString, QString>> pairs{
            {QStringLiteral("user_id"), *uid}, {QStringLiteral("start_date"), spDay(start)}, {QStringLiteral("end_date"), spDay(end)}};
        QString path = spWithQuery(QStringLiteral("/api/v1/scheduler/posts/calendar"), pairs);
        const auto r = co_await ApiClient::get(std::move(path));
        if (r.status != 200) {
            spLog(QString::fromUtf8("⚠️ calendarPosts HTTP %1").arg(r.status));
            co_return {};
        }
        const std::optional<Json> body = spObject(r.body);
        // Thrown to reach the catch below, which gives a body of the wrong kind the same log line
        // and empty result as a malformed record.
        if (!body) throw ScheduledRecordError("the answer is not a JSON object");
        co_return _readPostsCalendar(*body);
    } catch (const std::exception &e) {
        spLog(QString::fromUtf8("❌ calendarPosts error: ") + QString::fromUtf8(e.what()));
        co_return {};
    }
}

// The month text is passed on as given, with no check of its form here.
QCoro::Task<ScheduledPostsService::PlansByDay> ScheduledPostsService::calendarContentPlans(QString monthKey) {
    const std::optional<QString> uid = spUid();
    if (!uid) co_return {};
    try {
        const QList<std::pair<QString, QString>> pairs{{QStringLiteral("user_id"), *uid}, {QStringLiteral("month"), monthKey}};
        QString path = spWithQuery(QStringLiteral("/api/v1/content-plans/calendar"), pairs);
        const auto r = co_await ApiClient::get(std::move(path));
        if (r.status != 200) {
            spLog(QString::fromUtf8("⚠️ calendarContentPlans HTTP %1").arg(r.status));
            co_return {};
        }
        const std::optional<Json> body = spObject(r.body);
        if (!body) throw ScheduledRecordError("the answer is not a JSON object");
        co_return _readPlansCalendar(*body);
    } catch (const std::exception &e) {
        spLog(QString::fromUtf8("❌ calendarContentPlans error: ") + QString::fromUtf8(e.what()));
        co_return {};
    }
}

// Not a coroutine itself: it hands back the task of spAction, which by then owns the moved draft
// id.
QCoro::Task<ScheduledPostsService::Outcome> ScheduledPostsService::publishNow(QString draftId) {
    return spAction(QStringLiteral("/api/v1/scheduler/posts/publish-now"), std::move(draftId), QStringLiteral("publishNow"));
}

QCoro::Task<ScheduledPostsService::Outcome> ScheduledPostsService::cancelPost(QString draftId) {
    return spAction(QStringLiteral("/api/v1/scheduler/posts/cancel"), std::move(draftId), QStringLiteral("cancelPost"));
}

// Returns the server's answer object for the caller to read. An empty result also covers a 200
// whose body is not an object, so it does not prove that the post kept its old time.
QCoro::Task<std::optional<Json>> ScheduledPostsService::reschedulePost(QString draftId, QDateTime newPublishAt) {
    const std::optional<QString> uid = spUid();
    if (!uid) co_return std::nullopt;
    try {
        Json sent{{"user_id", toStd(*uid)}, {"draft_id", toStd(draftId)}, {"new_publish_at_utc", toStd(_utcText(newPublishAt))}};
        const auto r = co_await ApiClient::post(QStringLiteral("/api/v1/scheduler/posts/reschedule"), std::move(sent));
        if (r.status != 200) {
            spLog(QString::fromUtf8("⚠️ reschedulePost HTTP %1").arg(r.status));
            co_return std::nullopt;
        }
        const std::optional<Json> body = spObject(r.body);
        if (!body) throw std::runtime_error("the answer is not a JSON object");
        co_return body;
    } catch (const std::exception &e) {
        spLog(QString::fromUtf8("❌ reschedulePost error: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// Success rests on the status alone, and the answer's body is not read. With no change set, the
// request still goes out, carrying just the user id.
QCoro::Task<bool> ScheduledPostsService::updateContentPlan(QString planId, PlanChanges changes) {
    const std::optional<QString> uid = spUid();
    if (!uid) co_return false;
    try {
        Json body = _planBody(*uid, changes);
        QString path = QStringLiteral("/api/v1/content-plans/") + spSegment(planId);
        const auto r = co_await ApiClient::put(std::move(path), std::move(body));
        if (r.status != 200) {
            spLog(QString::fromUtf8("⚠️ updateContentPlan HTTP %1").arg(r.status));
            co_return false;
        }
        co_return true;
    } catch (const std::exception &e) {
        spLog(QString::fromUtf8("❌ updateContentPlan error: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<std::optional<SchedulerAnalytics>> ScheduledPostsService::getAnalytics(std::optional<QString> avatarId, int days) {
    const std::optional<QString> uid = spUid();
    if (!uid) co_return std::nullopt;
    try {
        QList<std::pair<QString, QString>> pairs{{QStringLiteral("user_id"), *uid}, {QStringLiteral("days"), QString::number(days)}};
        // Without an avatar the parameter is left out rather than sent empty; getOptimalTimes does
        // the same.
        if (avatarId) pairs.append({QStringLiteral("avatar_id"), *avatarId});
        QString path = spWithQuery(QStringLiteral("/api/v1/scheduler/analytics"), pairs);
        const auto r = co_await ApiClient::get(std::move(path));
        if (r.status != 200) co_return std::nullopt;
        const std::optional<Json> body = spObject(r.body);
        if (!body) throw std::runtime_error("the answer is not a JSON object");
        co_return SchedulerAnalytics::fromJson(*body);
    } catch (const std::exception &e) {
        spLog(QString::fromUtf8("❌ getAnalytics error: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// The platforms and the count are fixed in the query, not chosen by the caller. The count is a
// request to the server: however many slots come back are returned, without trimming.
QCoro::Task<QList<OptimalSlot>> ScheduledPostsService::getOptimalTimes(std::optional<QString> avatarId) {
    const std::optional<QString> uid = spUid();
    if (!uid) co_return {};
    try {
        QList<std::pair<QString, QString>> pairs{{QStringLiteral("user_id"), *uid},
                                                 {QStringLiteral("platforms"), QStringLiteral("instagram,x,tiktok")},
                                                 {QStringLiteral("count"), QStringLiteral("10")}};
        if (avatarId) pairs.append({QStringLiteral("avatar_id"), *avatarId});
        QString path = spWithQuery(QStringLiteral("/api/v1/scheduler/optimal-times"), pairs);
        const auto r = co_await ApiClient::get(std::move(path));
        if (r.status != 200) co_return {};
        const std::optional<Json> body = spObject(r.body);
        if (!body) throw std::runtime_error("the answer is not a JSON object");
        QList<OptimalSlot> out;
        // A missing list gives no slots, whereas one of the wrong kind throws and is logged,
        // though the caller sees an empty list in both cases.
        if (const Json *list = json::present(*body, "recommended_slots")) {
            if (!list->is_array()) throw std::runtime_error("\"recommended_slots\" is not a list");
            for (const Json &s : *list) out << OptimalSlot::fromJson(s);
        }
        co_return out;
    } catch (const std::exception &e) {
        spLog(QString::fromUtf8("❌ getOptimalTimes error: ") + QString::fromUtf8(e.what()));
        co_return {};
    }
}

QCoro::Task<std::optional<Json>> ScheduledPostsService::getEngagementSummary(QString avatarId, int days) {
    const std::optional<QString> uid = spUid();
    if (!uid) co_return std::nullopt;
    try {
        // Both ids must go into one arg call, which replaces the markers in a single pass. With
        // chained calls, an encoded user id such as "a%2Fb" would bring in a "%2" that the second
        // call takes for its marker.
        QString path = spWithQuery(QStringLiteral("/api/v1/published-posts/%1/avatar/%2/engagement").arg(spSegment(*uid), spSegment(avatarId)),
                                   {{QStringLiteral("days"), QString::number(days)}});
        const auto r = co_await ApiClient::get(std::move(path));
        if (r.status != 200) co_return std::nullopt;
        const std::optional<Json> body = spObject(r.body);
        if (!body) throw std::runtime_error("the answer is not a JSON object");
        co_return body;
    } catch (const std::exception &e) {
        spLog(QString::fromUtf8("❌ getEngagementSummary error: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// Has three kinds of result: the server's object on 200, an object built here on 402, and none for
// other failures. A set optional is therefore not proof of success; the caller has to look at the
// content.
QCoro::Task<std::optional<Json>> ScheduledPostsService::syncAnalytics(QString avatarId, int days) {
    const std::optional<QString> uid = spUid();
    if (!uid) co_return std::nullopt;
    try {
        Json sent{{"user_id", toStd(*uid)}, {"avatar_id", toStd(avatarId)}, {"days", days}};
        const auto r = co_await ApiClient::post(QStringLiteral("/api/v1/published-posts/sync-analytics"), std::move(sent));
        if (r.status == 200) {
            const std::optional<Json> body = spObject(r.body);
            if (!body) throw std::runtime_error("the answer is not a JSON object");
            co_return body;
        }
        if (r.status == 402) {
            const Json body = Json::parse(r.body.toStdString(), nullptr, false);
            // A 402 body that is not JSON ends in the catch and gives none, so the caller then
            // does not learn that credits were the reason.
            if (body.is_discarded()) throw std::runtime_error("the credit answer is not JSON");
            const Json *detail = json::object(json::member(body, "detail"));
            // These defaults stand when the answer has no detail object. With {"detail": {"error":
            // "low", "required": 5, "available": 2}} the result keeps success false and takes over
            // "low", 5 and 2.
            Json refused{{"success", false}, {"error", "insufficient_credits"}};
            if (detail) {
                if (const Json *error = json::present(*detail, "error")) refused["error"] = *error;
                refused["required"] = json::valueOf(*detail, "required");
                refused["available"] = json::valueOf(*detail, "available");
                refused["message"] = json::valueOf(*detail, "message");
            }
            co_return refused;
        }
        // The body is decoded before it is cut, so the limit counts UTF-16 units and not bytes. It
        // is also inserted last, so a "%1" inside it is not taken for a marker.
        spLog(QString::fromUtf8("❌ syncAnalytics HTTP %1: %2").arg(r.status).arg(QString::fromUtf8(r.body).left(200)));
        co_return std::nullopt;
    } catch (const std::exception &e) {
        spLog(QString::fromUtf8("❌ syncAnalytics error: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

} // namespace qh
