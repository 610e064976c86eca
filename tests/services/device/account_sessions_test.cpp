#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>

#include "../mcp/mcp_test_servers.h"
#include "fake_server.h"
#include "platform/browser/devtools.h"
#include "platform/json_fields.h"
#include "platform/keychain/memory_secret_store.h"
#include "run_task.h"
#include "services/device/browser/account_sessions.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browseros_host.h"
#include "services/mcp/mcp_registry.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

TEST(AccountSessionsKeys, KeysDropTheLeadingHandleMarksOnly) {
    const struct {
        const char *platform, *account, *key;
    } cases[] = {
        {"reddit", "/u/Alice", "reddit:alice"}, {"x", "@Bob", "x:bob"},
        {"Reddit", "u/alice", "reddit:alice"},  {"reddit", " alice", "reddit: alice"},
        {"x", "@@/bob", "x:bob"},               {"reddit", "u/u/alice", "reddit:u/alice"},
        {"x", "bob@home", "x:bob@home"},        {"linkedin", "#browser", "linkedin:#browser"},
    };
    for (const auto &c : cases) EXPECT_EQ(AccountSessions::keyOf(c.platform, c.account), c.key) << c.account;
    EXPECT_TRUE(AccountSessions::_file("reddit:alice").endsWith("/account-sessions/cmVkZGl0OmFsaWNl.bin"));
    // URL-safe letters, no padding: a key whose Base64 would hold "/" or "=".
    EXPECT_TRUE(AccountSessions::_file("x:??>").endsWith("/eDo_Pz4.bin"));
}

class AccountSessionsVault : public ::testing::Test {
protected:
    platform::keychain::MemorySecretStore keychain;
    AccountSessions &sessions = AccountSessions::instance();
    const Json cookies = Json::array({Json{{"name", "reddit_session"}, {"value", "v1"}, {"domain", ".reddit.com"},
                                           {"path", "/"}, {"expires", 1.9e9}, {"sameSite", "Lax"}}});

