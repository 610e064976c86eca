#pragma once

namespace qh {

// Gives the companion what lives above it: the agent loop it thinks with.
class AppCompanion {
public:
    AppCompanion() = delete;
    static void install();
};

} // namespace qh
