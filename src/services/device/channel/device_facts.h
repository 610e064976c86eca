#pragma once
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/channel/device_readings.h"
#include "services/device/channel/host_reading.h"

namespace qh {

// The small map that tells the person's other devices how this computer is doing: cores,
// memory, free memory, power and battery, free disk, busy runs and exports, idle seconds.
// Processor count and memory size are read until one reading carried them, then kept.
class DeviceFacts {
public:
    explicit DeviceFacts(DeviceReadings readings = DeviceReadings::platform());
    static DeviceFacts &instance();

    // The whole map within WithinLimitMs; an empty map when slower or on any failure.
    QCoro::Task<Json> within();
    static constexpr int WithinLimitMs = 4000;
    // The map, reading the host now; empty on any failure.
    QCoro::Task<Json> current();
    // The map from its parts, keys in order, each only when its reading holds.
    static Json factsOf(std::optional<int> exports, const std::optional<HostReading> &fresh,
                        const std::optional<HostReading> &firstFull, std::optional<int> liveTurns);
    // True when the power source differs from the one the last map carried; false before any
    // map carried one, and when the power cannot be read. The next map records the new one.
    bool powerSourceChanged();

    DeviceReadings &readings() { return _readings; }
    const std::optional<HostReading> &firstFullReading() const { return _firstFull; }

private:
    template <typename T>
    static std::optional<T> _safe(const std::function<T()> &callback);

    DeviceReadings _readings;
    std::optional<HostReading> _firstFull;
    std::optional<bool> _lastOnBattery;
};

} // namespace qh
