#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "mcp_test_servers.h"
#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"
#include "run_task.h"
#include "services/mcp/mcp_registry.h"

using namespace qh;
using qh::test::runTask;

namespace {

// ~/.quarnhold/mcp.json with the scripted server under each key.
void configureScripted(const QStringList &keys) {
    const QString home = qEnvironmentVariable("HOME");
    const QString script = home + "/fake_mcp.js";
    QFile js(script);
    if (!js.exists() && js.open(QIODevice::WriteOnly)) js.write(test::kScriptedMcpServer);
    Json servers = Json::object();
    for (const QString &key : keys)
        servers[toStd(key)] = Json{{"command", toStd(test::nodeProgram())}, {"args", {toStd(script)}}};
    QDir().mkpath(home + "/.quarnhold");
    QFile file(home + "/.quarnhold/mcp.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dumpJson(Json{{"mcpServers", servers}}));
}

QStringList rowKeys(const Json &rows) {
    QStringList keys;
    for (const Json &row : rows) keys << json::text(row, "key");
    return keys;
}

} // namespace

TEST(McpRegistry, FirstRunDefaultsSwitchBrowserAutomationOffOnce) {
    configureScripted({"PlayWright-x", "files", "qml-devtools"});
    McpRegistry registry;
    runTask(registry.load());
    EXPECT_FALSE(McpRegistry::isEnabled("PlayWright-x"));
    EXPECT_FALSE(McpRegistry::isEnabled("qml-devtools"));
    EXPECT_TRUE(McpRegistry::isEnabled("files"));
    runTask(registry.setEnabled("PlayWright-x", true));
    runTask(registry.setEnabled("qml-devtools", true));
    runTask(registry.load());
    EXPECT_TRUE(McpRegistry::isEnabled("PlayWright-x"));
    // Development tooling is never offered to the agent, even when on.
    EXPECT_EQ(rowKeys(runTask(registry.advertisedApps())), (QStringList{"PlayWright-x", "files"}));
    runTask(registry.setEnabled("PlayWright-x", false));
    const Json rows = runTask(registry.status());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["enabled"], false);
    EXPECT_EQ(json::text(rows[0], "offReason"), *McpRegistry::defaultOffReason("playwright"));
    EXPECT_FALSE(rows[1].contains("offReason"));
    // No server was started by any of this.
    for (const Json &row : rows) {
        EXPECT_EQ(row["running"], false);
        EXPECT_EQ(row["toolCount"], 0);
        EXPECT_TRUE(row["error"].is_null());
    }
}

// Bob signing in on Ada's computer sees and runs none of her apps; hers, with her switches,
// are back when she signs in again, and his stay his.
TEST(McpRegistry, EachAccountSeesAndRunsItsOwnApps) {
    configureScripted({"ada-notes", "ada-mail"});
    QString who = "ada-apps";
    McpRegistry registry;
    registry.setSignedIn([&who] { return who; });
    runTask(registry.load());
    EXPECT_EQ(runTask(registry.configuredKeys()), (QStringList{"ada-notes", "ada-mail"}));
    runTask(registry.setEnabled("ada-mail", false));

    who = "bob-apps";
    EXPECT_TRUE(runTask(registry.configuredKeys()).isEmpty());
    EXPECT_TRUE(rowKeys(runTask(registry.status())).isEmpty());
    EXPECT_TRUE(rowKeys(runTask(registry.advertisedApps())).isEmpty());
    EXPECT_TRUE(McpRegistry::isEnabled("ada-mail")) << "Ada's switch is hers";
    configureScripted({"bob-files"});
    runTask(registry.load());

    who = "ada-apps";
    EXPECT_EQ(rowKeys(runTask(registry.status())), (QStringList{"ada-notes", "ada-mail"}));
    EXPECT_EQ(rowKeys(runTask(registry.advertisedApps())), QStringList{"ada-notes"});
    EXPECT_FALSE(McpRegistry::isEnabled("ada-mail"));
    who = "bob-apps";
    EXPECT_EQ(runTask(registry.configuredKeys()), QStringList{"bob-files"});
}

