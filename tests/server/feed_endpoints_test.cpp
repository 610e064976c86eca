/*
 * Drives the feed, block, report and verification endpoints over HTTP and compares their answers
 * with the documents left in the store. SetUp gives bob and ann a token and an avatar each; tests
 * then seed posts straight into the store, act through call() with one of the tokens, and read
 * back through the admin handle or the timeline. Timeline checks go through two helpers, one for
 * the order of ids and one for a single post as a given reader sees it. Seeding around the
 * endpoints lets a test store forms of time, keys and states that it needs as a starting point.
 */
#include "cloud_admin.h"
#include <QDateTime>
#include "server_fixture.h"

#include "platform/cloud/db/cloud_json.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

class FeedEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        bob = idTokenFor("bob");
        ann = idTokenFor("ann");
        // Each avatar is stored twice: the top-level record names its owner in userId, while the
        // copy under users/ holds just the name. The avatar ownership test below relies on the two
        // being separate, since it plants a copy without changing the owner.
        admin().set("avatars/bobAv", {{"userId", "bob"}, {"name", "Bobby"}});
        admin().set("users/bob/avatars/bobAv", {{"name", "Bobby"}});
        admin().set("avatars/annAv", {{"userId", "ann"}, {"name", "Annie"}});
        admin().set("users/ann/avatars/annAv", {{"name", "Annie"}});
    }
    CloudAdmin admin() { return CloudAdmin(cloud().db()); }
    // Writes a post directly, so createdAt may be text that names no time. The avatar id is built
    // from the author: "bob" gives "bobAv", which matches a record from SetUp, while "cy" gives
    // "cyAv", which has none.
    void post(const QString &id, const QString &author, const QString &createdAt, CloudMap extra = {}) {
        CloudMap data{{"userId", author}, {"avatarId", author + "Av"}, {"content", "post " + id}, {"createdAt", createdAt},
                      {"likes", 0}, {"mediaItems", CloudArray{CloudMap{{"type", "image"}, {"url", "https://x/" + id + ".jpg"}}}}};
        // Goes after the defaults, so a field in extra takes the place of a default with the same
        // name.
        for (const QString &k : extra.keys()) data.insert(k, extra.value(k));
        admin().set("quarn_feed_posts/" + id, data);
    }
    // Returns the ids of one page in the order served. The status check is an EXPECT because a
    // fatal assertion needs a function that returns void.
    QStringList timelineIds(const QString &token, int limit = 20, int offset = 0) {
        const auto answer = call("GET", QStringLiteral("/api/v1/feed/timeline/home?limit=%1&offset=%2&avatarId=av").arg(limit).arg(offset), {}, token);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        QStringList ids;
        const Json body = parseJson(answer.body);
        for (const Json &p : body["posts"]) ids << QString::fromStdString(p["postId"]);
        return ids;
    }
    // Looks through the reader's first fifty posts and returns the one asked for as that reader
    // gets it, so fields such as viewerHasLiked depend on the token. The result is a null Json
    // when the post is absent or stands further down.
    Json postJson(const QString &id, const QString &token) {
        const auto answer = call("GET", "/api/v1/feed/timeline/home?limit=50&offset=0", {}, token);
        const Json body = parseJson(answer.body);
        for (const Json &p : body["posts"])
            if (p["postId"] == id.toStdString()) return p;
        return Json();
    }
    QString bob, ann;
};

