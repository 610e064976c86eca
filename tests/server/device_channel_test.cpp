/*
 * Runs a real server on loopback and checks its device channel, the WebSocket on which a person's
 * computers register and learn of each other. Most tests open a client with a person's token,
 * register a device, then read the "devices" frames the server sends in answer to that or to
 * another device's change. Those frames queue up per client, so a test takes the ones it expects
 * before it triggers the change it wants to see. Where a well-behaved client library would get in
 * the way, a hand-written socket sends the bytes itself and keeps what comes back raw.
 */
#include <QTcpSocket>
#include "device_channel_client.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "server/device/channel_socket.h"
#include "server/device/device_channel_server.h"
#include "platform/time/clock.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;

namespace {

class DeviceChannelTest : public ServerFixture {
protected:
    // The server has to be running before its channel URL is asked for, since each client and raw
    // socket below connects to the port in that URL.
    void SetUp() override {
        start();
        channel = server->deviceChannel().url();
    }
    // Gives a client that is not connected yet: a test calls open() with a token first and
    // registerAs() after it. Separate calls give separate channels, even for one person or one
    // device id.
    std::unique_ptr<DeviceChannelClient> device() { return std::make_unique<DeviceChannelClient>(channel); }
    QUrl channel;
};

TEST_F(DeviceChannelTest, ServesTheChannelOnLoopbackAtItsPath) {
    EXPECT_EQ(channel.scheme(), "ws");
    EXPECT_EQ(channel.host(), "127.0.0.1");
    EXPECT_EQ(channel.path(), "/ws/device-channel");
    // The number itself is not fixed. QUrl::port() returns -1 when a URL names no port, so this
    // also proves that one is spelled out.
    EXPECT_GT(channel.port(), 0);
}

// The refusals happen at the upgrade, so open() itself fails and no channel is ever counted.
TEST_F(DeviceChannelTest, RefusesTheUpgradeWithoutAValidTokenOfAKnownPerson) {
    const QString token = idTokenFor("ana");
    const QString gone = idTokenFor("gone");
    // The token is made while the account still exists and the account is removed afterwards. That
    // leaves a properly signed token whose person is gone, which a signature check alone would
    // accept.
    CloudAuthAdmin(cloud()).deleteUser("gone");
    QUrl wrongPath = channel;
    wrongPath.setPath("/ws/other");
    // Each row departs from a good request in one respect only, so a refusal can be put down to
    // that. The forged one keeps the token's length and changes just its last two characters,
    // which belong to the signature.
    struct Case {
        const char *what;
        QUrl url;
        QString token;
    } cases[] = {
        {"no token", channel, QString()},
        {"not a token", channel, "not-a-token"},
        {"forged signature", channel, token.left(token.size() - 2) + "xx"},
        {"deleted account", channel, gone},
        {"another path", wrongPath, token},
    };
    for (const Case &c : cases) {
        DeviceChannelClient client(c.url);
        EXPECT_FALSE(client.open(c.token)) << c.what;
    }
    EXPECT_EQ(server->deviceChannel().openChannels(), 0);
    // The control: the same URL and token that the rows were built from do open, so the refusals
    // above were not caused by a server that takes nobody.
    DeviceChannelClient ok(channel);
    EXPECT_TRUE(ok.open(token));
}

// A handshake and frames written by hand, to send what no WebSocket library would.
class RawChannel {
public:
    // Returns once the TCP connection stands or the wait gives up; the upgrade is a separate step.
    // From here on the two handlers only collect: bytes pile up in received until a test clears
    // them.
    explicit RawChannel(quint16 port) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // The status of the answer to an upgrade with these extra header lines.
    int upgrade(const QByteArray &host, const QByteArray &extra) {
        // An empty host still sends a Host line, with no value after it. Each extra header must
        // bring its own line end, because the blank line that closes the request is added right
        // behind them.
        socket.write("GET /ws/device-channel HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n");
        waitUntil([this] { return received.contains("\r\n\r\n") || closed; });
        // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 101 ..." yields 101. Without such an
        // answer, as when the server just hangs up, the status is 0 and matches no expected one.
        const int status = received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0;
        // Only the header is dropped. Frames may arrive in the same read as the answer, and they
        // stay in received for the test.
        received.remove(0, received.indexOf("\r\n\r\n") + 4);
        return status;
    }
    // Builds one whole text frame. The length goes into the seven low bits of the second byte, so
    // text must be at most 125 bytes; longer payloads need a different header. A 15-byte ping gets
    // 0x8F masked and 0x0F unmasked.
    void sendText(const QByteArray &text, bool masked) {
        QByteArray frame;
        // 0x81 is the final-fragment bit 0x80 plus opcode 1, text.
        frame += char(0x81);
        frame += char((masked ? 0x80 : 0) | text.size());
        const QByteArray mask = "\x11\x22\x33\x44";
        if (masked) frame += mask;
        // Masking XORs byte i with mask byte i % 4, so the fifth byte uses the first mask byte
        // again. The receiver undoes it with the four bytes sent ahead of the payload.
        for (qsizetype i = 0; i < text.size(); ++i) frame += masked ? char(text[i] ^ mask[i % 4]) : text[i];
        socket.write(frame);
    }
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
};

// A web page can open a WebSocket to this machine too, so the upgrade is judged by its Host and
// Origin as well as by its token. Every row carries ana's valid token, which leaves the headers as
// the only reason to refuse.
TEST_F(DeviceChannelTest, RefusesForeignHostsBrowserOriginsAndUnmaskedFrames) {
    const QByteArray bearer = "Authorization: Bearer " + idTokenFor("ana").toUtf8() + "\r\n";
    const quint16 port = quint16(channel.port());
    const QByteArray own = "127.0.0.1:" + QByteArray::number(port);
    // The server's own pages come from its HTTP port, which is not the channel's port. The Origin
    // that is let in therefore names this one, while Host names the channel's.
    const QByteArray serverPort = QByteArray::number(server->port());
    // Expected answers: 101 for an upgrade, 403 for an Origin that is not the server's own page,
    // 421 for a Host that is not this machine.
    const struct {
        const char *what;
        QByteArray host;
        QByteArray extra;
        int status;
    } cases[] = {
        {"a program, no Origin", own, bearer, 101},
        {"by localhost", "localhost:" + QByteArray::number(port), bearer, 101},
        {"the server's own page", own, bearer + "Origin: http://127.0.0.1:" + serverPort + "\r\n", 101},
        {"a page elsewhere", own, bearer + "Origin: https://evil.example\r\n", 403},
        {"a page on another local port", own, bearer + "Origin: http://127.0.0.1:1\r\n", 403},
        {"a file page", own, bearer + "Origin: null\r\n", 403},
        {"a rebound name", "evil.example:" + QByteArray::number(port), bearer, 421},
        {"no Host", "", bearer, 421},
    };
    for (const auto &c : cases) {
        RawChannel raw(port);
        EXPECT_EQ(raw.upgrade(c.host, c.extra), c.status) << c.what;
    }

    // Once open, a masked frame is answered; an unmasked one ends the channel with 1002.
    RawChannel raw(port);
    ASSERT_EQ(raw.upgrade(own, bearer), 101);
    raw.sendText(R"({"type":"ping"})", true);
    // Frames from a server are not masked, so the word can be searched for in the raw bytes.
    ASSERT_TRUE(waitUntil([&] { return raw.received.contains("pong"); }));
    // Without this the first pong would still be there and fail the check below that the unmasked
    // ping got none.
    raw.received.clear();
    raw.sendText(R"({"type":"ping"})", false);
    // Four bytes are the least a close frame with a status takes: two of header and two of code.
    // The assertion after the wait guards the indexing that follows.
    ASSERT_TRUE(waitUntil([&] { return raw.closed || raw.received.size() >= 4; }));
    ASSERT_GE(raw.received.size(), 4);
    EXPECT_EQ(quint8(raw.received[0]), 0x88) << "a close frame";
    // The code is sent high byte first: 1002 arrives as 0x03 0xEA, and 3 * 256 + 234 = 1002, a
    // protocol error.
    EXPECT_EQ((quint8(raw.received[2]) << 8) | quint8(raw.received[3]), 1002);
    EXPECT_FALSE(raw.received.contains("pong")) << "the unmasked frame was not read";
    EXPECT_TRUE(raw.closed || waitUntil([&] { return raw.closed; }));
    // Zero also covers the rows above that were upgraded: their sockets went away with each pass
    // of the loop, and the server must have let go of those channels too.
    EXPECT_TRUE(waitUntil([&] { return server->deviceChannel().openChannels() == 0; }));
}

TEST_F(DeviceChannelTest, APersonsDevicesSeeEachOtherAndNeverAnotherPersons) {
    const QString ana = idTokenFor("ana");
    const QString ben = idTokenFor("ben");
    auto laptop = device(), desktop = device(), bens = device();
    ASSERT_TRUE(laptop->open(ana));
    laptop->registerAs("ana", "dev-laptop", "Laptop");
    EXPECT_EQ(laptop->nextRoster(), QStringList{"dev-laptop"});

    ASSERT_TRUE(bens->open(ben));
    bens->registerAs("ben", "dev-ben", "Ben's");
    EXPECT_EQ(bens->nextRoster(), QStringList{"dev-ben"});

    ASSERT_TRUE(desktop->open(ana));
    desktop->registerAs("ana", "dev-desktop", "Desktop");
    // The list follows the order of registration, not of the ids: sorted by id, dev-desktop would
    // come first.
    EXPECT_EQ(desktop->nextRoster(), (QStringList{"dev-laptop", "dev-desktop"}));
    EXPECT_EQ(laptop->nextRoster(), (QStringList{"dev-laptop", "dev-desktop"})) << "the earlier device hears of the new one";
    // Proving that nothing comes costs the whole wait, hence the short limit.
    EXPECT_FALSE(bens->nextRoster(std::chrono::milliseconds(300))) << "another person's device hears nothing of it";

    // The entry as the app's roster reads it.
    const Json entry = desktop->frames.back()["devices"][1];
    EXPECT_EQ(entry["name"], "Desktop");
    EXPECT_EQ(entry["platform"], "linux");
    EXPECT_EQ(entry["machineId"], "desktop");
    EXPECT_EQ(entry["apps"], Json::array({"blender"}));
    // The list gives skills as a number, whereas capabilities_changed sends them as an array.
    EXPECT_EQ(entry["skills"], 1);
    EXPECT_EQ(entry["services"], Json::array({"open_editor", "notify_user"}));
    EXPECT_TRUE(entry["facts"].is_object());

    // A channel cannot register a device for someone else.
    auto intruder = device();
    // Opening succeeds, since ben's token is good. It is the register frame naming ana that ends
    // the channel, and ana's laptop is told nothing.
    ASSERT_TRUE(intruder->open(ben));
    intruder->registerAs("ana", "dev-intruder", "Intruder");
    EXPECT_TRUE(waitUntil([&] { return intruder->socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(laptop->nextRoster(std::chrono::milliseconds(300)));
}

TEST_F(DeviceChannelTest, ChangedCapabilitiesReachThePersonsOtherDevices) {
    const QString ana = idTokenFor("ana");
    auto a = device(), b = device();
    ASSERT_TRUE(a->open(ana));
    a->registerAs("ana", "dev-a", "A");
    ASSERT_TRUE(a->nextRoster());
    ASSERT_TRUE(b->open(ana));
    b->registerAs("ana", "dev-b", "B");
    ASSERT_TRUE(b->nextRoster());
    // A's second list, caused by B's arrival, has to be taken here; otherwise next("devices")
    // below would return it in place of the changed one.
    ASSERT_TRUE(a->nextRoster());

    const Json changed{{"type", "capabilities_changed"}, {"capabilities", Json::array({"local_files", "mcp_call"})},
                       {"services", Json::array({"notify_user"})}, {"apps", Json::array()}, {"skills", Json::array()}};
    b->send(changed);
    const auto seen = a->next("devices");
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["devices"][1]["capabilities"], Json::array({"local_files", "mcp_call"}));
    EXPECT_EQ((*seen)["devices"][1]["services"], Json::array({"notify_user"}));
    EXPECT_FALSE(b->nextRoster(std::chrono::milliseconds(300))) << "the sender knows its own change";

    // The very same frame again: the server compares it with what it holds and tells others only
    // of a difference.
    b->send(changed);
    EXPECT_FALSE(a->nextRoster(std::chrono::milliseconds(300))) << "an unchanged announcement sends nothing";
}

TEST_F(DeviceChannelTest, AClosedChannelLeavesThePersonsList) {
    const QString ana = idTokenFor("ana");
    auto a = device(), b = device();
    ASSERT_TRUE(a->open(ana));
    a->registerAs("ana", "dev-a", "A");
    ASSERT_TRUE(a->nextRoster());
    ASSERT_TRUE(b->open(ana));
    b->registerAs("ana", "dev-b", "B");
    ASSERT_TRUE(a->nextRoster());

    b->socket.close();
    EXPECT_EQ(a->nextRoster(), QStringList{"dev-a"});
    EXPECT_TRUE(waitUntil([&] { return server->deviceChannel().openChannels() == 1; }));

    // A reconnect of the same device while its old channel lingers is listed once.
    auto again = device();
    ASSERT_TRUE(again->open(ana));
    again->registerAs("ana", "dev-a", "A again");
    const auto roster = again->next("devices");
    ASSERT_TRUE(roster);
    // Both channels are open and both registered dev-a, yet the list has one entry, with the name
    // given by the later registration.
    ASSERT_EQ((*roster)["devices"].size(), 1u);
    EXPECT_EQ((*roster)["devices"][0]["name"], "A again");
}

TEST_F(DeviceChannelTest, ADeviceThatComesBackKeepsItsPlaceInTheList) {
    const QString ana = idTokenFor("ana");
    auto a = device(), b = device();
    ASSERT_TRUE(a->open(ana));
    a->registerAs("ana", "dev-a", "A");
    ASSERT_TRUE(a->nextRoster());
    ASSERT_TRUE(b->open(ana));
    b->registerAs("ana", "dev-b", "B");
    EXPECT_EQ(a->nextRoster(), (QStringList{"dev-a", "dev-b"}));
    EXPECT_EQ(b->nextRoster(), (QStringList{"dev-a", "dev-b"}));

    a->socket.close();
    EXPECT_EQ(b->nextRoster(), QStringList{"dev-b"});
    auto back = device();
    ASSERT_TRUE(back->open(ana));
    back->registerAs("ana", "dev-a", "A");
    // By now B's channel is older than the one dev-a came back on, so a list ordered by connection
    // time would read dev-b, dev-a.
    EXPECT_EQ(b->nextRoster(), (QStringList{"dev-a", "dev-b"})) << "the same order as before it left";
}

// Turns go to the computer the person chose while it is on, to the first able one while it
// is off, and back to the chosen one when it returns, without being chosen again.
TEST_F(DeviceChannelTest, TheChosenComputerIsPickedForTurnsWhileItIsOn) {
    const QString ana = idTokenFor("ana");
    // Turns a frame into one line per device: the id, then "target" if it is the chosen one, then
    // the kinds of work it is picked for. An entry with id dev-b, target true and best_for turn
    // and render becomes "dev-b target turn render". A missing target counts as false, but
    // best_for is expected in every entry.
    const auto picks = [](const Json &frame) {
        QStringList out;
        for (const Json &d : frame["devices"]) {
            QString line = fromStd(d.value("id", ""));
            if (d.value("target", false)) line += QStringLiteral(" target");
            for (const Json &kind : d["best_for"]) line += u' ' + fromStd(kind.get<std::string>());
            out << line;
        }
        return out;
    };
    auto a = device(), b = device();
    ASSERT_TRUE(a->open(ana));
    a->registerAs("ana", "dev-a", "A");
    ASSERT_TRUE(a->nextRoster());
    ASSERT_TRUE(b->open(ana));
    b->registerAs("ana", "dev-b", "B");
    ASSERT_TRUE(b->nextRoster());
    auto seen = a->next("devices");
    ASSERT_TRUE(seen);
    EXPECT_EQ(picks(*seen), (QStringList{"dev-a turn render", "dev-b"})) << "with no choice the first able computer";

    a->send(Json{{"type", "set_target"}, {"device", "dev-b"}, {"name", "B"}});
    // Unlike a change of capabilities, a choice is sent to the chooser as well, so both clients
    // have a frame to take.
    for (DeviceChannelClient *each : {a.get(), b.get()}) {
        seen = each->next("devices");
        ASSERT_TRUE(seen);
        EXPECT_EQ(picks(*seen), (QStringList{"dev-a", "dev-b target turn render"}));
    }

    b->socket.close();
    seen = a->next("devices");
    ASSERT_TRUE(seen);
    EXPECT_EQ(picks(*seen), QStringList{"dev-a turn render"}) << "the chosen computer is off";

    auto back = device();
    ASSERT_TRUE(back->open(ana));
    // Only the id ties this new channel to the earlier choice; no set_target is sent again.
    back->registerAs("ana", "dev-b", "B");
    seen = a->next("devices");
    ASSERT_TRUE(seen);
    EXPECT_EQ(picks(*seen), (QStringList{"dev-a", "dev-b target turn render"})) << "the choice outlives the channel";

    // A computer that cannot take activity work is never picked, chosen or not.
    auto phone = device();
    ASSERT_TRUE(phone->open(ana));
    phone->registerAs("ana", "dev-phone", "Phone", Json::array());
    ASSERT_TRUE(phone->nextRoster());
    phone->send(Json{{"type", "set_target"}, {"device", "dev-phone"}, {"name", "Phone"}});
    seen = phone->next("devices");
    ASSERT_TRUE(seen);
    // The phone keeps the target mark but gets no work. The work falls to dev-a, the first able
    // one, and not back to dev-b: a new choice replaces the old one entirely.
    EXPECT_EQ(picks(*seen), (QStringList{"dev-a turn render", "dev-b", "dev-phone target"}));
}

// The computer that chose may be off when this server starts again: the account's copy of the
// choice picks the chosen computer until a channel names another.
TEST_F(DeviceChannelTest, TheAccountsChoiceStandsInUntilAComputerChoosesAgain) {
    const QString ana = idTokenFor("ana");
    // Written before any of ana's devices connects, so the choice can only come from the stored
    // account and not from a channel.
    platform::cloud::AdminAccess::core(cloud().db())
        .adminWrite({platform::cloud::detail::Mutation::set(
            QStringLiteral("users/ana"), platform::cloud::CloudMap::fromJson(Json{{"preferredComputer", {{"id", "dev-b"}, {"name", "B"}}}}),
            true)});
    auto a = device(), b = device();
    ASSERT_TRUE(a->open(ana));
    a->registerAs("ana", "dev-a", "A");
    ASSERT_TRUE(a->nextRoster());
    ASSERT_TRUE(b->open(ana));
    b->registerAs("ana", "dev-b", "B");
    auto seen = b->next("devices");
    ASSERT_TRUE(seen);
    // dev-a is first and able, and would be picked if there were no choice; the stored one moves
    // both kinds of work to dev-b.
    EXPECT_EQ((*seen)["devices"][0]["best_for"], Json::array());
    EXPECT_EQ((*seen)["devices"][1]["best_for"], Json::array({"turn", "render"}));
    EXPECT_EQ((*seen)["devices"][1]["target"], true);

    b->send(Json{{"type", "set_target"}, {"device", "dev-a"}, {"name", "A"}});
    seen = b->next("devices");
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["devices"][0]["target"], true) << "a channel's choice wins over the stored one";
}

// A computer whose network was cut comes back on a new channel while the server still holds
// the old one, which will never answer: questions go to the new one and are not held up.
TEST_F(DeviceChannelTest, AQuestionGoesToTheChannelADeviceCameBackOn) {
    const QString ana = idTokenFor("ana");
    auto lingering = device(), back = device();
    ASSERT_TRUE(lingering->open(ana));
    lingering->registerAs("ana", "dev-b", "B");
    ASSERT_TRUE(lingering->nextRoster());
    ASSERT_TRUE(back->open(ana));
    back->registerAs("ana", "dev-b", "B");
    ASSERT_TRUE(back->nextRoster());
    // Only the returning channel answers, echoing the request_id so that the reply finds its
    // question. It must be connected before the call below, which waits for that answer. The
    // lingering client has no such handler, so a question sent there would stay unanswered.
    QObject::connect(&back->socket, &QWebSocket::textMessageReceived, &back->socket, [&](const QString &text) {
        const Json frame = parseJson(text.toUtf8());
        if (frame.value("type", "") == "tool_request")
            back->send(Json{{"type", "tool_response"}, {"request_id", frame["request_id"]}, {"ok", true},
                            {"result", Json{{"sources", Json::array()}}}});
    });

    const auto reply = call("POST", "/api/agent/tools/android_screen_sources/execute",
                            R"({"device":"dev-b","arguments":{"name":"B"}})", ana);
    EXPECT_EQ(parseJson(reply.body), parseJson(R"({"success":true,"result":{"sources":[]}})")) << reply.body.toStdString();
    EXPECT_FALSE(lingering->next("tool_request", std::chrono::milliseconds(200))) << "the old channel was asked";
}

// A computer cut off the network sends no close; the server pings every channel and ends one
// that stays silent, so the person's other computers stop listing it.
TEST_F(DeviceChannelTest, ASilentChannelIsEndedAndLeavesTheList) {
    // Time now moves only when the test advances it, so a minute and a half of silence passes at
    // once. It is in place before the first channel opens.
    platform::ScopedManualClock clock;
    const QString ana = idTokenFor("ana");
    auto a = device();
    ASSERT_TRUE(a->open(ana));
    a->registerAs("ana", "dev-a", "A");
    ASSERT_TRUE(a->nextRoster());
    const quint16 port = quint16(channel.port());
    // QWebSocket answers pings by itself, so an ordinary client could not play the dead computer.
    // This socket merely stores the pings.
    RawChannel cut(port);
    ASSERT_EQ(cut.upgrade("127.0.0.1:" + QByteArray::number(port), "Authorization: Bearer " + ana.toUtf8() + "\r\n"), 101);
    // This frame is 58 bytes, within the 125 that sendText can express.
    cut.sendText(R"({"type":"register","device":{"id":"dev-cut","name":"Cut"}})", true);
    ASSERT_EQ(a->nextRoster(), (QStringList{"dev-a", "dev-cut"}));

    // A, which answers, is kept through the same silence.
    for (int i = 0; i < 2; ++i) {
        clock->advance(std::chrono::seconds(30));
        a->send(Json{{"type", "ping"}});
        // Waiting for the pong makes sure the server has heard from A at this point in time before
        // the clock moves on.
        ASSERT_TRUE(a->next("pong"));
    }
    // A ping frame with no payload: 0x89, then length 0. The size 2 is given because the zero byte
    // would otherwise end the string.
    EXPECT_TRUE(waitUntil([&] { return cut.received.contains(QByteArray("\x89\x00", 2)); })) << "the server pinged it";
    EXPECT_FALSE(cut.closed) << "a minute of silence is not yet the end";
    // This brings the silence to 90 seconds; at 60 the channel was still open.
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(a->nextRoster(), QStringList{"dev-a"});
    EXPECT_TRUE(waitUntil([&] { return cut.closed; }));
    EXPECT_EQ(server->deviceChannel().openChannels(), 1);
}

TEST_F(DeviceChannelTest, AnswersPings) {
    auto a = device();
    ASSERT_TRUE(a->open(idTokenFor("ana")));
    QByteArray echoed;
    QObject::connect(&a->socket, &QWebSocket::pong, &a->socket, [&](quint64, const QByteArray &payload) { echoed = payload; });
    // A ping of the WebSocket protocol, not the JSON message of type "ping" used elsewhere. The
    // pong must return the same payload, and the device need not have registered.
    a->socket.ping("are you there");
    EXPECT_TRUE(waitUntil([&] { return !echoed.isEmpty(); }));
    EXPECT_EQ(echoed, "are you there");
}

TEST_F(DeviceChannelTest, StoppingTheServerClosesEveryChannel) {
    auto a = device();
    ASSERT_TRUE(a->open(idTokenFor("ana")));
    server->stop();
    EXPECT_TRUE(waitUntil([&] { return a->socket.state() == QAbstractSocket::UnconnectedState; }));
    // Uses the URL remembered from SetUp: after stop() the old address must refuse newcomers as
    // well as drop those already connected.
    DeviceChannelClient late(channel);
    EXPECT_FALSE(late.open(idTokenFor("ana")));
}

} // namespace
