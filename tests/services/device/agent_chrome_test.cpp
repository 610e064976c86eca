#include <gtest/gtest.h>
#include <algorithm>
#include <QUrl>
#include <QUrlQuery>
#include "base/config/env_config.h"
#include "fake_server.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/channel/device_presence.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/editor_services.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// A real headless Chromium on a port of its own, with the website's pages served on loopback.
class AgentChromeTest : public ::testing::Test {
protected:
    test::FakeServer site;
    EnvConfig::ScopedOverride origin{std::nullopt, site.baseUrl().toString()};
    std::shared_ptr<AgentChrome> chrome = std::make_shared<AgentChrome>();
    const QString web = site.baseUrl().toString();

    void SetUp() override {
        const QString program = AgentChrome::findBrowserProgram();
        if (program.isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed (scripts/bootstrap installs chromium)";
        const QByteArray page = "<!doctype html><title>Editor</title><p>editor</p>";
        site.on("GET", "/ai").reply(test::FakeReply::text(200, page, "text/html"));
        site.on("GET", "/ai/board").reply(test::FakeReply::text(200, page, "text/html"));
        site.on("GET", "/login").reply(test::FakeReply::text(200, "<title>Sign in</title>", "text/html"));
        chrome->extraArguments = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                                  "--disable-component-update", "--disable-sync"};
        ASSERT_TRUE(test::runTask(chrome->launch(program, test::TempHome::current()->path() + "/chrome-profile"), 60s));
    }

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
    Json ensure(const QString &address, const QString &identity, bool refresh = false) {
        AgentChrome::EditorTabRequest request;
        request.address = address;
        request.identity = identity;
        request.refresh = refresh;
        return test::runTask(chrome->ensureEditorTab(request));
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

TEST(AgentChromeWall, OnlyTheSitesOwnPagesOutsideTheEditorsAreTheSignInWall) {
    EnvConfig::ScopedOverride origin{std::nullopt, QStringLiteral("https://site.test")};
    struct Case {
        const char *url;
        bool wall;
    } cases[] = {
        {"https://site.test/login?next=/ai", true}, {"https://site.test/", true},
        {"https://site.test/aix", true},             {"https://site.test/ai", false},
        {"https://site.test/ai/board?x=1", false},   {"https://other.test/login", false},
        {"http://site.test/login", false},           {"https://SITE.test:443/signin", true},
    };
    for (const Case &c : cases) EXPECT_EQ(AgentChrome::isSignInWall(c.url), c.wall) << c.url;
}

// A busy browser may still be loading the opened address when the wait ends: where the tab
// lands decides, and a page that has loaded is taken as it is.
TEST(AgentChromeWall, AnOpenThatTimesOutLooksWhereTheTabLands) {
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

TEST_F(AgentChromeTest, EditorTabsAreMadeReusedNavigatedAndClosed) {
    const QString first = web + "/ai/board?focus=split#zq_auth=code&zq_device=d1";
    const Json made = ensure(first, "u:conversation:c:board");
    ASSERT_EQ(made["ok"], true) << made.dump();
    EXPECT_EQ(made["reused"], false);
    EXPECT_EQ(made["browser"], "chrome");
    // The remembered address never keeps the sign-in code.
    EXPECT_EQ(made["url"], toStd(web + "/ai/board?focus=split"));
    const QString id = json::text(made, "browser_tab_id");
    EXPECT_TRUE(loadedUrl(id, web + "/ai/board").contains("zq_auth=code"));

    const Json again = ensure(web + "/ai/board?focus=split", "u:conversation:c:board");
    EXPECT_EQ(again["reused"], true);
    EXPECT_EQ(json::text(again, "browser_tab_id"), id);

    const Json moved = ensure(web + "/ai/board?focus=split&board=b2", "u:conversation:c:board", /*refresh=*/true);
    EXPECT_EQ(json::text(moved, "browser_tab_id"), id);
    EXPECT_EQ(moved["url"], toStd(web + "/ai/board?focus=split&board=b2"));
    EXPECT_TRUE(loadedUrl(id, web + "/ai/board?focus=split&board=b2").endsWith("board=b2"));

    // Bound to its document, the tab serves the document's own window too.
    test::runTask(chrome->bindEditorDocument("chrome", id, web + "/ai/board?focus=split&board=b2", "u:conversation:c:board",
                                             web + "/ai/board?focus=split&board=b2#zq_auth=x"));
    EXPECT_EQ(json::text(ensure(web + "/ai/board?focus=split&board=b2", "u:doc:board:b2"), "browser_tab_id"), id);

    const Json studio = ensure(web + "/ai?focus=split&mode=music", "u:conversation:c:music");
    const QString studioId = json::text(studio, "browser_tab_id");
    ASSERT_FALSE(studioId.isEmpty());
    EXPECT_NE(studioId, id);

    Json closed = test::runTask(chrome->closeEditorTabs(web + "/ai/image"));
    EXPECT_EQ(closed, (Json{{"ok", true}, {"closed", 0}}));
    closed = test::runTask(chrome->closeEditorTabs(web + "/ai/board"));
    EXPECT_EQ(closed, (Json{{"ok", true}, {"closed", 1}}));
    // The browser takes the tab away after it answers.
    EXPECT_TRUE(test::waitUntil([&] { return !describe(id); }, 10s));
    EXPECT_TRUE(describe(studioId));
    // The studio is not the music editor.
    EXPECT_EQ(test::runTask(chrome->closeEditorTabs(web + "/ai"))["closed"], 0);
    EXPECT_EQ(test::runTask(chrome->closeEditorTabs(web + "/ai?mode=music"))["closed"], 1);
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

    DeviceToolResult r = test::runTask(tools._openEditor(Json{{"editor", "board"}, {"doc_id", "b1"}}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QString id = json::text(*r.result, "browser_tab_id");
    EXPECT_TRUE(loadedUrl(id, web + "/ai/board").contains("board=b1"));

    // The website sends a signed-out browser to its sign-in page, and the editor never reports.
    ready = false;
    site.on("GET", "/ai/board").reply(test::FakeReply::text(302, "").header("Location", "/login"));
    r = test::runTask(tools._openEditor(Json{{"editor", "board"}, {"doc_id", "b3"}}), 30s);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith("editor_unavailable: The agent browser is not signed in to Quarnhold")) << r.error.toStdString();
}
