/*
 * Checks what the sheet for one agent run shows and offers: its plan, steps, questions, approvals,
 * results and ways to continue. One group of tests calls static functions of AgentRunSheetState on
 * cards built by hand. The other, on the AgentRunSheetLive fixture, stores cards in a
 * LoopsController, picks one with setCardId and then reads the sheet again after the stored cards
 * change. Tests in which age matters take now from a manual clock and write their times relative
 * to it.
 */
#include <gtest/gtest.h>


#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/activity/agent_run_sheet_state.h"
#include "platform/time/clock.h"
#include "services/device/channel/device_presence.h"

using namespace qh;

namespace {

// Puts run under the card's "run" field and lays extra over the card itself. The difference
// matters to callers: a conversation_id or agent_task passed in extra sits beside the run, not
// inside it. The text "Make the trailer" is the title that later tests compare prompts with.
LoopPtr runCard(const QString &id, Json run, Json extra = Json::object()) {
    Json doc = {{"text", "Make the trailer"}, {"run", std::move(run)}};
    doc.update(extra);
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

// Reduces each row to "text:mark", so that one list comparison checks order, wording and mark
// together.
QStringList marks(const QVariantList &rows) {
    QStringList out;
    for (const QVariant &r : rows) out << r.toMap().value("text").toString() + ":" + r.toMap().value("mark").toString();
    return out;
}

} // namespace

// The link is found without regard to case but returned as it was written. It ends before white
// space or a closing bracket, so "(link)" leaves "()" in the shown text.
TEST(AgentRunSheetCuts, LinksAreFoundAnyCaseAndLeftOutOfTheShownText) {
    struct Case {
        QString text;
        std::optional<QString> cut;
        QString shown;
    };
    // The first row shows nothing at all: the label "Render file:" goes together with its link.
    // The last row has no link, yet its runs of spaces are still reduced to one, so the clean-up
    // does not depend on a cut.
    const QList<Case> cases = {
        {"Render file: /api/studio/local-asset?p=a.mp4", QString("/api/studio/local-asset?p=a.mp4"), ""},
        {"Done. /API/Studio/Local-Asset?p=B.mp4 ready", QString("/API/Studio/Local-Asset?p=B.mp4"), "Done. ready"},
        {"See (/api/studio/local-asset?id=7) now", QString("/api/studio/local-asset?id=7"), "See () now"},
        {"No cut   here  at all", std::nullopt, "No cut here at all"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AgentRunSheetState::cutLink(c.text), c.cut) << c.text.toStdString();
        EXPECT_EQ(AgentRunSheetState::shownDetail(c.text), c.shown) << c.text.toStdString();
    }
}

// Used to place a status inside a sentence. "OK" stays because its second letter is a capital too,
// and a single letter stays because nothing tells a word from an initial. Empty text must come
// back empty and not be indexed.
TEST(AgentRunSheetWords, LowerFirstKeepsAcronymsAndSingleLetters) {
    EXPECT_EQ(AgentRunSheetState::lowerFirst("Working"), "working");
    EXPECT_EQ(AgentRunSheetState::lowerFirst("OK"), "OK");
    EXPECT_EQ(AgentRunSheetState::lowerFirst("A"), "A");
    EXPECT_EQ(AgentRunSheetState::lowerFirst(""), "");
}

// stage counts from 1, so stage 2 of three is "Write": the rows before it are done and those after
// it are later. The current row takes its mark from the run, which is why a failed run shows
// "Write:failed".
TEST(AgentRunSheetPlan, StagesAreMarkedAroundTheCurrentOneAndClamped) {
    const Json stages = {"Research", "Write", "Edit"};
    EXPECT_EQ(marks(AgentRunSheetState::planRows(*runCard("c", {{"status", "failed"}, {"stages", stages}, {"stage", 2}}))),
              (QStringList{"Research:done", "Write:failed", "Edit:later"}));
    // Stage 0 is raised to the first row and, below, stage 9 is lowered to the third and last, so
    // a number outside the plan still leaves one row current.
    EXPECT_EQ(marks(AgentRunSheetState::planRows(*runCard("c", {{"status", "running"}, {"stages", stages}, {"stage", 0}}))).first(),
              "Research:current");
    EXPECT_EQ(marks(AgentRunSheetState::planRows(*runCard("c", {{"status", "running"}, {"stages", stages}, {"stage", 9}}))).last(),
              "Edit:current");
    const QVariantList live =
        AgentRunSheetState::planRows(*runCard("c", {{"status", "running"}, {"stages", stages}, {"stage", 2}, {"live_detail", "Drafting scene 3"}}));
    // The live detail belongs to the current row; the row that is already done keeps an empty one.
    EXPECT_EQ(live[1].toMap().value("live"), "Drafting scene 3");
    EXPECT_EQ(live[0].toMap().value("live"), "");
}

// Plan stages come first in plan order, then titles the plan does not have, then steps with no
// title. The steps are stored in another order on purpose, with "Edit" in front, so storage order
// alone could not give the expected result.
TEST(AgentRunSheetSteps, GroupedByPlanStageThenOtherTitlesThenUntitled) {
    platform::ScopedManualClock clock;
    const LoopPtr parent = runCard("p", {{"status", "running"}, {"stages", {"Research", "Write"}}, {"stage", 2}});
    // run is taken by value, so the parent id is added to this step's own copy.
    auto step = [](const QString &id, Json run) {
        run["parent_run_id"] = "p";
        return runCard(id, std::move(run));
    };
    // s2 and s3 differ in the case of their title and share one branch. s4 and s5 both lack a
    // title, but s5 is running and so joins "Write", the parent's current stage, while the
    // finished s4 goes to the untitled branch. The beat of s5 is exactly now, so its age is zero.
    const QList<LoopPtr> steps = {
        step("s1", {{"status", "done"}, {"plan_step_title", "Edit"}}),
        step("s2", {{"status", "done"}, {"plan_step_title", "Research"}}),
        step("s3", {{"status", "done"}, {"plan_step_title", "research"}}),
        step("s4", {{"status", "done"}}),
        step("s5", {{"status", "running"}, {"beat_at", Loop::_iso(clock->now())->toStdString()}}),
    };
    QStringList got;
    // An untitled branch prints as "=ids", which keeps it visible in the comparison below.
    for (const AgentRunSheetState::Branch &b : AgentRunSheetState::branchesOf(*parent, steps, clock->now())) {
        QStringList ids;
        for (const LoopPtr &s : b.steps) ids << s->id;
        got << b.title + "=" + ids.join(',');
    }
    EXPECT_EQ(got, (QStringList{"Research=s2,s3", "Write=s5", "Edit=s1", "=s4"}));
}

// Membership is decided by parent_run_id, so the parent card itself and the child of "q" drop out,
// although the latter has the earliest time.
TEST(AgentRunSheetSteps, OnlyChildrenOfTheCardOldestFirst) {
    const LoopPtr parent = runCard("p", {{"status", "running"}});
    // "early" has just a queued time and "late" just a started time. The two kinds must be
    // compared with each other: 10:01 queued comes before 10:05 started.
    const QList<LoopPtr> stored = {
        runCard("late", {{"parent_run_id", "p"}, {"started_at", "2026-06-03T10:05:00Z"}}),
        runCard("other", {{"parent_run_id", "q"}, {"started_at", "2026-06-03T10:00:00Z"}}),
        runCard("early", {{"parent_run_id", "p"}, {"queued_at", "2026-06-03T10:01:00Z"}}),
        parent,
    };
    QStringList ids;
    for (const LoopPtr &s : AgentRunSheetState::stepsOf(*parent, stored)) ids << s->id;
    EXPECT_EQ(ids, (QStringList{"early", "late"}));
}

// Options are trimmed and blanks removed before the cut to four. Were the cut made first, the
// blank would use up a place and "d" would be lost.
TEST(AgentRunSheetQuestion, OptionsAreCutToFourAndAnMcpStopKeepsOnlyStop) {
    EXPECT_EQ(AgentRunSheetState::optionsOf(*runCard("c", {{"status", "needs_input"}, {"asked_options", {"a", " b ", "", "c", "d", "e"}}})),
              (QStringList{"a", "b", "c", "d"}));
    // An MCP run that nobody claimed cannot be carried on from here, so of the three stored
    // options the one that stops it is kept.
    const LoopPtr mcp = runCard("c", {{"status", "needs_input"},
                                      {"driver", "mcp"},
                                      {"needs_reason", "unclaimed"},
                                      {"asked_options", {"Stop now", "Retry", "Wait"}}});
    EXPECT_TRUE(AgentRunSheetState::mcpStopped(*mcp));
    EXPECT_EQ(AgentRunSheetState::optionsOf(*mcp), QStringList{"Stop now"});
}

// The driver or a named device decides who has to act, and a run with neither gets the general
// request to open the desktop app.
TEST(AgentRunSheetQuestion, PickupTextsByWhoCanTakeTheRun) {
    EXPECT_TRUE(AgentRunSheetState::pickupText(*runCard("c", {{"status", "queued"}, {"driver", "browser"}})).startsWith("Open this editor in the browser"));
    EXPECT_TRUE(AgentRunSheetState::pickupText(*runCard("c", {{"status", "queued"}, {"driver", "mcp"}})).startsWith("Driven from your own Claude or Codex"));
    EXPECT_TRUE(AgentRunSheetState::pickupText(*runCard("c", {{"status", "queued"}, {"executor_device", "zqd_1"}})).startsWith("Waiting for its desktop"));
    EXPECT_TRUE(AgentRunSheetState::pickupText(*runCard("c", {{"status", "queued"}})).startsWith("Open the desktop app, sign in"));
    // An online computer already picks it up: no plea to open a desktop app under "Starting on …".
    EXPECT_EQ(AgentRunSheetState::pickupText(*runCard("c", {{"status", "queued"}}), /*starting=*/true), "");
    // The starting flag silences just the general request. A run bound to one device still waits
    // for that device, whichever other computer is online.
    EXPECT_TRUE(AgentRunSheetState::pickupText(*runCard("c", {{"status", "queued"}, {"executor_device", "zqd_1"}}), true)
                    .startsWith("Waiting for its desktop"));
}

// Members are destroyed in reverse order, so the sheet goes before the controller it points to,
// and the manual clock outlives both. Keep this order when adding members. GoogleTest makes a new
// fixture for each test, so cards and sheet state do not carry over.
class AgentRunSheetLive : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    LoopsController controller;
    AgentRunSheetState sheet;
    void SetUp() override { sheet.setController(&controller); }
    // The parent id is fixed, so a test that uses these steps must call its own card "p".
    LoopPtr step(const QString &id, const char *status) { return runCard(id, {{"status", status}, {"parent_run_id", "p"}}); }
};

