/*
 * Builds an event for each published loop and hands it to the one shared notifier, which emits it
 * later from its own event loop, so add() returns before a listener runs.
 */
#include "features/main/view/journal_post/videos_refresh_notifier.h"

#include <QDateTime>
#include <QMetaObject>
#include "platform/time/clock.h"

namespace qh {

VideosRefreshNotifier &VideosRefreshNotifier::instance() {
    // Created on first use and never deleted, so the pointer captured by a queued call in add()
    // stays valid.
    static VideosRefreshNotifier *_instance = new VideosRefreshNotifier();
    return *_instance;
}

void VideosRefreshNotifier::add(const QString &avatarName, const QString &loopId) {
    const QVariantMap event{{QStringLiteral("avatarName"), avatarName},
                            {QStringLiteral("loopId"), loopId},
                            {QStringLiteral("timestamp"),
                             QDateTime::fromMSecsSinceEpoch(platform::now().millis()).toString(Qt::ISODateWithMs)}};
    QMetaObject::invokeMethod(this, [this, event] { emit loopPublished(event); }, Qt::QueuedConnection);
}

} // namespace qh
