/*
 * Checks how stored message blocks turn into the events a chat thread shows. Literal JSON goes
 * through events() into blocksToEvents, and the tests compare ids, types or whole events with the
 * outcome. The conversion looks across blocks as well as at single ones: a thinking result takes
 * the id of its call, a gate removes text that repeats it, and a text may move behind later work.
 * The order of the input blocks therefore matters in most expectations.
 */
#include <gtest/gtest.h>
#include "services/ai/events/flow_gate_event.h"
#include "services/chat/blocks_to_events.h"

namespace qh::test {
namespace {

Json events(const char *blocks) { return BlocksToEvents::blocksToEvents(Json::parse(blocks)); }
// Fits only thinking steps, since each event must hold a step object with a string step_id.
QStringList stepIds(const Json &ev) {
    QStringList ids;
    for (const Json &e : ev) ids << QString::fromStdString(e["step"]["step_id"].get<std::string>());
    return ids;
}

// The number in an id is the block's position, not a count of steps, so the unmatched third block
// is blk_2 after two uses of blk_0. In the last group the failed web step closes the web call; the
// later web result then finds only the fs call open and stands alone as blk_3.
TEST(BlocksToEvents, ThinkingCallsPairWithTheirResults) {
    // The second block is the result of the call the first opened; the third finds nothing pending.
    EXPECT_EQ(stepIds(events(R"([{"type":"thinking","tool":"web","text":"query"},
        {"type":"thinking","tool":"web","text":"Found 3 pages"},{"type":"thinking","tool":"web","text":"Found 1 page"}])")),
              (QStringList{"blk_0", "blk_0", "blk_2"}));
    // Plain reasoning between a call and its result does not break the pair.
    EXPECT_EQ(stepIds(events(R"([{"type":"thinking","tool":"web","text":"query"},{"type":"thinking","tool":"reasoning","text":"hmm"},
        {"type":"thinking","tool":"web","text":"Done in 2s"}])")),
              (QStringList{"blk_0", "blk_1", "blk_0"}));
    // A failed summary pairs whatever the text; another tool does not.
    EXPECT_EQ(stepIds(events(QString::fromUtf8(R"([{"type":"thinking","tool":"web","text":"q"},
        {"type":"thinking","tool":"web","text":"anything","summary":"Search — failed"},
        {"type":"thinking","tool":"fs","text":"q2"},{"type":"thinking","tool":"web","text":"Found 2"}])").toUtf8().constData())),
              (QStringList{"blk_0", "blk_0", "blk_2", "blk_3"}));
    // startedAt 1.9 is cut to 1, while completedAt is a string and is left out.
    const Json one = events(R"([{"type":"thinking","text":"x","startedAt":1.9,"completedAt":"5","image":"https://i"}])");
    EXPECT_EQ(one[0]["step"], Json::parse(R"({"step_id":"blk_0","tool":"reasoning","summary":"Thinking","details":"x",
        "status":"completed","started_at":1,"image":"https://i"})"));
}

TEST(BlocksToEvents, CallResultPatterns) {
    // The text patterns heed letter case and need digits after a decimal point: (2.5s) matches,
    // but (2.s) and found 3 do not. Where the text is x only the summary can decide, and a plain
    // hyphen does not do the work of the em dash.
    const struct { const char *text, *summary; bool result; } cases[] = {
        {"Found 12 files", "", true}, {"  Done in 3s", "", true}, {"Failed after 2 tries", "", true}, {"Image queued", "", true},
        {"took a while (2.5s)", "", true}, {"took (2.s)", "", false}, {"found 3", "", false},
        {"x", "Run \xE2\x80\x94 not run", true}, {"x", "Run \xE2\x80\x94 stopped ", false}, {"x", "Run - failed", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BlocksToEvents::looksLikeCallResult(QString::fromUtf8(c.text), QString::fromUtf8(c.summary)), c.result) << c.text << c.summary;
}

TEST(BlocksToEvents, ToolBlocksAndDraftsFromTheirResults) {
    // An empty tool id falls back to the block's own b1, and a missing status reads as completed.
    // Structured output is flattened to text with unquoted keys. The publish call with action
    // draft yields a second event, its draft id parsed out of the output string; action post
    // yields none, although its output names d2.
    const Json ev = events(R"([{"type":"tool","status":"pending"},{"type":"tool","id":"b1","tool":{"name":"x","id":"","output":{"a":[1,true]},
        "error":404,"startedAt":5}},
        {"type":"tool","name":"publish","status":"ok","input":{"action":"draft","caption":"cap","platforms":["ig"]},"output":"{\"draftId\":\"d1\"}"},
        {"type":"tool","name":"publish","input":{"action":"post"},"output":"{\"draftId\":\"d2\"}"}])");
    EXPECT_EQ(ev, Json::parse(R"([
        {"type":"tool_call","tool_name":"tool","execution_id":"","status":"orphaned"},
        {"type":"tool_call","tool_name":"x","execution_id":"b1","status":"completed","result_preview":"{a: [1, true]}","error":"404","started_at":5},
        {"type":"tool_call","tool_name":"publish","execution_id":"","status":"completed","result_preview":"{\"draftId\":\"d1\"}",
         "arguments":{"action":"draft","caption":"cap","platforms":["ig"]}},
        {"type":"post_draft","draft_id":"d1","platforms":["ig"],"caption":"cap"},
        {"type":"tool_call","tool_name":"publish","execution_id":"","status":"completed","result_preview":"{\"draftId\":\"d2\"}",
         "arguments":{"action":"post"}}])"));
}

TEST(BlocksToEvents, OnlyTheFirstTakeOfACardShows) {
    // Take 0 of c1 wins although it is stored after take 1. The c2 blocks carry no takeIndex and
    // so tie, the block without a card is kept, and an empty url gives no event.
    const Json ev = events(R"([{"type":"media","url":"https://a/1","context":{"sourceCard":"c1","takeIndex":1}},
        {"type":"media","url":"https://a/0","context":{"sourceCard":"c1","takeIndex":0}},
        {"type":"media","url":"https://a/z","context":{"sourceCard":"c2"}},{"type":"media","url":"https://a/y","context":{"sourceCard":"c2"}},
        {"type":"media","url":""},{"type":"media","url":"https://a/free","durationSec":2.5,"context":{"executionId":"x9"}}])");
    QStringList urls;
    for (const Json &e : ev) urls << QString::fromStdString(e["url"].get<std::string>());
    EXPECT_EQ(urls, (QStringList{"https://a/0", "https://a/y", "https://a/free"}));  // on a tie the later wins
    EXPECT_EQ(ev[2]["media"]["duration"], Json(2.5));
    EXPECT_EQ(ev[2]["execution_id"], Json("x9"));
}

TEST(BlocksToEvents, GateBlocksInEitherForm) {
    EXPECT_EQ(events(R"([{"type":"flow-gate","gate":{"flow":"","brief":"","status":""}}])"), Json::array());
    // In the flat form the gate's fields sit on the block itself. The number 17 becomes text, and
    // the empty review and the media entry that is no object are dropped.
    EXPECT_EQ(events(R"([{"type":"gate","status":"approved","doc_id":"d","approval_id":"a","askedAt":17,"review":{},"media":[{"m":1},2]}])"),
              Json::parse(R"([{"type":"flow_gate","gate":{"status":"approved","flow":"","brief":"","docId":"d","approvalId":"a",
                  "askedAt":"17","media":[{"m":1}]}}])"));
}

