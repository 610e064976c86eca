/*
 * Runs the browser_use tool against a fake HTTP worker, so that stream reading, wording, refusals
 * and stops are checked without a browser. A test registers replies for POST /run and POST /stop,
 * runs the tool until its coroutine ends, and then compares the returned Json, the progress events
 * and the requests the server recorded. Replies have to be registered before the run that needs
 * them, and registering a route again replaces what it answered before. The tool reports in two
 * ways that the tests keep apart: a Json result, which also covers a refusal and a stop by the
 * person, and an exception for runs that failed.
 */
#include <gtest/gtest.h>
#include <QThread>
#include <QFile>
#include "core/quarnhold_paths.h"
#include "fake_server.h"
#include "fake_stream.h"
#include "platform/async/cancellation_token.h"
#include "platform/json_fields.h"
#include "reserved_port.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/browser_runtime.h"
#include "services/device/browser/browser_use_tool.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// A 1×1 PNG.
const char *const tinyPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// The progress list and the server's recorded requests build up over all runs of one test, so
// later checks in a test must count on top of earlier ones.
class BrowserUseToolTest : public ::testing::Test {
protected:
    test::FakeServer worker;
    // Ports nothing answers on, held for the test so no program beside it can take them.
    test::ReservedPort noWorker;
    BrowserUseTool tool;
    QList<Json> progress;

