#include "services/health/health_profile.h"

#include <cmath>
#include <stdexcept>
#include "platform/json_fields.h"

namespace qh {

namespace {

void put(Json &map, const char *key, const std::optional<double> &value, int decimals) {
    if (!value) return;
    if (const std::optional<double> r = HealthProfile::rounded(*value, decimals)) map[key] = *r;
}

std::optional<double> number(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) throw std::invalid_argument(std::string("health value ") + key + " is not a number");
    return v->get<double>();
}

std::optional<QString> text(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw std::invalid_argument(std::string("health value ") + key + " is not a text");
    return QString::fromStdString(v->get<std::string>());
}

Json mapOf(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return Json::object();
    if (!v->is_object()) throw std::invalid_argument(std::string("health value ") + key + " is not a map");
    return *v;
}

} // namespace

std::optional<double> HealthProfile::rounded(double value, int decimals) {
    if (!std::isfinite(value)) return std::nullopt;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

Json HealthBaseline::toMap() const {
    Json m = Json::object();
    m["windowDays"] = windowDays;
    put(m, "restingHr", restingHr, 0);
    put(m, "hrvSdnn", hrvSdnn, 0);
    put(m, "respRate", respRate, 1);
    put(m, "sleepHours", sleepHours, 1);
    put(m, "sleepQuality", sleepQuality, 2);
    put(m, "weeklyMindfulMin", weeklyMindfulMin, 0);
    return m;
}

HealthBaseline HealthBaseline::fromMap(const Json &m) {
    HealthBaseline b;
    if (const std::optional<double> days = number(m, "windowDays")) b.windowDays = int(std::trunc(*days));
    b.restingHr = number(m, "restingHr");
    b.hrvSdnn = number(m, "hrvSdnn");
    b.respRate = number(m, "respRate");
    b.sleepHours = number(m, "sleepHours");
    b.sleepQuality = number(m, "sleepQuality");
    b.weeklyMindfulMin = number(m, "weeklyMindfulMin");
    return b;
}

Json HealthSnapshot::toMap() const {
    Json m = Json::object();
    put(m, "restingHr", restingHr, 0);
    put(m, "hrvSdnn", hrvSdnn, 0);
    put(m, "lastSleepHours", lastSleepHours, 1);
    put(m, "lastSleepQuality", lastSleepQuality, 2);
    put(m, "steps", steps, 0);
    put(m, "activeKcal", activeKcal, 0);
    put(m, "exerciseMin", exerciseMin, 0);
    if (lastWorkoutType) m["lastWorkoutType"] = lastWorkoutType->toStdString();
    put(m, "lastWorkoutMin", lastWorkoutMin, 0);
    if (lastWorkoutAt) m["lastWorkoutAt"] = lastWorkoutAt->toLocalTime().toString(Qt::ISODateWithMs).toStdString();
    put(m, "hrMin", hrMin, 0);
    put(m, "hrAvg", hrAvg, 0);
    put(m, "hrMax", hrMax, 0);
    put(m, "spo2", spo2, 2);
    put(m, "respRate", respRate, 1);
    put(m, "mindfulMinToday", mindfulMinToday, 0);
    if (idleHoursNow) m["idleHoursNow"] = *idleHoursNow;
    put(m, "standMinToday", standMinToday, 0);
    return m;
}

HealthSnapshot HealthSnapshot::fromMap(const Json &m) {
    HealthSnapshot s;
    s.restingHr = number(m, "restingHr");
    s.hrvSdnn = number(m, "hrvSdnn");
    s.lastSleepHours = number(m, "lastSleepHours");
    s.lastSleepQuality = number(m, "lastSleepQuality");
    s.steps = number(m, "steps");
    s.activeKcal = number(m, "activeKcal");
    s.exerciseMin = number(m, "exerciseMin");
    s.lastWorkoutType = text(m, "lastWorkoutType");
    s.lastWorkoutMin = number(m, "lastWorkoutMin");
    if (const std::optional<QString> at = text(m, "lastWorkoutAt")) {
        const QDateTime parsed = QDateTime::fromString(*at, Qt::ISODateWithMs);
        if (parsed.isValid()) s.lastWorkoutAt = parsed;
    }
    s.hrMin = number(m, "hrMin");
    s.hrAvg = number(m, "hrAvg");
    s.hrMax = number(m, "hrMax");
    s.spo2 = number(m, "spo2");
    s.respRate = number(m, "respRate");
    s.mindfulMinToday = number(m, "mindfulMinToday");
    if (const std::optional<double> idle = number(m, "idleHoursNow")) s.idleHoursNow = int(std::trunc(*idle));
    s.standMinToday = number(m, "standMinToday");
    return s;
}

Json HealthProfile::toFirestore() const {
    Json m = Json::object();
    m["avatarId"] = avatarId.toStdString();
    m["baseline"] = baseline.toMap();
    m["recent"] = recent.toMap();
    m["updatedAt"] = updatedAt.toUTC().toString(Qt::ISODateWithMs).toStdString();
    return m;
}

HealthProfile HealthProfile::fromMap(const Json &m) {
    if (!m.is_object()) throw std::invalid_argument("a health profile is a map");
    HealthProfile p;
    p.baseline = HealthBaseline::fromMap(mapOf(m, "baseline"));
    p.recent = HealthSnapshot::fromMap(mapOf(m, "recent"));
    p.avatarId = text(m, "avatarId").value_or(QString());
    const std::optional<QString> at = text(m, "updatedAt");
    const QDateTime parsed = at ? QDateTime::fromString(*at, Qt::ISODateWithMs) : QDateTime();
    p.updatedAt = parsed.isValid() ? parsed : QDate(2000, 1, 1).startOfDay();
    return p;
}

QString HealthProfile::syncSignature() const {
    Json recentMap = recent.toMap();
    recentMap.erase("lastWorkoutAt");
    const Json baselineMap = baseline.toMap();
    return avatarId + u'|' + json::text(&baselineMap) + u'|' + json::text(&recentMap);
}

bool HealthProfile::hasAnyData() const { return baseline.toMap().size() > 1 || !recent.toMap().empty(); }

} // namespace qh
