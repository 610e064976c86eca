/*
 * Answers the astrology tool call: one POST route takes an operation name and either stores a
 * person's birth details or works out an answer from the stored ones. The details become a UTC
 * moment, the moment gives tropical Sun and Moon longitudes, these are shifted to sidereal ones,
 * and the sidereal Moon sets the periods and the house counts. The birth document is the only
 * state kept between calls; charts, periods and transits are computed anew for each request. Until
 * save_birth has stored a readable date, the other operations answer with a request for the
 * details.
 */
#include "server/tools/make_astrology.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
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
namespace astrology_routes {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::detail::Mutation;

// The series below keep their angles in degrees, while std::sin takes radians, so the arguments
// are multiplied by this.
constexpr double kRad = M_PI / 180.0;
// mahadashas (through addYears) and antardashas must use the same year length, or sub-periods
// would drift away from the period that holds them.
constexpr double kDaysPerYear = 365.25;

// fmod keeps the sign of its input, so -30 stays -30 and needs the added turn to become 330. A
// tiny negative can round up to 360.0 itself; the % 12 and % 27 where indexes are taken keep that
// in range.
double norm(double degrees) {
    const double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// Julian centuries since J2000.0.
double centuries(qint64 utcMs) { return (double(utcMs) / 86400000.0 + 2440587.5 - 2451545.0) / 36525.0; }

// Years per lord, in the same order as dasaLords(); the two lists must change together. They add
// up to 120, the divisor antardashas uses.
const int kDasaYears[] = {7, 20, 6, 10, 7, 18, 16, 19, 17};

// Gives -1 for a name outside dasaLords(), and antardashas indexes kDasaYears with the result, so
// a Period's lord must come from that list.
int lordIndex(const QString &lord) { return int(MakeAstrology::dasaLords().indexOf(lord)); }

// Counts days rather than calendar years, rounded to a whole day: 7 years are 2556.75 days, so
// 2557.
QDate addYears(QDate from, double years) { return from.addDays(qint64(std::llround(years * kDaysPerYear))); }

// What each period's lord stands for, in the tradition's own terms.
QString signification(const QString &lord) {
    static const QHash<QString, QString> meanings{
        {"Ketu", "detachment, inner life, letting go"},       {"Venus", "love, beauty, art, comfort"},
        {"Sun", "visibility, authority, the self"},          {"Moon", "feelings, home, care"},
        {"Mars", "courage, energy, drive"},                  {"Rahu", "ambition, the new and unusual, far places"},
        {"Jupiter", "wisdom, teaching, growth"},             {"Saturn", "discipline, work, endurance"},
        {"Mercury", "communication, learning, trade"}};
    // A name outside the nine gives an empty string.
    return meanings.value(lord);
}

QString houseMeaning(int house) {
    static const char *const meanings[] = {"self and body", "money and speech", "courage and siblings", "home and mother",
                                           "creativity and children", "health, work and obstacles", "partnership",
                                           "change and what is hidden", "fortune and teachers", "career and standing",
                                           "gains and friends", "rest, expense and letting go"};
    // Houses count from 1: house 1 gives "self and body" and 12 the last entry. A house below 1
    // would give a negative index, so callers add 1 after their own % 12.
    return QString::fromLatin1(meanings[(house - 1) % 12]);
}

struct Birth {
    QDate date;
    // Empty when the person did not know it; the chart then falls back to noon.
    std::optional<QTime> time;
    QString place;
    // A time zone id as zoneOf found it, empty when the place could not be resolved.
    QString zone;
    // Told back by status; chartOf does not read it.
    QString accuracy;
};

QString birthPath(const QString &uid) { return QStringLiteral("users/%1/astrology/birth").arg(uid); }

// A missing document and one whose date cannot be read both give nullopt, so callers have one case
// to handle and a returned Birth has a valid date.
std::optional<Birth> storedBirth(ServerContext &ctx, const QString &uid) {
    const auto doc = ctx.adminDb().adminRead(birthPath(uid));
    if (!doc) return std::nullopt;
    Birth b;
    b.date = QDate::fromString(doc->data.value(QStringLiteral("date")).toString(), Qt::ISODate);
    if (!b.date.isValid()) return std::nullopt;
    // saveBirth stores an unknown time as an empty string, which parses to an invalid QTime and
    // leaves b.time unset.
    const QTime t = QTime::fromString(doc->data.value(QStringLiteral("time")).toString(), QStringLiteral("HH:mm"));
    if (t.isValid()) b.time = t;
    b.place = doc->data.value(QStringLiteral("place")).toString();
    b.zone = doc->data.value(QStringLiteral("zone")).toString();
    b.accuracy = doc->data.value(QStringLiteral("time_accuracy")).toString();
    return b;
}

// Expects degrees from 0 to 360, as sidereal() returns them. For 101: 101 / 30 gives sign 3
// (Karka) at 11 degrees; 101 / 13.33 gives mansion 7 (Pushya) with 7.67 degrees left over, and
// 7.67 / 3.33 gives 2, so pada 3.
Json placeOf(double sidereal) {
    const int sign = int(sidereal / 30.0) % 12;
    const double span = 360.0 / 27.0;
    const int mansion = int(sidereal / span) % 27;
    const int pada = int(std::fmod(sidereal, span) / (span / 4.0)) + 1;
    // Only the shown degree is rounded, after the sign is chosen, so 29.996 reads as 30.0 in the
    // earlier sign.
    return Json{{"sign", toStd(MakeAstrology::signs()[sign])},
                {"degree_in_sign", std::round(std::fmod(sidereal, 30.0) * 100.0) / 100.0},
                {"nakshatra", toStd(MakeAstrology::nakshatras()[mansion])},
                {"pada", pada}};
}

// The end date is exclusive: it is the day the next period starts.
Json periodJson(const MakeAstrology::Period &p) {
    return Json{{"lord", toStd(p.lord)}, {"start", toStd(p.start.toString(Qt::ISODate))}, {"end", toStd(p.end.toString(Qt::ISODate))},
                {"stands_for", toStd(signification(p.lord))}};
}

struct Chart {
    Json json;
    // Sidereal degrees at full precision; house counts use this and not the rounded figure in
    // json.
    double moon = 0;
    // The nine periods in time order, the first starting on the birth date.
    QList<MakeAstrology::Period> great;
};

// Turns birth details into all that the operations need. The same moment goes into the longitude
// and into sidereal(), since the shift between the two zodiacs depends on the date as well.
Chart chartOf(const Birth &b) {
    bool exact = false;
    const qint64 at = MakeAstrology::birthMoment(b.date, b.time, b.zone, &exact);
    Chart c;
    c.moon = MakeAstrology::sidereal(MakeAstrology::moonLongitude(at), at);
    const double sun = MakeAstrology::sidereal(MakeAstrology::sunLongitude(at), at);
    // Periods count from the calendar birth date, not from the UTC moment, which can fall on a
    // neighbouring day.
    c.great = MakeAstrology::mahadashas(c.moon, b.date);
    c.json = Json{{"moon", placeOf(c.moon)}, {"sun", placeOf(sun)}, {"birth_time_used", exact ? "exact" : "noon, time or zone unknown"},
                  {"rising_sign", nullptr},
                  {"note", "The rising sign and houses need the birth place's coordinates, which this computer cannot look up."}};
    // Without the exact time the Moon may sit up to about seven degrees away.
    if (!exact) c.json["moon_uncertain_by_degrees"] = 7;
    return c;
}

// Finds the great period holding today, then the sub-period within it. Start is inclusive and end
// exclusive, so a day on the border belongs to the later period and cannot match two.
std::optional<std::pair<MakeAstrology::Period, MakeAstrology::Period>> currentPeriods(const Chart &c, QDate today) {
    for (const auto &g : c.great)
        if (g.start <= today && today < g.end)
            for (const auto &sub : MakeAstrology::antardashas(g))
                if (sub.start <= today && today < sub.end) return std::pair{g, sub};
    // A day past the last of the nine periods ends here, so callers must handle an empty result.
    return std::nullopt;
}

// Places today's Sun and Moon and counts their houses from the sign of the birth Moon. The keys
// "sun" and "moon" are part of the answer, and content_angles reads "moon" by name.
Json transitsOf(const Chart &c, qint64 nowMs) {
    const int natal = int(c.moon / 30.0) % 12;
    Json out = Json::object();
    for (const auto &[name, lon] : {std::pair{"sun", MakeAstrology::sunLongitude(nowMs)}, std::pair{"moon", MakeAstrology::moonLongitude(nowMs)}}) {
        const double sid = MakeAstrology::sidereal(lon, nowMs);
        Json place = placeOf(sid);
        // The birth sign itself is house 1. With the birth Moon in sign 10 and the body in sign 1:
        // (1 - 10 + 12) % 12 + 1 = 4. The added 12 keeps the remainder from going negative.
        const int house = (int(sid / 30.0) % 12 - natal + 12) % 12 + 1;
        place["house_from_birth_moon"] = house;
        place["house_stands_for"] = toStd(houseMeaning(house));
        out[name] = std::move(place);
    }
    return out;
}

// Counts journal days and entries from `from` up to but not including `to`, with a few titles as
// samples.
Json journalDuring(ServerContext &ctx, const QString &uid, QDate from, QDate to) {
    const QString prefix = QStringLiteral("users/%1/journal_entries").arg(uid);
    int entries = 0, days = 0;
    Json titles = Json::array();
    for (const auto &doc : MakeToolEndpoints::childrenOf(ctx.adminDb(), prefix, 100000)) {
        // One slash more than the prefix means a direct child; documents nested deeper under a day
        // are passed over.
        if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1) continue;
        // The document's id is its day, written as an ISO date; other ids are skipped.
        const QDate day = QDate::fromString(doc->path.section(u'/', -1), Qt::ISODate);
        if (!day.isValid() || day < from || day >= to) continue;
        const cloud::CloudValue *list = doc->data.find(QStringLiteral("entries"));
        if (!list || !list->isArray()) continue;
        // A day counts once its entries list exists, even when that list is empty.
        ++days;
        for (const cloud::CloudValue &e : list->toArray()) {
            ++entries;
            // The entry is already counted above, so encrypted entries and those after the fifth
            // title still show in the total; only their titles are left out.
            if (!e.isMap() || e.toMap().value(QStringLiteral("encrypted")).toBool() || titles.size() >= 5) continue;
            const QString title = e.toMap().value(QStringLiteral("title")).toString().trimmed();
            if (!title.isEmpty()) titles.push_back(toStd(title.left(120)));
        }
    }
    return Json{{"from", toStd(from.toString(Qt::ISODate))}, {"to", toStd(to.toString(Qt::ISODate))}, {"days_written", days},
                {"entries", entries}, {"some_titles", std::move(titles)}};
}

// Sent as a successful answer, not a failure: "say" tells the caller what to ask the person next.
Json needsBirth(const QStringList &missing) {
    Json list = Json::array();
    for (const QString &m : missing) list.push_back(toStd(m));
    return Json{{"needs_birth_details", true}, {"missing", std::move(list)},
                {"say", "Ask for the birth date (DD/MM/YYYY), the birth city and country, and the time if they know it; "
                        "then call save_birth."}};
}

// Checks every field before writing, so a refused call leaves the stored details as they were.
// Failure is told through *error alone; success does not touch it, so the caller must pass an
// empty string.
Json saveBirth(ServerContext &ctx, const QString &uid, const Json &args, QString *error) {
    const QDate date = QDate::fromString(json::text(args, "date").trimmed(), QStringLiteral("dd/MM/yyyy"));
    // Accepts 1900 up to and including today. A day that does not exist, such as 31/02/2000,
    // parses as invalid and is refused here too.
    if (!date.isValid() || date > QDate::currentDate() || date.year() < 1900) {
        *error = QStringLiteral("The birth date must be a real past day written DD/MM/YYYY.");
        return Json();
    }
    const QString place = json::text(args, "place").trimmed();
    if (place.isEmpty() || place.size() > MakeAstrology::MostPlaceLength) {
        *error = QStringLiteral("Give the birth city and country, e.g. \"Mumbai, India\".");
        return Json();
    }
    const QString timeText = json::text(args, "time").trimmed();
    const QTime time = QTime::fromString(timeText, QStringLiteral("HH:mm"));
    // An empty time is allowed and means unknown; only text that fails to parse, such as 25:00, is
    // refused.
    if (!timeText.isEmpty() && !time.isValid()) {
        *error = QStringLiteral("The birth time must be 24-hour HH:MM, or left out when they do not know it.");
        return Json();
    }
    QString accuracy = json::text(args, "time_accuracy").trimmed();
    // Without a time the accuracy is "unknown" whatever was sent; with one, a missing or
    // unrecognised word counts as "exact".
    if (timeText.isEmpty()) accuracy = QStringLiteral("unknown");
    else if (accuracy != QLatin1String("exact") && accuracy != QLatin1String("approximate")) accuracy = QStringLiteral("exact");
    // Resolved once here and stored, so later charts use the saved zone without looking the place
    // up again.
    const QString zone = MakeAstrology::zoneOf(place);
    // The date and time formats must match those storedBirth parses.
    CloudMap doc{{QStringLiteral("date"), date.toString(Qt::ISODate)},
                 {QStringLiteral("time"), time.isValid() ? time.toString(QStringLiteral("HH:mm")) : QString()},
                 {QStringLiteral("place"), place},
                 {QStringLiteral("zone"), zone},
                 {QStringLiteral("time_accuracy"), accuracy},
                 {QStringLiteral("saved_at"), platform::text::isoUtc(platform::now())}};
    ctx.adminDb().adminWrite({Mutation::set(birthPath(uid), doc, false)});
    Json out{{"saved", true}, {"zone", zone.isEmpty() ? Json() : Json(toStd(zone))}};
    // Without a time the chart uses noon whatever the zone, so the note matters only when a time
    // was given and cannot be used.
    if (zone.isEmpty() && time.isValid())
        out["note"] = "The time zone of that place is not known here (name the city as the zone database does, e.g. \"New York, "
                      "United States\"), so the chart is worked out for the day.";
    return out;
}

// Runs one operation per call. The request is taken by value so that it lives in the coroutine's
// own frame.
QCoro::Task<Reply> astrology(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return MakeToolEndpoints::serverFailure(QStringLiteral("Send the tool call as a JSON object."));
    const Json *given = json::member(*body, "arguments");
    // Missing or non-object arguments count as empty, which leads to the default "reading".
    const Json args = given && given->is_object() ? *given : Json::object();
    QString operation = json::text(args, "operation").trimmed();
    if (operation.isEmpty()) operation = QStringLiteral("reading");
    static const QStringList operations{"reading", "status", "save_birth", "chart", "dasa", "transits", "journal_overlay",
                                        "content_angles", "compatibility"};
    if (!operations.contains(operation)) co_return MakeToolEndpoints::serverFailure(QStringLiteral("There is no operation \"%1\".").arg(operation.left(40)));

    // Handled before the stored details are read, since it is the one operation that changes them.
    if (operation == QLatin1String("save_birth")) {
        QString error;
        Json saved = saveBirth(*ctx, r.uid, args, &error);
        if (!error.isEmpty()) co_return MakeToolEndpoints::serverFailure(error);
        // Reads the document back, so the chart returned comes from the same stored form later
        // calls will use.
        if (const auto b = storedBirth(*ctx, r.uid)) saved["chart"] = chartOf(*b).json;
        co_return MakeToolEndpoints::serverSuccess(std::move(saved));
    }
    const std::optional<Birth> birth = storedBirth(*ctx, r.uid);
    if (operation == QLatin1String("status")) {
        if (!birth) co_return MakeToolEndpoints::serverSuccess(needsBirth({"date", "place", "time"}));
        co_return MakeToolEndpoints::serverSuccess(Json{{"has_birth_details", true},
                                                        {"date", toStd(birth->date.toString(QStringLiteral("dd/MM/yyyy")))},
                                                        {"time", birth->time ? Json(toStd(birth->time->toString(QStringLiteral("HH:mm")))) : Json()},
                                                        {"place", toStd(birth->place)},
                                                        {"time_accuracy", toStd(birth->accuracy)}});
    }
    // Past this point the birth details are present, so *birth can be used without another check.
    if (!birth) co_return MakeToolEndpoints::serverSuccess(needsBirth({"date", "place", "time"}));

    const Chart chart = chartOf(*birth);
    // Taken once, so that the date used for the periods and the sky used for the transits belong
    // to the same instant.
    const qint64 nowMs = platform::now().millis();
    // The day in this computer's local time zone, not the person's birth zone.
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    const auto periods = currentPeriods(chart, today);
    // Stays an empty object when no period runs, so "current" is present in the answers either
    // way.
    Json current = Json::object();
    if (periods) current = Json{{"mahadasha", periodJson(periods->first)}, {"antardasha", periodJson(periods->second)}};

    if (operation == QLatin1String("chart")) co_return MakeToolEndpoints::serverSuccess(chart.json);
    if (operation == QLatin1String("dasa")) {
        Json list = Json::array();
        for (const auto &p : chart.great) list.push_back(periodJson(p));
        co_return MakeToolEndpoints::serverSuccess(Json{{"mahadashas", std::move(list)}, {"current", current}});
    }
    if (operation == QLatin1String("transits")) co_return MakeToolEndpoints::serverSuccess(Json{{"transits", transitsOf(chart, nowMs)}});
    if (operation == QLatin1String("journal_overlay")) {
        if (!periods) co_return MakeToolEndpoints::serverFailure(QStringLiteral("No period runs today."));
        const auto subs = MakeAstrology::antardashas(periods->first);
        // journalDuring leaves out its end day, so tomorrow is passed to include what was written
        // today.
        Json overlay{{"current_period", periodJson(periods->second)},
                     {"journal_in_current_period", journalDuring(*ctx, r.uid, periods->second.start, today.addDays(1))}};
        // Starts at 1 because the first sub-period has none before it in this list; the
        // previous-period key is then left out.
        for (qsizetype i = 1; i < subs.size(); ++i)
            if (subs[i].lord == periods->second.lord && subs[i].start == periods->second.start)
                overlay["journal_in_previous_period"] = journalDuring(*ctx, r.uid, subs[i - 1].start, subs[i - 1].end);
        co_return MakeToolEndpoints::serverSuccess(std::move(overlay));
    }
    if (operation == QLatin1String("content_angles")) {
        Json angles = Json::array();
        // Without a running period the list holds just the Moon angle below.
        if (periods) {
            angles.push_back(toStd(QStringLiteral("The %1 period: %2.").arg(periods->first.lord, signification(periods->first.lord))));
            angles.push_back(toStd(QStringLiteral("Within it, %1: %2.").arg(periods->second.lord, signification(periods->second.lord))));
        }
        const Json transits = transitsOf(chart, nowMs);
        angles.push_back(toStd(QStringLiteral("The Moon today falls in the house of %1.").arg(json::string(transits["moon"], "house_stands_for"))));
        co_return MakeToolEndpoints::serverSuccess(Json{{"angles", std::move(angles)}, {"current", current}});
    }
    if (operation == QLatin1String("compatibility")) {
        const QDate other = QDate::fromString(json::text(args, "date").trimmed(), QStringLiteral("dd/MM/yyyy"));
        if (!other.isValid()) co_return MakeToolEndpoints::serverFailure(QStringLiteral("Give the other person's birth date as date, DD/MM/YYYY."));
        bool exact = false;
        // With no time and no zone, birthMoment returns noon UTC of that day.
        const qint64 at = MakeAstrology::birthMoment(other, std::nullopt, QString(), &exact);
        const double theirMoon = MakeAstrology::sidereal(MakeAstrology::moonLongitude(at), at);
        // Counted as in transitsOf, from this person's Moon sign as house 1: theirs in sign 1 and
        // this person's in sign 3 give (1 - 3 + 12) % 12 + 1 = 11.
        const int distance = (int(theirMoon / 30.0) % 12 - int(chart.moon / 30.0) % 12 + 12) % 12 + 1;
        co_return MakeToolEndpoints::serverSuccess(Json{{"your_moon", chart.json["moon"]},
                                                        {"their_moon", placeOf(theirMoon)},
                                                        {"their_moon_in_house_from_yours", distance},
                                                        {"house_stands_for", toStd(houseMeaning(distance))},
                                                        {"note", "Their Moon is worked out for noon of that day."}});
    }
    // reading: the chart, the periods running and today's sky in one answer.
    Json reading{{"chart", chart.json}, {"current", current}, {"transits", transitsOf(chart, nowMs)}};
    // Handed back unchanged for the caller to use; the calculation does not depend on it.
    if (const Json *themes = json::member(args, "themes"); themes && themes->is_array()) reading["themes_asked"] = *themes;
    co_return MakeToolEndpoints::serverSuccess(std::move(reading));
}

} // namespace astrology_routes

