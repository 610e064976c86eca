/*
 * Turns the server's answer into preferences the life track can use without checking for missing
 * fields again. Parsing starts from the defaults, and a value of the wrong type or out of range
 * falls back or is held to a limit instead of failing the whole answer.
 */
#include "services/life_track/life_track_prefs.h"

#include <cmath>
#include "platform/json_fields.h"
#include "services/life_track/life_track_buffer.h"

namespace qh {

namespace {
// A number sent as a string, such as "900", counts as missing.
std::optional<double> numberAt(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}
std::optional<qint64> truncated(const Json &map, const char *key) {
    if (!numberAt(map, key)) return std::nullopt;
    return json::truncatedInt(json::member(map, key));
}
} // namespace

LifeTrackPrefs LifeTrackPrefs::fromJson(const Json &answer) {
    LifeTrackPrefs p;
    const Json *client = json::object(json::member(answer, "client"));
    // Without a "client" object nothing else is read, so collection stays off.
    if (!client) return p;
    const Json *g = json::present(answer, "effective");
    if (!g) g = json::present(answer, "granularity");
    p.granularity = g ? json::text(g) : QStringLiteral("off");
    p.collect = json::isTrue(*client, "collect");
    p.events = json::isTrue(*client, "events");
    // Zero and negative intervals are kept as sent; the sampling checks treat them as off.
    p.sampleIntervalS = truncated(*client, "sample_interval_s");
    if (auto v = numberAt(*client, "flush_every_s"); v && *v > 0) p.flushEveryS = truncated(*client, "flush_every_s").value_or(900);
    if (auto v = numberAt(*client, "flush_move_m"); v && *v > 0) p.flushMoveM = truncated(*client, "flush_move_m").value_or(0);
    // 0 or 10 becomes 30, while a negative or missing value keeps the default of 180.
    if (auto v = numberAt(*client, "flush_min_gap_s"); v && *v >= 0) p.flushMinGapS = std::max<qint64>(30, truncated(*client, "flush_min_gap_s").value_or(0));
    p.hereRadiusM = clampFenceRadius(truncated(*client, "here_radius_m"));
    if (const Json *home = json::object(json::member(*client, "home"))) {
        const auto lat = numberAt(*home, "lat"), lng = numberAt(*home, "lng");
        // Both coordinates must be in range or there is no home at all: a latitude of 91 is not
        // pulled back to 90.
        if (lat && lng && !std::isnan(*lat) && !std::isnan(*lng) && *lat >= -90 && *lat <= 90 && *lng >= -180 && *lng <= 180)
            p.home = LifeTrackHome{*lat, *lng, clampFenceRadius(truncated(*home, "radius_m"))};
    }
    return p;
}

QString LifeTrackPrefs::toString() const {
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    // Each arg call fills the lowest-numbered places left, so the calls must follow the numbering.
    // The home is shown only as set or none, which keeps its coordinates out of the log.
    return QStringLiteral("LifeTrackPrefs(%1, collect=%2, every=%3s, flush=%4s, events=%5, move=%6m/%7s, here=%8m, home=%9)")
        .arg(granularity, flag(collect), sampleIntervalS ? QString::number(*sampleIntervalS) : QStringLiteral("null"))
        .arg(flushEveryS)
        .arg(flag(events))
        .arg(flushMoveM)
        .arg(flushMinGapS)
        .arg(hereRadiusM)
        .arg(home ? QStringLiteral("set") : QStringLiteral("none"));
}

} // namespace qh
