#pragma once
#include "app/companion_link/bluetooth_central.h"

namespace qh {

// This computer's central: there is no Bluetooth LE adapter to drive, so nothing is ever
// connected and a scan never finds a device.
class NoBluetoothCentral final : public BluetoothCentral {
public:
    QStringList connectedDevices() override { return {}; }
    BleConnectionState connectionState(const QString &) override { return BleConnectionState::disconnected; }
    QString platformName(const QString &) override { return {}; }
    bool isScanning() override { return false; }
    QCoro::Task<> startScan() override;
    QCoro::Task<> stopScan() override;
    QCoro::Task<QStringList> scanResults() override;
    QCoro::Task<> connect(const QString &deviceId, bool autoConnect) override;
    QCoro::Task<> disconnect(const QString &deviceId) override;
    QCoro::Task<QList<BleService>> discoverServices(const QString &deviceId) override;
    QCoro::Task<> enableNotifications(const QString &deviceId, const QString &serviceUuid,
                                      const QString &characteristicUuid) override;
    void listen(const QString &, const QString &, const QString &, std::function<void(const QByteArray &)>,
                std::function<void(const QString &)>) override {}
};

} // namespace qh
