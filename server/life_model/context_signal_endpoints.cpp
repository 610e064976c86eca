/*
 * Takes the small context events a person's devices post and answers with the present moment in
 * words. A posted event becomes its own document, and its news is also folded into one state
 * document per person. The read of the moment works from that state, the person's known places and
 * today's journal, and doesn't go through the stored events, which here are listed just to drop
 * the oldest. The day read holds no data of its own: it looks up the places map's route in the
 * route table and passes the request on.
 */
#include "server/life_model/context_signal_endpoints.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>
#include <cmath>
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "server/http_types.h"
#include "server/route_table.h"
#include "server/server_context.h"
#include "server/tools/make_tool_endpoints.h"

namespace qh::server {

// Named, not anonymous: the unity build puts several route files in one unit.
namespace context_signal_routes {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::detail::Mutation;

QString eventsPath(const QString &uid) { return QStringLiteral("users/%1/context_signals").arg(uid); }
QString statePath(const QString &uid) { return QStringLiteral("users/%1/context_state/now").arg(uid); }

// The slash count keeps documents lying directly in the collection: users/u/context_signals has
// two slashes, so an event has three, and anything deeper is left out.
std::vector<cloud::detail::DocPtr> eventsOf(cloud::detail::DbCore &db, const QString &uid) {
    std::vector<cloud::detail::DocPtr> out;
    const QString prefix = eventsPath(uid);
    for (const auto &doc : MakeToolEndpoints::childrenOf(db, prefix, 100000))
        if (doc && doc->path.count(u'/') == prefix.count(u'/') + 1) out.push_back(doc);
    return out;
}

// The key for sorting events by age. storedEvent writes at_us into each event it accepts, so
// documents made by postEvent have it.
std::int64_t atOf(const cloud::detail::DocPtr &doc) { return doc->data.value(QStringLiteral("at_us")).toInt(); }

QCoro::Task<Reply> postEvent(ServerContext *ctx, Request r) {
    // The size is checked before the body is parsed, so an oversized one costs no JSON work. A
    // body of exactly MostEventBytes still passes.
    if (r.body.size() > ContextSignalEndpoints::MostEventBytes) co_return Reply::detail(413, QStringLiteral("An event is at most 4 KB."));
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("Send the event as a JSON object."));
    const platform::Timestamp now = platform::now();
    const std::optional<Json> event = ContextSignalEndpoints::storedEvent(*body, now);
    if (!event) co_return Reply::detail(400, QStringLiteral("\"type\" must be the event's name in lower-case words."));
    auto &db = ctx->adminDb();
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    // The event, the state and any removals are gathered in one list and handed to adminWrite in a
    // single call at the end.
    std::vector<Mutation> writes{Mutation::set(eventsPath(r.uid) + u'/' + id, CloudMap::fromJson(*event), false)};

    // The state the agent reads now: the last event, and the last of each kind that matters.
    const QString type = json::string(*event, "type");
    // Times come from the server's clock, from the same reading storedEvent got, so the state and
    // the event document agree and a device's own clock plays no part.
    Json state{{"last_event", type.toStdString()}, {"last_event_at_us", now.micros()}};
    if (const Json *device = json::present(*event, "device_id")) state["last_device_id"] = *device;
    if (type == QLatin1String("app_open")) {
        state["app_state"] = "open";
        state["last_open_at_us"] = now.micros();
        // The device decides what its first opening of the day is. The key stays in the state when
        // the day is over, which is why now() compares its date before saying "today".
        if (json::isTrue(*event, "first_of_day")) state["first_open_today_at_us"] = now.micros();
    } else if (type == QLatin1String("app_background")) {
        state["app_state"] = "background";
        state["last_background_at_us"] = now.micros();
    }
    // Testing latitude alone is enough, because storedEvent puts in both coordinates or neither.
    if (json::present(*event, "latitude"))
        state["position"] = Json{{"latitude", (*event)["latitude"]}, {"longitude", (*event)["longitude"]}, {"at_us", now.micros()}};
    // now() relies on keys that earlier events left, such as a position after an app_open without
    // coordinates. So this set has to merge (last argument true), while the event's own set writes
    // a new document.
    writes.push_back(Mutation::set(statePath(r.uid), CloudMap::fromJson(state), true));

