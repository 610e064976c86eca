/*
 * Feeds lists of stored JSON entries to SearchAgentReplay::replay and checks the turn it rebuilds:
 * the events, joined text, final content, sources, follow-ups, images and the count of skipped
 * entries. Each call also passes a transcript, which replay may hand back in place of equal stored
 * text, and a fixed current time, against which the age of unfinished tool calls is judged. The
 * tests share no state beyond that constant, so they can run in any order.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/controller/search_agent_replay.h"
#include "platform/text/text_forms.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/sources_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/ai/events/unknown_event.h"

using qh::Json;
using qh::SearchAgentReplay;
namespace text = qh::platform::text;

namespace {

const qh::platform::Timestamp Now = qh::platform::Timestamp::fromMillis(1'780'000'000'000);

// Gives a stored timestamp the stated number of minutes before Now. The LL suffix makes the
// product 64-bit: from 36 minutes on, minutes times 60'000'000 would no longer fit a 32-bit int.
std::string minutesAgo(int minutes) {
    return text::isoLocal(qh::platform::Timestamp::fromMicros(Now.micros() - minutes * 60'000'000LL)).toStdString();
}

TEST(StoredTurnReplay, TextSegmentsBecomeTheAnswerAndFinalChunks) {
    const auto r = SearchAgentReplay::replay(
        {Json{{"type", "text_segment"}, {"content", "Hello "}}, Json{{"type", "text_segment"}, {"content", ""}},
         Json{{"type", "text_segment"}, {"content", "there"}}},
        "transcript", Now);
    // The pieces are joined with nothing between them; the space comes from the stored "Hello ".
    // The empty segment adds no event, so three entries leave two chunks.
    EXPECT_EQ(r.segmentText, "Hello there");
    ASSERT_EQ(r.events.size(), 2);
    for (const auto &e : r.events) EXPECT_TRUE(e->as<qh::ChunkEvent>()->startsBlock);
}

TEST(StoredTurnReplay, TheStoredAnswerSharesTheTranscriptItRepeats) {
    // Each stored copy below is built from a std::string and so has its own buffer. The pointer
    // comparisons can only hold if replay returns the transcript passed in, which a comparison of
    // the text alone would not show. constData() is used because it never detaches a shared
    // QString.
    const QString transcript = QString(u'y').repeated(4096);
    const auto r = SearchAgentReplay::replay({Json{{"type", "text_segment"}, {"content", transcript.toStdString()}},
                                              Json{{"type", "final_response"}, {"content", transcript.toStdString()}}},
                                             transcript, Now);
    ASSERT_TRUE(r.finalContent);
    EXPECT_EQ(r.finalContent->constData(), transcript.constData());
    EXPECT_EQ(r.segmentText.constData(), transcript.constData());
    // Content that differs from the transcript is kept in its own words and is not replaced by the
    // transcript.
    const auto other = SearchAgentReplay::replay({Json{{"type", "final_response"}, {"content", "said otherwise"}}}, transcript, Now);
    EXPECT_EQ(other.finalContent, "said otherwise");
}

TEST(StoredTurnReplay, AMalformedEntryIsSkippedAndTheRestOfTheTurnStays) {
    const auto r = SearchAgentReplay::replay(
        {Json{{"type", "status"}, {"status", "Reading"}},
         // Written by another client with the wrong kinds: sources must be lists of lists.
         Json{{"type", "sources"}, {"sources", "not a list"}},
         Json{{"type", "tool_call"}, {"tool_name", Json::array()}},
         Json::array(),
         Json{{"type", "text_segment"}, {"content", "Done."}}},
        "", Now);
    // The three are the sources entry holding a string, the tool call whose name is an array, and
    // the bare array that has no type at all. The entries before and after them still yield their
    // events.
    EXPECT_EQ(r.skipped, 3);
    ASSERT_EQ(r.events.size(), 2);
    EXPECT_EQ(r.events[0]->as<qh::StatusEvent>()->status, "Reading");
    EXPECT_EQ(r.segmentText, "Done.");
    EXPECT_TRUE(r.sources.isEmpty());
}

TEST(StoredTurnReplay, SourcesLinksAndMediaFillTheResponse) {
    const Json source{{"title", "A"}, {"link", "https://a.example"}};
    const auto r = SearchAgentReplay::replay(
        {Json{{"type", "sources"}, {"sources", Json::array({Json::array({source, source}), Json::array({source})})}},
         Json{{"type", "outer"}, {"practicalSteps", Json::array({"walk"})},
              {"links", Json::array({Json{{"title", "L"}, {"url", "https://l.example"}, {"snippet", nullptr}}})}},
         Json{{"type", "followup"}, {"questions", Json::array({"Why?", 3})}},
         Json{{"type", "media_generated"}, {"media", Json{{"url", "https://img.example/a.png"}}}},
         Json{{"type", "media_generated"}, {"media", Json{{"title", "no url"}}}},
         Json{{"type", "media_generated"}, {"media_type", "video"}, {"result_url", "https://v.example/v.mp4"},
              {"media", Json{{"executionId", "ex1"}, {"width", 640}}}, {"height", 360}, {"local_only", true}}},
        "", Now);
    // Stored sources are groups of sources, and each group stays separate: the first keeps both of
    // its identical entries, the second has one, and the links of the "outer" entry are added as a
    // third group with url read as link. The null snippet does not cause the link to be dropped.
    ASSERT_EQ(r.sources.size(), 3);
    EXPECT_EQ(r.sources[0].size(), 2);
    EXPECT_EQ(r.sources[2][0].link, "https://l.example");
    // The number 3 among the questions is turned into text instead of spoiling the entry.
    EXPECT_EQ(r.followUpQuestions, (QStringList{"Why?", "3"}));
    // Of the three media entries only the first counts as an image: the second has no URL and the
    // third is a video. With no stored title, the image gets the default one.
    ASSERT_EQ(r.images.size(), 1);
    EXPECT_EQ(r.images[0].title, "Generated Image");
    EXPECT_EQ(r.images[0].source, "generated");
    // The video's fields are gathered from two levels: executionId and width from the nested media
    // object, the URL, height and local_only from the entry itself.
    const auto *video = r.events.last()->as<qh::MediaGeneratedEvent>();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->mediaType, "video");
    EXPECT_EQ(video->url, "https://v.example/v.mp4");
    EXPECT_EQ(video->executionId, "ex1");
    EXPECT_EQ(video->width, 640);
    EXPECT_EQ(video->height, 360);
    EXPECT_TRUE(video->localOnly);
    // The entry without a URL left nothing.
    EXPECT_EQ(r.events.size(), 5);
}

TEST(StoredTurnReplay, StatusesAreNormalisedAndDuplicateDraftsDropped) {
    const auto r = SearchAgentReplay::replay(
        {Json{{"type", "tool_call"}, {"toolName", "bash"}, {"status", " Queued "}, {"resultPreview", Json{{"n", 1}}}},
         Json{{"type", "tool_call"}, {"tool_name", "bash"}, {"status", "Timed_Out"}},
         Json{{"type", "tool_call"}, {"tool_name", "bash"}, {"status", "COMPLETED"}},
         Json{{"type", "tool_call"}, {"tool_name", "bash"}, {"status", "needs_input"}},
         Json{{"type", "tool_call"}, {"tool_name", "bash"}},
         Json{{"type", "post_draft"}, {"draft_id", "d1"}, {"caption", "one"}},
         Json{{"type", "post_draft"}, {"draft_id", "d1"}, {"caption", "again"}},
         Json{{"type", "thinking_step"}, {"step", Json{{"tool", "read"}, {"summary", " "}, {"details", ""}}}},
         Json{{"type", "thinking_steps"}, {"steps", Json::array({Json{{"tool", "a"}, {"summary", "A"}}, 7})}},
         Json{{"type", "something_new"}, {"x", 1}}},
        "", Now);
    QStringList statuses;
    for (const auto &e : r.events)
        if (auto t = e->as<qh::ToolCallEvent>()) statuses << t->status;
    // In order: " Queued " is trimmed, lowercased and read as running, "Timed_Out" as failed,
    // "COMPLETED" only changes case, "needs_input" passes through, and a call stored without a
    // status counts as completed.
    EXPECT_EQ(statuses, (QStringList{"running", "failed", "completed", "needs_input", "completed"}));
    // A preview stored as an object is flattened to readable text, with no quotes around its key.
    EXPECT_EQ(r.events[0]->as<qh::ToolCallEvent>()->resultPreview, "{n: 1}");
    int drafts = 0, steps = 0, unknown = 0;
    for (const auto &e : r.events) {
        // Each comparison adds 0 or 1, so the loop counts the events of each type.
        drafts += e->as<qh::PostDraftEvent>() != nullptr;
        steps += e->as<qh::ThinkingStepEvent>() != nullptr;
        unknown += e->as<qh::UnknownEvent>() != nullptr;
    }
    EXPECT_EQ(drafts, 1);
    EXPECT_EQ(steps, 1);  // the blank step is dropped
    // An entry of an unfamiliar type is kept as an UnknownEvent and is not dropped.
    EXPECT_EQ(unknown, 1);
}

TEST(StoredTurnReplay, AMediaCallLeftRunningLongAgoIsOrphaned) {
    struct Case {
        // Age of the newest timestamped entry in the turn; the tool call itself is stamped one
        // minute earlier.
        int newestMinutesAgo;
        bool withVideo;
        const char *executionId;
        const char *expected;
    };
    // Only the first row meets all the conditions at once: old enough, no video and no execution
    // id. Each later row changes one of them. The rows place the age limit somewhere between 10
    // and 21 minutes without fixing it exactly.
    const Case cases[] = {
        {21, false, "", "orphaned"},
        {10, false, "", "running"},
        {21, true, "", "running"},     // its video arrived
        {21, false, "ex9", "running"}, // one with an execution id is tracked, never orphaned
    };
    for (const Case &c : cases) {
        QList<Json> stored{Json{{"type", "tool_call"}, {"tool_name", "generate_video"}, {"status", "processing"},
                                {"execution_id", c.executionId}, {"timestamp", minutesAgo(c.newestMinutesAgo + 1)}},
                           Json{{"type", "status"}, {"status", "x"}, {"timestamp", minutesAgo(c.newestMinutesAgo)}}};
        // The video carries no timestamp, so the status entry still supplies the newest time and
        // this row differs from the first by the video alone.
        if (c.withVideo) stored.append(Json{{"type", "media_generated"}, {"url", "https://v.example/a.mp4"}});
        const auto r = SearchAgentReplay::replay(stored, "", Now);
        // The stored "processing" is read as running, which is therefore the expected value
        // wherever the call is not orphaned.
        EXPECT_EQ(r.events[0]->as<qh::ToolCallEvent>()->status, c.expected) << c.newestMinutesAgo << c.withVideo;
    }
}

} // namespace
