#include "services/agent/loop/round_steering.h"
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/loop/loop_messages.h"
#include "services/agent/loop/loop_turn.h"
#include "services/agent/runs/server_call_context.h"
#include "services/agent/loop/turn_endings.h"
#include "services/agent/runs/typed_stop.h"
#include "services/device/dispatcher/device_tools.h"

namespace qh {

RoundSteering::Taken RoundSteering::take(LoopTurn &turn) {
    Taken taken;
    if (turn.run->steerQueue.isEmpty()) return taken;
    const QStringList steers = turn.run->steerQueue;
    turn.run->steerQueue.clear();
    for (const QString &s : steers) {
        if (isPlainStop(s)) {
            taken.stopWord = s;
            return taken;
        }
    }
    const QString joined = steers.join(QLatin1Char('\n'));
    LoopRunHost &host = turn.loop.host;
    host.setRequest(host.request() + QStringLiteral("\nUser correction: ") + joined);
    turn.devices->setPersonsMessages(turn.devices->personsMessages() + QStringList{joined});
    turn.messages().push_back(loop_messages::user(
        QStringLiteral("[The user sent this WHILE you were working — it is newer than everything above and "
                       "overrides it where they conflict]\n") +
        joined));
    taken.step.events.push_back(AgentEvent::steer(joined));
    return taken;
}

QCoro::Task<TurnEnd> RoundSteering::stopFor(LoopTurn &turn, QString stopWord) {
    Json arguments{{"action", "stop"}};
    const QString activity = serverCallContextFor(*turn.devices, turn.context).activityId();
    if (activity.startsWith(QStringLiteral("lp_"))) arguments["activity_id"] = toStd(activity);
    arguments["detail"] = toStd(typedStopReason(stopWord));
    QString words;
    try {
        Json said;
        if (typedStopTool()) {
            auto stopping = typedStopTool()(turn.context, turn.devices.get(), QStringLiteral("activity_run"), arguments);
            said = co_await stopping;
        } else {
            auto stopping = turn.loop.tools->runLocalTool(turn.context, QStringLiteral("activity_run"), arguments, {});
            said = co_await stopping;
        }
        words = turn_endings::stopSayOf(said).value_or(QString());
    } catch (...) {
        words.clear();
    }
    co_return TurnEnd::stopped(words);
}

} // namespace qh
