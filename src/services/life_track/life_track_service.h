#pragma once
#include <QString>

namespace qh {

// The life-track service's start and this computer's device id. Life tracking reads the
// phone's motion sensors; the desktop has none, so its start does nothing here.
// Still to come: the track buffer, track points and their preferences (its start stays empty on this computer).
class LifeTrackService {
public:
    LifeTrackService() = delete;
    static void start() {}

    static inline const QString DeviceIdKey = QStringLiteral("life_track_device_id");
    // Made once as "macos-" + the current time in microseconds in base 36 and kept in the
    // preference store; "macos" when the store fails. Never fails.
    static QString deviceId();
};

} // namespace qh
