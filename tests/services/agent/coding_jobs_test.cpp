/*
 * Drives coding jobs through the registry from start to end: running, resuming, steering,
 * stopping, signing out, reaching the time limit and being announced to the phone. Most tests
 * first write the fake agent's script, then start a job, which brings up the process, and at last
 * compare the job's state with the JSON lines the fake logged. Time moves by the fixture's manual
 * clock, whereas traffic with the process is real and has to be waited for. A few tests check wire
 * helpers alone, and the last one uses the hooks the app installs.
 */
#include "coding_jobs_fixture.h"

#include <QDir>
#include <QDateTime>
#include "signed_in_cloud.h"

#include <QNetworkRequest>
#include "services/device/coding/project_registry.h"
#include "platform/async/error_text.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

QStringList stepTitles(const CodingJob &job) { return job.progress(); }

TEST(CodingJobsChat, SameChatIgnoresTheLegacyPrefixAndBlanks) {
    // The outer blanks and the c_legacy_ prefix are dropped before comparing. Two empty ids are
    // not the same chat, so jobs without a chat are never matched to each other.
    EXPECT_TRUE(sameChat(QStringLiteral(" c_legacy_abc "), QStringLiteral("abc")));
    EXPECT_FALSE(sameChat(QString(), QString()));
    EXPECT_FALSE(sameChat(QStringLiteral("abc"), QStringLiteral("abd")));
}

