#pragma once

namespace qh {

// The detail chat controller, registered lazily by the application's bindings.
// Still to come: the whole analysis detail chat controller.
class DetailChatBotController {
public:
    DetailChatBotController() = default;
};

} // namespace qh
