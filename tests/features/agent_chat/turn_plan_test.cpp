/*
 * Feeds hand-built event lists to SearchAgentDrawerState::orderTurnEvents and checks the TurnPlan
 * that comes back: gate, media and avatar rows, transcript steps, drafts, script and follow-ups.
 * plan() wraps a list into a TurnInput with a fixed key prefix and clock, so row keys and ages
 * come out the same on each run. Keys carry much of the checking, since they show which id, hash
 * or event position a row was built from. The status and text helpers are called directly, without
 * a plan.
 */
#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "features/agent_chat/search_agent_drawer_state.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/ai/avatar_result.h"
#include "services/ai/events/avatar_results_event.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/followup_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/record_video_event.h"
#include "services/ai/events/sign_in_needed_event.h"
#include "services/ai/events/thinking_steps_event.h"
#include "services/ai/events/tool_call_event.h"

using namespace qh;

namespace {

using S = SearchAgentDrawerState;
using Row = TurnPlan::Row;
using platform::Timestamp;

AnswerEngineEventPtr tool(const QString &name, const QString &status, const QString &execId = {}, Json args = nullptr) {
    auto e = std::make_shared<ToolCallEvent>();
    e->toolName = name;
    e->status = status;
    e->executionId = execId;
    if (!args.is_null()) e->arguments = args;
    return e;
}
// Empty execId and path are not assigned, so those fields stay as the constructor left them; some
// cases below need a result without an execution id.
AnswerEngineEventPtr media(const QString &url, const QString &kind = "image", const QString &execId = {}, const QString &path = {}) {
    auto e = std::make_shared<MediaGeneratedEvent>(std::nullopt, kind, url);
    if (!execId.isEmpty()) e->executionId = execId;
    if (!path.isEmpty()) e->localPath = path;
    return e;
}
AnswerEngineEventPtr gate(std::optional<QString> approvalId, const QString &brief = "Post it?") {
    auto e = std::make_shared<FlowGateEvent>();
    e->approvalId = std::move(approvalId);
    e->brief = brief;
    return e;
}

// The defaults describe a live turn with no send time, tracked executions or text. Event order
// matters: keys such as shimmer_turn_3_1 and error_1 contain the event's position, counted from 0.
TurnPlan plan(QList<AnswerEngineEventPtr> events, bool streaming = true, std::optional<Timestamp> sentAt = std::nullopt,
              QSet<QString> tracked = {}, const QString &text = {}) {
    TurnInput in;
    in.events = std::move(events);
    in.text = text;
    in.isStreaming = streaming;
    in.keyPrefix = "turn_3";
    in.sentAt = sentAt;
    // Pinned because the age of a stored call is judged against it; the real clock would make the
    // stale cases drift.
    in.now = Timestamp::fromMillis(1'780'000'000'000);
    in.trackedExecutionIds = std::move(tracked);
    return S::orderTurnEvents(in);
}

QStringList keysOf(const QList<Row> &rows) {
    QStringList out;
    for (const Row &r : rows) out << r.key;
    return out;
}

// Matching ignores case and surrounding spaces. An orphaned call is not a failed one, which fits
// the stored make_video case below: it yields no row instead of an error card.
TEST(TurnPlanStatus, RecognisesRunningAndFailedWordsInAnyCase) {
    for (const char *s : {"running", " Pending ", "PROCESSING", "queued", "started", "in_progress"})
        EXPECT_TRUE(S::isToolRunningStatus(s)) << s;
    for (const char *s : {"failed", "Error", "cancelled", "canceled", "timeout", "Timed_Out "})
        EXPECT_TRUE(S::isToolFailedStatus(s)) << s;
    EXPECT_FALSE(S::isToolRunningStatus("done"));
    EXPECT_FALSE(S::isToolFailedStatus("orphaned"));
}

// Seven events give five rows: " ap1 " is trimmed and merges with ap1, and the two sign-in events
// share a row, leaving ap1, a, b, sign-in and the second a. Gates without an approval id are not
// merged, even when their briefs match.
TEST(TurnPlanRows, GatesAndSignInCardsAreDrawnOncePerIdentity) {
    auto signIn = std::make_shared<SignInNeededEvent>();
    const TurnPlan p = plan({gate("ap1"), gate(" ap1 "), gate(std::nullopt, "a"), gate(std::nullopt, "b"), signIn,
                             std::make_shared<SignInNeededEvent>(), gate(std::nullopt, "a")});
    EXPECT_EQ(p.gateRows.size(), 5);
    EXPECT_EQ(p.gateRows[0].key, "gate_ap1");
    EXPECT_EQ(p.gateRows[3].key, "gate_sign_in_again");
    EXPECT_EQ(p.gateRows[3].kind, Row::Kind::signInAgain);
    EXPECT_EQ(p.gateRows[4].key, p.gateRows[1].key + "#2");  // one brief twice keeps unique keys
    EXPECT_FALSE(p.gateRows[0].stopped);

    // A gate counts as stopped here because the turn has ended and its text finishes with the stop
    // marker.
    const TurnPlan ended = plan({gate("x")}, false, std::nullopt, {}, "Partial answer\n\n" + TurnStopped::marker());
    EXPECT_TRUE(ended.gateRows[0].stopped);
}

TEST(TurnPlanRows, MediaToolCallsShowAWaitingCardAnErrorOrNothing) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    // 21 minutes before the pinned now, in microseconds. At that age a stored call loses its
    // waiting card unless its execution id is tracked; a streaming turn keeps the card.
    const Timestamp old = Timestamp::fromMicros(now.micros() - 21 * 60'000'000LL);
    // A result removes the waiting card of the call it answers, matched by execution id. A music
    // call without ids is also answered by a music result, even one earlier in the list. A call_id
    // in the arguments prevents that looser match, so the call with call_id 7 keeps its card,
    // keyed by prefix and position.
    struct Case {
        const char *name;
        TurnPlan p;
        // Media keys hash the url, or the local path when the url is empty. The explicit qHash
        // seed of 0 lets the test compute the same number.
        QStringList keys;
    } cases[] = {
        {"running image call", plan({tool("generate_image", "running", "E1", {{"aspect_ratio", "4:5"}})}), {"shimmer_E1"}},
        {"delivered by execution id", plan({tool("generate_image", "running", "E1"), media("https://m.example/a.png", "image", "E1")}),
         {"media_" + QString::number(qHash(QStringLiteral("https://m.example/a.png"), 0))}},
        {"orphaned stored call", plan({tool("make_video", "orphaned", "E2")}, false), {}},
        {"orphaned but still tracked", plan({tool("make_video", "orphaned", "E2")}, false, std::nullopt, {"E2"}), {"shimmer_E2"}},
        {"music without ids after a music result", plan({media("https://m.example/s.mp3", "music"), tool("create_music", "running")}),
         {"media_" + QString::number(qHash(QStringLiteral("https://m.example/s.mp3"), 0))}},
        {"music with a call id", plan({media("https://m.example/s.mp3", "music"), tool("create_music", "running", {}, {{"call_id", 7}})}),
         {"media_" + QString::number(qHash(QStringLiteral("https://m.example/s.mp3"), 0)), "shimmer_turn_3_1"}},
        {"stale stored call", plan({tool("generate_image", "running", "E3")}, false, old), {}},
        {"stale but tracked", plan({tool("generate_image", "running", "E3")}, false, old, {"E3"}), {"shimmer_E3"}},
        {"live call of any age", plan({tool("generate_image", "running", "E3")}, true, old), {"shimmer_E3"}},
        {"timed out", plan({tool("make_video", "Timed_Out ", "E4")}, false), {"error_E4"}},
        {"generate only, running", plan({tool("generate_report", "running")}), {}},
        {"generate only, failed", plan({tool("web_search", "completed"), tool("generate_report", "failed")}), {"error_1"}},
        {"settled later", plan({tool("generate_image", "running"), tool("generate_image", "completed")}), {}},
        {"no url, no path", plan({media("")}), {}},
        {"path only", plan({media("", "video", {}, "/tmp/v.mp4")}), {"media_" + QString::number(qHash(QStringLiteral("/tmp/v.mp4"), 0))}},
    };
    // A running generate_report gets no waiting card, yet a failed one gets an error card. Having
    // no execution id, it is keyed error_1 by its position after web_search.
    for (const Case &c : cases) EXPECT_EQ(keysOf(c.p.mediaRows), c.keys) << c.name;

