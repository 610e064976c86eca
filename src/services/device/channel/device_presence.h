#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/channel/zq_device.h"

namespace qh {

// This computer among the person's devices: who it is (a device id kept in the key-value box,
// a machine id from the host name, its name and label), the payloads that carry that identity
// (the channel's registration, the loop engine's executor identity), the roster of the
// person's online devices from the channel's "devices" frames, and the chosen target computer.
// One per process, made on first use; everything on the UI thread.
class DevicePresence : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
public:
    using Target = QVariantMap;  // {"id", "name"}
    // The computer name and model as the platform reports them.
    struct DeviceInfo {
        QString computerName;
        QString model;
    };

    static DevicePresence &instance();
    // The app uses instance(); a test may make its own.
    DevicePresence();

    QString id();
    QString machineId() const;
    static QString normaliseMachineName(const QString &host);
    QString name();
    QString displayName();
    QString nickname();
    QString label();
    static QString platform() { return QString::fromLatin1(kThisPlatform); }
    static QString form() { return QStringLiteral("desktop"); }
    Json registerPayload();
    // {"id", "name", "display_name", "machine_id"}, all texts, in that order.
    Json executorIdentity();

    // Reads the computer's own name once per process; a blank or failed reading keeps the name.
    QCoro::Task<> resolveName();

    const QList<ZqDevice> &devices() const { return _devices; }
    // The person's devices in the roster other than this computer (any app of it).
    QList<ZqDevice> otherDevices();
    bool connected() const { return _connected; }
    // The channel's events: a "devices" frame's list, a connect, a close.
    void applyRoster(const Json &devices);
    void seedSelf();
    void setConnected(bool connected);
    void onDisconnected();

    std::optional<Target> chosenTarget() const;
    bool chooseTarget(const ZqDevice &device);
    // Sends the stored choice on the live channel; false without a choice or a channel.
    bool resendTarget();

    // Whether a loop run's device selector names this computer (any of its names, or a prefix).
    bool matchesSelector(const QString &selector);

    // ---- Seams (replaced by start-up wiring and by tests) ----
    // The host name; nullopt when it cannot be read.
    std::function<std::optional<QString>()> hostName;
    std::function<QCoro::Task<DeviceInfo>()> deviceInfo;
    // The person's nickname for a device id; empty when there is none.
    std::function<QString(const QString &deviceId)> nicknameOf;
    // Writes the target to the person's account; not awaited by chooseTarget.
    std::function<QCoro::Task<>(Target target)> savePreferredComputer;
    // Hands a frame to the live device channel; false when none is up.
    std::function<bool(const Json &frame)> sendFrame;

    static QCoro::Task<> savePreferredOnAccount(Target target);

signals:
    void devicesChanged();
    void connectedChanged();
    void displayNameChanged();

private:
    QString shortId();

    QString _id;
    std::optional<QString> _name;
    std::optional<QString> _displayName;
    bool _resolved = false;
    QList<ZqDevice> _devices;
    bool _connected = false;
};

} // namespace qh
