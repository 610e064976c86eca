/*
 * Checks the question put to the server whether the person's own messages already cover an action.
 * The answer counts as yes for a successful reply with the JSON value true; another value, an
 * error status or silence up to the time limit gives false. Without messages or a signed-in person
 * no request goes out. The fixture's clock is moved by hand where the limit itself is tested.
 */
#include <gtest/gtest.h>
#include "services/agent/runs/server_intent_check.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

class ServerIntentCheckTest : public test::SignedInCloudTest {
protected:
    QStringList messages(int n) {
        QStringList out;
        for (int i = 1; i <= n; ++i) out << QStringLiteral("m%1").arg(i);
        return out;
    }
    bool covers(ServerIntentCheck &check, QStringList m, ApprovalFacts facts) {
        // The manual clock would hold the time limit; run it on while the request is out.
        std::optional<bool> out;
        // run is a named local because the coroutine reaches its captures through the lambda
        // object, which therefore has to outlive the task.
        auto run = [&]() -> QCoro::Task<> { out = co_await check.coversFacts(std::move(m), facts); };
        auto task = run();
        test::waitUntil([&] { return out.has_value(); });
        // Throws if the wait ended without an answer, so a hung check fails the test instead of
        // passing as false.
        return out.value();
    }
};

TEST_F(ServerIntentCheckTest, SendsTheLastMessagesAndTheActionAndCountsOnlyTrue) {
    signIn("u1");
    ServerIntentCheck check;
    server.on("POST", "/api/agent/intent-check").replyJson(200, Json{{"covered", true}});
    const auto facts = ApprovalFacts::of(ApprovalClass::wipe, QStringLiteral("Delete 14 files"), QStringLiteral("~/Documents/old"));
    EXPECT_TRUE(covers(check, messages(15), facts));

    const auto sent = server.requestsTo("POST", "/api/agent/intent-check");
    ASSERT_EQ(sent.size(), 1);
    const Json body = sent[0].json();
    ASSERT_EQ(body["messages"].size(), 12u);
    // 15 messages are cut to the last 12, so m1 to m3 go and m4 comes first.
    EXPECT_EQ(body["messages"][0], "m4");
    EXPECT_EQ(body["messages"][11], "m15");
    EXPECT_EQ(body["action"], (Json{{"class", "C"}, {"summary", "Delete 14 files"}, {"target", "~/Documents/old"}}));
    EXPECT_FALSE(sent[0].header("Authorization").isEmpty());

    // The string "true" is not the boolean, so it does not count.
    server.on("POST", "/api/agent/intent-check").replyJson(200, Json{{"covered", "true"}});
    EXPECT_FALSE(covers(check, messages(1), facts));
    // The body says true, but the status 500 decides.
    server.on("POST", "/api/agent/intent-check").replyJson(500, Json{{"covered", true}});
    EXPECT_FALSE(covers(check, messages(1), facts));
}

TEST_F(ServerIntentCheckTest, AsksNothingWithoutMessagesOrAPerson) {
    ServerIntentCheck check;
    // The server would say yes, so a false below comes from not asking.
    server.on("POST", "/api/agent/intent-check").replyJson(200, Json{{"covered", true}});
    const auto facts = ApprovalFacts::of(ApprovalClass::wipe, QStringLiteral("Delete"), QString());
    EXPECT_FALSE(covers(check, messages(2), facts));  // signed out
    signIn("u1");
    EXPECT_FALSE(covers(check, {}, facts));
    EXPECT_TRUE(server.requestsTo("POST", "/api/agent/intent-check").isEmpty());
}

TEST_F(ServerIntentCheckTest, ASilentServerAnswersFalseAtTheTimeLimit) {
    signIn("u1");
    ServerIntentCheck check;
    server.on("POST", "/api/agent/intent-check").never();
    std::optional<bool> out;
    auto run = [&]() -> QCoro::Task<> { out = co_await check.covers(messages(1), QStringLiteral("Send mail")); };
    auto task = run();
    // The request has to be out before the clock moves, so that the seconds are counted from a
    // running limit.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("POST", "/api/agent/intent-check").size() == 1; }));
    advance(std::chrono::seconds(5));
    EXPECT_FALSE(out);
    // Still open after 5 seconds and answered after 6, so the limit lies in between.
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return out.has_value(); }));
    EXPECT_FALSE(*out);
}

TEST(ServerIntentCheckBody, CutsMessagesAndActionTexts) {
    // 2500 characters become 2000 and 300 become 200; the blank target leaves its key out.
    const Json body = ServerIntentCheck::body({QString(2500, QLatin1Char('a'))}, QString(300, QLatin1Char('s')), QStringLiteral("  "));
    EXPECT_EQ(body["messages"][0].get<std::string>().size(), 2000u);
    EXPECT_EQ(body["action"]["summary"].get<std::string>().size(), 200u);
    EXPECT_FALSE(body["action"].contains("target"));
}

} // namespace
