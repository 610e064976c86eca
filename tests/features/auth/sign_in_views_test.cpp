/*
 * Loads the real sign-in QML views into a window and works them with clicks, keys and changes on
 * the controller. The fixture owns one controller, one theme and one navigator. A test loads a
 * view over that controller, acts on items found by object name, and reads the result from the
 * items, the controller, the toast or the page stack. Views loaded together share the controller,
 * so what is typed in one shows in the other. Events have to be drained after input before the
 * outcome is read.
 */
#include <gtest/gtest.h>
#include <QAccessible>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/app_routes.h"
#include "features/auth/auth_controller.h"
#include "features/onboarding/sign_in_routes.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/theme/app_theme_service.h"

using namespace qh;
using namespace qh::test;

namespace {

// A sign-in view over its own controller, in a window of desktop size, with the theme set.
class SignInViewsTest : public ::testing::Test {
protected:
    SignInViewsTest() : navigator(platform::Registry::instance()) {
        navigator.setRoutes(AppRoutes::allPages());
        platform::Navigator::setInstance(&navigator);
        // A theme service registered earlier is taken out first, so the views find this fixture's
        // own theme under that type.
        platform::Registry::instance().remove<AppThemeService>({}, true);
        platform::Registry::instance().put(theme);
        // Comes after the theme is registered. The tests start in light mode unless they choose
        // otherwise.
        setLight(true);
    }
    ~SignInViewsTest() override {
        // The theme and the other registered objects go first, then the events they left are
        // delivered while the navigator is still installed. Resetting the pointer earlier would
        // leave that late work without a navigator.
        platform::Registry::instance().remove<AppThemeService>({}, true);
        platform::Registry::instance().clear();
        drainEvents();
        platform::Navigator::setInstance(nullptr);
    }
    void setLight(bool light) {
        // Runs the change to its end and then delivers the events, so a test may read colours
        // straight after the call.
        runTask(theme->setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        drainEvents();
    }
    // Loads a view with the fixture's controller added to the properties given, and returns its
    // root, or null if the view did not load as an item. Callers assert the result and print the
    // harness errors. Window and root are both sized, and two frames are awaited so that the
    // layout has taken the new size.
    QQuickItem *load(QmlHarness &h, const QString &view, QVariantMap extra = {}) {
        extra.insert("controller", QVariant::fromValue<QObject *>(controller.get()));
        auto *root = qobject_cast<QQuickItem *>(h.load(view, extra));
        if (!root) return nullptr;
        h.window()->resize(900, 820);
        root->setSize(QSizeF(900, 820));
        h.waitForFrames(2);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
        return root;
    }
    // False for an item that does not exist as well as for a hidden one. isVisible() also takes in
    // the parents, so an item inside a hidden panel counts as not shown.
    static bool shown(QmlHarness &h, const char *name) {
        auto *item = h.find<QQuickItem>(name);
        return item && item->isVisible();
    }

    // The store is declared before the theme because members are built in order of declaration and
    // the theme is made from it; it is also destroyed after the fixture's own hold on the theme.
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    std::shared_ptr<AppThemeService> theme = std::make_shared<AppThemeService>(box);
    platform::Navigator navigator;
    std::shared_ptr<AuthController> controller = std::make_shared<AuthController>();
};

TEST_F(SignInViewsTest, TheLiveCheckMarkFollowsTheTypedAddress) {
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/auth/screens/LoginView.qml")) << h.errors().join('\n').toStdString();
    EXPECT_FALSE(shown(h, "emailValidMark"));
    // A domain without a dot is not yet an address. The trailing space tried further down makes a
    // valid one invalid again, so the text is judged as typed, without trimming.
    controller->setEmail("ada@example");
    EXPECT_FALSE(shown(h, "emailValidMark"));
    controller->setEmail("ada@example.com");
    EXPECT_TRUE(shown(h, "emailValidMark")) << "the keystroke that makes it valid shows the mark";
    controller->setEmail("ada@example.com ");
    EXPECT_FALSE(shown(h, "emailValidMark"));
}

TEST_F(SignInViewsTest, TheResetViewShowsItsMarkAlwaysAndKeepsTheTypedAddress) {
    // Set before the view is loaded, so the field has to take its first text from the controller
    // and not from a later change signal.
    controller->setEmail("ada@example.com");
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/auth/screens/ForgotPasswordView.qml")) << h.errors().join('\n').toStdString();
    auto *input = h.find<QQuickItem>("appInputText");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->property("text").toString(), "ada@example.com");
    controller->setEmail("");
    EXPECT_TRUE(shown(h, "emailValidMark")) << "shown even while the field is empty";
}

TEST_F(SignInViewsTest, PasswordVisibilityAndFieldsAreSharedBetweenViews) {
    QmlHarness login;
    QmlHarness create;
    ASSERT_TRUE(load(login, "features/auth/screens/LoginView.qml")) << login.errors().join('\n').toStdString();
    ASSERT_TRUE(load(create, "features/auth/screens/CreateAccountView.qml")) << create.errors().join('\n').toStdString();
    // The text input inside a view's password field.
    const auto input = [](QmlHarness &h) -> QQuickItem * {
        // The view is told apart by its root name. The search starts at the password field because
        // the e-mail field has an input of the same name, "appInputText".
        auto *field = h.find<QQuickItem>(h.find<QObject>("loginView") ? "loginPasswordField" : "createPasswordField");
        if (!field) return nullptr;
        for (QQuickItem *child : field->findChildren<QQuickItem *>())
            if (child->objectName() == "appInputText") return child;
        return nullptr;
    };
    ASSERT_TRUE(input(login));
    ASSERT_TRUE(input(create));
    const auto echoOf = [&](QmlHarness &h) { return input(h)->property("echoMode").toInt(); };
    // The numbers are the echo modes of Qt Quick's TextInput: 2 is Password, 0 is Normal.
    EXPECT_EQ(echoOf(login), 2) << "obscured at first";
    auto *eye = login.find<QQuickItem>("passwordEye");
    ASSERT_TRUE(eye);
    // Clicked in the login view alone; the new-account view follows through the controller's
    // shared visibility flag.
    clickItem(eye);
    drainEvents();
    EXPECT_TRUE(controller->isPasswordVisible());
    EXPECT_EQ(echoOf(login), 0);
    EXPECT_EQ(echoOf(create), 0) << "the other credential view shows it in clear too";

    controller->setPassword("secret12");
    for (QmlHarness *h : {&login, &create}) EXPECT_EQ(input(*h)->property("text").toString(), "secret12");
}

TEST_F(SignInViewsTest, TheSignInButtonChecksTheAddressBeforeThePassword) {
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/auth/screens/LoginView.qml")) << h.errors().join('\n').toStdString();
    auto *button = h.find<QQuickItem>("loginButton");
    ASSERT_TRUE(button);
    // The address is still empty, so both fields are wrong at this point and the message shown
    // tells which is checked first.
    controller->setPassword("short");
    clickItem(button);
    drainEvents();
    ASSERT_TRUE(navigator.snackbar().showing());
    EXPECT_EQ(navigator.snackbar().current().text, SignInRoutes::translate("please_enter_a_valid_email")) << "only the e-mail message";
    // With the address valid, the same five-letter password is now what stops the form.
    controller->setEmail("ada@example.com");
    clickItem(button);
    drainEvents();
    EXPECT_EQ(navigator.snackbar().current().text, SignInRoutes::translate("password_must_contain_more_than_7_characters"));
    EXPECT_EQ(navigator.modals().count(), 0) << "nothing was sent";
}

TEST_F(SignInViewsTest, TheNewAccountViewHasNoBackButtonAsTheOnlyPage) {
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/auth/screens/CreateAccountView.qml")) << h.errors().join('\n').toStdString();
    // The navigator holds no page in this test, so there is nothing to go back to.
    EXPECT_FALSE(shown(h, "createAccountBack"));
    EXPECT_TRUE(shown(h, "createBrowserButton"));
    EXPECT_TRUE(shown(h, "createPhoneButton"));
    EXPECT_TRUE(shown(h, "createSignInLink"));
}

TEST_F(SignInViewsTest, TheBackdropFollowsTheBrightness) {
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/auth/screens/CreateAccountView.qml")) << h.errors().join('\n').toStdString();
    EXPECT_FALSE(shown(h, "authBackdropPicture"));
    // The item is looked up once and read again after the switch, which shows that a loaded view
    // changes colour without being loaded anew.
    auto *title = h.find<QObject>("createAccountTitle");
    EXPECT_EQ(title->property("color").value<QColor>().rgba(), 0xFF1A1A2Eu);
    setLight(false);
    EXPECT_TRUE(shown(h, "authBackdropPicture")) << "the picture under its veil";
    EXPECT_EQ(title->property("color").value<QColor>().rgba(), 0xFFFFFFFFu);
}

TEST_F(SignInViewsTest, ThePhoneScreenHandsTheWholeNumberToTheControllerAndSpinsWhileSending) {
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/auth/screens/PhoneNumberEnterScreen.qml")) << h.errors().join('\n').toStdString();
    auto *input = h.find<QQuickItem>("phoneNumberInput");
    ASSERT_TRUE(input);
    // The country offered at first depends on the locale, so the dialling code is read from the
    // button, as the text after the first plus: "+44" gives "44". The expected number below is
    // built from it.
    const QString dial = h.find<QObject>("countryPickerButton")->property("text").toString().section('+', 1);
    input->forceActiveFocus();
    // Typed character by character through the window, as from a keyboard, including the space
    // that the form has to drop.
    for (const QChar c : QStringLiteral("555 0199")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(h.window(), &press);
    }
    drainEvents();
    EXPECT_EQ(controller->phone(), "+" + dial + "5550199") << "no spaces, the dialling code in front";
    EXPECT_FALSE(shown(h, "sendCodeSpinner"));
    // A number too short is refused: Return on "Send code" leaves the keyboard in the number.
    controller->setPhone("+1555");
    QQuickItem *send = nullptr;
    // The named item is a wrapper; the part that takes the keyboard is the direct child that can
    // be reached by Tab.
    for (QQuickItem *child : h.find<QQuickItem>("sendCodeButton")->childItems())
        if (child->activeFocusOnTab()) send = child;
    ASSERT_TRUE(send);
    send->forceActiveFocus(Qt::TabFocusReason);
    keyClick(h.window(), Qt::Key_Return);
    drainEvents();
    EXPECT_TRUE(input->hasActiveFocus()) << "the keyboard is on "
        << (h.window()->activeFocusItem() ? h.window()->activeFocusItem()->objectName().toStdString() : "nothing");
    controller->setPhone("+15550109999");
    // Submitted straight on the controller: the spinner must follow its loading state, whichever
    // way the send began.
    controller->submitPhoneNumber();
    drainEvents();
    EXPECT_TRUE(shown(h, "sendCodeSpinner"));
    h.waitForFrames(1);
    // Destroying the root is how the test closes the screen. The controller belongs to the fixture
    // and lives on, so its loading state can still be read.
    delete h.root();
    EXPECT_FALSE(controller->isLoading()) << "closing the screen clears the spinner state";
}

TEST_F(SignInViewsTest, ATapOnEmptySpaceClearsTheKeyboardFocus) {
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/auth/screens/LoginView.qml")) << h.errors().join('\n').toStdString();
    QQuickItem *input = nullptr;
    for (QQuickItem *child : h.find<QQuickItem>("loginEmailField")->findChildren<QQuickItem *>())
        if (child->objectName() == "appInputText") input = child;
    ASSERT_TRUE(input);
    // The focus is gained by a click first, which shows that the handler for empty space does not
    // swallow clicks meant for a control.
    clickItem(input);
    drainEvents();
    ASSERT_TRUE(input->hasActiveFocus()) << "a tap on a control works as usual";
    // Near the left edge of the 900 px wide window, beside the form.
    click(h.window(), QPoint(30, 400));
    drainEvents();
    EXPECT_FALSE(input->hasActiveFocus());
}

TEST_F(SignInViewsTest, MoreSignInOptionsOpensThePhoneScreenOverTheWelcomeScreen) {
    // The view below is loaded by the harness and is not a page of the navigator, so the welcome
    // page is put on the stack by hand. Without it the phone screen would be the only page and the
    // depth 1.
    navigator.replaceAll("/welcome-login");
    drainEvents();
    QmlHarness h;
    ASSERT_TRUE(load(h, "features/auth/screens/WelcomeLoginScreen.qml", {{"tagline", "Hello"}})) << h.errors().join('\n').toStdString();
    clickItem(h.find<QQuickItem>("moreSignInOptions"));
    drainEvents();
    ASSERT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.top()->name, "/phone-number");
    EXPECT_TRUE(navigator.back()) << "its back navigation returns to the welcome screen";
    EXPECT_EQ(navigator.top()->name, "/welcome-login");
}

