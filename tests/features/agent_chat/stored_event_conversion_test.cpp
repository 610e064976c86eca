/*
 * Checks how stored chat events, kept as JSON, are read back into typed event objects. Each
 * convert call runs one JSON object through SearchAgentDrawerState, and as<T> then asks whether
 * the result is of the expected class. A null result means the event was dropped, so the tests
 * separate values that are coerced, fields that fall back to a default and shapes that lose the
 * whole event. The last two tests cover lists of events, the agreement with the live stream parser
 * and the sharing of the answer's string.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/search_agent_drawer_state.h"
#include "services/ai/events/avatar_results_event.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/followup_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/inner_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/sources_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/thinking_steps_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/ai/events/unknown_event.h"

using namespace qh;

namespace {

using S = SearchAgentDrawerState;

AnswerEngineEventPtr convert(const Json &m) { return S::convertStoredEventToObject(m); }

// Keeps the event alive with the typed pointer.
template <class T>
std::shared_ptr<const T> as(const AnswerEngineEventPtr &e) {
    // Gives null both for a dropped event and for one of another class, so one ASSERT_NE before
    // the fields are read covers the two.
    return std::dynamic_pointer_cast<const T>(e);
}

TEST(StoredEventConversion, CoercesPreviewsArgumentsAndMilliseconds) {
    // The helpers take a pointer, so a value can be absent in two ways: no pointer, or a pointer
    // to a JSON null. Both read as nullopt.
    const Json n = nullptr, text = "x", map = {{"a", 1}, {"b", Json::array({"x", "y"})}}, three = 3;
    EXPECT_EQ(S::asPreviewString(nullptr), std::nullopt);
    EXPECT_EQ(S::asPreviewString(&n), std::nullopt);
    EXPECT_EQ(S::asPreviewString(&text), "x");
    EXPECT_EQ(S::asPreviewString(&map), "{a: 1, b: [x, y]}");
    EXPECT_EQ(S::asPreviewString(&three), "3");
    EXPECT_EQ(S::asArgs(&map), map);
    EXPECT_EQ(S::asArgs(&text), std::nullopt);

    struct Case {
        Json value;
        std::optional<qint64> millis;
    } cases[] = {{250, 250}, {"250", 250}, {"2026-03-01T10:00:00Z", std::nullopt}, {2.5, 3}, {2.4, 2},
                 {-2.5, -3}, {true, std::nullopt}, {Json::array(), std::nullopt}};
    // Numbers round to the nearest whole, halves away from zero: 2.5 gives 3, -2.5 gives -3, 2.4
    // gives 2. The string "250" is read as a number, the ISO date is not, and true does not count
    // as 1.
    for (const Case &c : cases) EXPECT_EQ(S::asMillis(&c.value), c.millis) << c.value.dump();
}

TEST(StoredEventConversion, ReadsToolCallsInBothSpellingsAndDropsWrongKinds) {
    // One event mixes camel case (toolName, completedAt) with snake case (result_preview,
    // started_at), so each key has to be looked up in its own right.
    const auto call = convert({{"type", "tool_call"}, {"toolName", "web_search"}, {"result_preview", {{"hits", 2}}},
                               {"args", {{"q", "x"}}}, {"started_at", "250"}, {"completedAt", 2.4},
                               {"screenshot", 7}, {"error_message", "bad"}});
    const auto t = as<ToolCallEvent>(call);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->toolName, "web_search");
    // Neither a status nor an execution id was stored: the first falls back to "unknown", the
    // second to an empty string.
    EXPECT_EQ(t->status, "unknown");
    EXPECT_EQ(t->executionId, "");
    EXPECT_EQ(t->resultPreview, "{hits: 2}");
    EXPECT_EQ(t->arguments, (Json{{"q", "x"}}));
    EXPECT_EQ(t->startedAt, 250);
    EXPECT_EQ(t->completedAt, 2);
    EXPECT_EQ(t->image, "7");
    EXPECT_EQ(t->error, "bad");
    EXPECT_FALSE(t->postDraft || t->approval || t->recordVideo);

    // A tool name that is a number drops the whole event, while the number in screenshot above was
    // merely turned into the text "7".
    EXPECT_EQ(convert({{"type", "tool_call"}, {"tool_name", 5}}), nullptr);

    // The tool_use form takes its tool from "name" and, with no status stored, counts as running,
    // where tool_call gave "unknown".
    const auto legacy = as<ToolCallEvent>(convert({{"type", "tool_use"}, {"name", "make_image"}}));
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->toolName, "make_image");
    EXPECT_EQ(legacy->status, "running");
    EXPECT_EQ(legacy->executionId, "");
    EXPECT_FALSE(legacy->startedAt || legacy->arguments);
}

TEST(StoredEventConversion, TextEventsKeepTheirBlockRole) {
    // Both kinds become a ChunkEvent, and startsBlock is what keeps them apart afterwards.
    const auto segment = as<ChunkEvent>(convert({{"type", "text_segment"}, {"content", "A"}}));
    ASSERT_NE(segment, nullptr);
    EXPECT_TRUE(segment->startsBlock);
    const auto delta = as<ChunkEvent>(convert({{"type", "chunk"}, {"delta", "B"}}));
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->text, "B");
    EXPECT_FALSE(delta->startsBlock);
    // The stored stopped flag is not carried over: it is true in the JSON and false on the object,
    // here and for done below.
    const auto fin = as<FullResponseEvent>(convert({{"type", "final"}, {"text", "all"}, {"stopped", true}}));
    ASSERT_NE(fin, nullptr);
    EXPECT_EQ(fin->text, "all");
    EXPECT_FALSE(fin->stopped);
    const auto done = as<DoneEvent>(convert({{"type", "done"}, {"stopped", true}}));
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(done->stopped);
    const auto err = as<ErrorEvent>(convert({{"type", "error"}}));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->message, "Unknown error");
    EXPECT_FALSE(err->isFatal);
}

TEST(StoredEventConversion, MediaFromTheFlatAndNestedForms) {
    // The url may be an object, and then result_url is taken from it. Width is cut, not rounded
    // (1024.7 gives 1024), and media without a type counts as an image. The expired flag is
    // ignored in this flat form, while the nested form below keeps it.
    const auto flat = as<MediaGeneratedEvent>(convert({{"type", "media_generated"}, {"url", {{"result_url", "https://m.example/a.png"}}},
                                                        {"width", 1024.7}, {"expired", true}, {"execution_id", 12}}));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->url, "https://m.example/a.png");
    EXPECT_EQ(flat->mediaType, "image");
    EXPECT_EQ(flat->width, 1024);
    EXPECT_FALSE(flat->expired);
    EXPECT_EQ(flat->executionId, "12");

    const auto local = as<MediaGeneratedEvent>(convert({{"type", "media_generated"}, {"localPath", "/tmp/a.mp4"}, {"local_only", true}}));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->url, "");
    EXPECT_EQ(local->localPath, "/tmp/a.mp4");
    EXPECT_TRUE(local->localOnly);

    // Here the fields sit under media, where "type" names the kind of media and not the event. A
    // context that holds just an empty list still counts as present.
    const auto nested = as<MediaGeneratedEvent>(convert({{"type", "media_generated"},
        {"media", {{"type", "music"}, {"media_url", "https://m.example/x"}, {"expired", true}, {"expiredReason", "gone"},
                   {"context", {{"takes", Json::array()}}}, {"duration", 30}}}}));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->mediaType, "music");
    EXPECT_TRUE(nested->expired);
    EXPECT_EQ(nested->expiredReason, "gone");
    EXPECT_EQ(nested->duration, 30.0);
    EXPECT_TRUE(nested->context.has_value());

    // A wrong shape loses the whole event, even when only the title is wrong and the url is a
    // proper string.
    EXPECT_EQ(convert({{"type", "media_generated"}, {"media", "oops"}}), nullptr);
    EXPECT_EQ(convert({{"type", "media_generated"}, {"url", "https://x"}, {"title", 3}}), nullptr);
}

TEST(StoredEventConversion, ListsAndTheirElementRules) {
    EXPECT_EQ(convert({{"type", "avatar_results"}, {"avatars", Json::array()}}), nullptr);
    EXPECT_EQ(convert({{"type", "avatar_results"}, {"avatars", "x"}}), nullptr);
    // The list may also be called results. The bare string in it is skipped, which leaves one
    // avatar.
    const auto avatars = as<AvatarResultsEvent>(convert({{"type", "avatar_results"}, {"results", Json::array({{{"id", "a1"}}, "x"})}}));
    ASSERT_NE(avatars, nullptr);
    EXPECT_EQ(avatars->avatars.size(), 1);

    // The two spellings differ in strictness: followup refuses a list with a number in it,
    // follow_up turns the 3 into "3" and keeps both.
    EXPECT_EQ(convert({{"type", "followup"}, {"questions", Json::array({"a?", 3})}}), nullptr);
    const auto followUp = as<FollowupEvent>(convert({{"type", "follow_up"}, {"questions", Json::array({"a?", 3})}}));
    ASSERT_NE(followUp, nullptr);
    EXPECT_EQ(followUp->questions, (QStringList{"a?", "3"}));

    const auto steps = as<ThinkingStepsEvent>(convert({{"type", "thinking_steps"},
        {"steps", Json::array({{{"title", "one"}}, "x", {{"title", "two"}}})}}));
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->steps.size(), 2);

    // The step's fields may lie flat on the event. If there is a step key it must hold an object,
    // and an index of 1.5 drops the event even then.
    const auto step = as<ThinkingStepEvent>(convert({{"type", "thinking_step"}, {"title", "flat"}, {"index", 2}}));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->index, 2);
    EXPECT_EQ(convert({{"type", "thinking_step"}, {"step", "x"}}), nullptr);
    EXPECT_EQ(convert({{"type", "thinking_step"}, {"step", Json::object()}, {"index", 1.5}}), nullptr);

    const auto sources = as<SourcesEvent>(convert({{"type", "sources"}, {"sources", Json::array({{{"title", "t"}, {"url", "u"}}})}}));
    ASSERT_NE(sources, nullptr);
    ASSERT_EQ(sources->sources.size(), 1);
    EXPECT_EQ(sources->sources[0].size(), 1);
    EXPECT_EQ(convert({{"type", "sources"}, {"sources", Json::array({"nope"})}}), nullptr);

    // A null under automaticPatterns reads as an empty array, so the key can be used as a list. A
    // number inside dominantCenters drops the event instead.
    const auto inner = as<InnerEvent>(convert({{"type", "inner"}, {"automaticPatterns", {{"coreBeliefs", nullptr}, {"loops", Json::array({"a"})}}}}));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->automaticPatterns["coreBeliefs"], Json::array());
    EXPECT_EQ(convert({{"type", "inner"}, {"dominantCenters", Json::array({1})}}), nullptr);
}

TEST(StoredEventConversion, EverythingElseGoesThroughTheStreamParser) {
    // The same JSON also goes through the stream parser, and the stored reading is compared with
    // that result instead of with fixed values.
    const Json gate = {{"type", "flow_gate"}, {"approval_id", "ap1"}, {"brief", "Post this?"}};
    const auto stored = convert(gate);
    const auto live = AnswerEngineEvent::fromSse(QStringLiteral("flow_gate"), gate);
    ASSERT_NE(as<FlowGateEvent>(stored), nullptr);
    EXPECT_EQ(stored->className(), live->className());
    EXPECT_EQ(as<FlowGateEvent>(stored)->approvalId, as<FlowGateEvent>(live)->approvalId);
    // An event with no type still comes back, as an UnknownEvent; a type that is a number gives
    // null.
    EXPECT_NE(as<UnknownEvent>(convert({{"text", "no type"}})), nullptr);
    EXPECT_EQ(convert({{"type", 4}}), nullptr);

    const Json list = Json::array({{{"type", "chunk"}, {"text", "a"}}, {{"type", "tool_call"}, {"tool_name", 1}}, "junk",
                                   {{"type", "done"}}});
    // The tool call with a numeric name and the bare string are dropped, so the chunk and the done
    // event remain.
    EXPECT_EQ(S::convertStoredEvents(list).size(), 2);
}

// A long reply's stored events repeat its words; read back, they hold the message's own string.
TEST(StoredEventConversion, EventsThatRepeatTheAnswerShareItsString) {
    const QString answer = QString(u'x').repeated(4096);
    // The JSON gets its own UTF-8 copy, so a QString built from it would have another buffer.
    // Equal constData pointers below therefore prove that the string is shared and not just equal.
    const std::string words = answer.toStdString();
    const QList<Json> stored{{{"type", "final_response"}, {"content", words}},
                             {{"type", "text_segment"}, {"content", words}},
                             {{"type", "final_response"}, {"content", "other words"}},
                             {{"type", "text_segment"}, {"content", words.substr(1)}}};
    const QList<AnswerEngineEventPtr> events = S::convertStoredEvents(stored, answer);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(as<FullResponseEvent>(events[0])->text.constData(), answer.constData());
    EXPECT_EQ(as<ChunkEvent>(events[1])->text.constData(), answer.constData());
    EXPECT_TRUE(as<ChunkEvent>(events[1])->startsBlock);
    EXPECT_EQ(as<FullResponseEvent>(events[2])->text, "other words");
    // One character short of the answer, 4095 of 4096, is no repeat: the text must be right but
    // stays in its own buffer.
    EXPECT_EQ(as<ChunkEvent>(events[3])->text, answer.mid(1));
    EXPECT_NE(as<ChunkEvent>(events[3])->text.constData(), answer.constData());
}

} // namespace
