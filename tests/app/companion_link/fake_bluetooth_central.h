/*
 * Stands in for the Bluetooth central and the notification service, keeping everything in memory.
 * A test fills in devices and flags, the code under test scans, connects, discovers and listens
 * through the interface, and notify() sends bytes back through the stored callbacks. The
 * operations finish without waiting, except for a connection told to hang. Counters and lists
 * record the calls for later checks.
 */
#pragma once
#include <chrono>
#include <map>
#include <vector>

#include "app/companion_link/bluetooth_central.h"
#include "app/companion_link/device_link_notifier.h"
#include "platform/time/clock.h"

namespace qh::test {

// A central with scripted peripherals. Every listen() adds a listener, so a characteristic
// listened to twice hears each value twice, as a real one would.
class FakeBluetoothCentral final : public BluetoothCentral {
public:
    struct Device {
        QString name;
        bool advertising = true;
        bool connected = false;
        bool connectHangs = false;
        QList<BleService> services;
    };
    // Lookups by id use operator[], which adds a default, advertising device for an unknown id, so
    // fill in a device before asking about it.
    std::map<QString, Device> devices;
    bool scanning = false;
    int scans = 0;
    int connects = 0;
    std::map<QString, int> enabled;  // characteristic UUID → enableNotifications calls

    // The map is sorted by key, so ids come out in the same order whatever order they were added
    // in.
    QStringList connectedDevices() override {
        QStringList ids;
        for (const auto &[id, d] : devices) if (d.connected) ids << id;
        return ids;
    }
    BleConnectionState connectionState(const QString &id) override {
        return devices[id].connected ? BleConnectionState::connected : BleConnectionState::disconnected;
    }
    QString platformName(const QString &id) override { return devices[id].name; }
    bool isScanning() override { return scanning; }
    QCoro::Task<> startScan() override {
        scanning = true;
        ++scans;
        co_return;
    }
    QCoro::Task<> stopScan() override {
        scanning = false;
        co_return;
    }
    QCoro::Task<QStringList> scanResults() override {
        QStringList ids;
        for (const auto &[id, d] : devices) if (d.advertising) ids << id;
        co_return ids;
    }
    QCoro::Task<> connect(const QString &id, bool) override {
        ++connects;
        // The attempt is counted before this wait, and the device becomes connected after it. An
        // hour outlasts the caller's 20 s limit, so that limit is what ends the attempt.
        if (devices[id].connectHangs) co_await platform::sleep(std::chrono::hours(1));
        devices[id].connected = true;
    }
    QCoro::Task<> disconnect(const QString &id) override {
        devices[id].connected = false;
        // Listeners end with the connection; after a reconnect they have to be added again.
        std::erase_if(listeners, [&](const Listener &l) { return l.device == id; });
        co_return;
    }
    QCoro::Task<QList<BleService>> discoverServices(const QString &id) override { co_return devices[id].services; }
    QCoro::Task<> enableNotifications(const QString &, const QString &, const QString &characteristic) override {
        ++enabled[characteristic];
        co_return;
    }
    // The error callback is dropped, so this fake cannot report a failing stream.
    void listen(const QString &device, const QString &, const QString &characteristic,
                std::function<void(const QByteArray &)> onValue, std::function<void(const QString &)>) override {
        listeners.push_back({device, characteristic, std::move(onValue)});
    }

    // The peripheral notifies a value.
    void notify(const QString &device, const QString &characteristic, const QByteArray &bytes) {
        // Works on a copy because a callback may listen or disconnect, which would change the
        // vector during the loop. A listener added that way hears the next value first.
        const auto current = listeners;
        for (const Listener &l : current) {
            // The UUID must be spelled as it was passed to listen(), including its case.
            if (l.device == device && l.characteristic == characteristic) l.onValue(bytes);
        }
    }
    // Counts over all devices, not per device.
    int listenerCount(const QString &characteristic) const {
        return static_cast<int>(std::count_if(listeners.begin(), listeners.end(),
                                              [&](const Listener &l) { return l.characteristic == characteristic; }));
    }

private:
    struct Listener {
        QString device;
        QString characteristic;
        std::function<void(const QByteArray &)> onValue;
    };
    std::vector<Listener> listeners;
};

// A notification service that accepts its set-up and records what it is asked to show.
class RecordingNotifier final : public DeviceLinkNotifier {
public:
    int initialized = 0;
    std::vector<DeviceLinkNotification> shown;
    std::vector<int> cancelled;
    QCoro::Task<> initialize() override {
        ++initialized;
        co_return;
    }
    void show(const DeviceLinkNotification &n) override { shown.push_back(n); }
    void cancel(int id) override { cancelled.push_back(id); }
};

} // namespace qh::test