    void SetUp() override { platform::keychain::SecretStore::setCurrent(&keychain); }
    QByteArray fileBytes(const QString &key) {
        QFile f(AccountSessions::_file(key));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString &key, const QByteArray &bytes) {
        QFile f(AccountSessions::_file(key));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(AccountSessionsVault, StoredCookiesComeBackAndTheKeyIsMadeOnce) {
    EXPECT_EQ(runTask(sessions._load("reddit:alice")), std::nullopt);  // no file: none, no key made yet
    EXPECT_EQ(runTask(keychain.read(AccountSessions::vaultKeyName)), std::nullopt);

    runTask(sessions._store("reddit:alice", cookies));
    const std::optional<QString> key = runTask(keychain.read(AccountSessions::vaultKeyName));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 44);
    EXPECT_EQ(runTask(sessions._load("reddit:alice")), cookies);

    // Nonce, ciphertext of the JSON, tag; a fresh nonce on every write under the same key.
    const QByteArray first = fileBytes("reddit:alice");
    EXPECT_EQ(first.size(), 12 + dumpJson(cookies).size() + 16);
    EXPECT_FALSE(first.contains("reddit_session"));
    runTask(sessions._store("reddit:alice", cookies));
    EXPECT_NE(fileBytes("reddit:alice").left(12), first.left(12));
    EXPECT_EQ(runTask(keychain.read(AccountSessions::vaultKeyName)), key);
}

TEST_F(AccountSessionsVault, DamagedOrForeignFilesReadAsNoneAndStayAsTheyAre) {
    runTask(sessions._store("reddit:alice", cookies));
    const QByteArray good = fileBytes("reddit:alice");
    QByteArray tampered = good;
    tampered[tampered.size() - 1] = char(tampered.at(tampered.size() - 1) ^ 1);
    QByteArray flippedText = good;
    flippedText[14] = char(flippedText.at(14) ^ 0x20);
    for (const QByteArray &bytes : {good.left(27), tampered, flippedText, QByteArray()}) {
        writeFile("reddit:alice", bytes);
        EXPECT_EQ(runTask(sessions._load("reddit:alice")), std::nullopt) << bytes.size();
        EXPECT_EQ(fileBytes("reddit:alice"), bytes);
    }
    // Sealed properly, but not a cookie list.
    runTask(sessions._store("x:bob", Json{{"name", "auth_token"}}));
    EXPECT_EQ(runTask(sessions._load("x:bob")), std::nullopt);

    // A lost vault key leaves every earlier file unreadable; new writes use the new key.
    writeFile("reddit:alice", good);
    runTask(keychain.remove(AccountSessions::vaultKeyName));
    EXPECT_EQ(runTask(sessions._load("reddit:alice")), std::nullopt);
    runTask(sessions._store("reddit:alice", cookies));
    EXPECT_EQ(runTask(sessions._load("reddit:alice")), cookies);
}

TEST_F(AccountSessionsVault, AKeychainThatRefusesFailsTheWrite) {
    keychain.setRefusing(true);
    EXPECT_THROW(runTask(sessions._store("reddit:alice", cookies)), std::exception);
    EXPECT_FALSE(QFile::exists(AccountSessions::_file("reddit:alice")));
}

// A stand-in for BrowserOS's MCP app: its "run" tool runs the body, with BrowserOS's members
// (cdp, pages.list, page(id) whose calls answer {value}, sleep), against a real Chromium
// through the product's own DevTools runtime.
const char *kBrowserOsStandIn = R"JS(
const readline = require('readline');
const fs = require('fs');
const path = require('path');
const { execFile } = require('child_process');
const [runtime, port] = process.argv.slice(2);
const out = (m) => process.stdout.write(JSON.stringify(m) + '\n');
const adapter = `
const raw = browser;
const idOf = (t) => parseInt(t.targetId.slice(0, 8), 16);
const targets = async () => ((await raw.cdp('Target.getTargets', {})).targetInfos || []).filter((t) => t.type === 'page');
const os = {
  cdp: (m, p) => raw.cdp(m, p),
  pages: { list: async () => (await targets()).map((t) => ({ pageId: idOf(t), url: t.url })) },
  page: async (pageId) => {
    const t = (await targets()).find((x) => idOf(x) === pageId);
    if (!t) throw new Error('no page with id ' + pageId);
    const p = raw.page(t.targetId);
    return { waitForSelector: (s, o) => p.waitForSelector(s, o), evaluate: async (fn, a) => ({ value: await p.evaluate(fn, a) }) };
  },
};
return await (async (browser, sleep) => {
`;
let n = 0;
async function run(code) {
  const version = await (await fetch('http://127.0.0.1:' + port + '/json/version')).json();
  const file = path.join(path.dirname(runtime), 'run-' + process.pid + '-' + (n++) + '.js');
  fs.writeFileSync(file, adapter + code + '\n})(os, sleep);');
  return new Promise((resolve) => execFile(process.execPath, [runtime, version.webSocketDebuggerUrl, file],
    (error, stdout) => resolve(JSON.parse(stdout.trim().split('\n').pop() || '{"ok":false,"error":"no answer"}'))));
}
readline.createInterface({ input: process.stdin }).on('line', async (line) => {
  const m = JSON.parse(line);
  if (m.method === 'initialize')
    return out({ jsonrpc: '2.0', id: m.id, result: { protocolVersion: '2024-11-05', capabilities: { tools: {} }, serverInfo: { name: 'browseros', version: '1' } } });
  if (m.method === 'tools/list')
    return out({ jsonrpc: '2.0', id: m.id, result: { tools: [{ name: 'run', description: 'Runs code', inputSchema: { type: 'object' } }] } });
  if (m.method === 'tools/call') {
    // A page not loaded in time, once, when the test asks for it: the next name check fails.
    const failFlag = path.join(path.dirname(runtime), 'fail-next-check');
    const code = m.params.arguments.code;
    const failed = code.includes('const check = ') && fs.existsSync(failFlag);
    if (failed) fs.unlinkSync(failFlag);
    const answer = failed ? { ok: false, error: 'Waiting for selector `body` failed: 10000ms exceeded' }
                          : await run(code).catch((e) => ({ ok: false, error: String(e) }));
    return out({ jsonrpc: '2.0', id: m.id, result: { content: [{ type: 'text', text: JSON.stringify(answer) }], structuredContent: answer } });
  }
});
)JS";

