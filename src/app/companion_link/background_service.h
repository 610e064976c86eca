#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace qh {

class BluetoothCentral;
class DeviceLinkNotifier;
struct BleFrame;
struct BleService;

// Keeps a Bluetooth LE link to one companion device (the one whose identifier is stored under
// "bg_device_id") while the application runs: a connection pass every 5 s, JSON messages
// reassembled from the main characteristic, length-framed files from the others written under
// the documents folder's "device_data", and every received item recorded in "device_data" of
// the preference store. Static members only; UI thread.
//
// On this computer the default central never finds a device, and the notification set-up
// fails (its settings are for phone platforms), so the first start of a process ends there.
class BackgroundService {
public:
    BackgroundService() = delete;

    // The default service and characteristic UUIDs (the ESP32 BLE server example's).
    static const QString defaultServiceUuid;
    static const QString defaultCharacteristicUuid;
    static constexpr int notificationId = 888;
    // Bounds on what a peer can make the link keep.
    static constexpr qsizetype maxJsonBufferBytes = 256 * 1024;
    static constexpr qint64 maxFrameBytes = 32 * 1024 * 1024;
    static constexpr int maxStoredItems = 1000;

    // Throws when the notification set-up fails (the caller logs it); running stays false.
    static QCoro::Task<> startService();
    static QCoro::Task<> stopService();
    static QCoro::Task<> setDeviceToConnect(const QString &deviceId, const QString &deviceName);
    // Keeps the notification service as the handle, then sets it up (throws on refusal).
    static QCoro::Task<> initialize();

    static bool isRunning();

    // Seams: the Bluetooth central, the notification service and the documents folder.
    // Defaults: NoBluetoothCentral, DesktopDeviceLinkNotifier, the application-data folder.
    static void setBluetoothCentral(std::shared_ptr<BluetoothCentral> central);
    static void setNotifier(std::shared_ptr<DeviceLinkNotifier> notifier);
    static void setDocumentsFolder(const QString &folder);
    // Stops the timer and forgets every piece of process state and every seam (tests).

    // The process state, opaque outside the service.
    struct State;

private:
    static std::shared_ptr<State> state();

    static QCoro::Task<> _checkAndConnectToDevice();
    // Listens to one characteristic: true when it is listened to, false when the set-up
    // failed (logged), none when the link was stopped meanwhile. The main pass logs each
    // packet; the general one marks the link receiving.
    static QCoro::Task<std::optional<bool>> _subscribe(std::shared_ptr<State> s, std::shared_ptr<BluetoothCentral> central,
                                                      QString deviceId, QString serviceUuid, QString characteristicUuid,
                                                      bool mainPass);
    static QCoro::Task<bool> _setupCharacteristicListeners(std::shared_ptr<State> s, QString deviceId,
                                                           QList<BleService> services);
    static void _handleIncomingData(const std::shared_ptr<State> &s, const QString &deviceId,
                                    const QString &characteristicUuid, const QByteArray &bytes);
    static void _processBackgroundData(const std::shared_ptr<State> &s, const QString &deviceId, const BleFrame &frame);
    static QCoro::Task<> _disconnectFromDevice();
    static void _showPersistentNotification(const std::shared_ptr<State> &s);
    static void _updateNotification(const std::shared_ptr<State> &s, const QString &text);
    static void _startPass();
};

} // namespace qh
