/*
 * Covers e-mail and phone sign-in, registration, password reset and the linking of an address to
 * an existing account. Most tests run a controller coroutine with runTask and then compare the
 * snackbar text, the page stack, the user documents and the list of mails sent. Flows that stop at
 * a question go through answerDialog(), which closes the dialog with a chosen answer and lets the
 * coroutine finish. The fixture turns mail delivery on, since the confirmation steps depend on it,
 * and turns it off again at the end. The phone test moves the clock by hand to reach the watchdog.
 */
#include <gtest/gtest.h>

#include "app/app_routes.h"
#include "features/auth/auth_controller.h"
#include "features/auth/kit/credential_check.h"
#include "features/onboarding/sign_in_routes.h"
#include "message_capture.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/registry/navigator.h"
#include "signed_in_cloud.h"
#include "workspace_side.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

// The navigator, keychain and mail switch are reached through static setters, so tests on this
// fixture share that state with the rest of the process and must run one after another.
class EmailPhoneSignInTest : public SignedInCloudTest {
protected:
    EmailPhoneSignInTest() : navigator(platform::Registry::instance()) {
        navigator.setRoutes(AppRoutes::allPages());
        WorkspaceSide::install();
        platform::Navigator::setInstance(&navigator);
        platform::keychain::SecretStore::setCurrent(&keychain);
        // These cases play the person who gets the mails; NoMailOnThisComputer turns it off.
        platform::cloud::CloudAuth::setDeliversMail(true);
    }
    ~EmailPhoneSignInTest() override {
        // The mail switch is static, so it is turned off here for whatever runs next. The registry
        // is emptied and work settled before the navigator pointer is cleared, because the
        // navigator is destroyed with this fixture.
        platform::cloud::CloudAuth::setDeliversMail(false);
        platform::Registry::instance().clear();
        settle();
        platform::Navigator::setInstance(nullptr);
    }
    QString topRoute() const { return navigator.top() ? navigator.top()->name : QString(); }
    // An empty string means that no snackbar is showing, which lets a test expect silence as
    // easily as a text.
    QString toast() { return navigator.snackbar().showing() ? navigator.snackbar().current().text : QString(); }
    // Reads the current entry without asking whether it is showing, unlike toast(), so most tests
    // check it together with the text.
    QString toastKind() { return navigator.snackbar().current().kind; }
    // Counts since the start of the test, because the list of mails is not emptied between cases.
    // Loops compare with an earlier count where they need the mails of one round.
    int mailsOf(const QString &kind) const {
        int n = 0;
        for (const auto &m : authAdmin.mails()) n += m.kind == kind;
        return n;
    }
    // Asks for the server's answer instead of a cached one, so a document that was written shows
    // up in the count.
    int usersCount() { return runTask(db.collection("users").get(platform::cloud::Source::Server)).size(); }
    // Runs a flow that stops at a dialog, answers it, and lets the flow finish.
    void answerDialog(QCoro::Task<> task, const QVariant &answer) {
        // The progress dialog is a modal too, so a count of 1 alone does not show that the
        // question is up; signingIn() must also be false. A failed ASSERT leaves just this helper,
        // and the test goes on.
        ASSERT_TRUE(waitUntil([&] { return navigator.modals().count() == 1 && !controller->signingIn(); }))
            << "the progress dialog gave way to the question";
        // The answer travels through closeTop() to the waiting coroutine, which resumes while
        // runTask waits for it.
        navigator.modals().closeTop(answer);
        runTask(std::move(task));
        settle();
    }

    platform::Navigator navigator;
    platform::keychain::MemorySecretStore keychain;
    // Created before the constructor body runs, so AuthController's constructor sees neither this
    // navigator nor this keychain installed.
    std::shared_ptr<AuthController> controller = std::make_shared<AuthController>();
};

