// A web task from a real turn: a new person asks the Companion to find a value on a site served
// on this computer. The agent calls `browse`; the app starts the browser worker, which drives
// the agent's own Chromium (headless) over three pages, asking the person's model (through the
// server on this computer) for each step. The thread shows the steps and the answer.
#include <gtest/gtest.h>
#include <QFileInfo>

#include <QFile>
#include <QRegularExpression>
#include <csignal>

#include "claimed_port.h"
#include "fake_model_provider.h"
#include "fake_server.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browser_runtime.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

QByteArray page(const char *title, const char *body) {
    return QByteArray("<!doctype html><html><head><title>") + title + "</title></head><body>" + body + "</body></html>";
}

// The person's model: the agent's turn calls `browse` and then tells the answer; the worker's
// steps (asked as JSON through the server) click onwards until the code shows, then finish.
class BrowseBrowsingModel {
public:
    // lingering: every step of the worker waits on the page, so the run goes on until stopped.
    BrowseBrowsingModel(FakeModelProvider &provider, QString start, bool lingering = false)
        : _start(std::move(start)), _lingering(lingering) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList toolResults;
    QString reply;
    int workerSteps = 0;

private:
    FakeReply answer(const Json &body) {
        // The app's own looks on its one-minute tick, which a busy machine's walk outlasts.
        if (std::optional<FakeReply> quiet = FakeModelProvider::ownTimeLook(body)) return *quiet;
        const Json *messages = json::member(body, "messages");
        const Json last = messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
        if (json::member(body, "response_format")) return workerStep(json::string(last, "content"));
        FakeReply out;
        if (json::string(last, "role") == u"tool") {
            const QString result = json::string(last, "content");
            toolResults << result;
            if (result.contains(QStringLiteral("was not in your tool list yet"))) {
                out.stream = browseCall(QStringLiteral("call_browse_again")).stream();
                return out;
            }
            const Json parsed = parseJson(result.toUtf8());
            const QString found = json::text(parsed, "result");
            reply = found.isEmpty() ? QStringLiteral("The browser said: ") + result.left(300)
                                    : QStringLiteral("Your locker code is ") + found + QStringLiteral(".");
            if (_lingering) {
                // The turn stays open on its answer until the walk has read its steps.
                ProviderChunks chunks;
                chunks.role().text(reply);
                chunks.editStream().hold();
                chunks.finish(QStringLiteral("stop")).done();
                out.stream = chunks.stream();
                return out;
            }
            out.stream = FakeModelProvider::textReply({reply}).stream();
            return out;
        }
        out.stream = browseCall(QStringLiteral("call_browse")).stream();
        return out;
    }
    FakeReply workerStep(const QString &shown) {
        ++workerSteps;
        Json action;
        if (_lingering)
            return FakeReply::jsonValue(
                200, {{"choices", {{{"message", {{"role", "assistant"}, {"content", R"({"action": "wait", "seconds": 10})"}}}}}}});
        const QRegularExpressionMatch code = QRegularExpression(QStringLiteral("locker code is (\\d+)")).match(shown);
        if (code.hasMatch()) {
            action = Json{{"action", "done"}, {"result", code.captured(1).toStdString()}};
        } else {
            const QRegularExpressionMatch next =
                QRegularExpression(QStringLiteral(R"(^\[(\d+)\] <a> Onwards)"), QRegularExpression::MultilineOption).match(shown);
            action = next.hasMatch() ? Json{{"action", "click"}, {"index", next.captured(1).toInt()}}
                                     : Json{{"action", "done"}, {"result", ""}};
        }
        return FakeReply::jsonValue(
            200, {{"choices", {{{"message", {{"role", "assistant"}, {"content", action.dump()}}}}}}});
    }
    ProviderChunks browseCall(const QString &id) const {
        const Json arguments{{"task", "Find my locker code"}, {"url", _start.toStdString()}};
        return ProviderChunks()
            .role()
            .toolCallStart(0, id, QStringLiteral("browse"))
            .toolCallArguments(0, QString::fromStdString(arguments.dump()))
            .finish(QStringLiteral("tool_calls"))
            .done();
    }
    QString _start;
    bool _lingering = false;
};

// The site, the worker's port and the headless browser's flags for a walk.
class BrowseWalk : public ::testing::Test {
protected:
    FakeServer site;
    // The worker binds a port the app names; the app's own server picks one; the browser has none.
    const ClaimedPort workerClaim;

    void SetUp() override {
        if (AgentChrome::findBrowserProgram().isEmpty()) GTEST_SKIP() << "no Chromium-family browser installed";
        site.on("GET", "/one").reply(FakeReply::text(200, page("Lobby", "<a href='/two'>Onwards</a>"), "text/html"));
        site.on("GET", "/two").reply(FakeReply::text(200, page("Hall", "<p>Nearly there.</p><a href='/three'>Onwards</a>"), "text/html"));
        site.on("GET", "/three").reply(FakeReply::text(200, page("Lockers", "<p>Your locker code is 4172.</p>"), "text/html"));
        ASSERT_TRUE(workerClaim.number() > 0) << "no free port for the worker";
        qputenv("QH_TEST_AGENT_CHROME_FLAGS", "--headless --no-sandbox --disable-gpu --disable-background-networking "
                                              "--disable-component-update --disable-sync");
        qputenv("BROWSER_WORKER_PORT", QByteArray::number(workerClaim.number()));
    }

    // Steps the person must allow are allowed, as they would.
    static void allowWhatIsAsked(Walk &walk) {
        for (const char *label : {"Allow", "Approve", "Run", "Once"})
            if (QQuickItem *button = walk.answerButton(QString::fromLatin1(label))) {
                walk.click(button);
                break;
            }
    }

