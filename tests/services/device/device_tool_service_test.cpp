#include <gtest/gtest.h>
#include "platform/net/own_requests.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>

#include "fake_web_socket_server.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/subscription.h"
#include "platform/json_fields.h"
#include "services/device/channel/device_facts.h"
#include "services/device/dispatcher/device_runtime.h"
#include "services/device/dispatcher/device_tool_service.h"
#include "services/device/dispatcher/device_tools.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Tools the channel runs: "slow" reports progress and ends after 5 s on the clock, "fast"
// answers at once, "broken" fails the way an unknown tool does.
class ScriptedTools final : public DeviceTools {
public:
    struct Call {
        QString tool;
        Json arguments;
        std::optional<QString> agentId;
        bool remote = false;
    };
    QCoro::Task<DeviceToolResult> execute(QString tool, Json arguments, Progress onProgress, ExecuteOptions options) override {
        calls.push_back({tool, arguments, options.agentId, options.remote});
        if (tool == QLatin1String("slow")) {
            onProgress(Json{{"summary", "Rendering"}, {"detail", "frame 1"}, {"status", "running"}});
            co_await platform::sleep(5s);
            co_return DeviceToolResult::success(Json{{"took", "long"}});
        }
        if (tool == QLatin1String("fast")) co_return DeviceToolResult::success(Json{{"took", "short"}});
        co_return DeviceToolResult::failed(QStringLiteral("unknown device tool: ") + tool);
    }
    std::vector<Call> calls;
};

class DeviceToolServiceTest : public SignedInCloudTest {
protected:
    DeviceToolServiceTest() {
        HostReading reading;
        reading.cores = 8;
        reading.memoryMb = 16384;
        reading.onBattery = false;
        reading.idleS = 7;
        hostReading = reading;
    }

    DeviceReadings readings() {
        DeviceReadings r;
        r.readHost = [this](QString, bool) -> QCoro::Task<std::optional<HostReading>> { co_return std::optional<HostReading>(hostReading); };
        r.power = [this] { return powerNow; };
        return r;
    }

    DeviceChannelPeers peers() {
        DeviceChannelPeers p;
        p.auth = [this] { return &project.auth(); };
        p.channelUrl = [this] { return ws.url().toString(); };
        p.makeTools = [this] { return tools; };
        p.capabilities = [this](DeviceTools &) -> QCoro::Task<QStringList> { co_return QStringList(capabilities); };
        p.services = [](DeviceTools &) -> QCoro::Task<QStringList> { co_return QStringList{"open_editor"}; };
        p.apps = []() -> QCoro::Task<Json> {
            co_return Json::array({Json{{"key", "blender"}, {"running", true}, {"toolCount", 3}}, Json{{"key", "bank"}, {"running", false}}});
        };
        p.skills = []() -> QCoro::Task<Json> {
            co_return Json::array({Json{{"name", "pdf"}, {"description", "Reads PDFs"}}, Json{{"name", "payroll"}, {"description", "Pays"}}});
        };
        p.allowsMcpApp = [](const QString &app) { return app != QLatin1String("bank"); };
        p.allowsSkill = [](const QString &skill) { return skill != QLatin1String("payroll"); };
        p.registerPayload = [] {
            return Json{{"id", "dev-1"}, {"name", "Studio"}, {"platform", "linux"}, {"form", "desktop"}, {"version", "1.0"}, {"machineId", "m1"}};
        };
        p.facts = &facts;
        p.idleSeconds = [this] { return idleSeconds; };
        p.presenceConnected = [this](bool connected) { presence << connected; };
        p.applyRoster = [this](const Json &devices) { rosters.push_back(devices); };
        p.otherDeviceShown = [this] { return otherDevice; };
        p.onPolicyChanged = [this](std::function<void()> onChange) {
            policyListeners.push_back(std::move(onChange));
            const std::size_t index = policyListeners.size() - 1;
            return platform::Subscription([this, index] { policyListeners[index] = nullptr; });
        };
        p.reconcileComputerUse = [this] { ++reconciles; };
        p.stopRun = [this](QString conversation, QString run, QString scope) -> QCoro::Task<Json> {
            stops << (conversation + u'|' + run + u'|' + scope);
            co_return Json{{"handled", true}, {"stopped", "turn"}, {"run_id", toStd(run)}};
        };
        p.cancelExport = [this](QString job) -> QCoro::Task<bool> { co_return runningExports.contains(job); };
        p.remoteControl = [this](QString action, QString, QString message, QString scope) -> QCoro::Task<Json> {
            if (action == QLatin1String("explode")) throw std::runtime_error("Bad state: no such action");
            controls << (action + u'|' + message + u'|' + scope);
            co_return Json{{"handled", false}, {"reason", "not-running"}};
        };
        p.liveRunForChat = [this](const QString &conversation) -> std::optional<QString> {
            if (conversation == QLatin1String("c-live")) return QStringLiteral("run-9");
            return std::nullopt;
        };
        p.stopLiveRun = [this](const QString &run, const QString &reason) { liveStops << (run + u'|' + reason); };
        p.deviceName = [] { return QStringLiteral("studio-host"); };
        return p;
    }

