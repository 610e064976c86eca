/*
 * Turns raw values from the meditation screens into display text, playback decisions and the JSON
 * that a generation sends. The functions keep no state and take the current time as an argument,
 * so the same input gives the same result apart from the local time zone. Missing dates, avatars
 * and durations are accepted and have fixed outcomes.
 */
#include "features/meditation/meditation_rules.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <numbers>
#include "platform/json_fields.h"
#include "services/meditation/meditation_models.h"

namespace qh {

int MeditationRules::dialMinutes(double x, double y, double side) {
    const double c = side / 2;
    // atan2 is zero at 3 o'clock and grows clockwise because y points down; the added quarter turn
    // moves zero to 12 o'clock. The upper left quarter then comes out negative and needs a full
    // turn. With side 200, the point (100, 200) gives half a turn, 7.5, and so 8 minutes.
    double a = std::atan2(y - c, x - c) + std::numbers::pi / 2;
    if (a < 0) a += 2 * std::numbers::pi;
    const double minutes = std::round(a / (2 * std::numbers::pi) * 15);
    return std::clamp(int(minutes), MinMinutes, MaxMinutes);
}

QString MeditationRules::lengthName(int minutes) {
    if (minutes <= 5) return QStringLiteral("Quick Reset");
    if (minutes <= 8) return QStringLiteral("Balanced Session");
    if (minutes <= 12) return QStringLiteral("Deep Practice");
    return QStringLiteral("Immersive Journey");
}

QString MeditationRules::formatDate(const std::optional<QDateTime> &date, const QDateTime &now) {
    if (!date) return {};
    const QDateTime local = date->toLocalTime();
    // Calendar days, so that a day of 23 or 25 hours still counts as one.
    const qint64 d = local.date().daysTo(now.toLocalTime().date());
    if (d == 0) {
        const int hour = local.time().hour();
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        const int twelve = hour % 12 == 0 ? 12 : hour % 12;
        return QStringLiteral("%1:%2 %3").arg(twelve).arg(local.time().minute(), 2, 10, QLatin1Char('0')).arg(hour < 12 ? "AM" : "PM");
    }
    if (d == 1) return QStringLiteral("Yesterday");
    if (d < 7) return QStringLiteral("%1 days ago").arg(d);
    return QStringLiteral("%1/%2/%3").arg(local.date().day()).arg(local.date().month()).arg(local.date().year());
}

QString MeditationRules::formatDuration(qint64 milliseconds) {
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

MeditationRules::Completion MeditationRules::classifyCompletion(bool swapping, bool hasSource, bool downloadComplete,
                                                               std::optional<std::chrono::milliseconds> duration,
                                                               std::chrono::milliseconds position) {
    // The order matters: a swap or an unfinished download rules out a real end even when the
    // position is near the duration.
    if (swapping) return Completion::DuringSwap;
    if (hasSource && !downloadComplete) return Completion::DownloadIncomplete;
    // With a duration of 600 s, a report at 596 s is real and one at 590 s is not. A position past
    // the duration also passes, and an unknown duration never does.
    if (duration && duration->count() > 0 && *duration - position <= std::chrono::seconds(5)) return Completion::Real;
    return Completion::Spurious;
}

double MeditationRules::creditedHours(std::chrono::milliseconds listened) {
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(listened).count();
    return seconds > 0 ? double(seconds) / 3600.0 : 0;
}

Json MeditationRules::journalData(const std::optional<Json> &avatar, const QList<Json> &rawEntries, const QDateTime &now) {
    Json avatarMap = Json::object();
    if (avatar && avatar->is_object()) {
        auto given = [&](const char *key, Json fallback) {
            // An absent key and an explicit null both take the fallback; other values pass through
            // with their type unchanged.
            const Json *v = json::member(*avatar, key);
            return v && !v->is_null() ? *v : fallback;
        };
        avatarMap = {{"id", given("id", "")},
                     {"name", given("name", "User")},
                     {"description", given("description", "")},
                     {"traits", given("traits", Json::array())},
                     {"goals", given("goals", Json::array())},
                     {"imageUrl", given("imageUrl", "")},
                     {"chakraScores", given("chakraScores", Json::object())}};
    }
    struct Usable {
        QString text;
        std::optional<QDateTime> date;
    };
    QList<Usable> usable;
    for (const Json &e : rawEntries) {
        const QString text = json::string(e, "entry");
        if (text.isEmpty()) continue;
        if (const Json *title = json::member(e, "title"); title && title->is_string() && json::string(e, "title") == u"Analyzing your thoughts....")
            continue;
        usable.append({text, meditation::parseIsoDateTime(json::string(e, "date"))});
    }
    // Undated entries share the one `now`, which keeps the comparison consistent, and the stable
    // sort leaves them in their incoming order.
    std::stable_sort(usable.begin(), usable.end(), [&](const Usable &a, const Usable &b) { return a.date.value_or(now) > b.date.value_or(now); });
    Json entries = Json::array();
    for (const Usable &u : usable) {
        if (entries.size() == 20) break;
        // An undated entry is sent with an empty date, though it was sorted as `now`.
        entries.push_back({{"text", u.text.toStdString()}, {"date", u.date ? meditation::isoText(*u.date).toStdString() : ""}});
    }
    return {{"entries", entries}, {"avatar", avatarMap}, {"preferences", {{"duration", "10-15 minutes"}, {"style", "calming"}}}};
}

} // namespace qh
