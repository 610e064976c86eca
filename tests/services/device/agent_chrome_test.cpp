#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include "json_fixtures.h"
#include "base/config/env_config.h"
#include "claimed_port.h"
#include "fake_server.h"
#include "pipe_browser_stand_in.h"
#include <QDir>
#include <QSet>
#include "platform/browser/devtools.h"
#include "platform/browser/devtools_channel.h"
#include "platform/browser/devtools_pipe.h"
#include "platform/browser/devtools_socket.h"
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

// The inodes of every TCP socket in the listening state on this computer.
QSet<QString> listeningInodes() {
    QSet<QString> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        file.readLine();
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(' ');
            // st 0A is LISTEN; the inode is the tenth field.
            if (fields.size() > 9 && fields.at(3) == QLatin1String("0A")) inodes.insert(fields.at(9));
        }
    }
    return inodes;
}

// The process and every descendant of it.
QList<qint64> processTree(qint64 root) {
    QList<qint64> tree{root};
    for (int at = 0; at < tree.size(); ++at) {
        const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(tree.at(at));
        QFile file(children);
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &pid : file.readAll().simplified().split(' '))
            if (!pid.isEmpty()) tree << pid.toLongLong();
    }
    return tree;
}

// The socket inodes the processes hold open.
QSet<QString> socketInodes(const QList<qint64> &pids) {
    QSet<QString> inodes;
    for (qint64 pid : pids) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            const QString link = QFile::symLinkTarget(fds.filePath(fd));
            const QString name = link.isEmpty() ? target : link;
            if (name.contains(QLatin1String("socket:["))) inodes.insert(name.section('[', 1).chopped(1));
        }
    }
    return inodes;
}

QByteArray commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().replace('\0', ' ') : QByteArray();
}

// The website's editor pages on loopback, and a real Chromium-family browser started by the
// class under test over its pipe.
class AgentChromeTest : public ::testing::Test {
protected:
    test::FakeServer site;
    EnvConfig::ScopedOverride origin{std::nullopt, site.baseUrl().toString()};
    std::shared_ptr<AgentChrome> chrome = makeChrome();
    const QString web = site.baseUrl().toString();

    static std::shared_ptr<AgentChrome> makeChrome() {
        auto made = std::make_shared<AgentChrome>();
        made->extraArguments = testBrowserArguments();
        return made;
    }

    void SetUp() override {
        if (AgentChrome::findBrowserProgram().isEmpty())
            GTEST_SKIP() << "no Chromium-family browser installed (scripts/bootstrap installs chromium)";
        const QByteArray page = "<!doctype html><title>Editor</title><p>editor</p>";
        site.on("GET", "/").reply(test::FakeReply::text(200, "<title>Home</title>", "text/html"));
        site.on("GET", "/ai").reply(test::FakeReply::text(200, page, "text/html"));
        site.on("GET", "/ai/board").reply(test::FakeReply::text(200, page, "text/html"));
        site.on("GET", "/ai/image").reply(test::FakeReply::text(200, page, "text/html"));
    }