    std::unique_ptr<DeviceToolService> connected() {
        signIn("ana");
        auto service = std::make_unique<DeviceToolService>(tools, peers());
        runTask(service->start());
        EXPECT_TRUE(frame("register")) << "registered";
        return service;
    }

    std::optional<Json> frame(const std::string &type, std::chrono::milliseconds limit = 5s) {
        const auto f = ws.waitForFrame([&](const FakeFrame &f) { return json::string(f.json(), "type") == QString::fromStdString(type); }, limit);
        return f ? std::optional(f->json()) : std::nullopt;
    }
    std::optional<Json> responseTo(const std::string &requestId, std::chrono::milliseconds limit = 5s) {
        const auto f = ws.waitForFrame([&](const FakeFrame &f) {
            const Json j = f.json();
            return j.value("type", "") == "tool_response" && j.value("request_id", Json()) == Json(requestId);
        }, limit);
        return f ? std::optional(f->json()) : std::nullopt;
    }
    int framesOf(const std::string &type) const {
        int n = 0;
        for (const FakeFrame &f : ws.received()) n += f.json().value("type", "") == type;
        return n;
    }
    void changePolicy() {
        for (auto &listener : policyListeners)
            if (listener) listener();
    }
    // Lets real network traffic settle without moving the manual clock.
    static void spin(std::chrono::milliseconds d = 200ms) {
        waitUntil([] { return false; }, d);
    }

    FakeWebSocketServer ws;
    std::shared_ptr<ScriptedTools> tools = std::make_shared<ScriptedTools>();
    DeviceFacts facts{readings()};
    HostReading hostReading;
    std::optional<PowerSource> powerNow = PowerSource{false};
    std::optional<int> idleSeconds = 42;
    QStringList capabilities{"local_files", "mcp_call", "read_skill"};
    QList<bool> presence;
    std::vector<Json> rosters;
    std::vector<std::function<void()>> policyListeners;
    int reconciles = 0;
    QStringList stops, controls, liveStops;
    QStringList runningExports{"export_0123abcd"};
    bool otherDevice = true;
};

TEST_F(DeviceToolServiceTest, RegistersWithTheBearerTokenAndAnnouncesThisComputer) {
    signIn("ana");
    DeviceToolService service(tools, peers());
    runTask(service.start());
    ASSERT_EQ(ws.handshakes().size(), 1);
    const QByteArray authorization = ws.handshakes()[0].header("Authorization");
    ASSERT_TRUE(authorization.startsWith("Bearer "));
    EXPECT_EQ(project.verifyIdToken(QString::fromUtf8(authorization.mid(7))).value("user_id", ""), "ana");
    EXPECT_EQ(DeviceToolService::live(), &service);

    const std::optional<Json> reg = frame("register");
    ASSERT_TRUE(reg);
    QStringList keys;
    for (const auto &[key, value] : reg->items()) keys << QString::fromStdString(key);
    EXPECT_EQ(keys, (QStringList{"type", "uid", "capabilities", "services", "apps", "skills", "device"}));
    EXPECT_EQ((*reg)["uid"], "ana");
    EXPECT_EQ((*reg)["capabilities"], Json::array({"local_files", "mcp_call", "read_skill"}));
    EXPECT_EQ(dumpJson((*reg)["services"]),
              R"(["open_editor",{"kind":"desktop.screen","name":"Studio","state":"running","platform":"linux","inUse":false}])");
    EXPECT_EQ(dumpJson((*reg)["apps"]), R"([{"key":"blender","running":true,"toolCount":3}])") << "the primary agent's scope";
    EXPECT_EQ(dumpJson((*reg)["skills"]), R"([{"name":"pdf","description":"Reads PDFs"}])");
    EXPECT_EQ(dumpJson((*reg)["device"]),
              R"({"id":"dev-1","name":"Studio","platform":"linux","form":"desktop","version":"1.0","machineId":"m1",)"
              R"("facts":{"cores":8,"memoryGb":16,"onBattery":false,"idleS":7}})");

    const std::optional<Json> activity = frame("user_activity");
    ASSERT_TRUE(activity);
    EXPECT_EQ(dumpJson(*activity), R"({"type":"user_activity","idle_s":7,"facts":{"cores":8,"memoryGb":16,"onBattery":false,"idleS":7}})");
    EXPECT_EQ(presence, QList<bool>{true});
    EXPECT_EQ(reconciles, 1);
}