    // The worker and the browser run detached by design: end them with the walk, once the app
    // that would start them again is gone.
    static void endTheBrowser(std::unique_ptr<RunningApp> &app) {
        const QString recordPath = BrowserRuntime::_startRecordPath();
        app.reset();
        QFile record(recordPath);
        if (record.open(QIODevice::ReadOnly))
            if (const qint64 pid = json::optInt(parseJson(record.readAll()), "pid").value_or(0); pid > 0) ::kill(pid_t(pid), SIGTERM);
        // The browser ends with the app that holds its pipe.
        const qint64 browser = AgentChrome::shared()->processId();
        platform::Registry::instance().remove<AgentChrome>({}, /*force=*/true);
        EXPECT_TRUE(waitUntil([&] { return browser == 0 || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(browser)); }, 15s))
            << "the agent browser is still running";
    }
};

TEST_F(BrowseWalk, TheAgentBrowsesALocalSiteAndTellsTheAnswer) {
    ConfiguredModelEndpoint endpoint;
    BrowseBrowsingModel model(endpoint.provider(), site.url("/one").toString());
    SignInBrowserStandIn signIn;
    auto app = std::make_unique<RunningApp>();
    // A failed step ends the walk, not the clean-up below.
    [&] {
        ASSERT_TRUE(app->start());
        Walk walk(app->window);
        signUpAndEnter(walk, signIn.page(), QStringLiteral("browse.walk@example.com"));
        if (HasFatalFailure()) return;
        walk.click("railItem_2");
        ASSERT_TRUE(walk.wait("desktopAgentView"));
        walk.type("composer_field", "Find my locker code on the site");
        walk.key(Qt::Key_Return);
        const bool answered = walk.waitFor(
            [&] {
                allowWhatIsAsked(walk);
                return !model.reply.isEmpty() && walk.showsText(model.reply);
            },
            180s);
        ASSERT_TRUE(answered) << "no answer in the thread; " << walk.screen().toStdString() << "\n  the model was told: "
                              << model.toolResults.join(" || ").toStdString();
        walk.shot("w01-browse-answer");
        EXPECT_EQ(model.reply, "Your locker code is 4172.");
        EXPECT_EQ(model.workerSteps, 3) << "two clicks and done";
        // The steps the worker took reached the agent with the answer.
        ASSERT_FALSE(model.toolResults.isEmpty());
        const Json result = parseJson(model.toolResults.last().toUtf8());
        const Json *steps = json::array(json::path(result, {"steps"}));
        ASSERT_TRUE(steps && !steps->empty()) << "no steps came back: " << model.toolResults.last().toStdString();
        EXPECT_EQ(json::text(steps->at(0), "action"), "Clicking") << model.toolResults.last().toStdString();
        // The turn's activity opens to the browser's entry.
        walk.click("activity_row");
        EXPECT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("Browser · Find my locker code")); }, 10s))
            << walk.screen().toStdString();
        walk.shot("w02-browse-activity");
    }();
    endTheBrowser(app);
}

// The browser run's own Stop, beside the composer's: the run ends there, the agent is told the
// person stopped it and answers, and the step reads "stopped". A walk of its own: one app a process.
using BrowseStopWalk = BrowseWalk;
TEST_F(BrowseStopWalk, TheRunsOwnStopEndsTheBrowserAndTheTurnGoesOn) {
    ConfiguredModelEndpoint endpoint;
    BrowseBrowsingModel model(endpoint.provider(), site.url("/one").toString(), /*lingering=*/true);
    SignInBrowserStandIn signIn;
    auto app = std::make_unique<RunningApp>();
    [&] {
        ASSERT_TRUE(app->start());
        Walk walk(app->window);
        signUpAndEnter(walk, signIn.page(), QStringLiteral("browse.stop@example.com"));
        if (HasFatalFailure()) return;
        walk.click("railItem_2");
        ASSERT_TRUE(walk.wait("desktopAgentView"));
        walk.type("composer_field", "Find my locker code on the site");
        walk.key(Qt::Key_Return);
        QQuickItem *stop = nullptr;
        ASSERT_TRUE(walk.waitFor(
            [&] {
                allowWhatIsAsked(walk);
                stop = walk.find(QStringLiteral("browseStop"));
                return stop && stop->isVisible() && model.workerSteps > 0;
            },
            180s))
            << walk.screen().toStdString();
        walk.shot("w03-browse-running");
        walk.click(stop);
        ASSERT_TRUE(walk.waitFor([&] { return !model.reply.isEmpty() && walk.showsText(model.reply); }, 60s))
            << "the turn did not go on; " << walk.screen().toStdString() << "\n  the model was told: "
            << model.toolResults.join(" || ").toStdString();
        ASSERT_FALSE(model.toolResults.isEmpty());
        const Json result = parseJson(model.toolResults.last().toUtf8());
        EXPECT_EQ(result.value("stopped_by_user", false), true) << model.toolResults.last().toStdString();
        EXPECT_FALSE(result.contains("may_still_finish")) << "the browser heard the stop itself: " << result.dump();
        EXPECT_FALSE(walk.find(QStringLiteral("browseStop")) && walk.find(QStringLiteral("browseStop"))->isVisible());
        // While the turn is still open, its browser step says it was stopped.
        walk.click("activity_row");
        EXPECT_TRUE(walk.waitFor([&] { return walk.showsText(QStringLiteral("  stopped")); }, 10s)) << walk.screen().toStdString();
        walk.shot("w04-browse-stopped");
        endpoint.provider().release();
    }();
    endTheBrowser(app);
}

} // namespace
