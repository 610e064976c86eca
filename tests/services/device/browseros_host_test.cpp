#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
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
#include "services/mcp/mcp_registry.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace browseros_host_test {

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
QString home() { return test::TempHome::current()->path(); }
QString browserOsConfig() { return home() + "/Library/Application Support/BrowserOS/.browseros/config.json"; }
QString browserClawConfig() { return home() + "/Library/Application Support/BrowserClaw/.browseros/config.json"; }

Json readHostJson(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? parseJson(file.readAll()) : Json();
}

// Member order does not matter to the tools.
nlohmann::json unordered(const Json &value) { return nlohmann::json::parse(value.dump()); }

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST(BrowserOsHostColours, TheColourFollowsTheTitleBeforeItsMiddleDot) {
    const struct {
        const char *title, *colour;
    } cases[] = {{"abc", "blue"}, {"Music · Anna", "pink"}, {"music", "pink"}, {"  MUSIC · Ben ", "pink"}, {"", "blue"}};
    for (const auto &c : cases) EXPECT_EQ(BrowserOsHost::colorFor(QString::fromUtf8(c.title)), c.colour) << c.title;
    // Large hashes stay within 31 bits: the same title always lands on the same list entry.
    const QString longTitle(200, u'z');
    EXPECT_TRUE(BrowserOsHost::colors.contains(BrowserOsHost::colorFor(longTitle)));
    EXPECT_EQ(BrowserOsHost::colorFor(longTitle), BrowserOsHost::colorFor(longTitle + " · x"));
}

TEST(BrowserOsHostConfig, TheFirstCandidateNamingAPositivePortWins) {
    EXPECT_EQ(runTask(BrowserOsHost::_configuredCdpPort()), std::nullopt);  // nothing installed
    for (const char *unusable : {R"({"ports":{"cdp":0}})", R"({"ports":{"cdp":-4}})", R"({"ports":{"cdp":"9300"}})",
                                 R"({"ports":[9300]})", "not json"}) {
        writeFile(browserOsConfig(), unusable);
        EXPECT_EQ(runTask(BrowserOsHost::_configuredCdpPort()), std::nullopt) << unusable;
        writeFile(browserClawConfig(), R"({"ports":{"cdp":9301.9}})");
        EXPECT_EQ(runTask(BrowserOsHost::_configuredCdpPort()), 9301) << unusable;
        QFile::remove(browserClawConfig());
    }
    writeFile(browserOsConfig(), R"({"ports":{"cdp":9302,"server":9200}})");
    writeFile(browserClawConfig(), R"({"ports":{"cdp":9301}})");
    EXPECT_EQ(runTask(BrowserOsHost::_configuredCdpPort()), 9302);
}

TEST(BrowserOsHostConfig, ToolTextJoinsTheContentItems) {
    const Json answer{{"ok", true},
                      {"result", {{"content", Json::array({Json{{"text", "[1] a"}}, Json{{"type", "image"}}, "x",
                                                           Json{{"text", "[2] b"}}})}}}};
    EXPECT_EQ(BrowserOsHost::_text(answer), "[1] a\n\n[2] b");
    EXPECT_EQ(BrowserOsHost::_text(Json{{"result", {{"content", "text"}}}}), "");
    EXPECT_EQ(BrowserOsHost::_text(Json::object()), "");
}

