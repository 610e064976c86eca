/*
 * Checks how the app finds BrowserOS, labels its editor tabs, picks an avatar's profile and posts
 * through it. Two helpers play BrowserOS: a Node script that answers MCP tools from state.json and
 * logs its calls, and a headless Chromium whose DevTools port is written into BrowserOS's
 * config.json. A test writes the state with answers(), runs a coroutine through runTask() and
 * reads calls() to see which tools were used and in what order. The fixtures build on
 * BrowserOsHostLabel, which starts the registry; one branch adds the browser and then a site, the
 * other adds the posting side. Those working on the process-wide instances must put them back, or
 * later tests would see their apps and profiles.
 */
#include <thread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QTcpServer>
#include <chrono>

#include "../mcp/mcp_test_servers.h"
#include "base/config/env_config.h"
#include "fake_server.h"
#include "platform/browser/devtools.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browseros_host.h"
#include "services/device/browser/browseros_setup.h"
#include "services/device/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"
#include "reserved_port.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace browseros_host_test {

// Creates the folders on the way and replaces the file's whole content. ASSERT in a helper leaves
// only the helper, so the test itself goes on after a failed open.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
// Asked afresh at each call, so that the paths follow the temporary home in force at that moment.
QString home() { return test::TempHome::current()->path(); }
// Two products may leave such a file. The tests below show that this one is looked at before the
// next.
QString browserOsConfig() { return home() + "/Library/Application Support/BrowserOS/.browseros/config.json"; }
QString browserClawConfig() { return home() + "/Library/Application Support/BrowserClaw/.browseros/config.json"; }

// A file that cannot be opened gives a null Json, not an exception.
Json readHostJson(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? parseJson(file.readAll()) : Json();
}

// Member order does not matter to the tools.
nlohmann::json unordered(const Json &value) { return nlohmann::json::parse(value.dump()); }


// The part before the middle dot is trimmed and compared without regard to capitals: "  MUSIC ·
// Ben " and "music" both come down to the same word and get pink.
TEST(BrowserOsHostColours, TheColourFollowsTheTitleBeforeItsMiddleDot) {
    const struct {
        const char *title, *colour;
    } cases[] = {{"abc", "blue"}, {"Music · Anna", "pink"}, {"music", "pink"}, {"  MUSIC · Ben ", "pink"}, {"", "blue"}};
    // The titles hold a character outside ASCII, so they are read as UTF-8 explicitly.
    for (const auto &c : cases) EXPECT_EQ(BrowserOsHost::colorFor(QString::fromUtf8(c.title)), c.colour) << c.title;
    // Large hashes stay within 31 bits: the same title always lands on the same list entry.
    const QString longTitle(200, u'z');
    EXPECT_TRUE(BrowserOsHost::colors.contains(BrowserOsHost::colorFor(longTitle)));
    // Adding " · x" changes nothing, since the text from the dot on does not enter the hash.
    EXPECT_EQ(BrowserOsHost::colorFor(longTitle), BrowserOsHost::colorFor(longTitle + " · x"));
}

TEST(BrowserOsHostConfig, TheFirstCandidateNamingAPositivePortWins) {
    EXPECT_EQ(runTask(BrowserOsHost::_configuredCdpPort()), std::nullopt);  // nothing installed
    // Zero, a negative number, a number in quotes, a list in place of the object, and text that is
    // no JSON: all of them count as no port at all.
    for (const char *unusable : {R"({"ports":{"cdp":0}})", R"({"ports":{"cdp":-4}})", R"({"ports":{"cdp":"9300"}})",
                                 R"({"ports":[9300]})", "not json"}) {
        writeFile(browserOsConfig(), unusable);
        EXPECT_EQ(runTask(BrowserOsHost::_configuredCdpPort()), std::nullopt) << unusable;
        // The second candidate is used when the first is unusable, and a fraction is cut off:
        // 9301.9 gives 9301, not 9302.
        writeFile(browserClawConfig(), R"({"ports":{"cdp":9301.9}})");
        EXPECT_EQ(runTask(BrowserOsHost::_configuredCdpPort()), 9301) << unusable;
        // Taken away again, so the next round first meets the unusable file alone.
        QFile::remove(browserClawConfig());
    }
    writeFile(browserOsConfig(), R"({"ports":{"cdp":9302,"server":9200}})");
    writeFile(browserClawConfig(), R"({"ports":{"cdp":9301}})");
    // Both files are usable now, so their order decides; the "server" port beside it is not taken
    // for the DevTools port.
    EXPECT_EQ(runTask(BrowserOsHost::_configuredCdpPort()), 9302);
}

TEST(BrowserOsHostConfig, ToolTextJoinsTheContentItems) {
    const Json answer{{"ok", true},
                      {"result", {{"content", Json::array({Json{{"text", "[1] a"}}, Json{{"type", "image"}}, "x",
                                                           Json{{"text", "[2] b"}}})}}}};
    // The image and the bare string "x" add no words of their own; what remains are the two texts,
    // a blank line apart.
    EXPECT_EQ(BrowserOsHost::_text(answer), "[1] a\n\n[2] b");
    // Content that is not a list counts as no text, as does an answer without a result.
    EXPECT_EQ(BrowserOsHost::_text(Json{{"result", {{"content", "text"}}}}), "");
    EXPECT_EQ(BrowserOsHost::_text(Json::object()), "");
}

// A stand-in for BrowserOS's MCP app: every tool answers from state.json in its folder (by tool,
// or tool + ":" + action; "ERROR" is a refusal, an object is the whole result; a list under "run"
// answers one element per call from the state's last change, its last one repeated); every call's
// arguments are appended to calls.jsonl; each answer hands out a session.
const char *kBrowserOsTabsStandIn = R"JS(
const readline = require('readline');
const fs = require('fs');
const path = require('path');
const dir = path.dirname(process.argv[1]);
const out = (m) => process.stdout.write(JSON.stringify(m) + '\n');
let n = 0;
let loaded = false;
let runs = 0;
let lastState = '';
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const m = JSON.parse(line);
  if (m.method === 'initialize')
    return out({ jsonrpc: '2.0', id: m.id, result: { protocolVersion: '2024-11-05', capabilities: { tools: {} }, serverInfo: { name: 'browseros', version: '1' } } });
  if (m.method === 'tools/list')
    return out({ jsonrpc: '2.0', id: m.id, result: { tools: ['tabs', 'tab_groups', 'browser_profiles', 'browser_target', 'windows', 'run'].map((name) => ({ name, description: name, inputSchema: { type: 'object' } })) } });
  if (m.method === 'tools/call') {
    const { name, arguments: args } = m.params;
    fs.appendFileSync(path.join(dir, 'calls.jsonl'), JSON.stringify({ tool: name, args }) + '\n');
    const stateText = fs.readFileSync(path.join(dir, 'state.json'), 'utf8');
    if (stateText !== lastState) { lastState = stateText; runs = 0; }
    const state = JSON.parse(stateText);
    if (name === 'browser_profiles' && args.action === 'load') loaded = true;
    let key = name === 'tabs' || name === 'run' ? name : name + ':' + args.action + (args.groupId && args.action === 'create' ? ':join' : '');
    if (loaded && state[key + ':after']) key += ':after';
    let text = state[key] || '';
    if (key === 'run' && Array.isArray(text)) text = text[Math.min(runs++, text.length - 1)];
    const _meta = { 'com.browseros.neo/session': 'session-' + (++n) };
    if (typeof text === 'object') return out({ jsonrpc: '2.0', id: m.id, result: { content: [], ...text, _meta } });
    return out({ jsonrpc: '2.0', id: m.id, result: { content: [{ type: 'text', text }], isError: text === 'ERROR', _meta } });
  }
});
)JS";

// Connects a registry of its own to the Node script and hands the host its app key, so label() and
// the profile calls work without any browser running.
class BrowserOsHostLabel : public ::testing::Test {
protected:
    McpRegistry registry;
    BrowserOsHost host;
    QString dir;
    // Has a fragment, while the tab lists below carry another one or none: tabs are compared
    // without the part after "#".
    QString address = "http://127.0.0.1:4100/editor/v1#frame";

    void SetUp() override {
        // A skip returns from this SetUp only, so fixtures built on it have to ask IsSkipped()
        // before they go on.
        if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
        dir = home() + "/standin";
        writeFile(dir + "/browseros.js", kBrowserOsTabsStandIn);
        // The stand-in keeps its state beside it, outside what the sandbox lets a server write.
        writeFile(home() + "/.quarnhold/mcp.json",
                  dumpJson(Json{{"mcpServers", {{"browseros", {{"command", toStd(test::nodeProgram())},
                                                              {"args", {toStd(dir + "/browseros.js")}},
                                                              {"sandbox", false}}}}}}));
        // Reads the mcp.json just written, so it must come after it.
        runTask(registry.load());
        host.registry = &registry;
        // Set by hand; finding the app is the business of readyPort(), which the fixture with a
        // browser tests.
        host.appKey = "browseros";
        // Finding no tab takes eight rounds of listing, so a short pause between them keeps such
        // tests quick.
        host._labelPoll = 10ms;
    }
    // Lanes are released before the main client is stopped. googletest calls this after a skipped
    // SetUp too, when there may be no client.
    void TearDown() override {
        for (const char *lane : {"editors", "post", "post:Anna", "post:Ben", "post:Cleo"}) runTask(registry.releaseLane(lane));
        if (McpClientPtr client = registry.clientUnder("browseros")) runTask(client->stop());
    }
    // Replaced whole (written aside, then renamed): the stand-in may be reading it right then.
    void answers(const Json &state) {
        QSaveFile file(dir + "/state.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dumpJson(state));
        // Until commit() the script still reads the old state; a plain overwrite could show it
        // half a file.
        ASSERT_TRUE(file.commit());
    }
    // The log grows through the whole test, so counts include the calls of earlier steps. No file
    // means that no tool was called yet.
    std::vector<Json> calls() const {
        std::vector<Json> out;
        QFile file(dir + "/calls.jsonl");
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty()) out.push_back(parseJson(line));
        return out;
    }
    // Without a url the fixture's address is used. Passing an empty QString is something else: it
    // counts as given, and means that the tab has no address yet.
    std::optional<QString> label(const QString &title, std::optional<QString> groupId = std::nullopt,
                                 std::optional<QString> url = std::nullopt) {
        const std::optional<QString> current = url ? url : std::optional<QString>(address);
        // The address is handed over as a coroutine, as label() asks for it itself while it looks
        // for the tab.
        return runTask(host.label("T1", title, [current]() -> QCoro::Task<std::optional<QString>> { co_return current; },
                                  groupId),
                       30s);
    }
};

