/*
 * Pins down when a tool result ends the agent's turn on its own, and which words the person then
 * reads. The functions under test return an optional text: a value closes the turn with that text,
 * and an empty optional lets the turn go on, which is what the EXPECT_FALSE lines check. For each
 * outcome the cases walk down an order of preference, from specific words to a fixed sentence.
 */
#include <gtest/gtest.h>
#include "support/json_fixtures.h"
#include "services/agent/loop/turn_endings.h"

using namespace qh;
using namespace qh::turn_endings;

namespace {

using test::j;

TEST(TurnEndings, ActivityRunCoordinatorEnds) {
    // This result is shared by the cases below; what changes is the second argument and the
    // closing text in the last one.
    const Json done = j(R"({"success":true,"status":"done"})");
    EXPECT_EQ(coordinatorTurnEnd("activity_run", j(R"({"detail":"D"})"), done, ""), QString("D"));
    // A bare "Completed" counts as no words at all, so the detail still wins. Real words such as "
    // My words " are trimmed and beat the detail.
    EXPECT_EQ(coordinatorTurnEnd("activity_run", j(R"({"detail":"D"})"), done, " Completed "), QString("D"));
    EXPECT_EQ(coordinatorTurnEnd("activity_run", j(R"({"detail":"D"})"), done, " My words "), QString("My words"));
    EXPECT_EQ(coordinatorTurnEnd("activity_run", j("{}"), done, ""),
              QString("Done — the result is saved on the Activity card."));

    // The brief inside needs_input comes first, trimmed, then "needs" from the second argument,
    // then a fixed sentence. A needs_input that is a string holds no brief, so it falls through to
    // the fixed sentence.
    const Json needs = j(R"({"status":"needs_input","needs_input":{"brief":"  Which colour?  "}})");
    EXPECT_EQ(coordinatorTurnEnd("activity_run", j(R"({"needs":"N"})"), needs, ""), QString("Which colour?"));
    EXPECT_EQ(coordinatorTurnEnd("activity_run", j(R"({"needs":"N"})"), j(R"({"status":"needs_input"})"), ""),
              QString("N"));
    EXPECT_EQ(coordinatorTurnEnd("activity_run", j("{}"), j(R"({"status":"needs_input","needs_input":"x"})"), ""),
              QString("Waiting for your answer in Activity."));
    // An explicit success of false blocks the question, even though a brief is present.
    EXPECT_FALSE(coordinatorTurnEnd("activity_run", j("{}"),
                                    j(R"({"success":false,"status":"needs_input","needs_input":{"brief":"Q"}})"), ""));

    // For a failed run the error is chosen ahead of the detail.
    EXPECT_EQ(coordinatorTurnEnd("activity_run", j(R"({"error":"E","detail":"D"})"), j(R"({"status":"failed"})"), ""),
              QString("E"));
    EXPECT_EQ(coordinatorTurnEnd("activity_run", j("{}"), j(R"({"status":"failed"})"), ""),
              QString("The task could not finish. Review it in Activity."));
    EXPECT_FALSE(coordinatorTurnEnd("activity_run", j("{}"), j(R"({"status":"running"})"), "x"));
    EXPECT_FALSE(coordinatorTurnEnd("web_search", j("{}"), done, "x"));
}

TEST(TurnEndings, PublishWaitingOnItsCard) {
    const Json waiting = j(R"({"awaiting_approval":true})");
    const QString fallback =
        "The video is ready. Publish / Not now is waiting on its Activity card — it publishes as soon as you approve.";
    EXPECT_EQ(coordinatorTurnEnd("publish", j("{}"), waiting, "Completed"), fallback);
    EXPECT_EQ(coordinatorTurnEnd("publish", j("{}"), waiting, "  Queued it.  "), QString("Queued it."));
    // The flag has to be a real boolean; the string "true" does not count as waiting.
    EXPECT_FALSE(coordinatorTurnEnd("publish", j("{}"), j(R"({"awaiting_approval":"true"})"), "x"));
}

TEST(TurnEndings, VideoRenderEndsOnlyAlone) {
    const Json delivered = j(R"({"status":"done","delivery":{"url":"u"},"say":" Here it is "})");
    EXPECT_EQ(sayEndsTurn("video_render", delivered, 1, false), QString("Here it is"));
    // The same delivered result stops ending the turn once the count is 2 or the last flag is
    // true.
    EXPECT_FALSE(sayEndsTurn("video_render", delivered, 2, false));
    EXPECT_FALSE(sayEndsTurn("video_render", delivered, 1, true));
    // A delivery of false or an empty string counts as no delivery, while an object or a non-empty
    // string passes.
    EXPECT_FALSE(sayEndsTurn("video_render", j(R"({"status":"done","delivery":false,"say":"x"})"), 1, false));
    EXPECT_FALSE(sayEndsTurn("video_render", j(R"({"status":"done","delivery":"","say":"x"})"), 1, false));
    EXPECT_FALSE(
        sayEndsTurn("video_render", j(R"({"status":"done","delivery":"d","post_asked":true,"say":"x"})"), 1, false));
    EXPECT_FALSE(sayEndsTurn("video_render", j(R"({"ok":false,"status":"done","delivery":"d","say":"x"})"), 1, false));
    // The body may sit under "data".
    EXPECT_EQ(sayEndsTurn("video_render", j(R"({"data":{"status":"done","delivery":"d","say":"S"}})"), 1, false),
              QString("S"));
}

TEST(TurnEndings, ActivityStopWordsAndBody) {
    const Json inData = j(R"({"data":{"stopped":true,"say":" Stopped it. "}})");
    EXPECT_EQ(stopSayOf(inData), QString("Stopped it."));
    // Stop words end the turn even with a count of 3 and the flag set, unlike the video_render
    // cases above.
    EXPECT_EQ(sayEndsTurn("activity_run", inData, 3, true), QString("Stopped it."));
    // The outer object has a status of its own, so it is taken as the body and the stop under
    // "data" is not looked at. An outer "say" has the same effect in the resultBody case below.
    EXPECT_FALSE(stopSayOf(j(R"({"status":"x","data":{"stopped":true,"say":"S"}})")));
    EXPECT_FALSE(stopSayOf(j(R"({"stopped":true,"say":"  "})")));
    EXPECT_FALSE(stopSayOf(j(R"({"stopped":"true","say":"S"})")));
    EXPECT_EQ(resultBody(j(R"({"say":"x","data":{"a":1}})")), j(R"({"say":"x","data":{"a":1}})"));
}

TEST(TurnEndings, ApprovalDeclined) {
    for (const char *word : {"denied", "timed_out", "unreachable"})
        EXPECT_TRUE(approvalDeclined(Json{{"approval", word}})) << word;
    // Only the three refusal words count as declined: false, null and a result that is not an
    // object do not.
    for (const Json &other : {Json("approved"), Json(false), Json()})
        EXPECT_FALSE(approvalDeclined(Json{{"approval", other}}));
    EXPECT_FALSE(approvalDeclined(Json::array()));
}

} // namespace
