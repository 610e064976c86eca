#include <gtest/gtest.h>

#include "app/app_bindings.h"
#include "services/device/channel/device_channel_peers.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/device/dispatcher/device_tools.h"
#include "startup_fixture.h"

using namespace qh;
using platform::Registry;

using DeviceAgentScopesTest = test::StartupFixture;

// The device tools sit below the agent layer; the bindings hand them the agent registry's
// profiles, so a call is judged by the profile it names.
TEST_F(DeviceAgentScopesTest, DeviceToolsJudgeCallsByTheRegistrysProfiles) {
    Registry &registry = Registry::instance();
    AppBindings::dependencies(registry);
    AgentRegistry &agents = AgentRegistry::instance();
    AgentProfile writer{"writer", "Writer"};
    writer.tools = QStringList{"read_skill"};
    agents.setProfiles({writer});
    agents.setPrimary("Companion");

    const auto scopes = registry.find<AgentScopes>();
    ASSERT_TRUE(scopes->byId("writer"));
    EXPECT_EQ(scopes->byId("writer")->tools, writer.tools);
    EXPECT_FALSE(scopes->byId("ghost"));
    EXPECT_EQ(scopes->active()->name, "Companion");

    DeviceTools tools;
    DeviceTools::ExecuteOptions options;
    options.remote = true;
    options.agentId = "writer";
    const DeviceToolResult r = test::runTask(tools.execute("life_day", Json::object(), {}, options));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(json::text(*r.result, "refused"), "out_of_scope");
    EXPECT_TRUE(json::text(*r.result, "error").startsWith("Writer is not set up to use \"life_day\""));

    agents.setProfiles({});
    agents.clearPrimary();
}

TEST_F(DeviceAgentScopesTest, DeviceToolsRunCommandsThroughTheShellRunner) {
    AppBindings::dependencies(Registry::instance());
    DeviceTools tools;
    const DeviceToolResult r =
        test::runTask(tools.execute("run_command", Json{{"command", "echo device-tools-hello"}}, {}, {}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(QString::fromUtf8(dumpJson(*r.result)).contains("device-tools-hello")) << dumpJson(*r.result).toStdString();
}

// The channel announces what the tool set offers on this computer.
TEST_F(DeviceAgentScopesTest, TheChannelAnnouncesTheToolSetsCapabilities) {
    const DeviceChannelPeers peers = AppBindings::deviceChannelPeers();
    ASSERT_TRUE(peers.capabilities);
    DeviceTools tools;
    const QStringList offered = test::runTask(peers.capabilities(tools));
    EXPECT_EQ(offered, test::runTask(DeviceTools::advertisedCapabilities()));
    EXPECT_TRUE(offered.contains("local_files"));
    EXPECT_TRUE(offered.contains("run_command"));
}
