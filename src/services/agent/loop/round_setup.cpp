#include "services/agent/loop/round_setup.h"
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/loop_messages.h"
#include "services/agent/loop/loop_turn.h"
#include "services/agent/delegation/todo_tree.h"
#include "services/agent/loop/turn_guards.h"
#include "services/device/dispatcher/device_tools.h"

namespace qh {

void RoundSetup::begin(LoopTurn &turn, const QString &personMessage, bool allowProseCompletion) {
    Json &messages = turn.messages();
    LoopRunHost &host = turn.loop.host;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->value("role", std::string()) == "user") {
            host.setRequest(loop_messages::contentOf(*it));
            break;
        }
    }
    turn.condensingRequest = host.request();

    const bool plans = !turn.loop.excludeTools.contains(QStringLiteral("task"));
    if (auto note = host.takeUnfinishedNote(plans ? &turn.loop.tasks : nullptr))
        messages.push_back(loop_messages::system(*note));

    turn.devices = turn.loop.tools->sharedDevices();
    // A sub-agent (no plan of its own) shares its parent's device tools and leaves their run alone.
    if (plans) {
        const bool claimed = DeviceTools::inClaimedTurn(turn.context);
        const QStringList words = turn_guards::personsWordsOf(messages, DeviceTools::claimedTurnAnswer(turn.context),
                                                              turn.context.briefs(), claimed);
        turn.devices->beginRun(previousAnswerOf(messages), claimed ? QString() : personMessage, words);
    }

    turn.activityId = turn.context.activityId();
    if (!turn.activityId) turn.activityId = LocalAgentLoop::activityIdOf(turn.context.conversationId());
    turn.agent = turn.loop.tools->agent(turn.context);
    turn.production = ToolOffering::productionFlag(allowProseCompletion, turn.agent.productionMode);
    turn.offers.emplace(turn.loop.offering, turn.production, turn.agent);
    if (!turn.production) return;
    if (const auto target = turn_guards::explicitEditorTargetForRequest(host.request())) {
        messages.push_back(loop_messages::system(
            QStringLiteral("The request identifies editor ") + target->first + QStringLiteral(" and document ") +
            target->second +
            QStringLiteral(". Reuse that exact document if editing is requested. A document reference alone is not "
                           "permission to edit: honor requests to review, wait or keep content unchanged. Use the "
                           "normal Activity lifecycle and include verified avatar_id, context and parent_activity_id "
                           "when delegating.")));
    }
}

QString RoundSetup::previousAnswerOf(const Json &messages) {
    qsizetype last = -1;
    for (qsizetype i = qsizetype(messages.size()) - 1; i >= 0; --i) {
        if (messages[size_t(i)].value("role", std::string()) == "user") {
            last = i;
            break;
        }
    }
    for (qsizetype i = last - 1; i >= 0; --i) {
        const Json &m = messages[size_t(i)];
        const std::string role = m.value("role", std::string());
        if (role == "user") return {};
        if (role != "assistant") continue;
        const auto it = m.find("content");
        if (it != m.end() && it->is_string()) {
            const QString text = fromStd(it->get<std::string>());
            if (!text.trimmed().isEmpty()) return text;
        }
    }
    return {};
}

} // namespace qh