TEST(CodexWire, UnwrapsShellInvocations) {
    // The shell's name matches in any letter case, and a doubled quote inside the script becomes a
    // single one. A wrapper around an empty script comes back whole, as does a command with no
    // wrapper.
    const QList<std::pair<QString, QString>> cases = {
        {"/bin/zsh -lc 'git status'", "git status"},
        {"pwsh -NoProfile -Command \"Get-Item x\"", "Get-Item x"},
        {"bash -lc 'echo ''hi'''", "echo 'hi'"},
        {"bash -lc ''", "bash -lc ''"},
        {"ls -la", "ls -la"},
        {"BASH -C 'x'", "x"},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(unwrapShellInvocation(in), out) << in.toStdString();
}

TEST(CodexWire, CommandDecisionValues) {
    // Without a rule to add, the amendment decision falls back to a plain accept. A missing or
    // unknown decision becomes a decline, so a value nobody foresaw never lets a command run.
    EXPECT_EQ(CodexAppServer::_decisionValue(QStringLiteral("acceptWithExecpolicyAmendment"), {}), Json("accept"));
    EXPECT_EQ(CodexAppServer::_decisionValue(QStringLiteral("acceptWithExecpolicyAmendment"), {"npm", "test"}),
              (Json{{"acceptWithExecpolicyAmendment", {{"amendment", {"npm", "test"}}}}}));
    EXPECT_EQ(CodexAppServer::_decisionValue(QStringLiteral("cancel"), {}), Json("cancel"));
    EXPECT_EQ(CodexAppServer::_decisionValue(std::nullopt, {}), Json("decline"));
    EXPECT_EQ(CodexAppServer::_decisionValue(QStringLiteral("maybe"), {}), Json("decline"));
}

TEST_F(CodingJobsTest, AJobRunsThroughTheFakeAgentToItsEnd) {
    // Each key is a method the fake answers, and the notes under "then" follow its answer. Item i1
    // starts and completes as one step, i9 belongs to another thread and must leave no trace, and
    // i2 names no thread but still counts as this job's.
    script({{"thread/start", threadStarted("th_1")},
            {"turn/start", turnStarted("tu_1", Json::array({
                note("item/started", {{"threadId", "th_1"}, {"item", {{"id", "i1"}, {"type", "commandExecution"}, {"command", "bash -lc 'make'"}}}}),
                note("item/completed", {{"threadId", "th_1"}, {"item", {{"id", "i1"}, {"type", "commandExecution"}, {"command", "bash -lc 'make'"}, {"exitCode", 0}}}}),
                note("item/completed", {{"threadId", "other"}, {"item", {{"id", "i9"}, {"type", "agentMessage"}, {"text", "not ours"}}}}),
                note("item/completed", {{"item", {{"id", "i2"}, {"type", "agentMessage"}, {"text", "  Built it.  "}}}}),
                note("turn/completed", {{"threadId", "th_1"}, {"turn", {{"id", "tu_1"}, {"status", "completed"}}}}),
            }))}});
    auto job = startJob();
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    EXPECT_EQ(job->state, CodingJobState::completed);
    EXPECT_EQ(job->codexThreadId, QStringLiteral("th_1"));
    EXPECT_EQ(job->codexTurnId, QStringLiteral("tu_1"));
    // The blanks around the scripted text are trimmed, for the job's result and for the phone
    // alike.
    EXPECT_EQ(job->result, QStringLiteral("Built it."));
    EXPECT_EQ(stepTitles(*job), (QStringList{"Started a new session in Rocket", "Ran: make", "Said: Built it."}));
    ASSERT_EQ(notedSessions.size(), 1);
    EXPECT_EQ(notedSessions[0].second, QStringLiteral("th_1"));
    // Nobody waited for it, so the phone hears of it.
    ASSERT_TRUE(waitUntil([&] { return pings.size() == 1; }));
    EXPECT_EQ(pings[0].title, QStringLiteral("Finished working on Rocket"));
    EXPECT_EQ(pings[0].body, QStringLiteral("Built it."));

    // The wire: handshake, then a thread with the product's settings, then the turn.
    const QList<Json> lines = received();
    // At least four lines: the fake's own record of its arguments and environment, then
    // initialize, initialized and thread/start. The turn follows them and is looked up by method.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0]["argv"], Json::array({"app-server"}));
    EXPECT_EQ(lines[0]["env"]["CODEX_HOME"], toStd(dir.filePath("home")));
    EXPECT_EQ(lines[0]["env"]["QUARNHOLD_CODING_TOKEN"], toStd(*session->shim()->token()));
    EXPECT_EQ(lines[1]["method"], "initialize");
    EXPECT_EQ(lines[2], (Json{{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}}));
    const Json thread = receivedOf("thread/start").value(0);
    // Compares the whole object, so the empty model name from the fixture's runtime must not
    // appear as a key.
    EXPECT_EQ(thread["params"], (Json{{"cwd", toStd(dir.filePath("rocket"))}, {"modelProvider", "quarnhold"},
                                      {"sandbox", "workspace-write"}, {"approvalsReviewer", "user"},
                                      {"approvalPolicy", "on-request"}}));
    EXPECT_EQ(receivedOf("turn/start").value(0)["params"]["input"], (Json::array({{{"type", "text"}, {"text", "Fix the build"}}})));
}

TEST_F(CodingJobsTest, AJobThatCannotStartFailsAndIsListed) {
    installed = false;
    auto job = startJob();
    EXPECT_EQ(job->state, CodingJobState::failed);
    EXPECT_EQ(job->error, QStringLiteral("The coding agent is not installed yet."));
    // A job that never got going is failed without counting as finished, so waiting on
    // isFinished() alone would not notice it.
    EXPECT_FALSE(job->isFinished());
    EXPECT_EQ(registry->list().value(0), job);

    installed = true;
    // Rewriting the script is still in time here, because the first attempt found no agent and so
    // started no process.
    script({{"thread/start", Json{{"error", {{"message", "no disk"}}}}}});
    auto second = startJob();
    EXPECT_EQ(second->state, CodingJobState::failed);
    EXPECT_EQ(second->error, QStringLiteral("The coding agent could not start the job: no disk"));
    // A failed start must not leave its budget open in the shim.
    EXPECT_EQ(session->shim()->openedBudget(), nullptr);
}

TEST_F(CodingJobsTest, AFailedResumeStartsANewThread) {
    // The resume is answered with an error, so the registry asks for a new thread and carries on.
    // The failed try adds no step to the job.
    script({{"thread/resume", Json{{"error", {{"code", 1}}}}}, {"thread/start", threadStarted("th_new")}, {"turn/start", turnStarted("tu_1")}});
    CodeProject project{QStringLiteral("Rocket"), dir.filePath(QStringLiteral("rocket")), true, QStringLiteral("th_old")};
    auto job = startJob(QStringLiteral("Go"), project);
    EXPECT_EQ(job->state, CodingJobState::running);
    EXPECT_EQ(job->codexThreadId, QStringLiteral("th_new"));
    EXPECT_EQ(stepTitles(*job), QStringList{"Started a new session in Rocket"});
    EXPECT_EQ(receivedOf("thread/resume").value(0)["params"]["threadId"], "th_old");

    // A resumable thread is picked up.
    script({{"thread/resume", threadStarted("th_old")}, {"turn/start", turnStarted("tu_2")}});
    // The fake reads its script when it starts, so the running one has to end before the new
    // replies count. The next job then brings up another.
    runTask(session->shutdown());
    auto resumed = startJob(QStringLiteral("Again"), project);
    EXPECT_EQ(resumed->codexThreadId, QStringLiteral("th_old"));
    EXPECT_EQ(stepTitles(*resumed), QStringList{"Picked up where we left off in Rocket"});
}

// Only the resume next time is lost when the projects list cannot be saved: the job goes on.
TEST_F(CodingJobsTest, ASessionTheListCannotKeepLeavesTheJobRunning) {
    // The hook that stores the thread now throws. The job must get past this and still send its
    // turn.
    noteRefused = true;
    script({{"thread/start", threadStarted("th_1")}, {"turn/start", turnStarted("tu_1")}});
    auto job = startJob();
    EXPECT_EQ(job->state, CodingJobState::running) << job->error.value_or(QString()).toStdString();
    EXPECT_EQ(job->codexTurnId, QStringLiteral("tu_1"));
    EXPECT_EQ(receivedOf("turn/start").size(), 1);
}

TEST_F(CodingJobsTest, EnsureReadyTwiceStartsOneProcess) {
    EXPECT_EQ(runTask(session->ensureReady()), std::nullopt);
    const auto first = session->server();
    EXPECT_EQ(runTask(session->ensureReady()), std::nullopt);
    EXPECT_EQ(session->server(), first);
    // The fake logs its arguments once per start, so counting those lines counts the processes.
    int starts = 0;
    for (const Json &line : received()) starts += line.contains("argv") ? 1 : 0;
    EXPECT_EQ(starts, 1);
}

TEST_F(CodingJobsTest, StopAnswersEvenWhenTheInterruptFailsAndTheLaterEndSendsNothing) {
    // The agent answers the interrupt with an error, yet stop() must still report the job as
    // stopped.
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")},
            {"turn/interrupt", Json{{"error", {{"message", "busy"}}}}}});
    auto job = startJob();
    const Json answer = runTask(registry->stop(job->jobId));
    EXPECT_EQ(answer["state"], "stopped");
    EXPECT_EQ(answer["note"], "It has stopped, and so has every command it was running. Anything it already changed "
                              "stays changed — nothing is undone.");
    EXPECT_EQ(job->state, CodingJobState::stopped);
    EXPECT_TRUE(job->isFinished());
    EXPECT_EQ(receivedOf("turn/interrupt").value(0)["params"], (Json{{"threadId", "th_1"}, {"turnId", "tu_1"}}));
    // Lets pending events run first, so that a ping on its way would be seen. The person who
    // stopped the job needs no message about it.
    drainEvents();
    EXPECT_TRUE(pings.isEmpty());

    // Stopping twice is harmless and gets its own note, while an id the registry does not know
    // gets an error.
    const Json again = runTask(registry->stop(job->jobId));
    EXPECT_EQ(again["note"], "It had already finished, so there was nothing to stop.");
    EXPECT_EQ(runTask(registry->stop(QStringLiteral("code_9")))["error"], "There is no coding job \"code_9\".");
}

