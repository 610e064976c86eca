/*
 * Runs an app's sign-in code against a real product server in the same process, joined only by
 * HTTP. Each test signs in through an app made by the fixture, then looks at the result from three
 * sides: the app's current user, the session file on disk and the server's own account store.
 * Changes made straight in that store stand for events the app has not heard of, and the manual
 * clock makes tokens and sign-ins grow old without waiting.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "cloud_auth_admin.h"
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/auth/remote_auth_gateway.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "platform/net/http.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "server/product_server.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::platform;
using namespace qh::platform::cloud;
using namespace std::chrono_literals;

namespace {

// Runs the task to its end and turns a CloudException into its code. Other exceptions pass through
// and fail the test. Success gives a visible text, so a comparison with an expected code fails
// readably.
template <typename T>
QString remoteAuthCode(QCoro::Task<T> task) {
    try {
        test::runTask(std::move(task));
    } catch (const CloudException &e) {
        return e.code();
    }
    return QStringLiteral("(no error)");
}

// A server's accounts in this process (its own cloud project and product server), and an app
// on "another computer" that reaches them only over HTTP.
class RemoteAuthTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use the server
    // without checking it.
    void SetUp() override {
        server = std::make_unique<server::ProductServer>(
            server::ProductServer::Options{0, test::TempHome::current()->appData() + "/server", &serverCloud()});
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
    }
    // The order matters: the apps talk to the server, and the server holds a pointer to the cloud
    // project. Left to the members' own destruction, the server would go after this body, when the
    // project is already shut down.
    ~RemoteAuthTest() override {
        apps.clear();
        server.reset();
        CloudProject::shutdown();
    }

    // Declared first, so it is destroyed after the server and the apps.
    ScopedManualClock clock;
    // Called afresh at each use; the tests count on getting the same project each time, the one
    // the server was given.
    CloudProject &serverCloud() { return CloudProject::initializeApp(); }
    std::unique_ptr<server::ProductServer> server;
    QString appDir = test::TempHome::current()->appData() + "/other-computer";
    // Held by pointer so that the references app() returns stay good when a later call makes the
    // vector grow.
    std::vector<std::unique_ptr<CloudAuth>> apps;

    // An app's auth, made as a fresh start of the app makes it (restoring what it kept).
    CloudAuth &app(const QString &name = QStringLiteral("[DEFAULT]")) {
        // Earlier apps stay alive beside the new one. With the same name and folder the new one
        // finds the same session file; another name keeps a session of its own.
        apps.push_back(std::make_unique<CloudAuth>(
            std::make_shared<RemoteAuthGateway>(QUrl(server->origin()), appDir, name), name));
        return *apps.back();
    }
    QString customToken(const QString &uid) {
        test::CloudAuthAdmin admin(serverCloud());
        // A test may ask twice for the same person, as after an expired sign-in, so the account is
        // created only when it is not there yet.
        if (!admin.user(uid)) admin.createUser(uid);
        return admin.mintCustomToken(uid);
    }
    QString sessionFile(const QString &name = QStringLiteral("[DEFAULT]")) {
        // A gateway made just for this answer, so the path comes from the code under test and is
        // not spelled out again here.
        return RemoteAuthGateway(QUrl(server->origin()), appDir, name).sessionFile();
    }
    // Reads the token from disk instead of asking the app. It is empty when the file cannot be
    // opened or has no such field, so callers check it before relying on it.
    QString refreshTokenKept(const QString &name = QStringLiteral("[DEFAULT]")) {
        QFile file(sessionFile(name));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return fromStd(parseJson(file.readAll()).value("refreshToken", std::string()));
    }
    // Goes round the app and asks the server directly, so the status shows what the server thinks
    // of the pair: 200 when the token is good for that uid, 401 when it is refused.
    int postToken(const QString &uid, const QString &refresh) {
        const auto answer = test::runTask(net::request(
            "POST", QUrl(server->origin() + "/cloud/v1/auth/token"), {{"Content-Type", "application/json"}},
            dumpJson(Json{{"uid", toStd(uid)}, {"refreshToken", toStd(refresh)}})));
        return answer.status;
    }
};

} // namespace

TEST_F(RemoteAuthTest, ACustomTokenSignsInThroughTheServerAndTheSessionOutlivesARestart) {
    CloudAuth &auth = app();
    const SignInResult result = test::runTask(auth.signInWithCustomToken(customToken("ann")));
    EXPECT_EQ(result.user.uid, "ann");
    EXPECT_EQ(result.providerId, "custom");
    ASSERT_TRUE(auth.currentUser());

    // The token is the server's: its key checks it, and the app never held that key.
    const QString token = test::runTask(auth.getIdToken());
    EXPECT_EQ(fromStd(serverCloud().verifyIdToken(token)["sub"].get<std::string>()), "ann");

    // The refresh token is kept owner-only; a new start of the app is signed in without asking.
    const QFileInfo kept(sessionFile());
    ASSERT_TRUE(kept.exists());
    EXPECT_EQ(kept.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    // Nobody signs in on this one: its user can only come from the session file the first app
    // wrote.
    CloudAuth &again = app();
    ASSERT_TRUE(again.currentUser());
    EXPECT_EQ(again.currentUser()->uid, "ann");
    EXPECT_FALSE(test::runTask(again.getIdToken()).isEmpty());

    EXPECT_EQ(remoteAuthCode(app("other").signInWithCustomToken("not-a-token")), "invalid-custom-token");
}

TEST_F(RemoteAuthTest, AnExpiredIdTokenIsRefreshedWithTheKeptRefreshToken) {
    CloudAuth &auth = app();
    test::runTask(auth.signInWithCustomToken(customToken("ann")));
    const QString first = test::runTask(auth.getIdToken());
    EXPECT_EQ(test::runTask(auth.getIdToken()), first) << "a live token is served from the cache";

    // One second past the lifetime, so the cached token no longer serves and the next call has to
    // fetch another.
    clock.advance(std::chrono::seconds(CloudAuth::TokenLifetimeSeconds + 1));
    const QString second = test::runTask(auth.getIdToken());
    EXPECT_NE(second, first);
    EXPECT_NO_THROW(serverCloud().verifyIdToken(second));
}

TEST_F(RemoteAuthTest, RevokedTokensOrARemovedAccountSignTheAppOut) {
    CloudAuth &auth = app();
    test::runTask(auth.signInWithCustomToken(customToken("ann")));
    serverCloud().authBackend().revokeTokens("ann");
    // Passing true asks for a new token; without it the cached one, still within its lifetime,
    // would be returned and the revocation would go unseen.
    EXPECT_EQ(remoteAuthCode(auth.getIdToken(true)), "user-token-expired");
    EXPECT_FALSE(auth.currentUser());
    EXPECT_FALSE(QFile::exists(sessionFile())) << "a session the server ended is not kept";

    // An account removed on the server takes its sessions with it.
    test::runTask(auth.signInWithCustomToken(customToken("bob")));
    serverCloud().authBackend().deleteUser("bob");
    EXPECT_EQ(remoteAuthCode(auth.getIdToken(true)), "user-token-expired");
    EXPECT_FALSE(auth.currentUser());
}

TEST_F(RemoteAuthTest, SigningOutEndsTheRefreshTokenOnTheServer) {
    CloudAuth &auth = app();
    test::runTask(auth.signInWithCustomToken(customToken("ann")));
    // Taken before signing out, because the file is gone afterwards.
    const QString refresh = refreshTokenKept();
    ASSERT_FALSE(refresh.isEmpty());
    // Accepted now, so the 401 below is the work of the sign-out and not of a token that was never
    // good.
    EXPECT_EQ(postToken("ann", refresh), 200);
    test::runTask(auth.signOut());
    EXPECT_FALSE(auth.currentUser());
    EXPECT_EQ(postToken("ann", refresh), 401);
    EXPECT_FALSE(QFile::exists(sessionFile()));
}

TEST_F(RemoteAuthTest, ARefreshTokenWorksOnlyForThePersonItWasGivenTo) {
    // Two names in one folder give two session files, so both people are signed in side by side.
    test::runTask(app("a").signInWithCustomToken(customToken("ann")));
    test::runTask(app("b").signInWithCustomToken(customToken("bob")));
    const QString anns = refreshTokenKept("a");
    // The token itself is good; only the uid beside it is wrong.
    EXPECT_EQ(postToken("bob", anns), 401);
    EXPECT_EQ(postToken("bob", refreshTokenKept("b")), 200);
    EXPECT_EQ(postToken("ann", anns), 200) << "a refused try leaves ann's session standing";
    EXPECT_EQ(postToken("ann", "guessed"), 401);
}

TEST_F(RemoteAuthTest, DeletingTheAccountNeedsARecentSignIn) {
    CloudAuth &auth = app();
    test::runTask(auth.signInWithCustomToken(customToken("ann")));
    // One second past the window. The refusal has to leave the account on the server, which is
    // checked there and not through the app.
    clock.advance(std::chrono::seconds(CloudAuth::RecentLoginSeconds + 1));
    EXPECT_EQ(remoteAuthCode(auth.deleteUser()), "requires-recent-login");
    EXPECT_TRUE(serverCloud().authBackend().user("ann"));

    // Signing in again starts the window anew, so the same call now goes through.
    test::runTask(auth.signInWithCustomToken(customToken("ann")));
    test::runTask(auth.deleteUser());
    EXPECT_FALSE(auth.currentUser());
    EXPECT_FALSE(serverCloud().authBackend().user("ann"));
}

TEST_F(RemoteAuthTest, EmailAccountsAreMadeCheckedAndChangedOnTheServer) {
    CloudAuth &auth = app();
    const SignInResult made = test::runTask(auth.createUserWithEmailAndPassword("ann@example.org", "first-pass"));
    EXPECT_TRUE(made.isNewUser);
    EXPECT_TRUE(serverCloud().authBackend().userByEmail("ann@example.org"));
    EXPECT_EQ(remoteAuthCode(app("other").createUserWithEmailAndPassword("ann@example.org", "whatever")), "email-already-in-use");

    test::runTask(auth.updatePassword("first-pass", "second-pass"));
    // The first password was replaced just above, so it no longer proves who is asking.
    EXPECT_EQ(remoteAuthCode(auth.updatePassword("first-pass", "third-pass")), "wrong-password");
    test::runTask(auth.signOut());
    EXPECT_EQ(remoteAuthCode(auth.signInWithEmailAndPassword("ann@example.org", "first-pass")), "wrong-password");
    const SignInResult back = test::runTask(auth.signInWithEmailAndPassword("ann@example.org", "second-pass"));
    EXPECT_EQ(back.user.uid, made.user.uid);
    EXPECT_FALSE(back.isNewUser);

    // Linking a password to an account made by a custom token, then reloading the account.
    CloudAuth &bob = app("bob");
    test::runTask(bob.signInWithCustomToken(customToken("bob")));
    test::runTask(bob.linkWithEmailCredential("bob@example.org", "bobs-pass"));
    EXPECT_TRUE(bob.currentUser()->hasProvider("password"));
    // Edits a copy of the stored record and saves it behind the app's back; the app learns the
    // name through reload().
    CloudUser stored = *serverCloud().authBackend().user("bob");
    stored.displayName = QStringLiteral("Bob");
    serverCloud().authBackend().saveUser(stored);
    test::runTask(bob.reload());
    EXPECT_EQ(bob.currentUser()->displayName, QStringLiteral("Bob"));
}

TEST_F(RemoteAuthTest, AServerThatCannotBeReachedIsANetworkFailure) {
    // The address is read while the server still exists. The auth is built by hand because app()
    // asks the server for its origin, which is not possible after the reset.
    const QUrl gone(server->origin());
    server.reset();
    CloudAuth auth(std::make_shared<RemoteAuthGateway>(gone, appDir, "x"), "x");
    EXPECT_EQ(remoteAuthCode(auth.signInWithCustomToken("t")), "network-request-failed");
}