TEST_F(EmailPhoneSignInTest, AnUnconfirmedAddressIsRefusedAndSignedOutWhateverTheAnswer) {
    const auto user = authAdmin.createEmailUser("ada@example.com", "correct horse");
    // Both answers are tried on the same account. It stays unconfirmed after the first round, so
    // the second meets the same question.
    for (const bool resend : {false, true}) {
        SCOPED_TRACE(resend);
        const int before = mailsOf("verifyEmail");
        answerDialog(controller->loginUser("ada@example.com", "correct horse"), resend);
        EXPECT_FALSE(project.auth().currentUser()) << "signed out again";
        // Declining must send no mail and accepting exactly one. The difference is used because
        // the second round would otherwise include the mails of the first.
        EXPECT_EQ(mailsOf("verifyEmail") - before, resend ? 1 : 0);
        if (resend) {
            EXPECT_EQ(toastKind(), "success");
            EXPECT_EQ(toast(), "Verification email sent to ada@example.com. Open the link, then sign in again.");
        }
        EXPECT_FALSE(admin.read("users/" + user.uid)) << "the user document is never reached";
        EXPECT_EQ(navigator.depth(), 0);
        EXPECT_EQ(navigator.modals().count(), 0);
    }
}

TEST_F(EmailPhoneSignInTest, SignInFailuresShowTheirTextOrNothing) {
    authAdmin.createEmailUser("ada@example.com", "correct horse");
    struct Case {
        const char *email;
        const char *password;
        // An error code that the next sign-in is made to fail with, or null to let the credentials
        // decide. The third row uses it with a correct password, so the forced failure is the one
        // thing that can go wrong.
        const char *failNext;
        QString toast;
    };
    const std::vector<Case> cases{
        {"ada@example.com", "wrong horse", nullptr, "Wrong password provided for that user."},
        {"nobody@example.com", "correct horse", nullptr, "No user found for that email."},
        {"ada@example.com", "correct horse", "user-disabled", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        // Clears the text of the previous row. Without this the last row, which expects silence,
        // could see the message of the row before it.
        navigator.snackbar().dismiss();
        if (c.failNext) authAdmin.failNextSignIn(c.failNext);
        runTask(controller->loginUser(c.email, c.password));
        settle();
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(navigator.modals().count(), 0) << "the progress dialog closed";
        EXPECT_FALSE(controller->signingIn());
        EXPECT_FALSE(project.auth().currentUser());
    }
}

TEST_F(EmailPhoneSignInTest, AConfirmedAccountCompletesLikeAnyOtherSignIn) {
    // Owns an avatar: home. Lost its document: re-created, then the first-time flow.
    const auto home = authAdmin.createEmailUser("home@example.com", "correct horse");
    // Confirming the address first is what lets loginUser run through without the question, so no
    // dialog has to be answered here.
    authAdmin.setEmailVerified(home.uid, true);
    admin.set("users/" + home.uid, CloudMap::fromJson({{"onboardingComplete", true}, {"currentAvatar", {{"id", "a1"}}}}));
    runTask(controller->loginUser("home@example.com", "correct horse"));
    settle();
    EXPECT_EQ(topRoute(), "/workspace");
    ASSERT_TRUE(controller->userData());
    EXPECT_TRUE(controller->userData()->contains("currentAvatar"));
    // Ends the first session so that the second login starts with nobody signed in.
    runTask(project.auth().signOut());

    const auto lost = authAdmin.createEmailUser("lost@example.com", "correct horse");
    authAdmin.setEmailVerified(lost.uid, true);
    runTask(controller->loginUser("lost@example.com", "correct horse"));
    settle();
    EXPECT_EQ(topRoute(), "/first-time-user-flow");
    // No document was written for this account beforehand, so whatever is read here was created by
    // the login.
    const auto doc = admin.read("users/" + lost.uid);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("email").toString(), "lost@example.com");
    EXPECT_FALSE(doc->value("onboardingComplete").toBool());
    EXPECT_EQ(navigator.modals().count(), 0);
}

TEST_F(EmailPhoneSignInTest, ANewAccountGetsItsDocumentAndEndsSignedOut) {
    // ok is the answer given to the dialog and mails the total sent to that address: one for the
    // registration, plus one more when the answer asks for a resend.
    struct Case {
        const char *email;
        bool ok;
        int mails;
        QString toast;
    };
    const std::vector<Case> cases{{"ok@example.com", true, 1, QString()},
                                  {"resend@example.com", false, 2, "Verification email resent!"}};
    // Two pages are pushed so that going back has somewhere to go. The first case takes the depth
    // from 2 to 1, and the second starts at 1 and stays there.
    navigator.push("/welcome-login");
    navigator.push("/phone-number");
    settle();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        const int depth = navigator.depth();
        answerDialog(controller->registerAccount(c.email, "correct horse"), c.ok);
        EXPECT_FALSE(project.auth().currentUser());
        // An empty toast in the table means that the text is not checked for that row, not that
        // the screen must be silent.
        if (!c.toast.isEmpty()) EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(navigator.depth(), c.ok ? depth - 1 : depth) << "OK goes back off the view";
        int mails = 0;
        for (const auto &m : authAdmin.mails()) mails += m.email == c.email;
        EXPECT_EQ(mails, c.mails);
        // The person is signed out by now and registerAccount returns no uid, so it is taken from
        // the newest mail, which belongs to this case.
        const auto account = authAdmin.mails().last().uid;
        const auto doc = admin.read("users/" + account);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->value("email").toString(), c.email);
        EXPECT_FALSE(doc->value("emailVerified").toBool());
        EXPECT_EQ(doc->value("payment").toInt(), 0);
    }
}

