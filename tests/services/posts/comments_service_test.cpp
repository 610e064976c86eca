/*
 * Checks how comments are written, counted, read, liked and deleted, against a fake cloud database
 * and a fake server. Comments on shared collections go straight to the database, while those on
 * quarn_feed_posts are posted to the server. Tests act as u1 through the comments service, and use
 * admin to prepare and inspect documents directly. The service is a shared instance, so the hiding
 * rule that the fixture installs is put back after each test.
 */
#include <gtest/gtest.h>

#include "signed_in_cloud.h"

#include "platform/cloud/db/cloud_json.h"
#include "services/posts/comments_service.h"

using namespace qh;
using platform::cloud::CloudMap;
using test::runTask;

namespace {

class CommentsServiceTest : public test::SignedInCloudTest {
protected:
    CommentsService &comments = CommentsService::instance();
    // Keeps the service's own hiding rule while a test runs. Without the restore in TearDown, the
    // "blocked" rule would carry over to later tests in the same process.
    std::function<bool(const QString &)> savedHidden;

    void SetUp() override {
        signIn(QStringLiteral("u1"));
        savedHidden = comments.isHidden;
        comments.isHidden = [](const QString &id) { return id == QLatin1String("blocked"); };
    }
    void TearDown() override { comments.isHidden = savedHidden; }
    // A missing document reads as an empty map, so a check on one of its fields fails as a
    // comparison, with no separate test for existence.
    Json read(const QString &path) { return platform::cloud::toJson(admin.read(path).value_or(CloudMap())); }
    // Adds a comment as u1 with avatar av1 and returns the new comment's id. A refused comment
    // leaves here as an exception.
    QString add(const QString &collection, const QString &item, const QString &text, std::optional<QString> parent = std::nullopt) {
        return runTask(comments.addComment(collection, QStringLiteral("av1"), QStringLiteral("Nova"), std::nullopt,
                                           QStringLiteral("Ann"), parent, item, text));
    }
    // Turns a task's outcome into text to compare. A task that succeeds gives "(no failure)", so a
    // test expecting a refusal fails with a readable difference.
    std::string failureOf(QCoro::Task<> task) {
        try {
            runTask(std::move(task));
        } catch (const std::exception &e) {
            return e.what();
        }
        return "(no failure)";
    }
};

} // namespace

TEST_F(CommentsServiceTest, CommentsAndRepliesAreCountedOnTheirItem) {
    admin.set("videos/v1", CloudMap::fromJson({{"title", "Reel"}}));
    admin.set("journals/j1", CloudMap::fromJson({{"title", "Day"}}));
    const QString first = add("videos", "v1", " Nice ");
    EXPECT_EQ(read("videos/v1")["commentCount"], 1);
    const Json stored = read("videos/v1/comments/" + first);
    EXPECT_EQ(stored["text"], " Nice ") << "written as typed";
    EXPECT_EQ(stored["creatorId"], "u1");
    EXPECT_TRUE(stored["createdAt"].contains("__timestamp")) << "the database's time";

    // A reply raises two counts: replyCount on its parent and commentCount on the item.
    const QString reply = add("videos", "v1", "Agreed", first);
    EXPECT_EQ(read("videos/v1/comments/" + first)["replyCount"], 1);
    EXPECT_TRUE(LoopComment::fromData(reply, read("videos/v1/comments/" + reply)).isReply());
    // A parent that is present but null counts as no parent. The first comment's replyCount stays
    // at 1, while the item's total rises to 3: the first comment, the reply and this one.
    add("videos", "v1", "No parent", QString());
    EXPECT_EQ(read("videos/v1/comments/" + first)["replyCount"], 1);
    EXPECT_EQ(read("videos/v1")["commentCount"], 3);

    add("journals", "j1", "Well said");
    // Journals keep their total under commentsCount, while videos use commentCount.
    EXPECT_EQ(read("journals/j1")["commentsCount"], 1);
}

