#include "app/agent_hooks.h"
#include <memory>
#include "services/agent/account_approval_mode.h"
#include "services/agent/agent_registry.h"
#include "services/agent/server_intent_check.h"
#include "services/device/browser_approval_service.h"
#include "services/device/intent_check.h"
#include "services/device/user_ping.h"

namespace qh {

void AgentHooks::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The person's own words may cover an action only as the product server judges them.
    IntentCheck::setInstance(std::make_shared<ServerIntentCheck>());
    // The account's approval mode, read through the website, rules over the device file's.
    AccountApprovalMode::instance().install();
    // Cards and pings name the agent that asks.
    BrowserApprovalService::setActiveAgentReader([]() -> std::optional<BrowserApprovalService::AgentSeen> {
        const std::optional<AgentProfile> active = AgentRegistry::instance().active();
        if (!active) return std::nullopt;
        return BrowserApprovalService::AgentSeen{active->id, active->name};
    });
    UserPing::setPrimaryAgentReader([]() -> std::optional<QString> {
        const auto &primary = AgentRegistry::instance().primaryProfile();
        return primary ? std::optional(primary->id) : std::nullopt;
    });
}

} // namespace qh
