/*
 * Runs the coding-job tool through runCodeTool, with a scripted agent answering behind the job
 * registry and the session. A test scripts the agent's replies by method name, makes a call, and
 * reads the JSON answer, the progress lines, the requests the agent received and the notifications
 * sent. A start call stays open while its job runs in the foreground. Tests that act during that
 * time launch the call, wait for its first turn, and then steer, stop, restart or move the clock.
 */
#include "coding_jobs_fixture.h"

#include <QDir>
#include "services/agent/tools/code_tool.h"
#include "services/agent/delegation/delegate_step.h"
#include "services/device/coding/codex_janitor.h"
#include "services/device/coding/project_registry.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

// A janitor that reports what the test says and counts its calls.
class ScriptedJanitor : public CodexJanitor {
public:
    // Given back by each reap and never cleared, so several actions in a row report the same
    // number.
    int orphans = 0;
    CleanupReport report;
    int reaps = 0;
    int sweeps = 0;
    // Starts false, so reading true proves both that a sweep ran and that it was the aggressive
    // kind.
    bool sweptAggressively = false;
    QCoro::Task<int> reapOrphans() override {
        ++reaps;
        co_return orphans;
    }
    QCoro::Task<CleanupReport> sweep(bool aggressive) override {
        ++sweeps;
        sweptAggressively = aggressive;
        co_return report;
    }
};

// Adds what the tool needs beyond the job fixture: a project registry, a scripted janitor, and
// lists that collect progress and steps. Projects made by known() lie outside the scan root and
// those made by repository() inside it, so a test decides which folders only a scan can discover.
class CodeToolTest : public CodingJobsTest {
protected:
    QString projectsFile() const { return dir.filePath(QStringLiteral("code-projects.json")); }
    QString rootsDir() const { return dir.filePath(QStringLiteral("roots")); }

    std::unique_ptr<ProjectRegistry> projects;
    ScriptedJanitor janitor;
    QStringList progress;
    QList<std::shared_ptr<const DelegateStep>> steps;

    void SetUp() override {
        CodingJobsTest::SetUp();
        QDir().mkpath(rootsDir());
        // The temporary folder is the only root passed in, which keeps repositories elsewhere on
        // the machine out of the results and the counts exact.
        projects = std::make_unique<ProjectRegistry>(projectsFile(), QStringList{rootsDir()});
    }

    // A folder that a scan takes for a repository.
    QString repository(const QString &relative) {
        const QString path = rootsDir() + QLatin1Char('/') + relative;
        // An empty .git folder is enough for the scan; no real repository data is needed. mkpath
        // also creates the parents, so a nested name such as deep/star-one works.
        QDir().mkpath(path + QStringLiteral("/.git"));
        return path;
    }

    // Hands out plain pointers to the fixture's members, so a call must not still be running when
    // the fixture is torn down.
    CodeToolServices services() { return CodeToolServices{registry.get(), session.get(), projects.get(), &janitor}; }

    // Takes the arguments by value because this is a coroutine: its frame keeps them across
    // suspensions, where a reference to a caller's temporary would dangle.
    QCoro::Task<Json> call(Json arguments) {
        CodeToolCall call;
        call.arguments = std::move(arguments);
        call.conversationId = QStringLiteral("conv-1");
        call.onProgress = [this](const QString &line) { progress << line; };
        call.onStep = [this](std::shared_ptr<const DelegateStep> step) { steps << step; };
        // Every call carries this same approval context. The last test looks for both values again
        // at the approval gate.
        call.approvals.tainted = true;
        call.approvals.personsMessages = {QStringLiteral("please fix the build")};
        return runCodeTool(std::move(call), services());
    }
    // Waits for the answer, so it suits calls that end by themselves. A start whose turn stays
    // open would keep it waiting for a foreground limit that passes only when the test advances
    // the clock; launch is for those.
    Json run(Json arguments) { return runTask(call(std::move(arguments))); }