// Tabs 3 and 12 show the editor once the fragment is ignored, tab 5 shows another path, and the
// last line is no tab at all. Of the two that fit, the later one is taken: 12.
TEST_F(BrowserOsHostLabel, ANewColouredGroupTakesTheLastTabShowingTheEditor) {
    const QString title = QString(41, u'a');
    answers(Json{{"tabs", "[3] http://127.0.0.1:4100/editor/v1#other  Editor\n  [12] http://127.0.0.1:4100/editor/v1 Again\n"
                          "[5] http://127.0.0.1:4100/editor/v2\nnot a tab line"},
                 {"tab_groups:create", "Created group [0123456789ABCDEF0a] with 1 tab"}});
    EXPECT_EQ(label(title), "0123456789ABCDEF0a");
    const std::vector<Json> made = calls();
    // A new group costs three calls: list the tabs, create the group, give it its colour.
    ASSERT_EQ(made.size(), 3u);
    // The first call has no session to send yet.
    EXPECT_EQ(unordered(made[0]), unordered(Json{{"tool", "tabs"}, {"args", {{"action", "list"}, {"agentName", "quarnhold-editors"}}}}));
    // Each answer hands out a session that the next call must carry: session-1 from the listing
    // goes into this one. The title of 41 characters becomes 39 plus an ellipsis, 40 in all.
    EXPECT_EQ(unordered(made[1]["args"]), unordered(Json{{"action", "create"}, {"agentName", "quarnhold-editors"}, {"session", "session-1"},
                                     {"pages", {12}}, {"title", toStd(QString(39, u'a') + QChar(0x2026))}}));
    // The group's id is cut out of the answer's sentence. The colour comes from the full title,
    // not from the shortened one.
    EXPECT_EQ(unordered(made[2]["args"]), unordered(Json{{"action", "update"}, {"agentName", "quarnhold-editors"}, {"session", "session-2"},
                                     {"groupId", "0123456789ABCDEF0a"}, {"color", toStd(BrowserOsHost::colorFor(title))}}));
    // The session of the last answer stays on the host for its next label.
    EXPECT_EQ(host.session, "session-3");

    // Forty characters stay whole; a created answer without a long id leaves the tab ungrouped.
    answers(Json{{"tabs", "[3] http://127.0.0.1:4100/editor/v1"}, {"tab_groups:create", "Created group [abc123]"}});
    // "abc123" is too short to be taken for a group id. No id means nothing to colour either, so
    // the create call is the last one.
    EXPECT_EQ(label(QString(40, u'b')), std::nullopt);
    EXPECT_EQ(calls().back()["args"]["title"], toStd(QString(40, u'b')));
}

// Joining uses the same "create" action as a new group, with groupId added; the script tells the
// two apart by that field.
TEST_F(BrowserOsHostLabel, AnExistingGroupIsJoinedUnlessItRefuses) {
    answers(Json{{"tabs", "[4] http://127.0.0.1:4100/editor/v1"}, {"tab_groups:create:join", "Added 1 tab to the group"}});
    EXPECT_EQ(label("Music · Anna", "g-old"), "g-old");
    EXPECT_EQ(calls().back()["args"]["groupId"], "g-old");
    // Listing and joining only: a group that exists keeps its colour, so no update follows.
    EXPECT_EQ(calls().size(), 2u);

    // The refusal comes as ordinary text, not as a tool error, so it has to be recognised by its
    // words. A new group is then made and coloured.
    answers(Json{{"tabs", "[4] http://127.0.0.1:4100/editor/v1"},
                 {"tab_groups:create:join", "Grouping failed: no group g-old"},
                 {"tab_groups:create", "Created [fedcba9876543210]"}});
    // The caller gets the id of the new group, so it can drop the old one.
    EXPECT_EQ(label("Music · Anna", "g-old"), "fedcba9876543210");
    EXPECT_EQ(calls().back()["args"]["color"], "pink");
}

TEST_F(BrowserOsHostLabel, NothingIsGroupedWhenTheTabCannotBeFoundOrAToolRefuses) {
    // The tab may still be loading, so an address not found is looked for again, up to eight
    // times.
    answers(Json{{"tabs", "[4] http://127.0.0.1:4100/elsewhere"}});
    EXPECT_EQ(label("Editor"), std::nullopt);
    EXPECT_EQ(calls().size(), 8u);  // eight rounds of listing, then none

    // No address yet: nothing to list.
    EXPECT_EQ(label("Editor", std::nullopt, QString()), std::nullopt);
    // The count is unchanged: with an empty address not even the listing is asked for.
    EXPECT_EQ(calls().size(), 8u);

    // The script marks this text as a tool error, which must not be tried again as a tab not yet
    // listed is.
    answers(Json{{"tabs", "ERROR"}});
    EXPECT_EQ(label("Editor"), std::nullopt);
    EXPECT_EQ(calls().size(), 9u);  // a refused tool ends it at once

    // A blank title, or no BrowserOS app found yet: no tool is called at all.
    EXPECT_EQ(label("   "), std::nullopt);
    host.appKey.reset();
    EXPECT_EQ(label("Editor"), std::nullopt);
    EXPECT_EQ(calls().size(), 9u);
}


// Each expected match names the clashing profiles first and the chosen one second; at most one of
// them is filled, and neither when nothing fits.
TEST(BrowserOsHostProfiles, TheAvatarsProfileIsItsNameThenItsNormalFormThenItsId) {
    using Match = BrowserOsHost::ProfileMatch;
    const struct {
        const char *avatar;
        QStringList profiles;
        const char *avatarId;
        QStringList others;
        Match match;
    } cases[] = {
        {"Anna", {"Anna", "anna"}, "", {}, {{}, "Anna"}},
        {"anna", {"Anna", "ANNA", " Anna "}, "", {}, {{"Anna", "ANNA"}, std::nullopt}},
        {"Anna", {"Avatar Anna", "Ben"}, "", {}, {{}, "Avatar Anna"}},
        {"Avatar Anna", {"Anna"}, "", {}, {{}, "Anna"}},
        {"Anna", {"Anna!", "Ben"}, "", {}, {{}, "Anna!"}},
        {"Anna", {"  anna  "}, "", {}, {{}, "anna"}},
        {"Zoë-Maria", {"zoë maria"}, "", {}, {{}, "zoë maria"}},
        {"Anna", {"Ben", "av_1"}, "AV-1", {"Ben"}, {{}, "av_1"}},
        {"Anna", {"Ben"}, "ben", {"Ben"}, {{}, std::nullopt}},          // the id is another avatar's name
        {"Anna", {"Anna", "a1"}, "a1", {}, {{}, "Anna"}},              // a name key wins over the id
        {"Anna", {"Bob", "", "  "}, "", {}, {{}, std::nullopt}},
        {"", {"Default", "Anna"}, "", {}, {{}, std::nullopt}},
    };
    // An exact name beats a clash: "Anna" takes "Anna" although "anna" is there too. For "anna"
    // among "Anna", "ANNA" and " Anna " nothing is exact, so it is a clash, and it names two
    // profiles, because the third is the first once trimmed.
    for (const auto &c : cases)
        EXPECT_EQ(BrowserOsHost::matchProfile(QString::fromUtf8(c.avatar), c.profiles, c.avatarId, c.others), c.match)
            << c.avatar << " / " << c.profiles.join(",").toStdString();

    // The bare 3 in the list is no profile and is dropped, which leaves one entry.
    const Json structured{{"ok", true}, {"result", {{"structuredContent", {{"profiles", Json::array({Json{{"name", "A"}}, 3})}}}}}};
    ASSERT_EQ(BrowserOsHost::_profilesOf(structured).size(), 1);
    // Without structured content the texts are searched: the first is no JSON, the second has no
    // profiles, the third is used.
    const Json texts{{"result", {{"content", Json::array({Json{{"text", "Profiles:"}}, Json{{"text", R"({"x":1})"}},
                                                          Json{{"text", R"({"profiles":[{"name":"B"}]})"}}})}}}};
    ASSERT_EQ(BrowserOsHost::_profilesOf(texts).size(), 1);
    EXPECT_EQ(json::text(BrowserOsHost::_profilesOf(texts).at(0), "name"), "B");
    // Text that cannot be read gives an empty list, not an exception.
    EXPECT_TRUE(BrowserOsHost::_profilesOf(Json{{"result", {{"content", Json::array({Json{{"text", "not json"}}})}}}}).isEmpty());
}