// Progress is the share of finished steps: one of four gives 0.25.
TEST_F(AgentRunSheetLive, StepsGiveTheStatusBarUntilAllAreDone) {
    const LoopPtr parent = runCard("p", {{"status", "running"}, {"beat_at", Loop::_iso(clock->now())->toStdString()}});
    controller._setLoops({parent, step("a", "done"), step("b", "running"), step("c", "running"), step("d", "running")});
    sheet.setCardId("p");
    ASSERT_TRUE(sheet.found());
    EXPECT_DOUBLE_EQ(sheet.status().value("progress").toDouble(), 0.25);
    EXPECT_TRUE(sheet.status().value("bar").toBool());

    // The sheet is not told about the new cards by the test; it has to follow the controller. No
    // bar is drawn at 4 of 4, nor below when the parent has no steps to count.
    controller._setLoops({parent, step("a", "done"), step("b", "done"), step("c", "done"), step("d", "done")});
    EXPECT_FALSE(sheet.status().value("bar").toBool()) << "a progress of 1 draws no bar";

    controller._setLoops({parent});
    EXPECT_FALSE(sheet.status().value("bar").toBool());
}

// The sheet of a queued run asks the roster: with a desktop online it reads "Starting on …"
// and does not also ask the person to open a desktop app.
TEST_F(AgentRunSheetLive, AQueuedRunWithADesktopOnlineAsksForNoDesktop) {
    // Both times are the clock's now, so the run has been waiting for zero seconds and its age
    // cannot influence the text.
    const std::string queuedAt = Loop::_iso(clock->now())->toStdString();
    controller._setLoops({runCard("p", {{"status", "queued"}, {"queued_at", queuedAt}, {"updated_at", queuedAt}})});
    sheet.setCardId("p");
    // DevicePresence is shared by the whole process, so the roster is emptied first to begin from
    // a known state and emptied again at the end, so that this laptop does not stay online for
    // later tests.
    DevicePresence::instance().applyRoster(Json::array());
    EXPECT_TRUE(sheet.pickup().startsWith("Open the desktop app, sign in")) << "no computer online";
    // One computer comes online while the card stays the same. Status and pickup must both change,
    // which shows that the sheet reads the roster and not just the card.
    DevicePresence::instance().applyRoster(parseJson(QByteArray(
        R"([{"id":"d1","name":"Laptop","platform":"linux","services":["activity_coordinator"]}])")));
    EXPECT_TRUE(sheet.status().value("text").toString().startsWith("Starting on")) << sheet.status().value("text").toString().toStdString();
    EXPECT_EQ(sheet.pickup(), "");
    DevicePresence::instance().applyRoster(Json::array());
}

