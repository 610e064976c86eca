#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcorotask.h>

namespace qh {

enum class BleConnectionState { disconnected, connecting, connected, disconnecting };

// "connected", "disconnected", …
QString toString(BleConnectionState state);

struct BleCharacteristic {
    QString uuid;
    bool canNotify = false;
    bool canIndicate = false;
};

struct BleService {
    QString uuid;
    QList<BleCharacteristic> characteristics;
};

// What the companion-device link needs of a Bluetooth LE central. Devices are named by the
// platform's identifier. Failures are thrown as std::exception; the caller bounds every wait
// with its own time limit.
class BluetoothCentral {
public:
    virtual ~BluetoothCentral() = default;

    // Identifiers of the devices the platform holds connected.
    virtual QStringList connectedDevices() = 0;
    // The device's current connection state.
    virtual BleConnectionState connectionState(const QString &deviceId) = 0;
    // The platform's name of the device; empty when it has none.
    virtual QString platformName(const QString &deviceId) = 0;

    virtual bool isScanning() = 0;
    // An unfiltered scan.
    virtual QCoro::Task<> startScan() = 0;
    virtual QCoro::Task<> stopScan() = 0;
    // The first batch of results of the running scan: identifiers of the devices seen.
    virtual QCoro::Task<QStringList> scanResults() = 0;

    virtual QCoro::Task<> connect(const QString &deviceId, bool autoConnect) = 0;
    virtual QCoro::Task<> disconnect(const QString &deviceId) = 0;
    virtual QCoro::Task<QList<BleService>> discoverServices(const QString &deviceId) = 0;

    // Turns the characteristic's notifications (or indications) on.
    virtual QCoro::Task<> enableNotifications(const QString &deviceId, const QString &serviceUuid,
                                              const QString &characteristicUuid) = 0;
    // Every value the characteristic sends from now until the device disconnects, in arrival
    // order; each call adds one more listener.
    virtual void listen(const QString &deviceId, const QString &serviceUuid, const QString &characteristicUuid,
                        std::function<void(const QByteArray &)> onValue,
                        std::function<void(const QString &)> onError) = 0;
};

} // namespace qh
