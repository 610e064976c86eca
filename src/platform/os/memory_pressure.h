#pragma once
#include <QObject>
#include <QString>
#include <optional>
#include "platform/time/clock.h"

namespace qh::platform {

// Tells when the system runs short of memory. Linux reports stalls for memory in
// /proc/pressure/memory (PSI); without it the share of available memory in /proc/meminfo is
// read. One `pressure` per episode: it fires when the reading crosses the limit and again only
// after it has fallen back below half of it.
class MemoryPressureWatch : public QObject {
    Q_OBJECT
public:
    struct Sources {
        QString pressure = QStringLiteral("/proc/pressure/memory");
        QString meminfo = QStringLiteral("/proc/meminfo");
    };
    // Share of time (percent, last 10 s) some task stalled on memory that counts as pressure.
    static constexpr double StallLimit = 10.0;
    // Share of memory still available (percent) below which there is pressure without PSI.
    static constexpr double AvailableLimit = 5.0;

    explicit MemoryPressureWatch(Sources sources, QObject *parent = nullptr);
    explicit MemoryPressureWatch(QObject *parent = nullptr) : MemoryPressureWatch(Sources{}, parent) {}
    ~MemoryPressureWatch() override { _timer.cancel(); }

    // Reads the sources once (the timer does this every 10 s).
    void sample();

    // "some avg10" of a PSI file's text.
    static std::optional<double> stallShare(const QString &psi);
    // MemAvailable / MemTotal in percent of a meminfo text.
    static std::optional<double> availableShare(const QString &meminfo);

signals:
    void pressure();

private:
    Sources _sources;
    bool _under = false;
    TimerHandle _timer;
};

} // namespace qh::platform
