/*
 * Checks how delegated work reports itself: the steps that are begun, logged and ended, the short
 * progress list kept from them, and the JSON snapshots given for sub-agent tasks and coding jobs.
 * Both kinds of record are driven through the same step calls, and `record` turns what a listener
 * receives into plain strings. Delivery is queued, so a test has to call test::drainEvents()
 * before it looks at what a listener saw, while progress(), openSteps() and snapshot() can be read
 * at once. Times come from a manual clock, created first because each record takes its start time
 * from it.
 */
#include <gtest/gtest.h>

#include "platform/time/clock.h"
#include "run_task.h"
#include "services/agent/delegation/coding_job.h"
#include "services/agent/delegation/delegate_reporter.h"
#include "services/agent/delegation/sub_agent_task.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// A reporter with its published steps recorded as "id state title".
struct Recorded {
    QStringList steps;
    QList<std::optional<QString>> details;
};

// The lists are shared with the listener, so they stay valid while either the test or the reporter
// holds them. No subscription is kept, since a followSteps listener goes on without one.
std::shared_ptr<Recorded> record(DelegateReporter &reporter) {
    auto into = std::make_shared<Recorded>();
    reporter.followSteps([into](const std::shared_ptr<const DelegateStep> &step) {
        into->steps << step->id + QLatin1Char(' ') + delegateStepStateName(step->state) + QLatin1Char(' ') + step->title;
        into->details << step->detail;
    });
    return into;
}

// With an empty app the snapshot has no "app" key. The start time is passed in so that the seconds
// in a snapshot count from a moment the test controls.
SubAgentTask makeTask(platform::Timestamp at, QString app = {}) {
    return SubAgentTask(std::move(app), QStringLiteral("render the logo"), QStringLiteral("c1"),
                        QStringLiteral("task_3"), at);
}

} // namespace

TEST(DelegateStep, TextFormsAndCopiesKeepTheIdAndOldDetail) {
    const DelegateStep step{QStringLiteral("ds_4"), QStringLiteral("read · a.md"), QStringLiteral("  path: a.md"),
                            DelegateStepState::running};
    EXPECT_EQ(step.toString(), QStringLiteral("DelegateStep(ds_4, running, read · a.md)"));
    // This form puts the type name in front, unlike the bare "running" inside toString().
    EXPECT_EQ(delegateStepStateText(DelegateStepState::waiting), QStringLiteral("DelegateStepState.waiting"));
    // The detail argument is left out, which keeps the old text; passing one, as the next copy
    // does with "new", replaces it. The kept id is what ties a later state to the step that was
    // begun.
    const DelegateStep kept = step.copyWith(QStringLiteral("read done"), DelegateStepState::done);
    EXPECT_EQ(kept.id, QStringLiteral("ds_4"));
    EXPECT_EQ(kept.detail, QStringLiteral("  path: a.md"));
    EXPECT_EQ(step.copyWith(QStringLiteral("x"), DelegateStepState::failed, QStringLiteral("new")).detail,
              QStringLiteral("new"));
    EXPECT_EQ(subAgentStateText(SubAgentState::stopped), QStringLiteral("SubAgentState.stopped"));
    EXPECT_EQ(codingJobStateText(CodingJobState::completed), QStringLiteral("CodingJobState.completed"));
}

