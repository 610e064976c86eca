/*
 * Checks the device sign-in endpoints that the app calls (start, poll, refresh and revoke) by HTTP
 * status and JSON body, with SignInBrowser as the person who confirms. A code polls as pending
 * until the page allows it; the next poll hands over a custom token, a uid and a refresh token and
 * uses the code up. The refresh token gives new custom tokens until it is revoked or its account
 * is gone. Tests call start() themselves, so a manual clock or a log capture can be in place
 * before the server runs.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/time/clock.h"
#include "message_capture.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/postgres/postgres.h"
#include "server/sign_in/refresh_token_store.h"
#include "server/sign_in/sign_in_page.h"
#include "server_fixture.h"
#include "sign_in_browser.h"

using namespace qh;
using namespace qh::test;

namespace {

Json signInBody(const platform::net::Response &response) { return parseJson(response.body); }

QByteArray signInJson(const char *name, const QString &value) { return dumpJson(Json{{name, toStd(value)}}); }

} // namespace

class SignInWireTest : public ServerFixture {
protected:
    QString startCode() {
        const auto response = call("POST", "/api/v2/auth/device/start");
        EXPECT_EQ(response.status, 200);
        return fromStd(signInBody(response).value("device_code", ""));
    }
    // Polling an authorised code uses it up, so a test has to keep this answer instead of polling
    // again.
    platform::net::Response poll(const QString &code) {
        return call("POST", "/api/v2/auth/device/poll", signInJson("device_code", code));
    }
    platform::net::Response refresh(const QString &token) {
        return call("POST", "/api/v2/auth/device/refresh", signInJson("refresh_token", token));
    }
    // A person confirms the code on the page and the app polls once: the poll's answer.
    Json authorise(const QString &code, const QString &email = "ada@example.com") {
        SignInBrowser browser(server->origin());
        // Creates the account by default, so a second call within a test needs an e-mail that has
        // no account yet.
        const auto done = browser.signInAndAllow(code, email, "correct horse");
        EXPECT_EQ(done.status, 200) << done.html.toStdString();
        const auto answer = poll(code);
        EXPECT_EQ(answer.status, 200);
        return signInBody(answer);
    }
    // Asks the running server, so it has to be read before server.reset().
    QString serverFolder() const { return server->context().dataDirectory; }
    // The PostgreSQL database the fixture chose for the server's stores; empty: SQLite files.
    static QString serverStore() {
        using platform::cloud::DocumentStoreChoice;
        // A test that looks into the store has to follow this choice, since the tokens are then in
        // a table and not in a file.
        return DocumentStoreChoice::postgresUriFor(
            DocumentStoreChoice::databaseFolderOf(platform::cloud::CloudProject::defaultDataDirectory()));
    }

};

TEST_F(SignInWireTest, StartGivesA256BitCodeThatPollsPending) {
    start();
    const QString first = startCode();
    const QString second = startCode();
    // 64 hex digits of 4 bits each make the 256 bits.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, second);

    const auto pending = poll(first);
    EXPECT_EQ(pending.status, 200);
    // Compares the whole body, so a pending answer may carry no field beside the status.
    EXPECT_EQ(signInBody(pending), (Json{{"status", "pending"}}));
}

TEST_F(SignInWireTest, UnknownAndExpiredCodesAnswer404AndBadBodies400) {
    platform::ScopedManualClock clock;
    start();
    const QString code = startCode();
    // 9:59 and one second more make exactly ten minutes, the moment at which the code is already
    // gone. The poll in between does not extend its life.
    clock->advance(std::chrono::minutes(9) + std::chrono::seconds(59));
    EXPECT_EQ(poll(code).status, 200) << "still alive just before ten minutes";
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(poll(code).status, 404);
    EXPECT_EQ(SignInBrowser(server->origin()).open(code).status, 404) << "the page knows it expired too";

    // An unknown code is 404, while a body that has no code or is not JSON is 400.
    EXPECT_EQ(poll("0123").status, 404);
    EXPECT_EQ(call("POST", "/api/v2/auth/device/poll", "{}").status, 400);
    EXPECT_EQ(call("POST", "/api/v2/auth/device/poll", "not json").status, 400);
    // A token of the wrong JSON type counts as a bad body, not as an unknown token, which would be
    // 401.
    EXPECT_EQ(call("POST", "/api/v2/auth/device/refresh", R"({"refresh_token": 7})").status, 400);
}

TEST_F(SignInWireTest, AnAuthorisedCodeHandsOutItsTokensOnce) {
    start();
    const QString code = startCode();
    // authorise() has already polled once, so the poll further down is the second.
    const Json tokens = authorise(code);
    EXPECT_EQ(tokens.value("status", ""), "authorized");
    ASSERT_TRUE(tokens.contains("custom_token") && tokens.contains("uid") && tokens.contains("refresh_token")) << tokens.dump();

    const QString uid = fromStd(tokens["uid"].get<std::string>());
    const auto account = cloud().authBackend().userByEmail("ada@example.com");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->uid, uid);
    // Signing in with the token shows that it is valid and stands for the same account as the uid
    // beside it.
    const auto signedIn = runTask(cloud().auth().signInWithCustomToken(fromStd(tokens["custom_token"].get<std::string>())));
    EXPECT_EQ(signedIn.user.uid, uid);

    EXPECT_EQ(poll(code).status, 404) << "a second poll gets nothing";
    EXPECT_NE(tokens["refresh_token"], tokens["custom_token"]);
}

TEST_F(SignInWireTest, ACodeIsAuthorisedForOnePersonOnly) {
    start();
    const QString code = startCode();
    SignInBrowser browser(server->origin());
    // Two tabs on the same link: both reach the allow step before either allows.
    const auto tabA = browser.credentials(browser.open(code).csrf, "create", "ada@example.com", "correct horse");
    // Opening the code again gives this tab a token of its own and leaves tab A's token valid.
    const auto tabB = browser.credentials(browser.open(code).csrf, "create", "bob@example.com", "battery staple");
    ASSERT_FALSE(tabA.csrf.isEmpty());
    ASSERT_FALSE(tabB.csrf.isEmpty());
    EXPECT_EQ(browser.post({{"csrf", tabA.csrf}, {"action", "allow"}}).status, 200);
    const auto second = browser.post({{"csrf", tabB.csrf}, {"action", "allow"}});
    EXPECT_TRUE(second.html.contains(server::SignInPage::escaped(server::SignInPage::Texts::Already))) << second.html.toStdString();

    const Json tokens = signInBody(poll(code));
    // The first allow settles whose code it is; the refused second one has not replaced ada.
    EXPECT_EQ(fromStd(tokens.value("uid", "")), cloud().authBackend().userByEmail("ada@example.com")->uid);
}

TEST_F(SignInWireTest, RefreshGivesFreshCustomTokensUntilRevoked) {
    start();
    const Json tokens = authorise(startCode());
    const QString refreshToken = fromStd(tokens.value("refresh_token", ""));
    const QString uid = fromStd(tokens.value("uid", ""));

    const auto first = refresh(refreshToken);
    ASSERT_EQ(first.status, 200);
    const QString customToken = fromStd(signInBody(first).value("custom_token", ""));
    EXPECT_EQ(runTask(cloud().auth().signInWithCustomToken(customToken)).user.uid, uid);

    // A token that was never issued gets the same 401 as a revoked one.
    EXPECT_EQ(refresh("not-a-token").status, 401);
    EXPECT_EQ(call("POST", "/api/v2/auth/device/revoke", signInJson("refresh_token", refreshToken)).status, 200);
    EXPECT_EQ(refresh(refreshToken).status, 401);
    EXPECT_EQ(call("POST", "/api/v2/auth/device/revoke", signInJson("refresh_token", refreshToken)).status, 200)
        << "revoking again is fine";
    // Revoke answers 200 even to a body that is not JSON, where poll answers 400.
    EXPECT_EQ(call("POST", "/api/v2/auth/device/revoke", "garbage").status, 200);
}

TEST_F(SignInWireTest, RefreshTokensSurviveARestartAndAreStoredOnlyAsDigests) {
    start();
    const Json tokens = authorise(startCode());
    const QString refreshToken = fromStd(tokens.value("refresh_token", ""));
    const QString folder = serverFolder();
    // Ends the first server, so what is checked below is what outlived it.
    server.reset();

    if (const QString store = serverStore(); !store.isEmpty()) {
        platform::postgres::Connection db(store);
        // Shows that the row is there; otherwise the zero of the next query would also hold for an
        // empty table.
        EXPECT_EQ(db.query("SELECT count(*) FROM sign_in_refresh_tokens").scalarInt64(), 1);
        // Looks for the raw token in both columns through the one parameter.
        EXPECT_EQ(db.query("SELECT count(*) FROM sign_in_refresh_tokens WHERE digest = $1 OR uid = $1",
                           platform::postgres::Params::of(refreshToken)).scalarInt64(), 0)
            << "the token itself is never written";
    } else {
        const QString file = QDir(folder).filePath(server::RefreshTokenStore::fileName());
        // The mask keeps the read and write bits of group and others; zero means that only the
        // owner has them.
        EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
        QFile stored(file);
        // Stops here if the file cannot be opened, because reading it would then give nothing and
        // the check below would pass.
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_FALSE(stored.readAll().contains(refreshToken.toLatin1())) << "the token itself is never written";
    }

    // The same folder brings the stored digests back, and the same cloud still holds the account,
    // without which the refresh would be refused.
    server = std::make_unique<server::ProductServer>(server::ProductServer::Options{0, folder, &cloud()});
    start();
    EXPECT_EQ(refresh(refreshToken).status, 200);
}

TEST_F(SignInWireTest, RefreshIsRefusedOnceTheAccountIsGone) {
    start();
    const Json tokens = authorise(startCode());
    // The token itself is not revoked, so the 401 comes from the missing account alone.
    CloudAuthAdmin(cloud()).deleteUser(fromStd(tokens.value("uid", "")));
    EXPECT_EQ(refresh(fromStd(tokens.value("refresh_token", ""))).status, 401);
}

TEST_F(SignInWireTest, NoCodePasswordOrTokenReachesTheLog) {
    // In place before start(), so messages written while the server starts are captured too.
    MessageCapture log;
    start();
    const QString code = startCode();
    SignInBrowser browser(server->origin());
    const auto form = browser.open(code);
    browser.credentials(form.csrf, "create", "ada@example.com", "pa55word-secret");
    browser.credentials(browser.open(code).csrf, "sign_in", "ada@example.com", "wrong-secret");
    // The two posts above stopped before the allow step, so the code is still open and bob can be
    // the one who confirms it.
    const Json tokens = authorise(code, "bob@example.com");
    const Json again = signInBody(refresh(fromStd(tokens.value("refresh_token", ""))));
    const QString all = log.texts().join('\n');
    for (const QString &secret : {code, QString("pa55word-secret"), QString("wrong-secret"), form.csrf})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
    // The contains() check comes first because reading a missing key of a const Json is undefined.
    for (const char *field : {"custom_token", "refresh_token"})
        if (tokens.contains(field)) EXPECT_FALSE(all.contains(fromStd(tokens[field].get<std::string>()))) << field;
    if (again.contains("custom_token")) EXPECT_FALSE(all.contains(fromStd(again["custom_token"].get<std::string>())));
    // Shows that the capture works: with an empty log all the checks above would pass.
    EXPECT_TRUE(all.contains("code confirmed for uid")) << all.toStdString();
}
