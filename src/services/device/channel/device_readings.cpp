/*
 * Supplies the live readers behind DeviceFacts. platform() only wires up the callbacks; nothing is
 * measured until one is called. The host callback takes its reading under a time limit, then adds
 * processor count and memory when asked.
 */
#include "services/device/channel/device_readings.h"

#include <QThread>
#include <chrono>

#include "platform/async/with_timeout.h"
#include "services/device/channel/linux_host_reader.h"
#include "services/device/composition/video_export_runner.h"

namespace qh {

QString DeviceReadings::homeFolder() {
    const QString profile = qEnvironmentVariable("USERPROFILE");
    return profile.isEmpty() ? qEnvironmentVariable("HOME") : profile;
}

HostReading DeviceReadings::hardware() {
    HostReading r;
    const int cores = QThread::idealThreadCount();
    if (cores > 0) r.cores = cores;
    r.memoryMb = LinuxHostReader::memoryMbFromMeminfo(LinuxHostReader::readText(LinuxHostReader::MeminfoFile));
    return r;
}

QCoro::Task<std::optional<HostReading>> DeviceReadings::_readHost(QString libraryPath, bool strength) {
    try {
        QCoro::Task<HostReading> reading = LinuxHostReader::read(libraryPath);
        HostReading r = co_await platform::withTimeout(std::move(reading), std::chrono::milliseconds(ReadLimitMs));
        // hardware() replaces both fields even when it found nothing, and it runs after the timed
        // part, so it does not count towards ReadLimitMs.
        if (strength) {
            const HostReading hw = hardware();
            r.cores = hw.cores;
            r.memoryMb = hw.memoryMb;
        }
        co_return r;
    } catch (...) {
        co_return std::nullopt;
    }
}

DeviceReadings DeviceReadings::platform() {
    DeviceReadings r;
    r.readHost = [](QString path, bool strength) { return _readHost(std::move(path), strength); };
    r.power = [] { return LinuxHostReader::power(); };
    r.libraryPath = [] { return homeFolder(); };
    r.exports = [] { return VideoExportRunner::instance().activeJobs(); };
    // liveTurns is left unset here, so the map lacks "turns" rather than claiming 0.
    return r;
}

} // namespace qh
