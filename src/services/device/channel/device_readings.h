#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/device/channel/host_reading.h"

namespace qh {

// The callbacks DeviceFacts reads this computer through, replaceable as a whole. Any of them
// may throw; an empty counter means its owner is not running in this process.
struct DeviceReadings {
    // strength: also read the processor count and installed memory.
    std::function<QCoro::Task<std::optional<HostReading>>(QString libraryPath, bool strength)> readHost;
    std::function<std::optional<PowerSource>()> power;
    // Live agent runs of the loop runner on this computer.
    std::function<int()> liveTurns;
    // Video exports running plus waiting on this computer.
    std::function<int()> exports;
    // The home folder (USERPROFILE, else HOME, else empty).
    std::function<QString()> libraryPath;

    // This platform's readers; the exports counter asks the export runner, the live turns
    // counter stays empty until the loop runner is first made, which sets it
    // (DeviceFacts::instance().readings()).
    static DeviceReadings platform();

    // One host reading within ReadLimitMs; none on failure or when too slow.
    static QCoro::Task<std::optional<HostReading>> _readHost(QString libraryPath, bool strength);
    static constexpr int ReadLimitMs = 3000;
    // USERPROFILE, else HOME, else empty.
    static QString homeFolder();
    // Processor count and installed memory in MiB of this computer.
    static HostReading hardware();
};

} // namespace qh