    void TearDown() override {
        // The browser ends with the object that holds its pipe.
        chrome.reset();
        test::waitUntil([&] { return !QFileInfo(AgentChrome::profileDirectory() + "/SingletonLock").isSymLink(); }, 10s);
    }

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

TEST(AgentChromePages, WhatCountsAsTheSignInWallAndAnEditor) {
    EnvConfig::ScopedOverride origin{std::nullopt, QStringLiteral("https://site.test")};
    struct Case {
        const char *url;
        bool wall;
        bool editor;
    } cases[] = {
        {"https://site.test/login?next=/ai", true, false},
        {"https://site.test/", true, false},
        {"https://site.test/product", true, false},
        {"https://site.test/aix", true, false},
        {"https://site.test/ai", false, false},
        {"https://site.test/ai/", false, false},
        {"https://site.test/ai?mode=music", false, true},
        {"https://site.test/ai?utm=x", false, false},
        {"https://site.test/ai/board?x=1", false, true},
        {"https://site.test/ai/image", false, true},
        {"https://other.test/login", false, false},
        {"http://site.test/login", false, false},
        {"https://SITE.test:443/signin", true, false},
        {"about:blank", false, false},
        {"chrome://settings", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AgentChrome::isSignInWall(c.url), c.wall) << c.url;
        EXPECT_EQ(AgentChrome::isEditorWorkUrl(c.url), c.editor) << c.url;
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

TEST(AgentChromeProcess, NoProgramMeansNoBrowser) {
    AgentChrome chrome;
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
              (Json{{"ok", false}, {"error", "Chrome is unavailable"}}));
}

// The browser is driven over the pipe the app holds: no DevTools port on its command line,
// none open on any socket of its processes, nothing on the ports older versions used.
TEST_F(AgentChromeTest, StartsOverItsPipeWithNoDevToolsPortAndEndsWithTheApp) {
    // A port asked for among the extra flags is dropped too.
    chrome->extraArguments << "--remote-debugging-port=9333";
    // Two callers at once share one start.
    auto first = chrome->ensureRunning();
    auto second = chrome->ensureRunning();
    const std::optional<QString> url = test::runTask(std::move(first), 60s);
    ASSERT_TRUE(url) << "the browser did not come up: " << chrome->startProblem().toStdString();
    EXPECT_EQ(test::runTask(std::move(second), 60s), url);
    EXPECT_EQ(*url, chrome->relayAddress());
    EXPECT_EQ(chrome->keepAlive(), true);

    const qint64 pid = chrome->processId();
    ASSERT_GT(pid, 0);
    const QList<qint64> tree = processTree(pid);
    bool sawPipe = false;
    for (qint64 each : tree) {
        const QByteArray line = commandLineOf(each);
        EXPECT_FALSE(line.contains("--remote-debugging-port")) << line.toStdString();
        sawPipe = sawPipe || line.contains("--remote-debugging-pipe");
    }
    EXPECT_TRUE(sawPipe);
    // No socket of the browser's listens: its only door is the pipe.
    const QSet<QString> listening = listeningInodes();
    const QSet<QString> held = socketInodes(processTree(pid));
    EXPECT_FALSE(held.intersects(listening)) << "the browser listens on a TCP port";
    for (const int old : {9222, 9333, 9334}) {
        platform::browser::DevTools devtools(old, 1s);
        EXPECT_FALSE(test::runTask(devtools.version())) << "DevTools answers on port " << old;
    }

    // Nothing started it shows but the home window: the web app's "/ai".
    const auto pages = test::runTask(chrome->_pages());
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 1);

    // A page opened and evaluated over the pipe, through its flat session.
    const QString id = test::runTask(chrome->_openOutOfSight({}, web + "/ai/board"));
    ASSERT_FALSE(id.isEmpty());
    const Json evaluated = test::runTask(chrome->channel()->targetCommand(
        id, "Runtime.evaluate", Json{{"expression", "6 * 7"}, {"returnByValue", true}}));
    EXPECT_EQ(evaluated["result"]["value"], 42) << evaluated.dump();

    // A command the browser refuses names the method and the browser's error.
    try {
        test::runTask(chrome->_browserCommand({}, "Target.activateTarget", Json{{"targetId", "nope"}}));
        ADD_FAILURE() << "the browser took an unknown target";
    } catch (const AgentChromeStateError &e) {
        EXPECT_TRUE(QString(e.what()).startsWith("Chrome refused Target.activateTarget: ")) << e.what();
    }

    // The app goes: the browser sees its pipe close and quits.
    chrome.reset();
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 15s));
}

// The card's Stop ends the browser at once; a deleted account takes the profile (its sign-ins)
// with it, so the next person starts from an empty one.
TEST_F(AgentChromeTest, StopEndsItAndAnErasedProfileIsGone) {
    ASSERT_TRUE(test::runTask(chrome->ensureRunning(), 60s)) << chrome->startProblem().toStdString();
    const qint64 pid = chrome->processId();
    ASSERT_GT(pid, 0);
    chrome->stop();
    EXPECT_EQ(chrome->processId(), 0);
    EXPECT_FALSE(test::runTask(chrome->isRunning()));
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 15s));

    ASSERT_TRUE(test::runTask(chrome->ensureRunning(), 60s)) << "a later need starts it again";
    const QString profile = AgentChrome::profileDirectory();
    QFile cookie(profile + "/Cookies-of-the-person");
    ASSERT_TRUE(cookie.open(QIODevice::WriteOnly));
    cookie.close();
    chrome->eraseProfile();
    EXPECT_EQ(chrome->processId(), 0);
    EXPECT_FALSE(QFileInfo::exists(profile));
}

