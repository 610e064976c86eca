#include <gtest/gtest.h>
#include "base/config/env_config.h"
#include "cloud_auth_admin.h"
#include "fake_server.h"
#include "platform/async/cancellation_token.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "product_server_stand_in.h"
#include "run_task.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/device/dispatcher/device_tools.h"

using namespace qh;
using platform::cloud::CloudProject;
using test::ModelEvents;
using test::runTask;
using test::waitUntil;

namespace {

using S = DesktopAgentService;

// Answers each tool call with the same note and keeps the "path" argument, so a test can tell
// whether a tool ran and with what.
class NotesDevice : public DeviceTools {
public:
    QStringList calls;
    QCoro::Task<DeviceToolResult> execute(QString tool, Json arguments, Progress, ExecuteOptions) override {
        calls << json::string(arguments, "path");
        co_return DeviceToolResult::success(Json{{"content", "# Notes\nbuy milk"}, {"lines", 2}});
    }
};

// Nobody awaits this coroutine, so the list and the flag are shared and the stream is passed by
// value. The flag is set after the last event has been stored, so a test that waits for it can
// read the whole list.
QCoro::Task<> readTurn(QCoro::AsyncGenerator<S::EventPtr> stream, std::shared_ptr<QList<S::EventPtr>> into,
                       std::shared_ptr<bool> ended) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        into->append(*it);
        co_await ++it;
    }
    *ended = true;
}

// A whole desktop turn as the chat runs it: the chat publishes the live-run document, the
// service runs the real loop over its own tool table against the model proxy, a tool runs on
// this computer, and a stop frame from another device ends the turn.
TEST(DesktopAgentEndToEnd, ATurnRunsThroughTheRealLoopAndStopsFromAnotherDevice) {
    platform::ScopedManualClock clock;
    test::FakeServer server;
    test::ProductServerStandIn product{server};
    // Has to be in place before the service is created and used, so that its requests go to the
    // local server.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    authAdmin.createUser(QStringLiteral("u1"));
    // The live-run document belongs to a user, so sign-in comes before anything is published for
    // "u1".
    runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u1"))));

    // Two replies are queued, one for each request of the turn. The first asks for the read tool;
    // the second sends text and is then held open without a done event, so the turn is still
    // running when the stop arrives.
    product.modelRoute()
        .stream(ModelEvents().toolCall(QStringLiteral("c1"), "read", Json{{"path", "notes.md"}}).done().stream())
        .stream(ModelEvents().text("You need milk. Checking more").stream().hold());

    auto devices = std::make_shared<NotesDevice>();
    {
        auto service = S::create({.maxCredits = std::nullopt, .model = std::nullopt, .tools = devices});
        // The same id goes to the published document, the submit options and the stop frame. That
        // is how a device which has seen the document can name this very run.
        const QString runId = AgentRunStatus::mintRunId();
        AgentRunStatus status;
        runTask(status.start("chat_42", runId, "u1"));
        // Reads the document anew on each call, so the same check works before and after finish().
        const auto runDoc = [&] { return runTask(AgentRunStatus::collection("u1").doc(runId).get()); };
        ASSERT_TRUE(runDoc().exists());

        S::SubmitOptions options;
        options.runId = runId;
        options.context = RunContext().withConversationId("chat_42");
        options.typedByPerson = true;
        auto events = std::make_shared<QList<S::EventPtr>>();
        auto ended = std::make_shared<bool>(false);
        readTurn(service->submit(platform::CancellationToken::create(), "what is in my notes?", options), events, ended);

        // This text comes with the second reply, which follows the tool's result. Once it is seen,
        // the read call is over and the list of calls can be checked.
        const auto sawText = [&] {
            for (const auto &e : *events)
                if (auto c = e->as<ChunkEvent>(); c && c->text.contains("milk")) return true;
            return false;
        };
        ASSERT_TRUE(waitUntil(sawText));
        EXPECT_TRUE(DeskRunStops::isLive(runId));
        EXPECT_EQ(devices->calls, QStringList{"notes.md"});

        // The same entry point that a frame from another device uses; the cancellation token given
        // to submit is not touched.
        const Json answer = runTask(DeskRunStops::stopFromFrame("chat_42", runId, "turn"));
        EXPECT_EQ(answer["handled"], true);
        EXPECT_EQ(answer["stopped"], "turn");
        ASSERT_TRUE(waitUntil([&] { return *ended; }));
        // The document is removed by the chat's side, here the test, once the turn has ended.
        runTask(status.finish());
        EXPECT_FALSE(runDoc().exists());

        // The read step opened and closed under one number, then the stop and the closing events.
        QList<const ThinkingStep *> steps;
        // The pointers go into events that `events` keeps alive, so they are valid as long as that
        // list is.
        for (const auto &e : *events)
            if (auto t = e->as<ThinkingStepEvent>(); t && t->step.tool == "read") steps << &t->step;
        ASSERT_EQ(steps.size(), 2);
        EXPECT_EQ(steps[0]->status, "running");
        EXPECT_EQ(steps[1]->status, "completed");
        EXPECT_EQ(steps[0]->stepId, steps[1]->stepId);
        // The checks below count from the end of the list, so it needs at least four events: the
        // error, the "_Stopped._" chunk, the full response and the done event.
        ASSERT_GE(events->size(), 4);
        const auto *stopped = (*events)[events->size() - 4]->as<ErrorEvent>();
        ASSERT_NE(stopped, nullptr);
        EXPECT_EQ(stopped->message, "Stopped");
        // A stop by request is reported as an error event, but not a fatal one, and the closing
        // events still follow it.
        EXPECT_FALSE(stopped->isFatal);
        EXPECT_EQ((*events)[events->size() - 3]->as<ChunkEvent>()->text, "_Stopped._");
        const auto *full = (*events)[events->size() - 2]->as<FullResponseEvent>();
        ASSERT_NE(full, nullptr);
        // The text streamed before the stop is kept, and the marker follows after an empty line.
        EXPECT_EQ(full->text, "You need milk. Checking more\n\n_Stopped._");
        EXPECT_NE(events->last()->as<DoneEvent>(), nullptr);

        // The ended turn is off the live list and its id is noted as stopped. Both are needed for
        // the answer to the second frame below.
        EXPECT_FALSE(DeskRunStops::isLive(runId));
        EXPECT_TRUE(DeskRunStops::wasStopped(runId));
        // A second frame for the same run finds it already stopped.
        const Json again = runTask(DeskRunStops::stopFromFrame("chat_42", runId, "turn"));
        EXPECT_EQ(again["handled"], false);
        EXPECT_EQ(again["reason"], "already-stopped");

        const auto calls = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
        // One request led to the tool call and one followed with its result. The stop did not
        // cause a third.
        ASSERT_EQ(calls.size(), 2);
        const Json first = parseJson(calls.first().body);
        const Json &sent = first["messages"];
        EXPECT_EQ(json::string(sent[0], "role"), "system");
        bool askedHere = false;
        // The loop may place other messages around the question, so the whole list is searched and
        // no position is assumed.
        for (const Json &m : sent) askedHere |= json::string(m, "content") == "what is in my notes?";
        EXPECT_TRUE(askedHere);
    }
    // The service has gone out of scope by now, so the server, the sign-in and the project are
    // taken down after their user.
    server.release();
    runTask(project.auth().signOut());
    CloudProject::shutdown();
}

