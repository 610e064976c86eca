#include "app/app_bindings.h"

#include "app/auth_controller.h"
#include "app/onboarding_controller.h"
#include "app/detail_chat_bot_controller.h"
#include "app/home_controller.h"
#include "app/preferences_controller.h"
#include "platform/registry/registry.h"
#include "app/reels_repository.h"

namespace qh {

void AppBindings::dependencies(platform::Registry &registry) {
    registry.lazyPut<AuthController>([] { return std::make_shared<AuthController>(); });
    registry.lazyPut<OnboardingController>([] { return std::make_shared<OnboardingController>(); });
    registry.lazyPut<HomeController>([] { return std::make_shared<HomeController>(); }, {.fenix = true});
    registry.lazyPut<PreferencesController>([] { return std::make_shared<PreferencesController>(); });
    registry.lazyPut<DetailChatBotController>([] { return std::make_shared<DetailChatBotController>(); });
    if (!registry.isRegistered<ReelsRepository>())
        registry.put(std::make_shared<ReelsRepository>(), {.permanent = true});
}

} // namespace qh
