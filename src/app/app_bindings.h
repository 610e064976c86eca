#pragma once

namespace qh {
namespace platform {
class Registry;
}

// The registrations every whole-stack navigation brings along. Running it again adds only
// what is missing.
class AppBindings {
public:
    AppBindings() = delete;
    static void dependencies(platform::Registry &registry);
};

} // namespace qh
