/*
 * Follows one new person from the opened sign-in page to the first-time flow, and then through a
 * restart that uses the stored refresh token alone. The app talks to a running server, and
 * SignInBrowser fills in the page's forms as the person would. App timers run on a manual clock
 * while the network needs real time, so runClockUntil() alternates between the two. The second
 * half depends on the token that the first half left in the keychain.
 */
#include <gtest/gtest.h>

#include "app/app_routes.h"
#include "base/config/env_config.h"
#include "app/splash_controller.h"
#include "features/auth/auth_controller.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "server/server_fixture.h"
#include "server/sign_in_browser.h"
#include "services/auth/desktop_google_sign_in.h"
#include "services/auth/desktop_session_store.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// The app against the product server served on this computer, with a network client playing
// the person's browser on the page the app opens.
class BrowserSignInChainTest : public ServerFixture {
protected:
    BrowserSignInChainTest() : navigator(platform::Registry::instance()) {
        navigator.setRoutes(AppRoutes::allPages());
        platform::Navigator::setInstance(&navigator);
        platform::keychain::SecretStore::setCurrent(&keychain);
        DesktopGoogleSignIn::setUrlOpenerForTesting([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    // The opener is dropped first because it captures this. Events are drained after the registry
    // is emptied and before the global navigator pointer is cleared, so late work still finds a
    // navigator.
    ~BrowserSignInChainTest() override {
        DesktopGoogleSignIn::setUrlOpenerForTesting({});
        platform::Registry::instance().clear();
        drainEvents();
        platform::Navigator::setInstance(nullptr);
    }
    QString topRoute() const { return navigator.top() ? navigator.top()->name : QString(); }
    // Moves the manual clock in steps until done() holds.
    template <typename Pred>
    bool runClockUntil(Pred done, std::chrono::seconds budget = 30s) {
        // With the default budget this makes up to 30 steps of 1 s, each giving real network
        // traffic up to 100 ms before the clock moves. The last call to done() covers what the
        // final step brought about.
        for (auto spent = 0s; spent < budget; spent += 1s) {
            if (waitUntil(done, 100ms)) return true;
            clock->advance(1s);
        }
        return done();
    }

    platform::ScopedManualClock clock;
    platform::Navigator navigator;
    platform::keychain::MemorySecretStore keychain;
    QList<QUrl> opened;
};

TEST_F(BrowserSignInChainTest, ANewPersonSignsInThroughThePageAndARestartNeedsNoBrowser) {
    start();
    // The override lasts as long as this object, so it is declared at test level and covers the
    // restart too. It stands before the controller is obtained, so the whole flow uses the local
    // server's origin.
    EnvConfig::ScopedOverride origins(server->origin(), server->origin());

    auto controller = platform::Registry::instance().obtain<AuthController>();
    std::optional<std::optional<platform::cloud::SignInResult>> result;
    auto drive = [](std::shared_ptr<AuthController> c, std::optional<std::optional<platform::cloud::SignInResult>> &slot) -> QCoro::Task<> {
        slot = co_await c->signInWithGoogle();
    };
    auto signingIn = drive(controller, result);
    // The opener runs inside the flow, so a recorded address is the sign that the page can now be
    // visited.
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(navigator.modals().count(), 1) << "the progress dialog is up while the browser works";

    SignInBrowser browser(EnvConfig::websiteOrigin());
    const auto form = browser.openUrl(opened[0]);
    ASSERT_EQ(form.status, 200);
    // Each page hands out its own csrf value, and the next form has to send back the one from the
    // page before: first the form's, then the confirmation's.
    const auto confirm = browser.credentials(form.csrf, "create", "ada@example.com", "correct horse");
    ASSERT_EQ(confirm.status, 200) << confirm.html.toStdString();
    ASSERT_EQ(browser.post({{"csrf", confirm.csrf}, {"action", "allow"}}).status, 200);

    ASSERT_TRUE(runClockUntil([&] { return topRoute() == "/first-time-user-flow"; }));
    runTask(std::move(signingIn));
    // Both layers are checked before the value is used: the coroutine has ended, and it ended with
    // a person signed in.
    ASSERT_TRUE(result && *result);
    const QString uid = (*result)->user.uid;
    EXPECT_EQ(cloud().auth().currentUser()->email, QString("ada@example.com"));
    EXPECT_TRUE(runTask(DesktopSessionStore::read()).has_value()) << "the refresh token is in the keychain";
    EXPECT_TRUE(runTask(cloud().db().doc("users/" + uid).get()).exists());
    EXPECT_EQ(navigator.modals().count(), 0);

    // A restart hours later: cloud authentication has forgotten the person; the keychain's
    // refresh token signs them in again without the browser.
    runTask(cloud().auth().signOut());
    // Empties the registry so that the restart does not obtain the controllers of the first run.
    // The keychain is a fixture member and keeps its token.
    platform::Registry::instance().clear();
    clock->advance(std::chrono::hours(3));
    // The count is remembered because opened still holds the page from the first sign-in; the
    // restart must not add to it.
    const int pagesOpened = int(opened.size());
    auto splash = std::make_shared<SplashController>();
    auto running = splash->run();
    ASSERT_TRUE(runClockUntil([&] { return cloud().auth().currentUser().has_value(); }));
    EXPECT_EQ(cloud().auth().currentUser()->uid, uid);
    ASSERT_TRUE(runClockUntil([&] { return topRoute() == "/first-time-user-flow"; }));
    runTask(std::move(running));
    EXPECT_EQ(int(opened.size()), pagesOpened) << "no browser at the restart";

    // Signing out revokes the token: the next start stays signed out.
    runTask(DesktopSessionStore::revokeAndClear());
    EXPECT_FALSE(runTask(DesktopSessionStore::read()));
}

} // namespace
