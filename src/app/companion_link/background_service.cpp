#include "app/companion_link/background_service.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <chrono>
#include <exception>
#include <map>
#include <stdexcept>

#include "app/companion_link/ble_frame.h"
#include "app/companion_link/bluetooth_central.h"
#include "app/companion_link/desktop_device_link_notifier.h"
#include "app/companion_link/device_link_notifier.h"
#include "app/companion_link/json_chunk_buffer.h"
#include "app/companion_link/no_bluetooth_central.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "platform/async/sleep_for.h"
#include "platform/async/with_timeout.h"
#include "platform/json.h"
#include "platform/prefs/prefs.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

using namespace std::chrono_literals;
using platform::prefs::Prefs;

const QString BackgroundService::defaultServiceUuid = QStringLiteral("4fafc201-1fb5-459e-8fcc-c5c9c331914b");
const QString BackgroundService::defaultCharacteristicUuid = QStringLiteral("beb5483e-36e1-4688-b7f5-ea07361b26a8");

// One per process, held by the registry; a state that goes stops its polling.
struct BackgroundService::State {
    ~State() { pollTimer.cancel(); }

    bool running = false;
    bool connecting = false;
    platform::TimerHandle pollTimer;
    // Set by initialize(), before the set-up is attempted.
    std::shared_ptr<DeviceLinkNotifier> notificationHandle;
    std::map<QString, JsonChunkBuffer> jsonChunkBuffers;

    std::shared_ptr<BluetoothCentral> central = std::make_shared<NoBluetoothCentral>();
    std::shared_ptr<DeviceLinkNotifier> notifier = std::make_shared<DesktopDeviceLinkNotifier>();
    QString documentsFolder;
};

namespace {
const QString kDeviceId = QStringLiteral("bg_device_id");
const QString kDeviceName = QStringLiteral("bg_device_name");
const QString kServiceState = QStringLiteral("bg_service_state");
const QString kServiceUuidOverride = QStringLiteral("bg_esp_service_uuid");
const QString kCharacteristicUuidOverride = QStringLiteral("bg_esp_characteristic_uuid");
const QString kDeviceData = QStringLiteral("device_data");

// The state the registry holds now; a pass whose state was dropped meanwhile stops.
std::shared_ptr<BackgroundService::State> currentState() {
    return platform::Registry::instance().tryFind<BackgroundService::State>();
}

void log(const QString &text) { qDebug().noquote() << text; }

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

QString errorText(std::exception_ptr error) { return platform::errorText(std::move(error)); }

void setServiceState(const QString &state) { Prefs::instance().setString(kServiceState, state); }

QString storedDeviceId() { return Prefs::instance().getString(kDeviceId, QString()); }

QString storedDeviceName() { return Prefs::instance().getString(kDeviceName, QStringLiteral("Device")); }

// The default matches, or the stored override (an empty override counts as none, else it
// would match every UUID).
bool uuidMatches(const QString &uuid, const QString &defaultUuid, const QString &overrideKey) {
    const QString lower = uuid.toLower();
    if (lower.contains(defaultUuid.toLower())) return true;
    const QString stored = Prefs::instance().getString(overrideKey, QString());
    return !stored.isEmpty() && lower.contains(stored.toLower());
}

bool isMainCharacteristic(const QString &uuid) {
    return uuidMatches(uuid, BackgroundService::defaultCharacteristicUuid, kCharacteristicUuidOverride);
}

void rememberSubscription(const QString &deviceId, const QString &characteristicUuid) {
    Prefs &prefs = Prefs::instance();
    prefs.setString(QStringLiteral("bg_characteristic_") + deviceId + QLatin1Char('_') + characteristicUuid,
                    characteristicUuid);
    prefs.setString(QStringLiteral("bg_characteristic_") + deviceId + QStringLiteral("_indicatorChar"),
                    QStringLiteral("true"));
}

// Newest last; the oldest items go once the list is full, so a chatty device cannot grow the
// store without end. Items already stored are kept as written.
void appendDeviceData(const Json &item) {
    Prefs &prefs = Prefs::instance();
    QStringList items = prefs.getStringList(kDeviceData, {});
    items.append(QString::fromStdString(item.dump()));
    if (items.size() > BackgroundService::maxStoredItems) items.remove(0, items.size() - BackgroundService::maxStoredItems);
    prefs.setStringList(kDeviceData, items);
}

// A platform identifier becomes part of a file name: nothing in it may leave the folder.
QString fileNameSafe(const QString &deviceId) {
    QString safe = deviceId;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '_' || u == ':';
        if (!ok) c = QLatin1Char('_');
    }
    return safe;
}