// Tropical longitude in degrees: a mean longitude that grows steadily, plus a small correction c
// for the uneven motion. At J2000 t is 0, so l0 is 280.47, c about -0.08 and the result about
// 280.38.
double MakeAstrology::sunLongitude(qint64 utcMs) {
    using namespace astrology_routes;
    const double t = centuries(utcMs);
    const double l0 = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
    // Only the anomaly is turned into radians, as it goes into std::sin; l0 and c stay in degrees
    // and can be added.
    const double m = (357.52911 + 35999.05029 * t - 0.0001537 * t * t) * kRad;
    const double c = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(m) + (0.019993 - 0.000101 * t) * std::sin(2 * m) +
                     0.000289 * std::sin(3 * m);
    return norm(l0 + c);
}

// Tropical longitude in degrees, built like sunLongitude but with many more sine terms. Their
// coefficients are degrees too, the largest about 6.29.
double MakeAstrology::moonLongitude(qint64 utcMs) {
    using namespace astrology_routes;
    const double t = centuries(utcMs);
    // The rate is per century: 481267.88 / 36525 is about 13.2 degrees a day, which is why an
    // unknown birth time matters for the Moon.
    const double l = 218.3164477 + 481267.88123421 * t;
    const double d = (297.8501921 + 445267.1114034 * t) * kRad;
    const double m = (357.5291092 + 35999.0502909 * t) * kRad;
    const double mm = (134.9633964 + 477198.8675055 * t) * kRad;
    const double f = (93.2720950 + 483202.0175233 * t) * kRad;
    const double lon = l + 6.288774 * std::sin(mm) + 1.274027 * std::sin(2 * d - mm) + 0.658314 * std::sin(2 * d) +
                       0.213618 * std::sin(2 * mm) - 0.185116 * std::sin(m) - 0.114332 * std::sin(2 * f) +
                       0.058793 * std::sin(2 * d - 2 * mm) + 0.057066 * std::sin(2 * d - m - mm) + 0.053322 * std::sin(2 * d + mm) +
                       0.045758 * std::sin(2 * d - m) - 0.040923 * std::sin(m - mm) - 0.034720 * std::sin(d) -
                       0.030383 * std::sin(m + mm);
    return norm(lon);
}

