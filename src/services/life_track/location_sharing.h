#pragma once
#include <functional>
#include <qcorotask.h>

namespace qh {

enum class LocationSharingResult { on, denied, blocked, failed };

// Server-side location sharing for the life track. This computer has no permission step, so
// turning it on asks the server only.
class LocationSharing {
public:
    LocationSharing() = delete;
    // disclose shows the background-location explanation; never needed here.
    static QCoro::Task<LocationSharingResult> turnOn(std::function<QCoro::Task<bool>()> disclose = {});
    static QCoro::Task<bool> turnOff();
    // No system page of this app's location settings exists here: false, logged.
    static QCoro::Task<bool> openPhoneSettings();
};

} // namespace qh
