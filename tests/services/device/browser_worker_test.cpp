// The browser worker for real: the app's browser_use tool starts quarnhold-browser-worker,
// which drives a real headless Chromium over DevTools on pages of a test site, asking a
// scripted model for each next step.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include "claimed_port.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/browser/devtools.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/net/http.h"
#include "core/quarnhold_paths.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browser_runtime.h"
#include "services/device/browser/browser_use_tool.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Both placeholders are filled in one arg() call, so a "%1" inside the body would stay as it is.
// The body goes in as raw HTML; nothing is escaped.
QByteArray page(const char *title, const QString &body) {
    return (QStringLiteral("<!doctype html><html><head><title>%1</title></head><body>%2</body></html>").arg(QLatin1String(title), body))
        .toUtf8();
}

// The number the snapshot gave the element whose line holds `label`.
int indexOf(const QString &snapshot, const QString &label) {
    // For a line such as "[3] <input> Your name" and the label "Your name" this gives 3. The label
    // is escaped, so its characters are taken literally, and the match cannot run on into the next
    // line; of several fitting lines the first wins.
    const QRegularExpression line(QStringLiteral(R"(^\[(\d+)\] <[^>]*> [^\n]*)") + QRegularExpression::escape(label),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(snapshot);
    // Without a match the script sends the index -1 to the worker, so a wrong label shows up as a
    // failed step and not as a crash of the test.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The model's answer is a string that holds JSON, not a nested object, so the action is dumped to
// text first.
test::FakeReply action(const Json &a) { return test::FakeReply::jsonValue(200, Json{{"content", dumpJson(a).toStdString()}}); }

// Each test describes the site's pages and gives a script that plays the model; the tool, the
// worker process and the browser between them are real.
class BrowserWorkerTest : public ::testing::Test {
protected:
    // Declared before authAdmin, which is built from it; members are initialised in the order they
    // are declared.
    platform::cloud::CloudProject &project = platform::cloud::CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    test::FakeServer site;
    test::FakeServer model;
    // The worker and the browser bind these themselves.
    test::ClaimedPort workerPort;
    // SetUp replaces this with the object the registry hands back, so the tests and the app code
    // share one browser.
    std::shared_ptr<AgentChrome> chrome = std::make_shared<AgentChrome>();
    BrowserUseTool tool;
    QList<Json> progress;
    QList<QString> snapshots;  // what the model was shown, in order
    // Has to be set before a run starts: the model's handler calls it for each question, and
    // calling an empty std::function throws.
    std::function<test::FakeReply(const QString &snapshot)> script;

    // The variables come first, because workerBase() is read from them at the end and the worker
    // is started later by a run.
    void SetUp() override {
        qputenv("QUARNHOLD_BROWSER_WORKER", (QCoreApplication::applicationDirPath() + "/quarnhold-browser-worker").toUtf8());
        ASSERT_TRUE(workerPort.number() > 0) << "no free port for the worker";
        qputenv("BROWSER_WORKER_PORT", QByteArray::number(workerPort.number()));
        qputenv("QUARNHOLD_SERVER_BASE_URL", model.baseUrl().toString().toUtf8());
        ASSERT_TRUE(QFile::exists(qEnvironmentVariable("QUARNHOLD_BROWSER_WORKER"))) << "the worker is built beside the tests";
        test::CloudAuthAdmin::NewUser user;
        user.uid = "u1";
        authAdmin.createUser(user);
        // The worker is not started while nobody is signed in, so a user is created and signed in
        // before any run.
        test::runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken("u1")));

        // The worker gets the relay token of the app's own browser.
        chrome = platform::Registry::instance().put<AgentChrome>(chrome, platform::PutOptions{.permanent = true});
        chrome->program = "/usr/bin/chromium";
        chrome->extraArguments = {"--headless=new"};
        tool.chrome = chrome;
        tool.workerUrl = BrowserRuntime::workerBase();
        // Plays the model's endpoint: it notes what was shown and lets the script choose the next
        // action.
        model.on("POST", "/api/agent/browser/llm").handle([this](const test::RecordedRequest &r) {
            const Json body = r.json();
            const Json *messages = json::member(body, "messages");
            // The second message carries the page; a request with fewer messages is noted as an
            // empty text.
            const QString shown = messages && messages->size() > 1 ? json::text((*messages)[1], "content") : QString();
            // Added before the script is called, so a script that looks at snapshots.size()
            // already counts the current question: the first call sees 1.
            snapshots << shown;
            return script(shown);
        });
    }
    void TearDown() override {
        // Signing out stops the worker we started once the runtime hears of it from the event
        // loop: waited for here (it then drops its start record), before the runtime goes with
        // the registry, or the worker would outlive the test. The browser ends with the object
        // holding its pipe.
        const bool started = workerPid() > 0;
        test::runTask(project.auth().signOut());
        // Without a start record no worker ran, and there would be nothing to wait for.
        if (started)
            EXPECT_TRUE(test::waitUntil([] { return !QFile::exists(BrowserRuntime::_startRecordPath()); }, 30s))
                << "the sign-out did not stop the worker";
        qunsetenv("QUARNHOLD_BROWSER_WORKER");
        qunsetenv("BROWSER_WORKER_PORT");
        qunsetenv("QUARNHOLD_SERVER_BASE_URL");
        // The registry lets go of its reference first, then the fixture drops its own; the project
        // is shut down after both, as the app's objects may still use it.
        platform::Registry::instance().clear();
        chrome.reset();
        platform::cloud::CloudProject::shutdown();
    }
    // The start path is joined to the test site's address. The limit of 60 s leaves room for the
    // worker and the browser to start.
    Json run(const QString &task, const QString &startPath, std::shared_ptr<platform::CancelSignal> stop = {}) {
        return test::runTask(tool.run(Json{{"task", toStd(task)}, {"start_url", toStd(site.url(startPath).toString())}},
                                      [this](const Json &p) { progress << p; }, std::move(stop)),
                             60s);
    }
    // Gives the exception's message, or an empty string when the run ended normally.
    QString failure(const QString &task, const QString &startPath) {
        try {
            run(task, startPath);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    // Gives 0 when there is no start record or it holds no pid, which callers read as "no worker
    // of ours".
    qint64 workerPid() {
        QFile file(BrowserRuntime::_startRecordPath());
        return file.open(QIODevice::ReadOnly) ? json::optInt(parseJson(file.readAll()), "pid").value_or(0) : 0;
    }
};

} // namespace

TEST_F(BrowserWorkerTest, FillsAndSubmitsAForm) {
    site.on("GET", "/form").reply(test::FakeReply::text(200, page("Order", R"(
        <form action="/thanks" method="get">
          <label for="n">Your name</label><input id="n" name="name">
          <label for="s">Size</label><select id="s" name="size"><option value="S">Small</option><option value="L">Large</option></select>
          <button type="submit">Send order</button>
        </form>)"), "text/html"));
    site.on("GET", "/thanks").handle([](const test::RecordedRequest &r) {
        return test::FakeReply::text(200, page("Thanks", "<p>Order received for " + r.query.queryItemValue("name") + ", size " +
                                                             r.query.queryItemValue("size") + ".</p>"),
                                     "text/html");
    });
    // Four questions are expected: the name field is empty, so type; the value shows, so select;
    // then click; then the thanks page, so done. The page's text decides, except for the choice
    // between select and click.
    script = [this](const QString &shown) {
        if (shown.contains("Order received for")) {
            // From "Order received for Ada, size L." this takes "Ada" and "L". The form sends the
            // option's value, so the page says "L" although the script chose "Large".
            const QRegularExpressionMatch m = QRegularExpression("Order received for ([^\\n.]+), size (\\w+)").match(shown);
            return action(Json{{"action", "done"}, {"result", toStd(m.captured(1) + " " + m.captured(2))}});
        }
        if (!shown.contains("(value: Ada)"))
            return action(Json{{"action", "type"}, {"index", indexOf(shown, "Your name")}, {"text", "Ada"}});
        // The second question comes right after typing. At the third the size is already chosen,
        // so the count moves the script on to the button.
        if (snapshots.size() == 2) return action(Json{{"action", "select"}, {"index", indexOf(shown, "Size")}, {"option", "Large"}});
        return action(Json{{"action", "click"}, {"index", indexOf(shown, "Send order")}});
    };
    const Json result = run("Order a large one for Ada", "/form");
    EXPECT_EQ(result["result"], "Ada L");
    // The answer was built from page text, so the result is marked as coming from outside.
    EXPECT_EQ(result["untrusted"], true);
    const QStringList labels = [&] {
        QStringList out;
        for (const Json &step : result["steps"]) out << json::text(step, "action");
        return out;
    }();
    // "select" has no label of its own and appears as it is; the closing "done" counts as a step
    // too.
    EXPECT_EQ(labels, QStringList({"Typing", "select", "Clicking", "Finishing up"}));
    // Every step's screenshot was saved under the product folder.
    EXPECT_TRUE(json::text(result["steps"][0], "image").startsWith(".agent-cache/browser/"));
    // The page reached the model as outside words.
    EXPECT_TRUE(snapshots.front().contains("<<<PAGE\nURL: " + site.url("/form").toString()));
}

TEST_F(BrowserWorkerTest, FollowsLinksOverThreePagesAndExtractsAValue) {
    site.on("GET", "/one").reply(test::FakeReply::text(200, page("One", "<a href='/two'>Onwards</a> <a href='/nowhere'>Elsewhere</a>"), "text/html"));
    site.on("GET", "/two").reply(test::FakeReply::text(200, page("Two", "<p>Almost.</p><a href='/three'>Onwards</a>"), "text/html"));
    site.on("GET", "/three").reply(test::FakeReply::text(200, page("Three", "<p>The locker code is 4172.</p>"), "text/html"));
    // This check must come first: the question that brings the extracted text can show the locker
    // code as well, and the script would then extract again and again.
    script = [](const QString &shown) {
        // The code is read from what extract brought back, not from the snapshot.
        if (shown.contains("The page's text")) {
            // [^>]* may cross line ends but no ">", so the code has to stand inside the same PAGE
            // block.
            const QRegularExpressionMatch m = QRegularExpression("PAGE [^>]*locker code is (\\d+)").match(shown);
            return action(Json{{"action", "done"}, {"result", toStd(m.captured(1))}});
        }
        if (shown.contains("locker code is")) return action(Json{{"action", "extract"}});
        return action(Json{{"action", "click"}, {"index", indexOf(shown, "Onwards")}});
    };
    const Json result = run("Find the number for my locker", "/one");
    EXPECT_EQ(result["result"], "4172");
    // Two clicks, one extract and the final done.
    ASSERT_EQ(result["steps_taken"], 4);
    // The step's address is the page reached by the second click, not the page it was clicked on.
    EXPECT_EQ(json::text(result["steps"][1], "url"), site.url("/three").toString());
    EXPECT_EQ(json::text(result["steps"][2], "action"), "Reading page");
    EXPECT_TRUE(site.requestsTo("GET", "/nowhere").isEmpty());
}

TEST_F(BrowserWorkerTest, APageAskingForAPasswordEndsWithThePerson) {
    site.on("GET", "/login").reply(test::FakeReply::text(
        200, page("Sign in", "<form><input name='user'><input type='password' name='pw'><button>Sign in</button></form>"), "text/html"));
    // Would type a password if it were ever asked, so an empty snapshots list proves that the
    // worker ended the run before the model had a say.
    script = [](const QString &shown) {
        return action(Json{{"action", "type"}, {"index", indexOf(shown, "pw")}, {"text", "hunter2"}});
    };
    const Json result = run("Sign in and read my messages", "/login");
    // Handing over to the person is a normal result with flags, not an exception.
    EXPECT_EQ(result["needsUser"], true);
    EXPECT_EQ(result["signIn"], true);
    EXPECT_TRUE(json::text(result, "result").contains("asks for a password"));
    // Nothing was typed: the model was never asked what to do there.
    EXPECT_TRUE(snapshots.isEmpty());
}

TEST_F(BrowserWorkerTest, AStopMidRunEndsItAtOnce) {
    site.on("GET", "/slow").reply(test::FakeReply::text(200, page("Slow", "<p>Loading forever</p>"), "text/html"));
    auto token = platform::CancellationToken::create();
    // The token is copied into the script, which cancels it from inside the model's answer; the 10
    // s wait that follows is then already a stopped run.
    script = [token](const QString &) {
        // The person stops while the worker waits a long while on the page.
        token->cancel();
        return action(Json{{"action", "wait"}, {"seconds", 10}});
    };
    const Json result = run("Wait for the page", "/slow", token);
    EXPECT_EQ(result["stopped_by_user"], true);
    // One question only: after the stop the model is not asked for another step.
    EXPECT_EQ(snapshots.size(), 1);
}

TEST_F(BrowserWorkerTest, AWorkerCrashIsSaidAndTheNextRunStartsANewOne) {
    site.on("GET", "/a").reply(test::FakeReply::text(200, page("A", "<p>The answer is 42.</p>"), "text/html"));
    bool crash = true;
    // Kills the worker while it waits for this very answer, so its stream breaks off without a
    // "done". The flag is cleared first, so the second run is answered normally; captured by
    // reference, it must outlive both runs.
    script = [&](const QString &) {
        if (crash) {
            crash = false;
            ::kill(pid_t(workerPid()), SIGKILL);
        }
        return action(Json{{"action", "done"}, {"result", "42"}});
    };
    const QString said = failure("Read the answer", "/a");
    EXPECT_TRUE(said.startsWith("The browser helper stopped in the middle of the run")) << said.toStdString();
    // Read before the second run, so that the pid of the worker serving that run can be compared
    // with it.
    const qint64 first = workerPid();
    const Json again = run("Read the answer", "/a");
    EXPECT_EQ(again["result"], "42");
    EXPECT_NE(workerPid(), first);
}

TEST_F(BrowserWorkerTest, TheWorkerAsksThePersonAndGoesOnWithTheAnswer) {
    site.on("GET", "/send").reply(test::FakeReply::text(200, page("Send", "<button>Send the message</button>"), "text/html"));
    script = [](const QString &shown) {
        // The person's answer reaches the model as text in the next question, and the script
        // branches on that.
        if (shown.contains("The person said yes.")) return action(Json{{"action", "done"}, {"result", "sent"}});
        if (shown.contains("The person said no")) return action(Json{{"action", "done"}, {"result", "not sent"}});
        return action(Json{{"action", "ask"}, {"question", "Send the message to Bo?"}});
    };
    // Both answers go through the same page and script, so the only difference between the rounds
    // is what the person said.
    for (const bool yes : {true, false}) {
        progress.clear();
        const Json result = test::runTask(
            tool.run(Json{{"task", "Send Bo the message"}, {"start_url", toStd(site.url("/send").toString())}},
                     [&](const Json &p) {
                         // The decision is started without waiting for it: this callback runs
                         // inside the run that is itself waiting for that decision.
                         progress << p;
                         // The person answers the card the run raised.
                         if (json::text(p, "status") == "approval_required")
                             platform::fireAndForget(tool.decide(json::text(p, "approval_id"), yes), "[test]");
                     }),
            60s);
        EXPECT_EQ(result["result"], yes ? "sent" : "not sent");
        EXPECT_EQ(json::text(result["steps"][0], "action"), "Waiting for your approval");
        EXPECT_EQ(json::text(result["steps"][0], "detail"), "Send the message to Bo?");
    }
}

TEST_F(BrowserWorkerTest, ARunEndsAtItsStepLimit) {
    site.on("GET", "/long").reply(test::FakeReply::text(200, page("Long", "<p>More below</p>"), "text/html"));
    script = [](const QString &) { return action(Json{{"action", "scroll", }, {"direction", "down"}}); };
    try {
        // The limit of 2 is passed here directly because the fixture's helpers take no step limit.
        // Running out of steps is an exception, so reaching the line after the call is the
        // failure.
        test::runTask(tool.run(Json{{"task", "Read it all"}, {"start_url", toStd(site.url("/long").toString())}, {"max_steps", 2}},
                               [this](const Json &p) { progress << p; }),
                      60s);
        ADD_FAILURE() << "a run past its steps ended as done";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "The browser used all 2 of its steps without finishing the task.");
    }
    // One question per allowed step; no third one is asked after the limit.
    EXPECT_EQ(snapshots.size(), 2);
}

namespace {
// Sends the same small approval body to whichever path is given and returns the HTTP status. A
// null token leaves the header out altogether.
int postStatus(const QString &path, const QByteArray &token) {
    platform::net::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    if (!token.isNull()) headers.append({QByteArrayLiteral("X-Worker-Auth"), token});
    const platform::net::Response response = test::runTask(platform::net::request(
        "POST", QUrl(BrowserRuntime::workerBase() + path), headers, R"({"approval_id": "a1", "approved": true})",
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::seconds(5))));
    return response.status;
}
} // namespace

// Only the app that started the worker can give it work: its token is new for each start and
// lies in no file another local process could read.
TEST_F(BrowserWorkerTest, TheWorkerServesOnlyTheTokenOfTheAppThatStartedIt) {
    // The worker has to be running before its token is read, since the token is made anew for each
    // start.
    ASSERT_TRUE(test::runTask(BrowserRuntime::instance().ensureRunning(), 60s));
    const QByteArray token = BrowserRuntime::instance().workerToken();
    // Also guards the checks below: an empty token would be "contained" in any file, and wrong[0]
    // needs a first character.
    ASSERT_GE(token.size(), 32);
    const QString cache = QFileInfo(QuarnholdPaths::browserWorkerLog()).absolutePath();
    // Looks at the files lying directly in the log's folder, hidden ones included; subfolders are
    // not entered.
    for (const QString &name : QDir(cache).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(cache + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(token)) << "the worker token is written in " << name.toStdString();
    }
    QByteArray wrong = token;
    // Changes one character and keeps the length, so the value surely differs from the token: an
    // "a" becomes "b", anything else becomes "a".
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    for (const char *path : {"/run", "/decide", "/stop"}) {
        EXPECT_EQ(postStatus(path, QByteArray()), 401) << path;
        EXPECT_EQ(postStatus(path, wrong), 401) << path;
    }
    // The app's own token gets through: no run waits on that approval.
    EXPECT_EQ(postStatus("/decide", token), 404);
}
