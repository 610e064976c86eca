#pragma once
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include "services/posts/scheduled_post.h"

namespace qh {

// What the post detail sheet shows of one post, section by section. The sheet renders the post
// as it was when it opened; the page passes the actions its status allows (the planner rail
// passes none, so there the sheet only reads).
class PostDetailSheet {
public:
    PostDetailSheet() = delete;

    struct Actions {
        bool publishNow = false;
        bool reschedule = false;
        bool cancel = false;
    };
    // What the calendar's card hands the sheet: publish and cancel for a scheduled or failed
    // post, reschedule only for a scheduled one.
    static Actions cardActions(const ScheduledPost &post);

    static QString statusLabel(const QString &status);
    static QString statusIcon(const QString &status);
    static QString contentTypeLabel(const QString &contentType);
    static QString contentTypeIcon(const QString &contentType);
    // The chip's label: "Reddit · r/Art", "Facebook · Page 123", else the id with its first
    // letter upper-cased.
    static QString chipLabel(const QString &platform, const ScheduledPost &post);
    static QString redditTarget(const ScheduledPost &post);
    static QString facebookTarget(const ScheduledPost &post);
    // The live link's platform and icon by substring of the lower-cased URL; "" and the link
    // icon for none.
    static QString linkPlatform(const QString &url);
    static QString linkIcon(const QString &label);
    // "Just now", "5m ago", "in 20m", the time of day, "Tue, 3:05 PM", "Mar 4, 2025 • 3:05 PM".
    static QString formatDateTime(const QDateTime &at, const QDateTime &now);

    // The map the QML sheet binds to.
    static QVariantMap detail(const ScheduledPost &post, const Actions &actions, const QDateTime &now, bool dark);
};

} // namespace qh
