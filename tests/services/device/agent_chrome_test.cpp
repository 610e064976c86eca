#include <gtest/gtest.h>
#include <algorithm>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include "base/config/env_config.h"
#include "claimed_port.h"
#include "fake_server.h"
#include "platform/browser/devtools.h"
#include "platform/json_fields.h"
#include "reserved_port.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/channel/device_presence.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/editor_services.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Flags that only tests add: no display here, and CI runs as root.
QStringList testBrowserArguments() {
    return {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
            "--disable-component-update", "--disable-sync"};
}

Json readJsonFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return parseJson(file.readAll());
}

// The website's editor pages on loopback, and a real Chromium-family browser started by the
// class under test on a port of its own.
class AgentChromeTest : public ::testing::Test {
protected:
    test::FakeServer site;
    EnvConfig::ScopedOverride origin{std::nullopt, site.baseUrl().toString()};
    test::ClaimedPort claim;
    int port = claim.number();
    std::shared_ptr<AgentChrome> chrome = makeChrome();
    const QString web = site.baseUrl().toString();

    std::shared_ptr<AgentChrome> makeChrome() {
        auto made = std::make_shared<AgentChrome>();
        made->setPort(port);
        made->extraArguments = testBrowserArguments();
        return made;
    }

    void SetUp() override {
        if (AgentChrome::findBrowserProgram().isEmpty())
            GTEST_SKIP() << "no Chromium-family browser installed (scripts/bootstrap installs chromium)";
        ASSERT_GT(port, 0) << "no free port for the browser";
        const QByteArray page = "<!doctype html><title>Editor</title><p>editor</p>";
        site.on("GET", "/").reply(test::FakeReply::text(200, "<title>Home</title>", "text/html"));
        site.on("GET", "/ai").reply(test::FakeReply::text(200, page, "text/html"));
        site.on("GET", "/ai/board").reply(test::FakeReply::text(200, page, "text/html"));
        site.on("GET", "/ai/image").reply(test::FakeReply::text(200, page, "text/html"));
    }

    void TearDown() override {
        // The browser is detached from us by design: close it before the profile goes away.
        AgentChrome closer;
        closer.setPort(port);
        try {
            test::runTask(closer._browserCommand({}, "Browser.close", Json::object()));
        } catch (const std::exception &) {
        }
        test::waitUntil([&] { return !test::runTask(closer.isRunning()); }, 10s);
        test::waitUntil([&] { return !QFileInfo(AgentChrome::profileDirectory() + "/SingletonLock").isSymLink(); }, 10s);
    }

    QString launchRecordPath() const { return AgentChrome::profileDirectory() + "/quarnhold-launch.json"; }
    QString memoryPath() const { return AgentChrome::profileDirectory() + "/editor-tabs.json"; }

    std::optional<Json> describe(const QString &id) { return test::runTask(chrome->describeTarget(id, "chrome")); }
    // The tab's address once it has loaded something on the site.
    QString loadedUrl(const QString &id, const QString &expectedPrefix) {
        QString url;
        test::waitUntil(
            [&] {
                const std::optional<Json> target = describe(id);
                url = target ? json::text(*target, "url") : QString();
                return url.startsWith(expectedPrefix);
            },
            20s);
        return url;
    }
    Json ensure(const QString &address, const QString &identity, bool refresh = false, bool newDocument = false) {
        AgentChrome::EditorTabRequest request;
        request.address = address;
        request.identity = identity;
        request.refresh = refresh;
        request.newDocument = newDocument;
        return test::runTask(chrome->ensureEditorTab(request), 60s);
    }

    // A browser on the port that this app did not start: no keep-running flags, no record.
    void startForeignBrowser(const QString &page) {
        QStringList arguments{QStringLiteral("--remote-debugging-port=%1").arg(port),
                              "--user-data-dir=" + AgentChrome::profileDirectory(), "--no-first-run",
                              "--no-default-browser-check"};
        arguments << testBrowserArguments() << page;
        QProcess process;
        process.setProgram(AgentChrome::findBrowserProgram());
        process.setArguments(arguments);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        ASSERT_TRUE(process.startDetached());
        ASSERT_TRUE(test::waitUntil([&] { return test::runTask(chrome->isRunning()); }, 20s));
        // Its page has loaded once the list shows it.
        test::waitUntil(
            [&] {
                const auto pages = test::runTask(chrome->_pages());
                return pages && std::any_of(pages->begin(), pages->end(), [&](const auto &p) { return p.url == page; });
            },
            20s);
    }
};

