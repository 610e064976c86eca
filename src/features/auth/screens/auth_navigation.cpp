/*
 * Moves between the sign-in screens by pushing a route through SignInRoutes or by calling the
 * shared Navigator directly. Going back depends on the navigator's depth, read afresh at the
 * moment of the call. The class holds no state of its own, so the page stack alone decides what
 * happens.
 */
#include "features/auth/screens/auth_navigation.h"

#include "features/onboarding/sign_in_routes.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"

namespace qh {

namespace {

void authReplaceTop(const char *route) {
    platform::fireAndForget(platform::Navigator::instance().replace(QString::fromLatin1(route)),
                            QStringLiteral("[navigation] ") + QLatin1String(route));
}

} // namespace

bool AuthNavigation::canGoBack() { return platform::Navigator::instance().depth() > 1; }

void AuthNavigation::openPhoneNumber() { SignInRoutes::push(QString::fromLatin1(SignInRoutes::PhoneNumber)); }

void AuthNavigation::openEmailLogin() { SignInRoutes::push(QString::fromLatin1(SignInRoutes::EmailLogin)); }

void AuthNavigation::openCreateAccount() { SignInRoutes::push(QString::fromLatin1(SignInRoutes::CreateAccount)); }

void AuthNavigation::openForgotPassword() { SignInRoutes::push(QString::fromLatin1(SignInRoutes::ForgotPassword)); }

void AuthNavigation::replaceWithPhoneNumber() { authReplaceTop(SignInRoutes::PhoneNumber); }

void AuthNavigation::maybePop() {
    if (canGoBack()) platform::Navigator::instance().back();
}

void AuthNavigation::leaveCodeScreen() {
    // At depth 1 there is no page to uncover, so the phone screen replaces this one and the person
    // is not left stuck.
    if (canGoBack()) platform::Navigator::instance().back();
    else authReplaceTop(SignInRoutes::PhoneNumber);
}

} // namespace qh
