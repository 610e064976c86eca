#include "app/agent_hooks.h"
#include <memory>
#include "services/agent/server_intent_check.h"
#include "services/device/intent_check.h"

namespace qh {

void AgentHooks::install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The person's own words may cover an action only as the product server judges them.
    IntentCheck::setInstance(std::make_shared<ServerIntentCheck>());
}

} // namespace qh
