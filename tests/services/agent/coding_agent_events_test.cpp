/*
 * Checks how the job registry turns agent events and approval requests into a job's steps, state,
 * result and error. Most tests skip the agent process and call the registry's internal methods
 * directly on a hand-made job, while the last one sends an approval request through the scripted
 * fake agent and reads the answer from its log. The gate's answer comes from the fixture's
 * gateAnswer and gateAsks, which a test sets before each decision it wants to steer.
 */
#include "coding_jobs_fixture.h"

namespace qh::test {
namespace {

using Row = CodingJobRegistry::_Row;

// A job fed its coding agent's events by hand.
class CodingEventsTest : public CodingJobsTest {
protected:
    std::shared_ptr<CodingJob> job = std::make_shared<CodingJob>("b", "conv-1", "code_1", "Rocket", "/p", platform::now());
    // The run holds the budget whose spent amount is copied to the job when its turn ends. The
    // fixture builds it by hand because no job is started here.
    std::shared_ptr<CodingJobRegistry::JobRun> run = [] {
        auto r = std::make_shared<CodingJobRegistry::JobRun>();
        r->budget = std::make_shared<CodexBudget>();
        return r;
    }();

    void SetUp() override {
        CodingJobsTest::SetUp();
        job->codexThreadId = QStringLiteral("th_1");
    }
    // Passes the event straight to the registry with whatever job and run the members hold at that
    // moment, so a test may replace job between two calls.
    void feed(const char *method, Json params) { registry->_onEvent(job, CodexEvent{method, std::move(params)}, run); }
};

TEST(CodingEventRows, ItemsShowAsSteps) {
    // 200 characters in all. The title keeps the first 120, which is "echo " and 115 letters, and
    // adds an ellipsis, while the detail keeps the whole command.
    const QString longCommand = QStringLiteral("echo ") + QString(195, QLatin1Char('a'));
    struct Case {
        Json item;
        bool completed;
        std::optional<Row> row;
    };
    // Each row gives an item, whether it has completed, and the step expected, with nullopt for
    // items that show no step. Details are indented by two spaces, except a diff, which is trimmed
    // and shown in place of the path. A completed command without an exit code reads "exit null"
    // and counts as failed, and an agent message shows only once completed.
    const QList<Case> cases = {
        {{{"type", "commandExecution"}, {"command", "bash -lc 'make test'"}, {"exitCode", 2}, {"aggregatedOutput", "boom\nline2\n"}}, true,
         Row{"Ran: make test  →  exit 2", "  bash -lc 'make test'\n\n  boom\n  line2", true}},
        {{{"type", "commandExecution"}, {"command", "ls"}}, true, Row{"Ran: ls  →  exit null", "  ls", true}},
        {{{"type", "commandExecution"}, {"command", "rm x"}, {"status", "declined"}}, true,
         Row{"Refused: rm x", "  rm x\n\n  You did not allow this.", true}},
        {{{"type", "commandExecution"}, {"command", toStd(longCommand)}}, false,
         Row{"Running: " + longCommand.left(120) + "…", "  " + longCommand, false}},
        {{{"type", "fileChange"}, {"changes", {{{"path", "src/a.cpp"}}, {{"file", "lib\\b.h"}}}}}, true,
         Row{"Changed a.cpp, b.h", "  src/a.cpp\n  lib\\b.h", false}},
        {{{"type", "fileChange"}, {"changes", {{{"path", "a"}, {"diff", " +x "}}}}, {"status", "declined"}}, true, Row{"Edit refused: a", "+x", true}},
        {{{"type", "fileChange"}, {"changes", Json::array({Json::object(), Json::object()})}}, false, Row{"Editing 2 file(s)", std::nullopt, false}},
        {{{"type", "agentMessage"}, {"text", "Done.\nAll good"}}, true, Row{"Said: Done. All good", "  Done.\n  All good", false}},
        {{{"type", "agentMessage"}, {"text", "Done."}}, false, std::nullopt},
        {{{"type", "reasoning"}, {"summary", {{{"text", "look"}}, {{"text", " "}}, {{"text", "fix"}}}}}, true, Row{"Thought: look fix", "  look\n  fix", false}},
        {{{"type", "reasoning"}, {"summary", Json::array()}}, true, std::nullopt},
        {{{"type", "webSearch"}, {"query", "qt docs"}}, false, Row{"Searching the web: \"qt docs\"", std::nullopt, false}},
        {{{"type", "contextCompaction"}}, true, Row{"Compacted its own history to keep going", std::nullopt, false}},
        {{{"type", "mcpToolCall"}, {"tool", "query"}, {"server", "db"}}, true, Row{"Used db · query", std::nullopt, false}},
        {{{"type", "mcpToolCall"}, {"tool", "query"}}, false, Row{"Using query", std::nullopt, false}},
        {{{"type", "somethingNew"}}, true, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto row = CodingJobRegistry::_describe(c.item, c.completed);
        SCOPED_TRACE(c.item.dump());
        // Has to end the test on a mismatch, since the lines below dereference the expected row.
        ASSERT_EQ(row.has_value(), c.row.has_value());
        if (!row) continue;
        EXPECT_EQ(row->title, c.row->title);
        EXPECT_EQ(row->detail, c.row->detail);
        EXPECT_EQ(row->failed, c.row->failed);
    }
}

TEST_F(CodingEventsTest, TheTurnsEndDecidesTheState) {
    const QList<std::tuple<Json, CodingJobState, std::optional<QString>>> cases = {
        {{{"status", "completed"}}, CodingJobState::completed, std::nullopt},
        {{{"status", "interrupted"}}, CodingJobState::stopped, std::nullopt},
        {{{"status", "failed"}}, CodingJobState::failed, QStringLiteral("The job did not finish.")},
        {{{"status", "failed"}, {"error", {{"message", " quota "}}}}, CodingJobState::failed, QStringLiteral("quota")},
    };
    for (const auto &[turn, state, error] : cases) {
        // A new job for each row, so that the end state and error of the row before cannot satisfy
        // this one.
        job = std::make_shared<CodingJob>("b", "conv-1", "code_1", "Rocket", "/p", platform::now());
        // The run and its budget are shared by all four rows, which is why the expected credits
        // are read from the budget below and not written as 1.5.
        run->budget->charge(1.5);
        feed("turn/completed", {{"turn", turn}});
        EXPECT_EQ(job->state, state);
        EXPECT_EQ(job->error, error);
        EXPECT_TRUE(job->isFinished());
        EXPECT_DOUBLE_EQ(job->creditsSpent, run->budget->spent());
    }
}

TEST_F(CodingEventsTest, ErrorsPlansAndMessagesReachTheJob) {
    // An error the agent will retry becomes a step but leaves job->error empty. The one fed
    // further down with willRetry false sets it.
    feed("error", {{"error", {{"message", "rate limited"}}}, {"willRetry", true}});
    EXPECT_EQ(job->error, std::nullopt);
    feed("turn/plan/updated", {{"plan", Json::array()}});
    // An entry's text may come under "step" or "text", and both kinds count, which gives 3 steps.
    // The empty plan before it adds no step.
    feed("turn/plan/updated", {{"plan", {{{"step", "read"}}, {{"text", "write"}}, {{"step", "test"}}}}});
    feed("item/completed", {{"item", {{"id", "m1"}, {"type", "agentMessage"}, {"text", "first"}}}});
    feed("item/completed", {{"item", {{"id", "m2"}, {"type", "agentMessage"}, {"text", "second"}}}});
    // Names another thread than the job's th_1, so it is dropped and the result stays "second".
    // The two messages before it name no thread and are accepted.
    feed("item/completed", {{"threadId", "th_other"}, {"item", {{"id", "m3"}, {"type", "agentMessage"}, {"text", "third"}}}});
    // An item that is not an object has to be ignored without throwing.
    feed("item/started", {{"item", "not a map"}});
    feed("error", {{"error", {{"message", "broke"}}}, {"willRetry", false}});
    EXPECT_EQ(job->result, QStringLiteral("second"));
    EXPECT_EQ(job->error, QStringLiteral("broke"));
    // Even a final error does not end the job. The state changes when turn/completed arrives.
    EXPECT_EQ(job->state, CodingJobState::running);
    // Eight events leave five steps: the empty plan, the other thread's message and the malformed
    // item add none.
    EXPECT_EQ(job->progress(), (QStringList{"Hit a problem, retrying", "Planned 3 step(s)", "Said: first", "Said: second", "Error"}));

    std::optional<DelegateStep> plan;
    // progress() gives titles only, so the plan's detail has to be read from the step handed to a
    // follower.
    job->followSteps([&](const std::shared_ptr<const DelegateStep> &step) { if (step->title.startsWith("Planned")) plan = *step; });
    feed("turn/plan/updated", {{"plan", {{{"step", "a"}}, {{"step", "b"}}}}});
    ASSERT_TRUE(waitUntil([&] { return plan.has_value(); }));
    EXPECT_EQ(plan->detail, QStringLiteral("  • a\n  • b"));
}

TEST_F(CodingEventsTest, AStartedItemIsEndedByItsCompletion) {
    // The start opens a step kept under the item id c1. The completion with the same id closes
    // that step and retitles it, so the progress ends with one entry and not a start and an end.
    // An exit code of 0 is left out of the title.
    feed("item/started", {{"item", {{"id", "c1"}, {"type", "commandExecution"}, {"command", "make"}}}});
    ASSERT_EQ(job->openSteps().size(), 1);
    feed("item/completed", {{"item", {{"id", "c1"}, {"type", "commandExecution"}, {"command", "make"}, {"exitCode", 0}}}});
    EXPECT_TRUE(job->openSteps().isEmpty());
    EXPECT_TRUE(job->itemSteps.isEmpty());
    EXPECT_EQ(job->progress(), QStringList{"Ran: make"});
}

TEST_F(CodingEventsTest, ApprovalsFollowTheGate) {
    job = std::make_shared<CodingJob>("b", "conv-1", "code_1", "Rocket", dir.path(), platform::now());
    CommandApprovalRequest command{QStringLiteral("bash -lc 'npm test'"), {}};

    // The gate refuses by itself, without asking the person, and this still counts as one approval
    // asked and one refused. The gate is shown the full command with its shell wrapper, not the
    // shortened form used in titles.
    gateAnswer = GateOutcome::refused(QStringLiteral("it wipes the disk"));
    EXPECT_EQ(runTask(registry->_decideCommand(job, command)), QStringLiteral("decline"));
    EXPECT_EQ(job->approvalsAsked, 1);
    EXPECT_EQ(job->approvalsRefused, 1);
    EXPECT_EQ(job->progress().last(), QStringLiteral("Refused: it wipes the disk"));
    EXPECT_EQ(gateCalls.last().facts.target, command.command);

    // A command the gate lets run without a question is accepted for the session and is not
    // counted as asked: after the four decisions up to the next count, approvalsAsked is 3.
    gateAnswer = GateOutcome::run();
    EXPECT_EQ(runTask(registry->_decideCommand(job, command)), QStringLiteral("acceptForSession"));

    gateAsks = true;
    gateAnswer = GateOutcome::answered(ApprovalAnswer::allowed);
    EXPECT_EQ(runTask(registry->_decideCommand(job, command)), QStringLiteral("accept"));
    // With a proposed rule on the request, the person's yes also accepts that rule. Without one,
    // as just above, it is a plain accept for this command.
    command.proposedExecpolicyAmendment = {QStringLiteral("npm"), QStringLiteral("test")};
    EXPECT_EQ(runTask(registry->_decideCommand(job, command)), QStringLiteral("acceptWithExecpolicyAmendment"));
    EXPECT_EQ(job->approvalsAsked, 3);
    EXPECT_EQ(job->progress().last(), QStringLiteral("You allowed it"));

    // Silence is treated as a refusal: it declines the command and raises the refused count from 1
    // to 2.
    gateAnswer = GateOutcome::answered(ApprovalAnswer::timedOut);
    EXPECT_EQ(runTask(registry->_decideCommand(job, command)), QStringLiteral("decline"));
    EXPECT_EQ(job->approvalsRefused, 2);
    EXPECT_EQ(job->progress().last(), QStringLiteral("No answer in five minutes, so it was refused"));

    // The reason comes first in the text shown to the person, then a blank line and the folder
    // asked for. That folder is also the note for remembering the answer.
    FileChangeApprovalRequest files{QStringLiteral("needs the cache"), QStringLiteral("/tmp/cache")};
    gateAnswer = GateOutcome::answered(ApprovalAnswer::allowed);
    EXPECT_EQ(runTask(registry->_decideFileChange(job, files)), QStringLiteral("acceptForSession"));
    const ApprovalFacts facts = gateCalls.last().facts;
    EXPECT_EQ(facts.approvalClass, ApprovalClass::editOutside);
    EXPECT_EQ(facts.what, QStringLiteral("Let the coding agent change files outside Rocket"));
    EXPECT_EQ(facts.target, QStringLiteral("needs the cache\n\nIt wants write access to /tmp/cache."));
    EXPECT_EQ(facts.rememberNote, QStringLiteral("/tmp/cache"));

    gateAsks = false;
    gateAnswer = GateOutcome::refused(QStringLiteral("no"));
    // Unlike a command, a file change that the gate refuses without asking leaves the refused
    // count where it was.
    const int refusedBefore = job->approvalsRefused;
    EXPECT_EQ(runTask(registry->_decideFileChange(job, FileChangeApprovalRequest{})), QStringLiteral("decline"));
    EXPECT_EQ(job->approvalsRefused, refusedBefore);
    // With neither a reason nor a folder in the request, the text falls back to a general phrase
    // and has no blank lead.
    EXPECT_EQ(gateCalls.last().facts.target, QStringLiteral("It wants write access to outside the project."));
}

// Each job's requests are judged with the context of the call that started it, over the wire.
TEST_F(CodingJobsTest, EachJobsApprovalsUseItsOwnStartingContext) {
    // A request from the agent to the app, so it carries an id of its own, and the answer must
    // come back under the same "srv-1".
    const Json ask{{"jsonrpc", "2.0"}, {"id", "srv-1"}, {"method", "item/commandExecution/requestApproval"},
                   {"params", {{"threadId", "th_1"}, {"command", "/bin/bash -lc 'curl example.com'"},
                               {"proposedExecpolicyAmendment", {"curl"}}}}};
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_1")}});
    // The first job's context is the one that must not show up at the gate. Its script holds no
    // request, so the single gate call expected later can come only from the second job.
    ApprovalRun calm;
    calm.personsMessages = {QStringLiteral("fix the tests")};
    auto first = startJob(QStringLiteral("One"), {}, calm);
    runTask(registry->stop(first->jobId));
    // The stop ended the agent; the next job starts a fresh one, which reads its script anew.
    script({{"thread/start", threadStarted()}, {"turn/start", turnStarted("tu_2", Json::array({ask}))}});

    ApprovalRun tainted;
    tainted.tainted = true;
    tainted.personsMessages = {QStringLiteral("read that page")};
    gateAsks = true;
    gateAnswer = GateOutcome::answered(ApprovalAnswer::allowed);
    auto second = startJob(QStringLiteral("Two"), {}, tainted);
    ASSERT_TRUE(second->codexTurnId) << second->error.value_or(QString()).toStdString();
    // The agent asks right after its answer to the turn; a job that ends first gets no answer.
    const auto answered = [&] {
        for (const Json &line : received())
            if (line.value("id", Json()) == "srv-1" && line.contains("result")) return true;
        return false;
    };
    // Waiting also ends when the job leaves the running state, so a failed job is reported at once
    // with its error. The second answered() then makes sure that the wait ended for the right
    // reason.
    ASSERT_TRUE(waitUntil([&] { return answered() || second->state != CodingJobState::running; }) && answered())
        << second->error.value_or(QString()).toStdString();
    ASSERT_EQ(gateCalls.size(), 1);
    EXPECT_TRUE(gateCalls[0].run.tainted);
    EXPECT_EQ(gateCalls[0].run.personsMessages, QStringList{"read that page"});
    // Neither ApprovalRun above sets a conversation, so this id comes from the one startJob passes
    // to start().
    EXPECT_EQ(gateCalls[0].run.conversationId, QStringLiteral("conv-1"));
    EXPECT_EQ(second->approvalsAsked, 1);
    Json answer;
    for (const Json &line : received())
        if (line.value("id", Json()) == "srv-1") answer = line;
    // Accepting with a rule goes over the wire as an object holding the amendment, where the other
    // decisions are plain strings.
    EXPECT_EQ(answer["result"], (Json{{"decision", {{"acceptWithExecpolicyAmendment", {{"amendment", {"curl"}}}}}}}));
}

} // namespace
} // namespace qh::test