TEST_F(BrowserOsHostLabel, AnAvatarsProfileIsLoadedWhenClosedAndItsContextKept) {
    // The tool gives its list as JSON inside a text, so the Json is dumped to a string before it
    // goes into the state.
    const auto list = [](const Json &profiles) { return toStd(QString::fromUtf8(dumpJson(Json{{"profiles", profiles}}))); };
    // Three profiles resemble Anna, but one bears exactly her name, so the name "Anna" is no clash
    // here.
    const Json closed = Json::array({Json{{"name", "Person"}, {"directory", "Default"}, {"loaded", true}, {"browserContextId", "CTX-D"}},
                                     Json{{"name", "Anna"}, {"directory", "Profile 2"}, {"loaded", false}},
                                     Json{{"name", "ANNA!"}, {"directory", "Profile 4"}, {"loaded", false}},
                                     Json{{"name", "anna"}, {"directory", "Profile 5"}, {"loaded", false}}});
    Json open = closed;
    open[1]["loaded"] = true;
    // The blanks around the id must not reach the caller, who would then name a context that does
    // not exist.
    open[1]["browserContextId"] = " CTX-A ";
    // The script answers from the ":after" key once a load was called, so the context appears only
    // if the host really loads the profile and lists again.
    answers(Json{{"browser_profiles:list", list(closed)}, {"browser_profiles:list:after", list(open)}});
    EXPECT_EQ(runTask(host.profileContextFor("Anna"), 30s), "CTX-A");
    std::vector<Json> made = calls();
    // List, load, list: the first list shows the profile closed and without a context.
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[1]["args"]["action"], "load");
    EXPECT_EQ(made[1]["args"]["name"], "Anna");
    // Kept for two minutes: no tool is called again.
    EXPECT_EQ(runTask(host.profileContextFor(" anna ")), "CTX-A");
    // " anna " is served from the entry kept for "Anna", so the key is the trimmed name in small
    // letters.
    EXPECT_EQ(calls().size(), 3u);

    // No avatar: the default profile. Anna, ANNA! and anna clash for "Anna!!": none, and not the default.
    EXPECT_EQ(runTask(host.profileContextFor("")), "CTX-D");
    // No profile is spelled "Anna!!", and in normal form three fit alike. Guessing, or falling
    // back to the default profile, could open pages under someone else's sign-in.
    EXPECT_EQ(runTask(host.profileContextFor("Anna!!")), std::nullopt);
    // A failed search must not be kept, or renaming a profile would help only after the kept entry
    // ran out.
    EXPECT_FALSE(host.profileContexts.count("anna!!"));
}

TEST_F(BrowserOsHostLabel, AProfileThatGivesNoContextIsNotKept) {
    const Json profiles = Json::array({Json{{"name", "Ben"}, {"directory", "Profile 3"}, {"loaded", false}}});
    // There is no ":after" state here, so the list still shows Ben closed after the load.
    answers(Json{{"browser_profiles:list", toStd(QString::fromUtf8(dumpJson(Json{{"profiles", profiles}})))}});
    EXPECT_EQ(runTask(host.profileContextFor("Ben"), 30s), std::nullopt);
    EXPECT_FALSE(host.profileContexts.count("ben"));
    // Nobody matches and there is no default profile.
    EXPECT_EQ(runTask(host.profileContextFor("Cleo"), 30s), std::nullopt);
    const std::vector<Json> made = calls();
    // Cleo's search is the fourth call: Ben's failure was not kept, nor does Cleo's search load a
    // profile when none fits.
    ASSERT_EQ(made.size(), 4u);  // list, load, list; list
    EXPECT_EQ(made[3]["args"]["action"], "list");
}

// A real headless Chromium stands in for BrowserOS's DevTools port, named by its config.json.
class BrowserOsHostReady : public BrowserOsHostLabel {
protected:
    // Started by the tests that need it, through startChromium(); the others run with a configured
    // port nobody answers on.
    QProcess chromium;
    // Until the browser runs, the configured port is one nothing answers on; the browser then
    // picks its own, so no other test's server can be holding it.
    test::ReservedPort idle;
    // Taken from the reserved port at first, so it must be declared after it; startChromium()
    // replaces it with the port the browser took.
    int port = idle.number();

    void SetUp() override {
        BrowserOsHostLabel::SetUp();
        // Goes no further after a skip, since the registry and its files were then not set up.
        if (IsSkipped()) return;
        // Undoes what the base fixture set, so that readyPort() has to find the app by itself.
        host.appKey.reset();
        host._flagsPoll = 150ms;
        writeFile(browserOsConfig(), dumpJson(Json{{"ports", {{"cdp", port}}}}));
    }
    void TearDown() override {
        // The browser goes first, while the temporary home that holds its profile folder is still
        // there.
        stopChromium();
        BrowserOsHostLabel::TearDown();
    }
    // keepRunning adds the switches that stop Chromium from slowing pages out of sight.
    // readyPort() accepts the browser with them and refuses it without.
    void startChromium(bool keepRunning) {
        const QString program = AgentChrome::findBrowserProgram();
        // Skips from inside a helper, so callers have to check IsSkipped() and return themselves.
        if (program.isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed";
        // Port 0 lets the browser choose a free port, which it then writes into its data folder.
        QStringList args{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                         "--remote-debugging-port=0", "--user-data-dir=" + home() + "/chromium", "about:blank"};
        if (keepRunning)
            args << "--disable-background-timer-throttling" << "--disable-renderer-backgrounding"
                 << "--disable-backgrounding-occluded-windows";
        // A file left by an earlier start would give the old port before the new browser has
        // written its own.
        QFile::remove(home() + "/chromium/DevToolsActivePort");
        chromium.start(program, args);
        ASSERT_TRUE(chromium.waitForStarted());
        // The browser writes the port it took once its DevTools listen; a loaded machine may take long.
        QFile active(home() + "/chromium/DevToolsActivePort");
        // Opened anew in each round: the file may not be there yet, or be there without its first
        // line finished, and then the number does not parse.
        ASSERT_TRUE(test::waitUntil([&] {
            if (!active.open(QIODevice::ReadOnly)) return false;
            bool ok = false;
            const int taken = active.readLine().trimmed().toInt(&ok);
            active.close();
            if (ok && taken > 0) port = taken;
            return ok && taken > 0;
        }, 60s)) << "the browser never opened its DevTools";
        // BrowserOS's configuration now names the port taken; until here it named the idle one.
        writeFile(browserOsConfig(), dumpJson(Json{{"ports", {{"cdp", port}}}}));
        // Makes sure that DevTools answers on that port before a test relies on it.
        ASSERT_TRUE(runTask(BrowserOsHost::_versionSocket(port)));
    }
    // Asks politely and waits 10 s before it kills. Calling it without a running browser does
    // nothing, so tests may stop the browser themselves and TearDown may do so again.
    void stopChromium() {
        if (chromium.state() == QProcess::NotRunning) return;
        chromium.terminate();
        if (!chromium.waitForFinished(10000)) chromium.kill();
        chromium.waitForFinished(5000);
    }
    int versionPages() {
        int count = 0;
        if (auto targets = runTask(platform::browser::DevTools(port).list()))
            for (const auto &t : *targets) count += t.url.startsWith("chrome://version") ? 1 : 0;
        return count;
    }
};

TEST_F(BrowserOsHostReady, ABrowserWithTheKeepRunningFlagsTakesEditorsAndTheAnswerIsKept) {
    startChromium(true);
    if (IsSkipped()) return;
    const Json apps = runTask(registry.advertisedApps());
    // The registry has to advertise the app under this name, or readyPort() would not look at the
    // browser at all.
    ASSERT_EQ(preferredBrowserApp(apps), "browseros") << dumpJson(apps).constData();
    EXPECT_EQ(runTask(host.readyPort(), 30s), port);
    EXPECT_EQ(host.appKey, "browseros");
    EXPECT_TRUE(test::waitUntil([&] { return versionPages() == 0; }, 5s));  // the version page is closed again
    // The verdict is kept under the DevTools socket address. That address is new for each launch,
    // so a restarted browser is judged again.
    ASSERT_EQ(host.keepAliveBySocket.size(), 1u);
    EXPECT_TRUE(host.keepAliveBySocket.begin()->second);
    EXPECT_EQ(runTask(BrowserOsHost::cdpSocket()), host.keepAliveBySocket.begin()->first);

    // Within 20 s the answer stands even when BrowserOS went away; after that it is looked at again.
    stopChromium();
    // The browser is gone, but the last check is still fresh and its answer is given without
    // asking anyone.
    EXPECT_EQ(runTask(host.readyPort()), port);
    // An empty time stamp makes the last check look long past, which spares the test the wait of
    // 20 s.
    host.checkedAt = platform::Timestamp();
    EXPECT_EQ(runTask(host.readyPort(), 30s), std::nullopt);
    EXPECT_EQ(host.appKey, "browseros");  // kept
    // The inner catch compares the words and throws on, so both the message and the fact that
    // something was thrown are checked.
    EXPECT_THROW(
        {
            try {
                runTask(BrowserOsHost::_cdp(port, "Target.getTargets", Json::object()));
            } catch (const std::exception &e) {
                EXPECT_STREQ(e.what(), "BrowserOS disconnected");
                throw;
            }
        },
        std::exception);
}

TEST_F(BrowserOsHostReady, WithoutTheFlagsEditorsStayInOurOwnBrowserUntilTheNextLaunch) {
    startChromium(false);
    if (IsSkipped()) return;
    // Two callers after the cache ran out share one check.
    auto first = host.readyPort();
    // QCoro tasks start when they are called, so this second check begins while the first is still
    // under way.
    auto second = host.readyPort();
    EXPECT_EQ(runTask(std::move(first), 30s), std::nullopt);
    EXPECT_EQ(runTask(std::move(second), 30s), std::nullopt);
    // One entry for two callers shows that they did not open a version page each.
    ASSERT_EQ(host.keepAliveBySocket.size(), 1u);
    EXPECT_FALSE(host.keepAliveBySocket.begin()->second);
    EXPECT_TRUE(test::waitUntil([&] { return versionPages() == 0; }, 5s));

    // The verdict is kept for this launch: a recheck opens no version page.
    host.checkedAt = platform::Timestamp();
    // The browser is asked again, but the verdict on its switches is found under its socket, so
    // the answer comes without a new page.
    EXPECT_EQ(runTask(host.readyPort(), 30s), std::nullopt);
    EXPECT_EQ(host.keepAliveBySocket.size(), 1u);

    // An error reply names the method.
    try {
        // Closing a target that does not exist makes DevTools answer with an error, which _cdp()
        // turns into an exception beginning with the method's name.
        runTask(BrowserOsHost::_cdp(port, "Target.closeTarget", Json{{"targetId", "nope"}}));
        ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Target.closeTarget: ")) << e.what();
    }
    // Here a failure gives an empty text, unlike _cdp(), which throws.
    EXPECT_EQ(runTask(BrowserOsHost::_evaluateIn(port, "not-a-target", "1+1")), "");
}

TEST_F(BrowserOsHostReady, NotOnInPluginsMeansNotReady) {
    startChromium(true);
    if (IsSkipped()) return;
    // The fixture's registry loaded its entry earlier; the local one reads this empty file, so the
    // host finds no app although a fitting browser is running.
    writeFile(home() + "/.quarnhold/mcp.json", R"({"mcpServers":{}})");
    McpRegistry none;
    runTask(none.load());
    host.registry = &none;
    EXPECT_EQ(runTask(host.readyPort(), 30s), std::nullopt);
    // No app was found, so none is noted; a leftover key would make label() call tools.
    EXPECT_EQ(host.appKey, std::nullopt);
    EXPECT_TRUE(host.keepAliveBySocket.empty());  // BrowserOS was never looked at
}


// Editors opened in BrowserOS: the first of an episode behind, out of sight, in a new group;
// the next one of the same group beside it, in that group, brought forward.
class BrowserOsHostEditors : public BrowserOsHostReady {
protected:
    test::FakeServer site;
    // Built from the site's address, so it stands after the site; the override ends together with
    // the fixture.
    EnvConfig::ScopedOverride origin{std::nullopt, site.baseUrl().toString()};
    const QString web = site.baseUrl().toString();
    // Not started. It gets BrowserOS's port instead, so editors should open there.
    AgentChrome chrome;
    // The tests look at the shared host because it is the one ensureEditorTab() works through, not
    // the fixture's own.
    BrowserOsHost &shared = BrowserOsHost::instance();