// A stand-in for BrowserOS's MCP app: "tabs" and "tab_groups" answer from state.json in its
// folder; every call's arguments are appended to calls.jsonl; each answer hands out a session.
const char *kBrowserOsTabsStandIn = R"JS(
const readline = require('readline');
const fs = require('fs');
const path = require('path');
const dir = path.dirname(process.argv[1]);
const out = (m) => process.stdout.write(JSON.stringify(m) + '\n');
let n = 0;
let loaded = false;
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const m = JSON.parse(line);
  if (m.method === 'initialize')
    return out({ jsonrpc: '2.0', id: m.id, result: { protocolVersion: '2024-11-05', capabilities: { tools: {} }, serverInfo: { name: 'browseros', version: '1' } } });
  if (m.method === 'tools/list')
    return out({ jsonrpc: '2.0', id: m.id, result: { tools: ['tabs', 'tab_groups', 'browser_profiles'].map((name) => ({ name, description: name, inputSchema: { type: 'object' } })) } });
  if (m.method === 'tools/call') {
    const { name, arguments: args } = m.params;
    fs.appendFileSync(path.join(dir, 'calls.jsonl'), JSON.stringify({ tool: name, args }) + '\n');
    const state = JSON.parse(fs.readFileSync(path.join(dir, 'state.json'), 'utf8'));
    if (name === 'browser_profiles' && args.action === 'load') loaded = true;
    let key = name === 'tabs' ? 'tabs' : name + ':' + args.action + (args.groupId && args.action === 'create' ? ':join' : '');
    if (loaded && state[key + ':after']) key += ':after';
    const text = state[key] || '';
    const _meta = { 'com.browseros.neo/session': 'session-' + (++n) };
    return out({ jsonrpc: '2.0', id: m.id, result: { content: [{ type: 'text', text }], isError: text === 'ERROR', _meta } });
  }
});
)JS";

class BrowserOsHostLabel : public ::testing::Test {
protected:
    McpRegistry registry;
    BrowserOsHost host;
    QString dir;
    QString address = "http://127.0.0.1:4100/editor/v1#frame";

    void SetUp() override {
        if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
        dir = home() + "/standin";
        writeFile(dir + "/browseros.js", kBrowserOsTabsStandIn);
        writeFile(home() + "/.quarnhold/mcp.json",
                  dumpJson(Json{{"mcpServers", {{"browseros", {{"command", toStd(test::nodeProgram())},
                                                              {"args", {toStd(dir + "/browseros.js")}}}}}}}));
        runTask(registry.load());
        host.registry = &registry;
        host.appKey = "browseros";
        host._labelPoll = 10ms;
    }
    void TearDown() override {
        runTask(registry.releaseLane("editors"));
        if (McpClientPtr client = registry.clientUnder("browseros")) runTask(client->stop());
    }
    void answers(const Json &state) { writeFile(dir + "/state.json", dumpJson(state)); }
    std::vector<Json> calls() const {
        std::vector<Json> out;
        QFile file(dir + "/calls.jsonl");
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty()) out.push_back(parseJson(line));
        return out;
    }
    std::optional<QString> label(const QString &title, std::optional<QString> groupId = std::nullopt,
                                 std::optional<QString> url = std::nullopt) {
        const std::optional<QString> current = url ? url : std::optional<QString>(address);
        return runTask(host.label("T1", title, [current]() -> QCoro::Task<std::optional<QString>> { co_return current; },
                                  groupId),
                       30s);
    }
};

TEST_F(BrowserOsHostLabel, ANewColouredGroupTakesTheLastTabShowingTheEditor) {
    const QString title = QString(41, u'a');
    answers(Json{{"tabs", "[3] http://127.0.0.1:4100/editor/v1#other  Editor\n  [12] http://127.0.0.1:4100/editor/v1 Again\n"
                          "[5] http://127.0.0.1:4100/editor/v2\nnot a tab line"},
                 {"tab_groups:create", "Created group [0123456789ABCDEF0a] with 1 tab"}});
    EXPECT_EQ(label(title), "0123456789ABCDEF0a");
    const std::vector<Json> made = calls();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(unordered(made[0]), unordered(Json{{"tool", "tabs"}, {"args", {{"action", "list"}, {"agentName", "quarnhold-editors"}}}}));
    EXPECT_EQ(unordered(made[1]["args"]), unordered(Json{{"action", "create"}, {"agentName", "quarnhold-editors"}, {"session", "session-1"},
                                     {"pages", {12}}, {"title", toStd(QString(39, u'a') + QChar(0x2026))}}));
    EXPECT_EQ(unordered(made[2]["args"]), unordered(Json{{"action", "update"}, {"agentName", "quarnhold-editors"}, {"session", "session-2"},
                                     {"groupId", "0123456789ABCDEF0a"}, {"color", toStd(BrowserOsHost::colorFor(title))}}));
    EXPECT_EQ(host.session, "session-3");

    // Forty characters stay whole; a created answer without a long id leaves the tab ungrouped.
    answers(Json{{"tabs", "[3] http://127.0.0.1:4100/editor/v1"}, {"tab_groups:create", "Created group [abc123]"}});
    EXPECT_EQ(label(QString(40, u'b')), std::nullopt);
    EXPECT_EQ(calls().back()["args"]["title"], toStd(QString(40, u'b')));
}

