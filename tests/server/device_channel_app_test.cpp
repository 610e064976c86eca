#include "device_channel_client.h"
#include "platform/json_fields.h"
#include "server/device/device_channel_server.h"
#include "server_fixture.h"
#include "services/device/channel/device_facts.h"
#include "services/device/dispatcher/device_tool_service.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;
using namespace qh::test;

namespace {

// A computer's tools: "echo" answers its arguments, anything else fails as unknown.
class EchoTools final : public DeviceTools {
public:
    QCoro::Task<DeviceToolResult> execute(QString tool, Json arguments, Progress onProgress, ExecuteOptions options) override {
        if (tool != QLatin1String("echo")) co_return DeviceToolResult::failed(QStringLiteral("unknown device tool: ") + tool);
        onProgress(Json{{"summary", "Echoing"}, {"status", "running"}});
        co_return DeviceToolResult::success(Json{{"args", arguments}, {"agent", toStd(options.agentId.value_or("none"))}});
    }
};

// The app's own channel against the product server served on this computer.
class DeviceChannelAppTest : public ServerFixture {
protected:
    void SetUp() override { start(); }

    DeviceChannelPeers peers() {
        DeviceChannelPeers p;
        p.channelUrl = [this] { return server->deviceChannel().url().toString(); };
        p.capabilities = [](DeviceTools &) -> QCoro::Task<QStringList> { co_return QStringList{"local_files"}; };
        p.registerPayload = [] {
            return Json{{"id", "dev-studio"}, {"name", "Studio"}, {"platform", "linux"}, {"form", "desktop"}, {"version", "1.0"}, {"machineId", "studio"}};
        };
        p.facts = &facts;
        p.applyRoster = [this](const Json &devices) { rosters.push_back(devices); };
        p.otherDeviceShown = [this] { return rosterIds().size() > 1; };
        p.stopRun = [this](QString conversation, QString run, QString scope) -> QCoro::Task<Json> {
            stops << conversation + u'|' + run + u'|' + scope;
            co_return Json{{"handled", true}, {"stopped", "turn"}, {"run_id", toStd(run)}, {"device", "Studio"}};
        };
        return p;
    }
    QStringList rosterIds() const {
        QStringList ids;
        if (!rosters.empty())
            for (const Json &d : rosters.back()) ids << json::text(d, "id");
        return ids;
    }

    DeviceFacts facts{DeviceReadings{}};
    std::vector<Json> rosters;
    QStringList stops;
};

TEST_F(DeviceChannelAppTest, RegistersSeesTheRosterAndAnswersARemoteStop) {
    const QString token = idTokenFor("ana");
    DeviceToolService service(std::make_shared<DeviceTools>(), peers());
    runTask(service.start());
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(waitUntil([&] { return rosterIds() == QStringList{"dev-studio"}; })) << "the server took the register frame";

    DeviceChannelClient phone(server->deviceChannel().url());
    ASSERT_TRUE(phone.open(token));
    phone.registerAs("ana", "dev-phone", "Phone");
    EXPECT_TRUE(waitUntil([&] { return rosterIds() == QStringList({"dev-studio", "dev-phone"}); }));

    const platform::net::Response stop =
        call("POST", "/api/agent/cancel", R"({"conversation_id":"c1","run_id":"run-7"})", token);
    ASSERT_EQ(stop.status, 200) << stop.body.toStdString();
    const Json reply = parseJson(stop.body);
    EXPECT_EQ(reply.value("cancelled", false), true);
    EXPECT_EQ(reply.value("state", ""), "stopped");
    EXPECT_EQ(reply.value("device", ""), "Studio");
    EXPECT_EQ(stops, QStringList{"c1|run-7|turn"});

    service.dispose();
    EXPECT_TRUE(waitUntil([&] { return server->deviceChannel().openChannels() == 1; })) << "only the phone is left";
}

TEST_F(DeviceChannelAppTest, AnotherDeviceRunsAToolOnThisComputerThroughTheServer) {
    const QString token = idTokenFor("ana");
    DeviceToolService service(std::make_shared<EchoTools>(), peers());
    runTask(service.start());
    ASSERT_TRUE(waitUntil([&] { return rosterIds() == QStringList{"dev-studio"}; }));

    // With no other device of the person there is nobody this computer could act for.
    const platform::net::Response alone = call("POST", "/api/devices/tool-request", R"({"device_id":"dev-studio","tool":"echo"})", token);
    EXPECT_EQ(alone.body, R"({"ok":false,"error":"No other device of this person is signed in to Quarnhold, so this computer does not act for one.","device":"dev-studio"})");
    DeviceChannelClient phone(server->deviceChannel().url());
    ASSERT_TRUE(phone.open(token));
    phone.registerAs("ana", "dev-phone", "Phone");
    ASSERT_TRUE(waitUntil([&] { return rosterIds() == QStringList({"dev-studio", "dev-phone"}); }));

    const platform::net::Response ran = call("POST", "/api/devices/tool-request",
                                             R"({"device_id":"dev-studio","tool":"echo","args":{"n":1},"agent_id":"helper"})", token);
    ASSERT_EQ(ran.status, 200) << ran.body.toStdString();
    EXPECT_EQ(ran.body, R"({"ok":true,"result":{"args":{"n":1},"agent":"helper"},"device":"dev-studio"})");

    const platform::net::Response unknown = call("POST", "/api/devices/tool-request", R"({"device_id":"dev-studio","tool":"nope"})", token);
    EXPECT_EQ(unknown.body, R"({"ok":false,"error":"unknown device tool: nope","device":"dev-studio"})");

    struct Case {
        const char *what;
        QByteArray body;
        int status;
    } refused[] = {
        {"no tool", R"({"device_id":"dev-studio"})", 400},
        {"args that are no map", R"({"device_id":"dev-studio","tool":"echo","args":[1]})", 400},
        {"no computer named or chosen", R"({"tool":"echo"})", 400},
        {"a computer that is not connected", R"({"device_id":"dev-gone","tool":"echo"})", 404},
    };
    for (const Case &c : refused) EXPECT_EQ(call("POST", "/api/devices/tool-request", c.body, token).status, c.status) << c.what;
    EXPECT_EQ(call("POST", "/api/devices/tool-request", R"({"device_id":"dev-studio","tool":"echo"})", idTokenFor("ben")).status, 404)
        << "another person cannot reach this computer";
}

} // namespace
