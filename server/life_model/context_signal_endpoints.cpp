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

std::vector<cloud::detail::DocPtr> eventsOf(cloud::detail::DbCore &db, const QString &uid) {
    std::vector<cloud::detail::DocPtr> out;
    const QString prefix = eventsPath(uid);
    for (const auto &doc : db.adminDump(prefix))
        if (doc && doc->path.count(u'/') == prefix.count(u'/') + 1) out.push_back(doc);
    return out;
}

std::int64_t atOf(const cloud::detail::DocPtr &doc) { return doc->data.value(QStringLiteral("at_us")).toInt(); }

QCoro::Task<Reply> postEvent(ServerContext *ctx, Request r) {
    if (r.body.size() > ContextSignalEndpoints::MostEventBytes) co_return Reply::detail(413, QStringLiteral("An event is at most 4 KB."));
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("Send the event as a JSON object."));
    const platform::Timestamp now = platform::now();
    const std::optional<Json> event = ContextSignalEndpoints::storedEvent(*body, now);
    if (!event) co_return Reply::detail(400, QStringLiteral("\"type\" must be the event's name in lower-case words."));
    auto &db = ctx->adminDb();
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    std::vector<Mutation> writes{Mutation::set(eventsPath(r.uid) + u'/' + id, CloudMap::fromJson(*event), false)};

    // The state the agent reads now: the last event, and the last of each kind that matters.
    const QString type = json::string(*event, "type");
    Json state{{"last_event", type.toStdString()}, {"last_event_at_us", now.micros()}};
    if (const Json *device = json::present(*event, "device_id")) state["last_device_id"] = *device;
    if (type == QLatin1String("app_open")) {
        state["app_state"] = "open";
        state["last_open_at_us"] = now.micros();
        if (json::isTrue(*event, "first_of_day")) state["first_open_today_at_us"] = now.micros();
    } else if (type == QLatin1String("app_background")) {
        state["app_state"] = "background";
        state["last_background_at_us"] = now.micros();
    }
    if (json::present(*event, "latitude"))
        state["position"] = Json{{"latitude", (*event)["latitude"]}, {"longitude", (*event)["longitude"]}, {"at_us", now.micros()}};
    writes.push_back(Mutation::set(statePath(r.uid), CloudMap::fromJson(state), true));

    // Bounded per person: the oldest go first.
    std::vector<cloud::detail::DocPtr> all = eventsOf(db, r.uid);
    if (int(all.size()) >= ContextSignalEndpoints::KeptEvents) {
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return atOf(a) < atOf(b); });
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
    return 2 * r * std::asin(std::min(1.0, std::sqrt(a)));
}

