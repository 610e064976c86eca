/*
 * Checks both directions of a translation: responsesToChat turns a Responses request into chat
 * messages, tools and limits, while responsesSseFrames and responsesJson turn a finished ShimTurn
 * into a Responses reply, as a stream of events or as one object. Message lists are compared
 * whole, so order and grouping count as much as content. Frames go through decoded, and dumped
 * text is compared where the order of keys matters.
 */
#include <gtest/gtest.h>

#include "services/device/coding/responses_stream_builder.h"

using namespace qh;

namespace {

Json body(const char *text) { return Json::parse(text); }

// The event type and data of each frame, checking the frame's exact envelope.
std::vector<std::pair<std::string, Json>> decoded(const QList<QByteArray> &frames) {
    std::vector<std::pair<std::string, Json>> out;
    for (const QByteArray &frame : frames) {
        const std::string text = frame.toStdString();
        EXPECT_EQ(text.rfind("event: ", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 2), "\n\n") << text;
        const auto dataAt = text.find("\ndata: ");
        // The event prefix with its space takes 7 characters, and so does the data marker with its
        // leading newline. Taking 9 off the length removes that marker and the 2 closing newlines.
        // For type x and data {} the frame has 19 characters with the marker at 8, so the type is
        // 1 character from 7 and the data 2 characters from 15.
        const std::string type = text.substr(7, dataAt - 7);
        const std::string data = text.substr(dataAt + 7, text.size() - dataAt - 9);
        EXPECT_EQ(data.find('\n'), std::string::npos) << "data fits on one line";
        Json json = Json::parse(data);
        // Json keeps keys in the order they were added, so the test can require type to come
        // first.
        EXPECT_EQ(json.begin().key(), "type");
        EXPECT_EQ(json["type"], type);
        out.emplace_back(type, std::move(json));
    }
    return out;
}

// Entries with nothing to pass on are dropped: empty text, an empty content list, reasoning and
// the bare 42. A developer message becomes a system one; its input_text parts are joined without a
// gap, and the image part is left out even though it has a text field.
TEST(ResponsesToChat, BuildsSystemUserAssistantAndToolMessagesInOrder) {
    const ShimChatRequest chat = responsesToChat(body(R"({
      "instructions": "  Be careful.  ",
      "input": [
        "",
        "plain words",
        {"type": "message", "role": "developer", "content": [
          {"type": "input_text", "text": "A"}, {"type": "input_image", "image_url": "x", "text": "no"}, {"type": "input_text", "text": "B"}]},
        {"role": "user", "content": "hello"},
        {"type": "message", "role": "user", "content": []},
        {"type": "reasoning", "summary": []},
        {"type": "function_call", "call_id": " c1 ", "name": "shell", "arguments": "{\"cmd\":\"ls\"}"},
        {"type": "function_call", "id": "c2", "name": "apply", "arguments": {"a": 1}},
        {"type": "function_call_output", "call_id": "c1", "output": "files"},
        {"type": "function_call_output", "call_id": "c2", "output": {"content": [{"type": "output_text", "text": "ok"}]}},
        {"type": "function_call_output", "call_id": "c3", "output": {"exit": 1}},
        {"type": "function_call", "call_id": "c4", "name": "late"},
        42
      ]})"));
    // c1 and c2 are adjacent and share one assistant message, while c4 comes after tool outputs
    // and opens a new one. c2 has no call_id, so its id is used. Arguments end up as text: an
    // object is dumped and missing ones become {}. The output for c3 is passed on although no call
    // has that id.
    const Json expected = body(R"([
      {"role": "system", "content": "Be careful."},
      {"role": "user", "content": "plain words"},
      {"role": "system", "content": "AB"},
      {"role": "user", "content": "hello"},
      {"role": "assistant", "content": "", "tool_calls": [
        {"id": "c1", "type": "function", "function": {"name": "shell", "arguments": "{\"cmd\":\"ls\"}"}},
        {"id": "c2", "type": "function", "function": {"name": "apply", "arguments": "{\"a\":1}"}}]},
      {"role": "tool", "tool_call_id": "c1", "content": "files"},
      {"role": "tool", "tool_call_id": "c2", "content": "ok"},
      {"role": "tool", "tool_call_id": "c3", "content": "{\"exit\":1}"},
      {"role": "assistant", "content": "", "tool_calls": [
        {"id": "c4", "type": "function", "function": {"name": "late", "arguments": "{}"}}]}
    ])");
    EXPECT_EQ(chat.messages, expected) << chat.messages.dump(1);
}

