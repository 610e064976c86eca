/*
 * Checks the way from a turn's live events to the blocks stored with its message, and the way
 * back. blocksOf hands events, the full answer text and optional attachments to eventsToBlocks,
 * which merges the three: text and media already carried by the events are not added twice. The
 * last two tests send the stored blocks through blocksToEvents and save the result again, which
 * must give the same blocks. A change to either direction can therefore break these tests.
 */
#include <gtest/gtest.h>
#include "services/chat/blocks_to_events.h"
#include "services/chat/events_to_blocks.h"

namespace qh::test {
namespace {

// Without the media argument the conversion gets no attachment list at all, and the blocks come
// from events and text alone.
Json blocksOf(const Json &events, const char *text, std::optional<QList<ChatMediaAttachment>> media = std::nullopt) {
    return EventsToBlocks::eventsToBlocks(events, QString::fromUtf8(text), media);
}

TEST(EventsToBlocks, TextIsAddedOnlyWhereTheEventsDoNotCarryIt) {
    EXPECT_EQ(blocksOf(Json(), "hello"), Json::parse(R"([{"type":"text","text":"hello"}])"));
    // The final response becomes the text block itself, and since it equals the answer no second
    // one is added.
    EXPECT_EQ(blocksOf(Json::parse(R"([{"type":"final_response","content":"The whole answer"}])"), "The whole answer"),
              Json::parse(R"([{"type":"text","text":"The whole answer"}])"));
    // The events carry the start; only the rest is added, before the first media block.
    const Json events = Json::parse(R"([{"type":"text_segment","content":"Part one"},
        {"type":"media_generated","url":"https://x/a.png","media_type":"image"}])");
    // The blank line between the two parts is not stored: what is left of the answer after "Part
    // one" is trimmed to "Part two".
    EXPECT_EQ(blocksOf(events, "Part one\n\nPart two"), Json::parse(R"([{"type":"text","text":"Part one"},
        {"type":"text","text":"Part two"},{"type":"media","mediaType":"image","url":"https://x/a.png"}])"));
    // Not trimmed when stored; blank text adds nothing.
    EXPECT_EQ(blocksOf(Json(), "  hi "), Json::parse(R"([{"type":"text","text":"  hi "}])"));
    EXPECT_EQ(blocksOf(Json::parse(R"([{"type":"status","message":"x"}])"), ""), Json::array());
    EXPECT_EQ(blocksOf(Json(), "   "), Json::array());
}

TEST(EventsToBlocks, ToolCallsReplaceTheirEarlierBlockAndMapStatus) {
    // The second e1 event overwrites the block of the first in place, so the finished call still
    // stands ahead of the thinking block that came between them. Only failed turns into error;
    // orphaned is stored as ok, just like completed. A step without details falls back to its
    // summary, and a step that is a plain string is taken as the text.
    const Json events = Json::parse(R"([
        {"type":"tool_call","execution_id":"e1","tool_name":"search","status":"running"},
        {"type":"thinking_step","step":{"details":"","summary":"Looked"}},
        {"type":"tool_call","execution_id":"e1","tool_name":"search","status":"completed","result_preview":{"n":2},"arguments":{"q":"x"}},
        {"type":"tool_call","execution_id":"e2","status":"failed"},
        {"type":"tool_call","execution_id":"","status":"orphaned"},
        {"type":"thinking_step","step":"plain step"}])");
    EXPECT_EQ(blocksOf(events, ""), Json::parse(R"([
        {"type":"tool","id":"e1","name":"search","status":"ok","output":"{n: 2}","input":{"q":"x"}},
        {"type":"thinking","text":"Looked"},
        {"type":"tool","id":"e2","name":"tool","status":"error"},
        {"type":"tool","id":"","name":"tool","status":"ok"},
        {"type":"thinking","text":"plain step"}])"));
}

