#pragma once

namespace qh {

// Puts the agent layer's own services behind the hooks the device layer calls (the device
// layer cannot reach the agent layer itself).
class AgentHooks {
public:
    AgentHooks() = delete;
    static void install();
};

} // namespace qh
