#include "services/publishing/videos_refresh_notifier.h"

#include <QMetaObject>
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

VideosRefreshNotifier &VideosRefreshNotifier::instance() {
    return platform::processInstance<VideosRefreshNotifier>();
}

void VideosRefreshNotifier::announce(const QString &avatarName, const QString &loopId) {
    const QVariantMap event{
        {QStringLiteral("avatarName"), avatarName},
        {QStringLiteral("loopId"), loopId},
        {QStringLiteral("timestamp"), platform::text::isoLocal(platform::now())},
    };
    // Listeners hear of it after the publisher has moved on, never inside its call.
    QMetaObject::invokeMethod(this, [this, event] { emit loopPublished(event); }, Qt::QueuedConnection);
}

} // namespace qh
