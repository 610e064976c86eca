#pragma once
#include <QObject>
#include <QVariantMap>

namespace qh {

// Tells views that list videos that a loop was just published, so they can refresh. Events
// are not kept: a listener sees only what is announced while it listens. One per process.
class VideosRefreshNotifier : public QObject {
    Q_OBJECT
public:
    VideosRefreshNotifier() = default;
    static VideosRefreshNotifier &instance();

    // Announces {"avatarName", "loopId", "timestamp" (local ISO-8601)}; delivered queued.
    void announce(const QString &avatarName, const QString &loopId);

signals:
    void loopPublished(const QVariantMap &event);
};

} // namespace qh