TEST_F(BrowserOsHostLabel, AnExistingGroupIsJoinedUnlessItRefuses) {
    answers(Json{{"tabs", "[4] http://127.0.0.1:4100/editor/v1"}, {"tab_groups:create:join", "Added 1 tab to the group"}});
    EXPECT_EQ(label("Music · Anna", "g-old"), "g-old");
    EXPECT_EQ(calls().back()["args"]["groupId"], "g-old");
    EXPECT_EQ(calls().size(), 2u);

    answers(Json{{"tabs", "[4] http://127.0.0.1:4100/editor/v1"},
                 {"tab_groups:create:join", "Grouping failed: no group g-old"},
                 {"tab_groups:create", "Created [fedcba9876543210]"}});
    EXPECT_EQ(label("Music · Anna", "g-old"), "fedcba9876543210");
    EXPECT_EQ(calls().back()["args"]["color"], "pink");
}

TEST_F(BrowserOsHostLabel, NothingIsGroupedWhenTheTabCannotBeFoundOrAToolRefuses) {
    answers(Json{{"tabs", "[4] http://127.0.0.1:4100/elsewhere"}});
    EXPECT_EQ(label("Editor"), std::nullopt);
    EXPECT_EQ(calls().size(), 8u);  // eight rounds of listing, then none

    // No address yet: nothing to list.
    EXPECT_EQ(label("Editor", std::nullopt, QString()), std::nullopt);
    EXPECT_EQ(calls().size(), 8u);

    answers(Json{{"tabs", "ERROR"}});
    EXPECT_EQ(label("Editor"), std::nullopt);
    EXPECT_EQ(calls().size(), 9u);  // a refused tool ends it at once

    // A blank title, or no BrowserOS app found yet: no tool is called at all.
    EXPECT_EQ(label("   "), std::nullopt);
    host.appKey.reset();
    EXPECT_EQ(label("Editor"), std::nullopt);
    EXPECT_EQ(calls().size(), 9u);
}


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
    for (const auto &c : cases)
        EXPECT_EQ(BrowserOsHost::matchProfile(QString::fromUtf8(c.avatar), c.profiles, c.avatarId, c.others), c.match)
            << c.avatar << " / " << c.profiles.join(",").toStdString();

    const Json structured{{"ok", true}, {"result", {{"structuredContent", {{"profiles", Json::array({Json{{"name", "A"}}, 3})}}}}}};
    ASSERT_EQ(BrowserOsHost::_profilesOf(structured).size(), 1);
    const Json texts{{"result", {{"content", Json::array({Json{{"text", "Profiles:"}}, Json{{"text", R"({"x":1})"}},
                                                          Json{{"text", R"({"profiles":[{"name":"B"}]})"}}})}}}};
    ASSERT_EQ(BrowserOsHost::_profilesOf(texts).size(), 1);
    EXPECT_EQ(json::text(BrowserOsHost::_profilesOf(texts).at(0), "name"), "B");
    EXPECT_TRUE(BrowserOsHost::_profilesOf(Json{{"result", {{"content", Json::array({Json{{"text", "not json"}}})}}}}).isEmpty());
}

