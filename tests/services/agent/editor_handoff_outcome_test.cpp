/*
 * Checks how the results of a round of editor handoffs become a reply to the person, a decision on
 * whether a repair is worth trying, and a note in the run's failure ledger. Results are written as
 * JSON literals, parsed by a small helper and passed to the static functions under test, whose
 * text is compared whole. Tests that expect links override the web origin first, and the one about
 * refusals captures the log. The ledger test runs several rounds against one shared ledger, so its
 * steps depend on their order.
 */
#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "message_capture.h"
#include "services/agent/tools/editor_handoff_outcome.h"
#include "services/agent/loop/failure.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/runs/run_failure_ledger.h"

using namespace qh;

namespace {

using O = EditorHandoffOutcome;

QList<Json> results(std::initializer_list<const char *> maps) {
    QList<Json> out;
    for (const char *m : maps) out.append(Json::parse(m));
    return out;
}

// Follows the started line, after a blank line, when one part of a round started and another was
// refused. When nothing started, the refusal sentence stands alone instead.
const char *kRetryLater = "Another part could not be handed off yet. Tell me to retry it when you are ready.";

TEST(EditorHandoffOutcome, Summaries) {
    // Relative editor links are completed from the second origin, so the URLs expected below hold
    // only while this override is in scope.
    EnvConfig::ScopedOverride origins(std::nullopt, QString("https://web.test"));
    struct Case {
        QList<Json> results;
        QString request;
        QString expected;
    };
    const Case cases[] = {
        {results({R"({"started":true,"editor":" studio ","editor_url":" /ai?fromSceneList=d1&focus=split "})",
                  R"({"started":false,"success":false,"error":"Document d9 was not found"})"}),
         "make a video",
         "The video editor has started. [Open the video editor](https://web.test/ai?fromSceneList=d1&focus=split) to "
         "watch it work, or follow it in Activity.\n\n" + QString(kRetryLater)},
        // A wait on a card alone is the held line.
        {results({R"({"success":false,"awaiting_approval":true,"approval_id":"ap1"})"}), "x",
         "Waiting for your OK. Nothing runs until you answer."},
        // Without an approval id it does not wait: it is refused.
        {results({R"({"success":false,"awaiting_approval":true,"approval_id":"  "})"}), "x",
         "I couldn't hand this to the right editor, so nothing has started. Tell me to retry and I will try again."},
        {results({R"({"started":true,"editor":"board"})", R"({"started":true})", R"({"started":true,"ok":true})"}), "x",
         "3 editors have started. Follow their progress in Activity."},
        {results({R"({"started":true,"editor":"music","editor_url":"ai/music"})",
                  R"({"awaiting_approval":true,"approval_id":"a"})"}),
         "x",
         "The music editor has started. Follow its progress in Activity.\n\nWaiting for your OK. Nothing runs until "
         "you answer."},
        // Accepted needs started true and no failure flag.
        {results({R"({"started":true,"ok":false,"message":"quota"})", R"({"started":"true"})"}), "x",
         "I couldn't hand this to the right editor, so nothing has started. Tell me to retry and I will try again."},
    };
    for (const Case &c : cases) EXPECT_EQ(O::editorHandoffSummary(c.results, c.request), c.expected);
}

// The held line speaks the contract's words, so it follows the document rather than a copy.
TEST(EditorHandoffOutcome, TheHeldLineReadsTheContract) {
    const QString inTurn = Contract::inTurn(), waits = Contract::word("waitsUntilAnswered");
    // If either word came back empty, the comparison below could still pass on a broken line such
    // as ". ", so both are required first.
    ASSERT_FALSE(inTurn.isEmpty());
    ASSERT_FALSE(waits.isEmpty());
    EXPECT_EQ(EditorHandoffOutcome::heldHandoffLine(), inTurn + ". " + waits);
}

TEST(EditorHandoffOutcome, RefusalsGoOnlyToTheDebugLog) {
    test::MessageCapture capture;
    const QString reply = O::editorHandoffSummary(
        results({R"({"started":true,"editor":"image"})", R"({"success":false,"error":"no such doc"})",
                 R"({"success":false,"message":"no such doc"})", R"({"ok":false})"}),
        "x");
    // One of the four results started, so the reply names that editor and folds the three refusals
    // into a single retry line, without their reasons.
    EXPECT_EQ(reply, "The image editor has started. Follow its progress in Activity.\n\n" + QString(kRetryLater));
    EXPECT_FALSE(reply.contains("no such doc"));
    // The reason given once as error and once as message is logged once, and the result without a
    // reason adds the fallback sentence. On a string list contains() matches a whole entry, so
    // prefix, order and separator must all agree.
    EXPECT_TRUE(capture.texts().contains(
        "[agent] editor handoff refused: no such doc | The editor did not accept this task."))
        << capture.texts().join("\n").toStdString();
}

TEST(EditorHandoffOutcome, StartedLines) {
    EnvConfig::ScopedOverride origins(std::nullopt, QString("https://web.test"));
    struct Case {
        const char *result;
        const char *request;
        const char *expected;
    };
    // Both "studio" and "video" read as the video editor, "board" stands without the word editor,
    // and the unknown "sketch" falls back to plain "the editor". A steered result is worded as
    // sent rather than started, with the gist of the request after a colon. "Make it\nshorter" has
    // no gist because of its line break, so the colon part is dropped.
    const Case cases[] = {
        {R"({"started":true,"editor":"board","editor_url":"/ai/board?board=b&focus=split"})", "",
         "The board has started. [Open the board](https://web.test/ai/board?board=b&focus=split) to watch it work, or "
         "follow it in Activity."},
        {R"({"started":true,"editor":"image"})", "", "The image editor has started. Follow its progress in Activity."},
        {R"({"started":true,"editor":"video"})", "", "The video editor has started. Follow its progress in Activity."},
        {R"({"started":true,"editor":"sketch"})", "", "The editor has started. Follow its progress in Activity."},
        {R"({"started":true,"editor":"studio","steered":true})", "Oh, wait! Make the intro shorter!",
         "Sent to the video editor: make the intro shorter. It'll pick that up after its current step. Follow its "
         "progress in Activity."},
        {R"({"started":true,"editor":"studio","steered":true})", "Make it\nshorter",
         "Sent to the video editor. It'll pick that up after its current step. Follow its progress in Activity."},
    };
    for (const Case &c : cases) EXPECT_EQ(O::_oneEditorStarted(Json::parse(c.result), c.request), c.expected) << c.request;
}

TEST(EditorHandoffOutcome, SteerGists) {
    // Leading filler words go first, with their punctuation, then the closing punctuation, and the
    // first letter is lowered: "ok so also make it red..." loses three fillers and its dots. A
    // request that is all filler or punctuation, spans lines or exceeds 140 characters gives an
    // empty gist; 141 characters are not cut down to 140.
    const std::pair<QString, QString> cases[] = {
        {"Oh, wait! Make the intro shorter!", "make the intro shorter"},
        {"  ok so also make it red...  ", "make it red"},
        {"hmmm, Sorry - no. Use blue?", "use blue"},
        {"Now use blue", "now use blue"},                 // "no" inside a word is no filler
        {"okay", ""},
        {"?!.", ""},
        {"two\nlines", ""},
        {QString(141, 'a'), ""},
        {QString(140, 'a'), QString(140, 'a')},
        {"Actually, actually, actually, actually stop", "actually stop"},  // three at most
    };
    for (const auto &[request, gist] : cases) EXPECT_EQ(O::steerGist(request), gist) << request.toStdString();
}

TEST(EditorHandoffOutcome, RepairIsWorthItOnlyForMendableFailures) {
    // With nothing refused there is nothing to repair.
    EXPECT_FALSE(O::canRepairEditorHandoff(results({R"({"started":true})"})));
    // Refusals over permission or ownership cannot be mended by asking again. The word is found
    // whatever its case, and under message as well as error.
    EXPECT_FALSE(O::canRepairEditorHandoff(results({R"({"success":false,"error":"You do not have PERMISSION"})",
                                                    R"({"ok":false,"message":"That board is not yours"})"})));
    EXPECT_FALSE(O::canRepairEditorHandoff(results({R"({"success":false,"error":"Not enough credits"})"})));
    // A wait on a card is not a failure to mend.
    EXPECT_FALSE(O::canRepairEditorHandoff(results({R"({"success":false,"awaiting_approval":true,"approval_id":"a"})"})));
    // One mendable refusal is enough for the round: the unknown document id can be corrected even
    // though the other result says "Banned".
    EXPECT_TRUE(O::canRepairEditorHandoff(results({R"({"success":false,"error":"Banned"})",
                                                   R"({"success":false,"error":"No document with id x"})"})));
    // A refusal that gives no reason still counts as worth a repair.
    EXPECT_TRUE(O::canRepairEditorHandoff(results({R"({"ok":false})"})));
}

TEST(EditorHandoffOutcome, EditorRoundsWriteTheLedger) {
    // The context and the test hold the same ledger object, so what a round writes through the
    // context can be read here directly. It is not reset between rounds; each block puts its own
    // failure in the mailbox when it needs one.
    auto ledger = RunFailureLedger::create();
    const RunContext context = RunContext().withFailureLedger(ledger);

    // Waiting on a card: the step is seen and did not fail.
    ledger->toolFailure = Failure::of("editor_unavailable", "stale");
    // Nothing is returned for a held handoff, yet the stale dispatcher failure must leave the
    // mailbox, or a later round could report it as its own.
    EXPECT_FALSE(O::noteEditorRound(context, "ask_editor",
                                    results({R"({"success":false,"awaiting_approval":true,"approval_id":"a"})"})));
    EXPECT_TRUE(ledger->editorStepNoted);
    EXPECT_FALSE(ledger->editorStepFailed);
    EXPECT_FALSE(ledger->toolFailure);  // taken either way

    // Refused: the first result carrying a failure wins over the dispatcher's.
    ledger->toolFailure = Failure::of("editor_unavailable", "from the dispatcher");
    // The first result is refused but carries only an error text, so the search goes on to the
    // second, whose failure map qualifies. The mailbox value is used only when no result has one.
    auto failure = O::noteEditorRound(
        context, "ask_editor",
        results({R"({"success":false,"error":"x"})",
                 R"({"success":false,"failure":{"code":"invalid_input","retryable":false,"message":"bad id"}})"}));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, "invalid_input");
    EXPECT_TRUE(ledger->editorStepFailed);
    EXPECT_EQ(ledger->editorFailure, failure);

