/*
 * Exercises linking an e-mail address and password to a browser sign-in, then changing that
 * password. Most tests sign in as one prepared user, drive the settings controller directly or
 * through its QML page, and check the result in up to three places: the controller's properties,
 * the account on the auth side and the user's cloud document. Submitting returns before the link
 * is done, so these checks come after a wait. Whether mail is delivered is a process-wide switch
 * that decides if a linked account goes on to a verify step or straight to no section at all.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include "features/auth/auth_controller.h"
#include "features/settings/account_settings_controller.h"
#include "gallery.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

// A person who signed in through the browser (no e-mail address) links one from the account page.
class AccountEmailLink : public SignedInCloudTest {
protected:
    // The document is written before the sign-in, so the user already has a role when the session
    // starts. It holds no e-mail fields, so the ones read later were put there by the code under
    // test.
    AccountEmailLink() {
        admin.set("users/u1", platform::cloud::CloudMap::fromJson({{"role", "user"}}));
        signIn("u1");
    }
    // Reads the account afresh from the auth side on each call, so it shows what was really saved
    // and not what the page believes.
    std::optional<platform::cloud::CloudUser> stored() { return authAdmin.user("u1"); }
    // Submits and waits for an outcome. Being idle is not enough, since that is also the state
    // before a link: either the section must have left "add" or an error must be shown. A failed
    // ASSERT returns from this helper only, so the calling test carries on with its own checks.
    void linkAndWait(AccountSettingsController &page) {
        page.submitEmailLink();
        ASSERT_TRUE(waitUntil([&] { return !page.isLinkingEmail() && (page.emailSection() != "add" || !page.linkEmailError().isEmpty()); }));
        settle();
    }
};

// Where mail is delivered (tests play the person opening it).
struct MailDelivered {
    // The flag is static and so outlives a test. The destructor puts it back even when an ASSERT
    // ends the test early. It sets false rather than the earlier value, so an inner instance would
    // switch mail off for an outer one.
    MailDelivered() { platform::cloud::CloudAuth::setDeliversMail(true); }
    ~MailDelivered() { platform::cloud::CloudAuth::setDeliversMail(false); }
};

TEST_F(AccountEmailLink, TheFormLinksATrimmedAddressThenTheVerifySectionTakesItsPlace) {
    // Declared before the page, so mail is already on when the controller is built and stays on
    // until it is gone.
    MailDelivered delivered;
    AccountSettingsController page;
    EXPECT_EQ(page.emailSection(), "add");
    EXPECT_EQ(page.emailStatus(), "N/A");
    page.openEmailLinkForm();
    EXPECT_TRUE(page.showEmailLinkForm());

    // Empty fields: the controller is not asked.
    page.setLinkEmail("   ");
    // The password is valid here, so the refusal comes from the address alone: three spaces trim
    // to nothing and count as empty.
    page.setLinkPassword("secret-pass");
    page.submitEmailLink();
    // Gives a wrongly started link time to finish, otherwise the check for no stored address could
    // pass too early.
    settle();
    EXPECT_EQ(page.linkEmailError(), AccountSettingsController::FillBoth);
    EXPECT_FALSE(stored()->email.has_value());

    page.setLinkEmail("  ann@example.com ");
    linkAndWait(page);
    EXPECT_EQ(page.linkEmailError(), "");
    EXPECT_EQ(stored()->email.value_or(QString()), "ann@example.com");
    EXPECT_FALSE(page.showEmailLinkForm());
    EXPECT_EQ(page.linkEmail(), "");
    EXPECT_EQ(page.linkPassword(), "") << "the password does not linger on the page";
    EXPECT_EQ(page.emailSection(), "verify");
    EXPECT_EQ(page.emailStatus(), "Not Verified");
    EXPECT_EQ(page.loginMethod(), "Email & Password");
    // The address lives in two places, the auth account and the user document. Both are checked
    // because a link must keep them in step.
    const auto doc = admin.read("users/u1");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("email").toString(), "ann@example.com");
    EXPECT_EQ(doc->value("emailVerified").toBool(), false);

    // Not confirmed yet: the reminder, nothing changes.
    QStringList toasts;
    QObject::connect(&page, &AccountSettingsController::toast, [&](const QString &text) { toasts << text; });
    // The result says whether the address is confirmed. While it is not, the answer is false plus
    // one toast, and the section stays.
    EXPECT_FALSE(runTask(page._confirmVerified()));
    EXPECT_EQ(toasts, QStringList{"Email not yet verified. Please check your inbox."});
    EXPECT_EQ(page.emailSection(), "verify");

    // The person opened the mail's link: the section goes and the status row reads Verified.
    authAdmin.setEmailVerified("u1", true);
    // The flag was changed on the server side only, so the page learns of it through this call,
    // which also carries it into the user document.
    EXPECT_TRUE(runTask(page._confirmVerified()));
    settle();
    EXPECT_EQ(page.emailSection(), "none");
    EXPECT_EQ(page.emailStatus(), "Verified");
    EXPECT_EQ(admin.read("users/u1")->value("emailVerified").toBool(), true);
}

TEST_F(AccountEmailLink, ARefusedLinkKeepsTheFormAsTypedAndCancelClearsIt) {
    // A second account already owns the address, so linking it to u1 must collide. The wait then
    // ends through its error branch, as the section never leaves "add".
    authAdmin.createEmailUser("taken@example.com", "secret-pass");
    AccountSettingsController page;
    page.openEmailLinkForm();
    page.setLinkEmail("taken@example.com");
    page.setLinkPassword("another-pass");
    linkAndWait(page);
    EXPECT_EQ(page.linkEmailError(), "This email is already linked to another account");
    EXPECT_TRUE(page.showEmailLinkForm());
    EXPECT_EQ(page.linkEmail(), "taken@example.com");
    EXPECT_EQ(page.emailSection(), "add");

    // Cancelling drops the error along with the typed values, so a reopened form does not start
    // with an old refusal.
    page.cancelEmailLinkForm();
    EXPECT_FALSE(page.showEmailLinkForm());
    EXPECT_EQ(page.linkEmail(), "");
    EXPECT_EQ(page.linkPassword(), "");
    EXPECT_EQ(page.linkEmailError(), "");
}

// Pins the choice in order: no user gives "none", a missing or empty address gives "add", and an
// address gives "verify" only while it is unconfirmed and mail is delivered.
TEST(AccountEmailSection, ChosenFromTheUser) {
    platform::cloud::CloudUser user;
    EXPECT_EQ(AccountSettingsController::emailSectionOf(nullptr, true), "none");
    EXPECT_EQ(AccountSettingsController::emailSectionOf(&user, true), "add");
    // An optional that holds an empty string is not the same as no value. The section treats both
    // as missing, but the status reads "Not Verified" here, where the linking test gets "N/A" for
    // a user with no address.
    user.email = QString();
    EXPECT_EQ(AccountSettingsController::emailSectionOf(&user, true), "add") << "an empty address asks for one";
    EXPECT_EQ(AccountSettingsController::emailStatusOf(&user), "Not Verified");
    user.email = QStringLiteral("a@b.c");
    EXPECT_EQ(AccountSettingsController::emailSectionOf(&user, true), "verify");
    EXPECT_EQ(AccountSettingsController::emailSectionOf(&user, false), "none") << "no mail, so no step to wait on";
    user.emailVerified = true;
    EXPECT_EQ(AccountSettingsController::emailSectionOf(&user, true), "none");

    user.emailVerified = false;
    EXPECT_EQ(AccountSettingsController::loginNoteOf(&user), "Your login information is managed directly by your connected sign-in provider.");
    // The address alone did not change the note one line earlier. It is the "password" entry in
    // the provider list that does.
    user.providerData.push_back({QStringLiteral("password"), QStringLiteral("a@b.c"), QStringLiteral("a@b.c")});
    EXPECT_TRUE(AccountSettingsController::loginNoteOf(&user).startsWith("You sign in with your e-mail address and password"));
}

// An e-mail account changes its password on the page; the old one stops working.
TEST_F(AccountEmailLink, AnEmailAccountChangesItsPassword) {
    // Mail is off in this test, so the wait below ends when the section goes from "add" straight
    // to "none".
    AccountSettingsController page;
    EXPECT_FALSE(page.canChangePassword()) << "signed in through the browser: no password to change";
    page.setLinkEmail("ann@example.com");
    page.setLinkPassword("secret-pass");
    linkAndWait(page);
    EXPECT_EQ(page.emailSection(), "none") << "no verification step where no mail is sent";
    ASSERT_TRUE(page.canChangePassword());

    page.openPasswordForm();
    EXPECT_TRUE(page.showPasswordForm());
    // Each row breaks one rule and keeps the others, so its message can only come from that rule.
    // In the last row both copies match and the current password is right, but "short" has 5
    // characters, one under the limit of 6.
    const struct {
        const char *current, *replacement, *repeated, *error;
    } refusals[] = {{"", "new-pass-1", "new-pass-1", "Please fill in both fields"},
                    {"secret-pass", "new-pass-1", "new-pass-2", "The new passwords do not match."},
                    {"wrong-pass", "new-pass-1", "new-pass-1", "Your current password is not right."},
                    {"secret-pass", "short", "short", "Use at least 6 characters for the new password."}};
    for (const auto &r : refusals) {
        EXPECT_FALSE(runTask(page._changePassword(r.current, r.replacement, r.repeated))) << r.error;
        EXPECT_EQ(page.passwordError(), r.error);
        EXPECT_TRUE(page.showPasswordForm());
    }
    QStringList toasts;
    QObject::connect(&page, &AccountSettingsController::toast, [&](const QString &text) { toasts << text; });
    // Uses the original password, so it also proves that none of the refusals above changed
    // anything.
    EXPECT_TRUE(runTask(page._changePassword("secret-pass", "new-pass-1", "new-pass-1")));
    EXPECT_EQ(toasts, QStringList{"Password changed"});
    EXPECT_FALSE(page.showPasswordForm());
    EXPECT_EQ(page.passwordError(), "");

    // The session is ended first, so the sign-ins below depend on the password alone. Getting "u1"
    // back shows that it is still the same account.
    signOut();
    EXPECT_THROW(runTask(project.auth().signInWithEmailAndPassword("ann@example.com", "secret-pass")), std::exception);
    EXPECT_EQ(runTask(project.auth().signInWithEmailAndPassword("ann@example.com", "new-pass-1")).user.uid, "u1");
}

// The page itself: the prompt opens the form, the eye shows the password, the form links.
TEST_F(AccountEmailLink, ThePageShowsThePromptTheFormAndThenTheVerifySection) {
    QmlHarness h;
    ASSERT_TRUE(h.load(testQmlPage("features/settings", "AccountGallery.qml"))) << h.errors().join('\n').toStdString();
    h.waitForFrames(2);
    auto *prompt = h.find<QQuickItem>("addEmailPrompt");
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("emailLinkForm")->isVisible());
    clickItem(prompt);
    h.waitForFrames(2);
    ASSERT_TRUE(h.find<QQuickItem>("emailLinkForm")->isVisible());

    // The controller that the page itself created. Fields set on it reach the form without
    // simulated typing.
    auto *page = h.find<AccountSettingsController>("accountController");
    ASSERT_TRUE(page);
    auto *password = h.find<QQuickItem>("linkPasswordFieldInput");
    ASSERT_TRUE(password);
    // In Qt Quick's TextInput, echo mode 2 is Password and 0 is Normal.
    EXPECT_EQ(password->property("echoMode").toInt(), 2) << "obscured";
    clickItem(h.find<QQuickItem>("linkPasswordEye"));
    h.waitForFrames(1);
    EXPECT_EQ(password->property("echoMode").toInt(), 0) << "shown in clear";

    clickItem(h.find<QQuickItem>("linkEmailSubmit"));
    h.waitForFrames(2);
    EXPECT_TRUE(h.find<QQuickItem>("linkEmailError")->isVisible());
    EXPECT_EQ(h.find<QQuickItem>("linkEmailError")->property("text").toString(), "Please fill in both fields");

    page->setLinkEmail("ann@example.com");
    page->setLinkPassword("secret-pass");
    clickItem(h.find<QQuickItem>("linkEmailSubmit"));
    // The link runs asynchronously, so the test waits for its visible result: the password prompt
    // appears once the account has a password.
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("changePasswordPrompt")->isVisible(); }));
    EXPECT_FALSE(h.find<QQuickItem>("emailLinkForm")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("verifyEmailSection")->isVisible()) << "no mail leaves this computer: nothing to verify";
    EXPECT_EQ(h.find<QQuickItem>("loginValue_2")->property("text").toString(), "Not Verified");

    // The password change: the prompt opens the form, which changes it.
    clickItem(h.find<QQuickItem>("changePasswordPrompt"));
    h.waitForFrames(2);
    ASSERT_TRUE(h.find<QQuickItem>("passwordForm")->isVisible());
    // Here the text goes into the input items, so the way from the fields to the controller is
    // tested too.
    h.find<QQuickItem>("currentPasswordFieldInput")->setProperty("text", "secret-pass");
    h.find<QQuickItem>("newPasswordFieldInput")->setProperty("text", "new-pass-1");
    h.find<QQuickItem>("repeatPasswordFieldInput")->setProperty("text", "new-pass-1");
    clickItem(h.find<QQuickItem>("changePasswordSubmit"));
    // The form closes on success only, since a refusal leaves it open, so its disappearance is the
    // signal to wait for.
    ASSERT_TRUE(waitUntil([&] { return !h.find<QQuickItem>("passwordForm")->isVisible(); }));
    EXPECT_EQ(h.find<QQuickItem>("passwordError")->property("text").toString(), "");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The link form as a person meets it, in both looks, with the empty-fields reminder.
TEST_F(AccountEmailLink, TheLinkFormInLightAndDark) {
    renderGalleryBoth(testQmlPage("features/settings", "AccountGallery.qml"), "account-email-link", {}, [&](QmlHarness &h) {
        auto *page = h.find<AccountSettingsController>("accountController");
        ASSERT_TRUE(page);
        // The password is left empty on purpose: the submit is refused at once, which leaves the
        // form open with its reminder for the picture.
        page->openEmailLinkForm();
        page->setLinkEmail("ann@example.com");
        page->submitEmailLink();
        h.waitForFrames(3);
        EXPECT_TRUE(h.find<QQuickItem>("emailLinkForm")->isVisible());
        EXPECT_TRUE(h.find<QQuickItem>("linkEmailError")->isVisible());
    });
}

} // namespace