TEST(BlocksToEvents, AnswerTextThatRepeatsAReviewGateIsDropped) {
    const char *brief = "Line one of the script here\nSecond line says more words";
    Json blocks = Json::array();
    // Differs from the brief only in white space, so the whole text goes.
    blocks.push_back({{"type", "text"}, {"text", "Line one of the  script here Second line says more words"}});
    // Lines match regardless of list marker and letter case; once both are gone, the run of
    // newlines left behind shrinks to one blank line.
    blocks.push_back({{"type", "text"}, {"text", "Here it is:\n- Line one of the script here\n2) second line says more words\n\n\n\nEnjoy!"}});
    blocks.push_back({{"type", "text"}, {"text", "* Line one of the script here"}});
    blocks.push_back({{"type", "flow-gate"}, {"gate", {{"flow", "editor-review"}, {"brief", brief}, {"video", {{"id", "v"}}}}}});
    const Json ev = BlocksToEvents::blocksToEvents(blocks);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0]["content"], Json("Here it is:\n\nEnjoy!"));
    EXPECT_EQ(ev[1]["type"], Json("flow_gate"));
    // Short lines (under four words) are never taken for the script.
    EXPECT_EQ(BlocksToEvents::withoutScriptLines(QStringLiteral("Line one\nok"), QStringLiteral("line one")), QStringLiteral("Line one\nok"));
}

