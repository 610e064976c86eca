/*
 * Plants a BrowserOS configuration, and sometimes an MCP file of the app's own, then checks which
 * local address BrowserOsSetup derives and what it registers. The setup calls are coroutines, so
 * runTask drives them with a 30-second limit. Files have to be in place before the task starts,
 * and the outcome is judged by reading the MCP file and the KvBox flag afterwards.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"
#include "run_task.h"
#include "services/device/browser/browseros_setup.h"
#include "services/mcp/mcp_server_config.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Returns void because ASSERT_TRUE leaves the function with a bare return. A failed open therefore
// ends only this helper, and the calling test runs on. The data is flushed when the QFile goes out
// of scope, before the code under test reads it.
void writeFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A stand-in BrowserOS: only its configuration file, as BrowserOS itself writes it.
void installBrowserOs(const QByteArray &config) {
    writeFile(qEnvironmentVariable("HOME") + "/Library/Application Support/BrowserOS/.browseros/config.json", config);
}

} // namespace

// A usable proxy port wins over the server port. A proxy of 0 falls through to the server, where
// 9302.7 is cut to 9302. The string "9301" is not converted, and a list in place of the ports
// object holds no ports, so both end at 9200.
TEST(BrowserOsSetup, TheMcpAddressComesFromTheProxyOrServerPort) {
    const struct {
        const char *config;
        const char *url;
    } cases[] = {
        {R"({"ports":{"proxy":9301,"server":9302}})", "http://127.0.0.1:9301/mcp"},
        {R"({"ports":{"proxy":0,"server":9302.7}})", "http://127.0.0.1:9302/mcp"},
        {R"({"ports":{"proxy":"9301"}})", "http://127.0.0.1:9200/mcp"},
        {R"({"ports":[]})", "http://127.0.0.1:9200/mcp"},
    };
    for (const auto &c : cases) EXPECT_EQ(BrowserOsSetup::mcpUrlFromConfig(parseJson(c.config)), c.url) << c.config;
    EXPECT_EQ(BrowserOsSetup::mcpUrlFromConfig(std::nullopt), "http://127.0.0.1:9200/mcp");
}

TEST(BrowserOsSetup, NotInstalledHereMeansNothingIsWritten) {
    EXPECT_FALSE(BrowserOsSetup::isInstalled());
    EXPECT_EQ(test::runTask(BrowserOsSetup::ensureConnected(), 30s), "not_installed");
    EXPECT_FALSE(QFile::exists(McpConfig::quarnholdConfigPath()));
}

// The app's MCP file holds something that is not JSON: registering must not claim success or
// mark BrowserOS as connected by us, and the file stays as the person left it.
TEST(BrowserOsSetup, AnUnreadableMcpFileIsLeftAloneAndNothingIsConnected) {
    installBrowserOs(R"({"ports":{"server":9400}})");
    const QString mcp = McpConfig::quarnholdConfigPath();
    writeFile(mcp, "{ \"mcpServers\": { oops");
    // The answer is "not_installed" even though a BrowserOS configuration exists, so callers can't
    // read this status as proof that the browser is absent.
    EXPECT_EQ(test::runTask(BrowserOsSetup::ensureConnected(), 30s), "not_installed");
    EXPECT_EQ(readFile(mcp), "{ \"mcpServers\": { oops");
    EXPECT_FALSE(platform::prefs::KvBox::instance().getBool(BrowserOsSetup::autoConnectedKey, false));
}

TEST(BrowserOsSetup, AFirstRegistrationWritesOnlyItsOwnEntry) {
    installBrowserOs(R"({"ports":{"server":9400}})");
    const QString mcp = McpConfig::quarnholdConfigPath();
    writeFile(mcp, R"({"mcpServers":{"notes":{"command":"notes-mcp"}},"other":1})");
    // True means the file was changed; the repeat call below finds an equal entry and returns
    // false.
    EXPECT_TRUE(test::runTask(BrowserOsSetup::_write("http://127.0.0.1:9400/mcp"), 30s));
    const Json written = parseJson(readFile(mcp));
    EXPECT_EQ(written["mcpServers"]["browseros"], (Json{{"type", "http"}, {"url", "http://127.0.0.1:9400/mcp"}}));
    EXPECT_EQ(written["mcpServers"]["notes"], (Json{{"command", "notes-mcp"}}));
    EXPECT_EQ(written["other"], 1);
    // Following a changed port only rewrites an entry that differs.
    EXPECT_FALSE(test::runTask(BrowserOsSetup::_write("http://127.0.0.1:9400/mcp", true), 30s));
}

TEST(BrowserOsSetup, RegisteringByItselfConnectsAndMarksItSo) {
    installBrowserOs(R"({"ports":{"proxy":9401}})");
    EXPECT_EQ(test::runTask(BrowserOsSetup::ensureConnected(), 30s), "connected");
    EXPECT_EQ(parseJson(readFile(McpConfig::quarnholdConfigPath()))["mcpServers"]["browseros"]["url"],
              "http://127.0.0.1:9401/mcp");
    // The fallback is false, so true can only come from a stored value.
    EXPECT_TRUE(platform::prefs::KvBox::instance().getBool(BrowserOsSetup::autoConnectedKey, false));
}