// Follows one card from question to typed answer to removal. With two short options the sheet is
// compact, and the send row appears once there is text to send.
TEST_F(AgentRunSheetLive, TheSheetFollowsTheCardAndClosesWhenItIsGone) {
    controller._setLoops({runCard("p", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Which venue?"}, {"asked_options", {"Yes", "No"}}})});
    sheet.setCardId("p");
    EXPECT_TRUE(sheet.asking());
    EXPECT_EQ(sheet.question(), "Which venue?");
    EXPECT_TRUE(sheet.compact());
    EXPECT_FALSE(sheet.showSendRow()) << "two options and nothing typed: only the buttons";
    EXPECT_TRUE(sheet.status().isEmpty()) << "no status box while it asks";
    EXPECT_EQ(sheet.openRequests(), 1);
    sheet.setAnswerText("The park");
    EXPECT_TRUE(sheet.showSendRow());
    EXPECT_EQ(sheet.sendLabel(), "Send");
    EXPECT_TRUE(sheet.canSend());

    int gone = 0;
    // Connected before the cards are cleared, since the signal is sent during that call. The count
    // of 1 also shows that it is not sent twice.
    QObject::connect(&sheet, &AgentRunSheetState::vanished, [&gone] { ++gone; });
    controller._setLoops({});
    EXPECT_EQ(gone, 1);
}

TEST_F(AgentRunSheetLive, AVideoQuestionSplitsItsHeadlineAndAnMcpStopTakesNoWords) {
    // Replaces the stored card and selects it again for each question, so every call starts from a
    // new run under the same id. Fields in extra go into the run here, not beside it.
    const auto asking = [&](const char *needs, Json options, Json extra = Json::object()) {
        Json run = {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", needs}, {"asked_options", std::move(options)}};
        run.update(extra);
        controller._setLoops({runCard("p", std::move(run))});
        sheet.setCardId("p");
    };
    // The blank line is where the split happens: the headline is the text before it and the body
    // the text after it. The pair "Make it" and "Step by step" is what turns the split on.
    asking("Ready to shoot the trailer?\n\nThree scenes, one minute, warm light.", {"Make it", "Step by step"});
    EXPECT_EQ(sheet.question(), "Ready to shoot the trailer?");
    EXPECT_EQ(sheet.questionBody(), "Three scenes, one minute, warm light.");
    asking("Ready to shoot the trailer?\n\nThree scenes.", {"Yes", "No"});
    EXPECT_EQ(sheet.question(), "Ready to shoot the trailer?\n\nThree scenes.") << "only the two video choices split it";
    EXPECT_EQ(sheet.questionBody(), "");
    EXPECT_EQ(sheet.mcpStopNote(), "");

    // An interrupted MCP run is treated like the unclaimed one tested above: the option to stop is
    // all that stays, and a note explains where the work can continue.
    asking("It stopped.", {"Stop now", "Retry"}, {{"driver", "mcp"}, {"needs_reason", "interrupted"}});
    EXPECT_EQ(sheet.mcpStopNote(),
              "Only the Claude or Codex chat that started this can carry it on. Ask it there to continue, or stop here.");
    EXPECT_EQ(sheet.options(), QStringList{"Stop now"});
}

// Three options instead of two give the larger layout and the label "Send answer". An answer can
// be sent once a tile is picked, and picking the same tile again takes it back.
TEST_F(AgentRunSheetLive, PickedTilesAndTypedTextMakeTheAnswer) {
    controller._setLoops({runCard("p", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Which?"}, {"asked_options", {"a", "b", "c"}}})});
    sheet.setCardId("p");
    EXPECT_FALSE(sheet.compact());
    EXPECT_EQ(sheet.sendLabel(), "Send answer");
    EXPECT_FALSE(sheet.canSend());
    sheet.pick("b");
    EXPECT_TRUE(sheet.canSend());
    sheet.pick("b");
    EXPECT_FALSE(sheet.canSend()) << "a second tap clears the pick";
    // Typed text does not clear the pick, so the two exist side by side.
    sheet.pick("c");
    sheet.setAnswerText("neither");
    EXPECT_EQ(sheet.picked(), "c") << "typing keeps the pick for when the text is cleared";
}

// Both cards offer the same two options and differ in needs_reason. The option text alone must not
// turn on the continue action, because an ordinary question may use the same words.
TEST_F(AgentRunSheetLive, AnInterruptedRunThatAsksToCarryOnHereOffersContinueFirst) {
    controller._setLoops({runCard("i", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs_reason", "interrupted"},
                                        {"needs", "Stopped. Carry on?"}, {"asked_options", {"Continue here", "Stop"}}}),
                          runCard("q", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Which?"},
                                        {"asked_options", {"Continue here", "Stop"}}})});
    sheet.setCardId("i");
    EXPECT_TRUE(sheet.continueFirst());
    EXPECT_FALSE(sheet.continueLabel().isEmpty());
    sheet.setCardId("q");
    EXPECT_FALSE(sheet.continueFirst()) << "a question that was not an interruption sends its option";
}

TEST(AgentRunSheetApprovals, DeclinesComeFirstAndLapseAfterADay) {
    platform::ScopedManualClock clock;
    // Writes a time that many seconds before the manual clock's now. Since the clock is held by
    // hand, an age such as exactly one day can be tested at its edge.
    auto asked = [&](std::int64_t secondsAgo) {
        return Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - secondsAgo * 1'000'000))->toStdString();
    };
    // Adds "-" to a declining button and "+" to any other, so order and kind are compared at once.
    auto labels = [](const QVariantList &buttons) {
        QStringList out;
        for (const QVariant &b : buttons) out << b.toMap().value("label").toString() + (b.toMap().value("decline").toBool() ? "-" : "+");
        return out;
    };
    // The stored order has "Approve" first. The declines move ahead of it and keep their own
    // order, "Not yet" before "Deny".
    const Json run = {{"status", "needs_input"}, {"needs_kind", "approval"}, {"needs", "Send the newsletter?"},
                      {"asked_options", {"Approve", "Not yet", "Deny"}}, {"needs_event_id", "evt_1"}, {"asked_at", asked(60)}};
    EXPECT_EQ(labels(AgentRunSheetState::approvalButtons(*runCard("c", run), clock->now())), (QStringList{"Not yet-", "Deny-", "Approve+"}));

    Json old = run;
    // 86,400 seconds are 24 hours, so the limit itself already counts as lapsed and no button is
    // offered.
    old["asked_at"] = asked(86'400);
    EXPECT_TRUE(AgentRunSheetState::approvalButtons(*runCard("c", old), clock->now()).isEmpty()) << "lapsed at exactly a day";

    // Declining is judged from the words. "Don't" and "Deny all" show that more than the bare "No"
    // or "Deny" is understood, while "Allow once" must not be taken for a decline.
    for (const char *word : {"Skip this", "No", "Don't", "Reject", "Deny all"}) EXPECT_TRUE(AgentRunSheetState::isDecline(word)) << word;
    for (const char *word : {"Approve", "Yes", "Allow once"}) EXPECT_FALSE(AgentRunSheetState::isDecline(word)) << word;
}

TEST(AgentRunSheetGates, RowsForEveryGateButTheOneTheQuestionBoxShows) {
    platform::ScopedManualClock clock;
    auto asked = [&](std::int64_t secondsAgo) {
        return Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - secondsAgo * 1'000'000))->toStdString();
    };
    // The second open question. Its options carry no answer values, so the code has to derive
    // "once", "run" and "no" from their wording.
    const Json gate = {{"question_id", "q2"}, {"needs", "Delete the draft folder?"}, {"asked_options", {"Allow once", "Allow for this run", "Don't allow"}},
                       {"needs_event_id", "evt_2"}, {"asked_at", asked(120)}};
    const Json own = {{"question_id", "q1"}, {"needs", "Which folder?"}, {"asked_options", {"A", "B"}}, {"needs_event_id", "evt_1"}, {"asked_at", asked(60)}};
    // q1 is both the run's current question and an entry in the pending list. It belongs to the
    // question box, so gateRows must leave it out or it would be shown twice.
    const LoopPtr c = runCard("c", {{"status", "needs_input"}, {"needs_kind", "question"}, {"question_id", "q1"}, {"pending_questions", {own, gate}}});
    const QVariantList rows = AgentRunSheetState::gateRows(*c, clock->now());
    ASSERT_EQ(rows.size(), 1) << "the question box shows q1";
    const QVariantMap row = rows[0].toMap();
    EXPECT_EQ(row.value("questionId"), "q2");
    EXPECT_FALSE(row.value("lapsed").toBool());
    EXPECT_TRUE(row.value("line").toString().startsWith("Asked "));
    QStringList values;
    for (const QVariant &b : row.value("buttons").toList()) values << b.toMap().value("value").toString();
    // The buttons are arranged with the decline in front, although "Don't allow" is the third
    // stored option.
    EXPECT_EQ(values.first(), "no") << "the decline comes first";
    EXPECT_TRUE(values.contains("once"));
    // The index counts in the stored options, not in the buttons shown: "no" is the first button
    // but has index 2. An unknown value gives -1, which callers must check before using it as a
    // position.
    EXPECT_EQ(AgentRunSheetState::gateIndexOf(gate, "no"), 2) << "three options without answer values: once, run, no";
    EXPECT_EQ(AgentRunSheetState::gateIndexOf(gate, "maybe"), -1);
    // The count includes q1, which has no gate row, and counts it once although it appears in two
    // places in the run.
    EXPECT_EQ(AgentRunSheetState::openRequestsOf(*c), 2);

    Json lapsedGate = gate;
    // Changes a copy, so gate stays fresh. A lapsed question keeps its row and says what happened,
    // but its buttons are gone, so it can no longer be answered.
    lapsedGate["asked_at"] = asked(86'400);
    const LoopPtr later = runCard("c", {{"status", "needs_input"}, {"needs_kind", "question"}, {"question_id", "q1"}, {"pending_questions", {own, lapsedGate}}});
    const QVariantMap gone = AgentRunSheetState::gateRows(*later, clock->now())[0].toMap();
    EXPECT_TRUE(gone.value("lapsed").toBool());
    EXPECT_EQ(gone.value("line"), "This lapsed without an answer.");
    EXPECT_TRUE(gone.value("buttons").toList().isEmpty());
}

// The message follows from where the run was working. The driver "browser" points back to the
// editor tab, and a device id like "zqd_1" to that computer, while "web:tab" in the same field
// gets the general text.
TEST(AgentRunSheetActions, WhereAContinuedRunGoesOn) {
    EXPECT_EQ(AgentRunSheetState::continuesWhere(*runCard("c", {{"status", "stopped"}, {"driver", "browser"}})),
              "Sent. It carries on in the editor where it started, once that tab is open.");
    EXPECT_EQ(AgentRunSheetState::continuesWhere(*runCard("c", {{"status", "stopped"}, {"executor_device", "zqd_1"}})),
              "Sent. Its computer picks it up as soon as Quarnhold is open there.");
    EXPECT_EQ(AgentRunSheetState::continuesWhere(*runCard("c", {{"status", "stopped"}, {"executor_device", "web:tab"}})),
              "Sent. It carries on as soon as the desktop app or a Quarnhold tab picks it up.");
}

// Each part stores a different card and then selects it, because _setLoops replaces the whole set
// and the earlier card is gone.
TEST_F(AgentRunSheetLive, EndedRunsOfferTheirWayOn) {
    controller._setLoops({runCard("f", {{"status", "failed"}, {"error", "The model was unreachable"}})});
    sheet.setCardId("f");
    EXPECT_TRUE(sheet.showChangeField());
    EXPECT_EQ(sheet.resumeLabel(), "Try again");
    EXPECT_EQ(sheet.resumeKey(), "job_try_again");
    EXPECT_EQ(sheet.errorText(), "The model was unreachable");

    controller._setLoops({runCard("m", {{"status", "stopped"}, {"driver", "mcp"}})});
    sheet.setCardId("m");
    EXPECT_FALSE(sheet.showChangeField()) << "only the Claude or Codex chat carries an MCP run on";
    EXPECT_TRUE(sheet.resumeLabel().isEmpty());
    EXPECT_TRUE(sheet.mcpNote().startsWith("This task was driven from your own Claude or Codex"));

    // A queued run has not ended, so there is nothing to change or resume. It is bound to another
    // device, and the sheet offers to free it for any desktop or to stop it.
    controller._setLoops({runCard("q", {{"status", "queued"}, {"executor_device", "zqd_other"}})});
    sheet.setCardId("q");
    EXPECT_TRUE(sheet.canAnyDesktop());
    EXPECT_TRUE(sheet.canStop());
    EXPECT_FALSE(sheet.showChangeField());
}

// The reply is trimmed before it is shown. A reply_text can still be in a run that is working
// again, so the status has to be checked before the text is used.
TEST_F(AgentRunSheetLive, AFinishedRunShowsItsReplyAsTheResult) {
    controller._setLoops({runCard("d", {{"status", "done"}, {"reply_text", "  Three meetings, one deadline.  "}}),
                          runCard("r", {{"status", "running"}, {"reply_text", "Last week's answer"}})});
    sheet.setCardId("d");
    EXPECT_EQ(sheet.resultText(), "Three meetings, one deadline.");
    sheet.setCardId("r");
    EXPECT_TRUE(sheet.resultText().isEmpty()) << "a run going again has no result yet";
}

// changeEnded takes an error text, the words for success, a retry callback and a flag for a failed
// request. No error means success, and then the callback is not kept for a retry.
TEST_F(AgentRunSheetLive, AChangeOfTheRunReportsByItsOutcome) {
    controller._setLoops({runCard("p", {{"status", "running"}})});
    sheet.setCardId("p");
    int again = 0;
    sheet.changeEnded(std::nullopt, "Stopping. Anything already in progress will finish.", [&] { ++again; }, false);
    EXPECT_EQ(sheet.message(), "Stopping. Anything already in progress will finish.");
    EXPECT_EQ(sheet.messageTone(), "ok");
    EXPECT_FALSE(sheet.messageRetry());

    // An error text is present here, but this one says that the run was cancelled, which is what a
    // stop was meant to reach, so the tone stays "ok".
    sheet.changeEnded(QString("Request cancelled."), "", [&] { ++again; }, false);
    EXPECT_EQ(sheet.messageTone(), "ok") << "a stop the controller counts as worked";

    // A real refusal keeps the callback. The assertion comes before retry(), and the count of 1
    // shows that the calls above did not run their callbacks by themselves.
    sheet.changeEnded(QString("That work is running right now."), "", [&] { ++again; }, false);
    EXPECT_EQ(sheet.messageTone(), "bad");
    ASSERT_TRUE(sheet.messageRetry());
    sheet.retry();
    EXPECT_EQ(again, 1);

    // The flag alone makes this a failure, even though there is no error text. The sheet then
    // supplies its own message and offers a retry.
    sheet.changeEnded(std::nullopt, "", [&] { ++again; }, true);
    EXPECT_EQ(sheet.message(), "Could not update the task. Check your connection and try again.");
    EXPECT_TRUE(sheet.messageRetry());
}

// "Continuing here." says where the continued run goes on: it stays while the card still shows
// the ended run and while the run works, and goes once that run has ended, so a run that was
// quick is not shown "Done" beside "Continuing here.".
TEST_F(AgentRunSheetLive, ContinuingHereGoesOnceTheContinuedRunHasEnded) {
    controller._setLoops({runCard("p", {{"status", "stopped"}})});
    sheet.setCardId("p");
    // With continuing set, the message is tied to the next run. An ended status may not clear it
    // at once, because the stored card still shows the old run.
    sheet.changeEnded(std::nullopt, "Continuing here.", {}, false, /*continuing=*/true);
    EXPECT_EQ(sheet.message(), "Continuing here.");
    EXPECT_EQ(sheet.messageTone(), "ok");
    // The note makes this a real change of the card while the status remains "stopped", so an
    // update by itself does not clear the message.
    controller._setLoops({runCard("p", {{"status", "stopped"}, {"note", "the stream has not caught up"}})});
    EXPECT_EQ(sheet.message(), "Continuing here.") << "the card still shows the run that ended before";
    // The run is seen queued and then running. From here on an ended status belongs to the
    // continued run, and so "done" below clears the message.
    controller._setLoops({runCard("p", {{"status", "queued"}})});
    controller._setLoops({runCard("p", {{"status", "running"}})});
    EXPECT_EQ(sheet.message(), "Continuing here.");
    controller._setLoops({runCard("p", {{"status", "done"}, {"reply_text", "A first draft."}})});
    EXPECT_EQ(sheet.status().value("text").toString(), "Done");
    EXPECT_EQ(sheet.message(), "") << "the status box and the result tell the rest";

    // Any other outcome stays as it was said.
    sheet.changeEnded(std::nullopt, "Stopping. Anything already in progress will finish.", {}, false);
    // The same course, from running to stopped, leaves this message in place because continuing
    // was not set.
    controller._setLoops({runCard("p", {{"status", "running"}})});
    controller._setLoops({runCard("p", {{"status", "stopped"}})});
    EXPECT_EQ(sheet.message(), "Stopping. Anything already in progress will finish.");
}

// The second argument stands beside the card as a count: with 0 the card's own fields decide
// whether there are details, and with 2 the summary becomes "Who is working" even for a plain
// card.
TEST(AgentRunSheetDetails, SummarySpendAndAllowance) {
    const LoopPtr plain = runCard("c", {{"status", "running"}, {"prompt", "Make the trailer"}});
    EXPECT_FALSE(AgentRunSheetState::hasDetailsFor(*plain, 0)) << "a prompt that only repeats the title";
    EXPECT_TRUE(AgentRunSheetState::hasDetailsFor(*plain, 2));
    EXPECT_EQ(AgentRunSheetState::summaryOf(*plain, 2), "Who is working");

    // This prompt goes beyond the title "Make the trailer", so there is something to show.
    const LoopPtr told = runCard("c", {{"status", "running"}, {"prompt", "Make the trailer, 30 seconds"}});
    EXPECT_TRUE(AgentRunSheetState::hasDetailsFor(*told, 0));
    EXPECT_EQ(AgentRunSheetState::summaryOf(*told, 0), "Task instructions");

    // Credits are stored as text here and as a number in the next card; both are shown with two
    // decimals, "1.5" as 1.50. The allowance is taken from creditsMax in the run's budget.
    const LoopPtr spent = runCard("c", {{"status", "running"}, {"stages", {"Script", "Shots", "Cut"}}, {"stage", 2}, {"credits", "1.5"},
                                        {"budget", {{"creditsMax", 5}}}});
    EXPECT_EQ(AgentRunSheetState::summaryOf(*spent, 0), "2 of 3 steps · 1.50 credits");
    EXPECT_EQ(AgentRunSheetState::spentLine(*spent), "Spent so far: 1.50 credits · up to 5 per job");
    // This run has no budget of its own, so the allowance comes from the card's agent_task, where
    // it is a plain number. A budget of 0 means no allowance and not a limit of zero.
    const LoopPtr fromTask = runCard("c", {{"status", "running"}, {"credits", 0.25}}, {{"agent_task", {{"budget", 2.5}}}});
    EXPECT_EQ(AgentRunSheetState::allowanceOf(*fromTask), 2.5);
    EXPECT_EQ(AgentRunSheetState::spentLine(*fromTask), "Spent so far: 0.25 credits · up to 2.5 per job");
    EXPECT_FALSE(AgentRunSheetState::allowanceOf(*runCard("c", {{"budget", 0}})));
}

TEST(AgentRunSheetReview, TheBriefNamesItsFlowAndHandsOnItsMedia) {
    // Three awkward entries: a label that is a number, a string where a map belongs, and a null
    // address. None of them is dropped, so positions in the list still match those in the
    // document.
    const Json media = Json::array({{{"url", "https://a/x.png"}, {"kind", "image"}, {"label", 7}}, "loose", {{"url", nullptr}}});
    const LoopPtr music = runCard("c", {{"review_payload", {{"brief", "Two takes"}, {"flow", "pipeline"}, {"media", media}}}});
    EXPECT_EQ(AgentRunSheetState::reviewLabelOf(*music), "Music for review");
    EXPECT_EQ(AgentRunSheetState::reviewBriefOf(*music), "Two takes");
    // value() throws when there is no media, so the test fails here and does not read on from an
    // empty result.
    const QVariantList list = AgentRunSheetState::reviewMediaOf(*music).value();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toMap().value("label").toString(), "7"); // not text: turned into text
    EXPECT_FALSE(list[1].isValid());                           // a loose value is no map
    EXPECT_EQ(list[2].toMap().value("url").toString(), "");

    struct Case {
        Json payload;
        QString label;
        bool media;
    };
    // The flow picks the label, and media is handed on just when it is a list, so "none" gives no
    // media. An empty brief hides label and media alike, even with a good list, and a payload that
    // is not a map is treated as no review.
    const QList<Case> cases = {
        {{{"brief", "Read it"}, {"flow", "screenplay"}}, "Screenplay for review", false},
        {{{"brief", "Look"}, {"flow", "video"}, {"media", "none"}}, "Generation for review", false},
        {{{"brief", ""}, {"flow", "pipeline"}, {"media", media}}, "", false},
        {"not a map", "", false},
    };
    for (const Case &c : cases) {
        const LoopPtr card = runCard("c", {{"review_payload", c.payload}});
        EXPECT_EQ(AgentRunSheetState::reviewLabelOf(*card), c.label) << c.payload.dump();
        EXPECT_EQ(AgentRunSheetState::reviewMediaOf(*card).has_value(), c.media) << c.payload.dump();
    }
}

TEST(AgentRunSheetActions, TheEditorIsTheCardsOwnOrTheOneItsStepsShare) {
    // The parent is "p" unless a row names another, which is how the row with another card's steps
    // is made.
    const auto withEditor = [](const QString &id, const char *url, const char *parent = "p") {
        return runCard(id, {{"status", "running"}, {"parent_run_id", parent}, {"editor_url", url}, {"agent_id", "music"}});
    };
    const LoopPtr own = runCard("p", {{"status", "running"}, {"editor_url", "/music?doc=1"}});
    const LoopPtr bare = runCard("p", {{"status", "running"}});
    struct Case {
        const char *name;
        LoopPtr card;
        QList<LoopPtr> stored;
        QString expected;
    };
    // expected is the id of the card whose editor would open, or empty for none. Two steps on one
    // address count as one editor and the first of them is returned; with two different addresses
    // there is no single answer, so none is chosen.
    const QList<Case> cases = {
        {"its own editor first", own, {withEditor("s1", "/music?doc=2")}, "p"},
        {"steps that share one editor", bare, {withEditor("s1", "/music?doc=2"), withEditor("s2", "/music?doc=2")}, "s1"},
        {"steps in two editors", bare, {withEditor("s1", "/music?doc=2"), withEditor("s2", "/music?doc=3")}, ""},
        {"another card's steps", bare, {withEditor("s1", "/music?doc=2", "q")}, ""},
        {"no editor anywhere", bare, {runCard("s1", {{"status", "done"}, {"parent_run_id", "p"}})}, ""},
    };
    for (const Case &c : cases) {
        // The result may be null, so the id is read through a check and a missing editor compares
        // as empty text.
        const LoopPtr editor = AgentRunSheetState::editorCardOf(c.card, c.stored);
        EXPECT_EQ(editor ? editor->id : QString(), c.expected) << c.name;
    }
}

TEST_F(AgentRunSheetLive, StepRowsOfferTheirEditorElseTheirChatAndTheSeriesShowsItsPlan) {
    // The first row has a full date and a status. The second has a date in free words and no
    // status, to show what the plan falls back to.
    const Json task = {{"series", {{"rows", {{{"date", "2026-03-04"}, {"title", "Pilot"}, {"status", "approved"}},
                                            {{"date", "next week"}, {"title", "Episode 2"}}}}}}};
    const LoopPtr parent = runCard("p", {{"status", "running"}, {"beat_at", Loop::_iso(clock->now())->toStdString()}},
                                   {{"agent_task", task}});
    // Has both an editor and a conversation, inside the run, so that the order of preference can
    // be seen. The next card has its conversation on the card itself, which must work as well.
    const LoopPtr inEditor = runCard("e", {{"status", "running"}, {"parent_run_id", "p"}, {"editor_url", "/music?doc=1"},
                                           {"agent_id", "music"}, {"conversation_id", "c_1"}});
    const LoopPtr inChat = runCard("c", {{"status", "done"}, {"parent_run_id", "p"}}, {{"conversation_id", "chat_9"}});
    const LoopPtr quiet = runCard("q", {{"status", "done"}, {"parent_run_id", "p"}});
    controller._setLoops({parent, inEditor, inChat, quiet, runCard("child", {{"status", "queued"}, {"parent_run_id", "p"}})});
    sheet.setCardId("p");
    // The steps are nested in groups. Collecting them by id lets the checks below ignore the
    // grouping, which has its own test above.
    QMap<QString, QVariantMap> rows;
    for (const QVariant &g : sheet.stepGroups())
        for (const QVariant &s : g.toMap().value("steps").toList()) rows.insert(s.toMap().value("id").toString(), s.toMap());
    EXPECT_EQ(rows["e"].value("editor").toString(), "Open music");
    EXPECT_EQ(rows["e"].value("chat").toString(), "") << "the editor wins over the chat";
    EXPECT_EQ(rows["c"].value("editor").toString(), "");
    EXPECT_EQ(rows["c"].value("chat").toString(), "Open chat");
    EXPECT_EQ(rows["q"].value("editor").toString() + rows["q"].value("chat").toString(), "") << "nothing to open";
    // The parent has no editor address of its own, so the label is taken from step "e", the one
    // step that has an editor.
    EXPECT_EQ(sheet.editorLabel(), "Open music") << "the one editor its steps work in";

    // A step's chat closes the sheet on the way.
    int closed = 0;
    QObject::connect(&sheet, &AgentRunSheetState::closeRequested, [&closed] { ++closed; });
    // Tried before the step that does open, so the count of 0 cannot be hidden by an earlier
    // signal.
    sheet.openStep("q");
    EXPECT_EQ(closed, 0) << "a step with nothing to open does nothing";
    sheet.openStep("c");
    EXPECT_EQ(closed, 1);

    QStringList plan;
    for (const QVariant &r : sheet.jobPlan())
        plan << r.toMap().value("key").toString() + "=" + r.toMap().value("status").toString();
    // 2026-03-04 is shown as "Wed 4 Mar", while "next week" cannot be read as a date and stays as
    // written. A row without a status reads "Asks you first".
    EXPECT_EQ(plan, (QStringList{"plan_row_Wed 4 Mar_Pilot=Approved", "plan_row_next week_Episode 2=Asks you first"}));

    // "Parent task" only for a parent that is stored.
    sheet.setCardId("child");
    EXPECT_EQ(sheet.parentId(), "p");
    QStringList asked;
    // The sheet does not switch cards by itself; it sends the parent's id and leaves the opening
    // to the listener. Keeping the ids in a list checks both the value and that it came once.
    QObject::connect(&sheet, &AgentRunSheetState::parentRequested, [&asked](const QString &id) { asked << id; });
    sheet.openParent();
    EXPECT_EQ(asked, QStringList{"p"});
    // "p" has no parent_run_id, so going back to it must clear the parent found for "child".
    sheet.setCardId("p");
    EXPECT_EQ(sheet.parentId(), "");
}