    void SetUp() override {
        BrowserOsHostReady::SetUp();
        if (IsSkipped()) return;
        const QByteArray page = "<!doctype html><title>Editor</title><p>editor</p>";
        // One page for all three paths: what matters is where a tab opens, not what it shows.
        for (const char *path : {"/", "/ai/board", "/ai/image"}) site.on("GET", path).reply(test::FakeReply::text(200, page, "text/html"));
        // Must run before the port is copied into the function below, since it changes the port.
        startChromium(true);
        if (IsSkipped()) return;
        // The agent's own browser is not running.
        chrome.browserOsPort = [p = port]() -> QCoro::Task<std::optional<int>> { co_return p; };
        shared.registry = &registry;
        shared.appKey = "browseros";
        shared._labelPoll = 50ms;
    }
    void TearDown() override {
        // The registry pointed to dies with the fixture, while the shared host lives on.
        shared.registry = nullptr;
        shared.appKey.reset();
        shared.session.reset();
        BrowserOsHostReady::TearDown();
    }
    // Opens an editor as the app does. The identity names the document, the group title its
    // episode.
    Json ensure(const QString &address, const QString &identity, const QString &groupTitle) {
        AgentChrome::EditorTabRequest request;
        request.address = address;
        request.identity = identity;
        request.groupTitle = groupTitle;
        return runTask(chrome.ensureEditorTab(request), 60s);
    }
    // The page the tab was opened from ("" for one the browser opened by itself).
    QString openerOf(const QString &id) {
        // A DevTools target knows the page that opened it, which is how the tests tell a tab
        // opened beside another from one opened alone.
        const Json info = runTask(BrowserOsHost::_cdp(port, "Target.getTargetInfo", Json{{"targetId", toStd(id)}}));
        return json::text(json::path(info, {"targetInfo", "openerId"}));
    }
};

TEST_F(BrowserOsHostEditors, AnEpisodesEditorsShareOneLabelledWindow) {
    // The listing gives page number 21 for the board's address; grouping needs this number, not
    // the DevTools id.
    answers(Json{{"tabs", toStd("[21] " + web + "/ai/board?board=b1 Board")},
                 {"tab_groups:create", "Created group [00112233445566778899]"}});
    const Json board = ensure(web + "/ai/board?board=b1", "u:doc:board:b1", " Board · Anna ");
    ASSERT_TRUE(json::isTrue(board, "ok")) << board.dump();
    EXPECT_EQ(board["browser"], "browseros");
    const QString boardId = json::text(board, "browser_tab_id");
    // The blanks around the group title are gone before the colour is worked out; the memory entry
    // below shows the trimmed title too.
    EXPECT_EQ(calls().back()["args"]["color"], toStd(BrowserOsHost::colorFor("Board · Anna")));
    // The memory is kept in a file for this host and port, and is read here straight from the
    // disk.
    const Json memory = readHostJson(AgentChrome::_memoryFile(EditorHost{port, {}}));
    // The key joins the identity, "::" and the address, with the "#" that the tool puts at its
    // end.
    const Json &entry = memory[toStd("u:doc:board:b1::" + web + "/ai/board?board=b1#")];
    EXPECT_EQ(entry["group"], "Board · Anna") << memory.dump();
    EXPECT_EQ(entry["groupId"], "00112233445566778899");

    // The next editor of the group opens beside the first and joins its group.
    answers(Json{{"tabs", toStd("[21] " + web + "/ai/board?board=b1\n[22] " + web + "/ai/image?i=1")},
                 {"tab_groups:create:join", "Added tab 22"}});
    // The same trimmed title finds the remembered group, so this editor joins it and makes no
    // second one.
    const Json image = ensure(web + "/ai/image?i=1", "u:doc:image:i1", "Board · Anna");
    ASSERT_TRUE(json::isTrue(image, "ok")) << image.dump();
    const QString imageId = json::text(image, "browser_tab_id");
    EXPECT_NE(imageId, boardId);
    const Json joined = calls().back()["args"];
    EXPECT_EQ(joined["action"], "create");
    // Page 22 is the image editor; the board's page 21 is in the group already and is not sent
    // again.
    EXPECT_EQ(joined["pages"], Json::array({22}));
    EXPECT_EQ(joined["groupId"], "00112233445566778899");
    EXPECT_EQ(image["url"], toStd(web + "/ai/image?i=1#"));
    // Opened from the board's page, so the browser puts it into the same window. The board itself
    // was opened by nobody.
    EXPECT_EQ(openerOf(imageId), boardId);
    EXPECT_EQ(openerOf(boardId), "");

    // Another episode opens behind, on its own.
    answers(Json{{"tabs", toStd("[30] " + web + "/ai/board?board=b2")}, {"tab_groups:create", "Created [aaaaaaaaaaaaaaaa01]"}});
    const Json other = ensure(web + "/ai/board?board=b2", "u:doc:board:b2", "Music · Ben");
    ASSERT_TRUE(json::isTrue(other, "ok")) << other.dump();
    // A title not seen before has no tab to open beside, so no opener is expected, just as for the
    // first board.
    EXPECT_EQ(openerOf(json::text(other, "browser_tab_id")), "");
    EXPECT_EQ(other["url"], toStd(web + "/ai/board?board=b2#"));
    // Same path but another board: the open tab of b1 must not be taken for it.
    EXPECT_EQ(other["reused"], false);
}


// The process's registry read again from an empty configuration, so that later tests start
// with no app of ours.
void forgetGlobalApps() {
    // Has to go before the load, which would otherwise read the old apps again.
    QFile::remove(home() + "/.quarnhold/mcp.json");
    runTask(McpRegistry::instance().load());
}

// Gives the list as the tool's text. The profiles are named "Profile 1", "Profile 2" and so on by
// folder, with no default one and no contexts, so these tests turn on names alone.
std::string profileList(const QStringList &names) {
    Json profiles = Json::array();
    int n = 1;
    for (const QString &name : names)
        profiles.push_back(Json{{"name", toStd(name)}, {"directory", toStd(QStringLiteral("Profile %1").arg(n++))}});
    return toStd(QString::fromUtf8(dumpJson(Json{{"profiles", profiles}})));
}

// Shortens calls to "tool:action" in the order they were made. "from" leaves out the calls already
// checked, as the log runs through the whole test.
QStringList toolsOf(const std::vector<Json> &made, size_t from = 0) {
    QStringList out;
    for (size_t i = from; i < made.size(); ++i) {
        const QString action = json::text(made[i]["args"], "action");
        out << json::text(made[i], "tool") + (action.isEmpty() ? QString() : ":" + action);
    }
    return out;
}

TEST(BrowserOsHostWindows, AWindowIsNamedByNumberAndTheClashNamesBothProfiles) {
    // A window is recognised by the word, one space, its number, a space and a bracket. "Windows 3
    // (x)" and "Window 3(x)" miss one of these; the text may come bare or inside content items.
    const struct {
        Json result;
        bool window;
    } cases[] = {
        {"Window 3 (focused)", true},
        {Json{{"content", Json::array({Json{{"text", "Open: Window 12 (2 tabs)"}}})}}, true},
        {"Window  (none)", false},
        {"Windows 3 (x)", false},
        {"Window 3(x)", false},
        {Json(), false},
    };
    for (const auto &c : cases) EXPECT_EQ(BrowserOsHost::listsAWindow(c.result), c.window) << c.result.dump();
    EXPECT_EQ(BrowserOsHost::profileClashMessage("Anna", {"Anna!", "anna"}),
              "Two BrowserOS profiles look like Anna's: \"Anna!\" and \"anna\". Nothing was done from either, or from "
              "your own profile. Rename one in BrowserOS so only one is named after Anna, then try again.");
}

TEST_F(BrowserOsHostLabel, TheProfileListIsKeptFiveSecondsAndARefusalKeepsTheOldOne) {
    answers(Json{{"browser_profiles:list", profileList({"Anna", "Ben"})}});
    // value_or turns a refusal into a failed size check, where reading the empty optional would be
    // undefined.
    ASSERT_EQ(runTask(host.profiles(), 30s).value_or(QList<Json>()).size(), 2);
    EXPECT_EQ(runTask(host.profiles())->size(), 2);
    EXPECT_EQ(calls().size(), 1u);  // the kept list served
    answers(Json{{"browser_profiles:list", "ERROR"}});
    // Asking afresh skips the kept list. The refusal is reported as nothing known, yet the old
    // list stays for callers who do not insist on a fresh one.
    EXPECT_EQ(runTask(host.profiles(/*fresh=*/true), 30s), std::nullopt);
    ASSERT_TRUE(host.keptProfiles);
    EXPECT_EQ(host.keptProfiles->size(), 2);
    // Once the kept list is old, nothing is known: no profile is guessed.
    host.keptProfilesAt = platform::Timestamp();
    // The kept list is too old to use and the tool still refuses. "known" being false says just
    // that, which is not the same as an avatar without a profile.
    const BrowserOsHost::ProfileName unknown = runTask(host.profileNameFor("Anna", ""), 30s);
    EXPECT_FALSE(unknown.known);
    EXPECT_EQ(unknown.name, std::nullopt);

    answers(Json{{"browser_profiles:list", profileList({"Anna", "ben", "Ben!"})}});
    // Replaces the app's list of avatars, so the rule about other avatars' names can be tried with
    // two fixed names.
    host.setAvatarNamesForTesting([]() -> QCoro::Task<QStringList> { co_return QStringList{"Anna", "Ben"}; });
    // No profile is called Cleo, and her id "anna" would fit Anna's profile. Anna is an avatar
    // herself, so Cleo gets none.
    const BrowserOsHost::ProfileName anna = runTask(host.profileNameFor("Cleo", "anna"), 30s);
    EXPECT_TRUE(anna.known);
    EXPECT_EQ(anna.name, std::nullopt);  // the id is another avatar's name
    // "ben" and "Ben!" have the same normal form and neither is spelled "Ben", so both are named
    // and none is chosen.
    EXPECT_EQ(runTask(host.profileNameFor("Ben", "b1"), 30s).clash, (QStringList{"ben", "Ben!"}));
}

TEST_F(BrowserOsHostLabel, ALaneIsBoundToTheAvatarsProfileOnlyWhenItIsSure) {
    host.setAvatarNamesForTesting([]() -> QCoro::Task<QStringList> { co_return QStringList{"Anna", "Ben"}; });
    // The window list is plain text here; "No windows" names none, so binding has to make one.
    Json state{{"browser_profiles:list", profileList({"Person", "Avatar Anna", "ben", "Ben!"})},
               {"browser_target:set", "Target set"},
               {"windows:list", "No windows"},
               {"windows:create", "Window 7 (new)"}};
    answers(state);
    using Binding = BrowserOsHost::LaneBinding;
    // Compares both halves of a binding: bound or not, and the reason when it was refused.
    const auto same = [](const Binding &a, const Binding &b) { return a.bound == b.bound && a.refusal == b.refusal; };
    // Nothing to bind: BrowserOS is not asked.
    EXPECT_TRUE(same(runTask(host.bindLaneToAvatar("", "Anna", "a1")), Binding{}));
    EXPECT_TRUE(same(runTask(host.bindLaneToAvatar("post:x", " ", "  ")), Binding{}));
    // Without a lane, or with neither name nor id, the answer is ready before any tool is called.
    EXPECT_TRUE(calls().empty());

    EXPECT_TRUE(same(runTask(host.bindLaneToAvatar("post:Anna", "Anna", "a1"), 30s), Binding{true, std::nullopt}));
    std::vector<Json> made = calls();
    // The target is set before the profile is loaded, and a window is made last, when the list
    // shows none. A window made sooner could belong to another profile.
    EXPECT_EQ(toolsOf(made), (QStringList{"browser_profiles:list", "browser_target:set", "browser_profiles:load",
                                          "windows:list", "windows:create"}));
    // BrowserOS is given its own name for the profile, not the avatar's.
    EXPECT_EQ(made[1]["args"]["name"], "Avatar Anna");
    // The lane has a client of its own, so its target does not change what other lanes act on.
    EXPECT_TRUE(registry.clientUnder("browseros#post:Anna"));

    // A window already open: none is made; the list is read afresh every time.
    state["windows:list"] = "Window 3 (2 tabs)";
    answers(state);
    EXPECT_TRUE(same(runTask(host.bindLaneToAvatar("post:Anna", "Anna", "a1"), 30s), Binding{true, std::nullopt}));
    // Counted from the calls made before. The list comes again although it was read moments ago:
    // binding asks for a fresh one.
    EXPECT_EQ(toolsOf(calls(), made.size()),
              (QStringList{"browser_profiles:list", "browser_target:set", "browser_profiles:load", "windows:list"}));

    // Two fitting profiles, no profile at all, a refused switch.
    made = calls();
    // Two fitting profiles are a refusal with words for the person; an avatar without any profile
    // is simply not bound, with no refusal.
    EXPECT_TRUE(same(runTask(host.bindLaneToAvatar("post:Ben", "Ben", "b1"), 30s),
                     Binding{false, BrowserOsHost::profileClashMessage("Ben", {"ben", "Ben!"})}));
    EXPECT_TRUE(same(runTask(host.bindLaneToAvatar("post:Cleo", "Cleo", "c1"), 30s), Binding{}));
    // One listing for each of the two avatars and nothing after it: no target was changed in
    // either case.
    EXPECT_EQ(toolsOf(calls(), made.size()), (QStringList{"browser_profiles:list", "browser_profiles:list"}));
    state["browser_target:set"] = "ERROR";
    answers(state);
    EXPECT_TRUE(same(runTask(host.bindLaneToAvatar("post:Anna", "Anna", "a1"), 30s),
                     Binding{false, QString("BrowserOS would not switch to the profile \"Avatar Anna\", so this was not "
                                            "done from another profile. Open BrowserOS, then try again.")}));
    // After the refused switch nothing was loaded and no window looked for, so no page could open
    // under the wrong profile.
    EXPECT_EQ(toolsOf(calls()).back(), "browser_target:set");
}

TEST_F(BrowserOsHostLabel, TheCardSeesPlainProfileNamesAndAddsNoProfileItCannotMake) {
    // The card's functions are static and reach the shared host, so that host is given the
    // fixture's registry for this test.
    BrowserOsHost &shared = BrowserOsHost::instance();
    shared.registry = &registry;
    shared.keptProfiles.reset();
    // Its destructor runs on every way out of the test, so the shared host is not left pointing at
    // a registry that is gone.
    struct Restore {
        BrowserOsHost &h;
        ~Restore() {
            h.registry = nullptr;
            h.keptProfiles.reset();
        }
    } restore{shared};

    // " Vad " and "vad" are one name once trimmed and in small letters, and the blank one is
    // dropped, so four entries give two names.
    answers(Json{{"browser_profiles:list", profileList({" Vad ", "vad", "  ", "Anna"})}});
    EXPECT_EQ(runTask(BrowserOsProfiles::names(), 30s), (QSet<QString>{"vad", "anna"}));
    EXPECT_EQ(BrowserOsProfiles::match("Avatar Vad", {"vad", "anna"}).name, "vad");
    const size_t asked = calls().size();
    EXPECT_EQ(runTask(BrowserOsProfiles::create("   ")), (Json{{"ok", false}, {"error", "The avatar has no name."}}));
    // The profile exists under other capitals, so nothing is made and the answer counts as
    // success.
    EXPECT_EQ(runTask(BrowserOsProfiles::create("ANNA")), (Json{{"ok", true}, {"renamed", true}, {"existed", true}}));
    EXPECT_EQ(calls().size(), asked);  // the kept list served both
    // Cleo has no profile, so one would have to be added, but no BrowserOS is found in the test's
    // home. The message gives the trimmed name for the person to use.
    EXPECT_EQ(json::text(runTask(BrowserOsProfiles::create(" Cleo ")), "error"),
              "Quarnhold could not find BrowserOS on this computer to add a profile. In BrowserOS, add a profile "
              "yourself and name it \"Cleo\".");

    // Dropped so that the next call reads the new state and not the list kept from before.
    shared.keptProfiles.reset();
    answers(Json{{"browser_profiles:list", profileList({"Ben", "Ben!"})}});
    // The profile names appear in small letters here, as the card knows them in that form only.
    EXPECT_EQ(json::text(runTask(BrowserOsProfiles::create("Ben"), 30s), "error"),
              BrowserOsHost::profileClashMessage("Ben", {"ben", "ben!"}));
    shared.keptProfiles.reset();
    answers(Json{{"browser_profiles:list", "ERROR"}});
    // A refusal must stay apart from an empty set, which would tell the card that there are no
    // profiles.
    EXPECT_EQ(runTask(BrowserOsProfiles::names(), 30s), std::nullopt);
}

TEST(SocialPostProfiles, APostIsNeverSentFromAProfileThatMightNotBeTheAvatars) {
    using Choice = SocialPostBrowser::ProfileChoice;
    const QString unknown = "BrowserOS did not say which profiles it has, so this post for Anna was not sent from "
                            "another profile. Check BrowserOS is open, then try again.";
    // No list at all means BrowserOS did not say; an empty list means it said there are none. Only
    // the first is refused, and only for a post that has an avatar.
    const struct {
        const char *avatar;
        std::optional<QStringList> profiles;
        const char *avatarId;
        QStringList own;
        Choice choice;
    } cases[] = {
        {"  ", std::nullopt, "", {}, {}},
        {" Anna ", std::nullopt, "a1", {}, {std::nullopt, unknown}},
        {"Anna", QStringList{"Anna!", "anna"}, "", {}, {std::nullopt, BrowserOsHost::profileClashMessage("Anna", {"Anna!", "anna"})}},
        {"Anna", QStringList{"Ben"}, "", {}, {}},
        {"Anna", QStringList{}, "", {}, {}},
        {"Anna", QStringList{"Avatar Anna", "Ben"}, "", {}, {"Avatar Anna", std::nullopt}},
        {"Cleo", QStringList{"ben"}, "ben", {"Ben", "Cleo"}, {}},
        {"Cleo", QStringList{"c-7"}, "C 7", {"Ben", "Cleo"}, {"c-7", std::nullopt}},
    };
    // Both fields are compared. The id "C 7" finds "c-7" by normal form, while "ben" is not used
    // for Cleo because Ben is one of the person's own avatars.
    for (const auto &c : cases) {
        const Choice got = SocialPostBrowser::postingProfile(c.avatar, c.profiles, c.avatarId, c.own);
        EXPECT_EQ(got.profile, c.choice.profile) << c.avatar;
        EXPECT_EQ(got.refusal, c.choice.refusal) << c.avatar;
    }
}

// The posting side over the process's own MCP registry, with the stand-in as its BrowserOS.
class SocialPostProfileLane : public BrowserOsHostLabel {
protected:
    SocialPostBrowser &browser = SocialPostBrowser::instance();
    BrowserOsHost &shared = BrowserOsHost::instance();
    // Copied when the fixture is made, before any test can replace the functions; TearDown puts
    // the copies back.
    SocialPostBrowser::SessionStore savedSessions = browser.sessions;
    SocialPostBrowser::AccountPages savedPages = browser.accountPages;