// The person's Stop: the interrupt is only a request the agent may ignore, so the agent and
// what it started (a command, the model call it would make next) end with the job.
TEST_F(CodingJobsTest, StopEndsTheAgentAndEveryProcessItStarted) {
    // A command of the agent's, known by a duration no other process has.
    const QString mark = QStringLiteral("300.%1").arg(QDateTime::currentMSecsSinceEpoch() % 1000000);
    // Walks the process list under /proc. The arguments in cmdline are separated by zero bytes, so
    // splitting there matches the mark as a whole argument and not as part of another. A process
    // that ends between the listing and the opening is skipped.
    const auto commandAlive = [&] {
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile line(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!line.open(QIODevice::ReadOnly) || !line.readAll().split('\0').contains(mark.toUtf8())) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A zombie has ended; only its parent has not looked yet.
            if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ")) return true;
        }
        return false;
    };
    // "spawn" makes the fake start a sleep of about 300 seconds, so it outlasts the test unless
    // the stop ends it.
    script({{"thread/start", threadStarted()},
            {"turn/start", Json{{"result", {{"turn", {{"id", "tu_1"}}}}}, {"spawn", Json::array({"sleep", toStd(mark)})}}}});
    auto job = startJob();
    ASSERT_EQ(job->state, CodingJobState::running);
    // The command has to be seen alive first, or its absence after the stop would prove nothing.
    ASSERT_TRUE(waitUntil(commandAlive)) << "the agent's command runs";

    runTask(registry->stop(job->jobId));
    // stop() returns with the agent already gone from the session. The command's end is waited
    // for, as the system may need a moment to clear it.
    EXPECT_EQ(session->server(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !commandAlive(); })) << "the command outlived the stop";

    // The next job brings the agent up again.
    script({{"thread/start", threadStarted("th_2")}, {"turn/start", turnStarted("tu_2")}});
    auto next = startJob();
    EXPECT_EQ(next->state, CodingJobState::running) << next->error.value_or(QString()).toStdString();
}