// The relay serves the helpers the app starts and no one else, and never the app's own tabs.
TEST_F(AgentChromeTest, TheRelayServesOnlyTheAppsTokenAndOnlyItsOwnSessions) {
    const std::optional<QString> url = test::runTask(chrome->ensureRunning(), 60s);
    ASSERT_TRUE(url) << chrome->startProblem().toStdString();
    using platform::browser::DevToolsSocket;
    for (const QByteArray &wrong : {QByteArray(), QByteArray("0123"), QByteArray(chrome->relayToken()).replace(0, 1, "x")}) {
        try {
            auto refused = test::runTask(DevToolsSocket::open(*url, wrong, 3s));
            // The handshake may finish before the relay closes: nothing is answered then.
            EXPECT_THROW(test::runTask(refused->command("Browser.getVersion", Json::object(), {}, 3s)),
                         platform::browser::DevToolsError)
                << "the relay answered a client showing \"" << wrong.toStdString() << "\"";
        } catch (const platform::browser::DevToolsError &) {
        }
    }

    std::unique_ptr<DevToolsSocket> helper = test::runTask(DevToolsSocket::open(*url, chrome->relayToken(), 5s));
    QStringList heard;
    QObject::connect(helper.get(), &platform::browser::DevToolsChannel::eventReceived,
                     [&](const Json &event) { heard << QString::fromUtf8(dumpJson(event)); });
    EXPECT_TRUE(json::text(test::runTask(helper->command("Browser.getVersion")), "product").contains("Chrome"));
    const QString own = test::runTask(chrome->_openOutOfSight({}, web + "/ai/board"));
    const QString appSession = test::runTask(chrome->channel()->session(own));
    EXPECT_THROW(test::runTask(helper->command("Runtime.evaluate", Json{{"expression", "1"}}, appSession)),
                 platform::browser::DevToolsRefusal);
    // Nor through a browser-level command that names the app's session in its parameters.
    const Json inner{{"id", 1}, {"method", "Runtime.evaluate"}, {"params", {{"expression", "1"}}}};
    for (const auto &[method, params] : {std::pair{"Target.detachFromTarget", Json{{"sessionId", toStd(appSession)}}},
                                         std::pair{"Target.sendMessageToTarget",
                                                   Json{{"sessionId", toStd(appSession)}, {"message", inner.dump()}}}})
        EXPECT_THROW(test::runTask(helper->command(method, params)), platform::browser::DevToolsRefusal) << method;
    EXPECT_EQ(test::runTask(chrome->channel()->targetCommand(own, "Runtime.evaluate", Json{{"expression", "4"}}))["result"]["value"], 4);
    test::runTask(helper->command("Browser.getVersion"));
    for (const QString &event : heard) EXPECT_FALSE(event.contains(appSession)) << "a helper heard of the app's session: " << event.toStdString();
    // Its own page works; a local file does not open, by either way in.
    const Json made = test::runTask(helper->command("Target.createTarget", Json{{"url", "about:blank"}}));
    const QString mine = json::text(made, "targetId");
    EXPECT_EQ(test::runTask(helper->targetCommand(mine, "Runtime.evaluate", Json{{"expression", "2+3"}}))["result"]["value"], 5);
    EXPECT_THROW(test::runTask(helper->command("Target.createTarget", Json{{"url", "file:///etc/passwd"}})),
                 platform::browser::DevToolsRefusal);
    EXPECT_THROW(test::runTask(helper->targetCommand(mine, "Page.navigate", Json{{"url", " FILE:///etc/passwd"}})),
                 platform::browser::DevToolsRefusal);
}

// A browser of an older version, on a DevTools port with the agent's profile, is ended before
// the start: otherwise the new start would hand itself to it and its port would stay open.
TEST_F(AgentChromeTest, AnOlderBrowserOnTheProfileIsEndedFirst) {
    const test::ClaimedPort claim;
    const int port = claim.number();
    QStringList arguments{QStringLiteral("--remote-debugging-port=%1").arg(port),
                          "--user-data-dir=" + AgentChrome::profileDirectory(), "--no-first-run", "--no-default-browser-check"};
    arguments << testBrowserArguments() << web + "/";
    QProcess older;
    older.setProgram(AgentChrome::findBrowserProgram());
    older.setArguments(arguments);
    older.setStandardOutputFile(QProcess::nullDevice());
    older.setStandardErrorFile(QProcess::nullDevice());
    older.start();
    platform::browser::DevTools devtools(port, 1s);
    // A loaded machine starts a browser slowly: the same bound as the app's own start below.
    ASSERT_TRUE(test::waitUntil([&] { return test::runTask(devtools.version()).has_value(); }, 90s));
    // One that does not shut down when asked, as a loaded machine's may not in time: held
    // stopped, it takes no SIGTERM until it runs again.
    ::kill(pid_t(older.processId()), SIGSTOP);

    ASSERT_TRUE(test::runTask(chrome->ensureRunning(), 90s)) << chrome->startProblem().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return older.state() == QProcess::NotRunning || older.waitForFinished(100); }, 15s));
    EXPECT_FALSE(test::runTask(devtools.version()));
    EXPECT_TRUE(test::runTask(chrome->isRunning()));
}