    // Bounded per person: the oldest go first.
    std::vector<cloud::detail::DocPtr> all = eventsOf(db, r.uid);
    // The list was read before the new event is written, so it doesn't hold that event. One place
    // must therefore be made as soon as the count reaches KeptEvents, not only once it is above
    // it.
    if (int(all.size()) >= ContextSignalEndpoints::KeptEvents) {
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return atOf(a) < atOf(b); });
        // With 500 kept and 503 stored, i runs from 0 to 3: four go, 499 stay, and the new event
        // makes 500 again. Adding on the left avoids a subtraction that could wrap below zero in
        // size_t.
        for (size_t i = 0; i + ContextSignalEndpoints::KeptEvents <= all.size(); ++i) writes.push_back(Mutation::remove(all[i]->path));
    }
    db.adminWrite(std::move(writes));
    co_return Reply::json(Json{{"ok", true}});
}

double metresBetween(double lat1, double lng1, double lat2, double lng2) {
    constexpr double r = 6371000.0, rad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * rad, dLng = (lng2 - lng1) * rad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLng / 2) * std::sin(dLng / 2);
    // Rounding can lift the root slightly above 1 for points on opposite sides of the globe, where
    // asin gives NaN. A NaN would pass the distance test in placeNear, since comparing it with >
    // is false.
    return 2 * r * std::asin(std::min(1.0, std::sqrt(a)));
}

// The person's known place nearest to a position, within the radius.
Json placeNear(cloud::detail::DbCore &db, const QString &uid, double lat, double lng) {
    const QString prefix = QStringLiteral("users/%1/life_track_places").arg(uid);
    Json best;
    // The radius is the starting best, so one comparison does both jobs: it rejects places too far
    // away and keeps the nearest so far. A place at exactly 200 metres still counts, and of two
    // equally near the later one wins. With none in reach, best stays null, which now() tests for.
    double bestMetres = ContextSignalEndpoints::PlaceRadiusMetres;
    for (const auto &doc : MakeToolEndpoints::childrenOf(db, prefix, 100000)) {
        if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1) continue;
        const cloud::CloudValue *pLat = doc->data.find(QStringLiteral("lat")), *pLng = doc->data.find(QStringLiteral("lng"));
        if (!pLat || !pLng || !pLat->isNumber() || !pLng->isNumber()) continue;
        const double m = metresBetween(lat, lng, pLat->toDouble(), pLng->toDouble());
        if (m > bestMetres) continue;
        bestMetres = m;
        best = Json{{"id", toStd(doc->path.section(u'/', -1))},
                    {"label", toStd(doc->data.value(QStringLiteral("label")).toString())},
                    {"metres", int(std::lround(m))}};
    }
    return best;
}

// "5 minutes ago", "2 hours ago", "3 days ago".
QString agoText(std::int64_t micros, std::int64_t nowMicros) {
    // Part minutes are dropped, so 119 seconds is "1 minute ago". A time ahead of now, as after
    // the clock was set back, is held at zero and reads "just now".
    const std::int64_t minutes = std::max<std::int64_t>(0, (nowMicros - micros) / 60'000'000);
    if (minutes < 1) return QStringLiteral("just now");
    if (minutes < 60) return QStringLiteral("%1 minute%2 ago").arg(minutes).arg(minutes == 1 ? "" : "s");
    const std::int64_t hours = minutes / 60;
    // Hours run up to 47, so the first answer in days is "2 days ago" and the days text needs no
    // singular form.
    if (hours < 48) return QStringLiteral("%1 hour%2 ago").arg(hours).arg(hours == 1 ? "" : "s");
    return QStringLiteral("%1 days ago").arg(hours / 24);
}