// At 1000×700 the toast band (96 px up from the bottom, about 60 high) leaves the way in uncovered.
TEST_F(SignInViewsTest, TheWayInStaysClearOfAToast) {
    QmlHarness h;
    QQuickItem *root = load(h, "features/auth/screens/WelcomeLoginScreen.qml", {{"tagline", "Hello"}});
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    // Replaces the 900 × 820 that load() sets; the lower window is the tighter case, so the layout
    // needs two more frames before positions are read.
    h.window()->resize(1000, 700);
    root->setSize(QSizeF(1000, 700));
    h.waitForFrames(2);
    // 700 - 96 - 60 puts the upper edge of the toast at 544.
    const double toastTop = 700 - 96 - 60;
    for (const char *name : {"browserSignInButton", "moreSignInOptions"}) {
        auto *item = h.find<QQuickItem>(name);
        ASSERT_TRUE(item) << name;
        // Maps the item's lower edge into the window. y grows downwards, so a value of at most 544
        // lies above the toast.
        EXPECT_LE(item->mapToScene(QPointF(0, item->height())).y(), toastTop) << name;
    }
}

TEST_F(SignInViewsTest, TheServerChoiceOpensByKeyboardInLightAndDarkAndStaysClearOfAToast) {
    for (const bool light : {true, false}) {
        setLight(light);
        // A new harness for each brightness, so the panel starts closed again in the second round.
        QmlHarness h;
        QQuickItem *root = load(h, "features/auth/screens/WelcomeLoginScreen.qml", {{"tagline", "Hello"}});
        ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
        h.window()->resize(1000, 700);
        root->setSize(QSizeF(1000, 700));
        h.waitForFrames(2);
        auto *choice = h.find<QQuickItem>("useOtherServerButton");
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->property("text").toString(), "Use a server on another computer");
        EXPECT_LE(choice->mapToScene(QPointF(0, choice->height())).y(), 700 - 96 - 60) << "clear of the toast band";
        EXPECT_FALSE(shown(h, "serverChoicePanel"));
        choice->forceActiveFocus();
        // Press and release are both sent, as a real key stroke would; a control that acts on the
        // release would not react to the press alone.
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(h.window(), &key);
        }
        h.waitForFrames(2);
        EXPECT_TRUE(shown(h, "serverChoicePanel"));
        // Read as a check box, it is drawn as one, ticked while the panel shows.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(choice);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role(), QAccessible::CheckBox);
        EXPECT_TRUE(node->state().checked);
        QStringList glyphs;
        // Collects the "name" property of the visible items inside the control. Comparing with a
        // list of one also rules out a second icon drawn beside the tick.
        for (QQuickItem *item : choice->findChildren<QQuickItem *>())
            if (item->isVisible() && !item->property("name").toString().isEmpty()) glyphs << item->property("name").toString();
        EXPECT_EQ(glyphs, QStringList{"check_box"});
        auto *field = h.find<QQuickItem>("serverAddressField");
        ASSERT_TRUE(field);
        EXPECT_TRUE(field->hasActiveFocus()) << "the address is typed at once";
        EXPECT_FALSE(shown(h, "useThisComputerButton")) << "nothing chosen yet: this computer already";
    }
}

