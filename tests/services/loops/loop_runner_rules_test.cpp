/*
 * Pins the decision rules of LoopRunner and its helpers, which are called directly with small
 * cards, events and times, without a server or a running agent. Times are counted in seconds from
 * one fixed instant, so each waiting window can be tested on both sides of its limit. Several
 * tests keep one Run, policy or gate and change it as they go; their expectations build on each
 * other and cannot be reordered. The order in which rules win, such as a stop over a question, is
 * part of what is checked.
 */
#include <gtest/gtest.h>

#include "platform/async/cancellation_token.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/agent/runs/run_failure_ledger.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/loops/activity_turn_context.h"
#include "services/loops/loop_runner.h"
#include "services/loops/progress_flush_policy.h"
#include "services/loops/run_protocol_client.h"
#include "services/loops/run_trace_gate.h"

using namespace qh;
using platform::Timestamp;

namespace {

// Seconds after a fixed base, so ruleAt(20) is 20 s after ruleAt(0) whatever the real time is.
Timestamp ruleAt(std::int64_t seconds) { return Timestamp::fromMillis(1'780'000'000'000 + seconds * 1000); }
QString iso(std::int64_t seconds) { return platform::text::isoUtc(ruleAt(seconds)); }

Loop card(Json data, const QString &id = QStringLiteral("lp_a")) { return Loop::fromFirestore(id, data); }

// Builds a tool step as the pointer to a const base event that an Events list holds.
std::shared_ptr<const AnswerEngineEvent> step(const char *tool, const char *status, const char *summary = "") {
    auto e = std::make_shared<ThinkingStepEvent>();
    e->step.tool = tool;
    e->step.status = status;
    e->step.summary = summary;
    return e;
}

} // namespace

