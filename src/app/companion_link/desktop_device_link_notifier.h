#pragma once
#include "app/companion_link/device_link_notifier.h"

namespace qh {

// The link's set-up carries settings for phone platforms only, which the desktop refuses, so
// initialize() fails; showing and cancelling do nothing here.
class DesktopDeviceLinkNotifier final : public DeviceLinkNotifier {
public:
    QCoro::Task<> initialize() override;
    void show(const DeviceLinkNotification &) override {}
    void cancel(int) override {}
};

} // namespace qh