TEST_F(AgentChromeTest, EditorTabsAreMadeRememberedReusedAndClosed) {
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
    const Json memory = test::readJsonFile(memoryPath());
    const std::string key = toStd("u:doc:board:b1::" + web + "/ai/board?focus=split&board=b1#");
    EXPECT_EQ(json::text(memory[key], "id"), id) << memory.dump();
    EXPECT_FALSE(QString::fromUtf8(dumpJson(memory)).contains("zq_auth"));

    // The same request finds the same tab through the memory.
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
    EXPECT_TRUE(test::readJsonFile(memoryPath()).contains(key));
}

TEST_F(AgentChromeTest, AWebAppThatDoesNotAnswerIsNamedAndNoTabIsMade) {
    const test::ReservedPort closed;
    const int closedPort = closed.number();
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    const Json answer = ensure(down + "/ai/video?new=1", "u:conversation:c:video");
    EXPECT_EQ(answer, (Json{{"ok", false},
                            {"error", toStd("The Quarnhold web app is unavailable at " + down +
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

// A browser that dies leaves the app's end of the pipe with no reader: writing to it must fail
// the write, not end the app with SIGPIPE.
TEST(AgentChromeProcess, WritingToABrowserThatIsGoneFailsAndTheAppLivesOn) {
    QProcess gone;
    gone.setProgram(QStringLiteral("/bin/true"));
    auto pipe = platform::browser::DevToolsPipe::forChild(gone);
    ASSERT_TRUE(pipe);
    gone.start();
    ASSERT_TRUE(gone.waitForFinished(10000));
    pipe->releaseChildEnds();
    EXPECT_ANY_THROW(test::runTask(pipe->command("Browser.getVersion"), 10s));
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
    const struct {
        const char *what;
        QString program;
        QString said;
    } cases[] = {
        {"a program that is not there", "/nonexistent/chromium",
         "The browser /nonexistent/chromium could not be run. Check that it is installed, or name another one in "
         "QUARNHOLD_AGENT_BROWSER."},
        {"a browser that exits at once", crashing,
         "crashing-browser exited as soon as it started: [1:1:ERROR:ozone_platform_x11.cc(240)] Missing X server or $DISPLAY"},
    };
    for (const auto &c : cases) {
        auto chrome = std::make_shared<AgentChrome>();
        chrome->program = c.program;
        EXPECT_EQ(test::runTask(chrome->ensureRunning(), 30s), std::nullopt) << c.what;
        EXPECT_EQ(chrome->startProblem(), c.said) << c.what;
    }
}

// A start is waited for while the browser works on it, however long a busy computer takes over
// it; one that sits idle without answering is given up, and the card says so.
TEST(AgentChromeProcess, AStartIsWaitedForWhileTheBrowserWorksAndGivenUpWhenItIdles) {
    test::PipeBrowserStandIn standIn;
    const auto chromeOf = [&] {
        auto chrome = std::make_shared<AgentChrome>();
        chrome->program = standIn.program();
        chrome->launchIdleLimit = 1s;
        return chrome;
    };
    standIn.startBusyFor(3);
    std::shared_ptr<AgentChrome> busy = chromeOf();
    EXPECT_TRUE(test::runTask(busy->ensureRunning(), 60s)) << busy->startProblem().toStdString();
    busy.reset();

    standIn.startMute();
    std::shared_ptr<AgentChrome> mute = chromeOf();
    EXPECT_EQ(test::runTask(mute->ensureRunning(), 60s), std::nullopt);
    EXPECT_EQ(mute->startProblem(), "pipe-browser started but did not answer on its DevTools pipe. Close every pipe-browser "
                                    "window that uses the agent's profile, then press Start again.");
}

// A browser left on the profile is known by its profile even once it has rewritten its command
// line into one string of words, as a running Chromium does, and is ended before the start.
TEST(AgentChromeProcess, AnOlderBrowserIsKnownByItsRewrittenCommandLine) {
    test::PipeBrowserStandIn standIn;
    auto chrome = std::make_shared<AgentChrome>();
    chrome->program = standIn.program();
    const QString profile = AgentChrome::profileDirectory();
    QProcess older;
    older.start("/bin/bash", {"-c", "exec -a '/usr/lib/chromium/chromium --user-data-dir=" + profile +
                                        " --remote-debugging-port=9333' sleep 600"});
    ASSERT_TRUE(older.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return commandLineOf(older.processId()).startsWith("/usr/lib/chromium/chromium "); }, 30s));
    ASSERT_TRUE(QFile::link(QStringLiteral("vm-%1").arg(older.processId()), profile + "/SingletonLock"));

    ASSERT_TRUE(test::runTask(chrome->ensureRunning(), 60s)) << chrome->startProblem().toStdString();
    EXPECT_TRUE(older.state() == QProcess::NotRunning || older.waitForFinished(15000)) << "the older browser still runs";
    EXPECT_FALSE(QFileInfo(profile + "/SingletonLock").isSymLink());
    older.kill();
    older.waitForFinished();
}
