#pragma once
#include <QList>
#include "features/loops/board/run_status_view.h"
#include "services/device/channel/zq_device.h"

namespace qh {

// The person's computers that can take activity work, as the run status names them.
class LoopRunChip {
public:
    // The devices of the roster that coordinate activity, in roster order.
    static QList<RunDevice> onlineDevices(const QList<ZqDevice> &roster);
    // The same for the roster of this process's device presence.
    static QList<RunDevice> onlineDevices();

    // A card's run status as the tiles and the run sheet both show it: a queued run is
    // "Starting on …" only when one of these computers can pick it up.
    static RunStatusView statusOf(const Loop &card, platform::Timestamp now, const QList<ZqDevice> &roster);
    static RunStatusView statusOf(const Loop &card, platform::Timestamp now);
};

} // namespace qh