TEST_F(CodingJobsTest, SignOutInterruptsARunningJobForgetsItAndItsEndReachesNoPhone) {
    // Here the agent obeys: its answer to the interrupt is followed by the end of the turn, which
    // arrives after the registry has forgotten the job.
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")},
            {"turn/interrupt", Json{{"then", Json::array({note("turn/completed", {{"threadId", "th_1"}, {"turn", {{"status", "interrupted"}}}})})}}}});
    auto job = startJob();
    ASSERT_EQ(job->state, CodingJobState::running);

    // Not a task to wait for: the list is empty and the job stopped as soon as this returns, while
    // the interrupt and the closing of the budget follow later and are waited for below.
    registry->forgetPerson();
    EXPECT_TRUE(registry->list().isEmpty());
    EXPECT_EQ(registry->get(job->jobId), nullptr);
    EXPECT_EQ(job->state, CodingJobState::stopped);
    ASSERT_TRUE(waitUntil([&] { return !receivedOf("turn/interrupt").isEmpty(); }));
    EXPECT_EQ(receivedOf("turn/interrupt").value(0)["params"], (Json{{"threadId", "th_1"}, {"turnId", "tu_1"}}));
    ASSERT_TRUE(waitUntil([&] { return session->shim()->openedBudget() == nullptr; }));
    // The late end of the turn has had its chance to ping by now, and must not have used it.
    drainEvents();
    EXPECT_TRUE(pings.isEmpty());
}

TEST_F(CodingJobsTest, SteeringPassesTextOnAndRefusesFinishedOrMissingJobs) {
    EXPECT_EQ(runTask(registry->steer(QString(), QStringLiteral("hi")))["error"],
              "Nothing is running, so there is nothing to steer. Start a job instead.");
    // No job is running here either, so this answer shows that empty text is checked before the
    // job is looked up.
    EXPECT_EQ(runTask(registry->steer(QString(), QStringLiteral("  ")))["error"], "Steering needs something to say.");
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")}});
    auto job = startJob();
    // An empty id means the running job. The text is trimmed before it is sent, and the turn id
    // goes along as the turn the steering expects.
    const Json passed = runTask(registry->steer(QString(), QStringLiteral(" use tabs ")));
    EXPECT_EQ(passed["success"], true);
    EXPECT_EQ(receivedOf("turn/steer").value(0)["params"],
              (Json{{"threadId", "th_1"}, {"expectedTurnId", "tu_1"}, {"input", {{{"type", "text"}, {"text", "use tabs"}}}}}));
    EXPECT_EQ(stepTitles(*job).last(), QStringLiteral("You said: use tabs"));

    runTask(registry->stop(job->jobId));
    // A known job that has ended answers with its state and success false, while an unknown id
    // answers with an error.
    const Json late = runTask(registry->steer(job->jobId, QStringLiteral("more")));
    EXPECT_EQ(late["state"], "stopped");
    EXPECT_EQ(late["success"], false);
    EXPECT_EQ(runTask(registry->steer(QStringLiteral("code_7"), QStringLiteral("x")))["error"], "There is no job \"code_7\".");
}