TEST(DelegateReporter, ProgressKeepsSettledTitlesOnceInARow) {
    platform::ScopedManualClock clock;
    SubAgentTask task = makeTask(clock->now());
    // Titles are trimmed before they are compared, so this one and the next count as the same
    // entry and the second is dropped.
    task.logStep(QStringLiteral("  read done "));
    task.logStep(QStringLiteral("read done"));
    task.beginStep(QStringLiteral("bash · ls"));  // running: never progress
    // A waiting step is not over yet, but unlike a running one it does enter the progress list.
    task.beginStep(QStringLiteral("waiting for approval"), std::nullopt, DelegateStepState::waiting);
    // The repeat check looks at the last entry alone. "waiting for approval" now stands in
    // between, so "read done" is entered a second time.
    task.logStep(QStringLiteral("read done"), std::nullopt, true);
    EXPECT_EQ(task.progress(), (QStringList{"read done", "waiting for approval", "read done"}));
    EXPECT_EQ(task.recentProgress(), task.progress());
    // A limit picks the newest entries but still lists them oldest first.
    EXPECT_EQ(task.recentProgress(2), (QStringList{"waiting for approval", "read done"}));

    // Three entries are there already and 61 more make 64. The list holds 60, so the oldest four
    // go: the three above and "step 1".
    for (int i = 1; i <= 61; ++i) task.logStep(QStringLiteral("step ") + QString::number(i));
    ASSERT_EQ(task.progress().size(), 60);
    EXPECT_EQ(task.progress().first(), QStringLiteral("step 2"));
    EXPECT_EQ(task.progress().last(), QStringLiteral("step 61"));
    // Without an argument at most 8 entries come back; the list of three above fitted whole.
    EXPECT_EQ(task.recentProgress().size(), 8);
}

TEST(DelegateReporter, IdsCountOnlyPublishedStepsAndBlankTitlesFollowTheirRules) {
    platform::ScopedManualClock clock;
    SubAgentTask task = makeTask(clock->now());
    // The listener has to be attached before the first step, because earlier steps are not
    // replayed to it.
    auto seen = record(task);
    task.logStep(QStringLiteral("   "));                          // nothing, no id used
    // Unlike logStep, beginStep publishes a blank title and uses up ds_1. The recorded text "ds_1
    // running " ends in a space because the empty title is still joined on.
    const QString blank = task.beginStep(QString());              // published as it is
    task.logStep(QStringLiteral("grep done"));
    // An id that is not open is still published, under the id the caller gave, and as failed
    // because of the `true`. It does not move the counter: the next step begun is ds_3, not ds_10.
    task.endStep(QStringLiteral("ds_9"), QStringLiteral("out"), true, QStringLiteral("never begun"));
    const QString open = task.beginStep(QStringLiteral("bash · make"), QStringLiteral("  command: make"));
    // The blank end title takes the step off the open list without telling anyone, so listeners
    // see ds_3 running and no end for it, and progress gets no entry.
    task.endStep(open, std::nullopt, false, QStringLiteral(" "));  // closed, but not published
    const QString kept = task.beginStep(QStringLiteral("read · a"), QStringLiteral("  path: a"));
    // No detail is given at the end, so the closing step is published with the one from beginStep,
    // "  path: a".
    task.endStep(kept, std::nullopt, false, QStringLiteral("read done"));

    EXPECT_EQ(blank, QStringLiteral("ds_1"));
    EXPECT_TRUE(seen->steps.isEmpty()) << "steps reach listeners on a later turn";
    test::drainEvents();
    EXPECT_EQ(seen->steps, (QStringList{"ds_1 running ", "ds_2 done grep done", "ds_9 failed never begun",
                                        "ds_3 running bash · make", "ds_4 running read · a", "ds_4 done read done"}));
    EXPECT_EQ(seen->details.last(), QStringLiteral("  path: a"));
    EXPECT_EQ(task.openSteps().size(), 1);  // the blank one
    EXPECT_EQ(task.progress(), (QStringList{"grep done", "never begun", "read done"}));
}

