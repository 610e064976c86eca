/*
 * Tests publishing to the feed through the service's shared instance, with the fake server
 * recording the requests. One test compares the whole body sent, the next runs through the
 * server's answers and the refusal text kept from them. The loop test checks how crossPostLoop
 * builds its media list, and the last one extractHashtags alone. As the instance is shared, its
 * lastRefusal outlives a single call and must be reset by the next publish.
 */
#include <gtest/gtest.h>

#include "services/posts/quarn_feed_publish_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

class QuarnFeedPublishServiceTest : public test::SignedInCloudTest {
protected:
    // Leaves sourceId and extra empty on purpose, so the body test can show that empty ones are
    // not sent as keys.
    static QuarnFeedPublishService::Post post() {
        return {.avatarId = "av1", .avatarName = "Ava", .content = "Hello #sea", .contentType = "text",
                .hashtags = {"sea"}, .mediaItems = Json::array(), .sourceCollection = "quarn_feed_posts", .sourceType = "post",
                .userId = "u1", .sourceId = std::nullopt, .extra = std::nullopt};
    }
};

TEST_F(QuarnFeedPublishServiceTest, SendsTheWholePostAndAnswersTheServersId) {
    signIn("u1");
    server.on("POST", "/api/v1/feed/posts").replyJson(201, Json{{"postId", "p9"}});
    auto &service = QuarnFeedPublishService::instance();
    EXPECT_EQ(test::runTask(service.publish(post())), std::optional<QString>("p9"));
    const Json sent = server.requestsTo("POST", "/api/v1/feed/posts").first().json();
    // The post sets no title, mood, source or status, yet the body carries all four: two empty
    // texts, "app" and "published".
    EXPECT_EQ(sent, (Json{{"userId", "u1"}, {"avatarId", "av1"}, {"avatarName", "Ava"}, {"contentType", "text"},
                          {"title", ""}, {"content", "Hello #sea"}, {"mediaItems", Json::array()}, {"hashtags", {"sea"}},
                          {"mood", ""}, {"source", "app"}, {"status", "published"}, {"sourceType", "post"},
                          {"sourceCollection", "quarn_feed_posts"}}))
        << "no sourceId or extra unless given";
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/feed/posts").first().header("Authorization").left(7), "Bearer ");
}

TEST_F(QuarnFeedPublishServiceTest, AnswersOfTheServerAndTheRefusalKept) {
    signIn("u1");
    // A 200 without an id succeeds with an empty one, and a 409 that names the existing post
    // succeeds with that post's id. A postId that is a number gives no id. The detail of the 403
    // is kept trimmed, a blank detail on the 429 is not kept, and neither is the detail of a 500.
    struct Case {
        int status;
        const char *body;
        // An empty string and an empty optional are different answers: the first means published
        // without a known id, the second not published.
        std::optional<QString> id;
        std::optional<QString> refusal;
    } cases[] = {
        {200, "{}", QString(""), std::nullopt},
        {409, R"({"existingPostId":"old1"})", QString("old1"), std::nullopt},
        {409, "not json", std::nullopt, std::nullopt},
        {403, R"({"detail":"  Posting is paused for your account.  "})", std::nullopt, QString("Posting is paused for your account.")},
        {429, R"({"detail":"   "})", std::nullopt, std::nullopt},
        {429, "{}", std::nullopt, std::nullopt},
        {500, R"({"detail":"boom"})", std::nullopt, std::nullopt},
        {200, R"({"postId":7})", std::nullopt, std::nullopt},
    };
    auto &service = QuarnFeedPublishService::instance();
    for (const Case &c : cases) {
        // Plants an old text before each call, so the cases that expect no refusal also show that
        // publish clears it.
        service.lastRefusal = QStringLiteral("from before");
        server.on("POST", "/api/v1/feed/posts").reply(c.status, c.body);
        EXPECT_EQ(test::runTask(service.publish(post())), c.id) << c.status << " " << c.body;
        EXPECT_EQ(service.lastRefusal, c.refusal) << c.status << " " << c.body;
    }
}

TEST_F(QuarnFeedPublishServiceTest, ALoopIsCrossPostedWithItsMedia) {
    signIn("u1");
    server.on("POST", "/api/v1/feed/posts").replyJson(201, Json{{"postId", "p1"}});
    auto &service = QuarnFeedPublishService::instance();
    const QStringList noTags;
    const std::optional<QString> thumb = QStringLiteral("https://x/t.jpg");
    const std::optional<QString> video = QStringLiteral("https://x/v.mp4");
    const std::optional<QString> none;
    // The three calls go from video and thumbnail, over thumbnail alone, to no media, and sent
    // keeps them in that order.
    test::runTask(service.crossPostLoop("av1", "Ava", "Waves", noTags, "loop1", thumb, "u1", video));
    test::runTask(service.crossPostLoop("av1", "Ava", "Waves", noTags, "loop2", thumb, "u1", none));
    test::runTask(service.crossPostLoop("av1", "Ava", "Waves", noTags, "loop3", none, "u1", none));
    const auto sent = server.requestsTo("POST", "/api/v1/feed/posts");
    ASSERT_EQ(sent.size(), 3);
    const Json first = sent[0].json();
    EXPECT_EQ(first["contentType"], "loop");
    EXPECT_EQ(first["sourceCollection"], "videos");
    EXPECT_EQ(first["sourceType"], "video");
    EXPECT_EQ(first["sourceId"], "loop1");
    // Sent as an empty object for a loop, whereas a plain post without extra leaves the key out.
    EXPECT_EQ(first["extra"], Json::object());
    // The video comes first and carries the thumbnail; the thumbnail then follows as an image of
    // its own, with the same address as url and thumbnailUrl.
    EXPECT_EQ(first["mediaItems"], Json::array({{{"type", "video"}, {"url", "https://x/v.mp4"}, {"thumbnailUrl", "https://x/t.jpg"}},
                                                {{"type", "image"}, {"url", "https://x/t.jpg"}, {"thumbnailUrl", "https://x/t.jpg"}}}));
    EXPECT_EQ(sent[1].json()["mediaItems"].size(), 1u) << "a thumbnail only";
    EXPECT_EQ(sent[2].json()["mediaItems"], Json::array());
}

TEST(QuarnFeedPublishHashtags, WordsAfterTheSignInOrder) {
    // Repeats and capitals are kept, so World appears twice; the underscore and digit belong to
    // the word.
    EXPECT_EQ(QuarnFeedPublishService::extractHashtags("A #World of #x_1 and #World again"), (QStringList{"World", "x_1", "World"}));
    // A sign followed by a space or a comma gives no tag, not an empty one.
    EXPECT_EQ(QuarnFeedPublishService::extractHashtags("# alone, #, and none"), QStringList());
    // The accented letter ends the word, which leaves the three letters before it.
    EXPECT_EQ(QuarnFeedPublishService::extractHashtags("#café"), QStringList{"caf"}) << "ASCII word characters only";
}

} // namespace
} // namespace qh