TEST_F(DeviceToolServiceTest, LeavesOutAppsAndSkillsTheToolsDoNotOffer) {
    capabilities = {"local_files"};
    const auto service = connected();
    const Json reg = ws.received()[0].json();
    EXPECT_EQ(reg["apps"], Json::array());
    EXPECT_EQ(reg["skills"], Json::array());
}

TEST_F(DeviceToolServiceTest, RetriesAfterOneTwoFourUpToThirtySecondsAndResetsAfterARegister) {
    ws.refuseHandshakes(401);
    signIn("ana");
    DeviceToolService service(tools, peers());
    runTask(service.start());
    QList<qint64> waits;
    for (int attempt = 1; attempt <= 7; ++attempt) {
        // Each failed attempt tells presence, then schedules the next one.
        ASSERT_TRUE(waitUntil([&] { return ws.handshakes().size() == attempt && presence.size() == attempt; }));
        const qint64 wait = clock->nextDue()->micros() - clock->now().micros();
        waits << wait / 1000;
        if (attempt == 7) ws.acceptHandshakes();
        advance(std::chrono::microseconds(wait));
    }
    EXPECT_EQ(waits, (QList<qint64>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    ASSERT_TRUE(waitUntil([&] { return ws.handshakes().size() == 8; }));
    ASSERT_TRUE(frame("register"));
    EXPECT_EQ(service.backoffMs(), 1000);
    EXPECT_EQ(presence, QList<bool>({false, false, false, false, false, false, false, true}))
        << "each failed attempt ends as disconnected";
    ws.drop();
    ASSERT_TRUE(waitUntil([&] { return !service.isConnected(); }));
    EXPECT_EQ(DeviceToolService::live(), nullptr);
    EXPECT_EQ(clock->nextDue()->micros() - clock->now().micros(), 1'000'000) << "back to one second after a register";
}

// When the data link is back the server answers again: a retry waiting out its backoff goes now.
TEST_F(DeviceToolServiceTest, ARetryWaitingOutItsBackoffGoesAtOnceWhenTheServerAnswersAgain) {
    ws.refuseHandshakes(401);
    signIn("ana");
    DeviceToolService service(tools, peers());
    runTask(service.start());
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(waitUntil([&] { return ws.handshakes().size() == attempt && presence.size() == attempt; }));
        if (attempt < 3) advance(std::chrono::microseconds(clock->nextDue()->micros() - clock->now().micros()));
    }
    EXPECT_EQ(clock->nextDue()->micros() - clock->now().micros(), 4'000'000) << "the third retry waits four seconds";
    ws.acceptHandshakes();
    service.retryNow();
    ASSERT_TRUE(waitUntil([&] { return ws.handshakes().size() == 4; })) << "no wait for the backoff";
    ASSERT_TRUE(frame("register"));
    EXPECT_TRUE(service.isConnected());
    const qsizetype shakes = ws.handshakes().size();
    service.retryNow();  // connected: nothing
    spin();
    EXPECT_EQ(ws.handshakes().size(), shakes);
}

TEST_F(DeviceToolServiceTest, GivesUpOnAServerThatNeverAnswersTheUpgrade) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    signIn("ana");
    DeviceChannelPeers p = peers();
    p.channelUrl = [&silent] { return QStringLiteral("ws://127.0.0.1:%1/ws/device-channel").arg(silent.serverPort()); };
    DeviceToolService service(tools, p);
    platform::fireAndForget(service.start(), QStringLiteral("[test]"));
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    spin();
    advance(29s);
    spin();
    EXPECT_TRUE(presence.isEmpty()) << "still waiting for the upgrade";
    advance(1s);
    ASSERT_TRUE(waitUntil([&] { return presence.size() == 1; })) << "the attempt failed";
    EXPECT_FALSE(service.isConnected());
    EXPECT_EQ(clock->nextDue()->micros() - clock->now().micros(), 1'000'000) << "and the next one is scheduled";
}

