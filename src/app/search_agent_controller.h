#pragma once

namespace qh {

// The agent chat controller. Start-up registers one permanently; sign-out removes it.
class SearchAgentController {
public:
    SearchAgentController() = default;
};

} // namespace qh
