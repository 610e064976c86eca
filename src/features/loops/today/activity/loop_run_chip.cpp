/*
 * Forwards run-status questions to RunStatusView: the overloads without a roster read the
 * process's DevicePresence list, and a card's status is worked out against just the devices that
 * onlineDevices picks from the roster.
 */
#include "features/loops/today/activity/loop_run_chip.h"
#include "services/device/channel/device_presence.h"

namespace qh {

QList<RunDevice> LoopRunChip::onlineDevices(const QList<ZqDevice> &roster) { return RunStatusView::onlineDevices(roster); }

QList<RunDevice> LoopRunChip::onlineDevices() { return onlineDevices(DevicePresence::instance().devices()); }

RunStatusView LoopRunChip::statusOf(const Loop &card, platform::Timestamp now, const QList<ZqDevice> &roster) {
    return RunStatusView::of(card, now, onlineDevices(roster));
}

RunStatusView LoopRunChip::statusOf(const Loop &card, platform::Timestamp now) {
    return statusOf(card, now, DevicePresence::instance().devices());
}

} // namespace qh