TEST_F(SignInViewsTest, TheCodeScreenNamesTheNumber) {
    QmlHarness h;
    // Both values are passed in as properties, so the screen can be tested without a code having
    // been sent.
    ASSERT_TRUE(load(h, "features/auth/screens/PhoneOTPScreen.qml", {{"verificationId", "v1"}, {"phoneNumber", "+447911123456"}}))
        << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find<QObject>("otpSentTo")->property("text").toString(), "Code sent to +447911123456");
    EXPECT_TRUE(shown(h, "otpBackButton"));
    EXPECT_TRUE(shown(h, "otpSignInLink"));
}

} // namespace

// Return in the password field sends the form as the button does (the keyboard's way through).
TEST_F(SignInViewsTest, ReturnInThePasswordFieldSendsTheForm) {
    for (const char *view : {"features/auth/screens/LoginView.qml", "features/auth/screens/CreateAccountView.qml"}) {
        QmlHarness h;
        ASSERT_TRUE(load(h, view)) << h.errors().join('\n').toStdString();
        auto *field = h.find<QQuickItem>(h.find<QObject>("loginView") ? "loginPasswordField" : "createPasswordField");
        ASSERT_TRUE(field) << view;
        QQuickItem *input = nullptr;
        for (QQuickItem *child : field->findChildren<QQuickItem *>())
            if (child->objectName() == "appInputText") input = child;
        ASSERT_TRUE(input) << view;
        // An invalid address makes the attempt visible without sending anything: the form gets as
        // far as the address check and raises its toast.
        controller->setEmail("not an address");
        input->forceActiveFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(input->window(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(input->window(), &release);
        drainEvents();
        ASSERT_TRUE(navigator.snackbar().showing()) << view;
        EXPECT_EQ(navigator.snackbar().current().text, SignInRoutes::translate("please_enter_a_valid_email")) << view;
        // The toast is shared by both views, so it is removed here; otherwise the second round
        // could pass on the message left by the first.
        navigator.snackbar().dismiss();
    }
}


namespace {

// Every sign-in page is titled by a heading a screen reader can jump to.
TEST_F(SignInViewsTest, EachSignInPageHasAHeading) {
    const struct { const char *view; QVariantMap extra; } pages[] = {
        {"LoginView.qml", {}},
        {"CreateAccountView.qml", {}},
        {"ForgotPasswordView.qml", {}},
        {"PhoneNumberEnterScreen.qml", {}},
        {"PhoneOTPScreen.qml", {{"verificationId", "v1"}, {"phoneNumber", "+447911123456"}}},
        {"WelcomeLoginScreen.qml", {{"tagline", "Hello"}}},
    };
    for (const auto &page : pages) {
        // Adds the view's file name to failures raised in this round, which the shared
        // expectations would not tell by themselves.
        SCOPED_TRACE(page.view);
        QmlHarness h;
        QQuickItem *root = load(h, QStringLiteral("features/auth/screens/") + page.view, page.extra);
        ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
        QStringList headings;
        // A std::function, because the lambda calls itself by name. It walks childItems(), the
        // visual tree, from the root down.
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *at) {
            // An item without accessibility information gives a null interface and is passed over,
            // but its children are still visited. A heading counts when it is visible and has a
            // name to read out.
            if (QAccessibleInterface *n = QAccessible::queryAccessibleInterface(at);
                n && at->isVisible() && n->role() == QAccessible::Heading && !n->text(QAccessible::Name).isEmpty())
                headings << n->text(QAccessible::Name);
            for (QQuickItem *child : at->childItems()) visit(child);
        };
        visit(root);
        EXPECT_FALSE(headings.isEmpty());
    }
}

} // namespace
