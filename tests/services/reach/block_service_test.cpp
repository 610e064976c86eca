/*
 * Checks the service that keeps the set of hidden user ids, fills it from the server and changes
 * it when someone is blocked or unblocked. The tests script the routes, move the fixture's clock
 * and count list requests to see when the service really asks. The set and its five-minute clock
 * live in one shared instance and start afresh when another person signs in. Loading swallows
 * errors and keeps the old set, while fetching the blocked people passes them on.
 */
#include <gtest/gtest.h>

#include "services/reach/block_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

class BlockServiceTest : public SignedInCloudTest {
protected:
    BlockService &blocks = BlockService::instance();

    void SetUp() override { signIn("u1"); }
    // Hands back the route so that a test can change the answer between two loads.
    FakeRoute &list() { return server.on("GET", "/api/v1/blocks"); }
    // The count runs from the start of the test, so the expected numbers add up across steps.
    int listAsks() const { return static_cast<int>(server.requestsTo("GET", "/api/v1/blocks").size()); }
};

TEST_F(BlockServiceTest, TheHiddenSetIsAskedForAtMostEveryFiveMinutes) {
    // The repeated "b1" collapses, which leaves two ids.
    list().replyJson(200, {{"hidden", {"b1", 42, "b1"}}, {"blocked", Json::array()}});
    runTask(blocks.load());
    EXPECT_TRUE(blocks.isHidden("b1"));
    EXPECT_TRUE(blocks.isHidden("42")) << "numbers in their text form";
    EXPECT_EQ(blocks.blockedUserIds().size(), 2);
    EXPECT_FALSE(blocks.isHidden(""));

    // One second short of the limit, so a plain load stays silent while a forced one still asks.
    advance(299s);
    runTask(blocks.load());
    EXPECT_EQ(listAsks(), 1);
    runTask(blocks.load(true));
    EXPECT_EQ(listAsks(), 2) << "forced";
    // Exactly 300 seconds is already old enough to ask again.
    advance(300s);
    list().replyJson(200, Json::object());
    runTask(blocks.load());
    EXPECT_EQ(listAsks(), 3);
    EXPECT_TRUE(blocks.blockedUserIds().isEmpty()) << "a missing list empties the set";

    // No time passes between the next two loads. The second can ask only because the failed one
    // did not restart the clock: 3 + 1 + 1 = 5 requests.
    advance(300s);
    list().reply(500, "{}");
    runTask(blocks.load());
    list().replyJson(200, {{"hidden", {"c1"}}});
    runTask(blocks.load());
    EXPECT_EQ(listAsks(), 5) << "a failed refresh leaves the next load free to ask";
    EXPECT_TRUE(blocks.isHidden("c1"));
}

TEST_F(BlockServiceTest, ABadAnswerIsLoggedAndChangesNothing) {
    list().replyJson(200, {{"hidden", {"b1"}}});
    runTask(blocks.load());
    // A 200 whose body is an array. The load is forced, since a plain one would not reach the
    // server so soon.
    list().reply(200, "[1,2]");
    runTask(blocks.load(true));
    EXPECT_TRUE(blocks.isHidden("b1"));
}