    const TurnPlan image = plan({tool("generate_image", "running", "E1", {{"aspect_ratio", "4:5"}}), tool("music_maker", "queued", "M"),
                                 tool("render_video", "running", "V")});
    ASSERT_EQ(image.mediaRows.size(), 3);
    EXPECT_EQ(image.mediaRows[0].kind, Row::Kind::imagePlaceholder);
    EXPECT_EQ(image.mediaRows[0].aspectRatio, "4:5");
    EXPECT_EQ(image.mediaRows[1].kind, Row::Kind::musicPlaceholder);
    EXPECT_EQ(image.mediaRows[2].kind, Row::Kind::videoPlaceholder);
    EXPECT_EQ(image.pendingMediaCalls.size(), 3);
}

TEST(TurnPlanRows, MediaOnTheTemporaryHostIsNeverDrawn) {
    // The override is static state shared with other tests in the process, so it is cleared as
    // soon as the plan is built. An exact host comparison would keep both urls and a substring
    // match would drop both; one row must remain.
    EnvConfig::overrideTemporaryMediaHost(QStringLiteral("tmp.media.example"));
    const TurnPlan p = plan({media("https://cdn.tmp.media.example/x.png"), media("https://tmp.media.example.evil/x.png")});
    EnvConfig::overrideTemporaryMediaHost(std::nullopt);
    EXPECT_EQ(p.mediaRows.size(), 1);
}