// Degrees between the tropical and sidereal zodiacs, as a straight line in time: 23.85 at J2000
// and about 24.20 a quarter of a century later.
double MakeAstrology::ayanamsa(qint64 utcMs) { return 23.85306 + 1.39722 * astrology_routes::centuries(utcMs); }

double MakeAstrology::sidereal(double tropical, qint64 utcMs) { return astrology_routes::norm(tropical - ayanamsa(utcMs)); }

// The order is the index: int(degrees / 30) picks the name, so entries must not be moved.
const QStringList &MakeAstrology::signs() {
    static const QStringList names{"Mesha (Aries)",  "Vrishabha (Taurus)",  "Mithuna (Gemini)", "Karka (Cancer)",
                                   "Simha (Leo)",    "Kanya (Virgo)",       "Tula (Libra)",     "Vrischika (Scorpio)",
                                   "Dhanu (Sagittarius)", "Makara (Capricorn)", "Kumbha (Aquarius)", "Meena (Pisces)"};
    return names;
}

// All 27 are needed in this order, since placeOf indexes them by 13.33-degree steps.
const QStringList &MakeAstrology::nakshatras() {
    static const QStringList names{"Ashwini",   "Bharani",      "Krittika",        "Rohini",          "Mrigashira", "Ardra",
                                   "Punarvasu", "Pushya",       "Ashlesha",        "Magha",           "Purva Phalguni",
                                   "Uttara Phalguni", "Hasta",  "Chitra",          "Swati",           "Vishakha",   "Anuradha",
                                   "Jyeshtha",  "Mula",         "Purva Ashadha",   "Uttara Ashadha",  "Shravana",   "Dhanishta",
                                   "Shatabhisha", "Purva Bhadrapada", "Uttara Bhadrapada", "Revati"};
    return names;
}