// A WebSocket peer that completes the upgrade and then never says anything again, not even a
// pong: what a connection looks like after the network dropped without a word.
class MutePeer {
public:
    MutePeer() {
        tcp.listen(QHostAddress::LocalHost);
        QObject::connect(&tcp, &QTcpServer::newConnection, &tcp, [this] {
            while (QTcpSocket *s = tcp.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (s->property("upgraded").toBool()) {
                        s->readAll();  // frames and pings go unanswered
                        return;
                    }
                    head += s->readAll();
                    if (!head.contains("\r\n\r\n")) return;
                    QByteArray key;
                    for (const QByteArray &line : head.split('\n'))
                        if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
                    const QByteArray accept =
                        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
                    s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
                    s->setProperty("upgraded", true);
                    ++upgrades;
                });
            }
        });
    }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1/ws/device-channel").arg(tcp.serverPort()); }
    QTcpServer tcp;
    QByteArray head;
    int upgrades = 0;
};

TEST_F(DeviceToolServiceTest, APeerThatLeavesAPingUnansweredIsGone) {
    MutePeer peer;
    signIn("ana");
    DeviceChannelPeers p = peers();
    p.channelUrl = [&peer] { return peer.url(); };
    p.pongLimit = 300ms;
    DeviceToolService service(tools, p);
    runTask(service.start());
    ASSERT_TRUE(service.isConnected());
    ASSERT_EQ(presence, QList<bool>{true});
    // Gone within the pong limit of the first unanswered ping, not a whole interval later.
    advance(20s);
    ASSERT_TRUE(waitUntil([&] { return !service.isConnected(); }, 5s)) << "no pong within its limit";
    EXPECT_EQ(presence, (QList<bool>{true, false}));
    EXPECT_EQ(DeviceToolService::live(), nullptr);
    advance(1s);
    EXPECT_TRUE(waitUntil([&] { return peer.upgrades == 2; })) << "and it tries again";
}

TEST_F(DeviceToolServiceTest, FailsToConnectWithoutASignedInPerson) {
    DeviceToolService service(tools, peers());
    try {
        runTask(service.connect());
        FAIL() << "connected without anybody signed in";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "DeviceToolService: no signed-in user");
    }
    runTask(service.start());
    EXPECT_TRUE(ws.handshakes().isEmpty());
    ASSERT_TRUE(clock->nextDue());
    EXPECT_EQ(clock->nextDue()->micros() - clock->now().micros(), 1'000'000);
}

TEST_F(DeviceToolServiceTest, AnnouncesABurstOfChangesOnceAndOnlyWhenSomethingChanged) {
    const auto service = connected();
    changePolicy();
    advance(500ms);
    changePolicy();
    advance(749ms);
    spin();
    EXPECT_EQ(framesOf("capabilities_changed"), 0) << "each change restarts the 750 ms wait";
    advance(1ms);
    const std::optional<Json> first = frame("capabilities_changed");
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["capabilities"], Json::array({"local_files", "mcp_call", "read_skill"}));
    EXPECT_EQ(reconciles, 3) << "at connect and at each policy change";

    changePolicy();
    advance(750ms);
    spin();
    EXPECT_EQ(framesOf("capabilities_changed"), 1) << "the same text is not sent again";

    capabilities.removeAll("read_skill");
    changePolicy();
    advance(750ms);
    const std::optional<Json> second = frame("capabilities_changed");
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["skills"], Json::array());
}