// Collection and item become parts of a database path, so a slash in either could lead to another
// document. Such names are refused before anything is written, and so is the plain name "users".
TEST_F(CommentsServiceTest, AnySharedCollectionTakesCommentsButOnlyPlainNamesNameAThread) {
    for (const char *collection : {"users/u1/loops", "users", "../videos", ""}) {
        try {
            add(collection, "v1", "Hi");
            ADD_FAILURE() << collection << " was written";
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "Failed to add comment: Comments are not offered on this item") << collection;
        }
    }
    EXPECT_THROW(add("videos", "v1/comments/x", "Hi"), std::runtime_error);
    // Looks through the whole database, so a comment written under an unexpected path would show
    // as well. It has to run before the avatar comment below adds a valid one.
    for (const auto &[path, data] : admin.dump()) EXPECT_FALSE(path.contains(QStringLiteral("comments"))) << path.toStdString();

    // A collection of its own (stories, avatars, …) takes comments too.
    admin.set("avatars/a1", platform::cloud::CloudMap::fromJson({{"name", "Mira"}}));
    add("avatars", "a1", "Lovely");
    bool written = false;
    for (const auto &[path, data] : admin.dump()) written |= path.startsWith(QStringLiteral("avatars/a1/comments/"));
    EXPECT_TRUE(written);
}

TEST_F(CommentsServiceTest, FeedCommentsGoThroughTheServerWithItsRefusals) {
    server.on("POST", "/api/v1/feed/posts/{id}/comment").replyJson(201, {{"commentId", "c9"}});
    // Exactly 2000 characters are still accepted. The space in "p 1" has to survive the trip
    // through the request's path, and params gives it back decoded.
    EXPECT_EQ(add("quarn_feed_posts", "p 1", QString(2000, u'a')), "c9");
    const auto sent = server.requestsTo("POST", "/api/v1/feed/posts/{id}/comment");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].params.value("id"), "p 1");
    EXPECT_EQ(sent[0].json()["userId"], "u1");
    // A comment without a parent leaves the field out and does not send null.
    EXPECT_FALSE(sent[0].json().contains("parentCommentId"));

    try {
        add("quarn_feed_posts", "p1", QString(2001, u'a'));
        ADD_FAILURE() << "a long comment was sent";
    } catch (const CommentRefused &e) {
        EXPECT_EQ(e.text(), "Comments can be up to 2,000 characters. Please shorten it.");
    }
    // Still one request: 2001 characters were refused before anything was sent.
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/feed/posts/{id}/comment").size(), 1);

    // For a 429 the server's detail is meant for the person and becomes the refusal's text. For
    // the 500 below, the detail "boom" is left out and only the status is reported, as an ordinary
    // failure.
    server.on("POST", "/api/v1/feed/posts/{id}/comment").replyJson(429, {{"detail", "Slow down a little."}});
    try {
        add("quarn_feed_posts", "p1", "Hi");
        ADD_FAILURE();
    } catch (const CommentRefused &e) {
        EXPECT_EQ(e.text(), "Slow down a little.");
    }
    server.on("POST", "/api/v1/feed/posts/{id}/comment").replyJson(500, {{"detail", "boom"}});
    try {
        add("quarn_feed_posts", "p1", "Hi");
        ADD_FAILURE();
    } catch (const CommentRefused &) {
        ADD_FAILURE() << "a server error is no refusal";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Comment failed (500)");
    }
}

// Older field names stand in for the current ones: userId for creatorId, avatarId for
// creatorAvatarId and comment for text. A number in likes is a bare count, so likesCount is 3
// while the list of people stays empty.
TEST_F(CommentsServiceTest, OlderDocumentsReadThroughTheirFallbacks) {
    const LoopComment c = LoopComment::fromData("c1", {{"userId", "u1"}, {"avatarId", "a1"}, {"comment", "hi"}, {"likes", 3}, {"createdAt", 1700000000}});
    EXPECT_EQ(c.creatorId, "u1");
    EXPECT_EQ(c.creatorAvatarId, "a1");
    EXPECT_EQ(c.text, "hi");
    EXPECT_EQ(c.likesCount, 3);
    EXPECT_TRUE(c.likes.isEmpty());
    // A value this small is taken as seconds and multiplied by 1000. The 13-digit value below is
    // already in milliseconds and is kept as it is.
    EXPECT_EQ(c.createdAt.millis(), 1'700'000'000'000);
    EXPECT_EQ(c.creatorName, "Anonymous");
    EXPECT_EQ(LoopComment::fromData("c2", {{"createdAt", 1700000000123}}).createdAt.millis(), 1'700'000'000'123);
    // Null and empty entries are not people, so four entries count as two likes.
    EXPECT_EQ(LoopComment::fromData("c3", {{"likes", {"a", nullptr, "", "b"}}}).likesCount, 2);
}

