// The agent's own browser, as a new person meets it: from an empty home folder they sign up and
// ask the Companion to open the video editor, then to post a draft from this browser. The agent
// browser (Chromium) starts over the pipe the app holds and ends with the app: after a restart
// the app starts its own again. Each answer in the thread says what happened.
#include <gtest/gtest.h>

#include <iostream>
#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QTest>

#include "app/local_server.h"
#include "claimed_port.h"
#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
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
constexpr const char *kBrowserStartVariable = "QH_BROWSER_WALK_BROWSER_START";

// The endpoint's side: each request of the chat becomes one tool call, and each tool result is
// told back to the person in plain words (the tool's own error or note). The app's own calls
// beside the chat (the Companion's looks) get their quiet answer and are not counted.
class BrowsingModel {
public:
    explicit BrowsingModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList toolResults;
    QStringList replies;

private:
    FakeReply answer(const Json &body) {
        if (std::optional<FakeReply> background = FakeModelProvider::ownTimeLook(body)) return *background;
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

// The agent browser this app runs: its process id, 0 when none runs.
qint64 runningBrowser() { return AgentChrome::shared()->channel() ? AgentChrome::shared()->processId() : 0; }

// When a process started (clock ticks after boot), empty when none has that id: with the id it
// names one process, where the id alone may be another's by the time a busy machine reuses it.
QByteArray processStart(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    // "pid (name) state ppid ...": the name may hold spaces, so count from after the last ')'.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields[19] : QByteArray();
}

TEST(BrowserWalk, TheAgentOpensTheEditorAndPostsFromItsOwnBrowser) {
    if (AgentChrome::findBrowserProgram().isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed";
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    const QString home = TempHome::current()->path();
    // One website origin across the restart (the browser's profile is named after it).
    const ClaimedPort serverPort;
    ASSERT_TRUE(serverPort.number() > 0) << "no free port for the server";
    qputenv("QH_TEST_AGENT_CHROME_FLAGS", "--headless --no-sandbox --disable-gpu --disable-background-networking "
                                          "--disable-component-update --disable-sync");
    qputenv(LocalServer::PortVariable, QByteArray::number(serverPort.number()));

    ConfiguredModelEndpoint endpoint;
    BrowsingModel model(endpoint.provider());
    SignInBrowserStandIn signIn;
    qint64 browser = 0;
    RunningApp app;
    {
        ASSERT_TRUE(app.start());
        Walk walk(app.window);
        signUpAndEnter(walk, signIn.page(), QStringLiteral("browser.walk@example.com"));
        if (HasFatalFailure()) return;
        walk.click("railItem_2");
        ASSERT_TRUE(walk.wait("desktopAgentView"));
        EXPECT_EQ(runningBrowser(), 0) << "a browser ran before anyone asked";

        // The video editor: the agent's browser starts; the web editors are not served on this
        // computer, and the agent is told so.
        walk.type("composer_field", "Please open the video editor");
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { return model.replies.size() == 1 && walk.showsText(model.replies[0]); }, 120s))
            << "no answer about the editor; " << walk.screen().toStdString() << "\n  the model was told: "
            << model.toolResults.join(" || ").toStdString();
        walk.shot("b01-editor-answer");
        browser = runningBrowser();
        ASSERT_GT(browser, 0) << "the agent browser is not running";
        EXPECT_TRUE(model.replies[0].size() > QString("The browser said: ").size() + 10) << model.replies[0].toStdString();
        std::cout << "[walk] the editor answer: " << model.replies[0].toStdString() << std::endl;

        // Posting a draft from this browser: the agent hears why it cannot go out from here.
        walk.type("composer_field", "Now post my draft to X from this browser");
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { return model.replies.size() == 2 && walk.showsText(model.replies[1]); }, 60s))
            << "no answer about the post; " << walk.screen().toStdString() << "\n  the model said: "
            << model.replies.join(" || ").toStdString() << "\n  and was told: " << model.toolResults.join(" || ").toStdString();
        walk.shot("b02-post-answer");
        // The shipped routine works X's own compose page in the agent browser: without a network
        // (or a sign-in) the agent hears what stopped it there, and nothing was posted.
        EXPECT_TRUE(model.replies[1].contains("https://x.com/")) << model.replies[1].toStdString();
        EXPECT_FALSE(model.replies[1].contains("not set up yet")) << model.replies[1].toStdString();
    }
    // The restarted app serves the same website origin, on the port this one leaves.
    LocalServer::stop();

    qputenv(kBrowserIdVariable, QByteArray::number(browser));
    qputenv(kBrowserStartVariable, processStart(browser));
    // The app quits as it would for the person: the browser sees its pipe close and goes too.
    platform::Registry::instance().remove<AgentChrome>({}, /*force=*/true);
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(browser)); }, 15s))
        << "the agent browser outlived the app";
    restartInChild(kBrowserHomeVariable, home, QStringLiteral("BrowserWalk.TheRestartedAppStartsItsOwnBrowserAgain"));
}

TEST(BrowserWalk, TheRestartedAppStartsItsOwnBrowserAgain) {
    const QString home = qEnvironmentVariable(kBrowserHomeVariable);
    if (home.isEmpty()) GTEST_SKIP() << "started by TheAgentOpensTheEditorAndPostsFromItsOwnBrowser";
    useHome(home);
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    ASSERT_TRUE(walk.wait("railItem_2", 40s)) << "the returning person did not reach the shell";
    // The first app's browser ended with it; this app starts its own over a new pipe.
    const qint64 before = qEnvironmentVariable(kBrowserIdVariable).toLongLong();
    const QByteArray started = qgetenv(kBrowserStartVariable);
    ASSERT_FALSE(started.isEmpty()) << "the first app's browser had no start time";
    EXPECT_NE(processStart(before), started) << "the first app's browser still runs";
    std::shared_ptr<AgentChrome> chrome = AgentChrome::shared();
    const std::optional<QString> url = runTask(chrome->ensureRunning(), 60s);
    ASSERT_TRUE(url) << "the restarted app started no browser: " << chrome->startProblem().toStdString();
    EXPECT_NE(chrome->processId(), before);
    EXPECT_EQ(chrome->keepAlive(), true);
    walk.shot("b03-after-restart");
}

} // namespace