// With no mail leaving the computer, nothing waits for a link: the new account goes on to the
// first-time flow, an unconfirmed one signs in, and a reset says why it cannot be done.
TEST_F(EmailPhoneSignInTest, NoMailOnThisComputerMeansNoConfirmationStep) {
    // Reverses the fixture's setting for this test. The registration below is run without
    // answerDialog(), since no question is expected; a dialog would leave runTask waiting for an
    // answer.
    platform::cloud::CloudAuth::setDeliversMail(false);
    navigator.push("/welcome-login");
    settle();
    runTask(controller->registerAccount("new@example.com", "correct horse"));
    settle();
    // An assertion rather than an expectation, because the lines below read the e-mail and the uid
    // from this user.
    ASSERT_TRUE(project.auth().currentUser()) << "signed in, not sent off to a mail that never comes";
    EXPECT_EQ(project.auth().currentUser()->email.value_or(QString()), "new@example.com");
    EXPECT_EQ(mailsOf("verifyEmail"), 0);
    EXPECT_EQ(navigator.modals().count(), 0);
    const auto doc = admin.read("users/" + project.auth().currentUser()->uid);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("email").toString(), "new@example.com");
    EXPECT_NE(topRoute(), "/welcome-login") << "the first-time flow opened";

    runTask(project.auth().signOut());
    runTask(controller->loginUser("new@example.com", "correct horse"));
    settle();
    EXPECT_TRUE(project.auth().currentUser()) << "an unconfirmed address signs in";
    EXPECT_EQ(navigator.modals().count(), 0);
    // The start-up check runs on a session with a password and an unconfirmed address, which is
    // signed out when mail is delivered. With delivery off it has to stay.
    runTask(controller->startupChecks());
    EXPECT_TRUE(project.auth().currentUser()) << "and stays signed in at the next start";

    runTask(controller->sendPasswordResetLink("new@example.com"));
    settle();
    EXPECT_EQ(toast(), "No mail is sent from this computer, so a password cannot be reset by a link.");
    EXPECT_EQ(mailsOf("passwordReset"), 0);
}

