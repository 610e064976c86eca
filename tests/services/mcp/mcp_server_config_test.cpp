#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "run_task.h"
#include "services/mcp/mcp_registry.h"
#include "services/mcp/mcp_server_config.h"
#include "platform/json_fields.h"

using namespace qh;
using qh::test::runTask;

namespace {

QString homePath(const QString &relative) { return qEnvironmentVariable("HOME") + u'/' + relative; }

void writeText(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QStringList keysOf(const QList<McpServerConfigPtr> &configs) {
    QStringList keys;
    for (const auto &c : configs) keys << c->key;
    return keys;
}

} // namespace

TEST(McpServerConfig, ReadsEntriesStrictlyAndSkipsIncompleteOnes) {
    const QString file = homePath("a.json");
    writeText(file, R"({"other": 1, "mcpServers": {
        "plain": {"command": "  run-me ", "args": ["x", 3, true], "env": {"TOKEN": "s3cret", "N": 2}},
        "caps": {"type": "  STDIO ", "command": "c"},
        "urlOnly": {"url": "http://h/mcp"},
        "web": {"type": "sse", "url": " http://h/mcp ", "headers": {"Authorization": "Bearer t"}},
        "webNoUrl": {"type": "http"},
        "notAnObject": 5}})");
    const auto configs = McpConfig::parseFile(file);
    ASSERT_EQ(keysOf(configs), (QStringList{"plain", "caps", "web"}));
    EXPECT_EQ(configs[0]->command, "run-me");
    EXPECT_EQ(configs[0]->args, (QStringList{"x", "3", "true"}));
    EXPECT_EQ(configs[0]->env.value("N"), "2");
    EXPECT_TRUE(configs[0]->isStdio());
    EXPECT_EQ(configs[0]->source, file);
    EXPECT_FALSE(configs[0]->url.has_value());
    EXPECT_TRUE(configs[1]->isStdio());
    EXPECT_FALSE(configs[2]->isStdio());
    EXPECT_EQ(configs[2]->url.value_or(""), "http://h/mcp");
    EXPECT_EQ(configs[2]->headers.value("Authorization"), "Bearer t");
    // The record's own JSON carries nothing that could be a secret.
    EXPECT_EQ(dumpJson(configs[0]->toJson()), QByteArray(R"({"key":"plain","transport":"stdio","source":")") + file.toUtf8() + "\"}");
}

TEST(McpServerConfig, OneWronglyTypedMemberSpoilsTheWholeFile) {
    const char *spoilers[] = {R"("args": "x")", R"("env": [])", R"("headers": "h")", R"("type": 1)", R"("command": 2)", R"("url": false)"};
    for (const char *spoiler : spoilers) {
        const QString file = homePath("b.json");
        writeText(file, QByteArray(R"({"mcpServers": {"good": {"command": "c"}, "bad": {"command": "c", )") + spoiler + "}}}");
        EXPECT_TRUE(McpConfig::parseFile(file).isEmpty()) << spoiler;
    }
    for (const char *broken : {"not json", "[]", R"({"mcpServers": []})", "{}"}) {
        const QString file = homePath("c.json");
        writeText(file, broken);
        EXPECT_TRUE(McpConfig::parseFile(file).isEmpty()) << broken;
    }
}

TEST(McpServerConfig, LaterFilesWinButKeepTheEarlierPlace) {
    writeText(homePath(".claude.json"), R"({"mcpServers": {"shared": {"command": "old"}, "first": {"command": "f"}}})");
    writeText(homePath("Library/Application Support/Claude/claude_desktop_config.json"),
              R"({"mcpServers": {"desk": {"command": "d"}, "first": {"command": "from-library"}}})");
    writeText(homePath(".claude/mcp.json"), R"({"mcpServers": {"first": {"command": "from-dot-claude"}}})");
    writeText(homePath(".quarnhold/mcp.json"), R"({"mcpServers": {"shared": {"command": "new"}, "own": {"command": "o"}}})");
    const auto configs = runTask(McpConfig::discover());
    ASSERT_EQ(keysOf(configs), (QStringList{"desk", "first", "shared", "own"}));
    EXPECT_EQ(configs[1]->command, "from-dot-claude");
    EXPECT_EQ(configs[2]->command, "new");
    EXPECT_EQ(configs[2]->source, homePath(".quarnhold/mcp.json"));
}

TEST(McpServerConfig, NoHomeFolderReadsNoFile) {
    writeText(homePath(".quarnhold/mcp.json"), R"({"mcpServers": {"own": {"command": "o"}}})");
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    qunsetenv("USERPROFILE");
    const auto configs = runTask(McpConfig::discover());
    qputenv("HOME", home);
    EXPECT_TRUE(configs.isEmpty());
}

TEST(McpServerConfig, ImportRefusesMissingFilesAndFilesWithoutServers) {
    McpRegistry registry;
    const Json missing = runTask(registry.importFrom(homePath("nowhere.json")));
    EXPECT_EQ(missing, (Json{{"ok", false}, {"error", toStd("No file at " + homePath("nowhere.json"))}}));
    writeText(homePath("empty.json"), R"({"mcpServers": {}})");
    const Json empty = runTask(registry.importFrom(homePath("empty.json")));
    EXPECT_EQ(empty, (Json{{"ok", false}, {"error", "No \"mcpServers\" entries found in that file."}}));
}