TEST_F(CodingJobsTest, AtTheTwoHourLimitTheTurnIsInterruptedAndItsBudgetKeepsRefusing) {
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")}});
    auto job = startJob();
    const auto budget = session->shim()->openedBudget();
    ASSERT_TRUE(budget);
    // Charged before the limit to show that a job ended by the clock still records what it spent.
    budget->charge(12.5);
    // Moving the manual clock fires the limit before the call returns, so the state is checked at
    // once. The interrupt crosses to the process and needs a wait.
    clock->advance(std::chrono::seconds(CodingJobRegistry::kLimitSeconds));
    EXPECT_EQ(job->state, CodingJobState::failed);
    EXPECT_EQ(job->error, QStringLiteral("The job ran for two hours without finishing and was stopped."));
    EXPECT_DOUBLE_EQ(job->creditsSpent, 12.5);
    ASSERT_TRUE(waitUntil([&] { return !receivedOf("turn/interrupt").isEmpty(); }));
    EXPECT_EQ(receivedOf("turn/interrupt")[0]["params"], (Json{{"threadId", "th_1"}, {"turnId", "tu_1"}}));
    // The turn has not ended yet: its model calls are refused, well under the credit ceiling.
    EXPECT_EQ(session->shim()->openedBudget(), budget);
    const QString bearer = QStringLiteral("Bearer ") + *session->shim()->token();
    // The right token gets 402 because the budget refuses, and a wrong one gets 401. Zero, as in
    // the next test, means the call is admitted.
    EXPECT_EQ(session->shim()->_admission(bearer), 402);
    EXPECT_EQ(session->shim()->_admission(QStringLiteral("Bearer nope")), 401);
}

TEST_F(CodingJobsTest, ALateLimitLeavesANewerJobsBudgetAlone) {
    // An array gives one reply per call, so the two jobs get tu_1 and tu_2 from the same agent
    // process.
    script({{"thread/start", threadStarted()}, {"turn/start", Json::array({turnStarted("tu_1"), turnStarted("tu_2")})}});
    auto older = startJob();
    clock->advance(1h);
    auto newer = startJob(QStringLiteral("Second"));
    const auto newerBudget = session->shim()->openedBudget();
    ASSERT_TRUE(newerBudget);
    newerBudget->charge(30);
    // The older job is now two hours old and reaches its limit, while the newer one has run for
    // one hour.
    clock->advance(1h);
    EXPECT_EQ(older->state, CodingJobState::failed);
    // The 30 credits were charged to the newer job's budget, which is the open one, and must not
    // be booked to the job that timed out.
    EXPECT_DOUBLE_EQ(older->creditsSpent, 0);
    EXPECT_EQ(newer->state, CodingJobState::running);
    EXPECT_EQ(session->shim()->openedBudget(), newerBudget);
    EXPECT_FALSE(newerBudget->refuses());
    EXPECT_EQ(session->shim()->_admission(QStringLiteral("Bearer ") + *session->shim()->token()), 0);
}

TEST_F(CodingJobsTest, FinishedJobsStayFourHours) {
    // With no agent installed the job ends at once, so its age is simply how far the clock moves:
    // still listed after 3 hours, gone after 3 + 2 = 5.
    installed = false;
    auto job = startJob();
    clock->advance(3h);
    EXPECT_EQ(registry->list().size(), 1);
    clock->advance(2h);
    EXPECT_TRUE(registry->list().isEmpty());
    EXPECT_EQ(registry->get(job->jobId), nullptr);
}