TEST(BlocksToEvents, CardWordsFromLiveGatesAndStoredMaps) {
    auto gate = std::make_shared<FlowGateEvent>();
    gate->flow = QStringLiteral("editor-review");
    // The curly apostrophe splits the word into "it s", while the accented letter survives.
    gate->brief = QString::fromUtf8("It\xE2\x80\x99s a Caf\xC3\xA9 tour!");
    gate->video = Json{{"id", "v"}};
    const Json stored = Json::parse(R"({"type":"flow_gate","gate":{"flow":"editor-review","brief":"Shot 2: GO","video":{}}})");
    // Without a video key a gate adds no words, whereas the empty video object in stored is
    // enough.
    const Json noVideo = Json::parse(R"({"type":"flow_gate","gate":{"flow":"editor-review","brief":"x"}})");
    EXPECT_EQ(BlocksToEvents::videoCardWords(QList<BlocksToEvents::CardItem>{AnswerEngineEventPtr(gate), stored, noVideo}),
              QString::fromUtf8("it s a caf\xC3\xA9 tour | shot 2 go"));
}

TEST(BlocksToEvents, AnAnswerStoredAheadOfItsWorkMovesAfterIt) {
    auto types = [](const Json &ev) {
        QStringList out;
        for (const Json &e : ev) out << QString::fromStdString(e["type"].get<std::string>() + (e.contains("content") ? ":" + e["content"].get<std::string>() : ""));
        return out;
    };
    // A lands behind B but still ahead of the media.
    EXPECT_EQ(types(events(R"([{"type":"text","text":"A"},{"type":"tool","name":"t"},{"type":"text","text":"B"},{"type":"media","url":"https://m"}])")),
              (QStringList{"tool_call", "text_segment:B", "text_segment:A", "media_generated"}));
    // With two texts after the tool the stored order stays.
    EXPECT_EQ(types(events(R"([{"type":"text","text":"A"},{"type":"tool","name":"t"},{"type":"text","text":"B"},{"type":"text","text":"C"}])")),
              (QStringList{"text_segment:A", "tool_call", "text_segment:B", "text_segment:C"}));
    EXPECT_EQ(types(events(R"([{"type":"text","text":"A"},{"type":"thinking","text":"t"},{"type":"text","text":"B"}])")),
              (QStringList{"thinking_step", "text_segment:B", "text_segment:A"}));
}

TEST(BlocksToEvents, MalformedBlocksAreSkipped) {
    EXPECT_EQ(BlocksToEvents::blocksToEvents(Json("x")), Json::array());
    // Only the text block survives, its number 7 written as a string; a bare draft and a blank
    // script give nothing.
    EXPECT_EQ(events(R"([1,"a",null,{"type":"unknown"},{"type":"text","text":7},{"type":"post_draft"},{"type":"record_video","script":" "}])"),
              Json::parse(R"([{"type":"text_segment","content":"7"}])"));
}

} // namespace
} // namespace qh::test
