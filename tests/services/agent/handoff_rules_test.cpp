/*
 * Checks what happens to a chat turn after a round of editor handoffs: it goes on to another
 * round, or ends with an error or a finished reply. Each call gets the round's results, the turn's
 * tally and the message list, and may append an instruction to that list before asking for the
 * next round. The tally is carried from call to call and is what limits repairs to one.
 */
#include <gtest/gtest.h>
#include "services/agent/tools/editor_handoff_outcome.h"
#include "services/agent/tools/handoff_rules.h"
#include "services/agent/runs/run_context.h"

using namespace qh;

namespace {

TEST(HandoffRules, NoHandoffsOrOnlyNotifyRefusalsGoOnQuietly) {
    // One tally and one message list serve both calls, so the final check proves that neither the
    // empty round nor the refused one added a message.
    TurnTally tally;
    Json messages = Json::array();
    EXPECT_TRUE(HandoffRules::afterRound({}, RunContext(), tally, "r", messages).nextRound);
    // This refusal has success:false like a failed handoff, but the refused marker keeps it from
    // using up the repair or ending the turn.
    const Json refused{{"success", false}, {"refused", "not_started_by_the_person"}};
    EXPECT_TRUE(HandoffRules::afterRound({refused, refused}, RunContext(), tally, "r", messages).nextRound);
    EXPECT_TRUE(messages.empty());
}

TEST(HandoffRules, NotAnEditorJobIsSentBackToTheChat) {
    TurnTally tally;
    Json messages = Json::array();
    // The opening words of the error set this case apart from an ordinary failed handoff, and lead
    // to a different instruction being appended.
    const Json notEditor{{"success", false}, {"error", "Not an editor job: use image_generation."}};
    EXPECT_TRUE(HandoffRules::afterRound({notEditor}, RunContext(), tally, "r", messages).nextRound);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(fromStd(messages[0]["content"].get<std::string>()).startsWith("That was not an editor job."));
}

TEST(HandoffRules, AFailedHandoffIsRepairedOnceThenEndsTheTurn) {
    TurnTally tally;
    Json messages = Json::array();
    // An unknown document id can be corrected, so the first round is repaired; the second gets the
    // very same result, which leaves the tally as the only difference.
    const Json wrongDoc{{"success", false}, {"error", "No document with that doc_id."}};
    EXPECT_TRUE(HandoffRules::afterRound({wrongDoc}, RunContext(), tally, "r", messages).nextRound);
    EXPECT_TRUE(tally.repairUsed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(fromStd(messages[0]["content"].get<std::string>()).startsWith("An ask_editor handoff did not start"));

    // With repairUsed already set, the round ends the turn.
    const RoundStep second = HandoffRules::afterRound({wrongDoc}, RunContext(), tally, "r", messages);
    ASSERT_TRUE(second.end);
    EXPECT_EQ(second.end->kind(), TurnEnd::Kind::Error);

    // A used repair does not count against a later handoff that starts: the turn ends as done,
    // with the same text the summary function gives for these results.
    const Json started{{"success", true}, {"started", true}, {"job_id", "job-7"}, {"editor", "board"}};
    const RoundStep accepted = HandoffRules::afterRound({started}, RunContext(), tally, "r", messages);
    ASSERT_TRUE(accepted.end);
    EXPECT_EQ(accepted.end->kind(), TurnEnd::Kind::Done);
    EXPECT_EQ(accepted.end->text(), EditorHandoffOutcome::editorHandoffSummary({started}, "r"));
}

} // namespace
