/*
 * Reads the server's analytics answer into a SchedulerAnalytics. Scalar fields go through
 * number(), which gives nothing when json::present finds nothing, so fromJson can put in a
 * default, and throws when the value is not a number. The two map helpers share countValue for
 * their values. Some fields are read for the check alone and their results dropped.
 */
#include "services/posts/scheduler_analytics.h"

#include "platform/json_fields.h"

namespace qh {

namespace {

[[noreturn]] void wrongKind(const char *key, const char *kind) {
    throw std::runtime_error(std::string("\"") + key + "\" is not " + kind);
}

std::optional<double> number(const Json &j, const char *key) {
    const Json *v = json::present(j, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrongKind(key, "a number");
    return v->get<double>();
}

int countValue(const Json &v) {
    if (!v.is_number()) throw std::runtime_error("a count is not a number");
    // Clamped before the cast to int, so 3000000000 becomes 2147483647; a number with no truncated
    // value counts as 0.
    return int(std::clamp<qint64>(json::truncatedInt(&v).value_or(0), INT_MIN, INT_MAX));
}

} // namespace

QMap<int, int> SchedulerAnalytics::_toIntIntMap(const Json *value) {
    QMap<int, int> out;
    if (!value || !value->is_object()) return out;
    for (auto it = value->begin(); it != value->end(); ++it) {
        // Read before the key is judged, so a value that is not a number throws even under a key
        // that would be skipped.
        const int count = countValue(it.value());
        bool ok = false;
        // " 3 " gives 3, while "Mon" clears ok. Two keys that trim to the same number share one
        // entry, and the later one wins.
        const int key = fromStd(it.key()).trimmed().toInt(&ok);
        if (ok) out.insert(key, count);
    }
    return out;
}

QMap<QString, int> SchedulerAnalytics::_toStringIntMap(const Json *value) {
    QMap<QString, int> out;
    if (!value || !value->is_object()) return out;
    for (auto it = value->begin(); it != value->end(); ++it) out.insert(fromStd(it.key()), countValue(it.value()));
    return out;
}

SchedulerAnalytics SchedulerAnalytics::fromJson(const Json &j) {
    if (!j.is_object()) throw std::runtime_error("the analytics answer is not an object");
    SchedulerAnalytics a;
    a.periodDays = int(number(j, "period_days").value_or(30));
    a.postedCount = int(number(j, "posted_count").value_or(0));
    a.successRatePct = number(j, "success_rate_pct").value_or(0);
    a.postingByWeekday = _toIntIntMap(json::present(j, "posting_by_weekday"));
    // Kept by the server's answer, checked here though not shown.
    number(j, "total_drafts");
    number(j, "failed_count");
    number(j, "avg_attempts");
    _toStringIntMap(json::present(j, "status_breakdown"));
    _toStringIntMap(json::present(j, "platform_breakdown"));
    _toIntIntMap(json::present(j, "posting_by_hour_utc"));
    if (const Json *best = json::present(j, "best_hours_by_engagement")) {
        if (!best->is_array()) wrongKind("best_hours_by_engagement", "a list");
        for (const Json &e : *best) {
            if (!e.is_object()) wrongKind("best_hours_by_engagement", "a list of maps");
            a.bestHoursByEngagement << e;
        }
    }
    return a;
}

} // namespace qh