// The order sets both the sequence of periods and the match with kDasaYears. The nine repeat three
// times over the 27 mansions, so mansion % 9 gives the lord.
const QStringList &MakeAstrology::dasaLords() {
    static const QStringList lords{"Ketu", "Venus", "Sun", "Moon", "Mars", "Rahu", "Jupiter", "Saturn", "Mercury"};
    return lords;
}

QList<MakeAstrology::Period> MakeAstrology::mahadashas(double moonSidereal, QDate birth) {
    using namespace astrology_routes;
    const double span = 360.0 / 27.0;
    const int mansion = int(moonSidereal / span) % 27;
    const double passed = std::fmod(moonSidereal, span) / span;
    QList<Period> out;
    QDate start = birth;
    for (int i = 0; i < 9; ++i) {
        const int lord = (mansion + i) % 9;
        const double years = kDasaYears[lord] * (i == 0 ? 1.0 - passed : 1.0);
        const QDate end = addYears(start, years);
        out.append(Period{dasaLords()[lord], start, end});
        // The next period starts on the rounded end of this one, so no day falls between two great
        // periods.
        start = end;
    }
    return out;
}

// Splits a great period into sub-periods, beginning with its own lord, each as long as its lord's
// share of 120 years. A first period cut short by birth is laid out at full length from before
// birth, then trimmed. In the example at mahadashas, Saturn has 6939.75 full days and 2949 left,
// so the layout starts 3991 days before birth; five sub-periods end before birth and the list
// opens with the Moon's.
QList<MakeAstrology::Period> MakeAstrology::antardashas(const Period &great) {
    using namespace astrology_routes;
    const int first = lordIndex(great.lord);
    // A shortened first period keeps its sub-periods' proportions over the part that is left.
    const double total = double(great.start.daysTo(great.end));
    const double fullDays = kDasaYears[first] * kDaysPerYear;
    QList<Period> out;
    double offset = fullDays - total;  // the part before birth
    QDate fullStart = great.start.addDays(-qint64(std::llround(offset)));
    double at = 0;
    for (int i = 0; i < 9; ++i) {
        const int lord = (first + i) % 9;
        const double days = fullDays * kDasaYears[lord] / 120.0;
        // Both ends are rounded from the running total rather than adding rounded lengths, so
        // errors do not build up and each start equals the end before it.
        const QDate s = fullStart.addDays(qint64(std::llround(at)));
        const QDate e = fullStart.addDays(qint64(std::llround(at + days)));
        at += days;
        // The end is exclusive, so a sub-period ending on the start day has no day inside the
        // period.
        if (e <= great.start) continue;
        // Trims the sub-period that was running at birth, and keeps the last from passing the
        // great period's end.
        out.append(Period{dasaLords()[lord], std::max(s, great.start), std::min(e, great.end)});
    }
    return out;
}

