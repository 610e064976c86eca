#pragma once
#include <optional>

namespace qh {

// One reading of this computer; every field may be missing.
struct HostReading {
    std::optional<int> cores;         // logical processors
    std::optional<int> memoryMb;      // installed memory, MiB
    std::optional<int> memoryFreeMb;  // reclaimable memory, MiB
    std::optional<bool> onBattery;
    std::optional<int> batteryPct;
    std::optional<int> diskFreeMb;    // free space on the home folder's volume, MiB
    std::optional<int> idleS;         // seconds since the last input event
};

// Where the power comes from right now.
struct PowerSource {
    bool onBattery = false;
};

} // namespace qh
