#include "services/agent/loop/reply_rules.h"
#include <cmath>
#include "services/agent/loop/loop_messages.h"
#include "services/agent/delegation/todo_tree.h"
#include "services/agent/loop/turn_guards.h"

namespace qh {

RoundStep ReplyRules::count(const InferenceResult &reply, TurnTally &tally) {
    RoundStep step;
    if (reply.creditsCharged) {
        step.events.push_back(AgentEvent::usage(*reply.creditsCharged));
        tally.spent += *reply.creditsCharged;
    }
    if (!tally.notice && reply.modelNotice && !reply.modelNotice->isEmpty()) tally.notice = reply.modelNotice;
    return step;
}

RoundStep ReplyRules::check(const InferenceResult &reply, const Round &round, TurnTally &tally, Json &messages) {
    if (!round.live) return RoundStep::ending(TurnEnd::stopped());
    if (round.callCut && round.steerWaiting) {
        if (!reply.content.trimmed().isEmpty()) messages.push_back(loop_messages::assistant(reply.content));
        return RoundStep::again();
    }
    if (reply.failed()) return RoundStep::ending(TurnEnd::error(*reply.message, reply.failure));

    bool onlyPlans = reply.wantsTools();
    for (const auto &call : reply.toolCalls) onlyPlans = onlyPlans && call.name == QStringLiteral("manage_tasks");
    tally.planOnly = onlyPlans ? tally.planOnly + 1 : 0;
    if (tally.planOnly >= 3)
        return RoundStep::ending(TurnEnd::error(QStringLiteral(
            "Paused because the agent kept updating its plan without doing the task. No further model calls will run "
            "for this turn. Review the task and continue when ready.")));
    if (tally.planOnly == 2)
        messages.push_back(loop_messages::system(QStringLiteral(
            "You updated the plan twice without taking an action. The plan is saved. Now perform the next real task "
            "step, delegate it, or explain the specific blocker. Do not rewrite the plan again.")));

    if (round.production && !reply.wantsTools()) {
        if (!tally.proseRetried) {
            tally.proseRetried = true;
            messages.push_back(loop_messages::user(QStringLiteral(
                "This request requires action. Do not restate it or write a plan in prose. Call the available "
                "coordination and editor tools now. If a real external blocker prevents that, state only that "
                "blocker.")));
            return RoundStep::again();
        }
        return RoundStep::ending(TurnEnd::error(QStringLiteral(
            "The selected model described the work twice without using the editor tools, so I stopped before "
            "creating a misleading result. Retry with a stronger tool-use model.")));
    }

    RoundStep step;
    if (!round.production && !reply.reasoning.isEmpty()) step.events.push_back(AgentEvent::reasoning(reply.reasoning));
    if (!reply.content.isEmpty()) step.events.push_back(AgentEvent::text(reply.content));
    if (reply.needsApproval) {
        step.events.push_back(AgentEvent::needsApproval(*reply.needsApproval));
        step.end = TurnEnd::done(reply.content);
    }
    return step;
}

RoundStep ReplyRules::finish(const InferenceResult &reply, const Round &round, TurnTally &tally, const TodoTree &tasks,
                             Json &messages) {
    if (round.steerWaiting) {
        if (!reply.content.trimmed().isEmpty()) messages.push_back(loop_messages::assistant(reply.content));
        return RoundStep::again();
    }
    if (!reply.content.trimmed().isEmpty()) {
        const bool finishes = tally.reminderGiven || tally.decisionPending || !round.plansOwnTasks ||
                              TodoTree::replyAsksPerson(reply.content) || round.lastRound || std::isnan(tally.spent) ||
                              std::isnan(round.maxCredits) || !(round.maxCredits > tally.spent);
        const QStringList open = finishes ? QStringList() : tasks.ownOpenItems();
        if (!open.isEmpty()) {
            messages.push_back(loop_messages::assistant(reply.content));
            messages.push_back(loop_messages::user(TodoTree::ownListReminder(open)));
            tally.reminderGiven = true;
            tally.emptyRetried = false;
            return RoundStep::again();
        }
        RoundStep step;
        const QString finalText = turn_guards::withModelNotice(reply.content, tally.notice);
        if (finalText != reply.content) {
            // The text already went out; only the notice follows it.
            QString said = reply.content;
            while (!said.isEmpty() && said.back().isSpace()) said.chop(1);
            step.events.push_back(AgentEvent::text(finalText.mid(said.size())));
        }
        step.end = TurnEnd::done(finalText);
        return step;
    }
    if (!tally.emptyRetried) {
        tally.emptyRetried = true;
        messages.push_back(loop_messages::user(QStringLiteral(
            "Your last reply was empty. Either answer the question in plain words, or call a tool. Do not return "
            "nothing.")));
        return RoundStep::again();
    }
    return RoundStep::ending(TurnEnd::error(QStringLiteral(
        "The model returned an empty reply twice, so I have stopped rather than leave you waiting. Try again, or "
        "switch model in settings if it keeps happening.")));
}

} // namespace qh
