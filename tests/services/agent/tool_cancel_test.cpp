/*
 * Checks how one running tool step is stopped and how the context it runs in carries values. A
 * RunContext takes a StepCancelToken to the tool, and onStepStop registers a callback on that
 * token and raises its honour count until the returned handle is cancelled. The context cases
 * check that changing a value yields a new context and leaves the old one alone.
 */
#include <gtest/gtest.h>
#include <QStringList>
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/step_cancel_token.h"
#include "services/agent/tools/tool_cancel.h"

using namespace qh;

namespace {

TEST(StepCancelToken, HonourNeverBelowZero) {
    auto step = StepCancelToken::create();
    // honour() returns the count from before the call, hence 0 and then 1. Three releases against
    // those two take the count from 2 to 1 to 0 and leave it at 0.
    EXPECT_EQ(step->honour(), 0);
    EXPECT_EQ(step->honour(), 1);
    step->release();
    step->release();
    step->release();
    EXPECT_EQ(step->honourCount(), 0);
}

TEST(ToolCancel, OnStepStopCountsHonourAndRemovesOnce) {
    auto step = StepCancelToken::create();
    const RunContext ctx = RunContext().withToolCancel(step);
    EXPECT_EQ(currentToolCancel(ctx), step);
    int stops = 0;
    auto remove = onStepStop(ctx, [&] { ++stops; });
    EXPECT_EQ(step->honourCount(), 1);
    remove.cancel();
    remove.cancel();
    EXPECT_EQ(step->honourCount(), 0);
    step->cancel();
    // The callback was removed before the token was cancelled, so it does not run, while
    // stepStopped still reads the stop from the token.
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(stepStopped(ctx));

    // Outside a step nothing is registered and nothing fails.
    auto noop = onStepStop(RunContext(), [&] { ++stops; });
    noop.cancel();
    EXPECT_FALSE(stepStopped(RunContext()));
    EXPECT_EQ(stops, 0);
}

TEST(ToolCancel, StoppedResultTexts) {
    EXPECT_EQ(stoppedToolResult().dump(),
              R"({"success":false,"ok":false,"stopped_by_user":true,"error":"Stopped by the user. Do not run this )"
              R"(again unless they ask; carry on with the rest of the task or ask what they want instead."})");
    const Json may = stoppedToolResult(true);
    EXPECT_EQ(may["may_still_finish"], true);
    EXPECT_EQ(may["error"], "Stopped by the user. This step could not be interrupted once it had started, so it may "
                            "still finish on its own. Do not run it again unless they ask; say in one line that it "
                            "may still complete.");
}

TEST(RunContext, CopiesKeepTheirValues) {
    const RunContext base = RunContext().withConversationId("c1").withActivityId("").withBriefs({"b1", "b2"});
    const RunContext child = base.withConversationId("c2").withNotifyOnly(true).with("zqCustom", 5);
    EXPECT_EQ(base.conversationId(), "c1");
    EXPECT_EQ(child.conversationId(), "c2");
    EXPECT_FALSE(base.notifyOnly());
    EXPECT_TRUE(child.notifyOnly());
    // A run card that is an empty text is present, unlike no card at all.
    EXPECT_EQ(base.activityId(), QString(""));
    EXPECT_FALSE(RunContext().activityId());
    EXPECT_EQ(child.briefs(), QStringList({"b1", "b2"}));
    ASSERT_TRUE(child.get<int>("zqCustom"));
    EXPECT_EQ(*child.get<int>("zqCustom"), 5);
    // get does not convert: the stored int 5, asked for as a QString, gives a null pointer, so
    // callers must check before reading.
    EXPECT_EQ(child.get<QString>("zqCustom"), nullptr);
    // Values of the wrong type read as empty, the way the tools read them.
    const RunContext odd = RunContext().with(RunContext::kRunAgentId, 12).with(RunContext::kRunNotifyOnly, QString("true"));
    EXPECT_EQ(odd.agentId(), "");
    EXPECT_FALSE(odd.notifyOnly());
    EXPECT_FALSE(child.without("zqCustom").has("zqCustom"));
}

} // namespace