TEST(EventsToBlocks, DraftsScriptsAndMediaAreDeduplicated) {
    // The repeated d1 is dropped and its first caption kept, while a platforms value that is no
    // array becomes an empty one. Only one script is stored: the second is left out although its
    // words differ from the first. The empty media type turns into image, and the empty context is
    // not written.
    const Json events = Json::parse(R"([
        {"type":"post_draft","draft_id":"d1","platforms":["x"],"caption":"c"},
        {"type":"post_draft","draft_id":"d2","platforms":"x"},
        {"type":"post_draft","draft_id":"d1"},
        {"type":"record_video","script":"Say hi","title":"T","script_id":"s1"},
        {"type":"record_video","script":"Other","title":"T2"},
        {"type":"record_video","script":"  "},
        {"type":"media_generated","url":"https://x/a.png","media_type":"","cover_url":"https://x/t.png","duration":3,
         "context":{},"metadata":{"k":1},"expired":true,"local_path":"/tmp/a","local_only":true}])");
    // Shares its url with the media event above, so it adds no block and the event's fuller
    // details remain.
    ChatMediaAttachment same;
    same.type = QStringLiteral("image");
    same.url = QStringLiteral("https://x/a.png");
    ChatMediaAttachment other;
    // An empty type is stored as image here too, whatever the file ending of the url.
    other.type = QString();
    other.url = QStringLiteral("https://x/b.mp4");
    other.duration = 4;
    // The local path and flag of an attachment are not stored, whereas those of a media event are.
    other.localPath = QStringLiteral("/tmp/b");
    other.localOnly = true;
    // Kept because the object has a key, even though the list under it is empty.
    other.context = Json{{"takes", Json::array()}};
    EXPECT_EQ(blocksOf(events, "", QList<ChatMediaAttachment>{same, other}), Json::parse(R"([
        {"type":"post_draft","draftId":"d1","platforms":["x"],"caption":"c"},
        {"type":"post_draft","draftId":"d2","platforms":[],"caption":""},
        {"type":"record_video","scriptId":"s1","script":"Say hi","title":"T"},
        {"type":"media","mediaType":"image","url":"https://x/a.png","thumbnailUrl":"https://x/t.png","durationSec":3,
         "metadata":{"k":1},"expired":true,"localPath":"/tmp/a","localOnly":true},
        {"type":"media","mediaType":"image","url":"https://x/b.mp4","durationSec":4,"context":{"takes":[]}}])"));
}

TEST(EventsToBlocks, GateMapTakesOnlyItsOwnKeys) {
    // A gate without a status is stored as cancelled. Most keys are read in snake case and written
    // in camel case, so docId is ignored here while event_id becomes eventId; askedAt is read as
    // it stands. The empty title and review, the media entry that is no object, the unknown key
    // and the gate that is a plain string all vanish.
    const Json events = Json::parse(R"([{"type":"flow_gate","gate":{"flow":"editor-review","brief":"B","event_id":"e","activity_id":"a",
        "docId":"ignored","options":["a"],"selected_option":"a","kind":"k","title":"","review":{},"approval_id":"ap","askedAt":"2024",
        "video":{"u":1},"media":[{"u":2},"x"],"extra":1}},{"type":"flow_gate","gate":"no"}])");
    EXPECT_EQ(blocksOf(events, ""), Json::parse(R"([{"type":"flow-gate","gate":{"status":"cancelled","flow":"editor-review","brief":"B",
        "eventId":"e","activityId":"a","options":["a"],"selectedOption":"a","kind":"k","approvalId":"ap","askedAt":"2024",
        "video":{"u":1},"media":[{"u":2}]}}])"));
}