// A call whose arguments were cut off is never run: its step shows as failed, not skipped for a
// new message, and the model is told to send it again.
TEST(DesktopAgentEndToEnd, ACallWithBrokenArgumentsIsAFailedStep) {
    platform::ScopedManualClock clock;
    test::FakeServer server;
    test::ProductServerStandIn product{server};
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
    CloudProject &project = CloudProject::initializeApp();
    test::CloudAuthAdmin authAdmin{project};
    authAdmin.createUser(QStringLiteral("u1"));
    runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(QStringLiteral("u1"))));

    // The arguments are a JSON string with cut-off text, not an object, so there is no path to
    // read from them. The second reply ends with a done event, so this turn finishes by itself
    // without a stop.
    product.modelRoute()
        .stream(ModelEvents().toolCall(QStringLiteral("c1"), "read", Json("{\"path\": \"not")).done().stream())
        .stream(ModelEvents().text("Sorry, that call was cut off.").done().stream());

    auto devices = std::make_shared<NotesDevice>();
    {
        auto service = S::create({.maxCredits = std::nullopt, .model = std::nullopt, .tools = devices});
        S::SubmitOptions options;
        options.context = RunContext().withConversationId("chat_43");
        options.typedByPerson = true;
        auto events = std::make_shared<QList<S::EventPtr>>();
        auto ended = std::make_shared<bool>(false);
        readTurn(service->submit(platform::CancellationToken::create(), "read my notes", options), events, ended);
        // Waiting for the end makes the empty call list below meaningful: no tool can still be
        // about to run.
        ASSERT_TRUE(waitUntil([&] { return *ended; }));
        EXPECT_TRUE(devices->calls.isEmpty()) << "nothing guessed from broken arguments";

        const ThinkingStep *step = nullptr;
        // Each match overwrites the one before, so the last state reported for the read step is
        // the one that is checked.
        for (const auto &e : *events)
            if (auto t = e->as<ThinkingStepEvent>(); t && t->step.tool == "read") step = &t->step;
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->status, "failed");
        EXPECT_FALSE(step->summary.contains("Skipped for your new message")) << step->summary.toStdString();

        const auto calls = server.requestsTo("POST", test::ProductServerStandIn::InferencePath);
        // A broken call does not end the turn: the loop goes back to the model, and this second
        // request carries the complaint about the arguments.
        ASSERT_EQ(calls.size(), 2);
        EXPECT_TRUE(calls.last().body.contains("not a valid JSON object"));
    }
    server.release();
    runTask(project.auth().signOut());
    CloudProject::shutdown();
}

} // namespace
