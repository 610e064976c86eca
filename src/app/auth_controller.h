#pragma once

namespace qh {

// The sign-in controller, registered lazily by the application's bindings.
class AuthController {
public:
    AuthController() = default;
};

} // namespace qh
