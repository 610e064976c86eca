/*
 * Timing and wording rules for the companion, worked out from the arguments alone without changing
 * any state. whyThinkNow turns a LookState and a time into a reason code such as "sense:arrival"
 * or "boundary:12h", and whyInWords turns those codes into phrases, so a new code needs a change
 * in both. heldDue shares its gap test with whyThinkNow, and parseDecision reads the verdict out
 * of a reply.
 */
#include "services/companion/desktop_companion.h"
#include "platform/json_in_text.h"

#include <QRegularExpression>
#include <iterator>
#include "platform/json_fields.h"

namespace qh {

namespace {

constexpr qint64 ThinkGapS = 300;
constexpr qint64 RetryGapS = 600;
constexpr qint64 MoveSettleS = 240;
constexpr qint64 MoveLongS = 900;
constexpr qint64 QuietS = 4 * 3600;
constexpr int Boundaries[] = {7, 12, 18};

bool isMovement(const QString &kind) { return kind == QLatin1String("arrival") || kind == QLatin1String("location_change"); }

qint64 secondsBetween(const QDateTime &from, const QDateTime &to) { return from.secsTo(to); }

bool thinkGapPassed(const DesktopCompanion::LookState &s, const QDateTime &now) {
    return !s.lastThink || secondsBetween(*s.lastThink, now) >= ThinkGapS;
}

QDateTime atHour(const QDateTime &now, int hour, int dayOffset = 0) {
    return QDateTime(now.date().addDays(dayOffset), QTime(hour, 0), now.timeZone());
}

} // namespace

// The first matching rule wins: a sensed event, then a retry, then a part-of-day boundary, then
// quiet. Nothing is returned within 300 seconds of the last think, whatever is pending.
std::optional<QString> DesktopCompanion::whyThinkNow(const LookState &s, const QDateTime &now) {
    if (!thinkGapPassed(s, now)) return std::nullopt;
    if (s.eventPending) {
        const QString sense = QStringLiteral("sense:") + s.lastSenseKind;
        if (!isMovement(s.lastSenseKind)) return sense;
        // Movement waits until lastMove is 240 seconds old or moveStart 900, so steady travel
        // cannot hold the look back for ever. With a move 100 seconds ago and a start 1000 seconds
        // ago, longMove lets it through. If neither holds, the later rules still get their turn.
        const bool settled = !s.lastMove || secondsBetween(*s.lastMove, now) >= MoveSettleS;
        const bool longMove = s.moveStart && secondsBetween(*s.moveStart, now) >= MoveLongS;
        if (settled || longMove) return sense;
    }
    if (s.retryMark && s.lastThink && secondsBetween(*s.lastThink, now) >= RetryGapS) return QStringLiteral("retry");
    std::optional<QDateTime> lastLook = s.lastThink;
    // The later of the two looks counts, so a quiet look uses up a boundary too.
    if (s.lastQuietLook && (!lastLook || *s.lastQuietLook > *lastLook)) lastLook = s.lastQuietLook;
    // The latest boundary passed names the part of the day: a first look at dusk is the evening's.
    for (auto it = std::rbegin(Boundaries); it != std::rend(Boundaries); ++it) {
        const QDateTime boundary = atHour(now, *it);
        // At 18:30 a last look at 13:00 leaves the 18:00 boundary open, while one at 18:10 closes
        // it and the earlier ones.
        if (boundary <= now && (!lastLook || *lastLook < boundary)) return QStringLiteral("boundary:%1h").arg(*it);
    }
    const int localHour = now.time().hour();
    if ((!lastLook || secondsBetween(*lastLook, now) >= QuietS) && localHour >= 7 && localHour <= 22) return QStringLiteral("quiet");
    return std::nullopt;
}

bool DesktopCompanion::heldDue(const LookState &s, const QDateTime &now) {
    const bool backoffOver = !s.backoffUntil || *s.backoffUntil <= now;
    return backoffOver && thinkGapPassed(s, now);
}

int DesktopCompanion::minutesToNextOpportunity(const QDateTime &now) {
    qint64 nearest = std::numeric_limits<qint64>::max();
    for (int hour : Boundaries) {
        QDateTime next = atHour(now, hour);
        if (next <= now) next = atHour(now, hour, 1);
        nearest = std::min(nearest, secondsBetween(now, next) / 60);
    }
    // At 16:30 the answer is 90; at 19:00 the 720 minutes to 7:00 are cut to 240; at 11:58 the 2
    // minutes rise to 5.
    return int(std::clamp<qint64>(std::min<qint64>(nearest, 240), 5, 1440));
}

std::optional<Json> DesktopCompanion::parseDecision(const QString &reply) {
    const Json decoded = jsonObjectIn(reply);
    if (!decoded.is_object()) return std::nullopt;
    // A reply with a verdict is returned untouched, even when that verdict is false.
    if (decoded.contains("should_send")) return decoded;
    for (const char *key : {"message", "body", "text"}) {
        const Json *v = json::member(decoded, key);
        if (!v || !v->is_string()) continue;
        const QString said = json::string(v).trimmed();
        // Without a verdict, a text of at least 9 characters after trimming stands in for a yes; a
        // shorter one is passed over and the next key is tried.
        if (said.size() <= 8) continue;
        Json recovered = decoded;
        recovered["should_send"] = true;
        recovered["body"] = toStd(said);
        const Json *reason = json::member(decoded, "reason");
        recovered["reason"] = reason && !reason->is_null() ? toStd(json::text(reason))
                                                           : std::string("recovered from a reply that carried a message but no verdict");
        return recovered;
    }
    return std::nullopt;
}

QString DesktopCompanion::whyInWords(const QString &reason) {
    // "held:sense:arrival" loses its first 5 characters and then reads like the plain code.
    const QString r = reason.startsWith(QLatin1String("held:")) ? reason.mid(5) : reason;
    if (r.startsWith(QLatin1String("sense:"))) {
        const QString kind = r.mid(6);
        if (kind == QLatin1String("arrival")) return QStringLiteral("you got somewhere");
        if (kind == QLatin1String("location_change")) return QStringLiteral("you moved");
        if (kind == QLatin1String("body")) return QStringLiteral("your body said something");
        if (kind == QLatin1String("reply")) return QStringLiteral("you answered");
        if (kind == QLatin1String("needs_input")) return QStringLiteral("a task of mine needs you");
        if (kind == QLatin1String("done")) return QStringLiteral("a task of mine finished");
        return QStringLiteral("something happened");
    }
    if (r.startsWith(QLatin1String("boundary:"))) {
        if (r == QLatin1String("boundary:7h")) return QStringLiteral("morning");
        if (r == QLatin1String("boundary:12h")) return QStringLiteral("midday");
        if (r == QLatin1String("boundary:18h")) return QStringLiteral("evening");
        return QStringLiteral("a new part of the day");
    }
    return QStringLiteral("it's been quiet a while");
}

QString DesktopCompanion::statusText(const QString &text) {
    const QString t = text.trimmed();
    return t.size() > 110 ? t.left(107) + QStringLiteral("…") : t;
}

} // namespace qh
