#pragma once
#include <QString>

namespace qh {

// This computer's identity among the person's devices. One per process.
// Still lacks: label, machineId and the person's device roster.
class DevicePresence {
public:
    static DevicePresence &instance();

    // The cached id, else the stored "zq_device_id", else a new "zqd_…" id that is stored.
    QString id();

private:
    QString _id;
};

} // namespace qh
