#include "services/device/dispatcher/agents_seen.h"

#include "platform/registry/registry.h"

namespace qh {

std::shared_ptr<AgentsSeen> AgentsSeen::registered() { return platform::Registry::instance().tryFind<AgentsSeen>(); }

} // namespace qh
