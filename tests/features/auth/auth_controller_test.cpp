/*
 * Runs AuthController's browser sign-in, the completion after it and the start-up checks against a
 * test cloud. The fixture installs its own navigator, keychain and URL opener through process-wide
 * setters, and the device start and poll routes answer with scripted replies. A typical test seeds
 * accounts and documents through authAdmin and admin, runs the coroutine to its end with runTask,
 * and then reads the outcome from the navigator, the stored documents, the keychain or the
 * captured log. Work that follows the coroutine, such as the activity entries, is awaited with
 * settle() or waitUntil() before it is checked.
 */
#include <gtest/gtest.h>
#include <QScopeGuard>
#include <QFont>
#include <QFontInfo>
#include "platform/cloud/auth/cloud_auth.h"

#include "app/app_routes.h"
#include "features/auth/auth_controller.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "message_capture.h"
#include "qml_harness.h"
#include <QQuickWindow>
#include "platform/keychain/memory_secret_store.h"
#include "platform/prefs/kv_box.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/auth/desktop_google_sign_in.h"
#include "services/auth/desktop_session_store.h"
#include "services/activity/user_activity_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

// Members are destroyed in reverse order of declaration, so the fixture lets go of the controller
// before the keychain and the navigator disappear. The destructor body runs earlier still, while
// all of them are alive.
class AuthControllerTest : public SignedInCloudTest {
protected:
    // The controller comes from a member initializer, so AuthController's constructor has already
    // run when this body installs the navigator and the keychain. Code that needs either of them
    // has to look them up later, when a flow starts.
    AuthControllerTest() : navigator(platform::Registry::instance()) {
        navigator.setRoutes(AppRoutes::allPages());
        platform::Navigator::setInstance(&navigator);
        platform::keychain::SecretStore::setCurrent(&keychain);
        // Records the address and returns true, so a flow carries on as if a browser had taken the
        // page, and a test can compare what was opened.
        DesktopGoogleSignIn::setUrlOpenerForTesting([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    ~AuthControllerTest() override {
        // The opener captures this, so it is replaced before the fixture goes. The registry is
        // then emptied and pending work settled while the navigator is still installed; the global
        // pointer is cleared last, because it would otherwise outlive the member it points to.
        DesktopGoogleSignIn::setUrlOpenerForTesting({});
        platform::Registry::instance().clear();
        settle();
        platform::Navigator::setInstance(nullptr);
    }
    // An empty stack gives an empty string, so a comparison with a route fails normally instead of
    // following a null page.
    QString topRoute() const { return navigator.top() ? navigator.top()->name : QString(); }
    // "action/auth_method" of each activity recorded today for uid.
    QStringList activities(const QString &uid) {
        // A day without a usage document gives an empty list, which lets waitUntil call this again
        // until the entry has been written. An entry with action user_authenticated and
        // auth_method google_new comes out as "user_authenticated/google_new".
        QStringList out;
        const auto day = admin.read("users/" + uid + "/usage/" + UserActivityService::dayKey());
        if (!day) return out;
        for (const auto &item : day->value("activities").toArray()) {
            const CloudMap entry = item.toMap();
            out << entry.value("action").toString() + "/" + entry.value("auth_method").toString();
        }
        return out;
    }
    // The browser step answers at once with a custom token for uid.
    void scriptBrowser(const QString &uid, std::optional<QString> refresh = QStringLiteral("rt-1")) {
        // An account that exists already is kept, so a test can create one with an e-mail address
        // first and then script the browser for the same uid.
        if (!authAdmin.user(uid)) authAdmin.createUser(uid);
        server.on("POST", "/api/v2/auth/device/start").replyJson(200, {{"device_code", "c1"}});
        Json tokens{{"status", "authorized"}, {"custom_token", authAdmin.mintCustomToken(uid).toStdString()}, {"uid", uid.toStdString()}};
        // Passing nullopt leaves the field out of the reply. Any QString, even a null one, fills
        // the optional and so puts the field in.
        if (refresh) tokens["refresh_token"] = refresh->toStdString();
        server.on("POST", "/api/v2/auth/device/poll").replyJson(200, tokens);
    }
    // An empty result means that nobody was signed in. The settle() afterwards gives work started
    // by the flow a chance to finish before the caller looks at pages and documents.
    std::optional<platform::cloud::SignInResult> browserSignIn() {
        auto result = runTask(controller->signInWithGoogle());
        settle();
        return result;
    }

    platform::Navigator navigator;
    platform::keychain::MemorySecretStore keychain;
    QList<QUrl> opened;
    std::shared_ptr<AuthController> controller = std::make_shared<AuthController>();
};

TEST_F(AuthControllerTest, AnExpiredCodeSaysSignInCancelledAndLeavesTheKeychainAlone) {
    // A token is stored beforehand so that a failed sign-in which overwrote or cleared the
    // keychain would show up as a changed value.
    runTask(DesktopSessionStore::save("older"));
    server.on("POST", "/api/v2/auth/device/start").replyJson(200, {{"device_code", "c1"}});
    server.on("POST", "/api/v2/auth/device/poll").reply(404, "{}");
    EXPECT_FALSE(browserSignIn());
    EXPECT_EQ(runTask(DesktopSessionStore::read()), QString("older"));
    EXPECT_EQ(navigator.modals().count(), 0) << "the progress dialog closed";
    EXPECT_FALSE(controller->signingIn());
    EXPECT_EQ(navigator.depth(), 0) << "no navigation";
}

// The browser step's dialog: the address to copy while the page waits, a Cancel that ends the
// wait at once, and a word when the page ran out of time.
TEST_F(AuthControllerTest, TheBrowserWaitShowsTheAddressCancelsAndSaysWhenItTimedOut) {
    using namespace std::chrono_literals;
    // Time stands still until clock->advance is called, so the poll pauses and the time-out can be
    // reached without really waiting for them.
    platform::ScopedManualClock clock;
    // The device code contains an ampersand, which has a meaning of its own in a URL query. The
    // address shown to the person is therefore compared with the fully encoded form of the opened
    // URL.
    server.on("POST", "/api/v2/auth/device/start").replyJson(200, {{"device_code", "c&1"}});
    server.on("POST", "/api/v2/auth/device/poll").replyJson(200, {{"status", "pending"}});
    const auto toast = [&] { return navigator.snackbar().showing() ? navigator.snackbar().current().text : QString(); };
    // The outer optional says whether the coroutine has finished, the inner one whether it signed
    // somebody in. A cancelled run ends as a filled outer optional that holds an empty inner one.
    std::optional<std::optional<platform::cloud::SignInResult>> result;
    // The controller and the slot are parameters, not captures: a coroutine keeps its parameters
    // in its own frame, while captures stay in the lambda object. The slot is a reference, so
    // result has to outlive the task.
    auto drive = [](std::shared_ptr<AuthController> c, std::optional<std::optional<platform::cloud::SignInResult>> &slot) -> QCoro::Task<> {
        slot = co_await c->signInWithGoogle();
    };
    // After each step, the answer or the poll back in its 2-s pause: a request in flight holds a
    // nearer timer only once its 15-s limit is almost out.
    const auto pausing = [&] {
        // True when the nearest timer is at most 2,000,000 microseconds, or 2 s, away. A request
        // that has just begun leaves 15,000,000 on its limit and gives false, so finish() holds
        // the clock until the reply is in.
        const std::optional<platform::Timestamp> due = clock->nextDue();
        return due && due->micros() - clock->now().micros() <= 2'000'000;
    };
    const auto finish = [&] {
        // Allows 200 steps of 2 s, so 400 s of manual time. Waiting between the steps keeps the
        // clock from running through a request's own limit while its reply is still on the way.
        for (int i = 0; i < 200 && !result; ++i) {
            clock->advance(2s);
            waitUntil([&] { return result.has_value() || pausing(); }, 2s);
        }
        return result.has_value();
    };

    // A QCoro task starts running when it is called, so the flow is already under way here. The
    // task object is kept and handed to runTask once the flow has been brought to its end.
    auto cancelled = drive(controller, result);
    ASSERT_TRUE(waitUntil([&] { return !controller->signInAddress().isEmpty(); }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(controller->signInAddress(), opened[0].toString(QUrl::FullyEncoded));
    ASSERT_EQ(navigator.modals().count(), 1);
    // The pointer refers to the open modal, so it is used only up to the cancel below, which
    // closes that modal.
    const platform::Modal *wait = navigator.modals().find(navigator.modals().topId());
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->source.toString(), "qrc:/Quarnhold/features/auth/screens/BrowserSignInWait.qml");
    {
        // The dialog as drawn: the address to copy, and no QML errors.
        test::QmlHarness view;
        // The page is loaded with the properties of the modal the controller opened, so a property
        // name that no longer matches the QML shows up here.
        ASSERT_TRUE(view.load("features/auth/screens/BrowserSignInWait.qml", wait->properties)) << view.errors().join('\n').toStdString();
        view.waitForFrames(1);
        QObject *address = view.findObject("browserSignInAddress");
        ASSERT_TRUE(address);
        EXPECT_EQ(address->property("text").toString(), controller->signInAddress());
        // The address reads in the face of the lines around it.
        const QFont face = view.findObject("browserSignInHint")->property("font").value<QFont>();
        // QFontInfo gives the family that is really used for drawing, while QFont gives the one
        // asked for. Two different requests that resolve to the same face therefore count as
        // equal.
        EXPECT_EQ(QFontInfo(address->property("font").value<QFont>()).family(), QFontInfo(face).family());
        EXPECT_TRUE(view.findObject("browserSignInCopy")->property("visible").toBool());
        EXPECT_TRUE(view.errors().isEmpty()) << view.errors().join('\n').toStdString();
    }
    // The checks up to the toast run before the clock moves again, so they show that cancelling
    // takes effect by itself and does not wait for the next poll. finish() then lets the suspended
    // coroutine wake and return its empty result.
    controller->cancelBrowserSignIn();
    EXPECT_EQ(navigator.modals().count(), 0) << "Cancel closes the dialog at once";
    EXPECT_FALSE(controller->signingIn());
    EXPECT_TRUE(controller->signInAddress().isEmpty());
    EXPECT_EQ(toast(), AuthController::SignInCancelledText);
    ASSERT_TRUE(finish());
    EXPECT_FALSE(*result);
    runTask(std::move(cancelled));

    // Without the reset finish() would return at once on the old answer, and without the dismissal
    // toast() could still read the text of the cancelled run.
    result.reset();
    navigator.snackbar().dismiss();
    auto timing = drive(controller, result);
    ASSERT_TRUE(waitUntil([&] { return !controller->signInAddress().isEmpty(); }));
    // Nobody cancels this time and each poll answers "pending", so the wait can end only through
    // its own time limit, which must fall within the 400 s that finish() allows.
    ASSERT_TRUE(finish());
    runTask(std::move(timing));
    EXPECT_FALSE(*result);
    EXPECT_EQ(toast(), AuthController::SignInTimedOutText);
    EXPECT_EQ(navigator.modals().count(), 0);
    EXPECT_FALSE(controller->signingIn());
}

TEST_F(AuthControllerTest, ReturningAndNewPeopleLandWhereTheirAvatarsSay) {
    // One account and where it should land. A doc of nullopt means that the account has no user
    // document at all, which differs from a document without an avatar.
    struct Case {
        const char *name;
        std::optional<Json> doc;
        bool ownsAvatar;
        const char *route;
        const char *activity;
    };
    const std::vector<Case> cases{
        {"onboarded with a current avatar", Json{{"onboardingComplete", true}, {"currentAvatar", {{"id", "a1"}}}}, false,
         "/workspace", "google_existing"},
        {"no pointer but owns one", Json{{"onboardingComplete", true}}, true, "/workspace", "google_existing"},
        {"onboarded but owns none", Json{{"onboardingComplete", true}}, false, "/first-time-user-flow",
         "google_existing_incomplete"},
        {"deleted document, owns none", std::nullopt, false, "/first-time-user-flow", "google_deleted_relogin"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own uid, p1 to p4, so documents and activity entries from one case
        // cannot satisfy the checks of the next.
        const QString uid = QStringLiteral("p%1").arg(++n);
        authAdmin.createUser(uid);
        if (c.doc) admin.set("users/" + uid, CloudMap::fromJson(*c.doc));
        if (c.ownsAvatar) {
            // The avatar is stored twice, under the user and in the top-level collection with its
            // owner's uid, while the user document has no currentAvatar. The sign-in has to find
            // a7 and write the pointer back.
            admin.set("users/" + uid + "/avatars/a7", CloudMap::fromJson({{"name", "Ava"}}));
            admin.set("avatars/a7", CloudMap::fromJson({{"name", "Ava"}, {"userId", uid.toStdString()}}));
        }
        // A returning account: signed in once before.
        runTask(project.auth().signInWithCustomToken(authAdmin.mintCustomToken(uid)));
        // Without this earlier round the browser sign-in would be the account's first, which the
        // new-account test expects to be reported as isNewUser and recorded as google_new.
        runTask(project.auth().signOut());
        scriptBrowser(uid);
        ASSERT_TRUE(browserSignIn());
        EXPECT_EQ(topRoute(), c.route);
        EXPECT_EQ(navigator.depth(), 1) << "the whole stack is replaced";
        const auto doc = admin.read("users/" + uid);
        ASSERT_TRUE(doc);
        if (!c.doc) {
            EXPECT_EQ(doc->value("role").toString(), "user");
            EXPECT_FALSE(doc->value("onboardingComplete").toBool()) << "re-created with onboarding not complete";
        }
        if (c.ownsAvatar) {
            EXPECT_EQ(doc->value("currentAvatar").toMap().value("id").toString(), "a7") << "pointer repaired";
        }
        // The whole list is compared, so a second entry for the same sign-in fails as well as a
        // wrong one. The wait is needed because the entry may arrive after the page has changed.
        EXPECT_TRUE(waitUntil([&] { return activities(uid) == QStringList{QStringLiteral("user_authenticated/") + c.activity}; }))
            << activities(uid).join(", ").toStdString();
        runTask(project.auth().signOut());
    }
}

TEST_F(AuthControllerTest, ANewBrowserAccountGetsItsDocumentAndTheFirstTimeFlow) {
    scriptBrowser("fresh");
    MessageCapture capture;
    const auto result = browserSignIn();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isNewUser);
    ASSERT_TRUE(waitUntil([&] { return topRoute() == "/first-time-user-flow"; }));
    const auto doc = admin.read("users/fresh");
    ASSERT_TRUE(doc);
    // Compares the first eleven keys including their order. Fields that follow them may change
    // freely, but moving or renaming one of these fails.
    EXPECT_EQ(doc->keys().mid(0, 11), QStringList({"mobileNo", "email", "role", "profile", "entries", "chats", "session", "Stage",
                                        "prompts", "prefs", "uid"}));
    EXPECT_EQ(doc->value("Stage").type(), platform::cloud::CloudValue::Type::Integer);
    EXPECT_EQ(runTask(DesktopSessionStore::read()), QString("rt-1"));
    EXPECT_EQ(navigator.modals().count(), 0);
    EXPECT_TRUE(platform::Registry::instance().isRegistered<FirstTimeFlowController>());
    EXPECT_TRUE(controller->userData().has_value());
    // Waits for the number of entries first and compares them afterwards, so a wrong entry is
    // printed in full instead of ending as a bare time-out.
    EXPECT_TRUE(waitUntil([&] { return activities("fresh").size() == 2; }));
    EXPECT_EQ(activities("fresh"), (QStringList{"user_authenticated/google_new", "first_time_login/google"}));
}

TEST_F(AuthControllerTest, ABrowserSignInWithoutARefreshTokenKeepsTheStoredOne) {
    runTask(DesktopSessionStore::save("older"));
    // QString() still fills the optional, so the reply carries a refresh_token field with no text
    // in it. The stored token must survive such a reply.
    scriptBrowser("u2", QString());
    ASSERT_TRUE(browserSignIn());
    EXPECT_EQ(runTask(DesktopSessionStore::read()), QString("older"));
}

TEST_F(AuthControllerTest, TheShowcaseFlagIsSetOnlyWhenTheShowcaseWasNotSeen) {
    for (const bool seen : {false, true}) {
        SCOPED_TRACE(seen);
        // Both stores are process-wide singletons, so each round sets its starting state itself.
        // Otherwise a flag written with seen false would still be there when seen is true.
        platform::prefs::Prefs::instance().remove("firstLoginAfterOnboarding");
        platform::prefs::KvBox::instance().setBool("journal_input_showcased", seen);
        const QString uid = seen ? "s1" : "s0";
        authAdmin.createUser(uid);
        admin.set("users/" + uid, CloudMap::fromJson({{"onboardingComplete", true}, {"currentAvatar", {{"id", "a1"}}}}));
        // Calls complete() directly with a uid and its document, so the choice of page and flag is
        // tested without any browser replies.
        runTask(controller->complete(AuthController::Method::Browser, uid, admin.read("users/" + uid)));
        settle();
        EXPECT_EQ(topRoute(), "/workspace");
        // Checks whether the flag exists, not its value: it must be present when the showcase was
        // not seen and absent when it was.
        EXPECT_EQ(platform::prefs::Prefs::instance().getBool("firstLoginAfterOnboarding").has_value(), !seen);
    }
}

TEST_F(AuthControllerTest, OnlyAnUnverifiedPasswordAccountIsSignedOutAtStart) {
    // A custom-token session without a "password" provider is not checked.
    signIn("browser");
    runTask(controller->startupChecks());
    EXPECT_TRUE(project.auth().currentUser());

    // An e-mail account that never confirmed its address is signed out, where mail could have
    // confirmed it.
    platform::cloud::CloudAuth::setDeliversMail(true);
    // The mail switch is static and this fixture's destructor does not reset it. The guard turns
    // it off on every way out of the test, including an early return.
    const auto noMail = qScopeGuard([] { platform::cloud::CloudAuth::setDeliversMail(false); });
    runTask(project.auth().signOut());
    runTask(project.auth().createUserWithEmailAndPassword("ada@example.com", "correct horse"));
    runTask(controller->startupChecks());
    EXPECT_FALSE(project.auth().currentUser());
}

TEST_F(AuthControllerTest, LinkingAnEmailDoesNotSignABrowserPersonOut) {
    scriptBrowser("linker");
    ASSERT_TRUE(browserSignIn());
    runTask(project.auth().linkWithEmailCredential("linker@example.com", "correct horse"));
    // These two conditions match the account that the preceding test expects to be signed out: a
    // password provider and an unconfirmed address. Asserting them makes sure that the check below
    // really meets that combination.
    ASSERT_TRUE(project.auth().currentUser()->hasProvider("password"));
    ASSERT_FALSE(project.auth().currentUser()->emailVerified);

    // The account page creates a new controller; its start-up check must leave them signed in.
    AuthController next;
    runTask(next.startupChecks());
    ASSERT_TRUE(project.auth().currentUser());
    EXPECT_EQ(project.auth().currentUser()->uid, "linker");
}

TEST_F(AuthControllerTest, TheLogNamesFieldsNotThePersonsData) {
    CloudAuthAdmin::NewUser user;
    user.uid = "logged";
    user.email = QStringLiteral("private.person@example.com");
    // The account is created with its address before scriptBrowser, which then keeps it, so the
    // sign-in handles a real e-mail value that could reach the log.
    authAdmin.createUser(user);
    scriptBrowser("logged");
    MessageCapture capture;
    ASSERT_TRUE(browserSignIn());
    ASSERT_TRUE(waitUntil([&] { return topRoute() == "/first-time-user-flow"; }));
    const QString log = capture.texts().join('\n');
    // This also proves that the capture saw the sign-in's messages; with an empty log the two
    // checks after it would pass without showing anything.
    EXPECT_TRUE(log.contains("email")) << "the field is named";
    EXPECT_FALSE(log.contains("private.person")) << log.toStdString();
    EXPECT_FALSE(log.contains("rt-1")) << "no token in the log";
}

} // namespace
