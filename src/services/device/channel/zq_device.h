#pragma once
#include <QString>
#include <QStringList>

namespace qh {

// One of the person's devices as the presence roster lists it.
// Still lacks: the roster itself (DevicePresence gives none yet), names and last-seen times.
struct ZqDevice {
    QString id;
    QStringList ids;        // the device's other ids
    QString machineId;
    QString form;           // "desktop" for computers
    QStringList services;
    QStringList capabilities;
    QStringList bestFor;    // the kinds the server picks this device for ("turn", …)
    bool coordinatesActivity = false;

    bool answersTo(const QString &deviceId) const { return !deviceId.isEmpty() && (id == deviceId || ids.contains(deviceId)); }
    bool isThisMachine(const QString &deviceId, const QString &thisMachineId) const {
        return answersTo(deviceId) || (!thisMachineId.isEmpty() && machineId == thisMachineId);
    }
    bool canCoordinateActivity() const { return coordinatesActivity; }
    bool opensEditors() const {
        return services.contains(QStringLiteral("open_editor")) || capabilities.contains(QStringLiteral("open_editor"));
    }
};

} // namespace qh
