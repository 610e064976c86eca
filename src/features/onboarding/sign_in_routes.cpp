/*
 * Gives the sign-in and onboarding screens their navigation and the few things they need from the
 * application. The AppSide is looked up in the registry at each call, so one registered later is
 * picked up, and each lookup has a fallback when there is none.
 */
#include "features/onboarding/sign_in_routes.h"

#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"

namespace qh {

QString SignInRoutes::translate(const QString &key) {
    const auto side = platform::Registry::instance().tryFind<AppSide>();
    return side ? side->translate(key) : key;
}

QString SignInRoutes::appHome() {
    const auto side = platform::Registry::instance().tryFind<AppSide>();
    return side ? side->homeScreen() : QString::fromLatin1(JournalHome);
}

SignInRoutes::Bindings SignInRoutes::appBindings() {
    const auto side = platform::Registry::instance().tryFind<AppSide>();
    if (!side) return {};
    // The side is captured by value, so the bindings run on the one found now, even if the
    // navigation calls them later.
    return [side](platform::Registry &registry) { side->bind(registry); };
}

void SignInRoutes::replaceAll(const QString &route) {
    platform::fireAndForget(platform::Navigator::instance().replaceAll(route, {}, appBindings()),
                            QStringLiteral("[navigation] ") + route);
}

void SignInRoutes::push(const QString &route) {
    platform::fireAndForget(platform::Navigator::instance().push(route), QStringLiteral("[navigation] ") + route);
}

} // namespace qh
