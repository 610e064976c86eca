/*
 * Decides how an agent turn ends and turns that decision into the events sent out. beforeRound,
 * noCredits and modelUnreachable each choose an ending with its message, and close() later
 * produces the events and tells the host about a stop. Events gathered in _leading come out before
 * the closing one.
 */
#include "services/agent/loop/turn_end.h"
#include <cmath>
#include "services/agent/loop/inference_client.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/loop_run_host.h"
#include "services/agent/runs/turn_stopped.h"

namespace qh {

TurnEnd TurnEnd::error(const QString &message, std::optional<Failure> failure) {
    TurnEnd end(Kind::Error, message);
    end._failure = std::move(failure);
    return end;
}

std::optional<TurnEnd> TurnEnd::beforeRound(int round, int maxIterations, bool live, double spent, double maxCredits) {
    // With a maximum of 5, round 5 still runs and round 6 ends the turn. This test comes first, so
    // it wins over a stop or a spent budget.
    if (round > maxIterations)
        return error(QStringLiteral("I worked through %1 rounds without finishing. Tell me what to focus on and I "
                                    "will pick it up from here.")
                         .arg(maxIterations));
    if (!live) return stopped();
    // NaN on either side switches the limit off. Reaching it exactly is enough to end: 2.0 spent
    // of 2.0 stops the turn.
    if (!std::isnan(maxCredits) && !std::isnan(spent) && !(maxCredits > spent))
        return error(LocalAgentLoop::creditLimitMessage(spent, maxCredits));
    return std::nullopt;
}

TurnEnd TurnEnd::noCredits(const InsufficientCreditsException &refusal) {
    const Failure failure = refusal.failure.value_or(
        Failure::of(QStringLiteral("credits"), QStringLiteral("Not enough credits to run the agent.")));
    // A refusal with a blank message is treated like none, and the general text below is used.
    if (refusal.refusal && !refusal.refusal->message.trimmed().isEmpty()) {
        TurnEnd end = error(refusal.refusal->message + QStringLiteral(" Nothing will continue on its own."), failure);
        end._leading.push_back(AgentEvent::creditRefusal(*refusal.refusal));
        return end;
    }
    QString message = QStringLiteral("Not enough credits to run the agent");
    if (refusal.available)
        message += QStringLiteral(" (you have ") + QString::number(*refusal.available) + QStringLiteral(")");
    message += QStringLiteral(
        ", so this turn has stopped. Nothing will continue on its own: top up, then continue the task (or send your "
        "message again) to pick it up from here.");
    return error(message, failure);
}

TurnEnd TurnEnd::modelUnreachable(bool live) {
    if (!live) return stopped();
    return error(QStringLiteral("I couldn't reach the model just now, so this turn stopped. Tell me to retry and I "
                                "will pick it up from here."));
}

std::vector<AgentEvent> TurnEnd::close(LoopRunHost &host, const std::shared_ptr<LoopRun> &run,
                                       const RunContext &context) const {
    // A copy, since close() is const and the ending keeps its own list.
    std::vector<AgentEvent> events = _leading;
    switch (_kind) {
    case Kind::Done:
        events.push_back(AgentEvent::done(_text));
        break;
    // A run that is no longer the host's current one still gets its event but leaves the host's
    // mark alone, so it does not overwrite the state of a newer run.
    case Kind::Stopped:
        // Told to the next turn as the person's own stop.
        if (host.current() == run) host.setCutShort(LoopRunHost::CutShort{true, run->generation, host.request()});
        // A stop that carries text is reported as a finished answer with that text.
        events.push_back(_text.isEmpty() ? AgentEvent::stopped(TurnStopped::word()) : AgentEvent::done(_text));
        break;
    case Kind::Error:
        events.push_back(host.ended(run, context, _text, _failure));
        break;
    }
    return events;
}

} // namespace qh
