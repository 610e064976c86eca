/*
 * Forwards a chat action with its thread id, optional query and optional message count, unchanged,
 * to UserActivityService from one place.
 */
#include "features/agent_chat/controller/search_agent_controller.h"
#include "services/activity/user_activity_service.h"

namespace qh {

void SearchAgentController::_trackChatUsage(const QString &action, const QString &threadId,
                                            const std::optional<QString> &query, std::optional<int> messageCount) {
    UserActivityService::trackAgentChatUsage(action, threadId, query, messageCount);
}

} // namespace qh
