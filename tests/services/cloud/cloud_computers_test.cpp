/*
 * Checks how CloudComputers turns server replies into a list of shareable computers and how it
 * calls a computer's screen tools. The first tests feed JSON text to static parsing functions: a
 * reply yields a device roster, and the roster yields one computer for each usable capability. The
 * fixture tests then go through the fake server, covering roster refresh with its age limit, the
 * arguments of each screen call, and which calls throw when refused. The last test reads the
 * process-wide instance from QML, a different object from the fixture's own.
 */
#include "services/chat_side/side_fixture.h"

#include <QFile>
#include <QQuickWindow>
#include "platform/net/own_requests.h"
#include "platform/time/clock.h"
#include "qml_harness.h"
#include "temp_home.h"
#include "services/cloud/cloud_computers.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

Json devices(const char *text) { return parseJson(QByteArray(text)); }

TEST(CloudComputersRoster, ReadsEveryShareableCapabilityOfNamedDevices) {
    const Json reply = devices(R"({"data":{"devices":[
        {"name":"pc","id":"d1","ids":["d1","",7],"can":[
            {"kind":"desktop.screen","name":"screen","state":"running","inUse":true,"width":"1920","height":1080},
            {"kind":"printer","name":"ink"},
            {"kind":"android.instance","name":"Phone","cpus":"4","ram":"four"}]},
        {"name":"","id":"d2","can":[{"kind":"desktop.screen","name":"nameless"}]},
        {"name":"tab","can":"not a list"},
        {"name":"cloud","can":[{"kind":"android.instance","name":"alpha","inUse":"true"}]}]}})");
    // One device can yield several computers. "pc" gives its screen and "Phone" but not the
    // printer, the device with an empty name gives nothing, "tab" has no usable list, and "cloud"
    // gives "alpha", which makes three.
    const QList<CloudComputer> list = CloudComputers::computersOf(CloudComputers::rosterOf(reply));
    ASSERT_EQ(list.size(), 3);
    // Character-code order: "Phone" before "alpha" before "screen".
    EXPECT_EQ(list[0].name, "Phone");
    EXPECT_EQ(list[1].name, "alpha");
    EXPECT_EQ(list[2].name, "screen");

    // Numbers may arrive as text: "4" is read as 4, while "four" leaves the value unset instead of
    // 0.
    EXPECT_EQ(list[0].cpus, 4);
    EXPECT_EQ(list[0].ram, std::nullopt);
    EXPECT_EQ(list[0].state, "unknown");
    // The empty id is dropped and the number 7 becomes the text "7". The main id "d1", also listed
    // among the ids, appears once.
    EXPECT_EQ(list[0].nodeIds, QStringList({"d1", "7"}));
    EXPECT_EQ(list[0].deviceSelector(), "d1");

    EXPECT_EQ(list[1].deviceSelector(), "cloud");  // no id: addressed by its name
    EXPECT_FALSE(list[1].inUse);                   // only a true flag counts

    EXPECT_TRUE(list[2].isDesktop());
    EXPECT_TRUE(list[2].inUse);
    EXPECT_EQ(list[2].width, 1920);
    EXPECT_EQ(list[2].height, 1080);
}

TEST(CloudComputersRoster, TheSizeLineAndWhatAnIdNames) {
    CloudComputer c;
    // The device id stays unset here, so only the node name and the extra id can identify this
    // computer.
    c.node = "pc";
    c.nodeIds = {"alias"};
    EXPECT_EQ(c.sizeLine(), "") << "nothing known, no line";
    c.cpus = 4;
    c.ram = 16;
    c.width = 1280;
    // The width is known but the height is not, so the size part is left out whole.
    EXPECT_EQ(c.sizeLine(), "4 vCPU · 16 GB") << "a size needs both sides";
    c.height = 720;
    EXPECT_EQ(c.sizeLine(), "4 vCPU · 16 GB · 1280×720");
    // With no device id, an empty id must not name the computer.
    EXPECT_FALSE(c.runs(""));
    EXPECT_TRUE(c.runs("pc"));
    EXPECT_TRUE(c.runs("alias"));
    // Names are matched with case.
    EXPECT_FALSE(c.runs("PC"));
    EXPECT_FALSE(c.running());
    c.state = "running";
    EXPECT_TRUE(c.running());
}

