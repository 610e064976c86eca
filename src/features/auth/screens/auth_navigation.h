#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qh {

// How the sign-in screens lead to each other, on the application's navigator.
class AuthNavigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Whether there is a page beneath the top one to go back to.
    Q_INVOKABLE static bool canGoBack();

    // Each opens its screen over the current page.
    Q_INVOKABLE static void openPhoneNumber();
    Q_INVOKABLE static void openEmailLogin();
    Q_INVOKABLE static void openCreateAccount();
    Q_INVOKABLE static void openForgotPassword();
    // The new-account view's telephone button: the phone screen takes this view's place.
    Q_INVOKABLE static void replaceWithPhoneNumber();
    // Back one page when there is one beneath; otherwise nothing.
    Q_INVOKABLE static void maybePop();
    // The code screen's back button: back when it can, else the phone screen in its place.
    Q_INVOKABLE static void leaveCodeScreen();
};

} // namespace qh