TEST(TurnPlanRows, TranscriptDraftsScriptAvatarsAndFollowUpsKeepTheirOrder) {
    auto chunk = std::make_shared<ChunkEvent>();
    chunk->text = "Hi";
    chunk->startsBlock = true;
    auto steps = std::make_shared<ThinkingStepsEvent>();
    // Two steps make two activities, so text, both activities and the tool call add up to four
    // transcript entries.
    steps->steps = {ThinkingStep{}, ThinkingStep{}};
    auto draftA = PostDraftEvent::fromJson({{"draft_id", "d1"}, {"caption", "first"}});
    auto draftA2 = PostDraftEvent::fromJson({{"draft_id", "d1"}, {"caption", "again"}});
    auto script1 = RecordVideoEvent::fromJson({{"script", "one"}});
    auto script2 = RecordVideoEvent::fromJson({{"script", "two"}});
    auto avatars = AvatarResultsEvent::fromJson({{"avatars", Json::array({{{"id", "a"}}, {{"id", "b"}}})}});
    auto followUp = std::make_shared<FollowupEvent>();
    followUp->questions = {"Next?", "Then?"};
    // Besides guarding the dereferences, this keeps the later script comparison from passing with
    // null on both sides.
    ASSERT_TRUE(draftA && draftA2 && script1 && script2 && avatars);
    const TurnPlan p = plan({chunk, steps, draftA, draftA2, script1, script2, avatars, followUp, tool("web_search", "completed")});
    ASSERT_EQ(p.transcript.size(), 4);
    EXPECT_EQ(p.transcript[0].op, TurnPlan::TranscriptStep::Op::appendText);
    EXPECT_TRUE(p.transcript[0].startsBlock);
    EXPECT_EQ(p.transcript[1].op, TurnPlan::TranscriptStep::Op::addActivity);
    EXPECT_EQ(p.transcript[3].event->as<ToolCallEvent>()->toolName, "web_search");
    // The first draft with id d1 wins, so the later caption does not replace it. The first script
    // wins too, and comparing shared pointers demands the very same event object.
    ASSERT_EQ(p.drafts.size(), 1);
    EXPECT_EQ(p.drafts[0]->caption, "first");
    EXPECT_EQ(p.script, script1);
    // Two avatars at event position 6.
    EXPECT_EQ(keysOf(p.avatarRows), QStringList{"avatars_2_6"});
    EXPECT_EQ(p.followUps, (QStringList{"Next?", "Then?"}));
}

TEST(TurnPlanText, DropsMediaStatusLinesDraftLabelsAndRepeatedQuestions) {
    const QString status = QString::fromUtf16(u"Making your picture \u2014 it will appear here in about 30 seconds.");
    // The blank lines after the status line go with it. Case is ignored, and an em dash or a plain
    // hyphen may join the halves.
    EXPECT_EQ(S::withoutMediaStatusLine(status + "\n\n\nMore text"), "More text");
    EXPECT_EQ(S::withoutMediaStatusLine("making YOUR SONG - it will appear here when it\u2019s ready\nok"), "ok");
    EXPECT_EQ(S::withoutMediaStatusLine("Making it - it will APPEAR HERE\nok"), "Making it - it will APPEAR HERE\nok");
    // Text without a status line keeps its four newlines: blank lines are not squeezed when
    // nothing was removed.
    EXPECT_EQ(S::withoutMediaStatusLine("Nothing appear here matches\n\n\n\nx"), "Nothing appear here matches\n\n\n\nx");

    EXPECT_EQ(S::withoutDraftRepeats("Intro\n\n**Post draft:**\n\n## Draft\n\nBody"), "Intro\n\nBody");
    // Questions are trimmed and compared without case; the first spelling stays and empty ones are
    // dropped.
    EXPECT_EQ(S::distinctFollowUps({" What next? ", "what NEXT?", "", "Why?"}), (QStringList{"What next?", "Why?"}));
}

} // namespace
