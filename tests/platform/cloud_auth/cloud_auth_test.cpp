/*
 * Drives the sign-in client of a real CloudProject through its public calls, while an admin helper
 * plays the server: it mints custom tokens, edits accounts and arranges failures. Coroutines are
 * run to completion by runTask, but auth-state events are queued, so a test drains them before it
 * reads a log. Time comes from a manual clock, which lets token lifetimes and sign-in ages be
 * compared to the second. Errors are compared by their string codes, and a few tests go below the
 * client to the account store and its files on disk.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <vector>

#include "cloud_auth_admin.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/auth/jwt.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/cloud_project.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::platform;
using namespace qh::platform::cloud;
using namespace std::chrono_literals;

namespace {

// Runs the task and turns its CloudException into the code it carries. Success yields "(no
// error)", so one EXPECT_EQ can check either outcome. The service check is an EXPECT, which lets
// the code still be returned when it fails; an exception of another type passes through to the
// test.
template <typename T>
QString failureCode(QCoro::Task<T> task) {
    try {
        test::runTask(std::move(task));
    } catch (const CloudException &e) {
        EXPECT_EQ(e.service(), CloudService::Auth);
        return e.code();
    }
    return QStringLiteral("(no error)");
}

// Members are built in declaration order, so the manual clock is in place before the project
// exists and the project before the admin that is made from it. A test that replaces the project
// has to build a new admin as well, as the restart test does.
class CloudAuthTest : public ::testing::Test {
protected:
    ScopedManualClock clock;
    std::unique_ptr<CloudProject> project = std::make_unique<CloudProject>();
    test::CloudAuthAdmin admin{*project};
    // Looked up through the pointer on each call, so it follows a project that was replaced in
    // mid-test. A reference kept from before the replacement would dangle.
    CloudAuth &auth() { return project->auth(); }

    // Records the auth-state stream as uids, "null" for signed out.
    Subscription record(CloudAuth &a, QStringList &log) {
        // The callback holds the log by reference. Declare the log before the subscription, so
        // that the subscription is destroyed first.
        return a.authStateChanges([&log](const std::optional<CloudUser> &u) { log << (u ? u->uid : "null"); });
    }
    SignInResult signIn(const QString &uid) {
        return test::runTask(auth().signInWithCustomToken(admin.mintCustomToken(uid)));
    }
};

} // namespace

TEST_F(CloudAuthTest, StateStreamStartsQueuedAndFiresOnlyWhenTheUserChanges) {
    QStringList log;
    auto sub = record(auth(), log);
    EXPECT_TRUE(log.isEmpty()) << "the current state must not be delivered inside the subscribe call";
    test::drainEvents();
    EXPECT_EQ(log, QStringList{"null"});

    signIn("alice");
    test::runTask(auth().getIdToken(true));  // a refresh is not a change
    signIn("alice");                          // nor is signing in as the same person
    signIn("bob");                            // an account switch is
    test::runTask(auth().signOut());
    test::drainEvents();
    // Five actions follow the first "null", yet they add three entries: the forced refresh and the
    // second sign-in as alice leave the uid unchanged.
    EXPECT_EQ(log, (QStringList{"null", "alice", "bob", "null"}));

    QStringList late;
    // Subscribes while signed out, so this log opens with the present state, "null", and gets none
    // of the earlier alice and bob entries.
    auto lateSub = record(auth(), late);
    sub.cancel();
    signIn("carol");
    test::drainEvents();
    EXPECT_EQ(log, (QStringList{"null", "alice", "bob", "null"})) << "nothing after cancel";
    EXPECT_EQ(late, (QStringList{"null", "carol"}));
}

TEST_F(CloudAuthTest, CancellingBeforeTheFirstDeliveryDeliversNothing) {
    QStringList log;
    {
        // The inner scope ends the subscription while its first delivery is still queued. The log
        // lives outside that scope, so it can be checked after the drain.
        auto sub = record(auth(), log);
    }
    test::drainEvents();
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(CloudAuthTest, IdTokenIsAVerifiableJwtCachedUntilNearExpiry) {
    const Timestamp signedInAt = clock->now();
    signIn("alice");
    // Separates the two times in the token: auth_time stays at the sign-in, while iat is ten
    // seconds later, when the token is made.
    clock->advance(10s);

    const QString token = test::runTask(auth().getIdToken());
    const Json claims = project->verifyIdToken(token);
    EXPECT_EQ(claims["sub"], "alice");
    EXPECT_EQ(claims["user_id"], "alice");
    EXPECT_EQ(claims["auth_time"], signedInAt.seconds()) << "auth_time is in seconds";
    EXPECT_EQ(claims["iat"], clock->now().seconds());
    EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 3600);
    EXPECT_EQ(admin.tokenRefreshCount(), 1);

    // The token lives 3600 s. After 50 minutes 3000 s are used and 600 s remain, which is above
    // the five-minute renewal margin.
    clock->advance(50min);
    EXPECT_EQ(test::runTask(auth().getIdToken()), token) << "cached while well before expiry";
    EXPECT_EQ(test::runTask(auth().getIdToken()), token) << "a cache hit keeps the token for the next call";
    EXPECT_EQ(admin.tokenRefreshCount(), 1);

    // 56 minutes are now used, 3360 s of 3600 s, so 240 s remain and the next call has to renew.
    clock->advance(6min);  // less than five minutes left
    const QString renewed = test::runTask(auth().getIdToken());
    EXPECT_NE(renewed, token);
    EXPECT_EQ(admin.tokenRefreshCount(), 2);
    EXPECT_EQ(project->verifyIdToken(renewed)["auth_time"], signedInAt.seconds()) << "a refresh keeps auth_time";

    // Passing true skips the cache even for a token renewed a moment ago. The clock has not moved
    // since, so two tokens made at the same instant must still differ.
    const QString forced = test::runTask(auth().getIdToken(true));
    EXPECT_NE(forced, renewed);
    EXPECT_EQ(admin.tokenRefreshCount(), 3);
}

TEST_F(CloudAuthTest, VerifyIdTokenRefusesTamperedForeignAndExpiredTokens) {
    signIn("alice");
    const QString token = test::runTask(auth().getIdToken());
    const QStringList parts = token.split('.');
    // Calls the static check with a key chosen by the caller, so token and key can be varied
    // separately. Acceptance becomes a string of its own and can't be mistaken for an error code.
    const auto code = [&](const QString &t, const QByteArray &key) {
        try {
            CloudAuth::verifyIdToken(t, key);
        } catch (const CloudException &e) {
            return e.code();
        }
        return QStringLiteral("(accepted)");
    };
    Json forged = *Jwt::decodeUnverified(token);
    forged["sub"] = "mallory";
    // JWT segments are base64url without padding. With the payload encoded properly, the refusal
    // comes from the old signature not matching the new "sub", not from a malformed token.
    const QString forgedPayload = QString::fromLatin1(
        dumpJson(forged).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_EQ(code(parts[0] + '.' + forgedPayload + '.' + parts[2], admin.signingKey()), "invalid-id-token");
    EXPECT_EQ(code(token, "some other key entirely, 32 bytes"), "invalid-id-token");
    EXPECT_EQ(code(admin.mintCustomToken("alice"), admin.signingKey()), "invalid-id-token")
        << "a custom token is not an ID token";
    // The control case: the untouched token passes with the right key, so the refusals above come
    // from what each one altered.
    EXPECT_EQ(code(token, admin.signingKey()), "(accepted)");
    // Signed with the right key but claiming to live for years: nothing we mint does that.
    Json lasting = *Jwt::decodeUnverified(token);
    lasting["exp"] = clock->now().seconds() + 10LL * 365 * 24 * 3600;
    EXPECT_EQ(code(Jwt::sign(lasting, admin.signingKey()), admin.signingKey()), "invalid-id-token");
    // One second past the 3600 s lifetime. The signature still matches, and expiry gets its own
    // code, distinct from "invalid-id-token".
    clock->advance(3601s);
    EXPECT_EQ(code(token, admin.signingKey()), "id-token-expired");
}

TEST_F(CloudAuthTest, CustomTokenSignInReportsNewUsersOnce) {
    const SignInResult first = signIn("dev-1");
    EXPECT_TRUE(first.isNewUser);
    EXPECT_EQ(first.user.uid, "dev-1");
    EXPECT_EQ(first.user.lastSignInTime, clock->now());
    test::runTask(auth().signOut());
    // Without this step a second sign-in that rewrote creationTime would store the same value, and
    // the comparison below would not notice.
    clock->advance(1s);
    const SignInResult second = signIn("dev-1");
    EXPECT_FALSE(second.isNewUser);
    EXPECT_EQ(second.user.creationTime, first.user.creationTime);

    admin.createUser("made-by-server");
    EXPECT_TRUE(signIn("made-by-server").isNewUser) << "an account never signed in to is new at its first sign-in";
}

TEST_F(CloudAuthTest, BadCustomTokensFailWithoutWritingAnything) {
    const QByteArray otherKey = "not the key the server shares with us";
    const auto signedWith = [](const Json &claims, const QByteArray &key) { return Jwt::sign(claims, key); };
    const std::int64_t now = clock->now().seconds();
    // The "wrong key" and "no uid" rows carry a plausible one-minute lifetime, so the key or the
    // absent uid is what gets them refused. A lifetime of -1s mints a token that ended a second
    // ago.
    const struct { const char *name; QString token; } cases[] = {
        {"garbage", "not-a-token"},
        {"wrong key", signedWith({{"uid", "u-bad"}, {"iat", now}, {"exp", now + 60}}, otherKey)},
        {"expired", admin.mintCustomToken("u-bad", Json::object(), -1s)},
        {"no uid", signedWith({{"iat", now}, {"exp", now + 60}}, admin.signingKey())},
        {"uid not text", signedWith({{"uid", 7}}, admin.signingKey())},
        {"uid empty", signedWith({{"uid", ""}}, admin.signingKey())},
        {"uid too long", admin.mintCustomToken(QString(129, 'x'))},
        {"never ends", signedWith({{"uid", "u-bad"}, {"iat", now}}, admin.signingKey())},
        {"ends in a year", admin.mintCustomToken("u-bad", Json::object(), std::chrono::hours(24 * 365))},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(failureCode(auth().signInWithCustomToken(c.token)), "invalid-custom-token") << c.name;
    }
    // A refused token must leave nothing in three places: the client's current user, the accounts,
    // and the session stored under this app's name.
    EXPECT_FALSE(auth().currentUser());
    EXPECT_FALSE(admin.user("u-bad"));
    EXPECT_FALSE(project->authBackend().session(auth().appName()));
}

TEST_F(CloudAuthTest, EmailSignUpStoresOnlyASaltedHashAndSignsIn) {
    // The spaces around the address are trimmed before it is stored, and the sign-in further down
    // finds the account despite different letter case.
    const SignInResult created = test::runTask(auth().createUserWithEmailAndPassword(" ada@example.com ", "s3cret-pass"));
    EXPECT_TRUE(created.isNewUser);
    EXPECT_EQ(created.user.email, "ada@example.com");
    EXPECT_TRUE(created.user.hasProvider("password"));
    EXPECT_FALSE(created.user.emailVerified);
    EXPECT_EQ(auth().currentUser()->uid, created.user.uid);

    QFile db(project->dataDirectory() + "/auth.sqlite");
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_FALSE(db.readAll().contains("s3cret-pass"));
    // SQLite in write-ahead mode keeps recent writes in this side file until a checkpoint, so the
    // main file alone could miss a stored password. The file may be absent, hence the plain if.
    QFile wal(project->dataDirectory() + "/auth.sqlite-wal");
    if (wal.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(wal.readAll().contains("s3cret-pass"));
    }

    test::runTask(auth().signOut());
    const SignInResult again = test::runTask(auth().signInWithEmailAndPassword("Ada@Example.com", "s3cret-pass"));
    EXPECT_EQ(again.user.uid, created.user.uid);
    EXPECT_FALSE(again.isNewUser);
}

TEST_F(CloudAuthTest, EmailErrorsCarryTheirCodesAndLeaveNobodySignedIn) {
    admin.createEmailUser("taken@example.com", "password1");
    // The calls are kept as functions, so each task is created when the loop reaches its row, not
    // while the table is built.
    const struct { const char *name; std::function<QCoro::Task<SignInResult>()> call; const char *code; } cases[] = {
        {"sign-up bad address", [&] { return auth().createUserWithEmailAndPassword("not-an-email", "password1"); }, "invalid-email"},
        {"sign-up no domain dot", [&] { return auth().createUserWithEmailAndPassword("a@b", "password1"); }, "invalid-email"},
        {"sign-up short password", [&] { return auth().createUserWithEmailAndPassword("new@example.com", "12345"); }, "weak-password"},
        {"sign-up taken (other case)", [&] { return auth().createUserWithEmailAndPassword("TAKEN@example.com", "password1"); }, "email-already-in-use"},
        {"sign-in unknown", [&] { return auth().signInWithEmailAndPassword("nobody@example.com", "password1"); }, "user-not-found"},
        {"sign-in wrong password", [&] { return auth().signInWithEmailAndPassword("taken@example.com", "password2"); }, "wrong-password"},
        {"sign-in bad address", [&] { return auth().signInWithEmailAndPassword("taken@", "password1"); }, "invalid-email"},
    };
    for (const auto &c : cases) EXPECT_EQ(failureCode(c.call()), c.code) << c.name;
    // The short-password row used an unregistered address, so this also shows that a refused
    // sign-up creates no account.
    EXPECT_FALSE(auth().currentUser());
    EXPECT_FALSE(project->authBackend().userByEmail("new@example.com"));

    // The arranged failure is used up by one call: the same correct credentials fail first and
    // then succeed.
    admin.failNextSignIn("too-many-requests");
    EXPECT_EQ(failureCode(auth().signInWithEmailAndPassword("taken@example.com", "password1")), "too-many-requests");
    EXPECT_EQ(failureCode(auth().signInWithEmailAndPassword("taken@example.com", "password1")), "(no error)");
}

TEST_F(CloudAuthTest, MailsAreRecordedAndReloadSeesTheVerification) {
    const CloudUser ada = admin.createEmailUser("ada@example.com", "password1");
    test::runTask(auth().signInWithEmailAndPassword("ada@example.com", "password1"));
    QStringList log;
    // Subscribed after the sign-in, so the first entry is the uid and not "null".
    auto sub = record(auth(), log);

    test::runTask(auth().sendEmailVerification());
    test::runTask(auth().sendPasswordResetEmail("ada@example.com"));
    EXPECT_EQ(failureCode(auth().sendPasswordResetEmail("nobody@example.com")), "user-not-found");
    // Still two, because the reset for an unknown address records no mail. An ASSERT is needed
    // since the next lines index into the list.
    ASSERT_EQ(admin.mails().size(), 2);
    EXPECT_EQ(admin.mails()[0].kind, "verifyEmail");
    EXPECT_EQ(admin.mails()[1].kind, "passwordReset");
    EXPECT_EQ(admin.mails()[1].uid, ada.uid);

    admin.setEmailVerified(ada.uid, true);
    EXPECT_FALSE(auth().currentUser()->emailVerified) << "the client sees it only after reload";
    test::runTask(auth().reload());
    EXPECT_TRUE(auth().currentUser()->emailVerified);
    test::drainEvents();
    EXPECT_EQ(log, QStringList{ada.uid}) << "reload is not an auth-state change";

    // With the account gone, reload does more than fail: it also signs the client out.
    admin.deleteUser(ada.uid);
    EXPECT_EQ(failureCode(auth().reload()), "user-not-found");
    EXPECT_FALSE(auth().currentUser());
}

TEST_F(CloudAuthTest, LinkingAnEmailAddsThePasswordProvider) {
    signIn("phone-user");
    const SignInResult linked = test::runTask(auth().linkWithEmailCredential("pat@example.com", "password1"));
    EXPECT_TRUE(linked.user.hasProvider("password"));
    EXPECT_EQ(auth().currentUser()->email, "pat@example.com");
    // The address is new, but the account already has a password provider, and that alone is
    // enough to refuse a second link.
    EXPECT_EQ(failureCode(auth().linkWithEmailCredential("pat2@example.com", "password1")), "provider-already-linked");

    test::runTask(auth().signOut());
    // Linking keeps the uid, so the e-mail now leads to the account first made by custom token.
    EXPECT_EQ(test::runTask(auth().signInWithEmailAndPassword("pat@example.com", "password1")).user.uid, "phone-user");
}

TEST_F(CloudAuthTest, APasswordChangesOnlyWithTheCurrentOne) {
    signIn("custom-only");
    // An account without a password gets its own code, rather than "wrong-password" for a current
    // password it doesn't have.
    EXPECT_EQ(failureCode(auth().updatePassword("x", "longenough")), "no-password");

    test::runTask(auth().linkWithEmailCredential("pat@example.com", "password1"));
    // Here the current password is right and the new one too short; the next line reverses that.
    // Neither attempt may alter the stored password, since "password1" is still accepted after
    // both.
    EXPECT_EQ(failureCode(auth().updatePassword("password1", "short")), "weak-password");
    EXPECT_EQ(failureCode(auth().updatePassword("wrong-one", "password2")), "wrong-password");
    test::runTask(auth().updatePassword("password1", "password2"));
    EXPECT_EQ(auth().currentUser()->uid, "custom-only") << "the change keeps the person signed in";

    test::runTask(auth().signOut());
    EXPECT_EQ(failureCode(auth().signInWithEmailAndPassword("pat@example.com", "password1")), "wrong-password");
    EXPECT_EQ(test::runTask(auth().signInWithEmailAndPassword("pat@example.com", "password2")).user.uid, "custom-only");
}

TEST_F(CloudAuthTest, DeleteNeedsARecentSignIn) {
    signIn("alice");
    // 301 s here and 299 s below bracket a limit of five minutes. Signing in again as the same
    // person restarts the count, although it is no auth-state change.
    clock->advance(301s);
    EXPECT_EQ(failureCode(auth().deleteUser()), "requires-recent-login");
    EXPECT_TRUE(admin.user("alice"));

    signIn("alice");
    clock->advance(299s);
    test::runTask(auth().deleteUser());
    EXPECT_FALSE(admin.user("alice"));
    EXPECT_FALSE(auth().currentUser());
}

// The account's e-mail, profile and password hash may not stay in the file's free pages or its
// write-ahead log once the account is gone.
TEST_F(CloudAuthTest, ADeletedAccountLeavesNoTraceInTheFileOrItsLog) {
    const SignInResult made = test::runTask(auth().createUserWithEmailAndPassword("quokka.marmalade@example.com", "s3cret-pass"));
    const QString uid = made.user.uid;
    // Read before the deletion, since the record is what the later search looks for. An empty hash
    // would spoil that search, because an empty string is found in every byte array.
    const QString hash = project->authBackend().passwordRecord(uid).value_or(QString());
    ASSERT_FALSE(hash.isEmpty());
    // Reads both files afresh on each call, so the same probe serves before and after the
    // deletion. A log file that doesn't exist adds nothing.
    const auto bytes = [&] {
        QByteArray all;
        for (const char *suffix : {"", "-wal"}) {
            QFile f(project->dataDirectory() + "/auth.sqlite" + suffix);
            if (f.open(QIODevice::ReadOnly)) all += f.readAll();
        }
        return all;
    };
    ASSERT_TRUE(bytes().contains("quokka.marmalade")) << "the probe must see the account while it exists";

    test::runTask(auth().deleteUser());
    const QByteArray after = bytes();
    // The last 20 characters of the hash are enough to search for, so a remnant whose front was
    // overwritten is still found.
    for (const QString &trace : {QStringLiteral("quokka.marmalade"), uid, hash.right(20)})
        EXPECT_FALSE(after.contains(trace.toUtf8())) << trace.toStdString();
    EXPECT_FALSE(admin.user(uid));
    admin.createUser("left");
    EXPECT_TRUE(admin.user("left")) << "the store still works after the scrub";
}

TEST_F(CloudAuthTest, TokenSeamsAndRevocation) {
    signIn("alice");
    admin.failNextTokenCall();
    EXPECT_EQ(failureCode(auth().getIdToken()), "network-request-failed");
    // Succeeds without a new sign-in: a network failure is used up by one call and, unlike a
    // revocation, leaves the user signed in.
    const QString token = test::runTask(auth().getIdToken());

    QStringList log;
    auto sub = record(auth(), log);
    admin.revoke("alice");
    EXPECT_EQ(test::runTask(auth().getIdToken()), token) << "a cached token stays usable until it expires";
    // A forced refresh skips the cached token and so meets the revocation. It fails and also signs
    // the user out, which the stream reports as "null".
    EXPECT_EQ(failureCode(auth().getIdToken(true)), "user-token-expired");
    EXPECT_FALSE(auth().currentUser());
    test::drainEvents();
    EXPECT_EQ(log, (QStringList{"alice", "null"}));

    // The clock has not moved since the revocation, so the new sign-in must be valid even though
    // both fall on the same instant.
    signIn("alice");
    EXPECT_FALSE(test::runTask(auth().getIdToken(true)).isEmpty()) << "a new sign-in after revocation works";
    test::runTask(auth().signOut());
    EXPECT_EQ(failureCode(auth().getIdToken()), "no-current-user");
}

// Whatever was checked against the accounts (a verified token the server keeps) is only as good
// as the version it was checked at, so each write through this connection must move it.
TEST_F(CloudAuthTest, EveryAccountsWriteMovesTheAccountsVersion) {
    AuthBackend &backend = project->authBackend();
    admin.createUser("alice");
    // The order matters: saving and revoking need alice to exist, so the deletion comes last. The
    // save writes her back unchanged and must still move the version.
    const std::vector<std::pair<const char *, std::function<void()>>> writes = {
        {"save", [&] { backend.saveUser(*backend.user("alice")); }},
        {"revoke", [&] { backend.revokeTokens("alice"); }},
        {"delete", [&] { backend.deleteUser("alice"); }},
    };
    for (const auto &[name, write] : writes) {
        const std::uint64_t before = backend.accountsVersion();
        write();
        EXPECT_NE(backend.accountsVersion(), before) << name;
    }
}

TEST_F(CloudAuthTest, SessionSurvivesARestartAndNamedAppsAreSeparate) {
    const Timestamp signedInAt = clock->now();
    signIn("alice");
    clock->advance(1h);
    // Destroys the old project before the new one is built. Assigning directly would construct the
    // second while the first still had the folder open.
    project.reset();
    project = std::make_unique<CloudProject>();
    ASSERT_TRUE(auth().currentUser());
    EXPECT_EQ(auth().currentUser()->uid, "alice");
    // An hour has passed, so a token made now has a later iat, but auth_time must still be the
    // original sign-in, carried over in the stored session.
    EXPECT_EQ(project->verifyIdToken(test::runTask(auth().getIdToken()))["auth_time"], signedInAt.seconds());

    test::CloudAuthAdmin admin2(*project);
    CloudAuth &phone = project->app("phone-verify").auth();
    // Asking for the same name again returns the same object, not a second client with a state of
    // its own.
    EXPECT_EQ(&project->app("phone-verify"), &project->app("phone-verify"));
    EXPECT_FALSE(phone.currentUser());
    QStringList log;
    auto sub = record(auth(), log);
    test::runTask(phone.signInWithCustomToken(admin2.mintCustomToken("bob")));
    test::runTask(phone.signOut());
    test::drainEvents();
    EXPECT_EQ(log, QStringList{"alice"}) << "the named app never touches the default stream";
    EXPECT_EQ(auth().currentUser()->uid, "alice");
}

TEST_F(CloudAuthTest, DesktopOnlyFailuresFailAtOnce) {
    EXPECT_EQ(failureCode(auth().setPersistence(CloudAuth::Persistence::Local)), "operation-not-supported-in-this-environment");
    int fired = 0;
    // Counts calls to the callback. The failure has to arrive through the task alone, with no
    // callback either at once or after the two minutes below.
    PhoneVerificationCallbacks callbacks{[&](const QString &) { ++fired; }};
    EXPECT_EQ(failureCode(auth().verifyPhoneNumber("+15550100", callbacks)), "operation-not-supported-in-this-environment");
    test::drainEvents();
    clock->advance(2min);
    EXPECT_EQ(fired, 0);
}

// Start-up opens the backend ahead on a worker: the project takes it only for its own folder,
// and the session and the signing key kept there are the ones it sees.
TEST_F(CloudAuthTest, ABackendOpenedAheadServesOnlyItsOwnFolder) {
    signIn("alice");
    const QString token = test::runTask(auth().getIdToken());
    const QString folder = project->dataDirectory();
    project.reset();
    // The first pass opens the project's own folder ahead, the second a different one. Alice must
    // be signed in both times: in the second pass, a project that took the waiting backend would
    // find no session for her.
    for (const QString &ahead : {folder, folder + "/elsewhere"}) {
        SCOPED_TRACE(ahead.toStdString());
        AuthBackend::openAhead(ahead);
        project = std::make_unique<CloudProject>();
        ASSERT_TRUE(auth().currentUser());
        EXPECT_EQ(auth().currentUser()->uid, "alice");
        // The token was made before the restarts, so it verifies only if the signing key was read
        // back from the folder and not made anew.
        EXPECT_EQ(project->verifyIdToken(token)["user_id"], "alice");
        // Closes the project before the next pass opens a backend ahead, so each pass starts from
        // what is on disk.
        project.reset();
    }
}