TEST(ResponsesToChat, ToolsLimitsModelAndStream) {
    const ShimChatRequest chat = responsesToChat(body(R"({
      "input": "a single text is not a list",
      "tools": [{"type": "web_search"}, {"name": "  "}, {"name": "read", "description": "Reads"},
                {"type": "function", "name": "write", "parameters": {"type": "object", "properties": {}}}, 7],
      "max_output_tokens": 1000.7, "model": " gpt ", "stream": false})"));
    EXPECT_TRUE(chat.messages.empty());
    // Two of the five tools come through. read needs no type and gets a bare object schema for its
    // missing parameters, and write gets an empty description. An entry without a usable name is
    // dropped, as is the bare 7.
    EXPECT_EQ(chat.tools, body(R"([
      {"type": "function", "function": {"name": "read", "description": "Reads", "parameters": {"type": "object"}}},
      {"type": "function", "function": {"name": "write", "description": "", "parameters": {"type": "object", "properties": {}}}}])"));
    EXPECT_EQ(chat.maxTokens, 1000);
    EXPECT_EQ(chat.model, QStringLiteral("gpt"));
    EXPECT_FALSE(chat.stream);

    // A null max_output_tokens counts as absent, so max_tokens is used. A number written as text
    // is not converted, and the limit is then left unset.
    const ShimChatRequest other = responsesToChat(body(R"({"max_output_tokens": null, "max_tokens": 500, "stream": "no"})"));
    EXPECT_EQ(other.maxTokens, 500);
    EXPECT_FALSE(other.model);
    EXPECT_TRUE(other.stream) << "only the literal false turns streaming off";
    EXPECT_FALSE(responsesToChat(body(R"({"max_tokens": "500"})")).maxTokens);
}

// Skipping is kept for whole entries of no use, such as a bare 42. A text field that holds a
// number, list or object throws instead, so the caller gets no half converted request.
TEST(ResponsesToChat, ATextFieldOfAnotherKindFailsTheConversion) {
    for (const char *bad : {R"({"instructions": 3})", R"({"model": ["x"]})", R"({"input": [{"type": 1}]})",
                            R"({"input": [{"type": "message", "role": 5, "content": "x"}]})",
                            R"({"input": [{"type": "function_call", "name": {}}]})", R"({"tools": [{"name": 1}]})"})
        EXPECT_THROW(responsesToChat(body(bad)), ShimConversionError) << bad;
}