// A browser whose new tab shows the scripted pages in turn, the last one for good.
class LoadingChrome : public AgentChrome {
public:
    QList<Json> pages;
    int described = 0;

    QCoro::Task<Json> ensureEditorTab(EditorTabRequest request) override {
        const QString plain = QUrl(request.address).adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
        co_return Json{{"ok", true}, {"browser_tab_id", "T1"}, {"url", toStd(plain)}, {"reused", false}, {"browser", "chrome"}};
    }
    QCoro::Task<std::optional<Json>> describeTarget(QString, QString) override {
        const int at = std::min<int>(described++, pages.size() - 1);
        co_return pages.at(at);
    }
};

} // namespace

TEST(AgentChromePages, WhatCountsAsTheSignInWallAnEditorAndAnIdlePage) {
    EnvConfig::ScopedOverride origin{std::nullopt, QStringLiteral("https://site.test")};
    struct Case {
        const char *url;
        bool wall;
        bool editor;
        bool idle;
    } cases[] = {
        {"https://site.test/login?next=/ai", true, false, false},
        {"https://site.test/", true, false, true},
        {"https://site.test/product", true, false, true},
        {"https://site.test/aix", true, false, false},
        {"https://site.test/ai", false, false, true},
        {"https://site.test/ai/", false, false, true},
        {"https://site.test/ai?mode=music", false, true, false},
        {"https://site.test/ai?utm=x", false, false, true},
        {"https://site.test/ai/board?x=1", false, true, false},
        {"https://site.test/ai/image", false, true, false},
        {"https://other.test/login", false, false, false},
        {"http://site.test/login", false, false, false},
        {"https://SITE.test:443/signin", true, false, false},
        {"about:blank", false, false, true},
        {"", false, false, true},
        {"chrome://newtab/", false, false, true},
        {"chrome://settings", false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AgentChrome::isSignInWall(c.url), c.wall) << c.url;
        EXPECT_EQ(AgentChrome::isEditorWorkUrl(c.url), c.editor) << c.url;
        EXPECT_EQ(AgentChrome::_isIdlePage(c.url), c.idle) << c.url;
    }
}

TEST(AgentChromePages, RequestKeysDropTheSignInFragment) {
    EXPECT_EQ(AgentChrome::_requestKey("https://s.test/ai/board?board=b1#zq_auth=c&zq_device=d", " u:doc:board:b1 "),
              "u:doc:board:b1::https://s.test/ai/board?board=b1#");
    EXPECT_EQ(AgentChrome::_requestKey("https://s.test/ai", ""), "https://s.test/ai#");
    EXPECT_EQ(AgentChrome::_normalisedUrl("https://s.test/ai#a#b"), "https://s.test/ai#");
}

// A busy browser may still be loading the opened address when the wait ends: where the tab
// lands decides, and a page that has loaded is taken as it is.
TEST(AgentChromePages, AnOpenThatTimesOutLooksWhereTheTabLands) {
    EnvConfig::ScopedOverride origin{std::nullopt, QStringLiteral("https://site.test")};
    const std::string opened = "https://site.test/ai/board?focus=split&board=b3";
    struct Case {
        QList<Json> pages;
        const char *error;
        int described;
    } cases[] = {
        {{Json{{"url", opened}, {"title", ""}}, Json{{"url", opened}, {"title", "site.test/ai/board?focus=split&board=b3"}},
          Json{{"url", "https://site.test/login"}, {"title", "Sign in"}}},
         "editor_unavailable: The agent browser is not signed in to Quarnhold",
         3},
        {{Json{{"url", opened}, {"title", "Editor"}}, Json{{"url", "https://site.test/login"}, {"title", "Sign in"}}},
         "editor_unavailable: The board editor tab is open, but the editor did not become ready",
         1},
    };
    for (const Case &c : cases) {
        auto chrome = std::make_shared<LoadingChrome>();
        chrome->pages = c.pages;
        DeviceTools tools;
        tools.agentChrome = chrome;
        tools.editorReadyLimit = 1s;
        auto services = std::make_shared<EditorServices>();
        services->listEditors = []() -> QCoro::Task<Json> { co_return Json{{"success", true}, {"open", Json::array()}}; };
        tools.editorServices = services;
        const DeviceToolResult r = test::runTask(tools._openEditor(Json{{"editor", "board"}, {"doc_id", "b3"}}), 30s);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.startsWith(c.error)) << r.error.toStdString();
        EXPECT_EQ(chrome->described, c.described) << c.error;
    }
}