TEST_F(FeedEndpointsTest, TheTimelineIsNewestFirstPagedAndLeavesOutRemovedAndUnpublishedPosts) {
    // The dates run 1, 3 and 2 January in the order of writing, so neither the writing order nor
    // its reverse gives the expected p2, p3, p1.
    post("p1", "bob", "2026-01-01T10:00:00Z");
    post("p2", "bob", "2026-01-03T10:00:00Z");
    post("p3", "bob", "2026-01-02T10:00:00Z");
    // The two hidden posts carry the latest dates, so either one would head the list if its filter
    // failed.
    post("gone", "bob", "2026-01-04T10:00:00Z", {{"removed", true}});
    post("draft", "bob", "2026-01-05T10:00:00Z", {{"status", "draft"}});
    EXPECT_EQ(timelineIds(ann), (QStringList{"p2", "p3", "p1"}));
    // The offset counts visible posts. If the two hidden ones, both newer, were counted first and
    // filtered afterwards, this page would come back empty.
    EXPECT_EQ(timelineIds(ann, 2, 0), (QStringList{"p2", "p3"}));
    EXPECT_EQ(timelineIds(ann, 2, 2), (QStringList{"p1"}));
    const Json p2 = postJson("p2", ann);
    EXPECT_EQ(p2["content"], "post p2");
    EXPECT_EQ(p2["mediaItems"][0]["url"], "https://x/p2.jpg");
    EXPECT_EQ(p2["viewerHasLiked"], false);
    // p2 was stored with no status, so a post without one counts as published, and the answer does
    // not add the field.
    EXPECT_FALSE(p2.contains("status"));

    EXPECT_EQ(call("GET", "/api/v1/feed/timeline/home?limit=20&offset=0").status, 401) << "needs a person";
    // A limit that is not a number is refused and not replaced by a default.
    EXPECT_EQ(call("GET", "/api/v1/feed/timeline/home?limit=x&offset=0", {}, ann).status, 400);
}

// Stored times come as timestamps and as text of several forms; the timeline orders them by
// the instant they name (milliseconds, ties by id), undated posts after every dated one and
// times before 1970 after those.
TEST_F(FeedEndpointsTest, TheTimelineOrdersEveryFormOfStoredTimeByItsInstant) {
    // Turns ISO text into microseconds and adds extraMicros. With the same text, 100 and 900 give
    // two different timestamps that fall within one millisecond, which makes a tie.
    const auto at = [](const char *iso, int extraMicros = 0) {
        return CloudValue(platform::Timestamp::fromMicros(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch() * 1000 + extraMicros));
    };
    // Pairs an id with the raw value for createdAt. Within a tie the ids decide, so a must precede
    // b, c must precede j, and the posts without a time must follow in the order of their letters.
    const std::pair<const char *, CloudValue> posts[] = {
        {"a", at("2026-01-02T12:00:00.000Z", 100)},
        {"b", at("2026-01-02T12:00:00.000Z", 900)},  // the same millisecond as a
        {"c", "2026-01-02T10:00:00.500Z"},
        {"d", "2026-01-02T10:00:00Z"},               // above c as text, older as an instant
        {"e", "2026-01-03T01:00:00+14:00"},          // 2026-01-02 11:00 UTC
        {"f", "2026-01-01T23:00:00-23:00"},          // 2026-01-02 22:00 UTC
        {"g", "2026!06!01T00:00:00Z"},               // any punctuation separates the date
        {"i", "2026/01/04T12:00:00Z"},
        {"j", at("2026-01-02T10:00:00.500Z")},       // the same millisecond as c
        {"l", "soon"},
        {"m", 5},
        {"n", "1969-12-31T00:00:00Z"},
        {"o", at("2025-12-01T00:00:00Z")},
        {"p", CloudMap{{"_seconds", 1767000000}}},  // a map names no time
    };
    // The text parameter stays empty and the value travels in extra, because the parameter cannot
    // carry a timestamp, a number or a map.
    for (const auto &[id, created] : posts) post(id, "bob", QString(), {{"createdAt", created}});
    // Has no createdAt field at all, and must land in the same group as values that are present
    // but name no time.
    admin().set("quarn_feed_posts/k", {{"userId", "bob"}, {"content", "undated"}});
    // Traced in UTC: g is 1 June, i noon on 4 January, then on 2 January f at 22:00, a and b at
    // 12:00, e at 11:00, c and j at 10:00:00.500 and d at 10:00:00; o is 1 December 2025. Then
    // come k, l, m and p with no time, and n from 1969.
    const QStringList expected{"g", "i", "f", "a", "b", "e", "c", "j", "d", "o", "k", "l", "m", "p", "n"};
    // Fifteen posts make eight pages at a limit of 2, the last with one post, and a single page at
    // 50. At a limit of 2 the tie of a and b is split between pages, so the order of ties must
    // hold from one request to the next or a post would repeat or go missing.
    for (int limit : {1, 2, 5, 50}) {
        QStringList paged;
        for (int offset = 0; offset < expected.size(); offset += limit) paged << timelineIds(ann, limit, offset);
        EXPECT_EQ(paged, expected) << "pages of " << limit;
    }
}

