#include "services/agent/loop/round_model_call.h"
#include <QDebug>
#include "platform/async/cancellation_token.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/loop_turn.h"
#include "services/agent/runs/server_call_context.h"
#include "services/device/dispatcher/device_tools.h"

namespace qh {

QCoro::Task<RoundModelCall::Outcome> RoundModelCall::call(LoopTurn &turn) {
    const LoopTurn::Loop &loop = turn.loop;
    const std::shared_ptr<LoopRun> run = turn.run;
    Outcome outcome;
    outcome.roundToken = platform::CancellationToken::create();
    run->modelCallToken = outcome.roundToken;
    run->modelCallRetrying = false;

    InferenceRequest request;
    QSet<QString> alsoExclude;
    // A model that keeps rewriting its plan is not offered the plan tool for a round.
    if (turn.tally.planOnly >= 2) alsoExclude.insert(QStringLiteral("manage_tasks"));
    outcome.available = turn.offers->available();
    // The round past the limit offers nothing: the model must answer in words.
    const bool offers = turn.round < loop.maxIterations;
    if (offers) {
        const TurnOffers::Round &round = turn.offers->round(alsoExclude);
        request.tools = round.tools;
        outcome.permitted = round.permitted;
    }

    request.messages = turn.messagesView();
    request.model = loop.model;
    request.temperature = turn.production ? 0.2 : 0.7;
    request.activityId = turn.activityId;
    // turn.activityId is the card serverCallContextFor would name: worked out once a turn.
    request.turnRun = ServerCallContext::jobIdOf(turn.activityId.value_or(QString()), turn.context.conversationId(),
                                                 turn.devices->runStamp());
    request.reasoning = !turn.production;
    request.reasoningEffort = loop.reasoningEffort;
    request.requireTool = turn.production && !turn.tally.askEditorMade && offers;
    request.cancel = platform::eitherCancelled(run->cancel, outcome.roundToken);
    request.onRetry = [run] { run->modelCallRetrying = true; };
    if (!turn.production) {
        run->beginModelCall();
        request.onText = [run](const QString &piece) { run->putText(piece); };
        request.onReasoning = [run](const QString &piece) { run->putReasoning(piece); };
    }

    try {
        auto calling = loop.modelCall(std::move(request));
        outcome.reply = co_await calling;
    } catch (const InsufficientCreditsException &e) {
        outcome.end = TurnEnd::noCredits(e);
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        outcome.end = TurnEnd::modelUnreachable(run->isLive());
        if (run->isLive()) qWarning().noquote() << "[agent] model call failed:" << reason;
    }
    if (run->modelCallToken == outcome.roundToken) {
        run->modelCallToken.reset();
        run->modelCallRetrying = false;
    }
    co_return outcome;
}

} // namespace qh
