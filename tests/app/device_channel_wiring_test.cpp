#include "running_processes.h"
#include <gtest/gtest.h>
#include "platform/registry/registry.h"

#include <QSysInfo>

#include "app/app_bindings.h"
#include "run_task.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/device/approval/device_policy.h"
#include "services/device/channel/device_channel_peers.h"
#include "services/device/channel/device_facts.h"
#include "services/screen_share/screen_share_service.h"
#include "services/device/dispatcher/device_shell.h"
#include "services/device/dispatcher/card_question_words.h"
#include "services/device/composition/node_runtime_for_mcp.h"
#include <QFile>
#include <csignal>
#include <unistd.h>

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

// The device tools' shell runner as start-up binds it: the step's stop ends the command and
// the processes it started, not only the wait for its answer.
TEST(DeviceChannelWiring, AStopReachesTheShellAndEverythingItStarted) {
    platform::Registry registry;
    AppBindings::bindDeviceTools(registry);
    const std::shared_ptr<DeviceShell> shell = registry.find<DeviceShell>();
    ASSERT_TRUE(shell && shell->run);
    auto stop = platform::CancellationToken::create();
    // Found by its command line: a confined command's process ids are its namespace's own.
    const QByteArray marker = "300.4712" + QByteArray::number(::getpid());
    bool started = false;
    DeviceShell::Call call;
    call.code = QStringLiteral("sleep ") + QString::fromLatin1(marker) + QStringLiteral(" & echo started; wait");
    call.stop = stop;
    call.onOutput = [&](const QString &) {
        started = test::someProcessHas(marker);
        stop->cancel();
    };
    const Json result = runTask(shell->run(std::move(call)));
    EXPECT_TRUE(result.value("stopped_by_user", false)) << result.dump();
    ASSERT_TRUE(started) << "the background child was not seen running";
    EXPECT_TRUE(waitUntil([&] { return !test::someProcessHas(marker); })) << "the background child was left running";
}

TEST(DeviceChannelWiring, ShareAndPolicyChangesCallForANewAnnouncement) {
    const DeviceChannelPeers peers = AppBindings::deviceChannelPeers();
    int shares = 0, policies = 0;
    {
        platform::Subscription share = peers.onScreenShareChanged([&shares] { ++shares; });
        platform::Subscription policy = peers.onPolicyChanged([&policies] { ++policies; });
        emit ScreenShareService::instance().sessionChanged();
        emit DevicePolicy::instance().changes();
        emit DevicePolicy::instance().changes();
        EXPECT_EQ(shares, 1);
        EXPECT_EQ(policies, 2);
    }
    // Cancelled with the channel's subscriptions.
    emit ScreenShareService::instance().sessionChanged();
    emit DevicePolicy::instance().changes();
    EXPECT_EQ(shares, 1);
    EXPECT_EQ(policies, 2);
}

// The facts map carries "turns" (none running is 0) once the agent hooks are in.
TEST(DeviceChannelWiring, TheFactsCountTheLoopRunnersLiveTurns) {
    AppBindings::installAgentHooks();
    const Json facts = runTask(DeviceFacts::instance().current());
    EXPECT_EQ(facts.value("turns", -1), 0) << facts.dump();
    platform::Registry::instance().clear();
}

// An unattended card's push asks the card's own question, not its bare "what".
TEST(DeviceChannelWiring, ACardsPushAsksTheCardsQuestion) {
    platform::Registry registry;
    AppBindings::bindDeviceTools(registry);
    AppBindings::installRequestHooks();  // the request cards' wording tables
    const std::shared_ptr<CardQuestionWords> words = registry.tryFind<CardQuestionWords>();
    ASSERT_TRUE(words);
    EXPECT_EQ(words->question("", "npm install -g typescript", "Install packages"), "Install typescript with npm?");
    EXPECT_EQ(words->question("", "", ""), "Allow this step?");
    // Its buttons say what the card's do.
    EXPECT_EQ(words->answers("", "rm ~/Downloads/notes.txt", "Delete files"), std::pair(QString("Delete"), QString("Keep them")));
    EXPECT_EQ(words->answers("", "~/Downloads/notes.txt", "Delete a file"), std::pair(QString("Delete"), QString("Keep it")));
    EXPECT_EQ(words->answers("", "npm install -g typescript", "Install packages"),
              std::pair(QString("Install"), QString("Don't install")));
    platform::Registry::instance().clear();
    // MCP servers started with npx or node get the device tools' Node runtime.
    EXPECT_TRUE(std::dynamic_pointer_cast<NodeRuntimeForMcp>(registry.tryFind<McpNodeRuntime>()));
}

} // namespace
