#include "features/onboarding/sign_in_routes.h"

#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"

namespace qh {

namespace {

SignInRoutes::Bindings &signInAppBindings() {
    static SignInRoutes::Bindings bindings;
    return bindings;
}

SignInRoutes::Translator &signInTranslator() {
    static SignInRoutes::Translator translator;
    return translator;
}

} // namespace

void SignInRoutes::setTranslator(Translator translator) { signInTranslator() = std::move(translator); }

QString SignInRoutes::translate(const QString &key) {
    const Translator &translator = signInTranslator();
    return translator ? translator(key) : key;
}

void SignInRoutes::setAppBindings(Bindings bindings) { signInAppBindings() = std::move(bindings); }

const SignInRoutes::Bindings &SignInRoutes::appBindings() { return signInAppBindings(); }

void SignInRoutes::replaceAll(const QString &route) {
    platform::fireAndForget(platform::Navigator::instance().replaceAll(route, {}, signInAppBindings()),
                            QStringLiteral("[navigation] ") + route);
}

void SignInRoutes::push(const QString &route) {
    platform::fireAndForget(platform::Navigator::instance().push(route), QStringLiteral("[navigation] ") + route);
}

} // namespace qh
