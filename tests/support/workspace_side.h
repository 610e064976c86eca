#pragma once
#include <memory>
#include "features/onboarding/sign_in_routes.h"
#include "platform/registry/registry.h"

namespace qh::test {

// The application above the sign-in screens, as start-up registers it: its home is the
// desktop workspace, not the phone layout's journal home.
class WorkspaceSide final : public SignInRoutes::AppSide {
public:
    void bind(platform::Registry &) override {}
    QString translate(const QString &key) const override { return key; }
    QString homeScreen() const override { return QStringLiteral("/workspace"); }

    static void install() {
        platform::Registry::instance().put<SignInRoutes::AppSide>(std::make_shared<WorkspaceSide>(), {.permanent = true});
    }
};

} // namespace qh::test
