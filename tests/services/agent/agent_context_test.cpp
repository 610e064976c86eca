/*
 * Runs AgentContextClient and CardThreads against a signed-in test cloud in which HTTP replies are
 * scripted on the server and threads are stored as documents. The fixture turns a coroutine into a
 * plain value and counts context requests, which is how a test tells a remembered answer from a
 * fetched one. Order matters throughout: a reply or document is put in place before the call that
 * should meet it, and is sometimes changed behind a remembered answer to show that the old one
 * still stands. The section text at the end is built from plain JSON and needs no cloud.
 */
#include <gtest/gtest.h>
#include "services/agent/delegation/agent_context_client.h"
#include "services/agent/delegation/card_threads.h"
#include "signed_in_cloud.h"

using namespace qh;
namespace cloud = qh::platform::cloud;

namespace {

class AgentContextTest : public test::SignedInCloudTest {
protected:
    // Wraps the task in a small coroutine that stores its result, then waits for that result to
    // appear. The lambda is kept in a named variable because a coroutine lambda's captures live in
    // the lambda object, which must outlive the run. If the wait ends with no result, value()
    // throws std::bad_optional_access, so the test fails there.
    template <typename T>
    T await(QCoro::Task<T> task) {
        std::optional<T> out;
        auto run = [&]() -> QCoro::Task<> { out = co_await std::move(task); };
        auto running = run();
        test::waitUntil([&] { return out.has_value(); });
        return std::move(out.value());
    }
    int contextCalls() { return int(server.requestsTo("GET", "/api/agent/context").size()); }
};

TEST_F(AgentContextTest, OneFetchPerAgentSharedAndCachedForHalfAnHour) {
    signIn("u1");
    AgentContextClient client;
    server.on("GET", "/api/agent/context").replyJson(200, Json{{"text", "About Ann"}});
    // Two loads before the first answers, one for "" and one for "primary": one request.
    std::optional<QString> a, b;
    auto first = [&]() -> QCoro::Task<> { a = co_await client.load(""); };
    auto second = [&]() -> QCoro::Task<> { b = co_await client.load(" primary "); };
    // Both loads start before the test waits for either. Awaiting them one after the other would
    // exercise the cache instead of the sharing of a request in flight.
    auto t1 = first();
    auto t2 = second();
    ASSERT_TRUE(test::waitUntil([&] { return a && b; }));
    EXPECT_EQ(*a, "About Ann");
    EXPECT_EQ(*b, "About Ann");
    EXPECT_EQ(contextCalls(), 1);
    // An empty id and an id with spaces around it both end up as "primary", so they share one
    // cache entry.
    EXPECT_EQ(server.requestsTo("GET", "/api/agent/context").last().query.queryItemValue("agent_id"), "primary");
    EXPECT_EQ(client.cached("primary"), "About Ann");

    // 29 minutes is inside the half hour and costs no request. The further 2 minutes below make
    // 31, which is past it.
    advance(std::chrono::minutes(29));
    EXPECT_EQ(await(client.load("primary")), "About Ann");
    EXPECT_EQ(contextCalls(), 1);
    // After 30 minutes it is fetched again; a failure keeps the old text and tries next time.
    advance(std::chrono::minutes(2));
    server.on("GET", "/api/agent/context").reply(500, "{}");
    EXPECT_EQ(await(client.load("primary")), "About Ann");
    EXPECT_EQ(await(client.load("primary")), "About Ann");
    // One first fetch plus two failed ones. A failure does not restart the half hour, or the
    // second load would have been answered without a request.
    EXPECT_EQ(contextCalls(), 3);
}

TEST_F(AgentContextTest, AnotherPersonNeverSeesTheText) {
    signIn("u1");
    AgentContextClient client;
    server.on("GET", "/api/agent/context").replyJson(200, Json{{"text", "About Ann"}});
    EXPECT_EQ(await(client.load("primary")), "About Ann");
    signOut();
    signIn("u2");
    // Asked before u2 loads anything, so an empty answer means that u1's text went with the change
    // of person.
    EXPECT_EQ(client.cached("primary"), "");
    // A successful reply without a "text" field gives an empty text.
    server.on("GET", "/api/agent/context").replyJson(200, Json{{"other", 1}});
    EXPECT_EQ(await(client.load("primary")), "");
}

TEST_F(AgentContextTest, CardReferenceReadOncePerThreadWithADocument) {
    signIn("u1");
    const auto threads = AppCloud::db()->collection("users").doc("u1").collection("conversations");
    EXPECT_FALSE(await(CardThreads::cardRefOf("t1")));  // no document yet: not remembered
    test::runTask(threads.doc("t1").set(cloud::CloudMap{
        {"cardRef", cloud::CloudMap{{"kind", QStringLiteral("post_draft")}, {"id", QStringLiteral("d7")}, {"title", QStringLiteral(" Launch ")}}}}));
    // The earlier miss on this thread was not kept, so the new document is found. The id is
    // trimmed before the lookup.
    const auto ref = await(CardThreads::cardRefOf(" t1 "));
    ASSERT_TRUE(ref);
    EXPECT_EQ((*ref)["id"], "d7");

    // A thread whose document has no card is remembered as having none.
    test::runTask(threads.doc("t2").set(cloud::CloudMap{{"title", QStringLiteral("Chat")}}));
    EXPECT_FALSE(await(CardThreads::cardRefOf("t2")));
    // The card is added behind the remembered answer. Still getting none below shows that the
    // document was not read again.
    test::runTask(threads.doc("t2").set(cloud::CloudMap{{"cardRef", cloud::CloudMap{{"kind", QStringLiteral("loop")}, {"id", QStringLiteral("l1")}}}}));
    EXPECT_FALSE(await(CardThreads::cardRefOf("t2")));

    // open() forgets the thread the server just marked.
    server.on("POST", "/api/v1/card-threads").replyJson(200, Json{{"conversation_id", " t2 "}});
    // The card id and the returned conversation id are both trimmed. Without the latter, " t2 "
    // would not match the remembered "t2" and the stale answer would stay.
    EXPECT_EQ(await(CardThreads::open(" l1 ", "loop")), QStringLiteral("t2"));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/card-threads").last().json(), (Json{{"kind", "loop"}, {"id", "l1"}}));
    EXPECT_TRUE(await(CardThreads::cardRefOf("t2")));
    // The successful reply is still scripted, so it is the kind "avatar" that yields no thread.
    EXPECT_FALSE(await(CardThreads::open("x", "avatar")));
}

TEST(CardThreadsSection, LinesByKind) {
    EXPECT_EQ(CardThreads::thisCardSection(std::nullopt), "");
    const QString approval = CardThreads::thisCardSection(Json{{"kind", "approval"}, {"id", "a1"}, {"title", " Pay "}});
    EXPECT_EQ(approval, QStringLiteral("## THIS CARD\nThe person opened this chat from an Activity card (approval): “Pay”. "
                                       "What they say here is about it unless they clearly mean something else."));
    const QString loop = CardThreads::thisCardSection(Json{{"kind", "loop"}, {"id", "l1"}});
    EXPECT_TRUE(loop.endsWith(QStringLiteral("\nIt is their card id \"l1\". Change it with the loops tool on that id; never make a second card for the same thing.")));
    // A draft's section names its id twice, so both places must carry the same id.
    EXPECT_EQ(CardThreads::thisCardSection(Json{{"kind", "post_draft"}, {"id", "d7"}}).count(QStringLiteral("draft_id \"d7\"")), 2);
}

} // namespace