    // Refused without a failure of its own: the dispatcher's.
    ledger->toolFailure = Failure::of("editor_unavailable", "no editor");
    // For ask_editor a result that did not start is a refusal even without success:false or
    // ok:false.
    failure = O::noteEditorRound(context, "ask_editor", results({R"({"started":false})"}));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "no editor");

    // Other editor tools fail on any failure flag.
    EXPECT_FALSE(O::noteEditorRound(context, "open_editor", results({R"({"ok":true})", R"({"started":false})"})));
    // For open_editor started:false is no failure flag, so this round passes. Its note also clears
    // the failed state and the failure left by the ask_editor round before it.
    EXPECT_FALSE(ledger->editorStepFailed);
    EXPECT_FALSE(ledger->editorFailure);
    O::noteEditorRound(context, "check_editor", results({R"({"ok":true})", R"({"ok":false})"}));
    // One ok:false fails the round although the result before it succeeded.
    EXPECT_TRUE(ledger->editorStepFailed);

    // Outside a claimed run nothing is written, and the failure is still given.
    failure = O::noteEditorRound(RunContext(), "ask_editor",
                                 results({R"({"failure":{"code":"auth","retryable":false,"message":"signed out"}})"}));
    // A default context holds no ledger, so the return value is the one way this failure reaches
    // the caller.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, "auth");
}

} // namespace
