/*
 * Stands in for a Bluetooth adapter: scanning and disconnecting finish at once with no result,
 * while connecting, discovering services and enabling notifications fail through unavailable.
 */
#include "app/companion_link/no_bluetooth_central.h"

#include <stdexcept>

namespace qh {

namespace {
[[noreturn]] void unavailable() { throw std::runtime_error("Bluetooth LE is not available on this computer"); }
} // namespace

QCoro::Task<> NoBluetoothCentral::startScan() { co_return; }
QCoro::Task<> NoBluetoothCentral::stopScan() { co_return; }
QCoro::Task<QStringList> NoBluetoothCentral::scanResults() { co_return QStringList{}; }
QCoro::Task<> NoBluetoothCentral::connect(const QString &, bool) {
    unavailable();
    // Unreachable, yet co_return is what makes this a coroutine: the exception is kept in the task
    // and rethrown to whoever awaits it, not thrown by the call itself.
    co_return;
}
QCoro::Task<> NoBluetoothCentral::disconnect(const QString &) { co_return; }
QCoro::Task<QList<BleService>> NoBluetoothCentral::discoverServices(const QString &) {
    unavailable();
    co_return QList<BleService>{};
}
QCoro::Task<> NoBluetoothCentral::enableNotifications(const QString &, const QString &, const QString &) {
    unavailable();
    co_return;
}

} // namespace qh