// What a loaded message shows again after it is saved: the events read back from its blocks.
TEST(EventsToBlocks, RoundTripKeepsWhatTheThreadShows) {
    // The events hold no answer text, so "Here you go" is put in ahead of the media block.
    const Json live = Json::parse(R"([
        {"type":"thinking_step","step":{"step_id":"s","tool":"search","summary":"Search","details":"Looking up"},"timestamp":"t"},
        {"type":"tool_call","tool_name":"search","execution_id":"e1","status":"completed","result_preview":"3 hits","arguments":{"q":"cats"}},
        {"type":"post_draft","draft_id":"d1","platforms":["ig"],"caption":"Hi"},
        {"type":"media_generated","url":"https://x/a.png","media_type":"image","title":"Cat","cover_url":"","context":{"sourceCard":"c1"}},
        {"type":"flow_gate","gate":{"status":"pending","flow":"approve","brief":"OK?","question_id":"q1"}}])");
    const Json blocks = blocksOf(live, "Here you go");
    const Json events = BlocksToEvents::blocksToEvents(blocks);
    // The step's timestamp is gone and its status reads completed. The media event holds its
    // fields twice, under media and at the top level. Here the empty cover_url survives.
    EXPECT_EQ(events, Json::parse(R"([
        {"type":"thinking_step","step":{"step_id":"s","tool":"search","summary":"Search","details":"Looking up","status":"completed"}},
        {"type":"tool_call","tool_name":"search","execution_id":"e1","status":"completed","result_preview":"3 hits","arguments":{"q":"cats"}},
        {"type":"post_draft","draft_id":"d1","platforms":["ig"],"caption":"Hi"},
        {"type":"text_segment","content":"Here you go"},
        {"type":"media_generated","media":{"url":"https://x/a.png","media_type":"image","title":"Cat","cover_url":"","context":{"sourceCard":"c1"}},
         "url":"https://x/a.png","media_type":"image","title":"Cat","cover_url":"","context":{"sourceCard":"c1"}},
        {"type":"flow_gate","gate":{"status":"pending","flow":"approve","brief":"OK?","question_id":"q1"}}])"));
    // Saving the loaded events again gives the same blocks.
    EXPECT_EQ(blocksOf(events, "Here you go"), blocks);
}

// A turn that ended in an error is stored as one: read back, the reply is a failure again, with
// its code, and the stop by the person or a passing non-fatal error is not.
TEST(EventsToBlocks, TheFailureATurnEndedWithIsKeptAndReadBack) {
    // Of the two fatal errors the later one is stored, with its message trimmed and its code
    // lifted out of failure. The passing error leaves no trace.
    const Json live = Json::parse(R"([
        {"type":"text_segment","content":"Half an answer"},
        {"type":"error","message":"a passing hiccup","isFatal":false},
        {"type":"error","message":"first failure","isFatal":true},
        {"type":"error","message":" The model endpoint refused the key. ","isFatal":true,"failure":{"code":"auth"}}])");
    const Json blocks = blocksOf(live, "Half an answer");
    EXPECT_EQ(blocks, Json::parse(R"([{"type":"text","text":"Half an answer"},
        {"type":"error","message":"The model endpoint refused the key.","code":"auth"}])"));
    // The stored block has no fatal flag; reading it back sets isFatal to true and puts the code
    // under failure again, which lets the next save keep it.
    EXPECT_EQ(BlocksToEvents::blocksToEvents(blocks), Json::parse(R"([{"type":"text_segment","content":"Half an answer"},
        {"type":"error","message":"The model endpoint refused the key.","isFatal":true,"failure":{"code":"auth"}}])"));
    EXPECT_EQ(blocksOf(BlocksToEvents::blocksToEvents(blocks), "Half an answer"), blocks);

    EXPECT_EQ(blocksOf(Json::parse(R"([{"type":"error","message":"Stopped","isFatal":false}])"), "Half"),
              Json::parse(R"([{"type":"text","text":"Half"}])"));
    // The message "Stopped" is left out even when marked fatal, so a stop by the person does not
    // come back as a failure.
    EXPECT_EQ(blocksOf(Json::parse(R"([{"type":"error","message":"Stopped","isFatal":true}])"), ""), Json::array());
    // A message of blanks is empty after trimming and gives no block.
    EXPECT_EQ(blocksOf(Json::parse(R"([{"type":"error","message":"  ","isFatal":true}])"), ""), Json::array());
}

} // namespace
} // namespace qh::test
