#include "base/config/env_config.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/time/clock.h"
#include "server_fixture.h"
#include "services/auth/device_auth_loopback.h"
#include "sign_in_browser.h"

using namespace qh;
using namespace qh::test;

class SignInChainTest : public ServerFixture {};

// The app signs in against the server while a network client plays the person's browser.
TEST_F(SignInChainTest, TheAppSignsInThroughThePageAndStaysSignedInWithRefresh) {
    platform::ScopedManualClock clock;
    start();
    EnvConfig::ScopedOverride origins(server->origin(), server->origin());

    const std::optional<QString> code = runTask(DeviceAuthLoopback::start());
    ASSERT_TRUE(code);
    // The page address exactly as the app builds it.
    SignInBrowser browser(EnvConfig::websiteOrigin());
    const auto form = browser.openUrl(QUrl(EnvConfig::websiteOrigin() + "/cli-auth?code=" + *code));
    ASSERT_EQ(form.status, 200);
    const auto confirm = browser.credentials(form.csrf, "create", "ada@example.com", "correct horse");
    ASSERT_EQ(confirm.status, 200) << confirm.html.toStdString();
    ASSERT_EQ(browser.post({{"csrf", confirm.csrf}, {"action", "allow"}}).status, 200);

    const std::optional<DesktopAuthTokens> tokens = runTask(DeviceAuthLoopback::pollUntilAuthorized(*code));
    ASSERT_TRUE(tokens);
    ASSERT_TRUE(tokens->uid && tokens->refreshToken);
    const auto signedIn = runTask(cloud().auth().signInWithCustomToken(tokens->customToken));
    EXPECT_EQ(signedIn.user.uid, *tokens->uid);
    EXPECT_EQ(signedIn.user.email, QString("ada@example.com"));
    runTask(cloud().auth().signOut());

    // A start hours later: the first custom token is stale, the kept refresh token gives a
    // fresh one for the same person.
    clock->advance(std::chrono::hours(3));
    EXPECT_ANY_THROW(runTask(cloud().auth().signInWithCustomToken(tokens->customToken)));
    const std::optional<QString> fresh = runTask(DeviceAuthLoopback::refresh(*tokens->refreshToken));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(runTask(cloud().auth().signInWithCustomToken(*fresh)).user.uid, *tokens->uid);

    // Signing out revokes it; the next refresh tells the app the session is over.
    runTask(DeviceAuthLoopback::revoke(*tokens->refreshToken));
    EXPECT_THROW(runTask(DeviceAuthLoopback::refresh(*tokens->refreshToken)), SessionRevoked);
    EXPECT_FALSE(runTask(DeviceAuthLoopback::pollUntilAuthorized(*code))) << "the used code ends the poll at once (404)";
}
