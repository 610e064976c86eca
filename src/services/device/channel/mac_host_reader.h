#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

namespace qh {

// Readers of the macOS system tools' output (pmset, vm_stat, df) and the runner that starts
// such a tool. The parsers are pure; on this platform only df exists, and LinuxHostReader
// takes the other readings from the kernel.
class MacHostReader {
public:
    MacHostReader() = delete;

    // Each tool gets this long; a slower one counts as missing.
    static constexpr int RunLimitMs = 2000;

    static std::optional<bool> onBatteryFromPmset(const std::optional<QString> &output);
    static std::optional<int> batteryPctFromPmset(const std::optional<QString> &output);
    static std::optional<int> memoryFreeMbFromVmStat(const std::optional<QString> &output);
    static std::optional<int> diskFreeMbFromDf(const std::optional<QString> &output);

    // The program's standard output when it exits with 0 within RunLimitMs; none when it
    // cannot start, fails or is too slow (it is then killed).
    static QCoro::Task<std::optional<QString>> _run(QString program, QStringList arguments);
};

} // namespace qh