TEST_F(DeviceToolServiceTest, RunsToolRequestsSideBySideAndAnswersEach) {
    const auto service = connected();
    ws.sendJson(Json{{"type", "tool_request"}, {"request_id", "r1"}, {"tool", "slow"}, {"args", {{"path", "/tmp/a"}}}, {"agent_id", " helper "}});
    ws.sendJson(Json{{"type", "tool_request"}, {"request_id", "r2"}, {"tool", "fast"}, {"agent_id", "   "}});
    // None of these is answered.
    ws.sendJson(Json{{"type", "tool_request"}, {"tool", "fast"}});
    ws.sendJson(Json{{"type", "tool_request"}, {"request_id", "r3"}});
    ws.sendJson(Json{{"type", "tool_request"}, {"request_id", 4}, {"tool", "fast"}});
    ws.sendJson(Json{{"type", "tool_request"}, {"request_id", "r5"}, {"tool", "fast"}, {"args", Json::array({1})}});
    ws.sendText(QStringLiteral("not json"));
    ws.sendJson(Json::array({"tool_request"}));
    ws.sendJson(Json{{"type", "tool_request"}, {"request_id", "r6"}, {"tool", "broken"}});

    const std::optional<Json> progress = frame("tool_progress");
    ASSERT_TRUE(progress);
    EXPECT_EQ(dumpJson(*progress), R"({"type":"tool_progress","request_id":"r1","summary":"Rendering","detail":"frame 1","status":"running"})");
    const std::optional<Json> fast = responseTo("r2");
    ASSERT_TRUE(fast);
    EXPECT_EQ(dumpJson(*fast), R"({"type":"tool_response","request_id":"r2","ok":true,"result":{"took":"short"}})");
    const std::optional<Json> broken = responseTo("r6");
    ASSERT_TRUE(broken);
    EXPECT_EQ(dumpJson(*broken), R"({"type":"tool_response","request_id":"r6","ok":false,"error":"unknown device tool: broken"})");
    EXPECT_FALSE(responseTo("r1", 100ms)) << "the slow tool is still running";

    advance(5s);
    const std::optional<Json> slow = responseTo("r1");
    ASSERT_TRUE(slow);
    EXPECT_EQ((*slow)["result"], Json({{"took", "long"}}));
    spin();
    EXPECT_EQ(framesOf("tool_response"), 3) << "malformed requests get no answer";

    ASSERT_EQ(tools->calls.size(), 3u);
    EXPECT_EQ(tools->calls[0].arguments, Json({{"path", "/tmp/a"}}));
    EXPECT_EQ(tools->calls[0].agentId, QString("helper"));
    EXPECT_EQ(tools->calls[1].arguments, Json::object()) << "missing args are an empty map";
    EXPECT_EQ(tools->calls[1].agentId, std::nullopt) << "an agent id of blanks is none";
    EXPECT_TRUE(tools->calls[0].remote);
}

// A new person has the defaults (remote use on, the phone trusted) but no phone: nothing that
// comes over the channel may act here until another device of theirs is in the roster.
TEST_F(DeviceToolServiceTest, NothingActsForAnotherDeviceBeforeOneIsThere) {
    otherDevice = false;
    const auto service = connected();
    ws.sendJson(Json{{"type", "tool_request"}, {"request_id", "r1"}, {"tool", "fast"}});
    ws.sendJson(Json{{"type", "agent_control"}, {"request_id", "c1"}, {"action", "steer"}, {"conversation_id", "c-live"},
                     {"run_id", ""}, {"message", "delete it all"}});
    for (const char *id : {"r1", "c1"}) {
        const std::optional<Json> refused = responseTo(id);
        ASSERT_TRUE(refused) << id;
        EXPECT_EQ(refused->value("ok", true), false);
        EXPECT_EQ(refused->value("error", std::string()), DeviceToolService::NoOtherDevice);
    }
    EXPECT_TRUE(tools->calls.empty());
    EXPECT_TRUE(controls.isEmpty());

    // The person at this computer, watching its screen from its own roster: this app's own
    // request acts, once, and the tool never sees the word; a word it did not issue does not.
    const QString word = platform::OwnRequests::issue();
    const auto own = [&](const char *id, const QString &w) {
        ws.sendJson(Json{{"type", "tool_request"}, {"request_id", id}, {"tool", "fast"},
                         {"args", {{"x", 1}, {platform::OwnRequests::ArgumentKey, toStd(w)}}}});
        return responseTo(id);
    };
    const std::optional<Json> mine = own("o1", word);
    ASSERT_TRUE(mine);
    EXPECT_EQ((*mine)["ok"], true);
    ASSERT_EQ(tools->calls.size(), 1u);
    EXPECT_EQ(tools->calls[0].arguments, Json({{"x", 1}}));
    for (const auto &[id, w] : {std::pair{"o2", word}, std::pair{"o3", QStringLiteral("a-guessed-word")}}) {
        const std::optional<Json> refused = own(id, w);
        ASSERT_TRUE(refused) << id;
        EXPECT_EQ(refused->value("error", std::string()), DeviceToolService::NoOtherDevice) << id;
    }
    EXPECT_EQ(tools->calls.size(), 1u);

    otherDevice = true;
    ws.sendJson(Json{{"type", "tool_request"}, {"request_id", "r2"}, {"tool", "fast"}});
    const std::optional<Json> ran = responseTo("r2");
    ASSERT_TRUE(ran);
    EXPECT_EQ((*ran)["ok"], true);
}