    // A call left running while the test moves the clock.
    struct Pending {
        // Shared with the coroutine that fills it, so the pointer stays good when the Pending is
        // moved. An empty optional means that the call has not answered yet.
        std::shared_ptr<std::optional<Json>> answer = std::make_shared<std::optional<Json>>();
        QCoro::Task<> task;
    };
    Pending launch(Json arguments) {
        Pending pending;
        // The lambda captures nothing and gets both values as parameters, which live in the
        // coroutine's frame. The lambda object itself is gone once launch returns, so a captured
        // value would be read after its end.
        auto holder = [](QCoro::Task<Json> running, std::shared_ptr<std::optional<Json>> out) -> QCoro::Task<> {
            Json answer = co_await std::move(running);
            *out = std::move(answer);
        };
        pending.task = holder(call(std::move(arguments)), pending.answer);
        return pending;
    }

    // Waits for the launched job's first turn, or for the call's answer when the start failed.
    // The start runs the sandbox, pasta and the agent's process, whose time grows with the
    // machine's load: the limit only catches a start that hangs.
    bool reachedTurn(const Pending &pending) {
        // A running job is not enough: without a turn id there is no turn to steer. When the
        // answer ends the wait instead, the result is false and the caller prints that answer.
        waitUntil([&] { return (registry->running() && registry->running()->codexTurnId) || pending.answer->has_value(); },
                  std::chrono::seconds(60));
        return registry->running() && registry->running()->codexTurnId;
    }
    static std::string answerOf(const Pending &pending) {
        return pending.answer->has_value() ? (*pending.answer)->dump() : std::string("no answer yet");
    }

    // A project the registry knows, in a real folder.
    CodeProject known(const QString &name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return projects->remember(path, true);
    }

    // A steer answer after which the turn runs a command, says `text` and ends.
    static Json finishingSteer(const char *text) {
        // Keeps the notifications lined up by turnThatFinishes and replaces only the result, so
        // the reply fits a steer request while the turn still runs to its end.
        Json reply = turnThatFinishes(text);
        reply["result"] = Json::object();
        return reply;
    }
    // One command that starts and exits with 0, then the agent's message, then the end of the
    // turn. The command gives the "Ran: make" step, and the message text becomes the job's result.
    // The thread and turn ids match those that the first foreground test passes when it steers.
    static Json turnThatFinishes(const char *text) {
        return turnStarted("tu_1", Json::array({
            note("item/started", {{"threadId", "th_1"}, {"item", {{"id", "i1"}, {"type", "commandExecution"}, {"command", "make"}}}}),
            note("item/completed", {{"threadId", "th_1"}, {"item", {{"id", "i1"}, {"type", "commandExecution"}, {"command", "make"}, {"exitCode", 0}}}}),
            note("item/completed", {{"threadId", "th_1"}, {"item", {{"id", "i2"}, {"type", "agentMessage"}, {"text", text}}}}),
            note("turn/completed", {{"threadId", "th_1"}, {"turn", {{"id", "tu_1"}, {"status", "completed"}}}}),
        }));
    }
};

TEST_F(CodeToolTest, AnswersWithoutAJobAsTheActionSays) {
    const QString noBrief = QStringLiteral(
        "A coding job needs a brief. The coding agent cannot ask you what you meant, so say the whole job in one go: "
        "what to do, and what \"done\" looks like.");
    // The action is trimmed and lower-cased before it is chosen: "  START " behaves as start, and
    // "Wait" comes back in the error as "wait". With no action the call counts as a start, so an
    // empty object is asked for a brief, and a brief of blanks counts as none. Job ids are trimmed
    // too. Without an id, status and stop answer that no job is running, while result looks up the
    // empty id and quotes it.
    const struct {
        Json arguments;
        Json answer;
    } cases[] = {
        {Json::object(), {{"error", toStd(noBrief)}, {"success", false}}},
        {{{"action", "  START "}, {"brief", "   "}}, {{"error", toStd(noBrief)}, {"success", false}}},
        {{{"action", "status"}}, {{"error", "No coding job is running."}, {"success", false}}},
        {{{"action", "status"}, {"job_id", " code_4 "}}, {{"error", "There is no coding job \"code_4\"."}, {"success", false}}},
        {{{"action", "result"}}, {{"error", "There is no coding job \"\"."}, {"success", false}}},
        {{{"action", "stop"}}, {{"error", "No coding job is running, so there is nothing to stop."}, {"success", false}}},
        {{{"action", "stop"}, {"job_id", "code_9"}}, {{"error", "There is no coding job \"code_9\"."}, {"success", false}}},
        {{{"action", "list"}}, {{"jobs", Json::array()}, {"running", 0}, {"success", true}}},
        {{{"action", "Wait"}}, {{"error", "Unknown action \"wait\". Use start, status, result, stop or list."}, {"success", false}}},
    };
    for (const auto &c : cases) EXPECT_EQ(run(c.arguments), c.answer) << c.arguments.dump();
    EXPECT_TRUE(received().isEmpty()) << "nothing here should start the coding agent";
}

