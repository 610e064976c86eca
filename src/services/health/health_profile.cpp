/*
 * Reduces raw health samples to a profile and converts that profile to and from JSON.
 * computeRecent() and computeBaseline() build its two halves from lists already cut to the windows
 * of HealthWindows::at(). Values stay unrounded in memory and are rounded only by toMap(), on
 * which storage, the sync signature and hasAnyData() all rest. A missing reading is an empty
 * optional and has no key in the JSON, so it stays distinct from a measured zero.
 */
#include "services/health/health_profile.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include "platform/json_fields.h"

namespace qh {

namespace {

// An absent, NaN or infinite value leaves its key out, so the map never holds a null or a number
// JSON cannot write.
void put(Json &map, const char *key, const std::optional<double> &value, int decimals) {
    if (!value) return;
    if (const std::optional<double> r = HealthProfile::rounded(*value, decimals)) map[key] = *r;
}

// A missing key and a null both mean "not measured". Another type throws, so a damaged profile is
// refused as a whole instead of being half read.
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

// A missing half reads as an empty map, which then gives a baseline or snapshot with no readings.
Json mapOf(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return Json::object();
    if (!v->is_object()) throw std::invalid_argument(std::string("health value ") + key + " is not a map");
    return *v;
}

} // namespace

// Halves go away from zero: 7.25 to one decimal becomes 72.5, then 73, then 7.3.
std::optional<double> HealthProfile::rounded(double value, int decimals) {
    if (!std::isfinite(value)) return std::nullopt;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

Json HealthBaseline::toMap() const {
    Json m = Json::object();
    // Written even when nothing was measured; hasAnyData() counts on this one key being there.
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
    // Without the key the default of 14 days stands; a fraction is cut off, so 13.9 reads as 13.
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
        // A text that is no valid time is dropped quietly, while a value that is not a text at all
        // throws in text().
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
    // updatedAt is not optional, so an absent or unreadable time falls back to the start of the
    // year 2000, which reads as very old.
    p.updatedAt = parsed.isValid() ? parsed : QDate(2000, 1, 1).startOfDay();
    return p;
}

// Built from the rounded maps, so a resting rate moving from 61.2 to 61.4 gives the same
// signature. updatedAt is left out, or every new computation would look like a change.
QString HealthProfile::syncSignature() const {
    Json recentMap = recent.toMap();
    recentMap.erase("lastWorkoutAt");
    const Json baselineMap = baseline.toMap();
    return avatarId + u'|' + json::text(&baselineMap) + u'|' + json::text(&recentMap);
}

// The baseline map has windowDays in any case, so only a second key shows a reading; the recent
// map has no such fixed key.
bool HealthProfile::hasAnyData() const { return baseline.toMap().size() > 1 || !recent.toMap().empty(); }

// Today follows the local calendar, while the other starts are exact spans back from now. At
// 09:30, today began at midnight and last24h began 24 hours ago to the second.
HealthWindows HealthWindows::at(platform::Timestamp now) {
    const auto back = [&](qint64 seconds) { return platform::Timestamp::fromMicros(now.micros() - seconds * 1'000'000); };
    const QDateTime local = now.toDateTime().toLocalTime();
    return HealthWindows{now, platform::Timestamp::fromDateTime(local.date().startOfDay()), back(86'400), back(172'800),
                         back(14 * 86'400)};
}

namespace health {

namespace {
// Keeps the samples that carry a number, so one without a value neither adds a zero to a sum nor
// lowers an average.
std::vector<double> numbers(const HealthSamples &samples) {
    std::vector<double> out;
    for (const HealthSample &s : samples)
        if (s.value) out.push_back(*s.value);
    return out;
}
} // namespace

std::optional<double> sum(const HealthSamples &samples) {
    const std::vector<double> v = numbers(samples);
    // No numbers gives none instead of 0: "no steps recorded" is not "zero steps".
    if (v.empty()) return std::nullopt;
    return std::accumulate(v.begin(), v.end(), 0.0);
}

// Each sample weighs the same, however long it lasted.
std::optional<double> avg(const HealthSamples &samples) {
    const std::vector<double> v = numbers(samples);
    if (v.empty()) return std::nullopt;
    return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

namespace {
// The sample that ended last; the first of equals keeps its place.
const HealthSample *lastEnded(const HealthSamples &samples) {
    const HealthSample *best = nullptr;
    // The strict comparison keeps the earlier entry when two end together. The list need not be
    // sorted.
    for (const HealthSample &s : samples)
        if (!best || s.end > best->end) best = &s;
    return best;
}
} // namespace

// Does not fall back to an older sample when the last one has no number.
std::optional<double> latest(const HealthSamples &samples) {
    const HealthSample *last = lastEnded(samples);
    return last ? last->value : std::nullopt;
}

// Integer division drops the seconds of each sample, so two samples of 90 seconds count as 2
// minutes, not 3.
qint64 wholeMinutes(const HealthSample &sample) { return (sample.end.micros() - sample.start.micros()) / 60'000'000; }

double asleepHours(const HealthSamples &samples) {
    qint64 minutes = 0;
    for (const HealthSample &s : samples) minutes += wholeMinutes(s);
    return double(minutes) / 60.0;
}

// Fills the snapshot from the lists. Sleep is set at the end because asleepHours() answers 0 for
// an empty list, and that 0 must not be stored as a night without sleep.
HealthSnapshot computeRecent(const RecentSamples &s) {
    HealthSnapshot r;
    r.restingHr = latest(s.restingHr48h);
    r.hrvSdnn = latest(s.hrv48h);
    const double asleep = asleepHours(s.asleep24h);
    const double inBed = asleepHours(s.inBed24h);
    r.steps = sum(s.stepsToday);
    r.activeKcal = sum(s.activeKcalToday);
    r.exerciseMin = sum(s.exerciseToday);
    // Lowest, highest and average are set together or not at all; the check also keeps the
    // iterators from pointing at an empty list.
    if (const std::vector<double> hr = numbers(s.heartRateToday); !hr.empty()) {
        r.hrMin = *std::min_element(hr.begin(), hr.end());
        r.hrMax = *std::max_element(hr.begin(), hr.end());
        r.hrAvg = std::accumulate(hr.begin(), hr.end(), 0.0) / double(hr.size());
    }
    r.spo2 = latest(s.spo248h);
    r.respRate = latest(s.respRate48h);
    if (const HealthSample *w = lastEnded(s.workouts48h)) {
        r.lastWorkoutMin = double(wholeMinutes(*w));
        r.lastWorkoutAt = w->start.toDateTime().toLocalTime();
        // RUNNING_TREADMILL becomes "running treadmill".
        if (w->workoutActivity) r.lastWorkoutType = w->workoutActivity->toLower().replace(u'_', u' ');
    }
    if (asleep > 0) r.lastSleepHours = asleep;
    // The share of time in bed spent asleep: 7 of 8 hours gives 0.875. The test prevents a
    // division by zero, and the clamp holds the share at 1 when more sleep than bed time was
    // recorded.
    if (inBed > 0) r.lastSleepQuality = std::clamp(asleep / inBed, 0.0, 1.0);
    return r;
}

HealthBaseline computeBaseline(const BaselineSamples &s) {
    HealthBaseline b;
    b.restingHr = avg(s.restingHr);
    b.hrvSdnn = avg(s.hrv);
    b.respRate = avg(s.respRate);
    const double asleep = asleepHours(s.asleep);
    const double inBed = asleepHours(s.inBed);
    qint64 mindful = 0;
    for (const HealthSample &m : s.mindful) mindful += wholeMinutes(m);
    b.windowDays = 14;
    // Divides by the length of the window, not by the nights that have samples: 98 hours in all
    // gives 7 a night.
    if (asleep > 0) b.sleepHours = asleep / 14.0;
    if (inBed > 0) b.sleepQuality = std::clamp(asleep / inBed, 0.0, 1.0);
    // Scales the two-week total to one week, so 60 minutes become 30.
    if (mindful > 0) b.weeklyMindfulMin = double(mindful) * 7.0 / 14.0;
    return b;
}

} // namespace health

} // namespace qh
