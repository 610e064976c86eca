#include <gtest/gtest.h>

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

    const Json exempted = runTask(registry.setSandboxed("files", false));
    EXPECT_EQ(exempted["ok"], true) << exempted.dump();
    // Copied into the product's own file, which decides; the rest of that file is kept.
    EXPECT_EQ(ownEntries()["files"], (Json{{"type", "stdio"}, {"command", "node"}, {"args", {"s.js"}}, {"sandbox", false}}));
    EXPECT_EQ(ownEntries()["mine"]["sandbox"], false);
    for (const McpServerConfigPtr &c : runTask(McpConfig::discover()))
        if (c->key == "files") EXPECT_FALSE(c->sandboxed);

    EXPECT_EQ(runTask(registry.setSandboxed("files", true))["ok"], true);
    EXPECT_FALSE(ownEntries()["files"].contains("sandbox"));
    EXPECT_EQ(runTask(registry.setSandboxed("nobody", false))["ok"], false);

    // A wrongly typed exemption spoils the file, like any other member.
    putText(home + "/bad.json", R"({"mcpServers": {"x": {"command": "c", "sandbox": "no"}}})");
    EXPECT_TRUE(McpConfig::parseFile(home + "/bad.json").isEmpty());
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