    void SetUp() override {
        BrowserOsHostLabel::SetUp();
        if (IsSkipped()) return;
        // The process's registry reads the mcp.json that the base fixture wrote, so it starts the
        // same Node script with the same state and log.
        runTask(McpRegistry::instance().load());
        // A list kept by an earlier test could still be fresh enough to be used here.
        shared.keptProfiles.reset();
        shared.setAvatarNamesForTesting([]() -> QCoro::Task<QStringList> { co_return QStringList{"Anna", "Ben"}; });
    }
    void TearDown() override {
        McpRegistry &global = McpRegistry::instance();
        // The lanes opened by these tests belong to the process's registry; the base TearDown
        // releases those of the fixture's own.
        for (const char *lane : {"editors", "post", "post:Anna", "post:Ben", "post:Cleo"}) runTask(global.releaseLane(lane));
        if (McpClientPtr client = global.clientUnder("browseros")) runTask(client->stop());
        shared.keptProfiles.reset();
        shared.setAvatarNamesForTesting(nullptr);
        browser.sessions = savedSessions;
        browser.accountPages = savedPages;
        browser._shippedSource.reset();
        browser._routinesUrl.reset();
        // Tests shorten these two waits; here they get their working values again.
        browser._browserOsFirstWait = 2s;
        browser._browserOsPatience = 150s;
        qunsetenv("QUARNHOLD_POSTING_BROWSER");
        // Done while the temporary home still stands, since it removes a file there and reads the
        // configuration again.
        forgetGlobalApps();
        BrowserOsHostLabel::TearDown();
    }
};

TEST_F(SocialPostProfileLane, EachAvatarsLaneSwitchesToItsProfileOrClearsItsTarget) {
    // Anna has one fitting profile, Ben two and Cleo none, so the three outcomes come from one
    // list.
    Json state{{"browser_profiles:list", profileList({"Person", "Anna", "ben", "Ben!"})},
               {"browser_target:set", "Target set"},
               {"browser_target:clear", "Cleared"},
               {"windows:list", ""},
               {"windows:create", "Window 4 (new)"}};
    answers(state);
    // No text means that the post may go on; any text is the reason why it must not.
    EXPECT_EQ(runTask(browser._useProfile("browseros", "Anna", "a1"), 30s), std::nullopt);
    EXPECT_EQ(toolsOf(calls()), (QStringList{"browser_profiles:list", "browser_target:set", "browser_profiles:load",
                                             "windows:list", "windows:create"}));
    EXPECT_TRUE(McpRegistry::instance().clientUnder("browseros#post:Anna"));

    // No profile of its own (or no avatar at all): the lane's target is cleared.
    size_t from = calls().size();
    EXPECT_EQ(runTask(browser._useProfile("browseros", "Cleo", "c1"), 30s), std::nullopt);
    EXPECT_EQ(runTask(browser._useProfile("browseros", "", ""), 30s), std::nullopt);
    // Clearing matters because a target set earlier would otherwise still hold for the lane. No
    // new listing shows up, as the kept list is still fresh.
    EXPECT_EQ(toolsOf(calls(), from), (QStringList{"browser_target:clear", "browser_target:clear"}));
    // A post without an avatar goes through the plain "post" lane.
    EXPECT_TRUE(McpRegistry::instance().clientUnder("browseros#post"));

    // Two fitting profiles, a refused switch: refused, and nothing posts from either.
    EXPECT_EQ(runTask(browser._useProfile("browseros", "Ben", "b1"), 30s),
              BrowserOsHost::profileClashMessage("Ben", {"ben", "Ben!"}));
    state["browser_target:set"] = "ERROR";
    answers(state);
    from = calls().size();
    EXPECT_EQ(runTask(browser._useProfile("browseros", " Anna ", "a1"), 30s),
              QString("BrowserOS would not switch to the profile \"Anna\", so this post for Anna was not sent from "
                      "another profile. Open BrowserOS, then try again."));
    // The switch was the only call: the profile came from the kept list, and after the refusal
    // nothing was loaded.
    EXPECT_EQ(toolsOf(calls(), from), (QStringList{"browser_target:set"}));

    // BrowserOS says nothing of its profiles: an avatar's post is refused, one without an avatar goes on.
    shared.keptProfiles.reset();
    state["browser_profiles:list"] = "ERROR";
    answers(state);
    // With the kept list gone and the tool refusing, Anna's profile is unknown, so her post is
    // held back even though she had one a moment ago.
    EXPECT_TRUE(runTask(browser._useProfile("browseros", "Anna", "a1"), 30s)->startsWith("BrowserOS did not say"));
    EXPECT_EQ(runTask(browser._useProfile("browseros", "", ""), 30s), std::nullopt);
}

TEST_F(SocialPostProfileLane, TheBrowserThatPostsAndWhetherItCan) {
    using Browser = SocialPostBrowser::PostingBrowser;
    // Holds the keys under which a sign-in exists. The load function reads it by reference, so
    // adding a key later changes the answer at once.
    std::set<QString> saved;
    browser.sessions.load = [&saved](QString key) -> QCoro::Task<std::optional<Json>> {
        if (!saved.count(key)) co_return std::nullopt;
        co_return Json::array({Json{{"name", "auth_token"}}});
    };
    // BrowserOS is connected: it posts, whatever was signed in.
    EXPECT_EQ(runTask(browser.postingBrowser(), 30s), (Browser{"browseros", "BrowserOS"}));
    // No sign-in is saved at this point; with BrowserOS connected none is needed for the answer.
    EXPECT_TRUE(runTask(browser.canPost({"x", "reddit"}), 30s));
    // Connected but not running: the sign-in pages cannot open.
    test::ReservedPort gone;
    // Names a port nobody answers on, so BrowserOS counts as connected but not running.
    writeFile(browserOsConfig(), dumpJson(Json{{"ports", {{"cdp", gone.number()}}}}));
    EXPECT_EQ(runTask(browser.openSignInPages("Anna"), 30s),
              (Json{{"ok", false}, {"browser", "BrowserOS"}, {"error", "BrowserOS did not open. Open it yourself, then try again."}}));

    // Installed but not connected: nothing posts, and no other browser stands in.
    writeFile(home() + "/.quarnhold/mcp.json", R"({"mcpServers":{}})");
    runTask(McpRegistry::instance().load());
    // "browseros-off" is a browser of its own kind: installed, but without an entry in mcp.json.
    EXPECT_EQ(runTask(browser.postingBrowser()), (Browser{"browseros-off", "BrowserOS"}));
    // An empty list of platforms asks for no sign-in, yet the answer is no, since there is no
    // browser to post with.
    EXPECT_FALSE(runTask(browser.canPost({})));
    EXPECT_EQ(runTask(browser._backend()), std::nullopt);
    EXPECT_EQ(runTask(browser.openSignInPages("")),
              (Json{{"ok", false}, {"error", "BrowserOS is turned off for Quarnhold. Press \"Turn on BrowserOS\" first."}}));

    // Forced to the Chromium-family browser: it posts where each platform has a saved sign-in.
    qputenv("QUARNHOLD_POSTING_BROWSER", "chrome");
    const QString name = AgentChrome::browserName();
    // The variable set above is taken away in TearDown, so skipping here leaves nothing behind.
    if (name.isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed";
    EXPECT_EQ(runTask(browser.postingBrowser()), (Browser{"chrome", name}));
    EXPECT_TRUE(runTask(browser.canPost({})));
    // Here the platform counts: the set is still empty, so there is no sign-in for x.
    EXPECT_FALSE(runTask(browser.canPost({"x"})));
    // The key is the platform's name, a colon and "#browser", the account name under which the
    // browser's own sign-in is looked up.
    saved.insert("x:#browser");
    // Blanks and capitals are taken off before the key is built, so " X " finds "x:#browser".
    EXPECT_TRUE(runTask(browser.canPost({" X "})));
    // One platform without a sign-in is enough for a no.
    EXPECT_FALSE(runTask(browser.canPost({"x", "reddit"})));
    // Without a function to load sign-ins, none is known and the answer is no.
    browser.sessions.load = nullptr;
    EXPECT_FALSE(runTask(browser.canPost({"x"})));
}

// A step in BrowserOS that meets BrowserOS down, on its profile picker or rebuilding its link is
// asked again with growing waits; any other failure comes back at once.
TEST_F(SocialPostProfileLane, AStepIsAskedAgainWhileBrowserOsCannotTakeIt) {
    // The wait doubles from this value on, so three retries take about 20 + 40 + 80 ms, far inside
    // the 10 s of patience.
    browser._browserOsFirstWait = 20ms;
    browser._browserOsPatience = 10s;
    browser._laneAvatar.clear();
    const SocialPostBrowser::Backend backend{QString("browseros"), std::nullopt, "BrowserOS"};
    // Counts only calls of the "run" tool, since binding and listing write to the same log.
    const auto runs = [&] {
        int n = 0;
        for (const Json &call : calls()) n += call["tool"] == "run" ? 1 : 0;
        return n;
    };
    // Two answers lie in one another: the outer "ok" says that the tool ran the code, the inner
    // one is what the step itself returned.
    const Json done{{"structuredContent", {{"ok", true}, {"value", {{"ok", true}, {"done", true}}}}}};
    // The stand-in answers its list in turn: three lost links, then the step's own answer.
    const Json lost{{"structuredContent", {{"ok", false}, {"error", "Browser link lost, reconnecting"}}}};
    answers(Json{{"run", Json::array({lost, lost, lost, done})}});
    const Json back = runTask(browser._run(backend, "return 1;"), 30s);
    // Marks that BrowserOS had to be waited for, so the caller can tell that its page may be gone.
    EXPECT_EQ(back.value("browserRestarted", false), true) << back.dump();
    EXPECT_EQ(SocialPostBrowser::_stepValue(back)["done"], true) << back.dump();
    const int tried = runs();
    // Three lost links and then the answer make four calls.
    EXPECT_EQ(tried, 4);
    // Steps are capped at 30000 ms unless the caller says otherwise; the uncapped call below sends
    // no timeout.
    EXPECT_EQ(calls().back()["args"]["timeout"], 30000);
    EXPECT_EQ(calls().back()["args"]["code"], "return 1;");

    // A step's own failure is answered unchanged, after one call.
    const Json failed{{"structuredContent", {{"ok", false}, {"error", "The Post button is missing"}}}};
    // A single object, not a list, so the script would give it for as many calls as came; that
    // there is just one is the host's doing.
    answers(Json{{"run", failed}});
    const Json once = runTask(browser._run(backend, "x", /*capped=*/false), 30s);
    EXPECT_FALSE(once.contains("browserRestarted")) << once.dump();
    EXPECT_EQ(runs(), tried + 1);
    EXPECT_FALSE(calls().back()["args"].contains("timeout"));

    // Until the deadline, then the person is asked: the profile picker, or BrowserOS not answering.
    browser._browserOsPatience = 300ms;
    // The error never changes, so the run can end only by running out of patience.
    answers(Json{{"run", {{"structuredContent", {{"ok", false}, {"error", "No browser window available"}}}}}});
    const int beforePicker = runs();
    EXPECT_EQ(runTask(browser._run(backend, "x"), 30s),
              (Json{{"ok", false}, {"needsUser", true},
                    {"error", "BrowserOS is open with no profile (its \"Who's using BrowserOS?\" screen). Pick the profile "
                              "you are signed in with there, then try again."}}));
    // 20, 40, 80, 160 ms apart within the 300 ms: five calls at most, not fifteen.
    EXPECT_LE(runs() - beforePicker, 6);
    // This time the failure is a tool error with its words in a text, not in structured content.
    // It counts as BrowserOS being down and gets a message of its own.
    answers(Json{{"run", {{"isError", true}, {"content", Json::array({Json{{"type", "text"}, {"text", "503 Service Unavailable"}}})}}}});
    EXPECT_EQ(json::text(runTask(browser._run(backend, "x"), 30s), "error"),
              "BrowserOS isn't responding. Open BrowserOS (or restart it), then try again.");
}

// A run that keeps meeting the profile picker asks BrowserOS's program to start, once; a lost
// link, which mends itself, starts nothing.
TEST_F(SocialPostProfileLane, AStuckRunAsksBrowserOsToStartOnce) {
    // Holds a small shell script named like BrowserOS's program, and is removed with everything in
    // it when the test ends.
    QTemporaryDir bin;
    const QString marker = bin.filePath("started");
    // Adds one line with its arguments for each start, so the number of lines is the number of
    // starts.
    writeFile(bin.filePath("browseros"), ("#!/bin/sh\necho \"$@\" >> '" + marker + "'\n").toUtf8());
    // Without the execute permission the search through PATH would pass over the script.
    QFile::setPermissions(bin.filePath("browseros"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Put in front, so this script is found before any browser installed on the computer.
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    browser._browserOsFirstWait = 20ms;
    browser._browserOsPatience = 400ms;
    // With no delay a start is due at once. Its absence in the first half is then due to the kind
    // of error, not to the time.
    browser._browserOsStartAfter = 0ms;
    const SocialPostBrowser::Backend backend{QString("browseros"), std::nullopt, "BrowserOS"};
    // A marker file that does not exist means no start, so it counts as 0.
    const auto starts = [&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };

    answers(Json{{"run", {{"structuredContent", {{"ok", false}, {"error", "Browser link lost"}}}}}});
    runTask(browser._run(backend, "x"), 30s);
    std::this_thread::sleep_for(300ms);  // a second start would show by now
    EXPECT_EQ(starts(), 0);

    answers(Json{{"run", {{"structuredContent", {{"ok", false}, {"error", "No browser window available"}}}}}});
    EXPECT_TRUE(json::isTrue(runTask(browser._run(backend, "x"), 30s), "needsUser"));
    // The program runs as a process of its own and may write its line after _run() has returned,
    // hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return starts() > 0; }, 10s));
    std::this_thread::sleep_for(300ms);  // a second start would show by now
    // Many calls met the picker within the 400 ms, yet the program was asked to start once.
    EXPECT_EQ(starts(), 1);
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Started with a switch that keeps pages out of sight running, which readyPort() demands of
    // BrowserOS before editors open there.
    EXPECT_TRUE(file.readAll().contains("--disable-renderer-backgrounding"));
    // These two are put back here, as the fixture's TearDown does not cover them.
    qputenv("PATH", oldPath);
    browser._browserOsStartAfter = 10s;
}

TEST(SocialPostAccountSession, OnlyBrowserOsPostsMarkedIsolatedOrRedditForNoAvatarUseOne) {
    const struct {
        Json arguments;
        bool onBrowserOs, uses;
    } cases[] = {
        {Json{{"platform", "x"}, {"isolated", true}, {"avatar", "Anna"}}, true, true},
        {Json{{"platform", " Reddit "}}, true, true},
        {Json{{"platform", "reddit"}, {"avatar", "  "}}, true, true},
        {Json{{"platform", "reddit"}, {"avatar", "Anna"}}, true, false},
        {Json{{"platform", "x"}}, true, false},
        {Json{{"platform", "reddit"}, {"isolated", true}}, false, false},
    };
    // Reddit without an avatar needs no "isolated" mark, and an avatar of blanks counts as none.
    // Away from BrowserOS even a marked post uses no session of its own.
    for (const auto &c : cases)
        EXPECT_EQ(SocialPostBrowser::_usesAccountSession(c.arguments, c.onBrowserOs), c.uses) << c.arguments.dump();
}

// An isolated post on BrowserOS runs its steps on the account's own page, opens it again when
// the post starts over, and keeps the account's cookies once posted.
TEST_F(SocialPostProfileLane, AnIsolatedPostRunsOnTheAccountsOwnPage) {
    // A tiny source takes the place of the shipped one, so the codes checked below depend on this
    // test alone.
    browser._shippedSource = "const ROUTINES = {reddit: {steps: []}};";
    browser._routinesUrl = "";
    browser.sessions.store = nullptr;
    QStringList opened, saved;
    // Each opening hands out the next number, 7 and then 8, so the code of a step shows which page
    // it ran on.
    qint64 nextPage = 7;
    // Null at first, which lets openings succeed; set later to make them fail.
    Json openAnswer;
    // Records the account and plays the browser. Like the other functions it holds references to
    // locals, and TearDown replaces it before another test could call it.
    browser.accountPages.open = [&](QString platform, QString account) -> QCoro::Task<Json> {
        opened << platform + "/" + account;
        if (!openAnswer.is_null()) co_return openAnswer;
        co_return Json{{"ok", true}, {"pageId", nextPage++}};
    };
    browser.accountPages.save = [&](QString platform, QString account) -> QCoro::Task<> {
        saved << platform + "/" + account;
        co_return;
    };
    const auto structured = [](const Json &inner) { return Json{{"structuredContent", inner}}; };
    const Json steps = structured(Json{{"ok", true}, {"value", Json::array({"open", "submit"})}});
    // Answered in turn: the list of steps, "Target closed" for the first step, then "open" and
    // "submit" going well on the second try, the last one with the post's address.
    answers(Json{{"browser_target:clear", "Cleared"},
                 {"tabs", ""},
                 {"run", {steps, structured(Json{{"ok", false}, {"error", "Target closed"}}),
                          structured(Json{{"ok", true}, {"value", {{"ok", true}}}}),
                          structured(Json{{"ok", true}, {"value", {{"ok", true}, {"done", true},
                                                                  {"result", {{"url", "https://reddit.com/r/a/1"}}}}}})}}});
    const Json post{{"platform", "reddit"}, {"account", "alice"}, {"dry_run", true}, {"caption", "hi"}};
    const Json answer = runTask(browser.post(post, nullptr), 60s);
    EXPECT_EQ(answer["url"], "https://reddit.com/r/a/1") << answer.dump();
    // The second opening belongs to the fresh start: the page of the first try was closed and its
    // number is of no use any more.
    EXPECT_EQ(opened, (QStringList{"reddit/alice", "reddit/alice"}));
    // Saved once, after the finished post; the try that broke off saved nothing.
    EXPECT_EQ(saved, QStringList{"reddit/alice"});
    QStringList codes;
    for (const Json &call : calls())
        if (call["tool"] == "run") codes << QString::fromStdString(call["args"]["code"].get<std::string>());
    // The listing, the failed step and the two steps of the second try.
    ASSERT_EQ(codes.size(), 4);
    // The code at index 0 only lists the steps, so the page number is looked for from index 1 on.
    EXPECT_TRUE(codes[1].contains("const S = {\"pageId\":7};")) << codes[1].right(200).toStdString();
    EXPECT_TRUE(codes[2].contains("const S = {\"pageId\":8};")) << codes[2].right(200).toStdString();

    // An account that was never signed in: the person is asked, and no step runs.
    openAnswer = Json{{"ok", false}, {"needsUser", true}, {"error", "Not signed in yet: sign in to reddit as bob"}};
    // A changed state starts the script's list from its beginning, so the listing is answered
    // first again.
    answers(Json{{"browser_target:clear", "Cleared"}, {"tabs", ""}, {"run", {steps}}});
    const size_t before = calls().size();
    // The answer keeps the account's own error and flag and adds the step "account", so the caller
    // knows where it ended.
    EXPECT_EQ(runTask(browser.post(Json{{"platform", "reddit"}, {"account", "bob"}, {"dry_run", true}}, nullptr), 60s),
              (Json{{"ok", false}, {"platform", "reddit"}, {"step", "account"}, {"needsUser", true},
                    {"error", "Not signed in yet: sign in to reddit as bob"}}));
    int stepRuns = 0;
    const std::vector<Json> all = calls();
    for (size_t i = before; i < all.size(); ++i) stepRuns += all[i]["tool"] == "run" ? 1 : 0;
    EXPECT_EQ(stepRuns, 1);  // the step listing only
    // Still the one from alice's post; bob's cookies are not kept.
    EXPECT_EQ(saved.size(), 1);
}

// Pages opened for the person on BrowserOS go to a window of the avatar's profile over its
// DevTools socket; an open page of that profile matching the reuse pattern is brought forward.
TEST_F(BrowserOsHostReady, PagesForThePersonOpenInTheAvatarsProfileWindow) {
    test::FakeServer site;
    site.on("GET", "/login").reply(test::FakeReply::text(200, "<!doctype html><title>in</title><p>sign in", "text/html"));
    site.on("GET", "/more").reply(test::FakeReply::text(200, "<!doctype html><p>more", "text/html"));
    startChromium(true);
    if (IsSkipped()) return;
    // A second browser context plays Anna's profile: it has pages and cookies of its own, and its
    // id goes into the profile list.
    const QString context = json::text(runTask(BrowserOsHost::_cdp(port, "Target.createBrowserContext", Json::object())),
                                       "browserContextId");
    ASSERT_FALSE(context.isEmpty());
    // Marked as loaded with its context, so the host can use it without asking for a load.
    const Json profiles = Json::array({Json{{"name", "Anna"}, {"directory", "Profile 1"}, {"loaded", true},
                                            {"browserContextId", toStd(context)}}});
    answers(Json{{"browser_profiles:list", toStd(QString::fromUtf8(dumpJson(Json{{"profiles", profiles}})))}});
    McpRegistry &global = McpRegistry::instance();
    runTask(global.load());
    BrowserOsHost &shared = BrowserOsHost::instance();
    SocialPostBrowser &browser = SocialPostBrowser::instance();
    // Clears the kept contexts as well: this id belongs to a browser that ends with the test.
    struct Restore {
        BrowserOsHost &h;
        McpRegistry &r;
        ~Restore() {
            h.profileContexts.clear();
            runTask(r.releaseLane("editors"));
            if (McpClientPtr client = r.clientUnder("browseros")) runTask(client->stop());
            forgetGlobalApps();
        }
    } restore{shared, global};
    // Counts pages of the wanted context only, so the blank page of the default one stays out.
    // Sorted, as the order in which they open is not fixed.
    const auto pagesIn = [&](const QString &wanted) {
        QStringList urls;
        const Json targets = runTask(BrowserOsHost::_cdp(port, "Target.getTargets", Json::object()));
        for (const Json &t : targets["targetInfos"])
            if (json::text(t, "type") == "page" && json::text(t, "browserContextId") == wanted) urls << json::text(t, "url");
        urls.sort();
        return urls;
    };
    const SocialPostBrowser::Backend backend{QString("browseros"), std::nullopt, "BrowserOS"};
    const QString login = site.baseUrl().toString() + "/login", more = site.baseUrl().toString() + "/more";
    ASSERT_TRUE(runTask(browser._openForPerson(backend, {login, more}, "Anna", /*front=*/true), 60s));
    // The call can return before the new pages show their address, so the list is watched for a
    // while.
    EXPECT_TRUE(test::waitUntil([&] { return pagesIn(context) == QStringList{login, more}; }, 10s)) << pagesIn(context).join(" ").toStdString();

    // The sign-in page already open in that profile is brought forward, not opened again.
    ASSERT_TRUE(runTask(browser._openForPerson(backend, {login}, "Anna", true, QString("/login$")), 60s));
    test::drainEvents();
    // The pattern "/login$" fits the open page, so there are still two pages and not a second
    // sign-in page.
    EXPECT_EQ(pagesIn(context), (QStringList{login, more}));
}

TEST_F(BrowserOsHostReady, TurningOnEnablesTheConfiguredAppAndRunningMeansItsDevToolsAnswer) {
    // The configured port is still the idle one and no BrowserOS program is in reach, so it can be
    // neither found running nor started.
    EXPECT_FALSE(runTask(BrowserOsSetup::ensureRunning(), 30s));
    startChromium(false);
    if (IsSkipped()) return;
    EXPECT_TRUE(runTask(BrowserOsSetup::ensureRunning(), 30s));

    // The entry carries a name other than the app's usual key, so turning on must recognise it as
    // BrowserOS and not add another one.
    writeFile(home() + "/.quarnhold/mcp.json", R"({"mcpServers":{"BrowserOS-Work":{"type":"http","url":"http://127.0.0.1:1/mcp"}}})");
    McpRegistry &global = McpRegistry::instance();
    runTask(global.load());
    runTask(global.setEnabled("BrowserOS-Work", false));
    // Makes sure that the entry really is off, or turning it on would prove nothing.
    ASSERT_FALSE(runTask(BrowserOsSetup::state()).enabled);
    runTask(BrowserOsSetup::turnOn(), 30s);
    const BrowserOsSetup::State on = runTask(BrowserOsSetup::state());
    EXPECT_TRUE(on.enabled);
    // The entry keeps the name the person gave it.
    EXPECT_EQ(on.key, "BrowserOS-Work");
    // Nothing was written over the person's own entry.
    EXPECT_FALSE(readHostJson(home() + "/.quarnhold/mcp.json")["mcpServers"].contains("browseros"));
    forgetGlobalApps();
}

} // namespace browseros_host_test