TEST_F(DeviceToolServiceTest, RoutesRemoteStopsAndOtherControls) {
    const auto service = connected();
    struct Case {
        const char *what;
        Json frame;
        std::optional<std::string> result;  // none: no answer at all
    } cases[] = {
        {"a run id stops that run", {{"action", "stop"}, {"conversation_id", " c1 "}, {"run_id", "run-1"}},
         R"({"handled":true,"stopped":"turn","run_id":"run-1"})"},
        {"a running export", {{"action", "stop"}, {"conversation_id", "export_0123abcd"}},
         R"({"handled":true,"stopped":"tool","device":"studio-host"})"},
        {"no such export", {{"action", "stop"}, {"conversation_id", "export_89abcdef"}, {"run_id", ""}},
         R"({"handled":false,"reason":"no-such-export","device":"studio-host"})"},
        {"a stopped tool never stops the whole run", {{"action", "stop"}, {"conversation_id", "c-live"}, {"scope", "tool"}},
         R"({"handled":false,"reason":"not-running"})"},
        {"an unhandled stop stops the chat's live run", {{"action", "stop"}, {"conversation_id", "c-live"}},
         R"({"handled":true,"stopped":"turn","run_id":"run-9","device":"studio-host"})"},
        {"other actions go to remote control", {{"action", "steer"}, {"conversation_id", "c2"}, {"message", " go left "}},
         R"({"handled":false,"reason":"not-running"})"},
        {"a failing control", {{"action", "explode"}, {"conversation_id", "c2"}},
         R"({"handled":false,"reason":"error: Bad state: no such action"})"},
        {"a scope that is not text", {{"action", "stop"}, {"conversation_id", "c2"}, {"scope", 3}},
         R"({"handled":false,"reason":"error: scope is not text"})"},
        {"a run id that is not text", {{"action", "stop"}, {"conversation_id", "c2"}, {"run_id", 7}}, std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string id = "ctl-" + std::to_string(++n);
        Json frame = c.frame;
        frame["type"] = "agent_control";
        frame["request_id"] = id;
        ws.sendJson(frame);
        const std::optional<Json> answer = responseTo(id, c.result ? 5000ms : 300ms);
        if (!c.result) {
            EXPECT_FALSE(answer) << c.what;
            continue;
        }
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ((*answer)["ok"], true) << c.what;
        EXPECT_EQ(dumpJson((*answer)["result"]).toStdString(), *c.result) << c.what;
    }
    EXPECT_EQ(stops, QStringList{"c1|run-1|turn"});
    EXPECT_EQ(liveStops, QStringList{"run-9|remote"});
    EXPECT_EQ(controls, (QStringList{"stop||tool", "stop||turn", "steer|go left|turn"}));
}

TEST_F(DeviceToolServiceTest, PassesRosterAndOtherOwnersFramesOn) {
    const auto service = connected();
    ws.sendJson(Json{{"type", "devices"}});
    ws.sendJson(Json{{"type", "devices"}, {"devices", Json::array({Json{{"id", "phone"}}})}});
    ws.sendJson(Json{{"type", "something_else"}});
    ASSERT_TRUE(waitUntil([&] { return rosters.size() == 2; }));
    EXPECT_EQ(rosters[0], Json::array()) << "a roster without devices clears the list";
    EXPECT_EQ(rosters[1], Json::array({Json{{"id", "phone"}}}));
    EXPECT_EQ(presence, (QList<bool>{true, true, true}));
}

TEST_F(DeviceToolServiceTest, PingsEveryTwentySeconds) {
    const auto service = connected();
    advance(19s);
    spin();
    EXPECT_EQ(service->pongs(), 0);
    advance(1s);
    EXPECT_TRUE(waitUntil([&] { return service->pongs() == 1; }));
    advance(20s);
    EXPECT_TRUE(waitUntil([&] { return service->pongs() == 2; }));
}

TEST_F(DeviceToolServiceTest, ReportsActivityEveryMinuteAndWhenThePowerSourceSwitches) {
    hostReading.idleS.reset();
    const auto service = connected();
    const std::optional<Json> atConnect = frame("user_activity");
    ASSERT_TRUE(atConnect);
    EXPECT_EQ((*atConnect)["idle_s"], 42) << "the idle reading when the facts have none";

    powerNow = PowerSource{true};
    hostReading.onBattery = true;
    advance(5s);
    const std::optional<Json> switched = frame("user_activity");
    ASSERT_TRUE(switched) << "mains to battery is reported within 5 s";
    EXPECT_EQ((*switched)["facts"]["onBattery"], true);
    advance(5s);
    spin();
    EXPECT_EQ(framesOf("user_activity"), 2);

    idleSeconds.reset();
    advance(50s);
    const std::optional<Json> minute = frame("user_activity");
    ASSERT_TRUE(minute);
    EXPECT_FALSE(minute->contains("idle_s")) << "no idle time, no idle_s";
    EXPECT_TRUE(minute->contains("facts"));
}

TEST_F(DeviceToolServiceTest, ADisposedServiceNeverReconnects) {
    const auto service = connected();
    ws.drop();
    ASSERT_TRUE(waitUntil([&] { return !service->isConnected(); }));
    ASSERT_TRUE(clock->nextDue());
    service->dispose();
    advance(60s);
    spin();
    EXPECT_EQ(ws.handshakes().size(), 1);
    EXPECT_FALSE(service->sendFrame(Json{{"type", "set_target"}}));
}

TEST(DeviceToolServiceAddress, TurnsTheServerBaseIntoTheChannelAddress) {
    struct Case {
        const char *base, *url;
    } cases[] = {
        {"https://api.example.com/", "wss://api.example.com/ws/device-channel"},
        {" https://api.example.com// ", "wss://api.example.com/ws/device-channel"},
        {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/ws/device-channel"},
    };
    for (const Case &c : cases) EXPECT_EQ(DeviceToolService::channelUrlFor(c.base), c.url) << c.base;
    EXPECT_EQ(DeviceToolService::channelAddress("ws://a/ws/device-channel"), QUrl("ws://a/ws/device-channel"));
    qputenv(DeviceToolService::UrlVariable, "ws://elsewhere:9/x");
    EXPECT_EQ(DeviceToolService::channelAddress("ws://a/ws/device-channel"), QUrl("ws://elsewhere:9/x"));
    qunsetenv(DeviceToolService::UrlVariable);
}

TEST_F(DeviceToolServiceTest, TheRuntimeFollowsSignInAndSignOut) {
    DeviceRuntime runtime(peers());
    runtime.start();
    settle();
    EXPECT_EQ(runtime.service(), nullptr) << "nobody signed in";

    signIn("ana");
    std::optional<Json> reg = frame("register");
    ASSERT_TRUE(reg);
    EXPECT_EQ((*reg)["uid"], "ana");
    ASSERT_NE(runtime.service(), nullptr);

    signOut();
    EXPECT_EQ(runtime.service(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return ws.openConnections() == 0; }));
    advance(60s);
    spin();
    EXPECT_EQ(ws.handshakes().size(), 1) << "no reconnect after sign-out";

    signIn("ben");
    reg = frame("register");
    ASSERT_TRUE(reg);
    EXPECT_EQ((*reg)["uid"], "ben");

    // Another account without a sign-out in between: the old person's channel goes first.
    signIn("cleo");
    reg = frame("register");
    ASSERT_TRUE(reg);
    EXPECT_EQ((*reg)["uid"], "cleo");
    ASSERT_TRUE(waitUntil([&] { return ws.openConnections() == 1; }));
}

} // namespace
