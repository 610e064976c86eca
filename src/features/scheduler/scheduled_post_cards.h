#pragma once
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include "services/posts/content_plan.h"
#include "services/posts/scheduled_post.h"

namespace qh {

// What the post and plan cards show: status chips, colours, badges, relative times, link
// names and the actions a status allows. Pure functions; `dark` is the theme's brightness.
class ScheduledPostCards {
public:
    ScheduledPostCards() = delete;

    static constexpr QRgb Violet = 0xFF8B7CF6;
    static constexpr QRgb Amber = 0xFFF59E0B;
    static constexpr QRgb Green = 0xFF34D399;
    static constexpr QRgb Red = 0xFFFF6B6B;
    static QColor subtle(bool dark) { return dark ? QColor(0xFF9B9B9BU) : QColor(0xFF78787FU); }
    static QColor muted(bool dark) { return dark ? QColor::fromRgba(0xB3FFFFFFU) : QColor(0xFF6B6B6BU); }

    static QString statusLabel(const QString &status);
    // The chip's colour; the card's border is the same but for unknown statuses (divider).
    static QColor statusColor(const QString &status, bool dark);
    static bool hasKnownStatus(const QString &status);
    static QString planStatusLabel(const QString &status);
    static QColor planStatusColor(const QString &status, bool dark);

    // "just now", "5m ago", "3h ago", "2d ago", else "MMM d".
    static QString relativeTime(const QDateTime &at, const QDateTime &now);
    // "Instagram", "X", "TikTok", …, or empty ("View post").
    static QString platformFromUrl(const QString &url);
    // Post links open in the browser only when they are web addresses.
    static bool isOpenableLink(const QString &url);
    // The badge label of a post's platform (subreddit, Facebook page) and of a plan's.
    static QString badgeLabel(const QString &platform, const ScheduledPost *post);
    static QString planBadgeLabel(const QString &platform);
    // The glyph name and colour of a platform badge.
    static QString badgeIcon(const QString &platform);
    static QColor badgeColor(const QString &platform, bool dark);

    static std::optional<QString> thumbnailUrl(const ScheduledPost &post);
    static bool isVideoPost(const ScheduledPost &post);
    static bool hasMedia(const ScheduledPost &post);
    static bool canPublishNow(const ScheduledPost &post) { return post.isPending() || post.hasFailed(); }
    static bool canReschedule(const ScheduledPost &post) { return post.isPending(); }
    static bool canCancel(const ScheduledPost &post) { return post.isPending() || post.hasFailed(); }

    // The maps the QML cards bind to.
    static QVariantMap postCard(const ScheduledPost &post, const QDateTime &now, bool dark);
    static QVariantMap planCard(const ContentPlan &plan, bool dark);
};

} // namespace qh