    void SetUp() override {
        tool.workerUrl = worker.baseUrl().toString();
        // No agent browser here: the run goes without a DevTools address.
        auto chrome = std::make_shared<AgentChrome>();
        // A path that does not exist makes the launch fail, which is why the request checked
        // further down carries no cdp_url.
        chrome->program = "/nonexistent/browser";
        tool.chrome = chrome;
    }
    // Blocks until the run ends, with 30 s as the upper bound, and lets the tool's exceptions
    // through to the caller.
    Json run(const Json &arguments) {
        return test::runTask(tool.run(arguments, [this](const Json &p) { progress << p; }), 30s);
    }
    // Turns the exception into its message. A run that succeeds gives an empty string, so
    // comparing with an expected sentence also fails when nothing was thrown.
    QString failure(const Json &arguments) {
        try {
            run(arguments);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

} // namespace

TEST(BrowserUseTexts, LabelsFriendlyErrorsAndApprovalSentences) {
    EXPECT_EQ(BrowserUseTool::_label("click_element_by_index"), "Clicking");
    EXPECT_EQ(BrowserUseTool::_label("extract_content"), "Reading page");
    EXPECT_EQ(BrowserUseTool::_label(""), "Working");
    // An action without a label of its own is shown under its raw name, while an empty one becomes
    // "Working".
    EXPECT_EQ(BrowserUseTool::_label("hover"), "hover");
    const struct {
        const char *error;
        const char *text;
    } errors[] = {
        {"HTTP 429 Too Many", "The model is rate limited right now."},
        {"insufficient_quota", "The model account is out of credit."},
        {"Navigation Timed Out", "The page took too long to respond."},
        {"Internal Server Error", "The model service returned an error."},
        {"Element with index 4 does not exist", "That element was no longer on the page."},
        {"short", "short"},
    };
    // The telling words sit inside longer messages and in mixed capitals, so the lookup cannot
    // rest on equal strings. "short" fits no case and comes back unchanged.
    for (const auto &e : errors) EXPECT_EQ(BrowserUseTool::_friendlyError(e.error), e.text) << e.error;
    // An unknown error of 150 characters is cut to its first 140 plus an ellipsis, 141 characters
    // in all.
    EXPECT_EQ(BrowserUseTool::_friendlyError(QString(150, 'q')), QString(140, 'q') + "…");
    // With no description given, the action word itself fills the sentence, and only the host of
    // the address is named, not its path.
    EXPECT_EQ(BrowserUseTool::_approvalSentence("buy", "", "https://shop.test/cart"),
              "The browser wants to buy on shop.test. Approve it to continue.");
    // An address without a usable host drops the "on ..." part instead of showing the bad text.
    EXPECT_EQ(BrowserUseTool::_approvalSentence("buy", "Pay 3 EUR", "not a url"),
              "The browser wants to Pay 3 EUR. Approve it to continue.");

    // The browser's own question is the card's words and the step's sentence; "ask" is never shown.
    EXPECT_EQ(BrowserUseTool::_approvalSentence("ask", "Shall I place the order for 40 EUR?", "https://shop.test/cart"),
              "The browser asks on shop.test: Shall I place the order for 40 EUR?");
    EXPECT_EQ(BrowserUseTool::_cardFields("ask", "Shall I place the order for 40 EUR?").value("what").toString(),
              "Shall I place the order for 40 EUR?");
    EXPECT_TRUE(BrowserUseTool::_cardFields("buy", "Pay 3 EUR").isEmpty());
}

TEST_F(BrowserUseToolTest, AStreamedRunBecomesStepsScreenshotsAndTheLastAnswer) {
    // Mixes lines that count with lines that must be passed over: broken JSON, an "event:" line,
    // an approval without an id, and a first "done" that the second one overrides.
    const QByteArray stream = QByteArray(
        "data: {\"type\":\"step\",\"action\":\"click_element_by_index\",\"title\":\"Cart\",\"detail\":\"added item\","
        "\"url\":\"https://shop.test/cart\",\"image\":\"data:image/png;base64,") + tinyPng + "\"}\n"
        "\n"
        "data: {broken\n"
        "event: other\n"
        "data: {\"type\":\"step\",\"action\":\"navigate\",\"title\":\"Cart\",\"detail\":\"opened the Cart\",\"error\":\" timeout after 30s \",\"image\":\"***\"}\n"
        "data: {\"type\":\"approval_required\",\"approval_id\":\"\",\"action\":\"buy\"}\n"
        "data: {\"type\":\"done\",\"result\":\"first\"}\n"
        "data: {\"type\":\"done\",\"result\":\"The cart holds one item.\"}\n";
    worker.on("POST", "/run").reply(test::FakeReply::text(200, stream, "text/event-stream"));
    // The address is given as "url" here, yet the worker must receive it as "start_url"; the
    // blanks around the task must be gone by then.
    const Json result = run(Json{{"task", "  look at my cart "}, {"url", "https://shop.test"}});

    EXPECT_EQ(result["result"], "The cart holds one item.");
    // Only the two "step" events count; the approval and both "done" events add nothing.
    EXPECT_EQ(result["steps_taken"], 2);
    const Json first = result["steps"][0];
    EXPECT_EQ(first["action"], "Clicking");
    // Title and detail are joined by a dash. The second step's detail already contains its title
    // "Cart", so there the title is not put in front.
    EXPECT_EQ(first["detail"], "Cart — added item");
    // The path reads ".agent-cache/browser/<run>/step_01.png", so section 2 is the run's folder.
    // Building the path again from that folder and step number 1 must give the same text.
    EXPECT_EQ(json::text(first, "image"), QuarnholdPaths::browserShotRelative(json::text(first, "image").section('/', 2, 2), 1));
    EXPECT_TRUE(QFile::exists(QuarnholdPaths::root() + "/" + json::text(first, "image"))) << first.dump();
    EXPECT_TRUE(json::text(first, "image").endsWith("/step_01.png"));
    const Json second = result["steps"][1];
    EXPECT_EQ(second["detail"], "opened the Cart");
    EXPECT_EQ(second["error"], "timeout after 30s");
    // "***" is no image data, so the step is kept but gets no image field.
    EXPECT_FALSE(second.contains("image"));

    // One event for opening the browser and one for each of the two steps. ASSERT, because the
    // entries are read by index next.
    ASSERT_EQ(progress.size(), 3);
    EXPECT_EQ(progress[0]["summary"], "Opening browser");
    EXPECT_EQ(progress[2]["summary"], "Step 2: Opening page failed");
    // The person sees the friendly sentence, while the result above keeps the worker's own words,
    // trimmed.
    EXPECT_EQ(progress[2]["detail"], "The page took too long to respond.");
    EXPECT_EQ(progress[2]["status"], "failed");

    const Json request = worker.requestsTo("POST", "/run").value(0).json();
    // The tool adds its own rules after the trimmed task, so the worker's task text is longer than
    // the caller's.
    EXPECT_TRUE(json::text(request, "task").startsWith("look at my cart\n\nNever type a password"));
    EXPECT_EQ(request["start_url"], "https://shop.test");
    // The caller gave no max_steps, so this is the tool's default.
    EXPECT_EQ(request["max_steps"], 20);
    EXPECT_FALSE(request.contains("cdp_url"));
    EXPECT_EQ(worker.requestsTo("POST", "/run").value(0).header("X-Worker-Auth"), BrowserRuntime::instance().workerToken());
}

TEST_F(BrowserUseToolTest, RefusalsFailuresAndStops) {
    EXPECT_EQ(failure(Json{{"task", "   "}}), "No task provided for the browser.");
    // A card number in the task gives a normal result marked "hand_over", not an exception, and
    // the run must end before any request leaves.
    const Json refused = run(Json{{"task", "pay with card 4111 1111 1111 1111"}});
    EXPECT_EQ(refused["refused"], "hand_over");
    EXPECT_TRUE(worker.requestsTo("POST", "/run").isEmpty()) << "a secret went to the worker";

    worker.on("POST", "/run").reply(test::FakeReply::text(401, QByteArray(300, 'x')));
    // A plain body of 300 characters is cut to 200 behind the status code.
    EXPECT_EQ(failure(Json{{"task", "t"}}), "Browser helper error 401: " + QString(200, 'x'));
    // A JSON refusal gives its words, with its quotes as quotes.
    worker.on("POST", "/run").reply(test::FakeReply::text(400, R"({"error":"No \"task\" was given"})"));
    EXPECT_EQ(failure(Json{{"task", "t"}}), R"(Browser helper error 400: No "task" was given)");

    worker.on("POST", "/run").reply(test::FakeReply::text(
        200, "data: {\"type\":\"step\",\"action\":\"scroll\"}\ndata: {\"type\":\"error\",\"error\":\"Stopped By User\"}\n"));
    // The worker reports the stop as an error event; whatever its capitals, it becomes a result
    // that still counts the step done before it.
    const Json stopped = run(Json{{"task", "t"}});
    EXPECT_EQ(stopped["stopped_by_user"], true);
    EXPECT_EQ(stopped["steps_taken"], 1);

    worker.on("POST", "/run").reply(test::FakeReply::text(200, "data: {\"type\":\"error\"}\n"));
    // An error event without text falls back to this fixed sentence.
    EXPECT_EQ(failure(Json{{"task", "t"}}), "Browser run failed");

    // A worker killed mid-run may close its stream cleanly: without "done" the run did not end.
    worker.on("POST", "/run").reply(test::FakeReply::text(200, "data: {\"type\":\"step\",\"action\":\"click\"}\n"));
    EXPECT_TRUE(failure(Json{{"task", "t"}}).startsWith("The browser helper stopped in the middle of the run"));
}

TEST_F(BrowserUseToolTest, ThePersonsStopReachesTheWorkerForThisRunOnly) {
    worker.on("POST", "/stop").reply(200, "{}");
    // hold() keeps the stream open after the first step until release() is called, so the run is
    // surely still going when the token is cancelled.
    worker.on("POST", "/run").reply(test::FakeReply::streamed(
        test::FakeStream().event(Json{{"type", "step"}, {"action", "click"}}).hold()
            .event(Json{{"type", "error"}, {"error", "Stopped by user"}})));
    auto token = platform::CancellationToken::create();
    QCoro::Task<Json> running = tool.run(Json{{"task", "t"}}, [this](const Json &p) { progress << p; }, token);
    // The run's id is made by the tool, so it can be read only once the request has reached the
    // server.
    ASSERT_TRUE(test::waitUntil([&] { return !worker.requestsTo("POST", "/run").isEmpty(); }));
    const QString runId = json::text(worker.requestsTo("POST", "/run").front().json(), "run_id");
    EXPECT_TRUE(worker.requestsTo("POST", "/stop").isEmpty());
    token->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return !worker.requestsTo("POST", "/stop").isEmpty(); }));
    EXPECT_EQ(json::text(worker.requestsTo("POST", "/stop").front().json(), "run_id"), runId);
    // Released only after the stop was seen; otherwise the run could end by itself and the stop
    // would prove nothing.
    worker.release();
    Json stopped = test::runTask(std::move(running), 30s);
    EXPECT_EQ(stopped["stopped_by_user"], true);

    // Once the run has ended its registration is gone: a later stop sends nothing.
    auto later = platform::CancellationToken::create();
    worker.on("POST", "/run").reply(test::FakeReply::text(200, "data: {\"type\":\"done\",\"result\":\"ok\"}\n"));
    EXPECT_EQ(test::runTask(tool.run(Json{{"task", "t"}}, {}, later), 30s)["result"], "ok");
    later->cancel();
    // Gives a stop request wrongly caused by the late cancel the chance to go out before the count
    // is taken.
    test::drainEvents();
    EXPECT_EQ(worker.requestsTo("POST", "/stop").size(), 1);
}