// Two files of one device in the same millisecond must not replace each other.
QString freshFilePath(const QString &folder, const QString &stem, const QString &extension) {
    QString path = folder + QLatin1Char('/') + stem + extension;
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = folder + QLatin1Char('/') + stem + QLatin1Char('-') + QString::number(n) + extension;
    }
    return path;
}

// Clears the connecting flag whichever way a pass ends.
struct ConnectingGuard {
    std::shared_ptr<BackgroundService::State> s;
    ~ConnectingGuard();
};
} // namespace

std::shared_ptr<BackgroundService::State> BackgroundService::state() {
    return platform::Registry::instance().obtain<State>(platform::PutOptions{.permanent = true});
}

namespace {
ConnectingGuard::~ConnectingGuard() { s->connecting = false; }
} // namespace

bool BackgroundService::isRunning() { return state()->running; }

void BackgroundService::setBluetoothCentral(std::shared_ptr<BluetoothCentral> central) {
    state()->central = std::move(central);
}

void BackgroundService::setNotifier(std::shared_ptr<DeviceLinkNotifier> notifier) {
    state()->notifier = std::move(notifier);
}

void BackgroundService::setDocumentsFolder(const QString &folder) { state()->documentsFolder = folder; }

QCoro::Task<> BackgroundService::initialize() {
    auto s = state();
    s->notificationHandle = s->notifier;
    co_await s->notificationHandle->initialize();
}

QCoro::Task<> BackgroundService::startService() {
    auto s = state();
    if (s->running) co_return;
    if (!s->notificationHandle) co_await initialize();
    if (s != currentState()) co_return;
    s->running = true;
    _showPersistentNotification(s);
    s->pollTimer.cancel();
    s->pollTimer = platform::Clock::current().periodic(5s, [weak = std::weak_ptr(s)] {
        if (auto live = weak.lock(); live && live == currentState()) _startPass();
    });
    _startPass();
}

QCoro::Task<> BackgroundService::stopService() {
    auto s = state();
    s->running = false;
    s->pollTimer.cancel();
    s->pollTimer = {};
    co_await _disconnectFromDevice();
    if (s->notificationHandle) s->notificationHandle->cancel(notificationId);
}

QCoro::Task<> BackgroundService::setDeviceToConnect(const QString &deviceId, const QString &deviceName) {
    Prefs &prefs = Prefs::instance();
    prefs.setString(kDeviceId, deviceId);
    prefs.setString(kDeviceName, deviceName);
    if (state()->running) {
        co_await _disconnectFromDevice();
        _startPass();
    } else {
        co_await startService();
    }
}

void BackgroundService::_startPass() { platform::fireAndForget(_checkAndConnectToDevice(), QStringLiteral("[BackgroundService]")); }

