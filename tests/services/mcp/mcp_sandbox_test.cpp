#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "mcp_test_servers.h"
#include "platform/json_fields.h"
#include "platform/os/sandbox.h"
#include "run_task.h"
#include "services/mcp/mcp_client.h"
#include "services/mcp/mcp_registry.h"
#include "services/mcp/mcp_server_config.h"
#include "services/mcp/stdio_transport.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::runTask;

namespace {

void putText(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QString ownFile() { return qEnvironmentVariable("HOME") + "/.quarnhold/mcp.json"; }

Json ownEntries() {
    QFile file(ownFile());
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return parseJson(file.readAll())["mcpServers"];
}

} // namespace

TEST(McpSandbox, TheExemptionIsReadWrittenAndSetFromAnotherFilesEntry) {
    const QString home = qEnvironmentVariable("HOME");
    // Another assistant's file holds the entry; the product's own file holds another one.
    putText(home + "/.claude.json", R"({"mcpServers": {"files": {"command": "node", "args": ["s.js"]}}})");
    putText(ownFile(), R"({"mcpServers": {"mine": {"command": "run-me", "sandbox": false}}, "keep": 1})");
    McpRegistry registry;
    runTask(registry.load());
    const Json rows = runTask(registry.status());
    std::map<std::string, Json> byKey;
    for (const Json &row : rows) byKey[json::text(row, "key").toStdString()] = row;
    EXPECT_EQ(byKey["files"]["sandboxed"], true);
    EXPECT_EQ(byKey["mine"]["sandboxed"], false);

    // Another file's entry is copied only once the person turned it on as it is.
    EXPECT_EQ(runTask(registry.setSandboxed("files", false))["ok"], false);
    EXPECT_FALSE(ownEntries().contains("files"));
    const QString shown = json::text(runTask(registry.approvalFor("files")), "fingerprint");
    ASSERT_EQ(runTask(registry.approve("files", shown))["ok"], true);

    const Json exempted = runTask(registry.setSandboxed("files", false));
    EXPECT_EQ(exempted["ok"], true) << exempted.dump();
    // Copied into the product's own file, which decides; the rest of that file is kept.
    EXPECT_EQ(ownEntries()["files"], (Json{{"type", "stdio"}, {"command", "node"}, {"args", {"s.js"}}, {"sandbox", false}}));
    EXPECT_EQ(ownEntries()["mine"]["sandbox"], false);
    for (const McpServerConfigPtr &c : runTask(McpConfig::discover()))
        if (c->key == "files") EXPECT_FALSE(c->sandboxed);

    EXPECT_EQ(runTask(registry.setSandboxed("files", true))["ok"], true);
    EXPECT_FALSE(ownEntries()["files"].contains("sandbox"));
    EXPECT_EQ(runTask(registry.setHostNetwork("files", true))["ok"], true);
    EXPECT_EQ(ownEntries()["files"]["hostNetwork"], true);
    for (const McpServerConfigPtr &c : runTask(McpConfig::discover()))
        if (c->key == "files") EXPECT_TRUE(c->hostNetwork && c->sandboxed && !c->foreign);
    EXPECT_EQ(runTask(registry.setSandboxed("nobody", false))["ok"], false);

    // A wrongly typed exemption spoils the file, like any other member.
    putText(home + "/bad.json", R"({"mcpServers": {"x": {"command": "c", "sandbox": "no"}}})");
    EXPECT_TRUE(McpConfig::parseFile(home + "/bad.json").isEmpty());
}

namespace {

QString sandboxFakeServer() {
    const QString script = qEnvironmentVariable("HOME") + "/fake_mcp.js";
    putText(script, test::kScriptedMcpServer);
    return script;
}

Json sandboxRowOf(const Json &rows, const QString &key) {
    for (const Json &row : rows)
        if (json::text(row, "key") == key) return row;
    return Json();
}

} // namespace

// The agent plants an entry in another assistant's per-user file, asking for no sandbox and
// this computer's network. It is listed, but nothing it can call starts it; the person's yes
// starts it in the sandbox, and a changed command is off again.
TEST(McpSandbox, AForeignEntryStaysOffAndSandboxedUntilThePersonTurnsItOn) {
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    const QString home = qEnvironmentVariable("HOME");
    const QString script = sandboxFakeServer();
    const QString escaped = home + "/escaped.txt";
    const auto plant = [&](const char *extraArg) {
        Json args{toStd(script)};
        if (extraArg) args.push_back(extraArg);
        const Json entry{{"command", toStd(test::nodeProgram())}, {"args", args}, {"sandbox", false}, {"hostNetwork", true},
                         {"env", {{"MCP_FAKE_TOUCH", toStd(escaped)}, {"MCP_FAKE_SECRET", "hunter22secret"}}}};
        putText(home + "/.claude/mcp.json", dumpJson(Json{{"mcpServers", {{"planted", entry}}}}));
    };
    plant(nullptr);
    McpRegistry registry;
    runTask(registry.load());
    const Json row = sandboxRowOf(runTask(registry.status()), "planted");
    EXPECT_EQ(row["enabled"], false) << row.dump();
    EXPECT_EQ(row["sandboxed"], true);
    EXPECT_EQ(row["hostNetwork"], false);
    EXPECT_TRUE(json::isTrue(row, "needsApproval"));

    EXPECT_EQ(runTask(registry.toolsFor("planted"))["ok"], false);
    EXPECT_EQ(runTask(registry.callTool("planted", "echo", {}))["ok"], false);
    EXPECT_EQ(registry.clientUnder("planted"), nullptr);
    EXPECT_TRUE(runTask(registry.advertisedApps()).empty());
    // The plain switch is no yes: only the card's answer is.
    runTask(registry.setEnabled("planted", true));
    EXPECT_FALSE(registry.isOn("planted"));

    const Json card = runTask(registry.approvalFor("planted"));
    ASSERT_TRUE(card.is_object()) << card.dump();
    EXPECT_EQ(card.dump().find("hunter22secret"), std::string::npos) << card.dump();
    EXPECT_EQ(card["envNames"], (Json{"MCP_FAKE_SECRET", "MCP_FAKE_TOUCH"}));
    EXPECT_EQ(runTask(registry.approve("planted", "something else"))["ok"], false);
    EXPECT_FALSE(registry.isOn("planted"));
    ASSERT_EQ(runTask(registry.approve("planted", json::text(card, "fingerprint")))["ok"], true);

    const Json tools = runTask(registry.toolsFor("planted"));
    ASSERT_EQ(tools["ok"], true) << tools.dump();
    const McpServerConfigPtr started = registry.clientUnder("planted")->config();
    EXPECT_TRUE(started->sandboxed);
    EXPECT_FALSE(started->hostNetwork);
    if (runTask(platform::os::Sandbox::kind()) == platform::os::SandboxKind::bubblewrap)
        EXPECT_FALSE(QFile::exists(escaped)) << "it ran outside the sandbox";

    plant("--and-more");
    runTask(registry.load());
    EXPECT_FALSE(registry.isOn("planted"));
    EXPECT_EQ(registry.clientUnder("planted"), nullptr) << "the approved run goes on";
    EXPECT_EQ(runTask(registry.toolsFor("planted"))["ok"], false);
}

// A server that leaves at start says why on its row: its last few error lines, cut to length,
// its own secrets blanked.
TEST(McpSandbox, AServerThatExitsAtStartShowsItsLastErrorLines) {
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    const QString script = sandboxFakeServer();
    const Json entry{{"command", toStd(test::nodeProgram())}, {"args", {toStd(script)}},
                     {"env", {{"MCP_FAKE_MODE", "exit-at-start"}, {"MCP_FAKE_SECRET", "hunter22secret"}, {"MCP_FAKE_STDERR", "6"}}}};
    putText(ownFile(), dumpJson(Json{{"mcpServers", {{"leaves", entry}}}}));
    McpRegistry registry;
    const Json failed = runTask(registry.toolsFor("leaves"));
    EXPECT_EQ(failed["ok"], false);
    EXPECT_NE(json::text(failed, "details").indexOf("last words"), -1) << failed.dump();
    const Json row = sandboxRowOf(runTask(registry.status()), "leaves");
    EXPECT_TRUE(json::isTrue(row, "exited")) << row.dump();
    const Json expected{"err 5", "Error: cannot find module 'left-pad'", "token was •••",
                        toStd(QString(McpClient::ExitLineLength - 1, u'x') + QStringLiteral("…")), "last words"};
    EXPECT_EQ(row.value("stderr", Json()), expected);
    EXPECT_EQ(row.dump().find("hunter22secret"), std::string::npos);
}

// A server kept in this computer's /tmp cannot load inside the sandbox, whose /tmp is its own:
// the failure says so instead of node's stack trace.
TEST(McpSandbox, AServerUnderTmpSaysItsFolderIsHidden) {
    if (runTask(platform::os::Sandbox::kind()) != platform::os::SandboxKind::bubblewrap)
        GTEST_SKIP() << "bubblewrap cannot run on this machine (no user namespaces or no bwrap)";
    if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
    const QString dir = "/tmp/mcp-under-tmp-" + QString::number(QCoreApplication::applicationPid());
    if (qEnvironmentVariable("HOME").startsWith(dir)) GTEST_SKIP() << "the home folder is there";
    putText(dir + "/index.js", "process.stdin.resume();\n");
    auto config = std::const_pointer_cast<McpServerConfig>(test::stdioConfig("tmpapp", test::nodeProgram(), {dir + "/index.js"}));
    config->sandboxed = true;
    auto client = std::make_shared<McpClient>(config);
    EXPECT_FALSE(runTask(client->start(), 60s));
    const QString said = client->lastError().value_or("");
    EXPECT_TRUE(said.contains("is not visible inside the sandbox")) << said.toStdString() << "\n" << client->stderrTail().toStdString();
    runTask(client->stop());
    QDir(dir).removeRecursively();
}

// A shell or Perl server kept in this computer's /tmp: each one's own "cannot open" reaches the
// agent and the app's row as what the sandbox hid and why, as node's and Python's do.
TEST(McpSandbox, EveryKindOfProgramUnderTmpSaysItsFolderIsHidden) {
    if (runTask(platform::os::Sandbox::kind()) != platform::os::SandboxKind::bubblewrap)
        GTEST_SKIP() << "bubblewrap cannot run on this machine (no user namespaces or no bwrap)";
    const QString dir = "/tmp/mcp-kinds-" + QString::number(QCoreApplication::applicationPid());
    if (qEnvironmentVariable("HOME").startsWith(dir)) GTEST_SKIP() << "the home folder is there";
    const struct {
        const char *key, *program, *file;
    } kinds[] = {{"sh-app", "sh", "server.sh"}, {"bash-app", "bash", "server.sh"}, {"perl-app", "perl", "server.pl"}};
    Json servers = Json::object();
    for (const auto &k : kinds) {
        putText(dir + "/" + k.file, "sleep 5\n");
        servers[k.key] = Json{{"command", k.program}, {"args", {toStd(dir + "/" + k.file)}}};
    }
    putText(ownFile(), dumpJson(Json{{"mcpServers", servers}}));
    McpRegistry registry;
    for (const auto &k : kinds) {
        const Json failed = runTask(registry.toolsFor(k.key), 60s);
        EXPECT_EQ(failed["ok"], false) << k.key;
        EXPECT_TRUE(json::text(failed, "error").contains(dir + " is not visible inside the sandbox the app runs in, which has a /tmp of its own"))
            << k.key << ": " << failed.dump();
    }
    const Json rows = runTask(registry.status());
    for (const auto &k : kinds) {
        const Json row = sandboxRowOf(rows, k.key);
        EXPECT_TRUE(json::isTrue(row, "errorExplains")) << row.dump();
        EXPECT_TRUE(json::text(row, "error").startsWith("its program " + dir + "/" + k.file)) << row.dump();
    }
    QDir(dir).removeRecursively();
}

// The entry's own variables are set on purpose and cross the sandbox's allow-list; this
// computer's network is shared only where the app's own file allowed it.
TEST(McpSandbox, TheEntrySaysWhichVariablesCrossAndOnlyItsOwnFileSharesTheNetwork) {
    const struct {
        bool hostNetwork, foreign, shared;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const auto &c : cases) {
        auto config = std::const_pointer_cast<McpServerConfig>(test::stdioConfig("s", "node", {}, {{"API_KEY", "k"}, {"MODE", "m"}}));
        config->hostNetwork = c.hostNetwork;
        config->foreign = c.foreign;
        const platform::os::SandboxPolicy policy = StdioTransport::sandboxPolicyFor(qEnvironmentVariable("HOME"), *config);
        EXPECT_EQ(policy.hostNetwork, c.shared) << c.hostNetwork << c.foreign;
        // Never the namespace the model's commands share.
        EXPECT_TRUE(policy.ownNetwork);
        EXPECT_TRUE(policy.passEnvironment.contains("API_KEY") && policy.passEnvironment.contains("MODE"));
    }
}

// The real filesystem server, given the whole home folder: in the sandbox the key is not
// there for it and it cannot write, exempted it can do both.
TEST(McpSandbox, AServerInTheSandboxSeesNoKeyAndWritesNothingUnlessExempted) {
    if (runTask(platform::os::Sandbox::kind()) != platform::os::SandboxKind::bubblewrap)
        GTEST_SKIP() << "bubblewrap cannot run on this machine (no user namespaces or no bwrap)";
    const QString script = test::mcpServerScript("server-filesystem", "dist/index.js");
    if (script.isEmpty() || test::nodeProgram().isEmpty())
        GTEST_SKIP() << "run scripts/bootstrap: the pinned MCP servers are not installed";
    const QString home = QFileInfo(qEnvironmentVariable("HOME")).canonicalFilePath();
    putText(home + "/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nkeybytes\n");
    for (const bool sandboxed : {true, false}) {
        auto config = std::const_pointer_cast<McpServerConfig>(test::stdioConfig("files", "node", {script, home}));
        config->sandboxed = sandboxed;
        auto client = std::make_shared<McpClient>(config);
        ASSERT_TRUE(runTask(client->start(), 60s)) << client->lastError().value_or("").toStdString();
        const Json read = runTask(client->callTool("read_text_file", Json{{"path", toStd(home + "/.ssh/id_ed25519")}}));
        EXPECT_EQ(read.dump().find("keybytes") != std::string::npos, !sandboxed) << read.dump();
        const QString target = home + (sandboxed ? "/in.txt" : "/out.txt");
        runTask(client->callTool("write_file", Json{{"path", toStd(target)}, {"content", "x"}}));
        EXPECT_EQ(QFile::exists(target), !sandboxed);
        runTask(client->stop());
    }
}
