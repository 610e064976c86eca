/*
 * Passes the key straight to SignInRoutes::translate and returns its answer.
 */
#include "features/auth/kit/sign_in_text.h"

#include "features/onboarding/sign_in_routes.h"

namespace qh {

QString SignInText::of(const QString &key) { return SignInRoutes::translate(key); }

} // namespace qh