TEST(McpServerConfig, ImportMergesIntoTheOwnFileWithoutHeaders) {
    writeText(homePath(".quarnhold/mcp.json"),
              R"({"keep": true, "mcpServers": {"a": {"type": "stdio", "command": "old"}, "b": {"type": "stdio", "command": "b"}}})");
    writeText(homePath("other.json"), R"({"mcpServers": {
        "a": {"command": "new", "args": ["1"], "env": {"K": "v"}},
        "w": {"type": "HTTP", "url": "http://x/mcp", "headers": {"Authorization": "Bearer t"}}}})");
    McpRegistry registry;
    int changes = 0;
    QObject::connect(&registry, &McpRegistry::changed, [&] { ++changes; });
    const Json result = runTask(registry.importFrom(homePath("other.json")));
    const QString own = homePath(".quarnhold/mcp.json");
    EXPECT_EQ(result, (Json{{"ok", true}, {"imported", {"a", "w"}}, {"into", toStd(own)}}));
    QFile file(own);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QString::fromUtf8(R"({
  "keep": true,
  "mcpServers": {
    "a": {
      "type": "stdio",
      "command": "new",
      "args": [
        "1"
      ],
      "env": {
        "K": "v"
      }
    },
    "b": {
      "type": "stdio",
      "command": "b"
    },
    "w": {
      "type": "http",
      "url": "http://x/mcp"
    }
  }
})"));
    // It holds secrets: owner-only.
    EXPECT_EQ(QFileInfo(own).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(runTask(registry.configuredKeys()), (QStringList{"a", "b", "w"}));
    EXPECT_GE(changes, 1);
}

TEST(McpServerConfig, ImportNeverOverwritesAnOwnFileItCannotRead) {
    const QString own = homePath(".quarnhold/mcp.json");
    writeText(own, R"({"mcpServers": ["odd"]})");
    writeText(homePath("other.json"), R"({"mcpServers": {"a": {"command": "c"}}})");
    McpRegistry registry;
    const Json result = runTask(registry.importFrom(homePath("other.json")));
    EXPECT_FALSE(json::isTrue(result, "ok"));
    QFile file(own);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(R"({"mcpServers": ["odd"]})"));
}

// Any of the candidate files but the app's own may have been written by the agent: its entries
// are marked foreign and keep the sandbox whatever they say.
TEST(McpServerConfig, OnlyTheOwnFileGrantsExemptions) {
    const QByteArray entry =
        R"({"mcpServers": {"e": {"command": "c", "sandbox": false, "hostNetwork": true, "env": {"K": "v"}}}})";
    const struct {
        const char *file;
        bool foreign;
    } cases[] = {
        {".claude/mcp.json", true},
        {".claude.json", true},
        {"Library/Application Support/Claude/claude_desktop_config.json", true},
        {".quarnhold/mcp.json", false},
    };
    for (const auto &c : cases) {
        const QString file = homePath(c.file);
        writeText(file, entry);
        const auto configs = McpConfig::parseFile(file);
        ASSERT_EQ(configs.size(), 1) << c.file;
        EXPECT_EQ(configs[0]->foreign, c.foreign) << c.file;
        EXPECT_EQ(configs[0]->sandboxed, c.foreign) << c.file;
        EXPECT_EQ(configs[0]->hostNetwork, !c.foreign) << c.file;
        EXPECT_EQ(configs[0]->env.value("K"), "v") << c.file;
    }
    // The own file's allowances are written back as they were read.
    const auto own = McpConfig::parseFile(homePath(".quarnhold/mcp.json"));
    EXPECT_EQ(McpConfig::entryJson(*own[0]),
              (Json{{"type", "stdio"}, {"command", "c"}, {"env", {{"K", "v"}}}, {"sandbox", false}, {"hostNetwork", true}}));
    writeText(homePath(".claude.json"), R"({"mcpServers": {"e": {"command": "c", "hostNetwork": "yes"}}})");
    EXPECT_TRUE(McpConfig::parseFile(homePath(".claude.json")).isEmpty());
}

// Whatever decides what runs changes the fingerprint the person approved; nothing else does.
TEST(McpServerConfig, TheFingerprintFollowsWhatRuns) {
    McpServerConfig base;
    base.key = "e";
    base.command = "node";
    base.args = {"s.js"};
    base.env = {{"K", "v"}};
    const QString shown = base.fingerprint();
    const std::function<void(McpServerConfig &)> changes[] = {
        [](McpServerConfig &c) { c.command = "sh"; },
        [](McpServerConfig &c) { c.args << "-e"; },
        [](McpServerConfig &c) { c.env["NODE_OPTIONS"] = "--require x"; },
        [](McpServerConfig &c) { c.env["K"] = "w"; },
        [](McpServerConfig &c) { c.key = "f"; },
        [](McpServerConfig &c) { c.url = "http://127.0.0.1:1/mcp"; },
    };
    for (const auto &change : changes) {
        McpServerConfig changed = base;
        change(changed);
        EXPECT_NE(changed.fingerprint(), shown);
    }
    McpServerConfig moved = base;
    moved.source = "elsewhere";
    EXPECT_EQ(moved.fingerprint(), shown);
}
