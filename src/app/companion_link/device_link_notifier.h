#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// One local notification about the companion-device link.
struct DeviceLinkNotification {
    enum class Importance { low, high };
    int id = 0;
    QString title;
    QString body;
    // The phone platforms' channel; the desktop has none.
    QString channelId;
    QString channelName;
    Importance importance = Importance::low;
};

// The local-notification service as the companion-device link uses it.
class DeviceLinkNotifier {
public:
    virtual ~DeviceLinkNotifier() = default;
    // Sets the service up; throws when the platform refuses the settings.
    virtual QCoro::Task<> initialize() = 0;
    virtual void show(const DeviceLinkNotification &notification) = 0;
    virtual void cancel(int id) = 0;
};

} // namespace qh