TEST_F(BrowserOsHostLabel, AnAvatarsProfileIsLoadedWhenClosedAndItsContextKept) {
    const auto list = [](const Json &profiles) { return toStd(QString::fromUtf8(dumpJson(Json{{"profiles", profiles}}))); };
    const Json closed = Json::array({Json{{"name", "Person"}, {"directory", "Default"}, {"loaded", true}, {"browserContextId", "CTX-D"}},
                                     Json{{"name", "Anna"}, {"directory", "Profile 2"}, {"loaded", false}},
                                     Json{{"name", "ANNA!"}, {"directory", "Profile 4"}, {"loaded", false}},
                                     Json{{"name", "anna"}, {"directory", "Profile 5"}, {"loaded", false}}});
    Json open = closed;
    open[1]["loaded"] = true;
    open[1]["browserContextId"] = " CTX-A ";
    answers(Json{{"browser_profiles:list", list(closed)}, {"browser_profiles:list:after", list(open)}});
    EXPECT_EQ(runTask(host.profileContextFor("Anna"), 30s), "CTX-A");
    std::vector<Json> made = calls();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[1]["args"]["action"], "load");
    EXPECT_EQ(made[1]["args"]["name"], "Anna");
    // Kept for two minutes: no tool is called again.
    EXPECT_EQ(runTask(host.profileContextFor(" anna ")), "CTX-A");
    EXPECT_EQ(calls().size(), 3u);

    // No avatar: the default profile. Anna, ANNA! and anna clash for "Anna!!": none, and not the default.
    EXPECT_EQ(runTask(host.profileContextFor("")), "CTX-D");
    EXPECT_EQ(runTask(host.profileContextFor("Anna!!")), std::nullopt);
    EXPECT_FALSE(host.profileContexts.count("anna!!"));
}

TEST_F(BrowserOsHostLabel, AProfileThatGivesNoContextIsNotKept) {
    const Json profiles = Json::array({Json{{"name", "Ben"}, {"directory", "Profile 3"}, {"loaded", false}}});
    answers(Json{{"browser_profiles:list", toStd(QString::fromUtf8(dumpJson(Json{{"profiles", profiles}})))}});
    EXPECT_EQ(runTask(host.profileContextFor("Ben"), 30s), std::nullopt);
    EXPECT_FALSE(host.profileContexts.count("ben"));
    // Nobody matches and there is no default profile.
    EXPECT_EQ(runTask(host.profileContextFor("Cleo"), 30s), std::nullopt);
    const std::vector<Json> made = calls();
    ASSERT_EQ(made.size(), 4u);  // list, load, list; list
    EXPECT_EQ(made[3]["args"]["action"], "list");
}

// A real headless Chromium stands in for BrowserOS's DevTools port, named by its config.json.
class BrowserOsHostReady : public BrowserOsHostLabel {
protected:
    QProcess chromium;
    int port = freePort();