TEST_F(EmailPhoneSignInTest, ARefusedAccountWritesNothing) {
    authAdmin.createEmailUser("taken@example.com", "correct horse");
    struct Case {
        const char *email;
        const char *password;
        QString toast;
    };
    // The two refusals have different causes: a three-character password, and an address that the
    // line above has already registered. Neither may leave a document behind or a person signed
    // in.
    const std::vector<Case> cases{{"weak@example.com", "123", "The password provided is too weak."},
                                  {"taken@example.com", "correct horse", "This email is already in use"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        // Taken again in each round, so the check compares the state just before and just after
        // one refused registration.
        const int docs = usersCount();
        runTask(controller->registerAccount(c.email, c.password));
        settle();
        EXPECT_EQ(toastKind(), "error");
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(usersCount(), docs) << "no document written";
        EXPECT_EQ(navigator.modals().count(), 0);
        EXPECT_FALSE(project.auth().currentUser());
    }
}

TEST_F(EmailPhoneSignInTest, APasswordResetSaysSentOrOnlySomethingWentWrong) {
    authAdmin.createEmailUser("ada@example.com", "correct horse");
    runTask(controller->sendPasswordResetLink("ada@example.com"));
    settle();
    EXPECT_EQ(toast(), "Password reset link is sent to your email");
    EXPECT_EQ(mailsOf("passwordReset"), 1);
    runTask(controller->sendPasswordResetLink("nobody@example.com"));
    settle();
    EXPECT_EQ(toast(), "Something went wrong");
    // The count is still 1, so the request for the unknown address sent no mail of either outcome.
    EXPECT_EQ(mailsOf("passwordReset"), 1);
    EXPECT_EQ(navigator.modals().count(), 0);
}

TEST_F(EmailPhoneSignInTest, APhoneRequestWithNoAnswerEndsInTheWatchdogText) {
    controller->setPhoneNumber("+441234567890");
    controller->mobileLogin();
    settle();
    // The flag stays on after the refused request, because this flow waits for an answer and not
    // for the request itself. Only the watchdog ends the wait here.
    EXPECT_TRUE(controller->isLoading()) << "no answer came, the spinner stays";
    EXPECT_NE(toastKind(), "error") << "the refused request itself is not shown";
    // The two steps put the limit at 60 s: at 59 s the spinner is still on, and one second later
    // it is off and the text is shown.
    advance(std::chrono::seconds(59));
    EXPECT_TRUE(controller->isLoading());
    advance(std::chrono::seconds(1));
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(toast(), "Verification timed out. Please check your number and try again.");

    // A second attempt starts its own watchdog; the first one's does not end it early.
    controller->mobileLogin();
    // Thirty seconds is half of the new attempt's limit, so the spinner must still be on. Were the
    // time counted from the first attempt, 90 s would have passed and it would be off.
    advance(std::chrono::seconds(30));
    EXPECT_TRUE(controller->isLoading());
}

TEST_F(EmailPhoneSignInTest, TheViewsButtonsCheckTheInputsBeforeSending) {
    // The account has another password than the row that passes, "12345678". That row shows that a
    // well-formed input starts a sign-in, not that the sign-in succeeds.
    authAdmin.createEmailUser("ada@example.com", "correct horse");
    struct Case {
        const char *email;
        const char *password;
        bool passes;
    };
    const std::vector<Case> cases{{"", "", false}, {"ada@", "correct horse", false}, {"ada@example.com", "1234567", false},
                                  {"ada@example.com", "12345678", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.password);
        navigator.snackbar().dismiss();
        controller->setEmail(c.email);
        controller->setPassword(c.password);
        // The expected text comes from the same check that is tested on its own elsewhere, so this
        // test shows that the button reports that problem. It is nullopt in the row that passes,
        // so it is read just for refused rows.
        const auto problem = CredentialCheck::problem(c.email, c.password);
        EXPECT_EQ(controller->submitLogin(), c.passes);
        if (!c.passes) EXPECT_EQ(toast(), SignInRoutes::translate(*problem)) << "only the first problem is shown";
        // Read straight after the button, before any events are processed, so the flag must be set
        // within submitLogin() itself.
        EXPECT_EQ(controller->signingIn(), c.passes) << "the sign-in started or not";
        // submitLogin() returns a bool and not a task, so the end of the sign-in can be seen only
        // through this flag. Signing out before it had ended would mix two rows.
        ASSERT_TRUE(waitUntil([&] { return !controller->signingIn(); }));
        runTask(project.auth().signOut());
        settle();
    }
    // The reset button needs only the address.
    controller->setEmail("not an address");
    // The password left from the loop is long enough, so the refusal can come only from the
    // address.
    EXPECT_FALSE(controller->submitPasswordReset());
    EXPECT_EQ(toast(), SignInRoutes::translate("please_enter_a_valid_email"));
    EXPECT_EQ(mailsOf("passwordReset"), 0);
    controller->setEmail("ada@example.com");
    EXPECT_TRUE(controller->submitPasswordReset());
    // The reset runs on in the background, so the mail is waited for rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return mailsOf("passwordReset") == 1; }));
    // A refused sign-up creates nothing.
    controller->setPassword("short");
    // The address is still the valid one set for the reset, so the short password is what stops
    // the sign-up.
    EXPECT_FALSE(controller->submitSignup());
    settle();
    EXPECT_EQ(navigator.modals().count(), 0);
}

TEST_F(EmailPhoneSignInTest, ACodeIsCheckedBeforeAnyRequestAndTheSpinnerAlwaysEnds) {
    struct Case {
        const char *code;
        QString toast;
    };
    // The first row is stopped by the check on the code itself, the second gets past it and meets
    // the platform's refusal. Both have to clear the loading flag, or the spinner would stay on.
    const std::vector<Case> cases{{"", "OTP cannot be empty."},
                                  {"123456", "An error occurred: Phone sign-in is not available on this computer."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        controller->setOtp(c.code);
        runTask(controller->enterOTPforPhoneLogin("vid-1"));
        EXPECT_EQ(toastKind(), "error");
        EXPECT_EQ(toast(), c.toast);
        EXPECT_FALSE(controller->isLoading());
        EXPECT_FALSE(project.auth().currentUser());
    }
}

TEST_F(EmailPhoneSignInTest, APhoneAccountsDocumentIsCreatedOrRepaired) {
    // Called without a controller, as the function is static. The uid has no document yet, so this
    // is the path that creates one with the number and onboarding not complete.
    runTask(AuthController::storeDataInMobileLogin("+15551234567", "new"));
    auto created = admin.read("users/new");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->value("mobileNo").toString(), "+15551234567");
    EXPECT_FALSE(created->value("onboardingComplete").toBool());

    // Two existing documents differ in one field: the first lacks onboardingComplete and must
    // receive it as false, the second has it as true and must keep it. A repair that wrote false
    // each time would send a finished person through onboarding again.
    admin.set("users/missing", CloudMap::fromJson({{"role", "user"}}));
    admin.set("users/done", CloudMap::fromJson({{"onboardingComplete", true}}));
    runTask(AuthController::storeDataInMobileLogin("+15551234567", "missing"));
    runTask(AuthController::storeDataInMobileLogin("+15551234567", "done"));
    const auto missing = admin.read("users/missing");
    ASSERT_TRUE(missing && missing->contains("onboardingComplete"));
    EXPECT_FALSE(missing->value("onboardingComplete").toBool());
    EXPECT_FALSE(missing->contains("mobileNo")) << "an existing document is not overwritten";
    EXPECT_TRUE(admin.read("users/done")->value("onboardingComplete").toBool());
}

TEST_F(EmailPhoneSignInTest, LinkingNeedsASignedInPerson) {
    // Nobody has signed in on this fixture, so the call has to return false with a text instead of
    // reading the current user. The busy flag must be off again as well.
    EXPECT_FALSE(runTask(controller->linkEmailToAccount("ada@example.com", "correct horse")));
    EXPECT_EQ(controller->linkEmailError(), "No user signed in");
    EXPECT_FALSE(controller->isLinkingEmail());
    EXPECT_FALSE(runTask(controller->checkLinkedEmailVerification()));
}

TEST_F(EmailPhoneSignInTest, LinkingAnEmailWritesTheDocumentAndEnrolments) {
    signIn("linker");
    // The document has to exist before the link: the test of link failures shows that the call
    // returns false when it is gone.
    admin.set("users/linker", CloudMap::fromJson({{"role", "user"}}));
    admin.set("course_enrollments/e1", CloudMap::fromJson({{"userId", "linker"}}));
    admin.set("course_enrollments/e2", CloudMap::fromJson({{"userId", "linker"}}));
    // The third enrolment belongs to somebody else and shows that the update is limited by userId.
    // An update of the whole collection would give it a userEmail too.
    admin.set("course_enrollments/e3", CloudMap::fromJson({{"userId", "someone"}}));
    int linkingChanges = 0;
    // Counts the changes while the coroutine runs. Reading the flag afterwards shows just its last
    // value and would miss a spinner that was never turned on.
    QObject::connect(controller.get(), &AuthController::isLinkingEmailChanged, [&] { ++linkingChanges; });

    ASSERT_TRUE(runTask(controller->linkEmailToAccount("linker@example.com", "correct horse")));
    settle();
    EXPECT_EQ(linkingChanges, 2) << "on, then off";
    EXPECT_EQ(controller->linkEmailError(), "");
    const auto doc = admin.read("users/linker");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("email").toString(), "linker@example.com");
    EXPECT_FALSE(doc->value("emailVerified").toBool());
    EXPECT_TRUE(doc->contains("emailLinkedAt"));
    EXPECT_EQ(admin.read("course_enrollments/e1")->value("userEmail").toString(), "linker@example.com");
    EXPECT_EQ(admin.read("course_enrollments/e2")->value("userEmail").toString(), "linker@example.com");
    EXPECT_FALSE(admin.read("course_enrollments/e3")->contains("userEmail"));
    EXPECT_EQ(toast(), "Verification email sent to linker@example.com");
    EXPECT_EQ(mailsOf("verifyEmail"), 1);

    // Before the link was opened nothing changes; after, the document says confirmed.
    EXPECT_FALSE(runTask(controller->checkLinkedEmailVerification()));
    EXPECT_FALSE(admin.read("users/linker")->value("emailVerified").toBool());
    // Confirms the address on the server's side, as opening the link would. The signed-in person's
    // own copy is not touched here, so the next check has to obtain the new state before it
    // answers true.
    authAdmin.setEmailVerified("linker", true);
    EXPECT_TRUE(runTask(controller->checkLinkedEmailVerification()));
    EXPECT_TRUE(admin.read("users/linker")->value("emailVerified").toBool());
    EXPECT_EQ(toast(), "Email verified successfully!");

    runTask(controller->resendLinkVerification());
    // One mail came from linking and one from the resend; the two confirmation checks in between
    // sent none.
    EXPECT_EQ(mailsOf("verifyEmail"), 2);
    EXPECT_EQ(toast(), "Verification email resent");
}

