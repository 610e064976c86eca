/*
 * Pins the rules that decide, after a model reply, whether an agent turn goes on, asks the model
 * again or ends. count adds up charges, check judges a reply before it is shown, and finish
 * handles a reply that would close the turn. Each returns a RoundStep with the events to show and,
 * from check and finish, a further round or an end. What must be remembered between replies sits
 * in TurnTally and in the messages list, so where a test passes the same two to several calls, the
 * order of those calls matters.
 */
#include <gtest/gtest.h>
#include "services/agent/loop/reply_rules.h"
#include "services/agent/delegation/todo_tree.h"

using namespace qh;

namespace {

// Builds a reply with just content and tool calls; failure, charge, notice and approval keep their
// defaults until a test sets them. A tool named read gets the id "c-read" and empty arguments.
InferenceResult replyWith(const QString &content, QStringList tools = {}) {
    InferenceResult reply;
    reply.content = content;
    for (const QString &name : tools) reply.toolCalls.append(InferenceToolCall{"c-" + name, name, Json::object()});
    return reply;
}

QStringList kindsOf(const RoundStep &step) {
    QStringList kinds;
    for (const AgentEvent &e : step.events) kinds << e.kind();
    return kinds;
}

// An empty list or a missing content gives an empty string, so a startsWith check on it fails
// instead of crashing the test.
QString lastContent(const Json &messages) {
    return messages.empty() ? QString() : fromStd(messages.back().value("content", std::string()));
}

// The credit ceiling is infinite, so spending cannot end a turn unless a test lowers maxCredits.
ReplyRules::Round chatRound() {
    ReplyRules::Round round;
    round.maxCredits = std::numeric_limits<double>::infinity();
    return round;
}

TEST(ReplyRules, CountAddsTheChargeAndKeepsTheFirstNotice) {
    TurnTally tally;
    InferenceResult reply = replyWith("hi");
    reply.creditsCharged = 1.5;
    reply.modelNotice = QStringLiteral("Switched to a smaller model.");
    EXPECT_EQ(kindsOf(ReplyRules::count(reply, tally)), QStringList({"usage"}));
    reply.modelNotice = QStringLiteral("Another notice.");
    // The same reply is counted twice, 1.5 + 1.5 = 3.0. The second notice is dropped although its
    // charge is added.
    ReplyRules::count(reply, tally);
    EXPECT_DOUBLE_EQ(tally.spent, 3.0);
    EXPECT_EQ(tally.notice, QString("Switched to a smaller model."));
    // A reply without a charge gives no usage event.
    EXPECT_TRUE(ReplyRules::count(replyWith("free"), tally).events.empty());
}

TEST(ReplyRules, CheckStopsOrRetriesBeforeTheReplyIsShown) {
    TurnTally tally;
    Json messages = Json::array();

    ReplyRules::Round stopped = chatRound();
    // A round that is no longer live ends as Stopped, and the text that had arrived is not shown.
    stopped.live = false;
    const RoundStep stop = ReplyRules::check(replyWith("text"), stopped, tally, messages);
    ASSERT_TRUE(stop.end);
    EXPECT_EQ(stop.end->kind(), TurnEnd::Kind::Stopped);
    EXPECT_TRUE(stop.events.empty());

    // A call cut short by the person's message keeps what was said and asks again.
    ReplyRules::Round cut = chatRound();
    cut.callCut = true;
    cut.steerWaiting = true;
    EXPECT_TRUE(ReplyRules::check(replyWith("half a thought"), cut, tally, messages).nextRound);
    EXPECT_EQ(messages.back(), Json({{"role", "assistant"}, {"content", "half a thought"}}));
    // Blank text also asks again but leaves nothing in the transcript, so the size stays at 1 from
    // the call before.
    EXPECT_TRUE(ReplyRules::check(replyWith("  "), cut, tally, messages).nextRound);
    EXPECT_EQ(messages.size(), 1u);
    // Cut without a message waiting is an ordinary reply.
    cut.steerWaiting = false;
    EXPECT_TRUE(ReplyRules::check(replyWith("done"), cut, tally, messages).goesOn());

    InferenceResult failed = replyWith("");
    failed.message = QStringLiteral("The model is overloaded.");
    // The person reads message, while the Failure object travels unchanged beside it in the end.
    failed.failure = Failure::of(QStringLiteral("overloaded"), QStringLiteral("busy"));
    const RoundStep error = ReplyRules::check(failed, chatRound(), tally, messages);
    ASSERT_TRUE(error.end);
    EXPECT_EQ(error.end->text(), QString("The model is overloaded."));
    EXPECT_EQ(error.end->failure(), failed.failure);
}

TEST(ReplyRules, PlanOnlyRepliesAreNudgedThenStopped) {
    TurnTally tally;
    Json messages = Json::array();
    const InferenceResult plans = replyWith("", {"manage_tasks"});
    // The shared tally makes three equal replies differ: the first passes silently, the second
    // passes but adds a nudge to the messages, and the third ends the turn.
    EXPECT_TRUE(ReplyRules::check(plans, chatRound(), tally, messages).goesOn());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(ReplyRules::check(plans, chatRound(), tally, messages).goesOn());
    EXPECT_TRUE(lastContent(messages).startsWith("You updated the plan twice without taking an action."));
    const RoundStep third = ReplyRules::check(plans, chatRound(), tally, messages);
    ASSERT_TRUE(third.end);
    EXPECT_TRUE(third.end->text().startsWith("Paused because the agent kept updating its plan"));

    // Any other call in the reply starts the count again.
    tally.planOnly = 2;
    ReplyRules::check(replyWith("", {"manage_tasks", "read"}), chatRound(), tally, messages);
    EXPECT_EQ(tally.planOnly, 0);
}

TEST(ReplyRules, ProductionProseIsSentBackOnceThenStops) {
    TurnTally tally;
    Json messages = Json::array();
    ReplyRules::Round production = chatRound();
    production.production = true;
    // Prose without a tool call is not accepted as an answer in production. The nudge goes in with
    // the user role, and the tally remembers it, so the same prose ends the turn the second time.
    EXPECT_TRUE(ReplyRules::check(replyWith("I will now make it."), production, tally, messages).nextRound);
    EXPECT_EQ(messages.back().value("role", ""), "user");
    EXPECT_TRUE(lastContent(messages).startsWith("This request requires action."));
    const RoundStep again = ReplyRules::check(replyWith("I will now make it."), production, tally, messages);
    ASSERT_TRUE(again.end);
    EXPECT_TRUE(again.end->text().startsWith("The selected model described the work twice"));
}

TEST(ReplyRules, CheckShowsTheReplyAndEndsOnAnApproval) {
    TurnTally tally;
    Json messages = Json::array();
    InferenceResult reply = replyWith("Here is the plan.", {"edit"});
    reply.reasoning = QStringLiteral("thinking");
    // The order is part of the check: reasoning goes out before the text.
    EXPECT_EQ(kindsOf(ReplyRules::check(reply, chatRound(), tally, messages)), QStringList({"reasoning", "text"}));

    // Production keeps its reasoning to itself.
    ReplyRules::Round production = chatRound();
    production.production = true;
    EXPECT_EQ(kindsOf(ReplyRules::check(reply, production, tally, messages)), QStringList({"text"}));

    reply.needsApproval = Json{{"tool", "edit"}};
    const RoundStep approval = ReplyRules::check(reply, chatRound(), tally, messages);
    EXPECT_EQ(kindsOf(approval), QStringList({"reasoning", "text", "needs_approval"}));
    ASSERT_TRUE(approval.end);
    // Waiting for an approval ends the turn as Done, not Stopped, and the reply is shown before
    // the request for approval.
    EXPECT_EQ(approval.end->kind(), TurnEnd::Kind::Done);
    EXPECT_EQ(approval.end->text(), QString("Here is the plan."));
}

TEST(ReplyRules, FinishRemindsOfOpenItemsOnceUnlessTheTurnMustEnd) {
    TodoTree tasks;
    tasks.replace(Json::parse(R"([{"id":"a","title":"Write the intro"}])"));
    const QString reminder = TodoTree::ownListReminder({"Write the intro"});

    // A case changes at most one thing in a fresh round and tally, so a failure points at a single
    // condition. The first and last cases change nothing and differ in the reply alone.
    struct Case {
        const char *name;
        std::function<void(ReplyRules::Round &, TurnTally &)> set;
        QString reply;
        bool reminds;
    };
    // In "credits used up" both numbers are 2: reaching the ceiling is enough, it need not be
    // passed.
    const Case cases[] = {
        {"open items", [](ReplyRules::Round &, TurnTally &) {}, "All done.", true},
        {"reminded already", [](ReplyRules::Round &, TurnTally &t) { t.reminderGiven = true; }, "All done.", false},
        {"a decision waits", [](ReplyRules::Round &, TurnTally &t) { t.decisionPending = true; }, "All done.", false},
        {"the plan tool is excluded", [](ReplyRules::Round &r, TurnTally &) { r.plansOwnTasks = false; }, "All done.",
         false},
        {"the last round", [](ReplyRules::Round &r, TurnTally &) { r.lastRound = true; }, "All done.", false},
        {"credits used up", [](ReplyRules::Round &r, TurnTally &t) { r.maxCredits = 2, t.spent = 2; }, "All done.",
         false},
        {"the reply asks the person", [](ReplyRules::Round &, TurnTally &) {}, "Which colour do you want?", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplyRules::Round round = chatRound();
        TurnTally tally;
        // Set beforehand so that the reminding case can show it being cleared, which lets an empty
        // reply after the reminder be sent back again.
        tally.emptyRetried = true;
        c.set(round, tally);
        Json messages = Json::array();
        const RoundStep step = ReplyRules::finish(replyWith(c.reply), round, tally, tasks, messages);
        if (c.reminds) {
            EXPECT_TRUE(step.nextRound);
            ASSERT_EQ(messages.size(), 2u);
            // The answer goes into the transcript ahead of the reminder, so the model sees what it
            // said before being told what is still open.
            EXPECT_EQ(messages[0], Json({{"role", "assistant"}, {"content", toStd(c.reply)}}));
            EXPECT_EQ(lastContent(messages), reminder);
            EXPECT_TRUE(tally.reminderGiven);
            EXPECT_FALSE(tally.emptyRetried);
        } else {
            ASSERT_TRUE(step.end);
            EXPECT_EQ(step.end->kind(), TurnEnd::Kind::Done);
            EXPECT_EQ(step.end->text(), c.reply);
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST(ReplyRules, FinishWaitsForASteerAndAddsTheNoticeOnce) {
    TodoTree noTasks;
    TurnTally tally;
    Json messages = Json::array();
    ReplyRules::Round steered = chatRound();
    steered.steerWaiting = true;
    // With a message from the person waiting, the answer is kept in the transcript and another
    // round follows instead of an end.
    EXPECT_TRUE(ReplyRules::finish(replyWith("Sure."), steered, tally, noTasks, messages).nextRound);
    EXPECT_EQ(lastContent(messages), QString("Sure."));

    tally.notice = QStringLiteral("Answered by a smaller model.");
    // The trailing spaces and newline are dropped before the notice is joined on with a blank
    // line, so "Sure.  \n" ends as "Sure.", two newlines and the notice.
    const RoundStep noticed = ReplyRules::finish(replyWith("Sure.  \n"), chatRound(), tally, noTasks, messages);
    ASSERT_EQ(kindsOf(noticed), QStringList({"text"}));
    // Only the part after what was already shown goes out.
    EXPECT_EQ(noticed.events[0].content(), QString("\n\nAnswered by a smaller model."));
    EXPECT_EQ(noticed.end->text(), QString("Sure.\n\nAnswered by a smaller model."));

    // A reply that already closes with the notice gets no second copy, so there is nothing left to
    // send out.
    const RoundStep already =
        ReplyRules::finish(replyWith("Sure.\n\nAnswered by a smaller model."), chatRound(), tally, noTasks, messages);
    EXPECT_TRUE(already.events.empty());
}

TEST(ReplyRules, AnEmptyReplyIsSentBackOnce) {
    TodoTree noTasks;
    TurnTally tally;
    Json messages = Json::array();
    // White space alone counts as empty. The retry is noted in the tally, which is why the same
    // tally must be passed to the second call.
    EXPECT_TRUE(ReplyRules::finish(replyWith(" \n"), chatRound(), tally, noTasks, messages).nextRound);
    EXPECT_TRUE(lastContent(messages).startsWith("Your last reply was empty."));
    const RoundStep second = ReplyRules::finish(replyWith(""), chatRound(), tally, noTasks, messages);
    ASSERT_TRUE(second.end);
    // Giving up on empty replies is an Error, unlike the Done of an ordinary finish.
    EXPECT_EQ(second.end->kind(), TurnEnd::Kind::Error);
    EXPECT_TRUE(second.end->text().startsWith("The model returned an empty reply twice"));
}

} // namespace