    void SetUp() override {
        BrowserOsHostLabel::SetUp();
        if (IsSkipped()) return;
        host.appKey.reset();
        host._flagsPoll = 150ms;
        writeFile(browserOsConfig(), dumpJson(Json{{"ports", {{"cdp", port}}}}));
    }
    void TearDown() override {
        stopChromium();
        BrowserOsHostLabel::TearDown();
    }
    void startChromium(bool keepRunning) {
        const QString program = AgentChrome::findBrowserProgram();
        if (program.isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed";
        QStringList args{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                         QStringLiteral("--remote-debugging-port=%1").arg(port),
                         "--user-data-dir=" + home() + "/chromium", "about:blank"};
        if (keepRunning)
            args << "--disable-background-timer-throttling" << "--disable-renderer-backgrounding"
                 << "--disable-backgrounding-occluded-windows";
        chromium.start(program, args);
        ASSERT_TRUE(chromium.waitForStarted());
        for (int i = 0; i < 100 && !runTask(BrowserOsHost::_versionSocket(port)); ++i) QThread::msleep(100);
        ASSERT_TRUE(runTask(BrowserOsHost::_versionSocket(port)));
    }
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
    ASSERT_EQ(preferredBrowserApp(apps), "browseros") << dumpJson(apps).constData();
    EXPECT_EQ(runTask(host.readyPort(), 30s), port);
    EXPECT_EQ(host.appKey, "browseros");
    EXPECT_TRUE(test::waitUntil([&] { return versionPages() == 0; }, 5s));  // the version page is closed again
    ASSERT_EQ(host.keepAliveBySocket.size(), 1u);
    EXPECT_TRUE(host.keepAliveBySocket.begin()->second);
    EXPECT_EQ(runTask(BrowserOsHost::cdpSocket()), host.keepAliveBySocket.begin()->first);

    // Within 20 s the answer stands even when BrowserOS went away; after that it is looked at again.
    stopChromium();
    EXPECT_EQ(runTask(host.readyPort()), port);
    host.checkedAt = platform::Timestamp();
    EXPECT_EQ(runTask(host.readyPort(), 30s), std::nullopt);
    EXPECT_EQ(host.appKey, "browseros");  // kept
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
    auto second = host.readyPort();
    EXPECT_EQ(runTask(std::move(first), 30s), std::nullopt);
    EXPECT_EQ(runTask(std::move(second), 30s), std::nullopt);
    ASSERT_EQ(host.keepAliveBySocket.size(), 1u);
    EXPECT_FALSE(host.keepAliveBySocket.begin()->second);
    EXPECT_TRUE(test::waitUntil([&] { return versionPages() == 0; }, 5s));

    // The verdict is kept for this launch: a recheck opens no version page.
    host.checkedAt = platform::Timestamp();
    EXPECT_EQ(runTask(host.readyPort(), 30s), std::nullopt);
    EXPECT_EQ(host.keepAliveBySocket.size(), 1u);

    // An error reply names the method.
    try {
        runTask(BrowserOsHost::_cdp(port, "Target.closeTarget", Json{{"targetId", "nope"}}));
        ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Target.closeTarget: ")) << e.what();
    }
    EXPECT_EQ(runTask(BrowserOsHost::_evaluateIn(port, "not-a-target", "1+1")), "");
}

TEST_F(BrowserOsHostReady, NotOnInPluginsMeansNotReady) {
    startChromium(true);
    if (IsSkipped()) return;
    writeFile(home() + "/.quarnhold/mcp.json", R"({"mcpServers":{}})");
    McpRegistry none;
    runTask(none.load());
    host.registry = &none;
    EXPECT_EQ(runTask(host.readyPort(), 30s), std::nullopt);
    EXPECT_EQ(host.appKey, std::nullopt);
    EXPECT_TRUE(host.keepAliveBySocket.empty());  // BrowserOS was never looked at
}


// Editors opened in BrowserOS: the first of an episode behind, out of sight, in a new group;
// the next one of the same group beside it, in that group, brought forward.
class BrowserOsHostEditors : public BrowserOsHostReady {
protected:
    test::FakeServer site;
    EnvConfig::ScopedOverride origin{std::nullopt, site.baseUrl().toString()};
    const QString web = site.baseUrl().toString();
    AgentChrome chrome;
    BrowserOsHost &shared = BrowserOsHost::instance();

