#pragma once
#include <memory>

namespace qh {

// The meditation service: one permanent registry entry, initialised again whenever start-up
// asks for it.
// Still to come: generation and replay, the audio cache and the meditation screen's data.
class MeditationService {
public:
    MeditationService() = default;

    // The registered service (initialised again), or a new one registered permanently and
    // initialised.
    static std::shared_ptr<MeditationService> ensureRegistered();

    void init() { ++_initCount; }
    int initCount() const { return _initCount; }

private:
    int _initCount = 0;
};

} // namespace qh
