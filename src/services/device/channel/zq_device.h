#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// The word this computer gives for its own platform wherever it describes itself to the
// server or the model (registration, roster seed, companion host id, night record).
inline constexpr const char *kThisPlatform = "linux";

// One of the person's online devices as the last "devices" frame listed it.
struct ZqDevice {
    QString id;
    QString name;
    QStringList ids;        // further ids the same device is known under
    QString machineId;      // normalised host name, may be empty
    Json facts = Json::object();
    QStringList bestFor;    // the kinds of work the server picked this device for ("turn", "render")
    QString platform = QStringLiteral("unknown");
    QString form = QStringLiteral("desktop");
    QStringList apps;
    int skills = 0;
    bool target = false;
    bool isThisDevice = false;
    QStringList services;
    QStringList capabilities;

    // One roster entry read with this computer's device id; none when a list field holds
    // something other than a list.
    static std::optional<ZqDevice> fromJson(const Json &entry, const QString &thisDeviceId);

    bool answersTo(const QString &deviceId) const { return !deviceId.isEmpty() && (id == deviceId || ids.contains(deviceId)); }
    bool isThisMachine(const QString &deviceId, const QString &thisMachineId) const;
    bool canCoordinateActivity() const;
    bool opensEditors() const;
};

} // namespace qh