// Text below another in the store's index can still name a later instant when its date is
// separated by other punctuation; a page found among 40 posts over five days must not miss it.
TEST_F(FeedEndpointsTest, ANewerPostStoredAsOddlySeparatedTextIsNotMissed) {
    // As characters, '!' sorts below '-', so "2026-01!20" falls before "2026-01-01", and
    // "2026!02!01" before all text that begins "2026-". Both still name instants after the forty
    // other posts, the last of which is 39 times 3 hours in, at 21:00 on 5 January.
    const struct {
        const char *createdAt;
        const char *why;
    } cases[] = {{"2026-01!20T00:00:00Z", "odd month separator"}, {"2026!02!01T00:00:00Z", "odd year separator"}};
    for (const auto &c : cases) {
        const QDateTime first(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        // The second case writes the same ids and times again, so the store still holds forty of
        // these posts.
        for (int i = 0; i < 40; ++i)
            post(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')), "bob", first.addSecs(i * 3 * 3600).toString(Qt::ISODate));
        post("odd", "bob", QString::fromLatin1(c.createdAt));
        EXPECT_EQ(timelineIds(ann, 3, 0), (QStringList{"odd", "f39", "f38"})) << c.why;
        // Asks for the second place alone: if the odd post were missed, f39 would move up to the
        // first place and this page would hold f38.
        EXPECT_EQ(timelineIds(ann, 1, 1), QStringList{"f39"}) << c.why;
        admin().remove("quarn_feed_posts/odd");
    }
}

// Each post keeps its instant as a whole number the store's index orders. Posts stored without
// it (earlier, or by a writer that does not know of it) get it at the next page, a post whose
// time was rewritten gets its new one, and the page does not show it.
TEST_F(FeedEndpointsTest, EveryPostGetsTheTimeKeyItsStoredTimeGivesAndKeepsItAcrossRewrites) {
    const QDateTime day(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
    // One day of posts a minute apart, as text: every one of them shares the date's first ten characters.
    for (int i = 0; i < 60; ++i) post(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')), "bob", day.addSecs(i * 60).toString(Qt::ISODate));
    // The stored key lies far after the time in createdAt. Sorting by the key as found would put
    // this post at the top, so it has to be worked out again from createdAt.
    post("wrong", "bob", "2026-02-01T00:00:00Z", {{"createdAtMillis", CloudValue(std::int64_t(9'999'999'999'999))}});
    admin().set("quarn_feed_posts/undated", {{"userId", "bob"}, {"content", "no time"}});
    // Must come before the reads below, because asking for a page is what fills in the keys. Posts
    // outside the page are covered too: t00 is far from the three returned, yet its key is
    // checked.
    EXPECT_EQ(timelineIds(ann, 3, 0), (QStringList{"t59", "t58", "t57"}));
    for (const QString id : {"t00", "t59", "wrong", "undated"}) {
        const auto stored = admin().read("quarn_feed_posts/" + id);
        ASSERT_TRUE(stored) << id.toStdString();
        const CloudValue at = stored->value("createdAt");
        // The expected key is createdAt in milliseconds, or 0 for the post without one. That 0 is
        // what places undated posts below times after 1970 and above the negative keys of earlier
        // times.
        const std::int64_t want = at.type() == CloudValue::Type::String ? QDateTime::fromString(at.toString(), Qt::ISODate).toMSecsSinceEpoch() : 0;
        // The type is checked apart from the value, since the index orders the key as a whole
        // number.
        EXPECT_EQ(stored->value("createdAtMillis").type(), CloudValue::Type::Integer) << id.toStdString();
        EXPECT_EQ(stored->value("createdAtMillis").toInt(), want) << id.toStdString();
    }
    // t59 is the newest post, so it lies within the fifty that postJson looks through.
    EXPECT_FALSE(postJson("t59", ann).contains("createdAtMillis")) << "the key is the store's, not the reader's";

    // Rewritten later without the key: an old post moves to the top, the newest to the bottom.
    post("t00", "bob", "2026-03-02T00:00:00Z");
    // This rewrite brings a key of its own, later than all the posts' times, while createdAt says
    // 2020. createdAt must win, which sends the post towards the end.
    admin().set("quarn_feed_posts/t59", {{"userId", "bob"}, {"content", "moved"}, {"createdAt", "2020-01-01T00:00:00Z"},
                                         {"createdAtMillis", CloudValue(std::int64_t(1'900'000'000'000))}});
    EXPECT_EQ(timelineIds(ann, 3, 0), (QStringList{"t00", "t58", "t57"}));
    // Sixty-two posts are stored, so fifty from offset 20 returns the last 42 and reaches the end
    // of the list. From offset 0 the page would stop twelve posts short.
    const QStringList all = timelineIds(ann, 50, 20);
    ASSERT_FALSE(all.isEmpty());
    // The tail in order: February 2026, January 2020, then the post with no time.
    EXPECT_EQ(all.mid(all.size() - 3), (QStringList{"wrong", "t59", "undated"}));
}

TEST_F(FeedEndpointsTest, PostsAreKeyedAsTheyAreWrittenBeforeAnyPageAsks) {
    post("early", "bob", "2026-03-01T08:00:00Z");
    post("late", "bob", "2026-03-01T09:00:00.250Z", {{"createdAtMillis", CloudValue(std::int64_t(1))}});
    // The comment has a createdAt too and its path begins with that of a post, so matching on the
    // field or on the start of the path would key it by mistake.
    admin().set("quarn_feed_posts/early/comments/c1", {{"text", "hi"}, {"createdAt", "2026-03-01T08:05:00Z"}});
    // Lets the work set off by the writes finish before the reads. No timeline may be asked for
    // earlier, because a page fills in keys as well and would hide that the writes had not.
    drainEvents();
    const auto early = admin().read("quarn_feed_posts/early"), late = admin().read("quarn_feed_posts/late");
    ASSERT_TRUE(early && late);
    EXPECT_EQ(early->value("createdAtMillis").toInt(), QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch());
    // The fraction must survive: 09:00:00.250 gives a key that ends in 250.
    EXPECT_EQ(late->value("createdAtMillis").toInt(), QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0, 250), Qt::UTC).toMSecsSinceEpoch())
        << "a wrong key is mended too";
    const auto comment = admin().read("quarn_feed_posts/early/comments/c1");
    ASSERT_TRUE(comment);
    EXPECT_FALSE(comment->contains("createdAtMillis")) << "only the posts themselves are keyed";
    EXPECT_EQ(timelineIds(ann, 2, 0), (QStringList{"late", "early"}));
}

TEST_F(FeedEndpointsTest, LikesCountOncePerPersonAndShowForTheReaderOnly) {
    post("p1", "bob", "2026-01-01T10:00:00Z");
    // Likes or unlikes p1 as the token's person, while the body claims to be "x".
    auto like = [&](const QString &token, bool unlike) {
        return call("POST", "/api/v1/feed/posts/p1/like", dumpJson({{"userId", "x"}, {"avatarId", "annAv"}, {"unlike", unlike}}), token);
    };
    EXPECT_EQ(like(ann, false).status, 200);
    // A like is a state kept per person, not a step that adds one, so a client may send it again
    // after a lost answer and the count stays at 1.
    EXPECT_EQ(like(ann, false).status, 200) << "a resent like";
    EXPECT_EQ(admin().read("quarn_feed_posts/p1")->value("likes").toInt(), 1);
    EXPECT_EQ(postJson("p1", ann)["viewerHasLiked"], true);
    EXPECT_EQ(postJson("p1", bob)["viewerHasLiked"], false);
    EXPECT_TRUE(admin().read("quarn_feed_posts/p1/likes/ann")) << "kept under the token's person, not the body's userId";

    EXPECT_EQ(like(ann, true).status, 200);
    // The second unlike finds no like to take away and must leave the count alone; lowering it
    // each time would give -1.
    EXPECT_EQ(like(ann, true).status, 200);
    EXPECT_EQ(admin().read("quarn_feed_posts/p1")->value("likes").toInt(), 0) << "never below zero";
    EXPECT_EQ(call("POST", "/api/v1/feed/posts/none/like", dumpJson({{"unlike", false}}), ann).status, 404);
}

TEST_F(FeedEndpointsTest, LikesAndCommentsNameOnlyTheCallersOwnAvatar) {
    post("p1", "bob", "2026-01-01T10:00:00Z");
    // A copy planted under the caller does not make another person's avatar theirs.
    admin().set("users/ann/avatars/bobAv", {{"name", "Bobby"}});
    // onlyMine has a copy under ann and no top-level record that names another owner, so it counts
    // as hers. For bobAv the top-level record exists and outweighs the planted copy.
    admin().set("users/ann/avatars/onlyMine", {{"name", "Quiet"}});
    // An empty id means that no avatar is named, which is allowed. "a/b" contains the separator of
    // document paths and gets the same 403 as an avatar nobody has.
    struct Case {
        const char *avatarId;
        bool allowed;
    } cases[] = {{"annAv", true}, {"onlyMine", true}, {"", true}, {"bobAv", false}, {"nobodyAv", false}, {"a/b", false}};
    for (const Case &c : cases) {
        const auto like = call("POST", "/api/v1/feed/posts/p1/like", dumpJson({{"avatarId", c.avatarId}}), ann);
        const auto comment = call("POST", "/api/v1/feed/posts/p1/comment", dumpJson({{"avatarId", c.avatarId}, {"text", "Nice"}}), ann);
        EXPECT_EQ(like.status, c.allowed ? 200 : 403) << c.avatarId;
        EXPECT_EQ(comment.status, c.allowed ? 201 : 403) << c.avatarId;
        if (!c.allowed) {
            EXPECT_FALSE(parseJson(comment.body)["detail"].get<std::string>().empty()) << c.avatarId;
        }
        // Takes the like back, so that the next allowed case makes a new like and not a resent
        // one.
        call("POST", "/api/v1/feed/posts/p1/like", dumpJson({{"unlike", true}}), ann);
    }
    // Only the allowed comments were written.
    EXPECT_EQ(admin().read("quarn_feed_posts/p1")->value("commentCount").toInt(), 3);
}

TEST_F(FeedEndpointsTest, SharesCountEachPersonOnce) {
    post("p1", "bob", "2026-01-01T10:00:00Z");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(call("POST", "/api/v1/feed/posts/p1/share", "{}", ann).status, 200);
    EXPECT_EQ(call("POST", "/api/v1/feed/posts/p1/share", "{}", bob).status, 200);
    // Three accepted calls give a count of 2, because ann's second share is answered with 200 but
    // adds nothing.
    EXPECT_EQ(admin().read("quarn_feed_posts/p1")->value("shareCount").toInt(), 2);
    EXPECT_EQ(postJson("p1", ann)["viewerHasShared"], true);
}

TEST_F(FeedEndpointsTest, OnlyTheAuthorDeletesAPost) {
    post("p1", "bob", "2026-01-01T10:00:00Z");
    EXPECT_EQ(call("DELETE", "/api/v1/feed/posts/p1?permanent=true", {}, ann).status, 403);
    // The status alone would not show that a refused delete left the post in place.
    EXPECT_TRUE(admin().read("quarn_feed_posts/p1"));
    const auto answer = call("DELETE", "/api/v1/feed/posts/p1?permanent=true", {}, bob);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(parseJson(answer.body)["success"], true);
    EXPECT_FALSE(admin().read("quarn_feed_posts/p1"));
    // Unlike a repeated like or share, a repeated delete is an error, since the post it names no
    // longer exists.
    EXPECT_EQ(call("DELETE", "/api/v1/feed/posts/p1?permanent=true", {}, bob).status, 404);
}

TEST_F(FeedEndpointsTest, AReportHidesThePostFromTheReporterAndASecondOneHasNoReportId) {
    post("p1", "bob", "2026-01-01T10:00:00Z");
    post("p2", "bob", "2026-01-02T10:00:00Z");
    const Json first = parseJson(call("POST", "/api/v1/feed/posts/p1/hide", dumpJson({{"reason", "spam"}}), ann).body);
    EXPECT_TRUE(first.contains("reportId"));
    // A repeated report is accepted, but no new one is made. Reports are kept under the reporter's
    // id, as the read of reports/ann below shows, so a post has at most one from each person.
    const auto second = call("POST", "/api/v1/feed/posts/p1/hide", dumpJson({{"reason", "spam"}}), ann);
    EXPECT_EQ(second.status, 200);
    EXPECT_FALSE(parseJson(second.body).contains("reportId"));
    EXPECT_EQ(timelineIds(ann), QStringList{"p2"});
    EXPECT_EQ(timelineIds(bob), (QStringList{"p2", "p1"})) << "others still see it";
    EXPECT_EQ(admin().read("quarn_feed_posts/p1/reports/ann")->value("reason").toString(), "spam");
}

TEST_F(FeedEndpointsTest, BlockingAnAvatarHidesEveryPostOfItsPerson) {
    post("p1", "bob", "2026-01-01T10:00:00Z");
    // Same person, different avatar: this post disappears only if the block reaches the person
    // behind bobAv and not just that avatar.
    admin().set("quarn_feed_posts/p2", {{"userId", "bob"}, {"avatarId", "otherAv"}, {"createdAt", "2026-01-02T10:00:00Z"}});
    // Written by a third person, so it must stay when bob is blocked.
    post("p3", "cy", "2026-01-03T10:00:00Z");
    const auto answer = call("POST", "/api/v1/blocks", dumpJson({{"avatarId", "bobAv"}}), ann);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // The request named an avatar, and the answer names the person found in its record.
    EXPECT_EQ(parseJson(answer.body)["blocked"], "bob");
    EXPECT_EQ(timelineIds(ann), QStringList{"p3"});
    EXPECT_EQ(call("POST", "/api/v1/blocks", dumpJson({{"avatarId", "nobody"}}), ann).status, 404);
    EXPECT_EQ(call("POST", "/api/v1/blocks", dumpJson({{"avatarId", "bobAv"}}), bob).status, 400) << "not oneself";
}

} // namespace

TEST_F(FeedEndpointsTest, ACommentIsCountedWithItsPostAndARepliedCommentWithItsReplies) {
    post("p1", "bob", "2026-01-01T10:00:00Z");
    // Sends a comment as ann and returns the status with the parsed body, so accepted and refused
    // comments can be checked the same way.
    const auto comment = [&](const Json &body, const char *postId = "p1") {
        const auto answer = call("POST", QStringLiteral("/api/v1/feed/posts/%1/comment").arg(postId),
                                 QByteArray::fromStdString(body.dump()), ann);
        return std::pair(answer.status, parseJson(answer.body));
    };
    // The surrounding blanks are cut before storing, which is also why a text of blanks alone is
    // refused further down.
    const auto [status, first] = comment({{"userId", "bob"}, {"avatarId", "annAv"}, {"avatarName", "Annie"}, {"text", "  Lovely  "}});
    ASSERT_EQ(status, 201);
    EXPECT_EQ(first["commentCount"], 1);
    const QString firstId = QString::fromStdString(first["commentId"]);
    const Json stored = platform::cloud::toJson(*admin().read("quarn_feed_posts/p1/comments/" + firstId));
    EXPECT_EQ(stored["creatorId"], "ann") << "the author is the caller, whatever the body says";
    EXPECT_EQ(stored["text"], "Lovely");
    EXPECT_EQ(stored["creatorAvatarName"], "Annie");

    // A reply raises two counts: the post's commentCount goes from 1 to 2, because replies are
    // comments too, and the parent's replyCount becomes 1.
    const auto [replied, reply] = comment({{"text", "Thanks"}, {"parentCommentId", firstId.toStdString()}});
    ASSERT_EQ(replied, 201);
    EXPECT_EQ(reply["commentCount"], 2);
    EXPECT_EQ(platform::cloud::toJson(*admin().read("quarn_feed_posts/p1/comments/" + firstId))["replyCount"], 1);
    EXPECT_EQ(platform::cloud::toJson(*admin().read("quarn_feed_posts/p1"))["commentCount"], 2);

    EXPECT_EQ(comment({{"text", "Hi"}, {"parentCommentId", "nope"}}).first, 404);
    EXPECT_EQ(comment({{"text", "Hi"}}, "missing").first, 404);
    EXPECT_EQ(comment({{"text", "   "}}).first, 400);
    EXPECT_EQ(comment({{"text", std::string(2001, 'a')}}).first, 400);
    // The text is short enough here, so the refusal comes from the one-mebibyte avatarName.
    EXPECT_EQ(comment({{"text", "Hi"}, {"avatarName", std::string(1024 * 1024, 'a')}}).first, 400) << "was a 500 from the store";
    EXPECT_EQ(platform::cloud::toJson(*admin().read("quarn_feed_posts/p1"))["commentCount"], 2) << "refused comments count nothing";
}

namespace {

TEST_F(FeedEndpointsTest, ImpressionsCountOnEachPostStillThere) {
    post("p1", "bob", "2026-01-01T10:00:00Z");
    post("p2", "bob", "2026-01-02T10:00:00Z", {{"removed", true}});
    const auto answer = call("POST", "/api/v1/feed/impressions", dumpJson({{"postIds", {"p1", "p1", "p2", "nope", "a/b"}}}), ann);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(parseJson(answer.body)["counted"], 1) << "a repeated id counts once; removed, unknown and path-like ids not at all";
    EXPECT_EQ(admin().read("quarn_feed_posts/p1")->value("impressionCount").toInt(), 1);
    // An id that is not counted must leave no trace: the removed post gets no counter field, and
    // counting an unknown id must not create its document.
    EXPECT_FALSE(admin().read("quarn_feed_posts/p2")->contains("impressionCount"));
    EXPECT_FALSE(admin().read("quarn_feed_posts/nope"));
    // Repeats are dropped within one request, not between requests, so this later one from bob
    // raises the count to 2.
    call("POST", "/api/v1/feed/impressions", dumpJson({{"postIds", {"p1"}}}), bob);
    EXPECT_EQ(admin().read("quarn_feed_posts/p1")->value("impressionCount").toInt(), 2);

    // All 101 entries are the same id, so the limit applies to the list as sent and not to the
    // distinct ids in it.
    Json tooMany = Json::array();
    for (int i = 0; i < 101; ++i) tooMany.push_back("p1");
    for (const Json &bad : {Json{{"postIds", Json::array()}}, Json{{"postIds", "p1"}}, Json{{"postIds", tooMany}}, Json::object()})
        EXPECT_EQ(call("POST", "/api/v1/feed/impressions", dumpJson(bad), ann).status, 400) << bad.dump();
    EXPECT_EQ(call("POST", "/api/v1/feed/impressions", dumpJson({{"postIds", {"p1"}}})).status, 401);
}

TEST_F(FeedEndpointsTest, AProfileReportIsKeptWithItsReasonAndReporter) {
    const auto answer = call("POST", "/api/v1/blocks/report", dumpJson({{"avatarId", "bobAv"}, {"reason", "self_harm"}}), ann);
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    // The document id joins the avatar and the reporter, so reports by different people about one
    // avatar are kept apart.
    const auto kept = admin().read("profile_reports/bobAv_ann");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value("reason").toString(), "self_harm");
    // This field was not in the request; it comes from userId in the avatar's record.
    EXPECT_EQ(kept->value("reportedUserId").toString(), "bob");
    EXPECT_EQ(kept->value("reporterId").toString(), "ann");
    // The reason must be one the server knows. The next call uses a known one, so its 404 can be
    // put down to the avatar.
    EXPECT_EQ(call("POST", "/api/v1/blocks/report", dumpJson({{"avatarId", "bobAv"}, {"reason", "boring"}}), ann).status, 400);
    EXPECT_EQ(call("POST", "/api/v1/blocks/report", dumpJson({{"avatarId", "nobody"}, {"reason", "spam"}}), ann).status, 404);
}

TEST_F(FeedEndpointsTest, NobodyIsVerifiedOnThisComputer) {
    const auto answer = call("POST", "/api/v1/reach/verified", dumpJson({{"uids", {"bob", "ann"}}}), ann);
    ASSERT_EQ(answer.status, 200);
    // An empty list with status 200, not a refusal, so a client can treat the answer like any
    // other.
    EXPECT_EQ(parseJson(answer.body)["verified"], Json::array());
    EXPECT_EQ(call("POST", "/api/v1/reach/verified", dumpJson({{"uids", "bob"}}), ann).status, 400);
}

} // namespace