TEST_F(CodingJobsTest, ALongResultIsCutForThePhoneAndAFailureSaysWhy) {
    // The jobs are made by hand and announced directly, so no agent is needed to give them a state
    // and a result.
    auto job = std::make_shared<CodingJob>("b", "c", "code_1", "Rocket", "/p", platform::now());
    job->state = CodingJobState::completed;
    job->result = QString(250, QLatin1Char('x'));
    registry->_announce(job);
    auto failed = std::make_shared<CodingJob>("b", "c", "code_2", "Rocket", "/p", platform::now());
    failed->state = CodingJobState::stopped;
    registry->_announce(failed);
    ASSERT_TRUE(waitUntil([&] { return pings.size() == 2; }));
    // The 250 characters are cut to 200 and an ellipsis is added. The second job has no error
    // text, so its message uses a fixed sentence.
    EXPECT_EQ(pings[0].body, QString(200, QLatin1Char('x')) + QStringLiteral("…"));
    EXPECT_EQ(pings[1].title, QStringLiteral("Could not finish Rocket"));
    EXPECT_EQ(pings[1].body, QStringLiteral("The coding job stopped early."));
}

TEST_F(CodingJobsTest, TheAgentExitingFailsTheJobWithItsLastErrorLine) {
    // The steer request makes the fake write to its error output and exit with code 3 in the
    // middle of the turn.
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")},
            {"turn/steer", Json{{"exit", 3}, {"stderr", "panic: out of memory"}}}});
    auto job = startJob();
    // The process dies on this request, so the call may throw. What counts here is how the job
    // learns of the exit, so the exception is dropped.
    try {
        runTask(session->server()->steer(QStringLiteral("x"), QStringLiteral("th_1"), QStringLiteral("tu_1")));
    } catch (const std::exception &) {
    }
    ASSERT_TRUE(waitUntil([&] { return job->isFinished(); }));
    EXPECT_EQ(job->state, CodingJobState::failed);
    EXPECT_EQ(job->error, QStringLiteral("The coding agent stopped unexpectedly (exit 3). panic: out of memory"));
}

// The hooks the app's registry is made with reach the phone and the project list.
class InstalledCodingHooksTest : public SignedInCloudTest {};

TEST_F(InstalledCodingHooksTest, AFinishedJobReachesThePhoneAndItsThreadIsRemembered) {
    signIn(QStringLiteral("ada"));
    const QString route = QStringLiteral("/api/v1/notifications/agent-ping");
    server.on("POST", route).replyJson(200, Json{{"delivered", true}});
    // These are the app's own hooks, not the recording ones of the fixture, so the ping ends as a
    // request to the fake server and the thread in the project registry.
    const CodingJobRegistry::Hooks hooks = CodingJobRegistry::installed();
    ASSERT_TRUE(hooks.ping);
    EXPECT_TRUE(runTask(hooks.ping(QStringLiteral("Finished working on Rocket"), QStringLiteral("Built it."), QStringLiteral("agent"))));
    const QList<RecordedRequest> sent = server.requestsTo("POST", route);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json().value("title", ""), "Finished working on Rocket");

    ASSERT_TRUE(hooks.noteSession);
    const QString folder = TempHome::current()->path() + QStringLiteral("/rocket");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Puts the folder on the list before the hook notes a thread for it. The thread id is stored
    // without its outer blanks.
    ProjectRegistry::instance().remember(folder, true);
    hooks.noteSession(folder, QStringLiteral(" th_9 "));
    const QList<CodeProject> projects = ProjectRegistry::instance().all();
    const auto it = std::find_if(projects.begin(), projects.end(), [&](const CodeProject &p) { return p.path == folder; });
    ASSERT_NE(it, projects.end());
    EXPECT_EQ(it->codexThreadId, QStringLiteral("th_9"));
}

} // namespace
} // namespace qh::test