TEST(CloudComputersRoster, FindsTheDeviceListWhereverTheReplyNestsIt) {
    // The reply itself counts as the first object: with four nested "data" the list sits in the
    // fifth and is found, with five it sits in the sixth and is not. Items that are not objects,
    // like the 5 beside device "a", are dropped.
    const struct {
        const char *reply;
        int found;
    } cases[] = {
        {R"({"devices":[{"name":"a"}]})", 1},
        {R"({"result":{"devices":[{"name":"a"},5]}})", 1},
        {R"({"data":{"data":{"data":{"data":{"devices":[{"name":"a"}]}}}}})", 1},
        // five objects deep at most
        {R"({"data":{"data":{"data":{"data":{"data":{"devices":[{"name":"a"}]}}}}}})", 0},
        // "data" wins over "result" even when it holds nothing
        {R"({"data":{},"result":{"devices":[{"name":"a"}]}})", 0},
        {R"({"success":false,"error":"refused"})", 0},
        {R"([1,2])", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(CloudComputers::rosterOf(devices(c.reply)).size(), c.found) << c.reply;
}

TEST(CloudComputersRoster, DeviceResultFailsWithTheNodesText) {
    // An error inside "result" fails the call even when "success" is true, and it wins over the
    // outer error. A reply without the success wrapper passes as it is, and a refusal without any
    // text gets a fixed one.
    const struct {
        const char *reply;
        const char *error;  // nullptr: passes
    } cases[] = {
        {R"({"success":true,"result":{"sessionId":"s"}})", nullptr},
        {R"({"sessionId":"s"})", nullptr},
        {R"({"success":true,"result":{"error":"Screen busy"}})", "Screen busy"},
        {R"({"success":false,"error":"The computer is offline."})", "The computer is offline."},
        {R"({"success":false,"error":"outer","result":{"error":"inner"}})", "inner"},
        {R"({"success":false})", "the node refused"},
    };
    for (const auto &c : cases) {
        if (!c.error) {
            EXPECT_NO_THROW(CloudComputers::deviceResult(devices(c.reply))) << c.reply;
            continue;
        }
        try {
            CloudComputers::deviceResult(devices(c.reply));
            // Reached only when nothing was thrown; without it, a reply that wrongly passes would
            // go unnoticed.
            ADD_FAILURE() << "passed: " << c.reply;
        } catch (const CloudScreenError &e) {
            EXPECT_STREQ(e.what(), c.error) << c.reply;
        }
    }
}

TEST(CloudComputersRoster, OfferTakesNumbersFromTextAndFallsBackToPublicStun) {
    // The width "1280" is read as a number, while "x" falls back to 0. Missing servers and policy
    // take their defaults.
    const ScreenOffer bare = CloudComputers::offerOf(devices(R"({"sessionId":"s1","offer":"v=0","width":"1280","height":"x"})"));
    EXPECT_EQ(bare.sessionId, "s1");
    EXPECT_EQ(bare.offer, "v=0");
    EXPECT_EQ(bare.width, 1280);
    EXPECT_EQ(bare.height, 0);
    EXPECT_EQ(bare.iceServers, CloudComputers::fallbackIceServers());
    EXPECT_EQ(bare.iceTransportPolicy, "all");

    const ScreenOffer given = CloudComputers::offerOf(
        devices(R"({"iceServers":[{"urls":["stun:a"]},"junk"],"iceTransportPolicy":"relay"})"));
    // The entry that is not an object is removed and the rest of the list is kept, so the fallback
    // servers are not used.
    EXPECT_EQ(given.iceServers, devices(R"([{"urls":["stun:a"]}])"));
    EXPECT_EQ(given.iceTransportPolicy, "relay");

    // The number 3 becomes the id "3", "name" stands in for the missing label, and the type
    // defaults to "screen". A negative left edge is valid, and the text "true" does not make a
    // source primary.
    const ScreenSource source = ScreenSource::fromJson(devices(R"({"id":3,"name":"Main","left":"-1920","primary":"true"})"));
    EXPECT_EQ(source.id, "3");
    EXPECT_EQ(source.label, "Main");
    EXPECT_EQ(source.type, "screen");
    EXPECT_EQ(source.left, -1920);
    EXPECT_FALSE(source.primary);
}

// Holds a CloudComputers of its own, so its roster starts empty in each test.
class CloudComputersTest : public test::SideServiceTest {
protected:
    CloudComputers computers{nullptr};
    // Has both a node name and a device id; calls address it by the id, "d1", until a test clears
    // that.
    CloudComputer pc() const {
        CloudComputer c;
        c.node = "pc";
        c.nodeId = "d1";
        c.kind = "desktop.screen";
        c.name = "screen";
        return c;
    }
    static constexpr const char *OneDevice =
        R"({"success":true,"result":{"devices":[{"name":"pc","id":"d1","can":[{"kind":"desktop.screen","name":"screen"}]}]}})";
};

TEST_F(CloudComputersTest, RefreshKeepsAFreshRosterUnlessForced) {
    signIn();
    platform::ScopedManualClock clock;
    // The route is kept by reference because its hit count shows whether refresh() really asked
    // the server.
    auto &route = server.on("POST", "/api/agent/tools/list_devices/execute").reply(200, OneDevice);
    int changes = 0;
    QObject::connect(&computers, &CloudComputers::computersChanged, &computers, [&] { ++changes; });

    runTask(computers.refresh());
    ASSERT_EQ(computers.computers().size(), 1);
    EXPECT_EQ(computers.computers()[0].name, "screen");
    EXPECT_EQ(server.requests().constLast().json()["arguments"], Json::object());
    // Ten seconds after the fetch the roster still counts as fresh, so the plain refresh sends
    // nothing; the forced one does.
    clock.clock.advance(10s);
    runTask(computers.refresh());
    EXPECT_EQ(route.hits(), 1);
    runTask(computers.refresh(true));
    EXPECT_EQ(route.hits(), 2);
    EXPECT_EQ(changes, 1);  // the same roster again is no change
    // The age is counted from the forced refresh, and 16 s is past the limit, so a plain refresh
    // asks again.
    clock.clock.advance(16s);
    runTask(computers.refresh());
    EXPECT_EQ(route.hits(), 3);
    EXPECT_FALSE(computers.loading());

    // A refusal carries no device list: the roster empties, and no error is kept.
    server.on("POST", "/api/agent/tools/list_devices/execute").reply(503, R"({"detail":"down"})");
    // Forced, because the roster was fetched just now and a plain refresh would return without
    // seeing the 503.
    runTask(computers.refresh(true));
    EXPECT_TRUE(computers.computers().isEmpty());
    EXPECT_EQ(computers.error(), std::nullopt);
}

// A screen call's arguments as the computer gets them: each carries this app's own word
// (a fresh one every time), which the channel takes off before the tool sees them.
Json withoutOwnWord(Json arguments) {
    EXPECT_TRUE(arguments.contains(platform::OwnRequests::ArgumentKey)) << arguments.dump();
    // The word differs on each call, so it must go before the rest can be compared exactly.
    arguments.erase(platform::OwnRequests::ArgumentKey);
    return arguments;
}

TEST_F(CloudComputersTest, ScreenCallsGoToTheComputersDeviceWithTheirArguments) {
    signIn();
    // The same android_screen tools serve this computer although its kind is "desktop.screen".
    server.on("POST", "/api/agent/tools/android_screen_open/execute")
        .reply(200, R"({"success":true,"result":{"sessionId":"s1","offer":"v=0","width":1920,"height":1080}})");
    server.on("POST", "/api/agent/tools/android_screen_sources/execute")
        .reply(200, R"({"success":true,"result":{"sources":[{"id":"0","label":"Screen 1","primary":true},{"id":"77","type":"window"}]}})");
    server.on("POST", "/api/agent/tools/android_screen_answer/execute").reply(200, R"({"success":true,"result":{"ok":true}})");
    server.on("POST", "/api/agent/tools/android_screen_close/execute").reply(200, R"({"success":true,"result":{}})");

    const ScreenOffer offer = runTask(computers.screenOpen(pc(), 1920));
    EXPECT_EQ(offer.sessionId, "s1");
    Json body = server.requests().constLast().json();
    EXPECT_EQ(body["device"], "d1");
    // The frame rate and bitrate come from default arguments, and without a chosen source there is
    // no "sourceId" key.
    EXPECT_EQ(withoutOwnWord(body["arguments"]), devices(R"({"name":"screen","maxSize":1920,"fps":30,"bitrate":4000000})"));

    runTask(computers.screenOpen(pc(), 1280, 15, QStringLiteral("77")));
    EXPECT_EQ(server.requests().constLast().json()["arguments"]["sourceId"], "77");

    const QList<ScreenSource> sources = runTask(computers.screenSources(pc()));
    ASSERT_EQ(sources.size(), 2);
    EXPECT_TRUE(sources[0].primary);
    EXPECT_EQ(sources[1].type, "window");

    CloudComputer byName = pc();
    // With the id cleared, the call falls back to the node name, so "device" becomes "pc".
    byName.nodeId.clear();
    runTask(computers.screenAnswer(byName, "s1", "answer-sdp"));
    body = server.requests().constLast().json();
    EXPECT_EQ(body["device"], "pc");
    EXPECT_EQ(withoutOwnWord(body["arguments"]), devices(R"({"name":"screen","sessionId":"s1","answer":"answer-sdp"})"));

    runTask(computers.screenClose(pc(), "s1"));
    EXPECT_EQ(withoutOwnWord(server.requests().constLast().json()["arguments"]), devices(R"({"name":"screen","sessionId":"s1"})"));
}

TEST_F(CloudComputersTest, ARefusedOpenThrowsTheTextWhileSourcesAndCloseSwallowIt) {
    signIn();
    // The {tool} part matches any tool name, so one refusal answers all four calls below.
    server.on("POST", "/api/agent/tools/{tool}/execute")
        .reply(200, R"({"success":false,"error":"That computer is offline."})");
    try {
        runTask(computers.screenOpen(pc(), 1920));
        ADD_FAILURE() << "opened";
    } catch (const CloudScreenError &e) {
        EXPECT_STREQ(e.what(), "That computer is offline.");
    }
    EXPECT_THROW(runTask(computers.screenAnswer(pc(), "s1", "sdp")), CloudScreenError);
    // A refused source list reads as empty and a refused close passes quietly, whereas open and
    // answer throw because their caller cannot go on without them.
    EXPECT_TRUE(runTask(computers.screenSources(pc())).isEmpty());
    EXPECT_NO_THROW(runTask(computers.screenClose(pc(), "s1")));
    // Four requests prove that the two quiet calls really reached the server and did not just
    // return early.
    EXPECT_EQ(server.requests().size(), 4);
}

TEST_F(CloudComputersTest, ViewsReadTheOneRosterOfTheProcess) {
    signIn();
    server.on("POST", "/api/agent/tools/list_devices/execute").reply(200, OneDevice);
    // This instance outlives a single test, so the refresh is forced to avoid keeping a roster
    // fetched earlier.
    runTask(CloudComputers::instance().refresh(true));
    const QString file = test::TempHome::current()->path() + "/Roster.qml";
    QFile qml(file);
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write("import QtQuick\nimport Quarnhold\nQtObject {\n"
              "  property int count: CloudComputers.computers.length\n"
              "  property string first: count > 0 ? CloudComputers.computers[0].name + \"@\" + CloudComputers.computers[0].deviceSelector : \"\"\n}\n");
    // Closing flushes the text to disk, which must happen before the harness loads the file.
    qml.close();
    test::QmlHarness h;
    QObject *root = h.load(file);
    ASSERT_TRUE(root) << h.errors().join("\n").toStdString();
    EXPECT_EQ(root->property("count").toInt(), 1);
    // Besides the list itself, this shows that deviceSelector can be read as a property in QML,
    // where C++ calls it as a method.
    EXPECT_EQ(root->property("first").toString(), "screen@d1");
}

} // namespace
