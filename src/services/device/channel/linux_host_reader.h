#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "services/device/channel/host_reading.h"

namespace qh {

// This computer's readings from the kernel: free memory from /proc/meminfo, the power source
// and charge from /sys/class/power_supply, free disk space from statvfs. A reading that is not
// there stays missing. The folders are parameters so that tests can hand in their own.
class LinuxHostReader {
public:
    LinuxHostReader() = delete;

    static inline const QString MeminfoFile = QStringLiteral("/proc/meminfo");
    static inline const QString PowerSupplyDir = QStringLiteral("/sys/class/power_supply");

    // A reading without cores and memoryMb; idleS from UserActivity.
    static QCoro::Task<HostReading> read(QString libraryPath);
    // The power source, or none when the computer reports no mains supply and no battery.
    static std::optional<PowerSource> power(const QString &supplyDir = PowerSupplyDir);
    // The charge of the first battery that powers the computer (not a mouse's), 0 to 100.
    static std::optional<int> batteryPct(const QString &supplyDir = PowerSupplyDir);

    // "MemAvailable" in MiB.
    static std::optional<int> memoryFreeMbFromMeminfo(const std::optional<QString> &text);
    // "MemTotal" in MiB.
    static std::optional<int> memoryMbFromMeminfo(const std::optional<QString> &text);
    // Free space for an ordinary user on the volume that holds path, in MiB.
    static std::optional<int> diskFreeMb(const QString &path);
    // The whole text of a small file, or none.
    static std::optional<QString> readText(const QString &file);
};

} // namespace qh