TEST_F(CodeToolTest, AWronglyTypedArgumentThrows) {
    // A wrong type leaves as an exception through the task, unlike a wrong value, which gets an
    // answer with success false.
    EXPECT_THROW(run(Json{{"action", 3}}), std::invalid_argument);
    EXPECT_THROW(run(Json{{"brief", "x"}, {"project", Json::array()}}), std::invalid_argument);
}

TEST_F(CodeToolTest, AJobThatFinishesInTheForegroundAnswersItsResultAndIsNotAnnounced) {
    // The reply to turn/start carries no notifications, so the turn stays open; the ones that end
    // it hang on the steer reply. Between the two the test can look at a job that is running and
    // awaited.
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")}, {"turn/steer", finishingSteer("  Fixed the build.  ")}});
    const CodeProject rocket = known(QStringLiteral("rocket"));
    // The name is matched without regard to case, and the answer gives the registered spelling.
    Pending pending = launch(Json{{"brief", "Fix the build"}, {"project", "ROCKET"}});
    ASSERT_TRUE(reachedTurn(pending)) << answerOf(pending);
    const auto job = registry->running();
    EXPECT_TRUE(job->awaited);
    // Goes through the session's server, not the tool's steer action. Its only use is to set off
    // the notifications scripted behind that reply.
    runTask(session->server()->steer(QStringLiteral("go"), QStringLiteral("th_1"), QStringLiteral("tu_1")));
    ASSERT_TRUE(waitUntil([&] { return pending.answer->has_value(); }));
    const Json &answer = **pending.answer;
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["state"], "completed");
    EXPECT_EQ(answer["project"], "rocket");
    // The blanks around the agent's message are trimmed.
    EXPECT_EQ(answer["result"], "Fixed the build.");
    EXPECT_EQ(answer["note"], "Done. Tell the user what changed, in their words — the `result` above is the coding "
                              "agent's own summary.");
    // The thread step is published before the tool listens: in "recent" but not sent on.
    EXPECT_EQ(answer["recent"][0], "Started a new session in rocket");
    QStringList sent;
    for (const auto &step : steps) sent << step->title;
    EXPECT_FALSE(sent.contains(QStringLiteral("Started a new session in rocket"))) << sent.join(u'|').toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("Ran: make"))) << sent.join(u'|').toStdString();
    EXPECT_EQ(progress.value(0), QStringLiteral("Handed the job to the coding agent…"));
    EXPECT_TRUE(progress.contains(QStringLiteral("Ran: make"))) << progress.join(u'|').toStdString();
    // Started through the fake agent in the project's folder.
    ASSERT_EQ(receivedOf("thread/start").size(), 1);
    EXPECT_EQ(receivedOf("thread/start")[0]["params"]["cwd"], toStd(rocket.path));
    EXPECT_EQ(receivedOf("turn/start")[0]["params"]["input"][0]["text"], "Fix the build");
    // awaited is true only while the tool waits for the job. A job that ends during that time
    // sends no notification, because the answer already tells the person.
    EXPECT_FALSE(job->awaited);
    // Gives a notification queued behind the answer the chance to show up before the list is
    // checked.
    drainEvents();
    EXPECT_TRUE(pings.isEmpty()) << pings.value(0).title.toStdString();
}

