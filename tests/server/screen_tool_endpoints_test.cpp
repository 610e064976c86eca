/*
 * Plays both ends of a device relay: the tests post tool calls over HTTP as a person, and a device
 * channel client in the same process answers as that person's desktop. A relayed call goes from
 * the endpoint over the WebSocket to the fixture's handler, which records the frame and replies,
 * and that reply becomes the HTTP body. The recorded frames show what reached the device, so a
 * call that must not be relayed is proved by their number standing still.
 */
#include "device_channel_client.h"
#include "server/device/device_channel_server.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;

namespace {

class ScreenToolEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        ana = idTokenFor("ana");
        pc = std::make_unique<DeviceChannelClient>(server->deviceChannel().url());
        ASSERT_TRUE(pc->open(ana));
        // The capabilities mix a plain string with an object. In list_devices the string comes
        // back under "capabilities" and this object under "can".
        const Json screen{{"kind", "desktop.screen"}, {"name", "Ana's desk"}, {"state", "running"}, {"inUse", false}};
        pc->registerAs("ana", "d_pc", "Desk", Json::array({"open_editor", screen}));
        // Holds the test back until the server has sent a roster. A failed ASSERT in SetUp also
        // skips the test body.
        ASSERT_TRUE(pc->nextRoster());
        // The desk answers its screen tools as the app's device tools do.
        QObject::connect(&pc->socket, &QWebSocket::textMessageReceived, &pc->socket, [this](const QString &text) {
            const Json frame = parseJson(text.toUtf8());
            if (frame.value("type", "") != "tool_request") return;
            // Recorded before the reply is chosen, so a call the desk refuses counts too.
            asked.push_back(frame);
            if (frame["tool"] == "android_screen_open" && frame["args"].value("sourceId", "") == "bad")
                pc->send(Json{{"type", "tool_response"}, {"request_id", frame["request_id"]}, {"ok", false},
                              {"error", "No such screen."}});
            else
                pc->send(Json{{"type", "tool_response"}, {"request_id", frame["request_id"]}, {"ok", true},
                              {"result", Json{{"sessionId", "s1"}, {"offer", "v=0"}}}});
        });
    }
    // A tool's failure still arrives with status 200; callers read "success" and "error" in the
    // returned JSON to tell the outcomes apart.
    Json run(const char *tool, const Json &body, const QString &token) {
        const auto response = call("POST", QStringLiteral("/api/agent/tools/%1/execute").arg(tool), dumpJson(body), token);
        EXPECT_EQ(response.status, 200) << response.body.toStdString();
        return parseJson(response.body);
    }

    QString ana;
    std::unique_ptr<DeviceChannelClient> pc;
    std::vector<Json> asked;
};

TEST_F(ScreenToolEndpointsTest, ListsOnlyThePersonsOwnDevicesWithWhatTheyCanShare) {
    DeviceChannelClient other(server->deviceChannel().url());
    const QString bob = idTokenFor("bob");
    ASSERT_TRUE(other.open(bob));
    // Bob's device is online at the same time, so the single entry Ana gets below comes from
    // filtering by person.
    other.registerAs("bob", "d_bob", "Bob's");
    ASSERT_TRUE(other.nextRoster());

    const Json reply = run("list_devices", Json{{"arguments", Json::object()}}, ana);
    ASSERT_TRUE(reply.value("success", false));
    const Json &devices = reply["result"]["devices"];
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["id"], "d_pc");
    EXPECT_EQ(devices[0]["ids"], Json::array({"d_pc"}));
    EXPECT_EQ(devices[0]["name"], "Desk");
    EXPECT_EQ(devices[0]["capabilities"], Json::array({"local_files", "notify_user", "open_editor"}));
    ASSERT_EQ(devices[0]["can"].size(), 1u);
    EXPECT_EQ(devices[0]["can"][0]["kind"], "desktop.screen");
    EXPECT_EQ(devices[0]["can"][0]["name"], "Ana's desk");

    // This body has no "arguments" key at all, and the listing still works.
    EXPECT_EQ(run("list_devices", Json::object(), bob)["result"]["devices"][0]["id"], "d_bob");

    // No relay is offered: the host falls back to direct connections.
    const auto credentials = call("GET", "/api/agent/turn-credentials", {}, ana);
    EXPECT_EQ(credentials.status, 200);
    EXPECT_EQ(parseJson(credentials.body), parseJson(R"({"iceServers":[]})"));
    EXPECT_EQ(call("GET", "/api/agent/turn-credentials").status, 401);
}

TEST_F(ScreenToolEndpointsTest, RelaysScreenToolsToTheNamedDeviceAndReportsOfflineOnes) {
    const Json byId = run("android_screen_open", Json{{"device", "d_pc"}, {"arguments", Json{{"name", "Ana's desk"}, {"maxSize", 1920}}}}, ana);
    EXPECT_EQ(byId, parseJson(R"({"success":true,"result":{"sessionId":"s1","offer":"v=0"}})"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["tool"], "android_screen_open");
    EXPECT_EQ(asked[0]["args"], parseJson(R"({"name":"Ana's desk","maxSize":1920})"));

    // By the device's name when the viewer has no id; the device's own refusal comes back as text.
    const Json refused = run("android_screen_open", Json{{"device", "Desk"}, {"arguments", Json{{"sourceId", "bad"}}}}, ana);
    EXPECT_EQ(refused, parseJson(R"({"success":false,"error":"No such screen."})"));

    // Two frames are recorded by now, the served open and the refused one; these three calls bring
    // the count to 5.
    for (const char *tool : {"android_screen_sources", "android_screen_answer", "android_screen_close"})
        EXPECT_TRUE(run(tool, Json{{"device", "d_pc"}, {"arguments", Json::object()}}, ana).value("success", false)) << tool;
    EXPECT_EQ(asked.size(), 5u);

    // Another person's device, or one that is gone, is offline to this person; nothing is sent.
    const QString bob = idTokenFor("bob");
    const Json offline = run("android_screen_open", Json{{"device", "d_pc"}, {"arguments", Json::object()}}, bob);
    // The message repeats the id Bob sent and reads the same whether the device is absent or
    // belongs to someone else.
    EXPECT_EQ(offline, parseJson(R"({"success":false,"error":"\"d_pc\" is offline: it is not connected to Quarnhold right now."})"));
    // No device is named here. The default of true makes a reply without "success" fail the check.
    EXPECT_FALSE(run("android_screen_close", Json{{"arguments", Json::object()}}, ana).value("success", true));
    EXPECT_EQ(asked.size(), 5u);
}

} // namespace