// A worker that keeps the stream open and says nothing is stopped and the run ends; a wait for
// the person's approval is not silence.
TEST_F(BrowserUseToolTest, AWorkerThatGoesSilentIsStoppedAndTheRunEnds) {
    tool.idleLimit = 300ms;
    worker.on("POST", "/stop").reply(200, "{}");
    worker.on("POST", "/run").reply(test::FakeReply::streamed(
        test::FakeStream().event(Json{{"type", "step"}, {"action", "click"}}).hold()));
    // The limit of 300 ms is shown in whole seconds, hence the 0.
    EXPECT_EQ(failure(Json{{"task", "t"}}), "The browser helper sent nothing for 0 seconds, so the run was ended.");
    ASSERT_TRUE(test::waitUntil([&] { return worker.requestsTo("POST", "/stop").size() == 1; }));
    EXPECT_EQ(json::text(worker.requestsTo("POST", "/stop").front().json(), "run_id"),
              json::text(worker.requestsTo("POST", "/run").front().json(), "run_id"));
    worker.release();

    // Silence on an approval, well past the limit, then the answer.
    worker.on("POST", "/run").reply(test::FakeReply::streamed(
        test::FakeStream()
            .event(Json{{"type", "approval_required"}, {"approval_id", ""}, {"action", "submit"}})
            .pause(900ms)
            .event(Json{{"type", "done"}, {"result", "sent"}})));
    // The pause of 900 ms is three times the idle limit, so the run would have been ended if the
    // wait for approval counted as silence.
    EXPECT_EQ(run(Json{{"task", "t"}})["result"], "sent");
    EXPECT_EQ(worker.requestsTo("POST", "/stop").size(), 1);
}

TEST_F(BrowserUseToolTest, AWorkerThatCannotStartIsSaidPlainly) {
    qputenv("QUARNHOLD_BROWSER_WORKER", "/nonexistent/quarnhold-browser-worker");
    // Nothing answers at the worker's port either (another test's stand-in may hold 8090).
    qputenv("BROWSER_WORKER_PORT", QByteArray::number(noWorker.number()));
    // Read only after the port variable is set, since the address is built from it.
    tool.workerUrl = BrowserRuntime::workerBase();
    // The build puts the worker beside the executable; with nobody signed in it is not started.
    EXPECT_EQ(failure(Json{{"task", "t"}}),
              "The Quarnhold browser helper is installed on this computer but would not start, so there is no browser to drive.");
    // Both variables belong to the whole process, so they are taken away again for the tests that
    // follow.
    qunsetenv("QUARNHOLD_BROWSER_WORKER");
    qunsetenv("BROWSER_WORKER_PORT");
}
