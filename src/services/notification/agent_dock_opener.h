#pragma once

namespace qh {

// Opens the agent on the desktop when no shell destination takes it (the dock, or the full
// window when it is showing). The desktop's agent controller registers itself as one in
// platform::Registry when it is registered; without one there is no agent to open.
class AgentDockOpener {
public:
    virtual ~AgentDockOpener() = default;
    // Started and not awaited.
    virtual void openAgent() = 0;
};

} // namespace qh
