/*
 * Checks how StoredEventList turns a finished answer and its events into the JSON list that is
 * kept. Each stored event becomes a map with its type first and a timestamp last; some events are
 * left out, and the answer text is added as a final_response entry. Timestamps are the current
 * time plus an offset taken from the event's place in the input, so the tests freeze the clock and
 * compute the expected texts with at(). The last test reads stored entries back through
 * AnswerEngineEvent::fromSse.
 */
#include <gtest/gtest.h>
#include "base/config/env_config.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/sign_in_needed_event.h"
#include "services/ai/events/sources_event.h"
#include "services/ai/events/steered_event.h"
#include "services/ai/events/stored_event_list.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"

using namespace qh;
using platform::Timestamp;

namespace {

// An event with neither address nor local path has nothing to show, which is how the tests build
// one that must be skipped.
std::shared_ptr<MediaGeneratedEvent> media(QString url, std::optional<QString> localPath = std::nullopt) {
    auto m = std::make_shared<MediaGeneratedEvent>(QStringLiteral("t"), QStringLiteral("image"), url);
    m->localPath = localPath;
    return m;
}

std::vector<std::string> typesOf(const Json &list) {
    std::vector<std::string> out;
    for (const Json &e : list) out.push_back(e["type"].get<std::string>());
    return out;
}

// The media host override is static, so the destructor removes it; otherwise the host chosen here
// would reach other tests.
class StoredEventListTest : public ::testing::Test {
protected:
    StoredEventListTest() { EnvConfig::overrideTemporaryMediaHost(QStringLiteral("files.tmp.example")); }
    ~StoredEventListTest() override { EnvConfig::overrideTemporaryMediaHost(std::nullopt); }
    // Frozen at a time with 123 milliseconds, so offsets of a few milliseconds show up in the text
    // and do not carry into the next second.
    platform::ScopedManualClock clock{Timestamp::fromMicros(1'714'572'187'123'000)};
    // The expected timestamp text, plusMs milliseconds after the frozen time. Multiplying by 1000
    // turns them into the microseconds that Timestamp counts.
    QString at(int plusMs) {
        return platform::text::isoLocal(Timestamp::fromMicros(clock.clock.now().micros() + plusMs * 1000));
    }
};

TEST_F(StoredEventListTest, AnswerTextAloneOrNothing) {
    EXPECT_TRUE(StoredEventList::convertEventsToJson({}, QString()).empty());
    const Json list = StoredEventList::convertEventsToJson({}, QStringLiteral("Hello"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dump(), Json({{"type", "final_response"}, {"content", "Hello"}, {"timestamp", at(0).toStdString()}}).dump());
    // The answer is not trimmed before the check: a single space still makes an entry.
    EXPECT_EQ(StoredEventList::convertEventsToJson({}, QStringLiteral(" ")).size(), 1u);
}

// An event's offset is its input position plus one, with skipped events counted: the media at
// index 3 gets +4 and the one at index 4 gets +5. The answer has offset 0, so its time is earlier
// than the tool call's although it stands after it in the list.
TEST_F(StoredEventListTest, FinalResponseGoesBeforeFirstMediaAndSkippedEventsKeepPositions) {
    auto tool = std::make_shared<ToolCallEvent>();
    tool->toolName = QStringLiteral("generate-image");
    tool->status = QStringLiteral("completed");
    tool->arguments = Json{{"a", 1}};
    tool->error = QStringLiteral("x");
    const QList<AnswerEngineEventPtr> events = {
        tool,
        media(QString()),                                                        // no media: skipped
        media(QStringLiteral("https://files.tmp.example/x.png")),                // expires: skipped
        media(QString(), QStringLiteral("/tmp/a.png")),
        media(QStringLiteral("https://cdn.example/b.png")),
        std::make_shared<ChunkEvent>(),
    };
    const Json list = StoredEventList::convertEventsToJson(events, QStringLiteral("Answer"));
    EXPECT_EQ(typesOf(list), (std::vector<std::string>{"tool_call", "final_response", "media_generated", "media_generated"}));
    // The tool's arguments and error are set above but not stored, whereas the two fields without
    // a value are written as null.
    EXPECT_EQ(list[0].dump(), Json({{"type", "tool_call"}, {"tool_name", "generate-image"}, {"status", "completed"},
                                    {"result_preview", nullptr}, {"execution_id", nullptr},
                                    {"timestamp", at(1).toStdString()}}).dump());
    EXPECT_EQ(list[1]["timestamp"], at(0).toStdString());
    EXPECT_EQ(list[2]["local_path"], "/tmp/a.png");
    EXPECT_EQ(list[2]["timestamp"], at(4).toStdString());
    EXPECT_EQ(list[3]["timestamp"], at(5).toStdString());
    // Json keeps the order in which keys were added, so the first and last key can be checked by
    // position.
    EXPECT_EQ(list[3].items().begin().key(), "type");
    EXPECT_EQ((--list[3].end()).key(), "timestamp");
}

// Only the configured temporary host expires; without one every media address is kept.
TEST_F(StoredEventListTest, TheTemporaryHostComesFromTheConfiguration) {
    const QList<AnswerEngineEventPtr> events = {media(QStringLiteral("https://files.tmp.example/a.png")),
                                                media(QStringLiteral("https://cdn.example/b.png"))};
    struct Case { std::optional<QString> host; std::vector<std::string> kept; };
    // Swapping the host swaps which address is dropped, so neither name is built into the rule. In
    // the last row nullopt takes the override away, which here keeps both addresses too.
    const Case cases[] = {{QStringLiteral("files.tmp.example"), {"https://cdn.example/b.png"}},
                          {QStringLiteral("cdn.example"), {"https://files.tmp.example/a.png"}},
                          {QString(), {"https://files.tmp.example/a.png", "https://cdn.example/b.png"}},
                          {std::nullopt, {"https://files.tmp.example/a.png", "https://cdn.example/b.png"}}};
    for (const Case &c : cases) {
        EnvConfig::overrideTemporaryMediaHost(c.host);
        std::vector<std::string> urls;
        // The answer text is null, so the list holds media entries alone and each has a url to
        // read.
        for (const Json &m : StoredEventList::convertEventsToJson(events, QString())) urls.push_back(m["url"].get<std::string>());
        EXPECT_EQ(urls, c.kept) << c.host.value_or("built-in").toStdString();
    }
}

// Six events give five entries, because the full response without text is left out. The done entry
// does not keep the stopped flag.
TEST_F(StoredEventListTest, KindMapsAndPlaceholders) {
    auto done = std::make_shared<DoneEvent>();
    done->stopped = true;
    auto step = std::make_shared<ThinkingStepEvent>();
    step->index = 2;
    step->total = 5;
    step->step.tool = QStringLiteral("shell");
    step->step.startedAt = 5;
    step->step.completedAt = 6;
    auto sources = std::make_shared<SourcesEvent>();
    sources->sources = {{Source{"a", "la"}, Source{"b", "lb"}}, {Source{"c", "lc"}}};
    const Json list = StoredEventList::convertEventsToJson(
        {done, step, sources, std::make_shared<SteeredEvent>(), SignInNeededEvent::instance(),
         std::make_shared<FullResponseEvent>()},
        QString());
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].dump(), Json({{"type", "done"}, {"timestamp", at(1).toStdString()}}).dump());
    EXPECT_EQ(list[1]["index"], 2);
    EXPECT_EQ(list[1]["total_steps"], 5);
    // The event's total is stored under the name total_steps, never under both. The step's start
    // and completion times are left out as well.
    EXPECT_FALSE(list[1].contains("total"));
    EXPECT_EQ(list[1]["step"].dump(),
              R"({"step":0,"tool":"shell","summary":"","details":"","status":""})");
    // The groups of two and one are flattened into three sources. Which source was in which group
    // is lost; just the number of groups is kept, as 2.
    EXPECT_EQ(list[2]["sources"].dump(),
              R"([{"title":"a","link":"la"},{"title":"b","link":"lb"},{"title":"c","link":"lc"}])");
    EXPECT_EQ(list[2]["source_group_count"], 2);
    // A kind with no stored form still leaves a placeholder, so the list shows that something
    // happened at that position.
    EXPECT_EQ(list[3].dump(), Json({{"type", "unknown"}, {"raw", "Instance of 'SteeredEvent'"},
                                    {"timestamp", at(4).toStdString()}}).dump());
    EXPECT_EQ(list[4]["raw"], "Instance of 'SignInNeededEvent'");
}

TEST_F(StoredEventListTest, GateTimesAreUtcAndEmptyMediaIsLeftOut) {
    auto gate = std::make_shared<FlowGateEvent>();
    gate->status = QStringLiteral("pending");
    gate->flow = QStringLiteral("editor-review");
    // Given with a +02:00 offset so that the change to UTC shows: 14:00 is stored as 12:00Z.
    gate->askedAt = platform::text::parseIso(u"2024-05-01T14:00:00+02:00");
    gate->reviewBrief = QStringLiteral("b");
    const Json list = StoredEventList::convertEventsToJson({gate}, QString());
    const Json &g = list[0]["gate"];
    EXPECT_EQ(g["askedAt"], "2024-05-01T12:00:00.000Z");
    EXPECT_FALSE(g.contains("media"));
    // Setting the brief alone is enough to produce the review map, and its unset flow adds no key.
    EXPECT_EQ(g["review"].dump(), R"({"brief":"b"})");
    EXPECT_EQ((--list[0].end()).key(), "timestamp");
}

// What the writer stores reads back through the parser to the same map.
TEST_F(StoredEventListTest, StoredKindsReadBackThroughTheParser) {
    auto gate = std::make_shared<FlowGateEvent>();
    gate->status = QStringLiteral("pending");
    gate->flow = QStringLiteral("editor-review");
    gate->activityId = QStringLiteral("act");
    gate->options = {QStringLiteral("Yes"), QStringLiteral("No")};
    // The time is in whole milliseconds, which is all the stored text can hold, so nothing is lost
    // on the way back.
    gate->expiresAt = Timestamp::fromMillis(1'714'572'187'000);
    gate->media = {Json{{"url", "u"}}};
    auto m = media(QStringLiteral("https://cdn.example/a.mp4"));
    m->mediaType = QStringLiteral("video");
    m->duration = 3.0;
    m->width = 640;
    m->context = Json{{"k", 1}};
    const Json list = StoredEventList::convertEventsToJson({gate, m}, QStringLiteral("Hi"));
    // The answer goes before the first media entry, not to the front, so the gate stays ahead of
    // it.
    ASSERT_EQ(typesOf(list), (std::vector<std::string>{"flow_gate", "final_response", "media_generated"}));
    for (const Json &stored : list) {
        Json entry = stored;
        // The list writer adds the timestamp and the event's own toJson does not, so it has to go
        // before the two are compared.
        entry.erase("timestamp");
        // No event name is passed, so the kind has to be found from the entry's own type key.
        const AnswerEngineEventPtr back = AnswerEngineEvent::fromSse(std::nullopt, entry);
        // as gives null for another kind, so one branch runs for each entry. The answer comes back
        // as a full response, whose text alone is compared; an unexpected kind fails the test.
        if (const auto *g = back->as<FlowGateEvent>()) EXPECT_EQ(g->toJson().dump(), entry.dump());
        else if (const auto *me = back->as<MediaGeneratedEvent>()) EXPECT_EQ(me->toJson().dump(), entry.dump());
        else if (const auto *f = back->as<FullResponseEvent>()) EXPECT_EQ(f->text, "Hi");
        else ADD_FAILURE() << entry.dump();
    }
}

} // namespace