// The person's named place nearest to a position, within the radius.
Json placeNear(cloud::detail::DbCore &db, const QString &uid, double lat, double lng) {
    const QString prefix = QStringLiteral("users/%1/life_track_places").arg(uid);
    Json best;
    double bestMetres = ContextSignalEndpoints::PlaceRadiusMetres;
    for (const auto &doc : db.adminDump(prefix)) {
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

QString localIso(std::int64_t micros) {
    return QDateTime::fromMSecsSinceEpoch(micros / 1000).toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODate);
}

int journalEntriesOn(cloud::detail::DbCore &db, const QString &uid, const QDate &day) {
    const auto doc = db.adminRead(QStringLiteral("users/%1/journal_entries/%2").arg(uid, day.toString(Qt::ISODate)));
    const cloud::CloudValue *entries = doc ? doc->data.find(QStringLiteral("entries")) : nullptr;
    return entries && entries->isArray() ? int(entries->toArray().size()) : 0;
}

QCoro::Task<Reply> now(ServerContext *ctx, Request r) {
    auto &db = ctx->adminDb();
    const platform::Timestamp at = platform::now();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at.millis());
    const auto stored = db.adminRead(statePath(r.uid));
    const Json state = stored ? stored->data.toJson() : Json::object();
    Json out{{"now_local", toStd(local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate))},
             {"timezone", toStd(QString::fromUtf8(QTimeZone::systemTimeZoneId()))},
             {"weekday", toStd(QLocale::c().dayName(local.date().dayOfWeek()))},
             {"part_of_day", toStd(ContextSignalEndpoints::partOfDay(local.time().hour()))},
             {"journal_entries_today", journalEntriesOn(db, r.uid, local.date())}};
    const QString appState = json::string(state, "app_state");
    out["app_state"] = appState.isEmpty() ? Json() : Json(toStd(appState));
    if (const auto last = json::optInt(state, "last_event_at_us")) {
        out["last_signal"] = toStd(json::string(state, "last_event"));
        out["last_signal_at"] = toStd(localIso(*last));
        out["minutes_since_last_signal"] = (at.micros() - *last) / 60'000'000;
    }
    if (const auto open = json::optInt(state, "first_open_today_at_us");
        open && QDateTime::fromMSecsSinceEpoch(*open / 1000).date() == local.date())
        out["first_open_today_at"] = toStd(localIso(*open));
    out["position"] = nullptr;
    out["place"] = nullptr;
    if (const Json *position = json::member(state, "position"); position && position->is_object()) {
        const std::optional<double> lat = json::optNumber(json::member(*position, "latitude"));
        const std::optional<double> lng = json::optNumber(json::member(*position, "longitude"));
        if (lat && lng) {
            out["position"] = Json{{"latitude", *lat}, {"longitude", *lng},
                                   {"at", toStd(localIso(json::optInt(*position, "at_us").value_or(0)))}};
            const Json place = placeNear(db, r.uid, *lat, *lng);
            if (!place.is_null()) out["place"] = place;
        }
    }
    co_return Reply::json(out);
}

// The agent's day is the places map's day, for today unless it names one.
QCoro::Task<Reply> day(const RouteTable *routes, Request r) {
    QString date = r.query.queryItemValue(QStringLiteral("date"), QUrl::FullyDecoded).trimmed();
    if (date.isEmpty()) date = QDate::currentDate().toString(Qt::ISODate);
    const auto match = routes->find("GET", QStringLiteral("/api/v1/life-track/map/day"));
    if (!match) co_return RouteTable::notOffered(QStringLiteral("/api/v1/life-track/map/day"));
    Request inner = r;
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
    static const QRegularExpression name(QStringLiteral("^[a-z][a-z_]{0,39}$"));
    const QString type = json::string(event, "type");
    if (!name.match(type).hasMatch()) return std::nullopt;
    Json out{{"type", toStd(type)}, {"at_us", at.micros()}, {"at", toStd(platform::text::isoUtc(at))}};
    if (const Json *first = json::member(event, "first_of_day"); first && first->is_boolean()) out["first_of_day"] = *first;
    const std::optional<double> lat = json::optNumber(json::member(event, "latitude"));
    const std::optional<double> lng = json::optNumber(json::member(event, "longitude"));
    if (lat && lng && std::isfinite(*lat) && std::isfinite(*lng) && std::abs(*lat) <= 90 && std::abs(*lng) <= 180) {
        out["latitude"] = *lat;
        out["longitude"] = *lng;
    }
    if (const QString device = json::string(event, "device_id").trimmed(); !device.isEmpty()) out["device_id"] = toStd(device.left(128));
    return out;
}

QString ContextSignalEndpoints::partOfDay(int hour) {
    if (hour < 5) return QStringLiteral("night");
    if (hour < 12) return QStringLiteral("morning");
    if (hour < 17) return QStringLiteral("afternoon");
    if (hour < 22) return QStringLiteral("evening");
    return QStringLiteral("night");
}

void ContextSignalEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace context_signal_routes;
    ServerContext *ctx = &context;
    const RouteTable *table = &routes;
    routes.add("POST", "/api/v1/context-signals/event", Access::Person, [ctx](Request r) { return postEvent(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/context-signals/now", Access::Person, [ctx](Request r) { return now(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/life-track/day", Access::Person, [table](Request r) { return day(table, std::move(r)); });
}

} // namespace qh::server