TEST_F(EmailPhoneSignInTest, LinkFailuresSetTheirTextAndLeaveTheDocument) {
    authAdmin.createEmailUser("taken@example.com", "correct horse");
    signIn("linker");
    admin.set("users/linker", CloudMap::fromJson({{"role", "user"}}));
    struct Case {
        const char *email;
        const char *password;
        QString error;
    };
    // Both rows fail for a reason of their own, an address in use and a password of three
    // characters, and both run in the same session, which the first failure must leave usable for
    // the second.
    const std::vector<Case> cases{
        {"taken@example.com", "correct horse", "This email is already linked to another account"},
        {"linker@example.com", "123", "Password must be at least 6 characters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_FALSE(runTask(controller->linkEmailToAccount(c.email, c.password)));
        EXPECT_EQ(controller->linkEmailError(), c.error);
        EXPECT_FALSE(controller->isLinkingEmail());
        EXPECT_FALSE(admin.read("users/linker")->contains("email"));
    }

    // The credential linked but the document is gone: the account is linked, the call fails.
    admin.remove("users/linker");
    // Shows the order of the steps: the credential is linked first and the document written
    // afterwards. A failure in the second step does not undo the first, so the provider is there
    // although the call returns false.
    EXPECT_FALSE(runTask(controller->linkEmailToAccount("linker@example.com", "correct horse")));
    EXPECT_FALSE(controller->linkEmailError().isEmpty());
    EXPECT_TRUE(project.auth().currentUser()->hasProvider("password"));
}

TEST_F(EmailPhoneSignInTest, TheLogHoldsNoAddressOrNumber) {
    const auto user = authAdmin.createEmailUser("private.person@example.com", "correct horse");
    // Starts after the account is created, so the log holds what the flows write and not the
    // set-up.
    MessageCapture capture;
    runTask(controller->loginUser("private.person@example.com", "wrong horse"));
    // The three logins take different paths through the same address: a wrong password, an
    // unconfirmed account with a resend, and, once confirmed, a completed sign-in.
    answerDialog(controller->loginUser("private.person@example.com", "correct horse"), true);
    authAdmin.setEmailVerified(user.uid, true);
    runTask(controller->loginUser("private.person@example.com", "correct horse"));
    runTask(project.auth().signOut());
    answerDialog(controller->registerAccount("another.person@example.com", "correct horse"), false);
    runTask(controller->sendPasswordResetLink("private.person@example.com"));
    // The same name at another domain has no account, so this runs the failing reset with a text
    // that the check below would still recognise.
    runTask(controller->sendPasswordResetLink("private.person@example.org"));
    controller->setPhoneNumber("+447700900123");
    controller->mobileLogin();
    // Sixty seconds reaches the watchdog, so the message for a phone request that timed out is
    // included in the log.
    advance(std::chrono::seconds(60));
    runTask(AuthController::storeDataInMobileLogin("+447700900123", "phone-user"));
    const QString log = capture.texts().join('\n');
    // An empty log would pass all the checks below it, so this makes sure that something was
    // captured.
    EXPECT_FALSE(log.isEmpty());
    EXPECT_FALSE(log.contains("private.person")) << log.toStdString();
    EXPECT_FALSE(log.contains("another.person")) << log.toStdString();
    // Looks for the digits without the country code, so the number is found whether it was logged
    // with its prefix or without.
    EXPECT_FALSE(log.contains("7700900123")) << log.toStdString();
}

} // namespace
