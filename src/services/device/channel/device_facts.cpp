/*
 * Builds a JSON map of this computer's state from replaceable callbacks, so that a failed reading
 * becomes an absent key instead of an error. within() puts a time limit around current(), which
 * awaits one host reading, asks the counters and hands the parts to factsOf(). Two things outlive
 * a call: the first reading that had both cores and memory, and the power source last reported,
 * which powerSourceChanged() compares against.
 */
#include "services/device/channel/device_facts.h"

#include <cmath>

#include "platform/async/with_timeout.h"

namespace qh {

namespace {

// One decimal, cut rather than rounded: 585 MiB is 0.5 GiB.
double gibWithOneDecimal(int mib) { return double((qint64(mib) * 10) / 1024) / 10.0; }

} // namespace

DeviceFacts::DeviceFacts(DeviceReadings readings) : _readings(std::move(readings)) {}

DeviceFacts &DeviceFacts::instance() {
    static DeviceFacts facts;
    return facts;
}

// Turns an unset or throwing callback into nullopt, so one broken counter costs its own key and
// not the whole map.
template <typename T>
std::optional<T> DeviceFacts::_safe(const std::function<T()> &callback) {
    if (!callback) return std::nullopt;
    try {
        return callback();
    } catch (...) {
        return std::nullopt;
    }
}

Json DeviceFacts::factsOf(std::optional<int> exports, const std::optional<HostReading> &fresh,
                          const std::optional<HostReading> &firstFull, std::optional<int> liveTurns) {
    Json map = Json::object();
    if (firstFull && firstFull->cores && *firstFull->cores > 0) map["cores"] = *firstFull->cores;
    // Rounded to the nearest whole GiB, unlike the free amounts below, which are cut: 15900 MiB is
    // 15.53 and becomes 16.
    if (firstFull && firstFull->memoryMb && *firstFull->memoryMb > 0)
        map["memoryGb"] = int(std::lround(double(*firstFull->memoryMb) / 1024.0));
    if (fresh) {
        if (fresh->memoryFreeMb && *fresh->memoryFreeMb >= 0) map["memoryFreeGb"] = gibWithOneDecimal(*fresh->memoryFreeMb);
        if (fresh->onBattery) map["onBattery"] = *fresh->onBattery;
        if (fresh->batteryPct && *fresh->batteryPct >= 0 && *fresh->batteryPct <= 100) map["batteryPct"] = *fresh->batteryPct;
        if (fresh->diskFreeMb && *fresh->diskFreeMb >= 0) map["diskFreeGb"] = gibWithOneDecimal(*fresh->diskFreeMb);
    }
    // Zero is kept, so a reader can tell an idle computer from one whose count is unknown.
    if (liveTurns && *liveTurns >= 0) map["turns"] = *liveTurns;
    if (exports && *exports >= 0) map["exports"] = *exports;
    if (fresh && fresh->idleS && *fresh->idleS >= 0) map["idleS"] = *fresh->idleS;
    return map;
}

QCoro::Task<Json> DeviceFacts::current() {
    try {
        const QString path = _safe(_readings.libraryPath).value_or(QString());
        std::optional<HostReading> reading;
        if (_readings.readHost) {
            try {
                QCoro::Task<std::optional<HostReading>> read = _readings.readHost(path, !_firstFull.has_value());
                reading = co_await std::move(read);
            } catch (...) {
                // A failed host reading still leaves the counters and the remembered cores and
                // memory to report.
                reading.reset();
            }
        }
        // Processor count and memory size are asked for again until one reading carried both.
        if (!_firstFull && reading && reading->cores && reading->memoryMb) _firstFull = reading;
        const std::optional<int> turns = _safe(_readings.liveTurns);
        const std::optional<int> exports = _safe(_readings.exports);
        Json map = factsOf(exports, reading, _firstFull, turns);
        // A map without the key leaves the earlier value, so one failed reading does not erase the
        // basis for powerSourceChanged().
        if (const Json *onBattery = map.contains("onBattery") ? &map["onBattery"] : nullptr)
            _lastOnBattery = onBattery->get<bool>();
        co_return map;
    } catch (...) {
        co_return Json::object();
    }
}

QCoro::Task<Json> DeviceFacts::within() {
    try {
        QCoro::Task<Json> facts = current();
        co_return co_await platform::withTimeout(std::move(facts), std::chrono::milliseconds(WithinLimitMs));
    } catch (...) {
        co_return Json::object();
    }
}

bool DeviceFacts::powerSourceChanged() {
    try {
        if (!_readings.power) return false;
        const std::optional<PowerSource> now = _readings.power();
        // Nothing is stored here, so repeated calls keep answering true until current() reports
        // the new source.
        return now && _lastOnBattery && now->onBattery != *_lastOnBattery;
    } catch (...) {
        return false;
    }
}

} // namespace qh
