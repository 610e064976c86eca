// The agent's own browser, as a new person meets it: from an empty home folder they sign up and
// ask the Companion to open the video editor, then to post a draft from this browser. The agent
// browser (Chromium) starts detached on its port and outlives the app: after a restart the app
// finds the same browser again and starts nothing. Each answer in the thread says what happened.
#include <gtest/gtest.h>

#include <iostream>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include "app/local_server.h"
#include "claimed_port.h"
#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kBrowserHomeVariable = "QH_BROWSER_WALK_HOME";
constexpr const char *kBrowserIdVariable = "QH_BROWSER_WALK_BROWSER_ID";

// The endpoint's side: each request becomes one tool call, and each tool result is told back
// to the person in plain words (the tool's own error or note).
class BrowsingModel {
public:
    explicit BrowsingModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList toolResults;
    QStringList replies;

private:
    FakeReply answer(const Json &body) {
        const Json *messages = json::member(body, "messages");
        const Json last = messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
        FakeReply reply;
        if (json::string(last, "role") == u"tool") {
            const QString result = json::string(last, "content");
            toolResults << result;
            // A tool of a group not loaded yet is loaded by the first call; it is called again.
            if (result.contains(QStringLiteral("was not in your tool list yet"))) {
                reply.stream = postCall(QStringLiteral("call_post_again")).stream();
                return reply;
            }
            const Json parsed = parseJson(result.toUtf8());
            QString said = json::text(parsed, "error");
            if (said.isEmpty()) said = json::text(parsed, "note");
            if (said.isEmpty()) said = result.left(200);
            const QString text = QStringLiteral("The browser said: ") + said;
            replies << text;
            reply.stream = FakeModelProvider::textReply({text}).stream();
            return reply;
        }
        const QString asked = json::string(last, "content");
        if (asked.contains(QStringLiteral("post"), Qt::CaseInsensitive)) {
            reply.stream = postCall(QStringLiteral("call_post")).stream();
            return reply;
        }
        reply.stream = call(QStringLiteral("call_editor"), QStringLiteral("open_editor"), Json{{"editor", "studio"}}).stream();
        return reply;
    }
    static ProviderChunks call(const QString &id, const QString &tool, const Json &arguments) {
        return ProviderChunks()
            .role()
            .toolCallStart(0, id, tool)
            .toolCallArguments(0, QString::fromStdString(arguments.dump()))
            .finish(QStringLiteral("tool_calls"))
            .done();
    }
    static ProviderChunks postCall(const QString &id) {
        return call(id, QStringLiteral("social_post_browser"),
                    Json{{"platform", "x"}, {"account", "@newcomer"}, {"caption", "My first draft"}, {"draft_id", "draft-1"},
                         {"dry_run", true}});
    }
};

// What the agent browser's port answers, seen from outside the app.
std::optional<QString> browserOnPort(int port) {
    AgentChrome probe;
    probe.setPort(port);
    return runTask(probe._cdpUrl(), 10s);
}

void closeBrowser(int port) {
    AgentChrome closer;
    closer.setPort(port);
    try {
        runTask(closer._browserCommand({}, "Browser.close", Json::object()));
    } catch (const std::exception &) {
    }
    waitUntil([&] { return !browserOnPort(port); }, 10s);
}