    void SetUp() override {
        BrowserOsHostReady::SetUp();
        if (IsSkipped()) return;
        const QByteArray page = "<!doctype html><title>Editor</title><p>editor</p>";
        for (const char *path : {"/", "/ai/board", "/ai/image"}) site.on("GET", path).reply(test::FakeReply::text(200, page, "text/html"));
        startChromium(true);
        if (IsSkipped()) return;
        chrome.setPort(freePort());  // the agent's own browser is not running
        chrome.browserOsPort = [p = port]() -> QCoro::Task<std::optional<int>> { co_return p; };
        shared.registry = &registry;
        shared.appKey = "browseros";
        shared._labelPoll = 50ms;
    }
    void TearDown() override {
        shared.registry = nullptr;
        shared.appKey.reset();
        shared.session.reset();
        BrowserOsHostReady::TearDown();
    }
    Json ensure(const QString &address, const QString &identity, const QString &groupTitle) {
        AgentChrome::EditorTabRequest request;
        request.address = address;
        request.identity = identity;
        request.groupTitle = groupTitle;
        return runTask(chrome.ensureEditorTab(request), 60s);
    }
    // The page the tab was opened from ("" for one the browser opened by itself).
    QString openerOf(const QString &id) {
        const Json info = runTask(BrowserOsHost::_cdp(port, "Target.getTargetInfo", Json{{"targetId", toStd(id)}}));
        return json::text(json::path(info, {"targetInfo", "openerId"}));
    }
};

TEST_F(BrowserOsHostEditors, AnEpisodesEditorsShareOneLabelledWindow) {
    answers(Json{{"tabs", toStd("[21] " + web + "/ai/board?board=b1 Board")},
                 {"tab_groups:create", "Created group [00112233445566778899]"}});
    const Json board = ensure(web + "/ai/board?board=b1", "u:doc:board:b1", " Board · Anna ");
    ASSERT_TRUE(json::isTrue(board, "ok")) << board.dump();
    EXPECT_EQ(board["browser"], "browseros");
    const QString boardId = json::text(board, "browser_tab_id");
    EXPECT_EQ(calls().back()["args"]["color"], toStd(BrowserOsHost::colorFor("Board · Anna")));
    const Json memory = readHostJson(AgentChrome::_memoryFile(EditorHost{port, {}}));
    const Json &entry = memory[toStd("u:doc:board:b1::" + web + "/ai/board?board=b1#")];
    EXPECT_EQ(entry["group"], "Board · Anna") << memory.dump();
    EXPECT_EQ(entry["groupId"], "00112233445566778899");

    // The next editor of the group opens beside the first and joins its group.
    answers(Json{{"tabs", toStd("[21] " + web + "/ai/board?board=b1\n[22] " + web + "/ai/image?i=1")},
                 {"tab_groups:create:join", "Added tab 22"}});
    const Json image = ensure(web + "/ai/image?i=1", "u:doc:image:i1", "Board · Anna");
    ASSERT_TRUE(json::isTrue(image, "ok")) << image.dump();
    const QString imageId = json::text(image, "browser_tab_id");
    EXPECT_NE(imageId, boardId);
    const Json joined = calls().back()["args"];
    EXPECT_EQ(joined["action"], "create");
    EXPECT_EQ(joined["pages"], Json::array({22}));
    EXPECT_EQ(joined["groupId"], "00112233445566778899");
    EXPECT_EQ(image["url"], toStd(web + "/ai/image?i=1#"));
    EXPECT_EQ(openerOf(imageId), boardId);
    EXPECT_EQ(openerOf(boardId), "");

    // Another episode opens behind, on its own.
    answers(Json{{"tabs", toStd("[30] " + web + "/ai/board?board=b2")}, {"tab_groups:create", "Created [aaaaaaaaaaaaaaaa01]"}});
    const Json other = ensure(web + "/ai/board?board=b2", "u:doc:board:b2", "Music · Ben");
    ASSERT_TRUE(json::isTrue(other, "ok")) << other.dump();
    EXPECT_EQ(openerOf(json::text(other, "browser_tab_id")), "");
    EXPECT_EQ(other["url"], toStd(web + "/ai/board?board=b2#"));
    EXPECT_EQ(other["reused"], false);
}

} // namespace browseros_host_test