// Names and pictures come from the avatar documents at reading time, not from the copies stored in
// a comment. An avatar is used only if it belongs to the comment's creator, and a private one
// hides the comment from everyone but its owner.
TEST_F(CommentsServiceTest, AThreadShowsCurrentAuthorsAndLeavesOutHiddenOnes) {
    admin.set("avatars/a1", CloudMap::fromJson({{"name", "Nova Prime"}, {"imageUrl", "https://img/a1.png"}, {"userId", "u3"}}));
    admin.set("avatars/a2", CloudMap::fromJson({{"name", "Someone"}, {"imageUrl", "https://img/a2.png"}, {"userId", "u2"}}));
    admin.set("avatars/secret", CloudMap::fromJson({{"name", "Hidden"}, {"userId", "u2"}, {"profileSettings", {{"privateProfile", true}}}}));
    admin.set("avatars/mine", CloudMap::fromJson({{"name", "Mine"}, {"userId", "u1"}, {"profileSettings", {{"privateProfile", true}}}}));
    // Stores a comment with a chosen time, tagged so that it becomes a database timestamp. The
    // thread is ordered by it: c0 is written last but, at 500, comes before c1 at 1000.
    const auto put = [&](const char *id, Json data, std::int64_t at) {
        data["createdAt"] = platform::cloud::taggedTimestamp(platform::Timestamp::fromMillis(at));
        admin.set(QStringLiteral("videos/v1/comments/") + id, CloudMap::fromJson(data));
    };
    put("c1", {{"creatorId", "u3"}, {"creatorName", "Old name"}, {"creatorAvatarId", "a1"}, {"text", "first"}}, 1000);
    put("c2", {{"creatorId", "blocked"}, {"text", "spam"}}, 2000);
    put("c3", {{"creatorId", "u2"}, {"creatorAvatarId", "secret"}, {"text", "private"}}, 3000);
    put("c4", {{"creatorId", "u1"}, {"creatorAvatarId", "mine"}, {"text", "my own"}}, 4000);
    // u3 naming u2's avatar: shown as nobody's, with no picture.
    put("c0", {{"creatorId", "u3"}, {"creatorName", "Someone"}, {"creatorAvatarId", "a2"}, {"creatorAvatarUrl", "https://img/a2.png"}, {"text", "forged"}}, 500);

    QList<CommentsService::Comments> seen;
    platform::Subscription sub = comments.getComments("videos", "v1", [&](const CommentsService::Comments &c) { seen << c; });
    ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }));
    QStringList texts;
    for (const LoopComment &c : seen.last()) texts << c.text;
    // c2 is missing because its creator is hidden, c3 because its avatar is private and belongs to
    // u2. c4 has a private avatar too, but it is u1's own.
    EXPECT_EQ(texts, (QStringList{"forged", "first", "my own"}));
    EXPECT_EQ(seen.last()[0].creatorName, "Anonymous");
    EXPECT_FALSE(seen.last()[0].creatorAvatarUrl);
    EXPECT_FALSE(seen.last()[0].creatorAvatarId);
    // Drops the forged comment from the test's own copy, so that index 0 is now c1.
    seen.last().removeFirst();
    EXPECT_EQ(seen.last()[0].creatorName, "Nova Prime");
    EXPECT_EQ(seen.last()[0].creatorAvatarUrl, "https://img/a1.png");

    // Renamed: the older comment shows the new name.
    admin.merge("avatars/a1", CloudMap::fromJson({{"name", "Nova II"}}));
    put("c5", {{"creatorId", "u3"}, {"creatorAvatarId", "a1"}, {"text", "again"}}, 5000);
    // The new comment c5 brings a fresh delivery with four comments. That list has the forged one
    // again, so c1 is back at index 1.
    ASSERT_TRUE(test::waitUntil([&] { return seen.last().size() == 4; }));
    EXPECT_EQ(seen.last()[1].creatorName, "Nova II");

    // Not the author: refused, and the comment stays.
    EXPECT_EQ(failureOf(comments.deleteComment("videos", "c1", "v1")), "Failed to delete comment: You can only delete your own comments");
    EXPECT_TRUE(admin.read("videos/v1/comments/c1"));
    runTask(comments.deleteComment("videos", "c4", "v1"));
    EXPECT_FALSE(admin.read("videos/v1/comments/c4"));

    // Two likes leave the comment as it was.
    runTask(comments.toggleCommentLike("videos", "c1", "v1"));
    EXPECT_EQ(read("videos/v1/comments/c1")["likes"], (Json{"u1"}));
    runTask(comments.toggleCommentLike("videos", "c1", "v1"));
    EXPECT_EQ(read("videos/v1/comments/c1")["likes"], Json::array());
    EXPECT_EQ(read("videos/v1/comments/c1")["likesCount"], 0);
    // The callback appends to seen, a local, so deliveries are ended before the test returns.
    sub.cancel();
}