TEST(BrowserWalk, TheAgentOpensTheEditorAndPostsFromItsOwnBrowser) {
    if (AgentChrome::findBrowserProgram().isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed";
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    const QString home = TempHome::current()->path();
    // A port of the walk's own for the browser, and one website origin across the restart (the
    // browser's profile is named after it).
    const ClaimedPort chromePort;
    const ClaimedPort serverPort;
    ASSERT_TRUE(chromePort.number() > 0 && serverPort.number() > 0) << "no free ports for the browser and the server";
    const int port = chromePort.number();
    qputenv("QUARNHOLD_AGENT_CHROME_PORT", QByteArray::number(port));
    qputenv("QH_TEST_AGENT_CHROME_FLAGS", "--headless --no-sandbox --disable-gpu --disable-background-networking "
                                          "--disable-component-update --disable-sync");
    qputenv(LocalServer::PortVariable, QByteArray::number(serverPort.number()));

    ConfiguredModelEndpoint endpoint;
    BrowsingModel model(endpoint.provider());
    SignInBrowserStandIn signIn;
    std::optional<QString> browser;
    RunningApp app;
    {
        ASSERT_TRUE(app.start());
        Walk walk(app.window);
        signUpAndEnter(walk, signIn.page(), QStringLiteral("browser.walk@example.com"));
        if (HasFatalFailure()) return;
        walk.click("railItem_2");
        ASSERT_TRUE(walk.wait("desktopAgentView"));
        EXPECT_FALSE(browserOnPort(port)) << "a browser ran on the walk's port before anyone asked";

        // The video editor: the agent's browser starts; the web editors are not served on this
        // computer, and the agent is told so.
        walk.type("composer_field", "Please open the video editor");
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { return model.replies.size() == 1 && walk.showsText(model.replies[0]); }, 120s))
            << "no answer about the editor; " << walk.screen().toStdString() << "\n  the model was told: "
            << model.toolResults.join(" || ").toStdString();
        walk.shot("b01-editor-answer");
        browser = browserOnPort(port);
        ASSERT_TRUE(browser) << "the agent browser is not running on its port";
        EXPECT_TRUE(model.replies[0].size() > QString("The browser said: ").size() + 10) << model.replies[0].toStdString();
        std::cout << "[walk] the editor answer: " << model.replies[0].toStdString() << std::endl;

        // Posting a draft from this browser: the agent hears why it cannot go out from here.
        walk.type("composer_field", "Now post my draft to X from this browser");
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { return model.replies.size() == 2 && walk.showsText(model.replies[1]); }, 60s))
            << "no answer about the post; " << walk.screen().toStdString();
        walk.shot("b02-post-answer");
        // The shipped routine works X's own compose page in the agent browser: without a network
        // (or a sign-in) the agent hears what stopped it there, and nothing was posted.
        EXPECT_TRUE(model.replies[1].contains("https://x.com/")) << model.replies[1].toStdString();
        EXPECT_FALSE(model.replies[1].contains("not set up yet")) << model.replies[1].toStdString();
    }
    // The restarted app serves the same website origin, on the port this one leaves.
    LocalServer::stop();

    qputenv(kBrowserIdVariable, browser->section('/', -1).toUtf8());
    restartInChild(kBrowserHomeVariable, home, QStringLiteral("BrowserWalk.TheSameBrowserServesTheAppAfterARestart"));
    EXPECT_EQ(browserOnPort(port), browser) << "the restarted app replaced the browser";
    closeBrowser(port);
}

TEST(BrowserWalk, TheSameBrowserServesTheAppAfterARestart) {
    const QString home = qEnvironmentVariable(kBrowserHomeVariable);
    if (home.isEmpty()) GTEST_SKIP() << "started by TheAgentOpensTheEditorAndPostsFromItsOwnBrowser";
    useHome(home);
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    ASSERT_TRUE(walk.wait("railItem_2", 40s)) << "the returning person did not reach the shell";
    // Nothing may be started: the browser on the port is the one launched before the restart.
    std::shared_ptr<AgentChrome> chrome = AgentChrome::shared();
    chrome->program = QStringLiteral("/nonexistent/browser");
    const std::optional<QString> url = runTask(chrome->ensureRunning(), 60s);
    ASSERT_TRUE(url) << "the restarted app found no browser";
    EXPECT_EQ(url->section('/', -1), qEnvironmentVariable(kBrowserIdVariable));
    EXPECT_EQ(chrome->keepAlive(), true) << "the launch record did not match the running browser";
    walk.shot("b03-after-restart");
}

} // namespace
