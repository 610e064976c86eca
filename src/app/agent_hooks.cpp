#include "app/agent_hooks.h"
#include <memory>
#include "services/agent/account_approval_mode.h"
#include "services/agent/server_intent_check.h"
#include "services/device/intent_check.h"

namespace qh {

void AgentHooks::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The person's own words may cover an action only as the product server judges them.
    IntentCheck::setInstance(std::make_shared<ServerIntentCheck>());
    // The account's approval mode, read through the website, rules over the device file's.
    AccountApprovalMode::instance().install();
}

} // namespace qh