// Platform pages on loopback, a headless Chromium, and the stand-in app registered as "browseros".
class AccountSessionsSignIn : public ::testing::Test {
protected:
    platform::keychain::MemorySecretStore keychain;
    test::FakeServer site;
    McpRegistry registry;
    AccountSessions &sessions = AccountSessions::instance();
    QProcess chromium;
    int port = 0;  // the browser's own pick

    void SetUp() override {
        if (test::nodeProgram().isEmpty()) GTEST_SKIP() << "node is not installed";
        const QString program = AgentChrome::findBrowserProgram();
        if (program.isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed";
        platform::keychain::SecretStore::setCurrent(&keychain);
        const QString home = test::TempHome::current()->path();

        const auto html = [](const QByteArray &body) {
            return test::FakeReply::text(200, "<!doctype html><body>" + body + "</body>", "text/html");
        };
        test::FakeReply front = html("<p>front page</p>");
        front.headers.append(platform::net::Header("Set-Cookie", "reddit_session=s-1; Path=/; Max-Age=3600"));
        site.on("GET", "/reddit").reply(front);
        site.on("GET", "/api/me.json").reply(200, R"({"data": {"name": "Alice"}})");
        site.on("GET", "/x").reply(html(R"(<div data-testid="SideNav_AccountSwitcher_Button">Other<br>@Other</div>)"));
        site.on("GET", "/linkedin").reply(html("<p>feed</p>"));
        site.on("GET", "/instagram").reply(html(R"(<form><input name="username"></form>)"));
        sessions._contexts.clear();
        sessions._signInPoll = 200ms;
        sessions._signInLimit = 20s;
        sessions.registry = &registry;
        sessions.setHomePageOfForTesting([this](const QString &platform) { return site.baseUrl().toString() + "/" + platform; });

        const QString profile = home + "/chromium";
        QFile::remove(profile + "/DevToolsActivePort");
        chromium.start(program, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                                 "--no-first-run", "--remote-debugging-port=0", "--user-data-dir=" + profile,
                                 "about:blank"});
        ASSERT_TRUE(chromium.waitForStarted());
        // A port the browser binds itself cannot be taken between a pick and its start.
        // A first start into a new profile on a loaded machine may take long.
        ASSERT_TRUE(test::waitUntil([&] { return platform::browser::DevTools::activePort(profile).has_value(); }, 60s))
            << "the browser did not write the DevTools port it chose";
        port = *platform::browser::DevTools::activePort(profile);
        // The stand-in reaches the browser at once: wait for its DevTools port to answer, with
        // the same bound as the port's own file.
        ASSERT_TRUE(test::waitUntil([&] { return runTask(BrowserOsHost::_versionSocket(port)).has_value(); }, 60s))
            << "the browser's DevTools port did not answer";

        QFile runtime(":/assets/social_post/cdp_runtime.mjs");
        ASSERT_TRUE(runtime.open(QIODevice::ReadOnly));
        QFile runtimeCopy(home + "/cdp_runtime.mjs");
        ASSERT_TRUE(runtimeCopy.open(QIODevice::WriteOnly));
        runtimeCopy.write(runtime.readAll());
        runtimeCopy.close();
        QFile standIn(home + "/browseros.js");
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
        standIn.write(kBrowserOsStandIn);
        standIn.close();
        QDir().mkpath(home + "/.quarnhold");
        QFile config(home + "/.quarnhold/mcp.json");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The browser's own app, trusted outside the sandbox: it drives the browser on loopback.
        const Json entry{{"command", toStd(test::nodeProgram())},
                         {"args", {toStd(standIn.fileName()), toStd(runtimeCopy.fileName()), std::to_string(port)}},
                         {"sandbox", false}};
        config.write(dumpJson(Json{{"mcpServers", Json{{"browseros", entry}}}}));
        config.close();
        runTask(registry.load());
    }
    void TearDown() override {
        sessions.registry = nullptr;
        sessions.setHomePageOfForTesting(nullptr);
        sessions._contexts.clear();
        if (McpClientPtr client = registry.clientUnder("browseros")) runTask(client->stop());
        if (chromium.state() != QProcess::NotRunning) {
            chromium.terminate();
            if (!chromium.waitForFinished(10000)) chromium.kill();
        }
    }
    Json signIn(const QString &platform, const QString &account) {
        return runTask(sessions.signIn(platform, account), 60s);
    }
    Json contextCookies(const QString &key) {
        const Json answer = runTask(sessions._run(
            "browseros", "return await browser.cdp('Storage.getCookies', {browserContextId: " +
                             QString::fromUtf8(dumpJson(Json(toStd(sessions._contexts.at(key))))) + "});"));
        return answer.value("cookies", Json::array());
    }
};

