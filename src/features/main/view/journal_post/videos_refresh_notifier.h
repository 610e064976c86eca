#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace qh {

// Tells views that list videos that a loop was just published from the post creator: each event
// holds "avatarName", "loopId" and "timestamp" (local ISO-8601). Nothing is kept; a listener
// hears only what comes while it listens.
class VideosRefreshNotifier : public QObject {
    Q_OBJECT
public:
    static VideosRefreshNotifier &instance();
    void add(const QString &avatarName, const QString &loopId);

signals:
    // Queued to each listener, never inside add().
    void loopPublished(const QVariantMap &event);

private:
    VideosRefreshNotifier() = default;
};

} // namespace qh
