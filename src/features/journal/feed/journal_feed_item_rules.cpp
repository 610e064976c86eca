/*
 * Turns a feed post's JSON map into the words and choices its card shows, with functions that keep
 * no state between calls. The current time comes in as an argument, so the caller picks the clock.
 * Ages take several steps: createdAt settles the post's time, formatTimeAgo words it, and
 * nextAgeChange tells how long that wording holds. The last two must keep the same brackets, or a
 * timer set from one would miss changes in the other.
 */
#include "features/journal/feed/journal_feed_item_rules.h"

#include <QDateTime>
#include <QLocale>
#include "platform/json_fields.h"

namespace qh {

// Rounding can carry a figure to the edge of its bracket: 9,960 gives "10.0K" and 999,500 gives
// "1000K". The C locale keeps the decimal point the same on every system.
QString JournalFeedItemRules::formatCount(qint64 count) {
    const QLocale c = QLocale::c();
    if (count >= 1'000'000) return c.toString(double(count) / 1'000'000.0, 'f', 1) + QLatin1Char('M');
    if (count < 1'000) return QString::number(count);
    if (count < 10'000) return c.toString(double(count) / 1'000.0, 'f', 1) + QLatin1Char('K');
    return QString::number(qRound64(double(count) / 1'000.0)) + QLatin1Char('K');
}

QString JournalFeedItemRules::formatTimeAgo(platform::Timestamp at, platform::Timestamp now) {
    // Division drops the started second. A post dated in the future gives a negative figure, which
    // the next line raises to 0.
    const qint64 seconds = (now.micros() - at.micros()) / 1'000'000;
    if (seconds < 60) return QString::number(std::max<qint64>(0, seconds)) + QLatin1Char('s');
    if (seconds < 3600) return QString::number(seconds / 60) + QLatin1Char('m');
    if (seconds < 86400) return QString::number(seconds / 3600) + QLatin1Char('h');
    if (seconds < 7 * 86400) return QString::number(seconds / 86400) + QLatin1Char('d');
    const QDateTime local = at.toDateTime().toLocalTime();
    return QLocale::c().toString(local, QStringLiteral("MMM d"));
}

std::optional<std::chrono::microseconds> JournalFeedItemRules::nextAgeChange(platform::Timestamp at, platform::Timestamp now) {
    constexpr qint64 second = 1'000'000;
    const qint64 age = std::max<qint64>(0, now.micros() - at.micros());
    // The text changes when the age reaches the next whole unit of the bracket it is in.
    qint64 unit = 0;
    if (age < 60 * second) unit = second;
    else if (age < 3600 * second) unit = 60 * second;
    else if (age < 86400 * second) unit = 3600 * second;
    else if (age < 7 * 86400 * second) unit = 86400 * second;
    else return std::nullopt;
    // At an age of 61.5 s the unit is 60 s, so 58.5 s remain until "2m". An exact multiple gives a
    // whole unit, never zero, so a timer set from it cannot spin.
    return std::chrono::microseconds(unit - age % unit);
}

QString JournalFeedItemRules::displayName(const Json &post) {
    for (const char *key : {"avatarName", "userName"}) {
        const QString name = json::text(post, key);
        if (!name.isEmpty()) return name;
    }
    return QStringLiteral("Anonymous");
}

bool JournalFeedItemRules::hasProfile(const Json &post) {
    // A post whose name text is literally "Anonymous" counts as nameless here too.
    return !json::text(post, "userId").isEmpty() && !json::text(post, "avatarId").isEmpty() &&
           !json::text(post, "userAvatar").isEmpty() && displayName(post) != QLatin1String("Anonymous");
}

bool JournalFeedItemRules::isVideoPost(const Json &post) {
    const QString type = json::text(post, "contentType");
    return !json::text(post, "videoUrl").isEmpty() || type == QLatin1String("video") || type == QLatin1String("loop") ||
           json::text(post, "sourceType") == QLatin1String("video");
}

bool JournalFeedItemRules::isMusicPost(const Json &post) {
    return json::text(post, "contentType") == QLatin1String("music") || json::text(post, "sourceType") == QLatin1String("music");
}

JournalFeedItemRules::Badge JournalFeedItemRules::badge(const Json &post) {
    const QString source = json::text(post, "sourceType");
    const QString content = json::text(post, "contentType");
    for (const char *quiet : {"post", "journal", "video", "music"})
        if (source == QLatin1String(quiet)) return {};
    // The order matters: an ad whose content is a video leaves here without a badge, before the
    // "Sponsored" line is reached.
    if (content == QLatin1String("video") || content == QLatin1String("music")) return {};
    if (source == QLatin1String("loop")) return {QStringLiteral("Loop"), QStringLiteral("slow_motion_video"), QStringLiteral("#7856FF")};
    if (source == QLatin1String("ad")) return {QStringLiteral("Sponsored"), QStringLiteral("campaign"), QStringLiteral("#F4212E")};
    if (source == QLatin1String("news")) return {QStringLiteral("News"), QStringLiteral("newspaper"), QStringLiteral("#FFA500")};
    if (source == QLatin1String("poll")) return {QStringLiteral("Poll"), QStringLiteral("poll"), QStringLiteral("#1D9BF0")};
    // A "loop" source has already returned "Loop", so this answers for loop content from other
    // sources.
    if (content == QLatin1String("loop")) return {QStringLiteral("Video"), QStringLiteral("play_circle_outline"), QStringLiteral("#7856FF")};
    return {QStringLiteral("Post"), QStringLiteral("article"), QStringLiteral("#71767B")};
}

platform::Timestamp JournalFeedItemRules::createdAt(const Json &post, platform::Timestamp now) {
    // Text without a zone offset is read as local time.
    const QDateTime at = QDateTime::fromString(json::text(post, "createdAt"), Qt::ISODateWithMs);
    if (!at.isValid()) return now;
    return platform::Timestamp::fromMillis(at.toMSecsSinceEpoch());
}

} // namespace qh