QCoro::Task<> BackgroundService::_disconnectFromDevice() {
    auto s = state();
    const QString id = storedDeviceId();
    if (id.isEmpty()) co_return;
    std::exception_ptr failure;
    try {
        if (s->central->connectedDevices().contains(id)) co_await s->central->disconnect(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (s != currentState()) co_return;
    if (failure) {
        log(QStringLiteral("Error disconnecting: ") + errorText(failure));
        co_return;
    }
    setServiceState(QStringLiteral("DISCONNECTED"));
}

void BackgroundService::_showPersistentNotification(const std::shared_ptr<State> &s) {
    if (!s->notificationHandle) return;
    s->notificationHandle->show({notificationId, QStringLiteral("Quarnhold Active Connection"),
                                 QStringLiteral("Maintaining device connection in background"),
                                 QStringLiteral("quarnhold_device_channel"), QStringLiteral("Quarnhold Device Service"),
                                 DeviceLinkNotification::Importance::low});
}

void BackgroundService::_updateNotification(const std::shared_ptr<State> &s, const QString &text) {
    const QString name = storedDeviceName();
    if (!s->notificationHandle) return;
    const QString body = text.contains(name) ? text : text + QLatin1Char(' ') + name;
    s->notificationHandle->show({notificationId, QStringLiteral("Quarnhold Device Connection"), body,
                                 QStringLiteral("quarnhold_device_channel"), QStringLiteral("Quarnhold Device Service"),
                                 DeviceLinkNotification::Importance::high});
}

QCoro::Task<> BackgroundService::_checkAndConnectToDevice() {
    auto s = state();
    const QString id = storedDeviceId();
    if (!s->running || s->connecting || id.isEmpty()) co_return;
    s->connecting = true;
    ConnectingGuard guard{s};
    const auto central = s->central;
    const auto stale = [&s] { return s != currentState(); };
    setServiceState(QStringLiteral("Connecting"));

    try {
        // An existing connection first: set its listeners up once and end the pass.
        bool scan = true;
        std::exception_ptr checkFailure;
        try {
            if (central->connectedDevices().contains(id)) {
                setServiceState(QStringLiteral("CONNECTED"));
                if (central->connectionState(id) == BleConnectionState::connected) {
                    const QString indicator = QStringLiteral("bg_characteristic_") + id + QStringLiteral("_indicatorChar");
                    if (Prefs::instance().containsKey(indicator)) {
                        log(QStringLiteral("Device already has characteristic listeners set up"));
                        scan = false;
                    } else {
                        log(QStringLiteral("Discovering services for already connected device..."));
                        std::exception_ptr setupFailure;
                        try {
                            const QList<BleService> services = co_await central->discoverServices(id);
                            if (stale()) co_return;
                            co_await _setupCharacteristicListeners(s, id, services);
                            scan = false;
                        } catch (...) {
                            setupFailure = std::current_exception();
                        }
                        if (stale()) co_return;
                        if (setupFailure) {
                            log(QStringLiteral("Error setting up services for connected device: ") +
                                errorText(setupFailure));
                        }
                    }
                } else {
                    log(QStringLiteral("Device reports as connected in list but connection state is not connected"));
                }
            }
        } catch (...) {
            checkFailure = std::current_exception();
        }
        if (stale()) co_return;
        if (checkFailure) log(QStringLiteral("Error checking existing connection: ") + errorText(checkFailure));
        if (!scan) co_return;

        // Scan for it and connect to the first result that is the stored device.
        bool kept = false;
        std::exception_ptr scanFailure;
        try {
            if (central->isScanning()) {
                co_await central->stopScan();
                co_await platform::sleepFor(200ms);
                if (stale()) co_return;
            }
            log(QStringLiteral("Starting scan to find device..."));
            co_await central->startScan();
            if (stale()) co_return;
            QStringList results;
            std::exception_ptr resultFailure;
            try {
                QStringList none;
                results = co_await platform::withTimeoutOr(central->scanResults(), 5s, none);
            } catch (...) {
                resultFailure = std::current_exception();
            }
            if (stale()) co_return;
            if (resultFailure) log(QStringLiteral("Scan result error: ") + errorText(resultFailure));

            for (const QString &result : std::as_const(results)) {
                if (result != id) continue;
                std::exception_ptr disconnectFailure;
                try {
                    co_await central->disconnect(result);
                } catch (...) {
                    disconnectFailure = std::current_exception();
                }
                if (stale()) co_return;
                if (disconnectFailure) {
                    log(QStringLiteral("Disconnect before reconnect error (ignorable): ") + errorText(disconnectFailure));
                }
                co_await platform::sleepFor(500ms);
                if (stale()) co_return;
                log(QStringLiteral("Attempting to connect to device..."));
                std::exception_ptr connectFailure;
                try {
                    co_await platform::withTimeout(central->connect(result, /*autoConnect=*/false), 20s);
                    if (stale()) co_return;
                    co_await platform::sleepFor(1s);
                    if (stale()) co_return;
                    const BleConnectionState connectionState = central->connectionState(result);
                    if (connectionState != BleConnectionState::connected) {
                        throw std::runtime_error(("Device did not connect properly - current state: " +
                                                  toString(connectionState)).toStdString());
                    }
                    log(QStringLiteral("Successfully connected to device"));
                    kept = true;
                } catch (...) {
                    connectFailure = std::current_exception();
                }
                if (stale()) co_return;
                if (kept) break;
                log(QStringLiteral("Connection attempt failed: ") + errorText(connectFailure));
            }
        } catch (...) {
            scanFailure = std::current_exception();
        }
        if (stale()) co_return;
        if (scanFailure) log(QStringLiteral("Scan error: ") + errorText(scanFailure));
        std::exception_ptr stopFailure;
        try {
            if (central->isScanning()) co_await central->stopScan();
        } catch (...) {
            stopFailure = std::current_exception();
        }
        if (stale()) co_return;
        if (stopFailure) log(QStringLiteral("Error stopping scan: ") + errorText(stopFailure));

        if (!kept) {
            setServiceState(QStringLiteral("DISCONNECTED"));
            co_return;
        }

        setServiceState(QStringLiteral("CONNECTED"));
        std::exception_ptr discoveryFailure;
        try {
            const BleConnectionState connectionState = central->connectionState(id);
            if (connectionState == BleConnectionState::connected) {
                log(QStringLiteral("Discovering services for newly connected device..."));
                QList<BleService> none;
                const QList<BleService> services =
                    co_await platform::withTimeoutOr(central->discoverServices(id), 15s, none);
                if (stale()) co_return;
                if (services.isEmpty()) log(QStringLiteral("Warning: No services discovered"));
                else log(QString::number(services.size()) + QStringLiteral(" services discovered"));
                co_await _setupCharacteristicListeners(s, id, services);
            } else {
                log(QStringLiteral("Device is not connected, cannot discover services. State: ") + toString(connectionState));
            }
        } catch (...) {
            discoveryFailure = std::current_exception();
        }
        if (stale()) co_return;
        if (discoveryFailure) log(QStringLiteral("Error discovering services: ") + errorText(discoveryFailure));
    } catch (const std::exception &e) {
        if (stale()) co_return;
        log(QStringLiteral("Background service error: ") + errorText(e));
        setServiceState(QStringLiteral("DISCONNECTED"));
    }
}

QCoro::Task<std::optional<bool>> BackgroundService::_subscribe(std::shared_ptr<State> s,
                                                                std::shared_ptr<BluetoothCentral> central,
                                                                QString deviceId, QString serviceUuid,
                                                                QString characteristicUuid, bool mainPass) {
    const QString which = mainPass ? QStringLiteral("ESP32 characteristic") : QStringLiteral("characteristic");
    std::exception_ptr failure;
    try {
        co_await central->enableNotifications(deviceId, serviceUuid, characteristicUuid);
    } catch (...) {
        failure = std::current_exception();
    }
    if (s != currentState()) co_return std::nullopt;
    if (failure) {
        log(QStringLiteral("Error setting up ") + which + QStringLiteral(" notification: ") + errorText(failure));
        co_return false;
    }
    rememberSubscription(deviceId, characteristicUuid);
    const std::weak_ptr<State> weak = s;
    central->listen(
        deviceId, serviceUuid, characteristicUuid,
        [weak, deviceId, uuid = characteristicUuid, mainPass](const QByteArray &bytes) {
            auto live = weak.lock();
            if (!live || live != currentState()) return;
            if (mainPass)
                log(QStringLiteral("Background service received ESP32 data: ") + QString::number(bytes.size()) +
                    QStringLiteral(" bytes"));
            else
                setServiceState(QStringLiteral("RECEIVING"));
            _handleIncomingData(live, deviceId, uuid, bytes);
        },
        [which = mainPass ? QStringLiteral("Background service ESP32 characteristic") : QStringLiteral("Characteristic")](
            const QString &error) { log(which + QStringLiteral(" notification error: ") + error); });
    co_return true;
}

QCoro::Task<bool> BackgroundService::_setupCharacteristicListeners(std::shared_ptr<State> s, QString deviceId,
                                                                   QList<BleService> services) {
    const auto central = s->central;
    // Each characteristic is listened to once: the general pass skips what the main pass took,
    // or every JSON chunk would be appended twice and never decode.
    QSet<QString> subscribed;
    bool any = false;
    const auto key = [](const BleService &service, const BleCharacteristic &c) { return service.uuid + QLatin1Char('/') + c.uuid; };
    try {
        for (const BleService &service : std::as_const(services)) {
            if (!uuidMatches(service.uuid, defaultServiceUuid, kServiceUuidOverride)) continue;
            log(QStringLiteral("Background service found ESP32 service!"));
            for (const BleCharacteristic &c : service.characteristics) {
                if (!isMainCharacteristic(c.uuid)) continue;
                log(QStringLiteral("Background service found ESP32 metadata characteristic!"));
                const std::optional<bool> done = co_await _subscribe(s, central, deviceId, service.uuid, c.uuid, true);
                if (!done) co_return any;
                if (!*done) continue;
                subscribed.insert(key(service, c));
                any = true;
                _updateNotification(s, QStringLiteral("Connected to ESP32 device ") + central->platformName(deviceId));
            }
        }

        for (const BleService &service : std::as_const(services)) {
            for (const BleCharacteristic &c : service.characteristics) {
                if (!(c.canNotify || c.canIndicate) || subscribed.contains(key(service, c))) continue;
                log(QStringLiteral("Setting up notification for characteristic: ") + c.uuid);
                const std::optional<bool> done = co_await _subscribe(s, central, deviceId, service.uuid, c.uuid, false);
                if (!done) co_return any;
                if (!*done) continue;
                subscribed.insert(key(service, c));
                any = true;
            }
        }
        if (!any) log(QStringLiteral("Warning: No notify/indicate characteristics found for device ") + deviceId);
    } catch (const std::exception &e) {
        log(QStringLiteral("Error in _setupCharacteristicListeners: ") + errorText(e));
    }
    co_return any;
}

void BackgroundService::_handleIncomingData(const std::shared_ptr<State> &s, const QString &deviceId,
                                            const QString &characteristicUuid, const QByteArray &bytes) {
    const QString key = deviceId + QLatin1Char('_') + characteristicUuid;
    try {
        if (isMainCharacteristic(characteristicUuid)) {
            log(QStringLiteral("Background service received ESP32 data: ") + QString::number(bytes.size()) +
                QStringLiteral(" bytes"));
            auto it = s->jsonChunkBuffers.try_emplace(key, maxJsonBufferBytes).first;
            const JsonChunkBuffer::Outcome outcome = it->second.append(bytes, platform::now());
            if (outcome.discarded) log(QStringLiteral("BACKGROUND: Discarded JSON data that could not be decoded"));
            if (outcome.objects.isEmpty() && it->second.hasPartial()) {
                log(QStringLiteral("BACKGROUND: Received partial JSON chunk (") + QString::number(bytes.size()) +
                    QStringLiteral(" bytes), waiting for more..."));
            }
            for (const Json &object : outcome.objects) {
                const QString text = QString::fromStdString(object.dump());
                log(QStringLiteral("BACKGROUND: COMPLETE JSON RECEIVED: ") + text);
                _updateNotification(s, QStringLiteral("Received data packet from ") + s->central->platformName(deviceId));
                const platform::Timestamp now = platform::now();
                Json item = Json::object();
                item["id"] = (deviceId + QLatin1Char('_') + QString::number(now.millis())).toStdString();
                item["deviceId"] = deviceId.toStdString();
                item["deviceName"] = s->central->platformName(deviceId).toStdString();
                item["type"] = "json";
                item["data"] = text.toStdString();
                item["timestamp"] = platform::text::isoLocal(now).toStdString();
                appendDeviceData(item);
                setServiceState(QStringLiteral("RECEIVING"));
            }
            if (!it->second.hasPartial()) s->jsonChunkBuffers.erase(it);
            return;
        }

        Prefs &prefs = Prefs::instance();
        const QString bufferKey = QStringLiteral("bg_data_buffer_") + key;
        QByteArray buffer = QByteArray::fromBase64(prefs.getString(bufferKey, QString()).toLatin1());
        buffer.append(bytes);
        if (const auto n = BleFrame::declaredLength(buffer); n && *n > maxFrameBytes) {
            log(QStringLiteral("Error handling background data: frame of ") + QString::number(*n) +
                QStringLiteral(" bytes is too large, dropped"));
            prefs.remove(bufferKey);
            return;
        }
        const QList<BleFrame> frames = BleFrame::takeFrames(buffer);
        // Bytes past a frame belong to the next one and stay for it.
        if (buffer.isEmpty()) prefs.remove(bufferKey);
        else prefs.setString(bufferKey, QString::fromLatin1(buffer.toBase64()));
        for (const BleFrame &frame : frames) _processBackgroundData(s, deviceId, frame);
    } catch (const std::exception &e) {
        log(QStringLiteral("Error handling background data: ") + errorText(e));
    }
}

void BackgroundService::_processBackgroundData(const std::shared_ptr<State> &s, const QString &deviceId,
                                               const BleFrame &frame) {
    try {
        const QString type = BleFrame::itemType(frame.typeByte);
        const QString base = s->documentsFolder.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                 : s->documentsFolder;
        const QString folder = base + QStringLiteral("/device_data/") + type;
        if (!QDir().mkpath(folder)) throw std::runtime_error(("cannot create " + folder).toStdString());
        const platform::Timestamp now = platform::now();
        const QString stamp = QString::number(now.millis());
        const QString path = freshFilePath(folder, fileNameSafe(deviceId) + QLatin1Char('_') + stamp,
                                           BleFrame::fileExtension(frame.typeByte));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(frame.payload) != frame.payload.size() || !file.commit()) {
            throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
        }
        Json item = Json::object();
        item["id"] = (deviceId + QLatin1Char('_') + stamp).toStdString();
        item["deviceId"] = deviceId.toStdString();
        item["deviceName"] = s->central->platformName(deviceId).toStdString();
        item["type"] = type.toStdString();
        item["filePath"] = path.toStdString();
        item["timestamp"] = platform::text::isoLocal(now).toStdString();
        appendDeviceData(item);
        setServiceState(QStringLiteral("CONNECTED"));
    } catch (const std::exception &e) {
        log(QStringLiteral("Error processing background data: ") + errorText(e));
    }
}

} // namespace qh