TEST(LoopRunnerRules, RetryTimesReadSecondsMillisAndText) {
    // The same instant in seconds and in milliseconds: the size of the number tells them apart,
    // and both must read as 1,780,000,000,000 ms.
    const Json secs = {{"retry_at", 1'780'000'000}};
    const Json millis = {{"retry_at", 1'780'000'000'000}};
    ASSERT_TRUE(LoopRunner::retryAtOf(&secs));
    EXPECT_EQ(LoopRunner::retryAtOf(&secs), LoopRunner::retryAtOf(&millis));
    EXPECT_EQ(LoopRunner::retryAtOf(&secs)->millis(), 1'780'000'000'000);
    // Blank and unreadable text give no time at all, not some default one.
    const Json blank = {{"retry_at", "   "}};
    const Json text = {{"retry_at", iso(5).toStdString()}};
    const Json junk = {{"retry_at", "soon"}};
    EXPECT_FALSE(LoopRunner::retryAtOf(&blank));
    EXPECT_FALSE(LoopRunner::retryAtOf(&junk));
    EXPECT_EQ(LoopRunner::retryAtOf(&text), ruleAt(5));
    EXPECT_FALSE(LoopRunner::retryAtOf(nullptr));
}

TEST(LoopRunnerRules, TrailingQuestionsAndReasons) {
    struct Row {
        const char *reply;
        std::optional<QString> question;
    };
    const std::vector<Row> rows = {
        {"Here are the options.\n\n**1. Which one should I book?**", QStringLiteral("Which one should I book?")},
        {"I checked it. Want me to go on?", QStringLiteral("Want me to go on?")},
        {"Shall I (or the editor) do it?)", QStringLiteral("Shall I (or the editor) do it?)")},
        {"Is that right?.", std::nullopt},
        {"All done.", std::nullopt},
        {"", std::nullopt},
    };
    // The question is found at the very end of the reply, without its list number and bold marks.
    // A closing bracket after the '?' is still accepted, while a full stop after it is not.
    for (const Row &r : rows) EXPECT_EQ(LoopRunner::trailingQuestion(r.reply), r.question) << r.reply;
    // 199 letters and the '?' make 200 characters, the longest question kept whole. One more
    // letter gives 201, which is cut to 199 characters and an ellipsis, so the result is again 200
    // long.
    const QString q200 = QString(199, u'a') + u'?';
    EXPECT_EQ(LoopRunner::trailingQuestion(q200), q200);
    const QString q201 = QString(200, u'a') + u'?';
    EXPECT_EQ(LoopRunner::trailingQuestion(q201), QString(199, u'a') + QStringLiteral("…"));

    // An HTML error page is replaced by plain words, an empty text gets a default, and a longer
    // message keeps its first line.
    EXPECT_EQ(LoopRunner::_shortReason("<!DOCTYPE html><html>502</html>"), "The model was unreachable");
    EXPECT_EQ(LoopRunner::_shortReason("  \n"), "The turn failed");
    EXPECT_EQ(LoopRunner::_shortReason("Quota hit\nmore detail"), "Quota hit");
    EXPECT_EQ(LoopRunner::_askedWhat("Question · Which colour?"), "Which colour?");
    EXPECT_EQ(LoopRunner::_askedWhat(""), "Waiting on your answer");
    // The limit here is 90: 100 characters become 89 and an ellipsis.
    EXPECT_EQ(LoopRunner::_askedWhat(QString(100, u'x')), QString(89, u'x') + QStringLiteral("…"));
}

TEST(LoopRunnerRules, OutcomesFollowTheirOrder) {
    // One run for the whole test: the ledger notes, the cancellation and the flags set below stay
    // in force for every later line.
    LoopRunner::Run run;
    run.claimId = "c1";
    run.cancelToken = platform::CancellationToken::create();
    run.failureLedger = RunFailureLedger::create();
    const RunClaim plain{Json::object(), {}};

    auto outcome = [&](const LoopRunner::Events &events, const QString &reply, const RunClaim &claim) {
        return LoopRunner::outcomeAfterApproval(run, claim, events, reply);
    };
    EXPECT_EQ(outcome({}, "All set.", plain).outcome, "completed");
    EXPECT_FALSE(outcome({}, "All set.", plain).declined) << "no step taken is no refusal";
    // Handing work to the editor ends the turn as a handoff, even with an empty reply.
    EXPECT_EQ(outcome({step("ask_editor", "completed")}, "", plain).outcome, "handoff");

    // The reply is empty, so the question comes from the step's summary, with the "Question · "
    // label taken off.
    const auto asked = outcome({step("notify_user", "completed", "Question · Which day suits you?")}, "", plain);
    EXPECT_EQ(asked.outcome, "waiting");
    EXPECT_EQ(asked.reason, "Which day suits you?");

    const auto fatal = outcome({std::make_shared<ErrorEvent>("<html>bad gateway</html>", true)}, "", plain);
    EXPECT_EQ(fatal.outcome, "interrupted");
    EXPECT_EQ(fatal.reason, "The model was unreachable");

    // A failed editor result started the run; an editor step that went fine clears it.
    const RunClaim failedEditor{Json{{"editor_results", true}, {"failure", {{"code", "timeout"}, {"message", "Render broke"}}}}, {}};
    // The reply says "Done.", but the failure the claim brought along still decides, and its
    // message becomes the reason.
    const auto carried = outcome({}, "Done.", failedEditor);
    EXPECT_EQ(carried.outcome, "interrupted");
    EXPECT_EQ(carried.reason, "Render broke");
    run.failureLedger->noteEditorStep(false, std::nullopt);
    // With the earlier failure cleared, the reply is judged again, and its closing question makes
    // the run wait.
    EXPECT_EQ(outcome({}, "Done. Publish now?", failedEditor).outcome, "waiting");
    run.failureLedger->noteEditorStep(true, std::nullopt);
    // The later failed step counts again, now with the ledger's own words instead of "Render
    // broke".
    EXPECT_EQ(outcome({}, "Done.", failedEditor).reason, "An editor step failed, so the production did not finish.");

    // Cancellation comes first, also over a question.
    run.cancelToken->cancel();
    EXPECT_EQ(outcome({}, "Shall I go on?", plain).reason, "Stopped — pick it up when you like");
    // The token alone says that the run was cancelled; this flag says that the person did it,
    // which changes the reason and adds stopped_by to the report.
    run.stopRequested = true;
    const auto stopped = outcome({}, "Shall I go on?", plain);
    EXPECT_EQ(stopped.reason, "Stopped by you");
    EXPECT_EQ(LoopRunner::reportBody(run, stopped, {}, {}, Json::array())["stopped_by"], "user");
    // The token is still cancelled and the stop still requested, yet a card that is already done
    // reports as completed.
    run.cardDone = true;
    EXPECT_EQ(outcome({}, "", plain).outcome, "completed");
}

TEST(LoopRunnerRules, PersonAnswersAndBriefs) {
    // The answer is what follows "My answer:", over several lines if need be, up to the block of
    // things the person added later.
    EXPECT_EQ(run_context::personAnswerOf("You asked me: when?\nMy answer: Friday\nat noon"), "Friday\nat noon");
    EXPECT_EQ(run_context::personAnswerOf(
                  "Q\nMy answer: Friday\n\nTHE PERSON ADDED, while this task ran:\n- bring wine"),
              "Friday");
    // In a notification turn the text after "My answer:" is not taken as an answer; the added
    // lines are, with their dashes and extra spaces removed.
    EXPECT_EQ(run_context::personAnswerOf("This turn is a NOTIFICATION: the person is driving this chat. My answer: x"), "");
    EXPECT_EQ(run_context::personAnswerOf("This turn is a NOTIFICATION: the person is driving this chat.\n"
                                          "THE PERSON ADDED, while this task ran:\n- bring wine\n-  and bread\n\n"),
              "bring wine\nand bread");
    // 2,100 characters are cut to 2,000.
    EXPECT_EQ(run_context::personAnswerOf("My answer: " + QString(2100, u'y')).size(), 2000);

    // Two briefs on either side of the limit: 19 characters are too few to count as a brief, 20
    // are enough.
    const Loop briefs = card({{"text", "t"}, {"run", {{"prompt", QString(19, u'p').toStdString()}}},
                              {"agent_task", {{"prompt", QString(20, u'q').toStdString()}}}});
    EXPECT_EQ(LoopRunner::runBriefsOf(briefs), QStringList{QString(20, u'q')});
}

TEST(LoopRunnerRules, ActivityContextAndCardKinds) {
    const Json run = {{"prompt", "Make the video"}, {"stage", 2}};
    // The prompt differs from the run's own by outer spaces alone, so it counts as the same and
    // original_brief is left out.
    const QString same = run_context::activityTurnContext(Json(), Json::object(), "lp_a", " Make the video ", run, "Video");
    EXPECT_TRUE(same.startsWith("CURRENT ACTIVITY TASK\n{\"activity_id\":\"lp_a\",\"title\":\"Video\",\"stages\":[],\"stage\":2"));
    EXPECT_FALSE(same.contains("\"original_brief\":"));
    EXPECT_FALSE(same.contains("This task was handed over"));
    EXPECT_TRUE(same.contains("activity_run with activity_id=\"lp_a\""));
    const QString handed = run_context::activityTurnContext(Json{{"generation", true}}, Json::object(), "lp_a", "Go on", run, "Video");
    EXPECT_TRUE(handed.contains("\"original_brief\":\"Make the video\""));
    EXPECT_TRUE(handed.contains("This task was handed over"));
    EXPECT_TRUE(handed.endsWith(u'\n'));

    // A series card is taken for a video episode unless its plan_kind says otherwise, as "posts"
    // does here.
    EXPECT_FALSE(run_context::isVideoEpisode(Json{{"series_loop_id", "s1"}, {"context", {{"plan_kind", "posts"}}}}));
    EXPECT_TRUE(run_context::isVideoEpisode(Json{{"series_loop_id", "s1"}}));

    const Json driverMap = {{"agent_task", {{"requires", {"video_driver"}}}}};
    const Loop driver = card(driverMap);
    EXPECT_FALSE(LoopRunner::isProductionCard(driver, driverMap));
    EXPECT_FALSE(LoopRunner::needsEditorWork(driver));
    EXPECT_TRUE(LoopRunner::runsAsCoordinator(driver, driverMap));

    // A maximum of 0 counts as no budget, even when it is marked explicit.
    EXPECT_FALSE(LoopRunner::_explicitBudget(card({{"agent_task", {{"budget", {{"explicit", true}, {"creditsMax", 0}}}}}})));
    EXPECT_EQ(LoopRunner::_explicitBudget(card({{"agent_task", {{"budget", {{"explicit", true}, {"creditsMax", 40}}}}}})), 40.0);
    EXPECT_TRUE(LoopRunner::_isMediaModel("acme-IMAGE-2"));
    EXPECT_FALSE(LoopRunner::_isMediaModel("gpt-4o-mini"));
}

TEST(LoopRunnerRules, HandOffWindowsAndPicks) {
    // The answer was given elsewhere at second 0: at 10 s this device still leaves the card alone,
    // at 20 s it may take it.
    const Json web = {{"run", {{"answered_on", "web:abc"}, {"answered_on_at", iso(0).toStdString()}}}};
    EXPECT_TRUE(LoopRunner::leaveToAnsweringDevice(card(web), ruleAt(10), {}, "dev_here"));
    EXPECT_FALSE(LoopRunner::leaveToAnsweringDevice(card(web), ruleAt(20), {}, "dev_here"));
    const Json here = {{"run", {{"answered_on", "dev_here"}, {"updated_at", iso(0).toStdString()}}}};
    EXPECT_FALSE(LoopRunner::leaveToAnsweringDevice(card(here), ruleAt(1), {}, "dev_here"));

    // The two devices differ in nothing but id and machine, so the order of the list decides: the
    // first one that fits is picked.
    ZqDevice me{.id = "dev_here", .machineId = "m1", .bestFor = {"turn"}, .services = {"activity_coordinator"}};
    ZqDevice other{.id = "dev_other", .machineId = "m2", .bestFor = {"turn"}, .services = {"activity_coordinator"}};
    EXPECT_FALSE(LoopRunner::pickedElsewhere({me, other}, "dev_here", "m1"));
    ASSERT_TRUE(LoopRunner::pickedElsewhere({other, me}, "dev_here", "m1"));

    const Json recent = {{"updated_at", iso(0).toStdString()}, {"media_type", "video"}, {"run", {{"status", "queued"}}}};
    EXPECT_FALSE(LoopRunner::leaveToPickedDesktop(card(recent), ruleAt(30), {other}, "dev_here", "m1"))
        << "editor work goes only to a desktop that opens editors";
    other.services << "open_editor";
    EXPECT_TRUE(LoopRunner::leaveToPickedDesktop(card(recent), ruleAt(30), {other}, "dev_here", "m1"));
    // At 30 s the card was left to the other desktop; at 90 s that desktop has had its time, and
    // this one no longer holds back.
    EXPECT_FALSE(LoopRunner::leaveToPickedDesktop(card(recent), ruleAt(90), {other}, "dev_here", "m1"));
    // A card that names its executor is not subject to this rule, even though the name is that of
    // the other device.
    Json named = recent;
    named["run"]["executor_device"] = "dev_other";
    EXPECT_FALSE(LoopRunner::leaveToPickedDesktop(card(named), ruleAt(30), {other}, "dev_here", "m1"));

    const Json tab = {{"updated_at", iso(0).toStdString()}, {"run", {{"conversation_id", "chat_run_lp_a"}}}};
    EXPECT_TRUE(LoopRunner::leaveToBrowserTab(card(tab), {"chat_run_lp_a"}, ruleAt(30), "", ""));
    EXPECT_FALSE(LoopRunner::leaveToBrowserTab(card(tab), {"chat_run_lp_a"}, ruleAt(30), "chat_run_lp_a", ""))
        << "followed in this application's chat";
    // The same card as above, made to repeat, is no longer left to the tab that has its chat open.
    Json repeating = tab;
    repeating["repeat"] = {{"freq", "daily"}};
    repeating["repeat_freq"] = "daily";
    EXPECT_FALSE(LoopRunner::leaveToBrowserTab(card(repeating), {"chat_run_lp_a"}, ruleAt(30), "", ""));

    const Loop render = card({{"agent_task", {{"requires", {"render", "coffee"}}}}});
    // "coffee" is not a known capability, so it is dropped and cannot keep a card from running.
    EXPECT_EQ(LoopRunner::neededCapabilities(render), QStringList{"render"});
    EXPECT_EQ(LoopRunner::missingCapability(render, {"editors"}), "render");
    EXPECT_EQ(LoopRunner::missingCapability(render, {"render"}), "");
}

TEST(LoopRunnerRules, ProgressIsWrittenOnlyWhenSomethingNewIsDue) {
    ProgressFlushPolicy p;
    // Even the last flush writes nothing when there is neither text nor a step to write.
    EXPECT_FALSE(p.shouldFlush(0, true, ruleAt(0), ""));
    EXPECT_TRUE(p.shouldFlush(0, false, ruleAt(0), "Hel"));
    p.written(ruleAt(0), 0, "Hel");
    EXPECT_FALSE(p.shouldFlush(0, true, ruleAt(1), "Hel")) << "nothing new";
    EXPECT_TRUE(p.shouldFlush(0, true, ruleAt(1), "Hello")) << "the last flush does not wait";
    EXPECT_FALSE(p.shouldFlush(0, false, ruleAt(19), "Hello")) << "text alone waits 20 s";
    EXPECT_TRUE(p.shouldFlush(0, false, ruleAt(20), "Hello"));
    p.milestone("1:web:running");
    // A new milestone shortens the wait from 20 s to 5 s, counted from the write at second 0: 4 s
    // is too early, 5 s is due.
    EXPECT_FALSE(p.shouldFlush(1, false, ruleAt(4), "Hello"));
    EXPECT_TRUE(p.shouldFlush(1, false, ruleAt(5), "Hello"));
    p.written(ruleAt(5), 1, "Hello");
    // written() has cleared the dirty mark, and the same milestone given again must not set it.
    p.milestone("1:web:running");
    EXPECT_FALSE(p.dirty) << "a milestone already seen";

    RunTraceGate gate("c1");
    // A claim seen before our own is taken as an old snapshot. Once c1 has been seen, a different
    // claim means that the run has passed to someone else, and mirroring stops.
    gate.onSnapshot("c0", QStringLiteral("running"));
    EXPECT_TRUE(gate.mirrorOn) << "another claim before ours was seen";
    gate.onSnapshot("c1", QStringLiteral("running"));
    gate.onSnapshot("c2", QStringLiteral("running"));
    EXPECT_FALSE(gate.mirrorOn);
}

TEST(LoopRunnerRules, ARunWhoseEveryStepWasRefusedReportsTheRefusal) {
    LoopRunner::Run run;
    run.claimId = "c1";
    run.cancelToken = platform::CancellationToken::create();
    run.failureLedger = RunFailureLedger::create();
    const RunClaim plain{Json::object(), {}};
    // Works out the outcome afresh on each call, so a step noted in between shows in the next
    // report.
    const auto report = [&] {
        return LoopRunner::reportBody(run, LoopRunner::outcomeAfterApproval(run, plain, {}, "Nothing was posted."), {}, {},
                                      Json::array());
    };
    // The argument says whether the step was refused. The outcome stays "completed" either way;
    // the refusal travels in the separate "declined" field.
    run.failureLedger->noteStep(true);
    EXPECT_EQ(report()["outcome"], "completed");
    EXPECT_EQ(report().value("declined", false), true);
    // One step that did go ahead makes it work done.
    run.failureLedger->noteStep(false);
    EXPECT_FALSE(report().contains("declined"));
}
