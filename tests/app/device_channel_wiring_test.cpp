#include <gtest/gtest.h>
#include "platform/registry/registry.h"

#include <QSysInfo>

#include "app/app_bindings.h"
#include "run_task.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/device/approval/device_policy.h"
#include "services/device/channel/device_channel_peers.h"

using namespace qh;
using namespace qh::test;

namespace {

TEST(DeviceChannelWiring, RemoteStopsReachTheDesktopRuns) {
    platform::Registry::instance().clear();
    const DeviceChannelPeers peers = AppBindings::deviceChannelPeers();
    QStringList stops;
    auto run = std::make_shared<DeskRunHandle>();
    run->runId = QStringLiteral("run-3");
    run->conversationId = QStringLiteral("c1");
    run->stopTurn = [&stops](const QString &reason) { stops << reason; };
    DeskRunStops::registerRun(run);

    EXPECT_EQ(peers.liveRunForChat("c1"), QString("run-3"));
    EXPECT_EQ(peers.liveRunForChat("c2"), std::nullopt);
    peers.stopLiveRun("run-3", "remote");
    EXPECT_EQ(stops, QStringList{"remote"});

    const Json byId = runTask(peers.stopRun("c1", "run-3", "turn"));
    EXPECT_EQ(byId.value("run_id", ""), "run-3");
    EXPECT_EQ(stops.size(), 2) << "a stop by run id reaches the same turn";
    EXPECT_EQ(peers.deviceName(), QSysInfo::machineHostName().trimmed());
    platform::Registry::instance().clear();
}

TEST(DeviceChannelWiring, APolicyChangeCallsForANewAnnouncement) {
    const DeviceChannelPeers peers = AppBindings::deviceChannelPeers();
    ASSERT_TRUE(peers.onPolicyChanged);
    int heard = 0;
    platform::Subscription changes = peers.onPolicyChanged([&heard] { ++heard; });
    ASSERT_TRUE(runTask(DevicePolicy::instance().setRemoteEnabled(false)));
    EXPECT_EQ(heard, 1);
    changes.cancel();
    ASSERT_TRUE(runTask(DevicePolicy::instance().setRemoteEnabled(true)));
    EXPECT_EQ(heard, 1) << "a cancelled subscription hears no more";
}

} // namespace