// Gives the time in the server's local time zone, the same one now() uses for the date and the
// part of the day.
QString clockText(std::int64_t micros) {
    return QDateTime::fromMSecsSinceEpoch(micros / 1000).time().toString(QStringLiteral("HH:mm"));
}

// The day's document is named by its ISO date and holds that day's entries in one array. A missing
// document or an "entries" that is no array counts as 0, and now() then says nothing about
// writing.
int journalEntriesOn(cloud::detail::DbCore &db, const QString &uid, const QDate &day) {
    const auto doc = db.adminRead(QStringLiteral("users/%1/journal_entries/%2").arg(uid, day.toString(Qt::ISODate)));
    const cloud::CloudValue *entries = doc ? doc->data.find(QStringLiteral("entries")) : nullptr;
    return entries && entries->isArray() ? int(entries->toArray().size()) : 0;
}

// The moment in words, never coordinates: what the app last heard from the person's devices,
// the place they were last at by the name they gave it, and what they wrote today. Nothing
// heard means nothing is said about them.
QCoro::Task<Reply> now(ServerContext *ctx, Request r) {
    auto &db = ctx->adminDb();
    const platform::Timestamp at = platform::now();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at.millis());
    const auto stored = db.adminRead(statePath(r.uid));
    // With no state stored, an empty object stands in, so the lookups below find nothing and add
    // no phrase.
    const Json state = stored ? stored->data.toJson() : Json::object();
    QStringList phrases;
    if (const auto last = json::optInt(state, "last_event_at_us")) {
        const QString type = json::string(state, "last_event");
        if (type == QLatin1String("app_open")) phrases << QStringLiteral("Opened the app ") + agoText(*last, at.micros());
        else if (type == QLatin1String("app_background")) phrases << QStringLiteral("Left the app ") + agoText(*last, at.micros());
        else phrases << QStringLiteral("Last heard from their device ") + agoText(*last, at.micros());
    }
    // An opening at 08:00 yesterday is still in the state this morning. Comparing local dates
    // keeps it from being told as today's.
    if (const auto open = json::optInt(state, "first_open_today_at_us");
        open && QDateTime::fromMSecsSinceEpoch(*open / 1000).date() == local.date())
        phrases << QStringLiteral("First opened the app today at ") + clockText(*open);
    if (const Json *position = json::member(state, "position"); position && position->is_object()) {
        const std::optional<double> lat = json::optNumber(json::member(*position, "latitude"));
        const std::optional<double> lng = json::optNumber(json::member(*position, "longitude"));
        const std::int64_t seen = json::optInt(*position, "at_us").value_or(0);
        if (lat && lng) {
            const Json place = placeNear(db, r.uid, *lat, *lng);
            const QString label = place.is_null() ? QString() : json::string(place, "label").trimmed();
            // Three cases: a place within the radius with a label gives the label, one without a
            // label is "not named", and no place in reach is "not been before".
            const QString where = label.isEmpty() ? (place.is_null() ? QStringLiteral("a place they have not been before")
                                                                     : QStringLiteral("a place they have not named"))
                                                  : label;
            phrases << QStringLiteral("Was at %1 %2").arg(where, agoText(seen, at.micros()));
        }
    }
    if (const int written = journalEntriesOn(db, r.uid, local.date()); written > 0)
        phrases << QStringLiteral("Wrote %1 journal entr%2 today").arg(written).arg(written == 1 ? "y" : "ies");
    Json list = Json::array();
    for (const QString &p : phrases) list.push_back(toStd(p));
    // Reads like "Tuesday afternoon, 14:05". The C locale keeps the day's name English whatever
    // the server's language, to match the other phrases.
    Json out{{"local_time", toStd(QStringLiteral("%1 %2, %3")
                                      .arg(QLocale::c().dayName(local.date().dayOfWeek()),
                                           ContextSignalEndpoints::partOfDay(local.time().hour()), local.time().toString(QStringLiteral("HH:mm"))))},
             {"seen", !phrases.isEmpty()},
             {"now", std::move(list)}};
    const QString appState = json::string(state, "app_state");
    if (!appState.isEmpty()) out["app_state"] = toStd(appState);
    co_return Reply::json(out);
}