// Blocking adds the id from the server's answer, not the avatar id that was sent.
TEST_F(BlockServiceTest, BlockingHidesThePersonAtOnceAndUnblockingAsksTheServerAgain) {
    server.on("POST", "/api/v1/blocks").replyJson(200, {{"blocked", "bob"}});
    EXPECT_EQ(runTask(blocks.blockAvatar("bobAv")), std::optional<QString>("bob"));
    EXPECT_TRUE(blocks.isHidden("bob"));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/blocks").first().json()["avatarId"], "bobAv");

    // An empty id is handed back but not added to the set. An answer without the id, or a refusal,
    // gives nullopt; after all three the set still holds just "bob".
    server.on("POST", "/api/v1/blocks").replyJson(200, {{"blocked", ""}});
    EXPECT_EQ(runTask(blocks.blockAvatar("x")), std::optional<QString>(""));
    server.on("POST", "/api/v1/blocks").replyJson(200, {{"other", 1}});
    EXPECT_EQ(runTask(blocks.blockAvatar("y")), std::nullopt);
    server.on("POST", "/api/v1/blocks").reply(404, "{}");
    EXPECT_EQ(runTask(blocks.blockAvatar("z")), std::nullopt);
    EXPECT_EQ(blocks.blockedUserIds(), QSet<QString>{"bob"});

    server.on("DELETE", "/api/v1/blocks/*").reply(200, "{}");
    list().replyJson(200, {{"hidden", {"carl"}}});
    // The space and the slash must be escaped to stay within one path segment; the server reports
    // the path decoded.
    EXPECT_TRUE(runTask(blocks.unblock("bo b/1")));
    EXPECT_EQ(server.requestsTo("DELETE", "/api/v1/blocks/*").first().path, "/api/v1/blocks/bo b/1");
    EXPECT_TRUE(server.requests().last().path == "/api/v1/blocks") << "a forced refresh follows";
    // "bob" is gone because the refreshed list replaces the whole set, although a different id was
    // unblocked.
    EXPECT_EQ(blocks.blockedUserIds(), QSet<QString>{"carl"});
    server.on("DELETE", "/api/v1/blocks/*").reply(404, "{}");
    EXPECT_FALSE(runTask(blocks.unblock("carl")));
}

TEST_F(BlockServiceTest, TheBlockedPeopleListAlsoRefreshesTheSetAndItsClock) {
    // The entry that is not an object is skipped, so one person remains.
    list().replyJson(200, {{"hidden", {"u7"}}, {"blocked", {{{"name", "Sam"}, {"userId", "u7"}}, "junk"}}});
    const auto people = runTask(blocks.blockedPeople());
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people.first().value("name"), "Sam");
    EXPECT_TRUE(blocks.isHidden("u7"));
    runTask(blocks.load());
    EXPECT_EQ(listAsks(), 1) << "the list counts as a refresh";

    list().reply(503, "{}");
    try {
        runTask(blocks.blockedPeople());
        // Without this line the test would pass if nothing were thrown.
        ADD_FAILURE() << "a refused list fails";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "blocks 503");
    }
}

TEST_F(BlockServiceTest, ANewSignInStartsWithAnEmptySetAndAsksAtOnce) {
    list().replyJson(200, {{"hidden", {"b1"}}});
    runTask(blocks.load());
    ASSERT_TRUE(blocks.isHidden("b1"));
    // No sign-out comes between, so the change of person alone must clear the set.
    signIn("u2");
    EXPECT_FALSE(blocks.isHidden("b1")) << "u1's blocks are not u2's";
    list().replyJson(200, {{"hidden", {"c2"}}});
    runTask(blocks.load());
    EXPECT_EQ(listAsks(), 2) << "no five-minute wait for the new person";
    EXPECT_EQ(blocks.blockedUserIds(), QSet<QString>{"c2"});
}

TEST_F(BlockServiceTest, AReportSendsItsReasonKeyAndSaysWhetherTheServerTookIt) {
    server.on("POST", "/api/v1/blocks/report").reply(200, "{}");
    EXPECT_TRUE(runTask(blocks.reportProfile("bobAv", "hate")));
    // Compares the whole body, so an extra field would fail as well.
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/blocks/report").first().json(), (Json{{"avatarId", "bobAv"}, {"reason", "hate"}}));
    server.on("POST", "/api/v1/blocks/report").reply(400, "{}");
    EXPECT_FALSE(runTask(blocks.reportProfile("bobAv", "hate")));

    QStringList shown;
    // Joining key and label checks both, along with the order in which the reasons are offered.
    for (const auto &r : BlockService::reportReasons()) shown << r.key + "=" + r.label;
    EXPECT_EQ(shown, (QStringList{"spam=Spam or scam", "harassment=Harassment or bullying", "sexual=Sexual content",
                                  "hate=Hate speech", "violence=Violence or threats", "self_harm=Self-harm or suicide",
                                  "other=Something else"}));
}

} // namespace
