#pragma once

namespace qh {

// The detail chat controller, registered lazily by the application's bindings.
class DetailChatBotController {
public:
    DetailChatBotController() = default;
};

} // namespace qh