TEST(ResponsesFrames, ReasoningTextAndACallRunOverIndexesZeroToTwo) {
    ShimTurn turn;
    turn.reasoning = QStringLiteral(" thinking ");
    // The line break has to be escaped in the JSON, or the data would run over two lines and fail
    // the check in decoded.
    turn.text = QStringLiteral("Done — \"quoted\"\nnext");
    turn.toolCalls << ShimToolCall{QStringLiteral("call_9"), QStringLiteral("shell"), QStringLiteral("{\"cmd\":\"ls\"}")};
    turn.inputTokens = 10;
    turn.outputTokens = 5;
    const auto frames = decoded(responsesSseFrames(turn, QStringLiteral("m1"), QStringLiteral("resp_1")));
    std::vector<std::string> types;
    std::vector<int> indexes;
    for (const auto &[type, data] : frames) {
        types.push_back(type);
        // -1 marks a frame that belongs to no single output item, as response.created and
        // response.completed do.
        indexes.push_back(data.contains("output_index") ? data["output_index"].get<int>() : -1);
    }
    // Reasoning and text each put one delta between added and done, while the call goes straight
    // from one to the other. That makes 3 + 3 + 2 item frames, and the two outer ones bring it to
    // ten.
    EXPECT_EQ(types, (std::vector<std::string>{"response.created", "response.output_item.added",
                                               "response.reasoning_summary_text.delta", "response.output_item.done",
                                               "response.output_item.added", "response.output_text.delta",
                                               "response.output_item.done", "response.output_item.added",
                                               "response.output_item.done", "response.completed"}));
    EXPECT_EQ(indexes, (std::vector<int>{-1, 0, 0, 0, 1, 1, 1, 2, 2, -1}));
    EXPECT_EQ(dumpJson(frames[0].second).toStdString(),
              R"({"type":"response.created","response":{"id":"resp_1","object":"response","status":"in_progress","model":"m1","output":[]}})");
    EXPECT_EQ(frames[2].second["item_id"], "rs_resp_1");
    EXPECT_EQ(frames[2].second["delta"], " thinking ") << "the whole reasoning, untrimmed";
    EXPECT_EQ(frames[5].second["item_id"], "msg_resp_1");
    EXPECT_EQ(frames[5].second["content_index"], 0);
    const Json &completed = frames.back().second["response"];
    EXPECT_EQ(completed["status"], "completed");
    EXPECT_EQ(completed["usage"], body(R"({"input_tokens":10,"output_tokens":5,"total_tokens":15})"));
    // Item ids are derived: resp_1 gives rs_resp_1 and msg_resp_1, and call_9 gives fc_call_9
    // while call_id stays bare.
    EXPECT_EQ(completed["output"], body(R"([
      {"type":"reasoning","id":"rs_resp_1","summary":[{"type":"summary_text","text":" thinking "}]},
      {"type":"message","id":"msg_resp_1","role":"assistant","status":"completed",
       "content":[{"type":"output_text","text":"Done — \"quoted\"\nnext","annotations":[]}]},
      {"type":"function_call","id":"fc_call_9","call_id":"call_9","name":"shell","arguments":"{\"cmd\":\"ls\"}","status":"completed"}])"));
}

// Reasoning alone counts as an empty reply, and an error wins over text that did arrive. The
// stream is then two frames long, with no room for item frames before response.failed.
TEST(ResponsesFrames, AnErrorOrAnEmptyReplyIsAFailedResponse) {
    ShimTurn onlyReasoning;
    onlyReasoning.reasoning = QStringLiteral("hmm");
    ShimTurn failed;
    failed.text = QStringLiteral("ignored");
    failed.error = QStringLiteral("Could not reach the Quarnhold model: down");
    const struct {
        ShimTurn turn;
        QString message;
    } cases[] = {{onlyReasoning, kShimEmptyReply}, {failed, *failed.error}};
    for (const auto &c : cases) {
        const auto frames = decoded(responsesSseFrames(c.turn, QStringLiteral("quarnhold"), QStringLiteral("resp_2")));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].first, "response.failed");
        EXPECT_EQ(frames[1].second["response"]["status"], "failed");
        EXPECT_EQ(frames[1].second["response"]["error"],
                  (Json{{"code", "shim_error"}, {"message", toStd(c.message)}}));
    }
}

// Unlike the stream, the single object reports a turn without output as completed; the error is
// what makes it failed. With the reasoning left out, the call is the sole output item.
TEST(ResponsesJson, CarriesNoReasoningAndAcceptsAnEmptyReply) {
    ShimTurn turn;
    turn.reasoning = QStringLiteral("kept out");
    turn.toolCalls << ShimToolCall{QStringLiteral("c"), QStringLiteral("n"), QStringLiteral("{}")};
    EXPECT_EQ(dumpJson(responsesJson(turn, QStringLiteral("m"), QStringLiteral("r"))).toStdString(),
              R"({"id":"r","object":"response","model":"m","status":"completed","output":[{"type":"function_call","id":"fc_c","call_id":"c","name":"n","arguments":"{}","status":"completed"}],"usage":{"input_tokens":0,"output_tokens":0,"total_tokens":0}})");
    ShimTurn empty;
    EXPECT_EQ(responsesJson(empty, QStringLiteral("m"), QStringLiteral("r"))["status"], "completed");
    empty.error = QStringLiteral("no");
    const Json failed = responsesJson(empty, QStringLiteral("m"), QStringLiteral("r"));
    EXPECT_EQ(failed["status"], "failed");
    // Four steps from the first key is the fifth: error follows id, object, model and status, in
    // the place output takes on success.
    EXPECT_EQ(std::next(failed.begin(), 4).key(), "error");
}

} // namespace
