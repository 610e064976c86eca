/*
 * Renders the credential views, the phone screen and the code screen to gallery pictures through
 * one shared controller that already holds an address and a password. Nothing is asserted about
 * the looks.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "features/auth/auth_controller.h"
#include "gallery.h"
#include "platform/registry/navigator.h"
#include "qml_harness.h"

using namespace qh;

namespace {

// The sign-in views in both brightnesses, with something typed, for a look by eye.
TEST(SignInGallery, TheCredentialAndPhoneViews) {
    platform::Navigator navigator(platform::Registry::instance());
    // The instance pointer refers to a local object, so it is set back to null at the end of the
    // test, before the navigator goes out of scope.
    platform::Navigator::setInstance(&navigator);
    auto controller = std::make_shared<AuthController>();
    controller->setEmail("ada@example.com");
    controller->setPassword("correct horse");
    // The views get a raw pointer; the shared pointer above keeps the controller alive through all
    // the renderings.
    const QVariantMap props{{"controller", QVariant::fromValue<QObject *>(controller.get())}};
    const QList<std::pair<QString, QString>> views{
        {"features/auth/screens/LoginView.qml", "sign-in-email"},
        {"features/auth/screens/ForgotPasswordView.qml", "sign-in-reset"},
        {"features/auth/screens/CreateAccountView.qml", "sign-in-new-account"},
        {"features/auth/screens/PhoneNumberEnterScreen.qml", "sign-in-phone"},
    };
    // The views fill the window they are given; the gallery's is desktop sized.
    const auto sized = [](test::QmlHarness &h) {
        h.window()->resize(1000, 760);
        qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(1000, 760));
    };
    for (const auto &[view, name] : views) test::renderGalleryBoth(view, name, props, sized);
    // A copy of the common properties, extended with the two values that are passed to the code
    // screen alone.
    QVariantMap code = props;
    code.insert("verificationId", "v1");
    code.insert("phoneNumber", "+447911123456");
    test::renderGalleryBoth("features/auth/screens/PhoneOTPScreen.qml", "sign-in-code", code, sized);
    platform::Navigator::setInstance(nullptr);
}

} // namespace
