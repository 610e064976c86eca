#pragma once

namespace qh {

// The sign-in controller, registered lazily by the application's bindings.
// Still to come: the whole sign-in controller.
class AuthController {
public:
    AuthController() = default;
};

} // namespace qh
