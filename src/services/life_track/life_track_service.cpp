#include "services/life_track/life_track_service.h"

#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"

namespace qh {

QString LifeTrackService::deviceId() {
    try {
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        if (const auto stored = prefs.getString(DeviceIdKey); stored && !stored->isEmpty()) return *stored;
        const QString made = QStringLiteral("macos-") + QString::number(platform::now().micros(), 36);
        prefs.setString(DeviceIdKey, made);
        return made;
    } catch (...) {
        return QStringLiteral("macos");
    }
}

} // namespace qh