TEST(AgentChromeProcess, NothingListensAndNoProgramMeansNoBrowser) {
    const test::ClaimedPort free;
    AgentChrome chrome;
    chrome.setPort(free.number());
    chrome.program = "/nonexistent/chromium";
    EXPECT_EQ(test::runTask(chrome.ensureRunning()), std::nullopt);
    EXPECT_FALSE(test::runTask(chrome.isRunning()));
    EXPECT_EQ(chrome.keepAlive(), std::nullopt);
    try {
        test::runTask(chrome._browserCommand({}, "Browser.getVersion", Json::object()));
        ADD_FAILURE() << "a command without a browser went through";
    } catch (const AgentChromeStateError &e) {
        EXPECT_STREQ(e.what(), "The editor browser disconnected");
    }
    AgentChrome::EditorTabRequest request;
    request.address = "https://site.test/ai/board";
    EXPECT_EQ(test::runTask(chrome.ensureEditorTab(request)),
              (Json{{"ok", false}, {"error", "Bad state: Chrome is unavailable"}}));
}

TEST_F(AgentChromeTest, StartsDetachedRecordsTheLaunchAndIsFoundAgainAfterARestart) {
    // Two callers at once share one start.
    auto first = chrome->ensureRunning();
    auto second = chrome->ensureRunning();
    const std::optional<QString> url = test::runTask(std::move(first), 60s);
    ASSERT_TRUE(url) << "the browser did not come up";
    EXPECT_EQ(test::runTask(std::move(second), 60s), url);
    EXPECT_TRUE(url->startsWith(QStringLiteral("ws://127.0.0.1:%1/devtools/browser/").arg(port))) << url->toStdString();
    EXPECT_EQ(chrome->keepAlive(), true);

    const Json record = readJsonFile(launchRecordPath());
    EXPECT_EQ(json::text(record, "browser_id"), url->section('/', -1));
    EXPECT_EQ(record["flags"], (Json{"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                                     "--disable-backgrounding-occluded-windows"}));
    EXPECT_TRUE(json::text(record, "launched_at").endsWith('Z'));

    // Nothing started it shows but the home window: the web app's "/ai".
    const auto pages = test::runTask(chrome->_pages());
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1);

    // The app restarts: a new object finds the same browser and starts nothing (it could not).
    auto restarted = makeChrome();
    restarted->program = "/nonexistent/chromium";
    EXPECT_EQ(test::runTask(restarted->ensureRunning(), 30s), url);
    EXPECT_EQ(restarted->keepAlive(), true);
    EXPECT_EQ(readJsonFile(launchRecordPath()), record);

    // A command the browser refuses names the method and the browser's error.
    try {
        test::runTask(chrome->_browserCommand({}, "Target.activateTarget", Json{{"targetId", "nope"}}));
        ADD_FAILURE() << "the browser took an unknown target";
    } catch (const AgentChromeStateError &e) {
        EXPECT_TRUE(QString(e.what()).startsWith("Chrome refused Target.activateTarget: ")) << e.what();
    }
}

TEST_F(AgentChromeTest, AnOlderIdleBrowserIsReplacedAndABusyOneIsKept) {
    // Idle: only the website's home page; closed and started again with the flags.
    startForeignBrowser(web + "/");
    const std::optional<QString> before = test::runTask(chrome->_cdpUrl());
    ASSERT_TRUE(before);
    const std::optional<QString> replaced = test::runTask(chrome->ensureRunning(), 90s);
    ASSERT_TRUE(replaced) << "the browser was not started again";
    EXPECT_NE(replaced, before);
    EXPECT_EQ(chrome->keepAlive(), true);
    EXPECT_EQ(json::text(readJsonFile(launchRecordPath()), "browser_id"), replaced->section('/', -1));
    TearDown();

    // Busy: an editor is open; the browser stays and the editor answers say why it may stall.
    QFile::remove(launchRecordPath());
    startForeignBrowser(web + "/ai/board?board=b1");
    auto fresh = makeChrome();
    const std::optional<QString> running = test::runTask(fresh->_cdpUrl());
    EXPECT_EQ(test::runTask(fresh->ensureRunning(), 30s), running);
    EXPECT_EQ(fresh->keepAlive(), false);
    chrome = fresh;
    const Json tab = ensure(web + "/ai/board?board=b1", "u:doc:board:b1");
    ASSERT_EQ(tab["ok"], true) << tab.dump();
    EXPECT_EQ(tab["reused"], true);
    EXPECT_EQ(tab["keep_alive"], false);
    EXPECT_TRUE(json::text(tab, "browser_warning").startsWith("The agent browser was started by an older version"));
}

TEST_F(AgentChromeTest, EditorTabsAreMadeRememberedReusedAfterARestartAndClosed) {
    const QString first = web + "/ai/board?focus=split&board=b1#zq_auth=code&zq_device=d1";
    const Json made = ensure(first, "u:doc:board:b1");
    ASSERT_EQ(made["ok"], true) << made.dump();
    EXPECT_EQ(made["reused"], false);
    EXPECT_EQ(made["browser"], "chrome");
    EXPECT_EQ(made["keep_alive"], true);
    // Out of sight in a window of its own, so it keeps rendering.
    EXPECT_EQ(made["own_window"], true);
    EXPECT_FALSE(made.contains("browser_warning")) << made.dump();
    // The memory never keeps the sign-in code.
    EXPECT_EQ(made["url"], toStd(web + "/ai/board?focus=split&board=b1#"));
    const QString id = json::text(made, "browser_tab_id");
    EXPECT_TRUE(loadedUrl(id, web + "/ai/board").contains("board=b1"));
    const Json memory = readJsonFile(memoryPath());
    const std::string key = toStd("u:doc:board:b1::" + web + "/ai/board?focus=split&board=b1#");
    EXPECT_EQ(json::text(memory[key], "id"), id) << memory.dump();
    EXPECT_FALSE(QString::fromUtf8(dumpJson(memory)).contains("zq_auth"));

    // The app restarts; the same request finds the same tab through the memory.
    chrome = makeChrome();
    const Json again = ensure(web + "/ai/board?focus=split&board=b1", "u:doc:board:b1");
    EXPECT_EQ(again["reused"], true);
    EXPECT_EQ(json::text(again, "browser_tab_id"), id);

    // A new document under its own scope: no document key, so only the remembered tab counts.
    const Json fresh = ensure(web + "/ai/board?new=1", "u:activity:a1:board", false, /*newDocument=*/true);
    ASSERT_EQ(fresh["ok"], true) << fresh.dump();
    const QString freshId = json::text(fresh, "browser_tab_id");
    EXPECT_NE(freshId, id);
    const Json other = ensure(web + "/ai/board?new=1", "u:activity:a2:board", false, true);
    EXPECT_NE(json::text(other, "browser_tab_id"), freshId);
    // Once the editor made its document, the request finds the tab that holds it.
    test::runTask(chrome->bindEditorDocument("chrome", freshId, web + "/ai/board?board=b9", "u:activity:a1:board",
                                             web + "/ai/board?new=1"));
    const Json bound = ensure(web + "/ai/board?new=1", "u:activity:a1:board", false, true);
    EXPECT_EQ(json::text(bound, "browser_tab_id"), freshId);

    // Refreshing navigates the found tab to the request, sign-in fragment included.
    const Json moved = ensure(web + "/ai/board?focus=split&board=b1#zq_auth=new", "u:doc:board:b1", /*refresh=*/true);
    EXPECT_EQ(json::text(moved, "browser_tab_id"), id);
    EXPECT_TRUE(loadedUrl(id, web + "/ai/board").contains("zq_auth=new"));

    const Json studio = ensure(web + "/ai?mode=music", "u:conversation:c:music");
    const QString studioId = json::text(studio, "browser_tab_id");
    ASSERT_FALSE(studioId.isEmpty());

    EXPECT_EQ(test::runTask(chrome->closeEditorTabs(web + "/ai/image")), (Json{{"ok", true}, {"closed", 0}}));
    EXPECT_EQ(test::runTask(chrome->closeEditorTabs(web + "/ai/board")), (Json{{"ok", true}, {"closed", 3}}));
    EXPECT_TRUE(test::waitUntil([&] { return !describe(id); }, 10s));
    // The studio URL is not the music studio, and the reverse.
    EXPECT_EQ(test::runTask(chrome->closeEditorTabs(web + "/ai"))["closed"], 0);
    EXPECT_EQ(test::runTask(chrome->closeEditorTabs(web + "/ai?mode=music"))["closed"], 1);
    // Closing forgets no memory entry: the editor reopens on its last document.
    EXPECT_TRUE(readJsonFile(memoryPath()).contains(key));
}

TEST_F(AgentChromeTest, AWebAppThatDoesNotAnswerIsNamedAndNoTabIsMade) {
    const test::ReservedPort closed;
    const int closedPort = closed.number();
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    const Json answer = ensure(down + "/ai/video?new=1", "u:conversation:c:video");
    EXPECT_EQ(answer, (Json{{"ok", false},
                            {"error", toStd("Bad state: The Quarnhold web app is unavailable at " + down +
                                            ". Start it before opening an editor.")}}));
    const auto pages = test::runTask(chrome->_pages());
    ASSERT_TRUE(pages);
    for (const auto &page : *pages) EXPECT_FALSE(page.url.startsWith(down)) << page.url.toStdString();
}

TEST_F(AgentChromeTest, OpenEditorPutsTheEditorInTheAgentBrowserAndSpotsTheSignInWall) {
    DeviceTools tools;
    tools.agentChrome = chrome;
    tools.editorReadyLimit = 2s;
    const QString device = DevicePresence::instance().id();
    bool ready = true;
    auto services = std::make_shared<EditorServices>();
    services->listEditors = [&]() -> QCoro::Task<Json> {
        Json open = Json::array();
        if (ready)
            open.push_back(Json{{"tab_id", "p1"}, {"editor", "board"}, {"doc_id", "b1"},
                                {"executor_device", toStd(device)}, {"has_document", true}});
        co_return Json{{"success", true}, {"open", open}};
    };
    tools.editorServices = services;

    DeviceToolResult r = test::runTask(tools._openEditor(Json{{"editor", "board"}, {"doc_id", "b1"}}), 60s);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QString id = json::text(*r.result, "browser_tab_id");
    EXPECT_TRUE(loadedUrl(id, web + "/ai/board").contains("board=b1"));

    // The website sends a signed-out browser to its sign-in page, and the editor never reports.
    ready = false;
    site.on("GET", "/ai/board").reply(test::FakeReply::text(302, "").header("Location", "/login"));
    site.on("GET", "/login").reply(test::FakeReply::text(200, "<title>Sign in</title>", "text/html"));
    r = test::runTask(tools._openEditor(Json{{"editor", "board"}, {"doc_id", "b3"}}), 60s);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith("editor_unavailable: The agent browser is not signed in to Quarnhold")) << r.error.toStdString();
}

TEST(BrowserHandoffCookie, OnlyHandoffNamesAndWebUrlsGetACookie) {
    const struct {
        const char *name;
        bool ok;
    } names[] = {
        {"__Host-zq_hb_0123abcd", true},
        {"__Host-zq_hb_0123456789abcdef0123456789abcdef", true},
        {"__Host-zq_hb_0123abc", false},
        {"__Host-zq_hb_0123456789abcdef0123456789abcdef0", false},
        {"__Host-zq_hb_0123ABCD", false},
        {"__Host-zq_hb_0123abcd\n", false},
        {"zq_hb_0123abcd", false},
    };
    for (const auto &n : names) EXPECT_EQ(isHandoffCookieName(n.name), n.ok) << n.name;

    const std::optional<Json> params =
        handoffCookieParams("", "__Host-zq_hb_0123abcd", "nonce", 1000, "http://127.0.0.1:8123/ai/board?x=1#f");
    ASSERT_TRUE(params);
    EXPECT_EQ(*params, (Json{{"cookies", Json::array({Json{{"name", "__Host-zq_hb_0123abcd"},
                                                           {"value", "nonce"},
                                                           {"url", "http://127.0.0.1:8123/"},
                                                           {"path", "/"},
                                                           {"httpOnly", true},
                                                           {"secure", true},
                                                           {"sameSite", "Strict"},
                                                           {"expires", 1120}}})}}));
    EXPECT_EQ((*handoffCookieParams("ctx", "__Host-zq_hb_0123abcd", "n", 0, "https://s.test"))["browserContextId"], "ctx");
    EXPECT_FALSE(handoffCookieParams("", "__Host-zq_hb_0123abcd", "", 0, "https://s.test"));
    EXPECT_FALSE(handoffCookieParams("", "__Host-zq_hb_0123abcd", "n", 0, "mailto:a@b.c"));
    EXPECT_FALSE(handoffCookieParams("", "other", "n", 0, "https://s.test"));

    const std::optional<BrowserHandoff> noNonce = BrowserHandoff::fromResponse(Json{{"code", " c "}, {"cookie", "__Host-zq_hb_0123abcd"}});
    ASSERT_TRUE(noNonce);
    EXPECT_EQ(noNonce->code, "c");
    EXPECT_FALSE(noNonce->bindsBrowser());
    EXPECT_FALSE(BrowserHandoff::fromResponse(Json{{"code", "  "}}));
}

TEST_F(AgentChromeTest, TheHandoffCookieLandsInTheBrowserForTheWebApp) {
    ASSERT_TRUE(test::runTask(chrome->ensureRunning(), 60s));
    const BrowserHandoff handoff{"code", "nonce-1", "__Host-zq_hb_0123abcd"};
    test::runTask(chrome->_setHandoffCookie({}, web + "/ai/board", handoff));
    const Json cookies = test::runTask(chrome->_browserCommand({}, "Storage.getCookies", Json::object()));
    bool found = false;
    for (const Json &cookie : cookies["cookies"])
        found = found || (json::text(cookie, "name") == "__Host-zq_hb_0123abcd" && json::text(cookie, "value") == "nonce-1");
    EXPECT_TRUE(found) << cookies.dump();
}

// A start that gives no browser says why, with a way forward, and the card shows it.
TEST(AgentChromeProcess, AFailedStartSaysWhy) {
    const QString folder = test::TempHome::current()->path();
    const QString crashing = folder + "/crashing-browser";
    {
        QFile script(crashing);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 'starting up' >&2\necho '[1:1:ERROR:ozone_platform_x11.cc(240)] Missing X server or $DISPLAY' >&2\nexit 1\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    const test::ClaimedPort absent, exiting;
    const struct {
        const char *what;
        QString program;
        int port;
        QString said;
    } cases[] = {
        {"a program that is not there", "/nonexistent/chromium", absent.number(),
         "The browser /nonexistent/chromium could not be run. Check that it is installed, or name another one in "
         "QUARNHOLD_AGENT_BROWSER."},
        {"the port held by another program", crashing, squatter.serverPort(),
         QString("Port %1 on this computer is taken by another program, so the agent browser cannot open its DevTools "
                 "port there. Close that program, then press Start again.")
             .arg(squatter.serverPort())},
        {"a browser that exits at once", crashing, exiting.number(),
         "crashing-browser exited as soon as it started: [1:1:ERROR:ozone_platform_x11.cc(240)] Missing X server or $DISPLAY"},
    };
    for (const auto &c : cases) {
        auto chrome = std::make_shared<AgentChrome>();
        chrome->setPort(c.port);
        chrome->program = c.program;
        EXPECT_EQ(test::runTask(chrome->ensureRunning(), 30s), std::nullopt) << c.what;
        EXPECT_EQ(chrome->startProblem(), c.said) << c.what;
    }
}