TEST(McpRegistry, CallsListsAndExplainsFailures) {
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    configureScripted({"files", "off"});
    McpRegistry registry;
    runTask(registry.setEnabled("off", false));
    EXPECT_EQ(runTask(registry.callTool("off", "echo", {})),
              (Json{{"ok", false}, {"error", R"(No app called "off" is configured on this computer.)"}}));
    EXPECT_EQ(json::text(runTask(registry.toolsFor("nowhere")), "error"), R"(No app called "nowhere" is configured on this computer.)");

    int changes = 0;
    QObject::connect(&registry, &McpRegistry::changed, [&] { ++changes; });
    const Json tools = runTask(registry.toolsFor("files"));
    EXPECT_EQ(tools["ok"], true);
    EXPECT_EQ(tools["tools"].size(), 2u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(registry.descriptionFor("files", "echo"), "Echoes");
    EXPECT_EQ(registry.annotationsFor("files", "echo").value_or(Json()), (Json{{"readOnlyHint", true}}));
    EXPECT_FALSE(registry.annotationsFor("files", "snake").has_value());
    const Json apps = runTask(registry.advertisedApps());
    EXPECT_EQ(apps[0], (Json{{"key", "files"}, {"running", true}, {"toolCount", 2}}));

    const Json called = runTask(registry.callTool("files", "echo", Json{{"q", 1}}));
    EXPECT_EQ(called["ok"], true);
    EXPECT_EQ(called["app"], "files");
    EXPECT_EQ(runTask(registry.callTool("files", "fail", {})), (Json{{"ok", false}, {"error", "it broke"}}));
    const Json status = runTask(registry.status());
    EXPECT_EQ(status[0]["running"], true);
    EXPECT_EQ(status[0]["toolCount"], 2);
    runTask(registry.setEnabled("files", false));
    EXPECT_EQ(registry.clientUnder("files"), nullptr);
}

TEST(McpRegistry, BrowserLanesGetTheirOwnClients) {
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    configureScripted({"Browser OS", "plain"});
    McpRegistry registry;
    EXPECT_EQ(runTask(registry.callTool("Browser OS", "echo", {}, "run-1"))["ok"], true);
    EXPECT_EQ(runTask(registry.callTool("Browser OS", "echo", {}, "run-2"))["ok"], true);
    EXPECT_EQ(runTask(registry.callTool("plain", "echo", {}, "run-1"))["ok"], true);
    EXPECT_NE(registry.clientUnder("Browser OS#run-1"), nullptr);
    EXPECT_NE(registry.clientUnder("Browser OS#run-2"), nullptr);
    EXPECT_NE(registry.clientUnder("plain"), nullptr);
    EXPECT_EQ(registry.clientUnder("plain#run-1"), nullptr);
    runTask(registry.releaseLane("run-1"));
    EXPECT_EQ(registry.clientUnder("Browser OS#run-1"), nullptr);
    EXPECT_NE(registry.clientUnder("Browser OS#run-2"), nullptr);
    // A load ends every lane client.
    runTask(registry.load());
    EXPECT_EQ(registry.clientUnder("Browser OS#run-2"), nullptr);
    EXPECT_NE(registry.clientUnder("plain"), nullptr);
    runTask(registry.setEnabled("plain", false));
}

TEST(McpRegistry, ComputerAppComesFromTheDriverAndOffersOnlyAgentTools) {
    configureScripted({"files"});
    McpRegistry registry;
    registry.setComputerUse({[]() -> QCoro::Task<McpServerConfigPtr> {
                                 co_return test::stdioConfig("Computer", "/nonexistent/driver", {"mcp"});
                             },
                             [](const QString &tool) { return tool == "click"; }});
    EXPECT_EQ(runTask(registry.configuredKeys()), (QStringList{"files", "Computer"}));
    const Json refused = runTask(registry.callTool("Computer", "update_driver", {}));
    EXPECT_TRUE(json::text(refused, "error").startsWith(R"(The Computer app does not offer "update_driver" to the agent.)"));
    EXPECT_FALSE(registry.clientUnder("Computer")->hasTransport());
    const Json failed = runTask(registry.toolsFor("Computer"));
    EXPECT_TRUE(json::text(failed, "error").startsWith(R"(Could not start "Computer": could not start: )"));
}

TEST(McpRegistry, ErrorTextOfToolResults) {
    const struct {
        const char *result;
        QString expected;
    } cases[] = {
        {R"({"content": [{"text": "  "}, {"text": "real reason"}, 3]})", "real reason"},
        {R"({"content": [], "error": " client failure "})", "client failure"},
        {R"({})", R"("tool" failed and the app gave no reason)"},
    };
    for (const auto &c : cases) EXPECT_EQ(McpRegistry::errorTextOf(Json::parse(c.result), "tool"), c.expected) << c.result;
    const Json long5000{{"content", {{{"text", std::string(5000, 'e')}}}}};
    EXPECT_EQ(McpRegistry::errorTextOf(long5000, "tool"), QString(1200, u'e') + "…");
}

// A sandboxed server that could not reach this computer's own address is told why, and which
// switch lets it; any other failure, or a server already allowed, reads as the app wrote it.
TEST(McpRegistry, ALoopbackFailureInTheSandboxNamesTheNetworkSwitch) {
    McpServerConfig boxed;
    boxed.key = "dev";
    McpServerConfig shared = boxed;
    shared.hostNetwork = true;
    McpServerConfig free = boxed;
    free.sandboxed = false;
    McpServerConfig remote = boxed;
    remote.type = "http";
    struct Case {
        const char *error;
        const McpServerConfig *config;
        bool hinted;
    };
    const Case cases[] = {
        {"TypeError: fetch failed: connect ECONNREFUSED 127.0.0.1:3000", &boxed, true},
        {"HTTPConnectionPool(host='localhost', port=8080): Failed to establish a new connection: Connection refused", &boxed, true},
        {"request to http://[::1]:5432/ timed out", &boxed, true},
        {"connect ECONNREFUSED 127.0.0.1:3000", &shared, false},
        {"connect ECONNREFUSED 127.0.0.1:3000", &free, false},
        {"connect ECONNREFUSED 127.0.0.1:3000", &remote, false},
        {"getaddrinfo ENOTFOUND api.example.com", &boxed, false},
        {"no rows at localhost:3000", &boxed, false},
        // Python's urllib names no address for a refused connection.
        {"URLError(ConnectionRefusedError(111, 'Connection refused'))", &boxed, true},
        {"<urlopen error [Errno 111] Connection refused>", &boxed, true},
        {"<urlopen error [Errno 111] Connection refused>", &shared, false},
        {"HTTPSConnectionPool(host='api.example.com', port=443): [Errno 111] Connection refused", &boxed, false},
    };
    for (const Case &c : cases) {
        const QString said = McpRegistry::withSandboxNetworkHint(c.error, *c.config);
        EXPECT_TRUE(said.startsWith(c.error)) << c.error;
        EXPECT_EQ(said.contains(R"(switch on "This computer's network" for "dev" under Applications (MCP))"), c.hinted) << c.error;
    }
}

TEST(McpRegistry, PreferredBrowserApp) {
    EXPECT_EQ(preferredBrowserApp(Json::parse(R"([{"key": "BrowserOS", "enabled": false}, {"key": "files"}, {"name": "My Browser OS"}])")),
              std::optional<QString>("My Browser OS"));
    EXPECT_EQ(preferredBrowserApp(Json::parse(R"([{"key": "files"}])")), std::nullopt);
}
