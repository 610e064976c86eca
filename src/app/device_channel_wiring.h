#pragma once

namespace qh {

struct DeviceChannelPeers;

// The device channel's view of the app's services, as start-up hands it to DeviceRuntime.
class DeviceChannelWiring {
public:
    DeviceChannelWiring() = delete;
    static DeviceChannelPeers peers();
};

} // namespace qh