TEST_F(AccountSessionsSignIn, TheNamedAccountIsSavedAndAnotherIsTurnedAwayAtOnce) {
    const Json alice = signIn("reddit", "/u/Alice");
    ASSERT_TRUE(json::isTrue(alice, "ok")) << dumpJson(alice).constData();
    EXPECT_EQ(json::text(alice, "account"), "/u/Alice");
    EXPECT_TRUE(json::member(alice, "pageId")->is_number());
    EXPECT_FALSE(json::member(alice, "verified"));
    ASSERT_TRUE(sessions._contexts.count("reddit:alice"));
    // The window's own jar was saved.
    const std::optional<Json> saved = runTask(sessions._load("reddit:alice"));
    ASSERT_TRUE(saved && saved->size() == 1) << (saved ? saved->dump() : "none");
    EXPECT_EQ(json::text(saved->at(0), "value"), "s-1");

    const Json bob = signIn("x", "Bob");
    EXPECT_EQ(bob, (Json{{"ok", false},
                         {"error", "Signed in as Other, but this window is for Bob. Sign out there and sign in as Bob."}}));
    EXPECT_FALSE(QFile::exists(AccountSessions::_file("x:bob")));
    // Each account has a browser context of its own.
    EXPECT_NE(sessions._contexts.at("x:bob"), sessions._contexts.at("reddit:alice"));
}

TEST_F(AccountSessionsSignIn, APlatformWithoutANameCheckSignsInByItsCookie) {
    // Nothing signed in yet: the wait ends in the time-out, nothing saved.
    sessions._signInLimit = 1500ms;
    EXPECT_EQ(signIn("linkedin", "Bob"),
              (Json{{"ok", false}, {"error", "Timed out waiting for the sign-in to linkedin as Bob."}}));
    EXPECT_FALSE(QFile::exists(AccountSessions::_file("linkedin:bob")));

    // A saved sign-in cookie is put into a new context; the window is then signed in.
    sessions._contexts.clear();
    const Json saved = Json::array({Json{{"name", "li_at"},  {"value", "token-1"}, {"domain", ".linkedin.com"},
                                         {"path", "/"},      {"expires", 4.0e9},    {"httpOnly", true},
                                         {"secure", true},   {"sameSite", "None"}}});
    runTask(sessions._store("linkedin:bob", saved));
    sessions._signInLimit = 20s;
    const Json bob = signIn("linkedin", "Bob");
    ASSERT_TRUE(json::isTrue(bob, "ok")) << dumpJson(bob).constData();
    EXPECT_TRUE(json::isFalse(bob, "verified"));
    const std::optional<Json> kept = runTask(sessions._load("linkedin:bob"));
    ASSERT_TRUE(kept && kept->is_array() && kept->size() == 1);
    EXPECT_EQ(json::text(kept->at(0), "value"), "token-1");

    // A second sign-in reuses the live context and sets no cookies into it again.
    const QString context = sessions._contexts.at("linkedin:bob");
    Json more = saved;
    more.push_back(Json{{"name", "JSESSIONID"}, {"value", "s"}, {"domain", ".linkedin.com"}, {"path", "/"}});
    runTask(sessions._store("linkedin:bob", more));
    EXPECT_TRUE(json::isTrue(signIn("linkedin", "Bob"), "ok"));
    EXPECT_EQ(sessions._contexts.at("linkedin:bob"), context);
    EXPECT_EQ(contextCookies("linkedin:bob").size(), 1u);  // no JSESSIONID
}