TEST_F(CodeToolTest, AJobThatEndsBeforeItsStartAnswersIsNotAnnounced) {
    // The notifications follow the turn/start reply directly, so the job can be over before the
    // start has returned to the tool. The job must count as awaited by then, or its end would be
    // announced as well as answered.
    script({{"thread/start", threadStarted()}, {"turn/start", turnThatFinishes("Quick.")}});
    known(QStringLiteral("rocket"));
    const Json answer = run(Json{{"brief", "b"}, {"project", "rocket"}});
    EXPECT_EQ(answer["result"], "Quick.");
    drainEvents();
    EXPECT_TRUE(pings.isEmpty()) << pings.value(0).title.toStdString();
}

TEST_F(CodeToolTest, AnUnconfirmedProjectIsConfirmedAndAFreshSessionIsNotResumed) {
    script({{"thread/start", threadStarted()}, {"turn/start", turnThatFinishes("ok")}});
    const QString path = repository(QStringLiteral("comet"));
    projects->remember(path);
    // Gives the project an earlier session that could be resumed. The session argument of the call
    // below must win over it and open a new thread.
    projects->noteSession(path, QStringLiteral("th_old"));
    const Json answer = run(Json{{"brief", "b"}, {"project", "comet"}, {"session", "FRESH"}});
    EXPECT_EQ(answer["success"], true);
    EXPECT_TRUE(receivedOf("thread/resume").isEmpty());
    EXPECT_EQ(receivedOf("thread/start").size(), 1);
    // Confirming changes the entry that is there; it does not add a second one for the same
    // folder.
    ASSERT_EQ(projects->all().size(), 1);
    EXPECT_TRUE(projects->all()[0].confirmed);
}

TEST_F(CodeToolTest, ALongJobGoesToTheBackgroundAfterSixMinutesAndIsAnnounced) {
    // Steering it ends its turn, long after the foreground wait.
    script({{"thread/start", threadStarted()},
            {"turn/start", turnStarted("tu_1")},
            {"turn/steer", Json{{"result", Json::object()}, {"then", Json::array({
                note("item/completed", {{"threadId", "th_1"}, {"item", {{"id", "i2"}, {"type", "agentMessage"}, {"text", "Ported."}}}}),
                note("turn/completed", {{"threadId", "th_1"}, {"turn", {{"id", "tu_1"}, {"status", "completed"}}}}),
            })}}}});
    known(QStringLiteral("rocket"));
    Pending pending = launch(Json{{"brief", "Port it"}, {"project", "rocket"}});
    ASSERT_TRUE(reachedTurn(pending)) << answerOf(pending);
    const auto job = registry->running();
    EXPECT_TRUE(job->awaited);
    // Stops one second short of the limit, 359 of 360 seconds, and the next advance supplies the
    // last one. Draining in between gives a wait that ended too early the time to answer.
    clock->advance(std::chrono::seconds(kCodeForegroundSeconds - 1));
    drainEvents();
    EXPECT_FALSE(pending.answer->has_value()) << "still in the foreground before six minutes";
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return pending.answer->has_value(); }));
    const Json &answer = **pending.answer;
    // success means here that the job was handed over, not that its work is done; the state and
    // the absent result tell the difference.
    EXPECT_EQ(answer["success"], true) << answer.dump();
    EXPECT_EQ(answer["state"], "running");
    EXPECT_FALSE(answer.contains("result"));
    EXPECT_EQ(answer["note"], "Still working in rocket. Tell the user it is running and that they will be notified "
                              "when it lands — then get on with something else. Check `status` with this job_id if "
                              "they ask; do not sit in a loop polling.");
    // Switched off when the wait is given up. From here on the end of the job has to be announced,
    // since no call is left to answer it.
    EXPECT_FALSE(job->awaited);

    // One job at a time: a second start is refused without touching the projects.
    const Json refused = run(Json{{"brief", "Another"}, {"project", "nothing-like-it"}});
    EXPECT_EQ(refused, (Json{{"error", "The coding agent is already working on rocket (code_1): \"Port it\". Only one "
                                       "coding job runs at a time. Check `status`, or `stop` that one first — do not "
                                       "attempt this job yourself instead."},
                             {"job_id", "code_1"},
                             {"success", false}}));
    // The refused call named a project that does not exist. It got the busy answer instead of a
    // not-found one and the count is unchanged, so the running job is checked before any project
    // is resolved or scanned.
    EXPECT_EQ(projects->all().size(), 1);

    // Without a job_id, status reports the running job.
    const Json status = run(Json{{"action", "status"}});
    EXPECT_EQ(status["job_id"], "code_1");
    EXPECT_EQ(status["success"], true);
    const Json result = run(Json{{"action", "result"}, {"job_id", "code_1"}});
    EXPECT_EQ(result["note"], "Still running. Do not wait in a loop for it — get on with something else and check back.");
    const Json list = run(Json{{"action", "list"}});
    EXPECT_EQ(list["running"], 1);
    EXPECT_EQ(list["jobs"].size(), 1u);

    // Ending in the background reaches the phone.
    EXPECT_EQ(run(Json{{"action", "steer"}, {"brief", "wrap up"}})["success"], true);
    // The steer reply sets off the scripted message and the end of the turn, so the job completes
    // with no call waiting and one notification goes out.
    ASSERT_TRUE(waitUntil([&] { return pings.size() == 1; }));
    EXPECT_EQ(pings[0].title, QStringLiteral("Finished working on rocket"));
    // A finished job can still be asked for by its id, while status without an id finds nothing
    // running any more.
    const Json finished = run(Json{{"action", "result"}, {"job_id", "code_1"}});
    EXPECT_EQ(finished["result"], "Ported.");
    EXPECT_EQ(finished["success"], true);
    EXPECT_EQ(run(Json{{"action", "status"}}), (Json{{"error", "No coding job is running."}, {"success", false}}));
}

