/*
 * Serves the location diary over HTTP: a sharing level, incoming points, day and place views, and
 * the person's own names and corrections. Points are stored raw, and stays and moves are worked
 * out again on every read, which is how a new name or correction shows up in past days. The read
 * handlers load the known places, then pass that list through computeDay, which also saves places
 * it discovers, so these GET requests can write. Data lives under users/{uid}, and day boundaries
 * follow this computer's local time zone.
 */
#include "server/life_track/life_track_endpoints.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>
#include <cmath>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/life_track/life_track_day.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace cloud = platform::cloud;

namespace {

// A larger batch is refused whole with 413, before anything is stored.
constexpr int kMaxBatch = 500;
// Compared with the difference between the two dates, so a range can cover 94 days counting both
// ends.
constexpr int kMaxVisitDays = 93;

// Ids that name a document: never a path of their own.
bool validId(const QString &id) {
    // The ids made in computeDay, pl_ followed by 16 hex digits, fit this pattern; a slash or a
    // dot does not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return re.match(id).hasMatch();
}

// Checks the shape of the word, not a list of known levels. Any accepted word other than "off"
// turns collection on in prefsAnswer.
bool validGranularity(const QString &g) {
    static const QRegularExpression re(QStringLiteral("^[a-z_]{1,32}$"));
    return re.match(g).hasMatch();
}

// Gives nothing for text of another length or for a date that does not exist, such as 2023-02-30,
// so callers can answer 400 from one test.
std::optional<QDate> dayOf(const QString &text) {
    if (text.size() != 10) return std::nullopt;
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

QString userPath(const QString &uid, const QString &rest) { return QStringLiteral("users/%1/%2").arg(uid, rest); }

// The uid is taken by value because the coroutine outlives the call expression once it suspends; a
// reference could dangle by then. The other coroutines here follow the same rule, while ctx must
// outlive them.
QCoro::Task<QString> storedGranularity(ServerContext *ctx, QString uid) {
    const cloud::DocumentSnapshot doc = co_await ctx->cloud->db().doc(userPath(uid, QStringLiteral("life_track/prefs"))).get();
    QString g;
    if (doc.exists())
        if (const cloud::CloudValue *v = doc.data().find(QStringLiteral("granularity")); v && v->type() == cloud::CloudValue::Type::String)
            g = v->toString();
    // A missing document, a missing field and a value that is not text all read as off, so nothing
    // is accepted until a level has been saved.
    co_return g.isEmpty() ? QStringLiteral("off") : g;
}

// What a device is asked to do at a sharing level: nothing when off.
Json prefsAnswer(const QString &granularity) {
    // When off, the sample interval is null and the move distance 0, while the remaining numbers
    // stay the same. Both "granularity" and "effective" carry the same level.
    const bool on = granularity != u"off";
    return {{"granularity", toStd(granularity)}, {"effective", toStd(granularity)},
            {"client", {{"collect", on}, {"sample_interval_s", on ? Json(300) : Json()}, {"flush_every_s", 900}, {"flush_move_m", on ? 250 : 0},
                        {"flush_min_gap_s", 180}, {"events", false}, {"here_radius_m", 150}}}};
}

QCoro::Task<Reply> getPrefs(ServerContext *ctx, Request r) {
    const QString g = co_await storedGranularity(ctx, r.uid);
    co_return Reply::json(prefsAnswer(g));
}

// Serves two routes that differ in the fallback. The enable route passes "balanced", so an empty
// body works there; the PUT route passes an empty text, which then fails the level check and
// answers 400.
QCoro::Task<Reply> setPrefs(ServerContext *ctx, Request r, QString fallback) {
    const std::optional<Json> body = r.jsonObject();
    QString g = body ? json::string(*body, "granularity") : QString();
    if (g.isEmpty()) g = fallback;
    if (!validGranularity(g)) co_return Reply::detail(400, QStringLiteral("\"granularity\" must be a level such as \"off\" or \"balanced\"."));
    cloud::CloudMap write;
    write.insert(QStringLiteral("granularity"), g);
    write.insert(QStringLiteral("updated_at"), cloud::CloudValue::serverTimestamp());
    // Written as a merge, so other fields in the prefs document are kept.
    const cloud::SetOptions merge{true};
    co_await ctx->cloud->db().doc(userPath(r.uid, QStringLiteral("life_track/prefs"))).set(std::move(write), merge);
    co_return Reply::json(prefsAnswer(g));
}

// The cheap checks on the body come first, and the stored level is read only for a well-formed
// batch.
QCoro::Task<Reply> postPoints(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The request needs a JSON object."));
    const QString device = json::string(*body, "device_id");
    const Json *points = json::array(json::member(*body, "points"));
    if (device.isEmpty() || device.size() > 128 || !points)
        co_return Reply::detail(400, QStringLiteral("The request needs \"device_id\" and a list of \"points\"."));
    if (points->size() > kMaxBatch) co_return Reply::detail(413, QStringLiteral("At most %1 points at a time.").arg(kMaxBatch));
    // Sharing that is off is answered as a normal reply with 0 accepted, not as an error status.
    // The level is checked once per batch, not per point.
    if (co_await storedGranularity(ctx, r.uid) == u"off")
        co_return Reply::json({{"accepted", 0}, {"detail", "Location sharing is off."}});
    const cloud::CollectionReference store = ctx->cloud->db().collection(userPath(r.uid, QStringLiteral("life_track_points")));
    int accepted = 0;
    for (const Json &p : *points) {
        // A time without a zone or offset is read as this computer's local time.
        const QDateTime t = QDateTime::fromString(json::string(p, "t"), Qt::ISODateWithMs);
        const std::optional<double> lat = json::optNumber(json::member(p, "lat"));
        const std::optional<double> lng = json::optNumber(json::member(p, "lng"));
        // A bad point is skipped and the rest of the batch goes on; "accepted" then falls below
        // the number sent. The isfinite tests are needed because NaN compares false with the range
        // limits and would pass them.
        if (!t.isValid() || !lat || !lng || !std::isfinite(*lat) || !std::isfinite(*lng) || std::abs(*lat) > 90 || std::abs(*lng) > 180) continue;
        cloud::CloudMap doc;
        // Stored as a number so that pointsBetween can filter and sort on it.
        doc.insert(QStringLiteral("t_ms"), t.toMSecsSinceEpoch());
        doc.insert(QStringLiteral("lat"), *lat);
        doc.insert(QStringLiteral("lng"), *lng);
        // A missing accuracy is stored as 0, so a stored 0 does not tell whether the device
        // reported one.
        doc.insert(QStringLiteral("acc_m"), json::optNumber(json::member(p, "acc_m")).value_or(0));
        doc.insert(QStringLiteral("mocked"), json::isTrue(p, "mocked"));
        doc.insert(QStringLiteral("device_id"), device);
        // Points are written one after another, each awaited before the next.
        co_await store.add(std::move(doc));
        ++accepted;
    }
    co_return Reply::json({{"accepted", accepted}});
}

// The range includes fromMs and excludes toMs, so a point exactly at midnight belongs to the new
// day alone. The ordering is required: findStays and the day list in getPlace both rely on oldest
// first.
QCoro::Task<QList<LifeTrackDay::Point>> pointsBetween(ServerContext *ctx, QString uid, qint64 fromMs, qint64 toMs) {
    const cloud::QuerySnapshot snap = co_await ctx->cloud->db()
                                          .collection(userPath(uid, QStringLiteral("life_track_points")))
                                          .where(QStringLiteral("t_ms"), QStringLiteral(">="), cloud::CloudValue(fromMs))
                                          .where(QStringLiteral("t_ms"), QStringLiteral("<"), cloud::CloudValue(toMs))
                                          .orderBy(QStringLiteral("t_ms"))
                                          .get();
    QList<LifeTrackDay::Point> out;
    for (const cloud::DocumentSnapshot &d : snap.docs()) {
        const cloud::CloudMap &m = d.data();
        const cloud::CloudValue *t = m.find(QStringLiteral("t_ms")), *lat = m.find(QStringLiteral("lat")), *lng = m.find(QStringLiteral("lng"));
        // Documents without three numeric fields are passed over, so one malformed point does not
        // stop the day from being computed.
        if (t && lat && lng && t->isNumber() && lat->isNumber() && lng->isNumber()) out << LifeTrackDay::Point{t->toInt(), lat->toDouble(), lng->toDouble()};
    }
    co_return out;
}

// Returns an empty text for a missing field as well as for one of another type, so callers need
// just one test.
QString textField(const cloud::CloudMap &m, const char *key) {
    const cloud::CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->type() == cloud::CloudValue::Type::String ? v->toString() : QString();
}

QCoro::Task<QList<LifeTrackDay::Place>> knownPlaces(ServerContext *ctx, QString uid) {
    const cloud::QuerySnapshot snap = co_await ctx->cloud->db().collection(userPath(uid, QStringLiteral("life_track_places"))).get();
    QList<LifeTrackDay::Place> out;
    for (const cloud::DocumentSnapshot &d : snap.docs()) {
        const cloud::CloudMap &m = d.data();
        const cloud::CloudValue *lat = m.find(QStringLiteral("lat")), *lng = m.find(QStringLiteral("lng"));
        if (!lat || !lng || !lat->isNumber() || !lng->isNumber()) continue;
        // The id is the document's name, not a field in it; getPlace and namePlace build their
        // paths from the same id.
        out << LifeTrackDay::Place{d.id(), lat->toDouble(), lng->toDouble(), textField(m, "label"), textField(m, "source")};
    }
    co_return out;
}

// Maps a move's start text to the person's activity. The day must be written yyyy-MM-dd, as
// correct stores it, and the start must equal the text from isoOf character for character.
QCoro::Task<QHash<QString, QString>> correctionsOf(ServerContext *ctx, QString uid, QString day) {
    const cloud::QuerySnapshot snap = co_await ctx->cloud->db()
                                          .collection(userPath(uid, QStringLiteral("life_track_corrections")))
                                          .where(QStringLiteral("day"), QStringLiteral("=="), cloud::CloudValue(day))
                                          .get();
    QHash<QString, QString> out;
    for (const cloud::DocumentSnapshot &d : snap.docs()) out.insert(textField(d.data(), "start"), textField(d.data(), "activity"));
    co_return out;
}

// One local day's stays and moves; places first seen there are stored.
QCoro::Task<LifeTrackDay::Result> computeDay(ServerContext *ctx, QString uid, QDate day, QList<LifeTrackDay::Place> *places) {
    // The end is the start of the next calendar day, not 24 hours later, so days on which the
    // clocks change come out at 23 or 25 hours.
    const qint64 from = day.startOfDay().toMSecsSinceEpoch(), to = day.addDays(1).startOfDay().toMSecsSinceEpoch();
    const QList<LifeTrackDay::Point> points = co_await pointsBetween(ctx, uid, from, to);
    const QHash<QString, QString> corrections = co_await correctionsOf(ctx, uid, day.toString(QStringLiteral("yyyy-MM-dd")));
    // The callback runs once per new place, with the first 16 hex digits of a random UUID after
    // the prefix.
    LifeTrackDay::Result result = LifeTrackDay::compute(points, *places, corrections, [] {
        return QStringLiteral("pl_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    });
    // Saving the place makes its id stable: the next time this day is computed, the stay finds the
    // stored place within the radius instead of making another.
    for (const LifeTrackDay::Place &p : result.newPlaces) {
        cloud::CloudMap doc;
        doc.insert(QStringLiteral("lat"), p.lat);
        doc.insert(QStringLiteral("lng"), p.lng);
        doc.insert(QStringLiteral("label"), p.label);
        doc.insert(QStringLiteral("source"), p.source);
        co_await ctx->cloud->db().doc(userPath(uid, QStringLiteral("life_track_places/") + p.id)).set(std::move(doc));
        *places << p;
    }
    co_return result;
}

// The journal entries written on that local day, as the map lists them. Entries carry no
// position here, so they are all unlocated.
QCoro::Task<Json> journalsOf(ServerContext *ctx, QString uid, QDate day) {
    // Reads the whole collection, because the date inside each entry decides its day, not the
    // document that holds it.
    const cloud::QuerySnapshot days = co_await ctx->cloud->db().collection(userPath(uid, QStringLiteral("journal_entries"))).get();
    Json out = Json::array();
    for (const cloud::DocumentSnapshot &d : days.docs()) {
        const cloud::CloudValue *entries = d.data().find(QStringLiteral("entries"));
        if (!entries || !entries->isArray()) continue;
        for (const cloud::CloudValue &e : entries->toArray()) {
            if (!e.isMap()) continue;
            const Json map = cloud::toJson(e.toMap(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
            const QDateTime at = QDateTime::fromString(json::string(map, "date"), Qt::ISODateWithMs);
            // Uses the local date, like computeDay. An entry at 23:30 UTC on 1 May belongs to 2
            // May when this computer is at UTC+2.
            if (!at.isValid() || at.toLocalTime().date() != day) continue;
            // An encrypted entry is still listed with its id and picture, but its title and
            // excerpt stay empty.
            const bool sealed = json::isTrue(map, "encrypted");
            QString title = sealed ? QString() : json::string(map, "title");
            QString excerpt = sealed ? QString() : json::string(map, "entry").simplified();
            // 159 characters plus the ellipsis make 160, the longest excerpt sent.
            if (excerpt.size() > 160) excerpt = excerpt.left(159) + QStringLiteral("…");
            QString picture = json::firstText(map, {"imageUrl", "image_url"});
            // Values that are not web addresses are dropped, and the answer then carries null for
            // the picture.
            if (!picture.startsWith(u"https://") && !picture.startsWith(u"http://")) picture.clear();
            out.push_back({{"id", toStd(json::string(map, "id"))}, {"day", toStd(day.toString(Qt::ISODate))}, {"title", toStd(title)},
                           {"excerpt", toStd(excerpt)}, {"picture", picture.isEmpty() ? Json() : Json(toStd(picture))}});
        }
    }
    co_return out;
}

QCoro::Task<Reply> getDay(ServerContext *ctx, Request r) {
    const std::optional<QDate> day = dayOf(r.query.queryItemValue(QStringLiteral("date")));
    if (!day) co_return Reply::detail(400, QStringLiteral("\"date\" must be a day written YYYY-MM-DD."));
    // Order matters here: computeDay adds new places to this list, so the labels are collected
    // after it has run.
    QList<LifeTrackDay::Place> places = co_await knownPlaces(ctx, r.uid);
    const LifeTrackDay::Result result = co_await computeDay(ctx, r.uid, *day, &places);
    QHash<QString, QString> labels;
    for (const LifeTrackDay::Place &p : places) labels.insert(p.id, p.label);
    Json segments = Json::array();
    for (const Json &s : result.segments) segments.push_back(s);
    const Json journals = co_await journalsOf(ctx, r.uid, *day);
    co_return Reply::json({{"date", toStd(day->toString(Qt::ISODate))},
                           {"headline", toStd(LifeTrackDay::headline(result, labels))},
                           {"tracked", !result.segments.empty()},
                           {"segments", segments},
                           {"journals", Json::array()},
                           {"journals_unlocated", journals},
                           {"totals", {{"distance_m", result.distanceM}, {"active_min", result.activeMin}}}});
}

// Every stay at a place over the days that hold points, newest first.
QCoro::Task<Reply> getPlace(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!validId(id)) co_return Reply::detail(400, QStringLiteral("That is not a place id."));
    const cloud::DocumentSnapshot doc = co_await ctx->cloud->db().doc(userPath(r.uid, QStringLiteral("life_track_places/") + id)).get();
    if (!doc.exists()) co_return Reply::detail(404, QStringLiteral("No such place."));
    QList<LifeTrackDay::Place> places = co_await knownPlaces(ctx, r.uid);
    // Covers the person's whole history, since a visit may lie on any day. These points serve just
    // to find the days; computeDay then queries each day again.
    const QList<LifeTrackDay::Point> all = co_await pointsBetween(ctx, r.uid, 0, std::numeric_limits<qint64>::max());
    QList<QDate> days;
    for (const LifeTrackDay::Point &p : all) {
        const QDate d = QDateTime::fromMSecsSinceEpoch(p.ms).toLocalTime().date();
        // The points are in time order, so those of one day sit together and a comparison with the
        // last day is enough to avoid duplicates.
        if (days.isEmpty() || days.last() != d) days << d;
    }
    Json visits = Json::array();
    qint64 totalMin = 0;
    // Days and then segments are walked backwards, which gives newest first without a sort.
    // Because days are computed apart, a stay across midnight counts as two visits, and each part
    // must last five minutes on its own.
    for (auto it = days.crbegin(); it != days.crend(); ++it) {
        const LifeTrackDay::Result result = co_await computeDay(ctx, r.uid, *it, &places);
        for (auto s = result.segments.crbegin(); s != result.segments.crend(); ++s) {
            // Stays are compared by the id they were matched to, so a stay near two places counts
            // for the nearer one.
            if (s->value("kind", "") != "stay" || (*s)["place"].value("id", "") != toStd(id)) continue;
            totalMin += s->value("minutes", qint64(0));
            visits.push_back({{"start", (*s)["start"]}, {"end", (*s)["end"]}, {"minutes", (*s)["minutes"]}});
        }
    }
    // The place's own fields come from the document read at the start, before the days were
    // computed.
    const QString label = textField(doc.data(), "label");
    const cloud::CloudValue *lat = doc.data().find(QStringLiteral("lat")), *lng = doc.data().find(QStringLiteral("lng"));
    const Json place{{"id", toStd(id)}, {"label", toStd(label)}, {"source", toStd(textField(doc.data(), "source"))},
                     {"lat", lat ? lat->toDouble() : 0.0}, {"lng", lng ? lng->toDouble() : 0.0},
                     {"visits", qint64(visits.size())}, {"total_min", totalMin}};
    co_return Reply::json({{"place", place}, {"visits", visits}, {"journals", Json::array()}, {"needs_name", label.trimmed().isEmpty()}});
}

// The start is not compared with existing moves: a value that equals no move's start is stored but
// has no effect on a computed day. The activity is free text, and compute adds minutes to the
// active total for four particular words.
QCoro::Task<Reply> correct(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const QString day = body ? json::string(*body, "day") : QString();
    const QString start = body ? json::string(*body, "start") : QString();
    const QString activity = body ? json::string(*body, "activity").trimmed() : QString();
    if (!dayOf(day) || start.isEmpty() || start.size() > 64 || activity.isEmpty() || activity.size() > 60)
        co_return Reply::detail(400, QStringLiteral("The request needs \"day\", \"start\" and an \"activity\" of at most 60 characters."));
    // One correction per move: the move's day and start name it.
    const QString id = QString::fromLatin1(QCryptographicHash::hash((day + u'|' + start).toUtf8(), QCryptographicHash::Sha1).toHex());
    cloud::CloudMap doc;
    doc.insert(QStringLiteral("day"), day);
    doc.insert(QStringLiteral("start"), start);
    doc.insert(QStringLiteral("activity"), activity);
    co_await ctx->cloud->db().doc(userPath(r.uid, QStringLiteral("life_track_corrections/") + id)).set(std::move(doc));
    co_return Reply::json({{"ok", true}});
}

QCoro::Task<Reply> namePlace(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    if (!validId(id)) co_return Reply::detail(400, QStringLiteral("That is not a place id."));
    const std::optional<Json> body = r.jsonObject();
    const QString label = body ? json::string(*body, "label").trimmed() : QString();
    if (label.isEmpty() || label.size() > 80) co_return Reply::detail(400, QStringLiteral("The request needs a \"label\" of at most 80 characters."));
    const cloud::DocumentReference ref = ctx->cloud->db().doc(userPath(r.uid, QStringLiteral("life_track_places/") + id));
    // The check has to come before the write, since a merge into a missing document would create a
    // place with a label but no coordinates, which knownPlaces skips.
    if (!(co_await ref.get()).exists()) co_return Reply::detail(404, QStringLiteral("No such place."));
    cloud::CloudMap write;
    write.insert(QStringLiteral("label"), label);
    // Marks the name as given by the person; places made by compute carry "server".
    write.insert(QStringLiteral("source"), QStringLiteral("user"));
    // The merge keeps the stored coordinates, which this write does not contain.
    const cloud::SetOptions merge{true};
    co_await ref.set(std::move(write), merge);
    co_return Reply::json({{"ok", true}});
}

QCoro::Task<Reply> getVisits(ServerContext *ctx, Request r) {
    const std::optional<QDate> from = dayOf(r.query.queryItemValue(QStringLiteral("start")));
    const std::optional<QDate> to = dayOf(r.query.queryItemValue(QStringLiteral("end")));
    // Equal dates are allowed and give a single day. The limit also bounds the work, as every day
    // in the range runs its own queries in computeDay.
    if (!from || !to || *to < *from || from->daysTo(*to) > kMaxVisitDays)
        co_return Reply::detail(400, QStringLiteral("\"start\" and \"end\" must be days (YYYY-MM-DD) at most %1 days apart.").arg(kMaxVisitDays));
    // One list serves the whole range, so a place discovered on the first day keeps its id on the
    // later ones.
    QList<LifeTrackDay::Place> places = co_await knownPlaces(ctx, r.uid);
    Json days = Json::array();
    for (QDate d = *from; d <= *to; d = d.addDays(1)) {
        const LifeTrackDay::Result result = co_await computeDay(ctx, r.uid, d, &places);
        Json visits = Json::array();
        for (const Json &s : result.segments) {
            if (s.value("kind", "") != "stay") continue;
            const Json &p = s["place"];
            QString label = fromStd(p.value("label", ""));
            for (const LifeTrackDay::Place &known : places)
                if (known.id == fromStd(p.value("id", ""))) label = known.label;
            visits.push_back({{"place_id", p["id"]}, {"label", toStd(label)}, {"source", p["source"]}, {"start", s["start"]}, {"end", s["end"]}});
        }
        // Days without a stay are left out of the answer, so the list can be shorter than the
        // range asked for.
        if (!visits.empty()) days.push_back({{"date", toStd(d.toString(Qt::ISODate))}, {"visits", visits}});
    }
    co_return Reply::json({{"days", days}});
}

} // namespace

void LifeTrackEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    // The handlers keep this pointer, so the context must outlive the routes. The lambdas are
    // plain functions that hand it to a coroutine as an argument, so nothing depends on the
    // lambda's capture after it returns.
    ServerContext *ctx = &context;
    routes.add("GET", "/api/v1/life-track/prefs", Access::Person, [ctx](Request r) { return getPrefs(ctx, std::move(r)); });
    routes.add("PUT", "/api/v1/life-track/prefs", Access::Person, [ctx](Request r) { return setPrefs(ctx, std::move(r), QString()); });
    routes.add("POST", "/api/v1/life-track/enable", Access::Person,
               [ctx](Request r) { return setPrefs(ctx, std::move(r), QStringLiteral("balanced")); });
    routes.add("POST", "/api/v1/life-track/points", Access::Person, [ctx](Request r) { return postPoints(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/life-track/map/day", Access::Person, [ctx](Request r) { return getDay(ctx, std::move(r)); });
    // The name in braces must stay "id", because getPlace and namePlace look the parameter up
    // under it.
    routes.add("GET", "/api/v1/life-track/map/place/{id}", Access::Person, [ctx](Request r) { return getPlace(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/life-track/activity/correct", Access::Person, [ctx](Request r) { return correct(ctx, std::move(r)); });
    routes.add("POST", "/api/v1/life-track/places/{id}/name", Access::Person, [ctx](Request r) { return namePlace(ctx, std::move(r)); });
    routes.add("GET", "/api/v1/life-track/visits", Access::Person, [ctx](Request r) { return getVisits(ctx, std::move(r)); });
}

} // namespace qh::server
