/*
 * Tests how a turn's streamed text and tool activity are gathered in order and then turned into
 * rows for display. AgentTurnTranscript collects the pieces, joinTurnText puts segments together,
 * and buildAgentTurnRows decides from an input which rows appear and with what flags.
 * SourceRepeats is tested on its own: it drops paragraphs that repeat a source text.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/steps/agent_turn_transcript.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"

using namespace qh;

namespace {

std::shared_ptr<ToolCallEvent> callOf(const QString &name, const QString &status = "running") {
    auto e = std::make_shared<ToolCallEvent>();
    e->toolName = name;
    e->status = status;
    // The id is derived from the name, so row keys can be predicted: image_generation ends up as
    // tool_image_generation_id.
    e->executionId = name + "_id";
    return e;
}

std::shared_ptr<ThinkingStepEvent> stepOf(const QString &id, const QString &tool) {
    auto e = std::make_shared<ThinkingStepEvent>();
    e->step.stepId = id;
    e->step.tool = tool;
    e->step.summary = "Planning";
    return e;
}

TEST(AgentTurnTranscript, TextAndActivityKeepTheirOrder) {
    AgentTurnTranscript t;
    t.appendText("Hel");
    // Chunks that follow each other without activity in between grow one segment, "Hel" and "lo"
    // becoming "Hello".
    t.appendText("lo");
    EXPECT_EQ(t.textSegments(), QStringList{"Hello"});
    auto c = callOf("web_search");
    auto s = stepOf("s", "reasoning");
    t.addActivity(c);
    t.addActivity(s);
    EXPECT_TRUE(t.endsInActivity());
    // An empty chunk must not open a segment, or the transcript would stop ending in activity
    // before any text had come.
    t.appendText("");
    EXPECT_TRUE(t.endsInActivity());
    t.appendText("after");
    EXPECT_FALSE(t.endsInActivity());
    EXPECT_EQ(t.textSegments(), (QStringList{"Hello", "after"}));
    EXPECT_EQ(t.activity(), (QList<AnswerEngineEventPtr>{c, s}));
    // The flag asks for a segment of its own, even straight after other text.
    t.appendText("Block", true);
    EXPECT_EQ(t.textSegments(), (QStringList{"Hello", "after", "Block"}));

    AgentTurnTranscript blank;
    blank.appendText("  ");
    // So far there is just white space, so the block joins that segment instead of starting a
    // second one.
    blank.appendText("Stored", true);
    EXPECT_EQ(blank.textSegments(), QStringList{"  Stored"});
}

TEST(AgentTurnTranscript, FullResponsesAndTails) {
    AgentTurnTranscript ext;
    ext.appendText("The start");
    // The full response begins with the text already there, so the segment is extended.
    ext.applyFullResponse("The start and the rest");
    EXPECT_EQ(ext.textSegments(), QStringList{"The start and the rest"});

    AgentTurnTranscript other;
    other.appendText("draft one");
    other.addActivity(callOf("x"));
    other.appendText("draft two");
    // This response does not continue the drafts, so it replaces both of them, including the one
    // before the tool call.
    other.applyFullResponse("Final answer");
    EXPECT_EQ(other.textSegments(), QStringList{"Final answer"});
    EXPECT_EQ(other.textSoFar(), "Final answer");
    EXPECT_FALSE(other.endsInActivity());

    AgentTurnTranscript afterTool;
    afterTool.appendText("draft");
    afterTool.addActivity(callOf("x"));
    afterTool.applyFullResponse("Final");
    EXPECT_FALSE(afterTool.endsInActivity());
    EXPECT_EQ(afterTool.textSegments(), QStringList{"Final"});

    AgentTurnTranscript tail;
    // A tail adds only what goes beyond the current text. The second "abc" adds nothing, "abcdef"
    // adds "def", and "xyz" and "ab" are ignored because they do not extend it.
    tail.appendTail("");
    EXPECT_TRUE(tail.textSegments().isEmpty());
    tail.appendTail("abc");
    tail.appendTail("abc");
    tail.appendTail("abcdef");
    tail.appendTail("xyz");
    tail.appendTail("ab");
    EXPECT_EQ(tail.textSoFar(), "abcdef");
}

TEST(AgentTurnTranscript, SegmentsJoinWithTheirSeams) {
    // The seam depends on both sides: a finished sentence gets a blank line, a leading comma no
    // space, and plain words one space. Blank segments leave no seam behind.
    EXPECT_EQ(joinTurnText({"Done.", "Next part"}), "Done.\n\nNext part");
    EXPECT_EQ(joinTurnText({"word", ", more"}), "word, more");
    EXPECT_EQ(joinTurnText({"one", "two"}), "one two");
    EXPECT_EQ(joinTurnText({"  ", "", "Only"}), "Only");
}

QList<AgentTurnRow::Kind> kinds(const QList<AgentTurnRow> &rows) {
    QList<AgentTurnRow::Kind> out;
    for (const auto &r : rows) out << r.kind;
    return out;
}

TEST(AgentTurnRows, RowsOfLiveAndSettledTurns) {
    using K = AgentTurnRow::Kind;
    AgentTurnInput live;
    // A lone llm step gives a shimmer while the turn is live, not a log.
    live.activity = {stepOf("a", "llm")};
    live.isStreaming = true;
    live.endsInActivity = true;
    live.hasApprovals = true;
    live.keyPrefix = "live";
    EXPECT_EQ(kinds(buildAgentTurnRows(live)), (QList<K>{K::activityShimmer, K::approvals}));

    AgentTurnInput settled;
    EXPECT_TRUE(buildAgentTurnRows(settled).isEmpty());
    settled.hasApprovals = true;
    EXPECT_TRUE(buildAgentTurnRows(settled).isEmpty());  // nothing to attach approvals to

    AgentTurnInput done;
    auto making = callOf("image_generation", "completed");
    done.activity = {making};
    // The same event is listed as activity and as a making call, and its key then shows up in the
    // log row's makingKeys.
    done.makingCalls = {making};
    // The marker at the end of the text is what makes the settled log row count as stopped.
    done.text = "Here it is. " + TurnStopped::marker();
    done.keyPrefix = "turn_3";
    done.turnStartMs = 1000;
    const QList<AgentTurnRow> rows = buildAgentTurnRows(done);
    ASSERT_EQ(kinds(rows), (QList<K>{K::activityLog, K::gap, K::text}));
    EXPECT_EQ(rows[0].key, "activity_turn_3");
    EXPECT_TRUE(rows[0].stopped);
    EXPECT_TRUE(rows[0].showWorkedTime);
    EXPECT_FALSE(rows[0].live);
    EXPECT_EQ(rows[0].makingKeys, QSet<QString>{"tool_image_generation_id"});
    EXPECT_EQ(rows[0].turnStartedAt, 1000);
    EXPECT_EQ(rows[2].key, "turn_text_turn_3");
    EXPECT_EQ(rows[1].gap, 10);

    // The text still has the marker, but a streaming turn is not reported as stopped. Approvals
    // get no row here, since the turn ends in text and not in activity.
    AgentTurnInput streamingText = done;
    streamingText.isStreaming = true;
    streamingText.hasApprovals = true;
    streamingText.endsInActivity = false;
    const QList<AgentTurnRow> streamRows = buildAgentTurnRows(streamingText);
    EXPECT_EQ(kinds(streamRows), (QList<K>{K::activityLog, K::gap, K::text}));
    EXPECT_FALSE(streamRows[0].stopped);
}

TEST(SourceRepeats, RemovesParagraphsThatRepeatTheSource) {
    const QString source = "one two three four five six seven eight nine ten";
    // Eight words in a row match the source once case and punctuation are ignored. That drops the
    // whole paragraph, "extra" included.
    const QString repeat = "One, TWO three four five six seven eight! extra";
    // A line holding just a space also separates paragraphs, and the ones that remain are joined
    // by a plain blank line.
    const QString text = "Intro words here\n\n" + repeat + "\n \nOutro words";
    EXPECT_EQ(SourceRepeats::without(text, source), "Intro words here\n\nOutro words");

    QString longSource = source;
    // The source now has 100 words, and the same run of eight is no longer enough to drop the
    // paragraph.
    for (int i = 0; i < 90; ++i) longSource += " w" + QString::number(i);
    EXPECT_EQ(SourceRepeats::without(text, longSource), text);
    // A text of two words is kept even when it equals the source, and a source without any words
    // removes nothing.
    EXPECT_EQ(SourceRepeats::without("one two", "one two"), "one two");
    EXPECT_EQ(SourceRepeats::without(text, "!!"), text);
    EXPECT_EQ(SourceRepeats::words("Ça  va, été-2!"), (QStringList{"ça", "va", "été", "2"}));
    // "b" and "c" occur twice in the source, but only the second pair is followed by "d". The
    // search has to try both places to find the run of 3.
    const QStringList src = SourceRepeats::words("a b c a b c d");
    EXPECT_EQ(SourceRepeats::longestRun(SourceRepeats::words("x b c d y"), SourceRepeats::positions(src)), 3);
    EXPECT_EQ(SourceRepeats::longestRun({"q"}, SourceRepeats::positions(src)), 0);
}

} // namespace
