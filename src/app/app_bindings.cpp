#include "app/app_bindings.h"

#include "features/auth/auth_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/onboarding/view/detail_chat_bot_controller.h"
#include "features/main/controller/home_controller.h"
#include "features/quizandknowledgecard/preferences_controller.h"
#include "platform/registry/registry.h"
#include "repositories/reels_repository.h"

namespace qh {

void AppBindings::dependencies(platform::Registry &registry) {
    registry.lazyPut<AuthController>([] { return std::make_shared<AuthController>(); });
    registry.lazyPut<OnboardingController>([] { return std::make_shared<OnboardingController>(); });
    registry.lazyPut<HomeController>([] { return std::make_shared<HomeController>(); }, {.fenix = true});
    // Lower areas reach the home controller through its port; looking it up builds the controller.
    registry.lazyPut<HomeControllerPort>([] { return platform::Registry::instance().find<HomeController>(); }, {.fenix = true});
    registry.lazyPut<PreferencesController>([] { return std::make_shared<PreferencesController>(); });
    registry.lazyPut<DetailChatBotController>([] { return std::make_shared<DetailChatBotController>(); });
    if (!registry.isRegistered<ReelsRepository>())
        registry.put(std::make_shared<ReelsRepository>(), {.permanent = true});
}

} // namespace qh
