/*
 * Drives the browser sign-in, the token refresh and the stored session against a scripted HTTP
 * server, an in-memory keychain and a clock moved by hand. A sign-in asks the server for a device
 * code, opens a page with that code and then polls until it gets tokens, a final refusal or the
 * deadline. The page lands in a list instead of a browser. Because time is manual, minutes of
 * polling pass quickly, but a test has to let real network answers arrive before it moves the
 * clock on.
 */
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "base/config/env_config.h"
#include "fake_server.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/auth/desktop_google_sign_in.h"
#include "services/auth/desktop_session_store.h"
#include "services/auth/device_auth_loopback.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// A browser sign-in against a scripted server, with the page "opened" into a list.
class DeviceSignInTest : public ::testing::Test {
protected:
    // The opener records the page and reports success, so the sign-in goes on to poll. It captures
    // this fixture, which is why the destructor takes it away again.
    DeviceSignInTest() {
        platform::keychain::SecretStore::setCurrent(&keychain);
        DesktopGoogleSignIn::setUrlOpenerForTesting([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    ~DeviceSignInTest() override { DesktopGoogleSignIn::setUrlOpenerForTesting({}); }

    // Runs the sign-in, moving the manual clock whenever it waits.
    std::optional<DesktopAuthTokens> signIn(std::chrono::seconds budget = 300s) {
        // The outer optional tells whether the task has finished, the inner one whether it brought
        // tokens.
        std::optional<std::optional<DesktopAuthTokens>> out;
        // The slot is a parameter, not a capture: a coroutine keeps its parameters in its own
        // frame, while captures live in the lambda object.
        auto drive = [](std::optional<std::optional<DesktopAuthTokens>> &slot) -> QCoro::Task<> {
            slot = co_await DesktopGoogleSignIn::acquireTokens();
        };
        auto task = drive(out);
        // Before each step, the answer or the poll back in its 2-s pause: a request in flight
        // holds a nearer timer only once its 15-s limit is almost out.
        const auto pausing = [&] {
            const std::optional<platform::Timestamp> due = clock->nextDue();
            return due && due->micros() - clock->now().micros() <= 2'000'000;
        };
        // The budget counts manual seconds. Each turn waits, for at most 2 s of real time, until
        // the task is done or rests between polls, and then moves the clock by one second. Moving
        // it without that wait could run into the time limit of a request whose answer is still on
        // its way.
        for (auto spent = 0s; !out && spent < budget; spent += 1s) {
            drainEvents();
            waitUntil([&] { return out.has_value() || pausing(); }, 2s);
            clock->advance(1s);
        }
        // The task writes into the local variable out, so it has to be finished before this
        // function returns.
        runTask(std::move(task));
        return out.value_or(std::nullopt);
    }

    platform::ScopedManualClock clock;
    FakeServer server;
    // Reads the server's address, so it must be declared after server: members are constructed in
    // the order of their declaration.
    EnvConfig::ScopedOverride origins{server.baseUrl().toString(), QStringLiteral("https://site.example")};
    platform::keychain::MemorySecretStore keychain;
    QList<QUrl> opened;
};

TEST_F(DeviceSignInTest, AStartWithoutACodeOpensNoPage) {
    // All three answers have status 200 but no usable code: a map without device_code, a list, and
    // text that is not JSON.
    for (const QByteArray &reply : {QByteArray(R"({"other":1})"), QByteArray("[1]"), QByteArray("not json")}) {
        server.on("POST", "/api/v2/auth/device/start").reply(200, reply);
        EXPECT_FALSE(signIn());
    }
    server.on("POST", "/api/v2/auth/device/start").reply(503, R"({"detail":"down"})");
    EXPECT_FALSE(signIn());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(server.requestsTo("POST", "/api/v2/auth/device/poll").isEmpty());
}

TEST_F(DeviceSignInTest, ThePageCarriesTheCodeAsAnEncodedQueryValue) {
    // The code contains the characters that would break a query if left bare: & and = start new
    // items, + may be read as a space, # ends the query and % starts an escape.
    const QString code = "a&b=c+d #e%f/g";
    server.on("POST", "/api/v2/auth/device/start").replyJson(200, {{"device_code", code.toStdString()}});
    // A 404 ends the sign-in at the first poll, which is enough here because the page has been
    // opened by then.
    server.on("POST", "/api/v2/auth/device/poll").reply(404, R"({"detail":"unknown"})");
    EXPECT_FALSE(signIn());
    ASSERT_EQ(opened.size(), 1);
    const QUrl page = opened[0];
    EXPECT_EQ(page.host(), "site.example");
    EXPECT_EQ(page.path(), "/cli-auth");
    const QUrlQuery query(page);
    // A single item shows that the & inside the code did not split it.
    EXPECT_EQ(query.queryItems().size(), 1) << page.toString().toStdString();
    EXPECT_EQ(query.queryItemValue("code", QUrl::FullyDecoded), code);
    // A plain code keeps the plain address.
    EXPECT_EQ(DesktopGoogleSignIn::pageUrl("Ab-9_x").toString(), "https://site.example/cli-auth?code=Ab-9_x");
}

TEST_F(DeviceSignInTest, A404EndsAtOnceAndTheCodeTravelsInThePollBody) {
    server.on("POST", "/api/v2/auth/device/start").replyJson(200, {{"device_code", "c1"}});
    server.on("POST", "/api/v2/auth/device/poll").reply(404, R"({"detail":"expired"})");
    EXPECT_FALSE(signIn());
    const auto polls = server.requestsTo("POST", "/api/v2/auth/device/poll");
    // Exactly one request: a 404 is final, unlike the 500 and 429 that polling waits out.
    ASSERT_EQ(polls.size(), 1);
    EXPECT_EQ(polls[0].json(), Json({{"device_code", "c1"}}));
    EXPECT_EQ(polls[0].header("content-type"), "application/json");
}

TEST_F(DeviceSignInTest, PollingWaitsOutOtherAnswersUntilAuthorised) {
    server.on("POST", "/api/v2/auth/device/start").replyJson(200, {{"device_code", "c1"}});
    // The replies are used up in order, one for each poll. The fourth says "authorized" but has no
    // custom token, so it must not end the sign-in. Only the fifth does, hence five requests at
    // the end.
    server.on("POST", "/api/v2/auth/device/poll")
        .replyJson(200, {{"status", "pending"}})
        .reply(500, "oops")
        .reply(429, "slow down")
        .replyJson(200, {{"status", "authorized"}})
        .replyJson(200, {{"status", "authorized"}, {"custom_token", "ct"}});
    const auto tokens = signIn();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->customToken, "ct");
    EXPECT_FALSE(tokens->uid) << "absent fields stay absent";
    EXPECT_FALSE(tokens->refreshToken);
    EXPECT_EQ(server.requestsTo("POST", "/api/v2/auth/device/poll").size(), 5);
}

TEST_F(DeviceSignInTest, AHungPollIsGivenUpAfterFifteenSecondsAndPollingGoesOn) {
    server.on("POST", "/api/v2/auth/device/start").replyJson(200, {{"device_code", "c1"}});
    server.on("POST", "/api/v2/auth/device/poll")
        .reply(FakeReply::never())
        .replyJson(200, {{"status", "authorized"}, {"custom_token", "ct"}});
    std::optional<std::optional<DesktopAuthTokens>> out;
    auto drive = [](std::optional<std::optional<DesktopAuthTokens>> &slot) -> QCoro::Task<> {
        slot = co_await DesktopGoogleSignIn::acquireTokens();
    };
    // The task is driven here without signIn, whose steps of one second are too coarse for a check
    // to the millisecond.
    auto task = drive(out);
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v2/auth/device/poll"));
    // Given up at 15 s, then the 2 s pause: the next poll goes out at 17 s, not a moment before.
    clock->advance(16'999ms);
    // Waits 300 ms of real time to show that no second poll goes out. The one large step has
    // crossed the 15 s limit, so the pause has to count from that limit and not from the end of
    // the step.
    EXPECT_FALSE(waitUntil([&] { return server.requestsTo("POST", "/api/v2/auth/device/poll").size() > 1; }, 300ms));
    clock->advance(1ms);
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v2/auth/device/poll"));
    runTask(std::move(task));
    ASSERT_TRUE(out && *out);
    EXPECT_EQ((*out)->customToken, "ct");
}

TEST_F(DeviceSignInTest, PollingGivesUpAtTheDeadline) {
    server.on("POST", "/api/v2/auth/device/start").replyJson(200, {{"device_code", "c1"}});
    server.on("POST", "/api/v2/auth/device/poll").reply(500, "oops");
    // The budget is larger than the 240 s of polling, so the sign-in ends by its own deadline and
    // not because the loop stopped.
    EXPECT_FALSE(signIn(400s));
    const auto polls = server.requestsTo("POST", "/api/v2/auth/device/poll").size();
    EXPECT_GE(polls, 100);
    // 240 s at one poll every 2 s makes 120, plus one for the poll at the start. The lower bound
    // is looser to leave room for the steps of the clock.
    EXPECT_LE(polls, 121) << "one poll every 2 s for 240 s";
}

TEST_F(DeviceSignInTest, RefreshTellsARevokedSessionFromOtherFailures) {
    struct Case {
        int status;
        QByteArray body;
        const char *expect;  // "revoked", "none", "token", "error"
    };
    // Only a 401 means that the session was revoked. A 403, a 500 or a map without a token gives
    // no token and does not raise, so a passing failure is not taken for a sign-out. A 200 whose
    // body is a list raises an ordinary error.
    const std::vector<Case> cases{
        {401, R"({"detail":"revoked"})", "revoked"}, {403, "{}", "none"},           {500, "oops", "none"},
        {200, R"({"other":1})", "none"},            {200, R"({"custom_token":"ct2"})", "token"},
        {200, "[1,2]", "error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        server.on("POST", "/api/v2/auth/device/refresh").reply(c.status, c.body);
        const std::string expect = c.expect;
        if (expect == "revoked") {
            EXPECT_THROW(runTask(DeviceAuthLoopback::refresh("rt")), SessionRevoked);
        } else if (expect == "error") {
            // The handler for SessionRevoked comes first, so that a revocation cannot slip through
            // as just another exception.
            try {
                runTask(DeviceAuthLoopback::refresh("rt"));
                // Reached only if refresh returned normally, which would be wrong for this case.
                ADD_FAILURE() << "a 200 that is not an object raises";
            } catch (const SessionRevoked &) {
                ADD_FAILURE() << "not a revocation";
            } catch (const std::exception &) {
            }
        } else {
            const auto token = runTask(DeviceAuthLoopback::refresh("rt"));
            EXPECT_EQ(token, expect == "token" ? std::optional<QString>("ct2") : std::nullopt);
        }
    }
}

TEST_F(DeviceSignInTest, TheSessionStoreKeepsOneTokenAndRevokesItOnTheWayOut) {
    EXPECT_FALSE(runTask(DesktopSessionStore::read()));
    runTask(DesktopSessionStore::save("rt-1"));
    runTask(DesktopSessionStore::save("rt-2"));
    EXPECT_EQ(runTask(DesktopSessionStore::read()), QString("rt-2")) << "a second sign-in replaces the token";

    // The token has to be read before it is cleared, since the revoke request carries it in its
    // body. "rt-2" also shows that the replaced "rt-1" is not sent.
    server.on("POST", "/api/v2/auth/device/revoke").reply(200, "{}");
    runTask(DesktopSessionStore::revokeAndClear());
    const auto revokes = server.requestsTo("POST", "/api/v2/auth/device/revoke");
    ASSERT_EQ(revokes.size(), 1);
    EXPECT_EQ(revokes[0].json(), Json({{"refresh_token", "rt-2"}}));
    EXPECT_FALSE(runTask(DesktopSessionStore::read()));

    // Nothing stored, or an empty value: no revoke, still cleared.
    runTask(DesktopSessionStore::save(""));
    runTask(DesktopSessionStore::revokeAndClear());
    // The count still includes the request from the first half, so 1 means that the empty token
    // caused none.
    EXPECT_EQ(server.requestsTo("POST", "/api/v2/auth/device/revoke").size(), 1);
    EXPECT_FALSE(runTask(DesktopSessionStore::read()));
}

TEST_F(DeviceSignInTest, RevokeAndClearWithAnUnreachableServerStillClears) {
    runTask(DesktopSessionStore::save("rt-1"));
    // With the server gone the revoke request fails. That must neither raise out of revokeAndClear
    // nor keep the token on the device.
    server.shutdown();
    runTask(DesktopSessionStore::revokeAndClear());
    EXPECT_FALSE(runTask(DesktopSessionStore::read()));
}

TEST_F(DeviceSignInTest, AKeychainThatRefusesIsLoggedNotRaised) {
    // Save, read and clear each meet the refusal. An exception from one of them would fail the
    // test, and the read has to report no token.
    keychain.setRefusing(true);
    runTask(DesktopSessionStore::save("rt-1"));
    EXPECT_FALSE(runTask(DesktopSessionStore::read()));
    runTask(DesktopSessionStore::clear());
}

} // namespace
