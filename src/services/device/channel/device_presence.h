#pragma once
#include <QString>

namespace qh {

// This computer's identity among the person's devices. One per process.
// Still lacks: the person's nickname for it, machineId and the device roster.
class DevicePresence {
public:
    static DevicePresence &instance();

    // The cached id, else the stored "zq_device_id", else a new "zqd_…" id that is stored.
    QString id();
    // This computer's display name (its host name until names are resolved at start-up).
    QString label() const;

private:
    QString _id;
};

} // namespace qh