TEST(DelegateReporter, ListenersSeeOnlyLaterStepsAndStopWhenDropped) {
    platform::ScopedManualClock clock;
    SubAgentTask task = makeTask(clock->now());
    // Nobody listens yet, so this step reaches neither of the two lists below.
    task.logStep(QStringLiteral("before"));
    QStringList early, late;
    auto subscription = task.listenSteps([&](const auto &step) { early << step->title; });
    task.logStep(QStringLiteral("one"));
    // "one" is still queued here, as nothing has been drained, yet this listener does not get it.
    // Who receives a step is settled when it is published, not when it is delivered.
    task.followSteps([&](const auto &step) { late << step->title; });
    task.logStep(QStringLiteral("two"));
    test::drainEvents();
    // "one" and "two" have already arrived by now; the step published after the cancel goes to the
    // other listener alone.
    subscription.cancel();
    task.logStep(QStringLiteral("three"));
    test::drainEvents();
    EXPECT_EQ(early, (QStringList{"one", "two"}));
    EXPECT_EQ(late, (QStringList{"two", "three"}));
}

TEST(DelegateReporter, ClosingFailsOpenStepsInOrderThenDeliversNothingMore) {
    platform::ScopedManualClock clock;
    SubAgentTask task = makeTask(clock->now());
    auto seen = record(task);
    task.beginStep(QStringLiteral("bash · make"), QStringLiteral("  command: make"));
    task.beginStep(QStringLiteral("read · b"));
    // Ends the open steps as failed, in the order they were begun, with " — interrupted" added to
    // the title and the detail kept. What was published up to here is still delivered by the later
    // drain.
    task.closeSteps();
    // The second call finds no open step, so nothing is published twice.
    task.closeSteps();
    // Listeners no longer get this step, but its title still enters the progress list.
    task.logStep(QStringLiteral("after close"));
    test::drainEvents();
    EXPECT_TRUE(task.stepsClosed());
    EXPECT_TRUE(task.openSteps().isEmpty());
    EXPECT_EQ(seen->steps, (QStringList{"ds_1 running bash · make", "ds_2 running read · b",
                                        "ds_1 failed bash · make — interrupted", "ds_2 failed read · b — interrupted"}));
    EXPECT_EQ(seen->details[2], QStringLiteral("  command: make"));
    EXPECT_EQ(task.progress(),
              (QStringList{"bash · make — interrupted", "read · b — interrupted", "after close"}));
}

TEST(DelegateReporter, ResultBlockShowsTheFirstPresentValueClippedAndIndented) {
    // This is 2501 characters. The cut at 2000 counts the line break: 1000 a's, the break and 999
    // b's stay, then comes the ellipsis. The two-space indent is not counted in the 2000.
    const QString longOutput = QString(1000, QLatin1Char('a')) + QLatin1Char('\n') + QString(1500, QLatin1Char('b'));
    struct Case {
        const char *what;
        std::optional<Json> result;
        std::optional<QString> block;
    };
    // The key is picked by a fixed preference and not by its place in the object: "output" wins
    // over an "error" written before it, and "stdout" over an earlier "result". A null value is
    // passed over for the next key, and blank text gives no block.
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt},
        {"empty map", Json::object(), std::nullopt},
        {"output before error", Json{{"error", "e"}, {"output", "line 1\nline 2"}},
         QStringLiteral("  line 1\n  line 2")},
        {"stdout first", Json{{"result", "r"}, {"stdout", "out"}}, QStringLiteral("  out")},
        {"null skipped", Json{{"stdout", nullptr}, {"content", "c"}}, QStringLiteral("  c")},
        {"blank text", Json{{"output", "  \n "}}, std::nullopt},
        {"no known key", Json{{"success", true}}, std::nullopt},
        {"a number", Json{{"result", 42}}, QStringLiteral("  42")},
        {"long", Json{{"output", toStd(longOutput)}},
         QStringLiteral("  ") + QString(1000, QLatin1Char('a')) + QStringLiteral("\n  ") +
             QString(999, QLatin1Char('b')) + QStringLiteral("…")},
    };
    // An absent result goes in as a null pointer and, like an empty object, gives no block.
    for (const Case &c : cases)
        EXPECT_EQ(DelegateReporter::resultBlock(c.result ? &*c.result : nullptr), c.block) << c.what;
}