// Sets *exact on every call, so the pointer must not be null. A time without a usable zone is not
// used at all: it gives noon UTC, the same as no time.
qint64 MakeAstrology::birthMoment(QDate date, std::optional<QTime> time, const QString &zone, bool *exact) {
    const QTimeZone tz(zone.toUtf8());
    *exact = time && !zone.isEmpty() && tz.isValid();
    // The zone turns local clock time into UTC: 06:30 at a zone five and a half hours ahead
    // becomes 01:00 UTC.
    if (*exact) return QDateTime(date, *time, tz).toMSecsSinceEpoch();
    return QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
}

// Takes "city, country" and ignores what stands between, as in "Austin, Texas, United States". A
// single name serves as both city and country. Empty when nothing fits.
QString MakeAstrology::zoneOf(const QString &place) {
    const QStringList parts = place.split(u',', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    const QString country = parts.last().trimmed();
    const QString city = parts.first().trimmed();
    // Starts at 1 because 0 is Qt's "any territory". The country must be spelled as Qt names it,
    // though letter case does not matter.
    for (int t = 1; t <= int(QLocale::LastTerritory); ++t) {
        const auto territory = QLocale::Territory(t);
        if (QLocale::territoryToString(territory).compare(country, Qt::CaseInsensitive) != 0) continue;
        const QList<QByteArray> zones = QTimeZone::availableTimeZoneIds(territory);
        for (const QByteArray &z : zones) {
            // The last part of the id is compared with the city: "America/New_York" becomes "New
            // York".
            QString name = QString::fromLatin1(z).section(u'/', -1);
            name.replace(u'_', u' ');
            if (name.compare(city, Qt::CaseInsensitive) == 0) return QString::fromLatin1(z);
        }
        // A country whose zones all keep one clock (aliases, or one zone) needs no city.
        const int year = QDate::currentDate().year();
        // Two dates half a year apart tell apart zones that share an offset in one season but not
        // in the other because of daylight saving.
        const QDateTime winter(QDate(year, 1, 15), QTime(12, 0), Qt::UTC), summer(QDate(year, 7, 15), QTime(12, 0), Qt::UTC);
        // Must come before zones.first(), which needs a list that is not empty.
        if (zones.isEmpty()) return {};
        const QTimeZone first(zones.first());
        for (const QByteArray &z : zones) {
            const QTimeZone other(z);
            if (other.offsetFromUtc(winter) != first.offsetFromUtc(winter) || other.offsetFromUtc(summer) != first.offsetFromUtc(summer))
                return {};
        }
        return QString::fromLatin1(zones.first());
    }
    return {};
}

// The handler keeps a pointer to the context, so the context must outlive the routes. It reads and
// writes under the request's uid, hence the Person access.
void MakeAstrology::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("POST", "/api/agent/tools/astrology/execute", Access::Person,
               [ctx](Request r) { return astrology_routes::astrology(ctx, std::move(r)); });
}

} // namespace qh::server