// The agent's day is the places map's day, for today unless it names one.
QCoro::Task<Reply> day(const RouteTable *routes, Request r) {
    QString date = r.query.queryItemValue(QStringLiteral("date"), QUrl::FullyDecoded).trimmed();
    if (date.isEmpty()) date = QDate::currentDate().toString(Qt::ISODate);
    // The lookup happens at each request, so the map's route may be registered after this one. If
    // the table has no such route, the answer is notOffered.
    const auto match = routes->find("GET", QStringLiteral("/api/v1/life-track/map/day"));
    if (!match) co_return RouteTable::notOffered(QStringLiteral("/api/v1/life-track/map/day"));
    Request inner = r;
    // The copy keeps the person and the rest of the request. Path, route and params must all be
    // those of the map's route, and the query is built anew with the date as its one item, so
    // other query items don't travel along.
    inner.path = QStringLiteral("/api/v1/life-track/map/day");
    inner.route = match->route;
    inner.params = match->params;
    inner.query = QUrlQuery();
    inner.query.addQueryItem(QStringLiteral("date"), date);
    auto handling = match->route->handler(std::move(inner));
    co_return co_await std::move(handling);
}

} // namespace context_signal_routes

std::optional<Json> ContextSignalEndpoints::storedEvent(const Json &event, platform::Timestamp at) {
    // One to 40 characters, starting with a letter: "app_open" passes, while "App-Open", "_open"
    // and an empty type do not.
    static const QRegularExpression name(QStringLiteral("^[a-z][a-z_]{0,39}$"));
    const QString type = json::string(event, "type");
    if (!name.match(type).hasMatch()) return std::nullopt;
    // The stored event is built afresh from known fields, so whatever else the device sent is
    // dropped. at_us is the number used for sorting; "at" is the same moment as text.
    Json out{{"type", toStd(type)}, {"at_us", at.micros()}, {"at", toStd(platform::text::isoUtc(at))}};
    if (const Json *first = json::member(event, "first_of_day"); first && first->is_boolean()) out["first_of_day"] = *first;
    const std::optional<double> lat = json::optNumber(json::member(event, "latitude"));
    const std::optional<double> lng = json::optNumber(json::member(event, "longitude"));
    // If a coordinate is missing, not finite or out of range, as with latitude 91, both are left
    // out and the event is still stored.
    if (lat && lng && std::isfinite(*lat) && std::isfinite(*lng) && std::abs(*lat) <= 90 && std::abs(*lng) <= 180) {
        out["latitude"] = *lat;
        out["longitude"] = *lng;
    }
    if (const QString device = json::string(event, "device_id").trimmed(); !device.isEmpty()) out["device_id"] = toStd(device.left(128));
    return out;
}

// Each bound belongs to the part that begins there: 5 is morning, 12 afternoon, 17 evening and 22
// night.
QString ContextSignalEndpoints::partOfDay(int hour) {
    if (hour < 5) return QStringLiteral("night");
    if (hour < 12) return QStringLiteral("morning");
    if (hour < 17) return QStringLiteral("afternoon");
    if (hour < 22) return QStringLiteral("evening");
    return QStringLiteral("night");
}

// The handlers hold plain pointers to the context and to the route table, so both must outlive the
// registered routes.
void ContextSignalEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace context_signal_routes;
    ServerContext *ctx = &context;
    const RouteTable *table = &routes;
    routes.add("POST", "/api/v1/context-signals/event", Access::Person, [ctx](Request r) { return postEvent(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/context-signals/now", Access::Person, [ctx](Request r) { return now(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/life-track/day", Access::Person, [table](Request r) { return day(table, std::move(r)); });
}

} // namespace qh::server