TEST(DelegateReporter, ArgsBlockAndSubjectSayWhatACallIsAbout) {
    // Null and blank values get no line, and the rest keep the order written here. Each value is
    // clipped by itself at 800 characters, so the 900 x's lose 100 and "limit" still follows them.
    const Json arguments{{"path", "src/main.cpp"}, {"note", nullptr}, {"blank", "  "},
                         {"content", toStd(QString(900, QLatin1Char('x')))}, {"limit", 5}};
    EXPECT_EQ(DelegateReporter::argsBlock(arguments),
              QStringLiteral("  path: src/main.cpp\n  content: ") + QString(800, QLatin1Char('x')) +
                  QStringLiteral("…\n  limit: 5"));
    EXPECT_EQ(DelegateReporter::argsBlock(Json{{"x", nullptr}}), std::nullopt);

    struct Case {
        Json arguments;
        QString subject;
    };
    // Here too a preference decides: "command" wins over a "path" written first, and "url" over
    // "brief". Line breaks become spaces, the ends are trimmed, and 130 q's are cut to 120 plus
    // the ellipsis. With no known key the subject is an empty string.
    const std::vector<Case> cases{
        {Json{{"path", "a.md"}, {"command", "ls -la\nwc -l"}}, QStringLiteral("ls -la wc -l")},
        {Json{{"brief", "b"}, {"url", "https://x.test"}}, QStringLiteral("https://x.test")},
        {Json{{"command", nullptr}, {"pattern", "  TODO  "}}, QStringLiteral("TODO")},
        {Json{{"other", "x"}}, QString()},
        {Json{{"query", toStd(QString(130, QLatin1Char('q')))}}, QString(120, QLatin1Char('q')) + QStringLiteral("…")},
    };
    for (const Case &c : cases) EXPECT_EQ(DelegateReporter::_subjectOf(c.arguments), c.subject) << c.arguments.dump();
    // The limit counts the text without the ellipsis, so "abcdef" cut at 5 is again six characters
    // long.
    EXPECT_EQ(DelegateReporter::_clip(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
    EXPECT_EQ(DelegateReporter::_clip(QStringLiteral("abcdef"), 5), QStringLiteral("abcde…"));
}

TEST(SubAgentTaskSnapshot, CountsSecondsToNowWhileRunningAndToTheEndOnceFinished) {
    platform::ScopedManualClock clock;
    SubAgentTask task = makeTask(clock->now());
    // Seven entries, of which the snapshot takes the last six, so "s1" is missing from "recent".
    for (int i = 1; i <= 7; ++i) task.logStep(QStringLiteral("s") + QString::number(i));
    // 2.5 seconds are reported as the whole number 2.
    clock->advance(2500ms);
    EXPECT_EQ(task.snapshot(true), (Json{{"task_id", "task_3"},
                                         {"state", "running"},
                                         {"brief", "render the logo"},
                                         {"seconds", 2},
                                         {"recent", {"s2", "s3", "s4", "s5", "s6", "s7"}}}));
    task.state = SubAgentState::failed;
    task.result = QStringLiteral("half done");
    task.error = QStringLiteral("disk full");
    // With an end time set, the count stops there: the clock moves on by 60 seconds and the
    // snapshot still says 2.
    task.finishedAt = clock->now();
    clock->advance(60s);
    // Without the argument the result text is held back although it is set; the error is shown
    // even so.
    const Json finished = task.snapshot();
    EXPECT_EQ(finished["seconds"], 2);
    EXPECT_EQ(finished["state"], "failed");
    EXPECT_FALSE(finished.contains("result"));
    EXPECT_EQ(finished["error"], "disk full");
    EXPECT_EQ(task.snapshot(true)["result"], "half done");

    SubAgentTask blender = makeTask(clock->now(), QStringLiteral("blender"));
    const Json snap = blender.snapshot();
    QStringList keys;
    // The keys come out in a fixed order, with "app" between "brief" and "seconds", so this checks
    // the layout as well as the contents.
    for (auto it = snap.begin(); it != snap.end(); ++it) keys << fromStd(it.key());
    EXPECT_EQ(keys, (QStringList{"task_id", "state", "brief", "app", "seconds", "recent"}));
}

TEST(CodingJobRecord, SnapshotRoundsCreditsAndShowsApprovalsOnlyWhenAsked) {
    platform::ScopedManualClock clock;
    CodingJob job(QStringLiteral("fix the tests"), QStringLiteral("c1"), QStringLiteral("code_1"),
                  QStringLiteral("shop"), QStringLiteral("/home/p/shop"), clock->now());
    job.logStep(QStringLiteral("ran tests"));
    // The whole object is compared, so a surplus key would fail the test. No approval has been
    // asked for yet, and the approval keys are absent, not zero.
    EXPECT_EQ(job.snapshot(), (Json{{"job_id", "code_1"},
                                    {"state", "running"},
                                    {"project", "shop"},
                                    {"brief", "fix the tests"},
                                    {"seconds", 0},
                                    {"credits_spent", 0},
                                    {"recent", {"ran tests"}}}));
    // Credits are rounded to two decimals in the snapshot: 0.126 becomes 0.13.
    job.creditsSpent = 0.126;
    job.approvalsAsked = 2;
    job.approvalsRefused = 1;
    job.result = QStringLiteral("All green.");
    job.state = CodingJobState::completed;
    const Json snap = job.snapshot(true);
    EXPECT_DOUBLE_EQ(snap["credits_spent"].get<double>(), 0.13);
    EXPECT_EQ(snap["approvals_asked"], 2);
    EXPECT_EQ(snap["approvals_refused"], 1);
    EXPECT_EQ(snap["result"], "All green.");
    QStringList keys;
    for (auto it = snap.begin(); it != snap.end(); ++it) keys << fromStd(it.key());
    EXPECT_EQ(keys, (QStringList{"job_id", "state", "project", "brief", "seconds", "credits_spent", "approvals_asked",
                                 "approvals_refused", "recent", "result"}));
}

TEST(CodingJobRecord, SettleEndsReportingOnceAndKeepsAnEarlierEnd) {
    platform::ScopedManualClock clock;
    CodingJob job(QStringLiteral("b"), QString(), QStringLiteral("code_2"), QStringLiteral("p"), QStringLiteral("/p"),
                  clock->now());
    auto seen = record(job);
    job.beginStep(QStringLiteral("edit · a.py"));
    const platform::Timestamp ended = clock->now();
    // An end time alone does not finish the job; isFinished() stays false until settle() is
    // called.
    job.finishedAt = ended;
    clock->advance(5s);
    EXPECT_FALSE(job.isFinished());
    // Keeps the end time set above although the clock is 5 seconds further on, and closes the
    // steps, which fails the open edit step. The second call publishes nothing more.
    job.settle();
    job.settle();
    test::drainEvents();
    EXPECT_TRUE(job.isFinished());
    EXPECT_EQ(job.finishedAt, ended);
    EXPECT_TRUE(job.stepsClosed());
    EXPECT_EQ(seen->steps, (QStringList{"ds_1 running edit · a.py", "ds_1 failed edit · a.py — interrupted"}));

    CodingJob fresh(QStringLiteral("b"), QString(), QStringLiteral("code_3"), QStringLiteral("p"), QStringLiteral("/p"),
                    clock->now());
    clock->advance(3s);
    // This job has no end time yet, so settle() fills in the current one, 3 seconds after the
    // start.
    fresh.settle();
    EXPECT_EQ(fresh.finishedAt, clock->now());
    EXPECT_EQ(fresh.snapshot()["seconds"], 3);
    // Ids are per record: both begin at ds_1.
    EXPECT_EQ(fresh.beginStep(QStringLiteral("x")), QStringLiteral("ds_1"));
}
