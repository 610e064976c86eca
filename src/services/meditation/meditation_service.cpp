#include "services/meditation/meditation_service.h"

#include "platform/registry/registry.h"

namespace qh {

std::shared_ptr<MeditationService> MeditationService::ensureRegistered() {
    auto &registry = platform::Registry::instance();
    if (auto existing = registry.tryFind<MeditationService>()) {
        existing->init();
        return existing;
    }
    auto made = registry.put(std::make_shared<MeditationService>(), {.permanent = true});
    made->init();
    return made;
}

} // namespace qh
