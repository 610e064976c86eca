#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"
#include "services/device/channel/zq_device.h"

namespace qh {

// The device roster as English text for the model: the "DEVICES ON NOW" context line of each
// turn and the "runs on" note of an activity card that will run on another computer.
class DevicesNow {
public:
    struct Elsewhere {
        QString where;
        QString why;
    };

    static QString contextLine(const QList<ZqDevice> &roster, bool typedHere, const QString &deviceId, const QString &machineId);
    static std::optional<Elsewhere> turnElsewhere(const QList<ZqDevice> &roster, const QString &deviceId, const QString &machineId);
    static QStringList describe(const ZqDevice &device);
    static QStringList stateWords(const Json &facts);
};

} // namespace qh
