#pragma once

namespace qh {

// The agent chat controller. Start-up registers one permanently; sign-out removes it.
// Still to come: the whole agent chat controller (sending, streaming, steering, holding, stopping and resuming turns).
class SearchAgentController {
public:
    SearchAgentController() = default;
};

} // namespace qh
