/*
 * Samples the system's memory state on a 10-second timer and emits one signal per episode of
 * shortage. sample() turns either source, stall time or available memory, into one depth figure
 * where 1 is the limit, so the same two thresholds serve both. `_under` remembers between samples
 * that an episode has been reported.
 */
#include "platform/os/memory_pressure.h"

#include <QFile>
#include <QRegularExpression>
#include <chrono>

namespace qh::platform {

namespace {

std::optional<QString> readText(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // These files report their size as 0: read until the end.
    return QString::fromLatin1(f.readAll());
}

std::optional<double> kilobytes(const QString &meminfo, const QString &field) {
    // The anchor with the multiline option ties the field to the start of a line, so a longer name
    // that merely contains it does not match.
    const QRegularExpression line(QStringLiteral("^") + field + QStringLiteral(":\\s+(\\d+)\\s*kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(meminfo);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toDouble();
}

} // namespace

MemoryPressureWatch::MemoryPressureWatch(Sources sources, QObject *parent) : QObject(parent), _sources(std::move(sources)) {
    // The callback holds a bare `this`; the destructor cancels the timer.
    _timer = Clock::current().periodic(std::chrono::seconds(10), [this] { sample(); });
}

std::optional<double> MemoryPressureWatch::stallShare(const QString &psi) {
    // Reads the "some" line and not the "full" one: "some avg10=12.50 avg60=3.10" gives 12.5.
    static const QRegularExpression some(QStringLiteral("^some\\b.*\\bavg10=([0-9.]+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = some.match(psi);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = m.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> MemoryPressureWatch::availableShare(const QString &meminfo) {
    const std::optional<double> total = kilobytes(meminfo, QStringLiteral("MemTotal"));
    const std::optional<double> available = kilobytes(meminfo, QStringLiteral("MemAvailable"));
    if (!total || !available || *total <= 0) return std::nullopt;
    // 400000 kB available of 16000000 kB gives 2.5.
    return *available * 100.0 / *total;
}

void MemoryPressureWatch::sample() {
    // How far into the pressure the reading is: 1 at the limit, 0.5 at half of it.
    std::optional<double> depth;
    if (const std::optional<QString> psi = readText(_sources.pressure))
        if (const std::optional<double> stall = stallShare(*psi)) depth = *stall / StallLimit;
    // A stall of 0 is a reading too, so meminfo is used only when the pressure file gave none.
    // Less free memory means more depth: 2.5 percent gives 5 / 2.5 = 2, and zero is set to 2 to
    // avoid the division.
    if (!depth)
        if (const std::optional<QString> info = readText(_sources.meminfo))
            if (const std::optional<double> free = availableShare(*info)) depth = *free <= 0 ? 2.0 : AvailableLimit / *free;
    // Without any reading the episode stays as it was.
    if (!depth) return;
    // The gap between the thresholds stops repeats: a stall of 10 percent fires, 7 (depth 0.7)
    // changes nothing, 4.9 (0.49) ends the episode.
    if (!_under && *depth >= 1.0) {
        _under = true;
        emit pressure();
    } else if (_under && *depth < 0.5) {
        _under = false;
    }
}

} // namespace qh::platform
