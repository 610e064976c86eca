/*
 * Serves two read-only calendars, one of post drafts and one of content plans, both grouped by
 * day. A request passes calendarRefusal, then its dates are checked, then calendarDocs reads the
 * caller's records page by page over a half-open text range, and postsByDay or plansByDay groups
 * them into the reply. Days are compared as text, which works because the checked forms have a
 * fixed width with the year first. The grouping methods filter and sort on their own, so they also
 * hold for a list that comes in another order.
 */
#include "server/scheduler/calendar_endpoints.h"

#include <QDate>
#include <QRegularExpression>
#include <algorithm>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

bool isDay(const QString &text) { return QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid(); }
// The month becomes a prefix for text comparisons, so it must be four digits, a dash and 01 to 12:
// "2026-3" and "2026-13" are refused.
bool isMonth(const QString &text) {
    static const QRegularExpression re(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    return re.match(text).hasMatch();
}

// The records whose text field lies in [from, below), read from the field's index a chunk at a
// time: the store answers only limited queries from an index, and a month must not cost the
// whole history. Ties come in id order, as the whole collection did.
QCoro::Task<QList<std::pair<QString, Json>>> calendarDocs(ServerContext *ctx, QString path, QString field, QString from,
                                                          QString below) {
    constexpr int kChunk = 200;
    const platform::cloud::Query range = ctx->cloud->db()
                                             .collection(path)
                                             .where(field, QStringLiteral(">="), from)
                                             .where(field, QStringLiteral("<"), below)
                                             .orderBy(field);
    QList<std::pair<QString, Json>> out;
    std::optional<platform::cloud::DocumentSnapshot> last;
    for (;;) {
        // Each turn starts from the unlimited range again; startAfter then leaves out the record
        // that ended the page before, so a page does not begin with one already taken.
        platform::cloud::Query page = range.limit(kChunk);
        if (last) page = page.startAfter(*last);
        const auto snap = co_await page.get();
        for (const auto &doc : snap.docs()) out.append({doc.id(), platform::cloud::toJson(doc.data())});
        // A page that is not full is the last. With exactly 400 records the third read comes back
        // empty and the loop ends here, before back() would be called on an empty list.
        if (int(snap.size()) < kChunk) break;
        last = snap.docs().back();
    }
    co_return out;
}

// The query must name the caller; a missing parameter is the client's mistake.
std::optional<Reply> calendarRefusal(const Request &r, std::initializer_list<const char *> needed) {
    // Presence is checked before identity: a request without user_id gets 400, and one that names
    // somebody else gets 403.
    for (const char *key : needed)
        if (r.query.queryItemValue(QString::fromLatin1(key)).trimmed().isEmpty())
            return Reply::detail(400, QStringLiteral("The request needs \"%1\".").arg(QString::fromLatin1(key)));
    if (r.query.queryItemValue(QStringLiteral("user_id")) != r.uid)
        return Reply::detail(403, QStringLiteral("That is another person's calendar."));
    return std::nullopt;
}

QCoro::Task<Reply> postsCalendar(ServerContext *ctx, Request r) {
    if (std::optional<Reply> refusal = calendarRefusal(r, {"user_id", "start_date", "end_date"})) {
        Reply reply = *refusal;
        co_return reply;
    }
    const QString start = r.query.queryItemValue(QStringLiteral("start_date"));
    const QString end = r.query.queryItemValue(QStringLiteral("end_date"));
    if (!isDay(start) || !isDay(end)) co_return Reply::detail(400, QStringLiteral("Days are written yyyy-MM-dd."));
    // The upper bound is exclusive, so it is the day after end: for 2026-03-14 the range stops
    // before "2026-03-15" and still takes "2026-03-14T23:59:00.000Z". The bare start day sorts
    // before the times on that day because it is their prefix.
    const QList<std::pair<QString, Json>> posts = co_await calendarDocs(
        ctx, QStringLiteral("users/%1/social_post_drafts").arg(r.uid), QStringLiteral("publish_at_utc"), start,
        QDate::fromString(end, QStringLiteral("yyyy-MM-dd")).addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
    co_return Reply::json({{"calendar", CalendarEndpoints::postsByDay(posts, start, end)}});
}

QCoro::Task<Reply> plansCalendar(ServerContext *ctx, Request r) {
    if (std::optional<Reply> refusal = calendarRefusal(r, {"user_id", "month"})) {
        Reply reply = *refusal;
        co_return reply;
    }
    const QString month = r.query.queryItemValue(QStringLiteral("month"));
    if (!isMonth(month)) co_return Reply::detail(400, QStringLiteral("The month is written yyyy-MM."));
    // '.' is the character right after '-', so the range from "2026-03-" up to "2026-03." holds
    // just the texts that begin with "2026-03-".
    const QList<std::pair<QString, Json>> plans = co_await calendarDocs(ctx, QStringLiteral("users/%1/content_plans").arg(r.uid),
                                                                       QStringLiteral("scheduled_date"), month + QLatin1Char('-'),
                                                                       month + QLatin1Char('.'));
    co_return Reply::json({{"calendar", CalendarEndpoints::plansByDay(plans, month)}});
}

} // namespace

Json CalendarEndpoints::postsByDay(const QList<std::pair<QString, Json>> &posts, const QString &start, const QString &end) {
    QList<std::pair<QString, Json>> kept;  // (publish time, post)
    for (const auto &[id, doc] : posts) {
        const QString at = json::string(doc, "publish_at_utc");
        const QString day = at.left(10);
        // A post without a readable day is left out and does not fail the call; a start later than
        // end gives an empty calendar.
        if (!isDay(day) || day < start || day > end) continue;
        Json post = doc;
        if (json::string(post, "draft_id").isEmpty()) post["draft_id"] = id.toStdString();
        kept.append({at, post});
    }
    // Sorting on the full time text before the grouping gives each day's list its order; the
    // stable sort keeps posts of the same time as they came.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json calendar = Json::object();
    // The first post of a day creates that day's array, so a day without posts has no key in the
    // answer.
    for (const auto &[at, post] : kept) calendar[at.left(10).toStdString()].push_back(post);
    return calendar;
}

Json CalendarEndpoints::plansByDay(const QList<std::pair<QString, Json>> &plans, const QString &month) {
    QList<std::pair<QString, Json>> kept;
    for (const auto &[id, doc] : plans) {
        const QString day = json::string(doc, "scheduled_date");
        if (!isDay(day) || !day.startsWith(month + QLatin1Char('-'))) continue;
        Json plan = doc;
        if (json::string(plan, "id").isEmpty()) plan["id"] = id.toStdString();
        if (json::string(plan, "plan_id").isEmpty()) plan["plan_id"] = id.toStdString();
        kept.append({day, plan});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json calendar = Json::object();
    for (const auto &[day, plan] : kept) calendar[day.toStdString()].push_back(plan);
    return calendar;
}

void CalendarEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("GET", "/api/v1/scheduler/posts/calendar", Access::Person,
               [ctx](Request r) { return postsCalendar(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/content-plans/calendar", Access::Person,
               [ctx](Request r) { return plansCalendar(ctx, std::move(r)); });
}

} // namespace qh::server