// A post's window opens from the saved cookies and is checked before any step runs on it.
TEST_F(AccountSessionsSignIn, APostsWindowOpensOnlyForTheAccountThatWasSaved) {
    const Json cookie{{"name", "saved_cookie"}, {"value", "saved-1"}, {"domain", "127.0.0.1"}, {"path", "/"}};
    for (const char *key : {"reddit:alice", "x:bob", "instagram:cleo", "linkedin:dan"})
        runTask(sessions._store(key, Json::array({cookie})));
    const struct {
        const char *platform, *account, *error;
    } cases[] = {
        {"reddit", "/u/Alice", nullptr},
        {"linkedin", "Dan", nullptr},  // its page cannot name the account: the post goes on
        {"reddit", "Zed", "Not signed in yet: sign in to reddit as Zed once in its own window (account_sign_in)."},
        {"x", "Bob", "The saved x session is for Other, not Bob. Sign in again (account_sign_in)."},
        {"instagram", "Cleo", "The saved instagram session for Cleo has expired. Sign in again (account_sign_in)."},
    };
    for (const auto &c : cases) {
        const Json answer = runTask(sessions.openPage(c.platform, c.account), 60s);
        if (!c.error) {
            ASSERT_TRUE(json::isTrue(answer, "ok")) << c.platform << ": " << answer.dump();
            EXPECT_TRUE(answer["pageId"].is_number());
        } else {
            EXPECT_EQ(answer, (Json{{"ok", false}, {"needsUser", true}, {"error", c.error}})) << c.platform;
        }
    }
    // The window's own jar was made from the saved cookies.
    const Json jar = contextCookies("reddit:alice");
    bool found = false;
    for (const Json &c : jar) found = found || (c["name"] == "saved_cookie" && c["value"] == "saved-1");
    EXPECT_TRUE(found) << jar.dump();
    EXPECT_EQ(sessions._contexts.size(), 4u);  // one context per account that had a saved session
}

// A name check that could not run (its page not loaded in time on a busy computer) is run
// again: a post's window is still checked, not passed as one whose page cannot tell.
TEST_F(AccountSessionsSignIn, ANameCheckThatCouldNotRunIsRunAgain) {
    runTask(sessions._store("x:bob", Json::array({Json{{"name", "auth_token"}, {"value", "t"}, {"domain", "127.0.0.1"}, {"path", "/"}}})));
    const QString failFlag = test::TempHome::current()->path() + "/fail-next-check";
    QFile flag(failFlag);
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    flag.close();
    EXPECT_EQ(runTask(sessions.openPage("x", "Bob"), 60s),
              (Json{{"ok", false}, {"needsUser", true},
                    {"error", "The saved x session is for Other, not Bob. Sign in again (account_sign_in)."}}));
    EXPECT_FALSE(QFile::exists(failFlag));
}

TEST_F(AccountSessionsVault, WithoutBrowserOsThereIsNothingToOpen) {
    McpRegistry none;  // this home has no MCP apps at all
    sessions.registry = &none;
    EXPECT_EQ(runTask(sessions.signIn("reddit", "alice")),
              (Json{{"ok", false}, {"error", "BrowserOS is not connected on this computer."}}));
    EXPECT_EQ(runTask(sessions.openPage("reddit", "alice")),
              (Json{{"ok", false}, {"needsUser", true}, {"error", "BrowserOS is not connected on this computer."}}));
    runTask(sessions.save("reddit", "alice"));  // nothing remembered, nothing written
    EXPECT_FALSE(QFile::exists(AccountSessions::_file("reddit:alice")));
    sessions.registry = nullptr;
}

} // namespace