TEST_F(CodeToolTest, AJobStoppedDuringTheWaitAnswersThatItWasStopped) {
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")}});
    known(QStringLiteral("rocket"));
    Pending pending = launch(Json{{"brief", "Port it"}, {"project", "rocket"}});
    ASSERT_TRUE(reachedTurn(pending)) << answerOf(pending);
    // Stops the job directly in the registry while the tool waits. The clock is not advanced, so
    // the wait has to end because the job ended, not because of the foreground limit.
    runTask(registry->stop(registry->running()->jobId));
    ASSERT_TRUE(waitUntil([&] { return pending.answer->has_value(); }));
    const Json &answer = **pending.answer;
    // A stop counts as no success even when it was asked for, and the error says that changes
    // already made remain.
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["state"], "stopped");
    EXPECT_EQ(answer["error"], "The job was stopped before it finished. Anything it already changed stays changed.");
    drainEvents();
    EXPECT_TRUE(pings.isEmpty()) << "the person was waiting for it";
}

TEST_F(CodeToolTest, AJobThatCannotStartAnswersWhy) {
    installed = false;
    known(QStringLiteral("rocket"));
    const Json answer = run(Json{{"brief", "b"}, {"project", "rocket"}});
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["state"], "failed");
    // Only the presence of a reason is checked; its wording comes from the failed start.
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
    // The "Handed the job" line is reported only after a start that worked.
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(CodeToolTest, ProjectsAreResolvedThenScannedThenListed) {
    known(QStringLiteral("web-app"));
    known(QStringLiteral("web-api"));
    // Two known projects match, so the tool asks at once. Both are offered as candidates, with
    // web-app first although web-api comes before it by name.
    const Json twoKnown = run(Json{{"brief", "b"}, {"project", "web"}});
    EXPECT_EQ(twoKnown["error"], "\"web\" matches more than one project. Ask the user which one they mean and pass it exactly.");
    EXPECT_EQ(twoKnown["candidates"].size(), 2u);
    EXPECT_EQ(twoKnown["candidates"][0]["name"], "web-app");
    EXPECT_EQ(twoKnown["success"], false);

    // Makes repo00 to repo16. With the two known projects that is 19, so the 15 listed in the
    // answer is a cap and not the number found.
    for (int i = 0; i < 17; ++i) repository(QStringLiteral("repo%1").arg(i, 2, 10, QLatin1Char('0')));
    // No known project matches, which sets off the scan. All 17 repositories are remembered,
    // although none of them is the one asked for.
    const Json missing = run(Json{{"brief", "b"}, {"project", "zebra"}});
    EXPECT_EQ(missing["error"], "I could not find a project called \"zebra\". Ask the user for the folder, or the name as "
                                "it appears on disk, and pass it as `project`. Do not go hunting for it with shell "
                                "commands.");
    EXPECT_EQ(missing["known_projects"].size(), 15u);
    EXPECT_EQ(missing["known_projects"][0]["name"], "repo00");
    EXPECT_EQ(projects->all().size(), 19) << "the scan remembers what it found";

    // Without a project argument the tool asks; it does not pick one of the 19 by itself.
    const Json empty = run(Json{{"brief", "b"}});
    EXPECT_EQ(empty["error"], "There is no project to work in yet. Ask the user which project they mean — a name or a "
                              "folder path — and pass it as `project`. Do not go hunting for it with shell commands.");

    // Created after the first scan, so the registry does not know them yet. "star" matches nothing
    // until a new scan has looked below the deep folder, and then it matches twice. The question
    // asked after a scan is worded a little shorter than the one for known projects.
    repository(QStringLiteral("deep/star-one"));
    repository(QStringLiteral("deep/star-two"));
    const Json afterScan = run(Json{{"brief", "b"}, {"project", "star"}});
    EXPECT_EQ(afterScan["error"], "\"star\" matches more than one project. Ask the user which one they mean.");
    EXPECT_EQ(afterScan["candidates"].size(), 2u);
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(CodeToolTest, SteerPassesTheMessageWhenThereIsNoBrief) {
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")}});
    known(QStringLiteral("rocket"));
    Pending pending = launch(Json{{"brief", "Port it"}, {"project", "rocket"}});
    ASSERT_TRUE(reachedTurn(pending)) << answerOf(pending);
    // With no brief the message takes its place, trimmed on its way to the agent.
    const Json steered = run(Json{{"action", "steer"}, {"message", "  use tabs "}});
    EXPECT_EQ(steered["success"], true);
    ASSERT_EQ(receivedOf("turn/steer").size(), 1);
    EXPECT_EQ(receivedOf("turn/steer")[0]["params"]["input"][0]["text"], "use tabs");
    // Nothing in the script ends this turn. The job is stopped and the open call awaited, so that
    // no coroutine still uses the fixture's members when the test is over.
    runTask(registry->stop(registry->running()->jobId));
    ASSERT_TRUE(waitUntil([&] { return pending.answer->has_value(); }));
}

TEST_F(CodeToolTest, RestartKillAndCleanupTakeTheAgentDown) {
    janitor.orphans = 2;
    // No job running: restart brings the agent back.
    const Json restarted = run(Json{{"action", "restart"}});
    // Compared as a whole, so an additional key would fail: stopped_job must be missing when no
    // job was running.
    EXPECT_EQ(restarted, (Json{{"restarted", true},
                               {"processes_killed", 2},
                               {"note", "Fresh session. Project memory is on disk, so \"carry on\" still works."},
                               {"success", true}}));
    EXPECT_TRUE(session->server() && session->server()->isRunning());

    const Json killed = run(Json{{"action", "kill"}});
    EXPECT_EQ(killed, (Json{{"processes_killed", 2},
                            {"note", "Everything is stopped, including any shells it had open. It starts again by "
                                     "itself the next time coding work is asked for."},
                            {"success", true}}));
    // Having no server object and having one that does not run both count as down.
    EXPECT_FALSE(session->server() && session->server()->isRunning());

    // 5 * 1048576 bytes reads as "5.0 MB", so a megabyte is 1024 * 1024 bytes here. The exact
    // number is answered beside the text.
    janitor.report.bytesFreed = 5 * 1048576;
    const Json cleaned = run(Json{{"action", "cleanup"}});
    EXPECT_TRUE(janitor.sweptAggressively);
    EXPECT_EQ(cleaned, (Json{{"processes_killed", 2},
                             {"freed", "5.0 MB"},
                             {"bytes_freed", 5 * 1048576},
                             {"summary", "stopped 2 leftover processes and freed 5.0 MB."},
                             {"note", "Tell the user what was freed. Session memory for projects they still use was kept."},
                             {"success", true}}));

    // Set only now, since the restart at the top needed the agent. Restart stops everything before
    // it starts again, so the count of killed processes is answered even when the start fails.
    // Only the beginning of the error is fixed; the reason follows it.
    installed = false;
    const Json cannot = run(Json{{"action", "restart"}});
    EXPECT_EQ(cannot["success"], false);
    EXPECT_TRUE(QString::fromStdString(cannot["error"].get<std::string>())
                    .startsWith(QStringLiteral("Stopped everything, but could not start again: ")));
    EXPECT_EQ(cannot["processes_killed"], 2);
}

TEST_F(CodeToolTest, WithAJobRunningCleanupLeavesTheAgentAndRestartStopsTheJob) {
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")}});
    known(QStringLiteral("rocket"));
    Pending pending = launch(Json{{"brief", "Port it"}, {"project", "rocket"}});
    ASSERT_TRUE(reachedTurn(pending)) << answerOf(pending);
    // Four orphans are on offer, so the zero below shows that cleanup did not reap at all while a
    // job was running. The answer names that job under kept instead.
    janitor.orphans = 4;
    const Json cleaned = run(Json{{"action", "cleanup"}});
    EXPECT_EQ(janitor.reaps, 0);
    // The janitor's report is left at its default here. With nothing freed the text is "0 MB",
    // without a decimal, and the note asks for a plain statement that nothing was cleaned.
    EXPECT_EQ(cleaned, (Json{{"processes_killed", 0},
                             {"freed", "0 MB"},
                             {"bytes_freed", 0},
                             {"kept", Json::array({"the running job (code_1) and its process"})},
                             {"summary", "Nothing to clean up."},
                             {"note", "Nothing needed cleaning — say so plainly rather than implying work was done."},
                             {"success", true}}));
    EXPECT_TRUE(session->server()->isRunning());

    // Restart does not spare the job as cleanup does: it stops it, names it in the answer, and
    // then reaps the four orphans.
    const Json restarted = run(Json{{"action", "restart"}});
    EXPECT_EQ(restarted["stopped_job"], "code_1");
    EXPECT_EQ(restarted["processes_killed"], 4);
    EXPECT_EQ(restarted["note"], "The job that was running was stopped — anything it already changed stays changed. "
                                 "Say so, and offer to start it again.");
    // The restart ended the job under the call that was waiting for it. That call has to answer as
    // well, and with stopped, not failed.
    ASSERT_TRUE(waitUntil([&] { return pending.answer->has_value(); }));
    EXPECT_EQ((**pending.answer)["state"], "stopped");
}

TEST_F(CodeToolTest, AJobsApprovalsAreJudgedWithTheCallsContext) {
    // The message with id 77 is a request from the agent, which expects a reply, unlike the
    // notification after it. The script does not wait for that reply: the end of the turn follows
    // directly.
    script({{"thread/start", threadStarted()},
            {"turn/start", turnStarted("tu_1", Json::array({
                Json{{"jsonrpc", "2.0"}, {"id", 77}, {"method", "item/commandExecution/requestApproval"},
                     {"params", {{"threadId", "th_1"}, {"turnId", "tu_1"}, {"itemId", "i1"}, {"command", "rm -rf build"}}}},
                note("turn/completed", {{"threadId", "th_1"}, {"turn", {{"id", "tu_1"}, {"status", "completed"}}}}),
            }))}});
    known(QStringLiteral("rocket"));
    run(Json{{"brief", "Clean it"}, {"project", "rocket"}});
    // The turn may be over, and the call answered, before the approval reaches the gate, so the
    // test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !gateCalls.isEmpty(); }));
    // Both values were set in call(); finding them here shows that the context travels from the
    // tool call through the job to the gate.
    EXPECT_TRUE(gateCalls[0].run.tainted);
    EXPECT_EQ(gateCalls[0].run.personsMessages, QStringList{QStringLiteral("please fix the build")});
}

} // namespace
} // namespace qh::test
