/*
 * Drives a JournalFeedController through scripted HTTP routes and cloud documents, and checks what
 * it shows, stores and sends. The mapping tests call its static functions directly, with no server
 * or sign-in. The others share a fixture that signs in, chooses an avatar and registers a
 * HomeController before the feed, because the feed follows that controller's current avatar. A
 * route can be scripted again in mid-test, and requests from then on get the new reply. Data runs
 * from a server post through the mapper into shared entries, which both the list and the lookup by
 * id hand out, so a like or share made through one is seen through the other.
 */
#include <gtest/gtest.h>

#include "features/home/feed_entry.h"
#include "features/home/home_controller.h"
#include "features/home/journal_feed_controller.h"
#include "message_capture.h"
#include "platform/registry/navigator.h"
#include "services/reach/verified_lookup.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using namespace std::chrono_literals;

namespace {

// Carries no counts, media or content type, so a test that reads those sees the mapper's defaults.
// It does carry an avatarImageUrl; a test about looking pictures up has to erase it first.
Json textPost(const QString &id, const QString &avatar = "au1") {
    return {{"postId", id.toStdString()}, {"userId", "author"}, {"avatarId", avatar.toStdString()},
            {"avatarImageUrl", "https://img/" + avatar.toStdString()}, {"content", "hello " + id.toStdString()},
            {"createdAt", "2026-01-02T03:04:05Z"}};
}

// Video-like by its contentType alone: there is no media item, so the mapped entry has no videoUrl
// to be recognised by.
Json videoPost(const QString &id) {
    Json p = textPost(id);
    p["contentType"] = "loop";
    return p;
}

// Ids run from prefix+from to prefix+(from+n-1): page("p", 19, 20) holds p20 to p38. With n = 0
// the posts key is still there, as an empty array.
Json page(const QString &prefix, int n, int from = 0) {
    Json posts = Json::array();
    for (int i = from; i < from + n; ++i) posts.push_back(textPost(prefix + QString::number(i)));
    return {{"posts", posts}};
}

class JournalFeedTest : public SignedInCloudTest {
protected:
    // The order matters. The avatar documents are in place before any controller reads them, and
    // HomeController is registered and settled before the feed is built, so the feed starts out
    // with avatar a1 known. The cache route is scripted before sign-in so that a request made
    // during sign-in finds a reply.
    void SetUp() override {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
        setAvatar("a1");
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
        feed = platform::Registry::instance().put(std::make_shared<JournalFeedController>());
        settle();
    }
    // Writes both the avatar's own document and the person's pointer to it. Calling it again with
    // another id is how a test switches avatars while the controllers are running.
    void setAvatar(const QString &id) {
        admin.set("avatars/" + id, {{"userId", "u1"}, {"name", "Nova"}});
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", id}, {"name", "Nova"}}}});
    }
    FakeRoute &timeline() { return server.on("GET", "/api/v1/feed/timeline/home"); }
    // Display order with repeats kept, so a post appended twice shows up twice.
    QStringList ids() const {
        QStringList out;
        for (const auto &e : feed->entries()) out << e->id();
        return out;
    }
    const platform::Message &toast() { return platform::Navigator::instance().snackbar().current(); }

    std::shared_ptr<HomeController> home;
    std::shared_ptr<JournalFeedController> feed;
};

// ---------------------------------------------------------------------------------------------
// Mapping and interleaving

TEST(JournalFeedMapping, AFullPostBecomesTheThirtyKeyEntry) {
    // The media list mixes in items that must be passed over: a bare string and an image with an
    // empty url. That leaves images 1 and 2 for mediaUrls, with the first one also as mediaUrl. Of
    // the two videos the first supplies both videoUrl and thumbnailUrl, so t2 from the second must
    // not leak in.
    const Json post = {{"postId", "p1"}, {"userId", "u9"}, {"avatarName", "Nova"}, {"avatarId", 42},
                       {"avatarImageUrl", "https://img/n"}, {"content", "Hi"}, {"title", "T"},
                       {"mediaItems", {"junk", {{"type", "image"}, {"url", ""}}, {{"type", "image"}, {"url", "https://i/1"}},
                                       {{"type", "video"}, {"url", "https://v/1"}}, {{"type", "video"}, {"url", "https://v/2"}, {"thumbnailUrl", "t2"}},
                                       {{"type", "image"}, {"url", "https://i/2"}}, {{"type", "audio"}, {"url", "https://a/1"}}}},
                       {"createdAt", "2026-01-02T03:04:05+02:00"}, {"extra", {{"chakraScores", {1, 2}}, {"analysis", "A"}, {"durationMs", 1500}}},
                       {"hashtags", {"calm"}}, {"likes", 3}, {"commentCount", 1}, {"shareCount", 2}, {"viewerHasLiked", true},
                       {"authorVerified", "yes"}, {"sourceCollection", "music"}, {"sourceId", "m1"}};
    const Json e = JournalFeedController::_mapQuarnFeedPost(post);
    // The expected list is not alphabetical, so the comparison pins the order in which the mapper
    // inserts its keys as well as their names. A key added, dropped or moved in the mapper fails
    // here.
    std::vector<std::string> keys;
    for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "feedId", "userId", "userName", "avatarName", "avatarId", "userAvatar", "content",
                                              "title", "mediaUrl", "mediaUrls", "videoUrl", "audioUrl", "thumbnailUrl", "createdAt",
                                              "chakraScores", "keywords", "analysis", "likesCount", "commentsCount", "shareCount",
                                              "viewerHasLiked", "viewerHasShared", "authorVerified", "source", "contentType",
                                              "durationMs", "sourceType", "sourceCollection", "sourceId"}));
    EXPECT_EQ(e["userName"], "Nova");
    // The server sent the number 42; ids are turned into text so that later comparisons are
    // between strings.
    EXPECT_EQ(e["avatarId"], "42");
    EXPECT_EQ(e["mediaUrl"], "https://i/1");
    EXPECT_EQ(e["mediaUrls"], Json({"https://i/1", "https://i/2"}));
    EXPECT_EQ(e["videoUrl"], "https://v/1");
    EXPECT_EQ(e["thumbnailUrl"], "") << "the first video has no thumbnail";
    EXPECT_EQ(e["audioUrl"], "https://a/1");
    // 03:04:05 at +02:00 is 01:04:05 in UTC, written with three fraction digits even though the
    // input had none.
    EXPECT_EQ(e["createdAt"], "2026-01-02T01:04:05.000Z") << "a zoned time is kept in UTC";
    EXPECT_EQ(e["durationMs"], 1500);
    EXPECT_EQ(e["authorVerified"], false) << "only the boolean true";
    // Mapping has a side effect: it feeds the shared VerifiedLookup. The person u9 appears in no
    // other test here, so the remembered answer comes from this post.
    EXPECT_EQ(VerifiedLookup::instance().cached("u9"), false) << "remembered because the key was there";
    EXPECT_EQ(e["sourceType"], "post");
}

TEST(JournalFeedMapping, AnEmptyPostTakesTheDefaults) {
    // Absent values take three forms that callers can tell apart: null for a single url, an empty
    // array for the url list, and an empty string for the id. The thumbnail is null here, while a
    // video without a thumbnail gives an empty string.
    const Json e = JournalFeedController::_mapQuarnFeedPost(Json::object());
    EXPECT_EQ(e["id"], "");
    EXPECT_EQ(e["userName"], "Anonymous");
    EXPECT_TRUE(e["mediaUrl"].is_null());
    EXPECT_EQ(e["mediaUrls"], Json::array());
    EXPECT_TRUE(e["thumbnailUrl"].is_null()) << "no video item at all";
    EXPECT_EQ(e["likesCount"], 0);
    EXPECT_EQ(e["source"], "app");
    EXPECT_EQ(e["contentType"], "text");
    EXPECT_EQ(e["sourceCollection"], "quarn_feed_posts");
    EXPECT_TRUE(e["sourceId"].is_null());
    // A post without a date still gets some createdAt, so code that parses or sorts by it never
    // meets an empty string. Which time it gets is left open.
    EXPECT_FALSE(e["createdAt"].get<std::string>().empty());
}

TEST(JournalFeedMapping, MistypedFieldsFailThePost) {
    // These fields are strict: a wrong type throws instead of falling back to a default, unlike
    // authorVerified, where "yes" merely reads as false. For durationMs even a fraction such as
    // 1.5 or a numeric string is refused. The throw reaches further than one post, since fetchFeed
    // gives up the whole page on it.
    const std::vector<Json> bad = {{{"extra", Json::array()}},      {{"sourceType", 1}},
                                   {{"sourceCollection", true}},    {{"createdAt", 12}},
                                   {{"sourceId", 7}},               {{"extra", {{"durationMs", 1.5}}}},
                                   {{"extra", {{"durationMs", "9"}}}}};
    for (const Json &post : bad) EXPECT_ANY_THROW(JournalFeedController::_mapQuarnFeedPost(post)) << post.dump();
    // An explicit null counts as absent, not as a wrong type.
    EXPECT_NO_THROW(JournalFeedController::_mapQuarnFeedPost({{"sourceId", nullptr}, {"extra", nullptr}}));
}

TEST(JournalFeedMapping, VideoLikePostsAreSpreadThroughEachPage) {
    struct Case {
        QString kinds;     // t = text, v = video-like, in server order
        QString expected;  // the order after interleaving, by position in `kinds`
    };
    // Each letter's index in `kinds` names the post; expected lists indices.
    const std::vector<Case> cases = {
        {"ttttttttttvv", "0123a4567b89"},  // 10 others, 2 videos: interval 4
        {"tttvvvvv", "01324567"},          // 3 others, 5 videos: interval 2, the rest at the end
        {"ttttv", "01423"},                // 4 others, 1 video: interval 2
        {"vvvv", "0123"},                  // only videos
        {"tvt", "012"},                    // three or fewer
    };
    for (const Case &c : cases) {
        QList<JournalFeedController::Entry> page;
        for (int i = 0; i < c.kinds.size(); ++i) {
            // Hexadecimal keeps each id to one character, so positions 10 and 11 become a and b
            // and the joined ids can be compared with the expected string letter by letter. A case
            // may have at most 16 posts.
            const QString id = QString::number(i, 16);
            page << std::make_shared<FeedEntry>(c.kinds[i] == 'v' ? JournalFeedController::_mapQuarnFeedPost(videoPost(id))
                                                                  : JournalFeedController::_mapQuarnFeedPost(textPost(id)));
        }
        QString got;
        for (const auto &e : JournalFeedController::_interleaveContent(page)) got += e->id();
        EXPECT_EQ(got, c.expected) << c.kinds.toStdString();
    }
    // The second way to be video-like: a non-empty videoUrl is enough without any contentType,
    // while an empty one counts as no video.
    auto withVideoUrl = std::make_shared<FeedEntry>(Json{{"videoUrl", "https://v"}});
    EXPECT_TRUE(JournalFeedController::isVideoLike(*withVideoUrl));
    EXPECT_FALSE(JournalFeedController::isVideoLike(FeedEntry(Json{{"videoUrl", ""}})));
}

// ---------------------------------------------------------------------------------------------
// Timeline

TEST_F(JournalFeedTest, PagesOfTwentyGoOnAndAShortPageEndsTheFeed) {
    int served = 0;
    // The reply depends on how many requests came before: a full page of 20 first, then 19 posts,
    // p20 to p38. One post short of the limit is what tells the controller that the feed has
    // ended.
    timeline().handle([&](const RecordedRequest &) { return FakeReply::jsonValue(200, served++ == 0 ? page("p", 20) : page("p", 19, 20)); });
    runTask(feed->fetchFeed());
    EXPECT_EQ(feed->entries().size(), 20);
    EXPECT_TRUE(feed->hasMore());
    // The offset is where the next request starts, so it must move by what was received; the
    // second request is checked below to ask from exactly here.
    EXPECT_EQ(feed->offset(), 20);
    EXPECT_FALSE(feed->isLoading());
    runTask(feed->fetchFeed());
    EXPECT_EQ(feed->entries().size(), 39);
    EXPECT_FALSE(feed->hasMore());
    const auto asked = server.requestsTo("GET", "/api/v1/feed/timeline/home");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].query.queryItemValue("offset"), "20");
    EXPECT_EQ(asked[1].query.queryItemValue("limit"), "20");
    EXPECT_EQ(asked[1].query.queryItemValue("avatarId"), "a1");
    EXPECT_FALSE(asked[1].header("Authorization").isEmpty());
    // With hasMore false a plain fetch returns without a request. Only a refresh, fetchFeed(true),
    // asks again, which is why later tests pass true after a short or failed page.
    runTask(feed->fetchFeed());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/feed/timeline/home").size(), 2) << "nothing more is asked";
}

TEST_F(JournalFeedTest, ARepeatedPostIsOneSharedEntryThatKeepsItsMedia) {
    Json first = page("p", 20);
    // Only the first copy of p0 has media and only the second has likes. Merging must therefore
    // keep the old mediaUrl, because the new one maps to null, and still take the new count of 9.
    first["posts"][0]["mediaItems"] = {{{"type", "image"}, {"url", "https://i/1"}}};
    Json second = {{"posts", {textPost("p0")}}};
    second["posts"][0]["likes"] = 9;
    int served = 0;
    timeline().handle([&](const RecordedRequest &) { return FakeReply::jsonValue(200, served++ == 0 ? first : second); });
    runTask(feed->fetchFeed());
    // Held from before the second page, so the checks below compare pointers: p0 must be updated
    // in place, not replaced by a new object that other holders would never see.
    const auto shared = feed->getEntry("p0");
    runTask(feed->fetchFeed());
    ASSERT_EQ(ids().size(), 21);
    EXPECT_EQ(ids().last(), "p0") << "the timeline shifted: appended again";
    // Positions 0 and 20 are the same object, so the 21 rows stand for 20 distinct posts and a
    // like on one row shows on both.
    EXPECT_EQ(feed->entries()[20], shared);
    EXPECT_EQ(feed->entries()[0], shared);
    EXPECT_EQ(shared->text("mediaUrl"), "https://i/1") << "a null value does not overwrite";
    EXPECT_EQ(shared->value("likesCount"), 9);
}

TEST_F(JournalFeedTest, ARefreshWinsOverTheRequestItOvertakes) {
    int served = 0;
    timeline().handle([&](const RecordedRequest &) {
        // The first request is answered after five seconds and the second at once, so the answers
        // arrive in the opposite order to the requests.
        return ++served == 1 ? FakeReply::jsonValue(200, page("old", 20)).after(5s) : FakeReply::jsonValue(200, page("new", 3));
    });
    auto older = feed->fetchFeed();
    // The older request must have reached the server before the refresh starts; otherwise the
    // refresh could be counted as the first and get the delayed page.
    ASSERT_TRUE(server.waitForRequest("GET", "/api/v1/feed/timeline/home"));
    EXPECT_TRUE(feed->isLoading());
    runTask(feed->fetchFeed(true));
    EXPECT_EQ(ids(), (QStringList{"new0", "new1", "new2"}));
    // Loading ends with the refresh although the older request is still open; the flag belongs to
    // the newest fetch.
    EXPECT_FALSE(feed->isLoading());
    // Moves past the five seconds so that the late answer really arrives. Its 20 posts would have
    // set hasMore back to true, so the false at the end shows that it changed neither the list nor
    // the paging state.
    advance(6s);
    runTask(std::move(older));
    EXPECT_EQ(ids(), (QStringList{"new0", "new1", "new2"})) << "the older answer is dropped";
    EXPECT_FALSE(feed->hasMore());
}

TEST_F(JournalFeedTest, AMistypedPostOrAnErrorStatusEndsPagingWithoutAddingThePage) {
    Json bad = page("p", 3);
    // One post out of three has a fractional duration, so mapping it throws. The two good posts
    // are dropped with it: a page is added whole or not at all.
    bad["posts"][1]["extra"] = {{"durationMs", 2.5}};
    timeline().replyJson(200, bad);
    MessageCapture log;
    runTask(feed->fetchFeed());
    EXPECT_TRUE(feed->entries().isEmpty());
    EXPECT_FALSE(feed->hasMore());
    EXPECT_TRUE(log.texts().join('\n').contains("❌ Error fetching feed: "));

    timeline().reply(500, R"({"detail":"down"})");
    // Has to be a refresh, since the failed page left hasMore false and a plain fetch would send
    // nothing. The status error is logged with different words from the mapping error above.
    runTask(feed->fetchFeed(true));
    EXPECT_FALSE(feed->hasMore());
    EXPECT_FALSE(feed->isLoading());
    EXPECT_TRUE(log.texts().join('\n').contains("❌ Feed API error: 500"));
}

TEST_F(JournalFeedTest, TheAvatarIdIsEncodedIntoTheQuery) {
    // The id holds a space, an ampersand and an equals sign, each with a meaning of its own in a
    // query string.
    setAvatar("a 1&b=2");
    runTask(home->getCurrentAvatar(true));
    timeline().replyJson(200, page("p", 1));
    runTask(feed->fetchFeed(true));
    const auto asked = server.requestsTo("GET", "/api/v1/feed/timeline/home");
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last().query.queryItemValue("avatarId", QUrl::FullyDecoded), "a 1&b=2");
    // Were the id pasted in raw, the ampersand would end avatarId after "a 1" and start a second
    // parameter named b.
    EXPECT_FALSE(asked.last().query.hasQueryItem("b"));
}

TEST_F(JournalFeedTest, AuthorPicturesComeFromAvatarDocumentsOnlyAndAreLookedUpOncePerAuthor) {
    // Avatar x has a document with a picture, so its five posts can be filled in. Avatar y is
    // named only in someone else's user document, which must not serve as a source.
    admin.set("avatars_v2/x", {{"avatarImageUrl", "https://img/x"}});
    // Another person's user document names avatar y: it is theirs, never read for a picture.
    admin.set("users/someone", {{"currentAvatar", CloudMap{{"id", "y"}, {"imageUrl", "https://private/y"}}}});
    Json posts = Json::array();
    for (int i = 0; i < 5; ++i) {
        Json p = textPost("x" + QString::number(i), "x");
        // A post that brings its own picture needs no lookup, so the url is removed to force one.
        p.erase("avatarImageUrl");
        posts.push_back(p);
    }
    Json py = textPost("y0", "y");
    py.erase("avatarImageUrl");
    posts.push_back(py);
    timeline().replyJson(200, {{"posts", posts}});
    runTask(feed->fetchFeed());
    // The fetch can finish before the pictures are in, so the test waits for y's result to reach
    // the cache.
    ASSERT_TRUE(waitUntil([&] { return feed->avatarImageCache().contains("y"); }));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(feed->getEntry("x" + QString::number(i))->text("userAvatar"), "https://img/x");
    EXPECT_EQ(feed->getEntry("y0")->text("userAvatar"), "");
    // The fallback "(none)" separates an id that is missing from the cache from one stored with an
    // empty picture. Storing the empty result marks y as already looked up.
    EXPECT_EQ(feed->avatarImageCache().value("y", "(none)"), "") << "found nowhere, remembered as empty";
}

TEST_F(JournalFeedTest, AnotherAvatarReloadsTheFeed) {
    timeline().replyJson(200, page("p", 2));
    runTask(feed->fetchFeed());
    // The feed has to have noted a1 first, so that the move to a2 is a change of avatar for it and
    // not its first one.
    ASSERT_TRUE(waitUntil([&] { return feed->lastAvatarId() == QStringLiteral("a1"); }));
    // Counted instead of assumed, so the wait below asks for one request more than there were,
    // however many the start needed.
    const int before = int(server.requestsTo("GET", "/api/v1/feed/timeline/home").size());
    setAvatar("a2");
    // Waits in the order of the change: HomeController takes the new avatar first and the feed
    // reacts to that. A failure here points at the former, one on the next line at the latter.
    ASSERT_TRUE(waitUntil([&] { return home->currentAvatarIdSync() == QStringLiteral("a2"); }));
    ASSERT_TRUE(waitUntil([&] { return int(server.requestsTo("GET", "/api/v1/feed/timeline/home").size()) > before; }));
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/feed/timeline/home").last().query.queryItemValue("avatarId"), "a2");
    EXPECT_EQ(feed->lastAvatarId(), "a2");
}

// A post that goes out while the feed is open (a scheduled one on its time, or one from the post
// creator) reloads the timeline: what is shown is not left as it was until a refresh.
TEST_F(JournalFeedTest, APostThatWentOutReloadsTheTimeline) {
    // Already posted before the feed is first fetched. It must be taken as the starting state;
    // treating it as news would cost a needless second request.
    admin.set("users/u1/social_post_drafts/old", {{"status", "posted"}, {"posted_at", "2026-01-01T09:00:00Z"}});
    timeline().replyJson(200, page("p", 0));
    runTask(feed->fetchFeed());
    settle();
    const auto asked = [&] { return int(server.requestsTo("GET", "/api/v1/feed/timeline/home").size()); };
    EXPECT_EQ(asked(), 1) << "posts out before the feed opened are already on it";

    admin.set("users/u1/social_post_drafts/d1", {{"status", "scheduled"}, {"publish_at_utc", "2026-01-02T09:00:00Z"}});
    settle();
    EXPECT_EQ(asked(), 1) << "a post still waiting changes nothing";

    timeline().replyJson(200, page("p", 1));
    // The merge changes the status of a draft that is already known and leaves its other fields.
    // It is the move to posted that triggers the reload, not the arrival of a document.
    admin.merge("users/u1/social_post_drafts/d1", {{"status", "posted"}, {"posted_at", "2026-01-02T09:00:00Z"}});
    // The request is counted before its reply has been handled, so the wait also needs loading to
    // be over before the list is read.
    ASSERT_TRUE(waitUntil([&] { return asked() == 2 && !feed->isLoading(); }));
    EXPECT_EQ(ids(), QStringList{"p0"});
    // The reload starts at offset 0. The empty first page had ended the paging, so asking for a
    // next page would not have brought the new post in.
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/feed/timeline/home").last().query.queryItemValue("offset"), "0");
}

TEST_F(JournalFeedTest, ALinkedPostIsGivenToItsAuthorOnlyOnceRemoved) {
    // One document for each outcome: a visible post by someone else, a removed post by the
    // signed-in person, a hidden post by someone else, and an old journal in another collection.
    // The capital in "Hidden" must not keep it from being recognised.
    admin.set("quarn_feed_posts/live", {{"userId", "other"}, {"content", "hi"}});
    admin.set("quarn_feed_posts/mine", {{"userId", "u1"}, {"removed", true}});
    admin.set("quarn_feed_posts/theirs", {{"userId", "other"}, {"status", "Hidden"}});
    admin.set("journals/j1", {{"text", "old"}});
    // A missing post turns into a null Json, whose "id" is null too, so the check fails plainly
    // instead of reading an empty optional.
    EXPECT_EQ(runTask(feed->fetchJournalEntryById("live")).value_or(Json())["id"], "live");
    EXPECT_TRUE(runTask(feed->fetchJournalEntryById("mine")));
    EXPECT_FALSE(runTask(feed->fetchJournalEntryById("theirs")));
    // An id unknown among the feed posts is looked for among the journals; only when neither has
    // it is the result empty.
    EXPECT_EQ(runTask(feed->fetchJournalEntryById("j1")).value_or(Json())["text"], "old");
    EXPECT_FALSE(runTask(feed->fetchJournalEntryById("missing")));
}

// ---------------------------------------------------------------------------------------------
// Engagement

class JournalFeedEngagementTest : public JournalFeedTest {
protected:
    // The base part must run first, as it creates the feed used here. The three posts are p1 and
    // m, both by avatar au1, and p2 by avatar au2 with a person of its own. That split lets the
    // blocking test tell removal by person from removal by avatar.
    void SetUp() override {
        JournalFeedTest::SetUp();
        Json music = textPost("m");
        // Marks m as coming from the music collection, which ties its likes to the document
        // music/track1.
        music["sourceCollection"] = "music";
        music["sourceId"] = "track1";
        Json posts = {textPost("p1"), textPost("p2", "au2"), music};
        posts[1]["userId"] = "blocked-person";
        timeline().replyJson(200, {{"posts", posts}});
        runTask(feed->fetchFeed());
        settle();
    }
    // Dereferences without a check, so the id must be one the feed already knows.
    FeedEntry &entry(const QString &id) { return *feed->getEntry(id); }
};

TEST_F(JournalFeedEngagementTest, ALikeShowsAtOnceAndARefusalPutsItBack) {
    auto &route = server.on("POST", "/api/v1/feed/posts/{id}/like").reply(500, "{}");
    // Started but not awaited: the task runs until it has to wait for the server, by which time
    // the count and the flag must already have changed.
    auto liking = feed->toggleLike("p1");
    EXPECT_EQ(entry("p1").value("likesCount"), 1) << "optimistic, from an absent count";
    EXPECT_TRUE(entry("p1").flag("viewerHasLiked"));
    // The second tap finishes without sending, because p1 is marked as in flight. If it went
    // through, it would flip the like back while the first request was still open.
    runTask(feed->toggleLike("p1"));
    runTask(std::move(liking));
    EXPECT_EQ(route.hits(), 1) << "a second tap while the first runs is ignored";
    EXPECT_EQ(entry("p1").value("likesCount"), 0);
    EXPECT_FALSE(entry("p1").flag("viewerHasLiked"));
    EXPECT_FALSE(feed->likeInFlight("p1"));

    server.on("POST", "/api/v1/feed/posts/{id}/like").reply(200, "{}");
    // This like can be sent only because the failed one cleared its in-flight mark.
    runTask(feed->toggleLike("p1"));
    EXPECT_EQ(entry("p1").value("likesCount"), 1);
    const Json sent = server.requestsTo("POST", "/api/v1/feed/posts/{id}/like").last().json();
    // The whole body is compared, so an extra field fails as well. The unlike flag is the opposite
    // of the wanted state: false for a like.
    EXPECT_EQ(sent, Json({{"userId", "u1"}, {"avatarId", "a1"}, {"unlike", false}}));
}

TEST_F(JournalFeedEngagementTest, SetLikeSendsEvenWithoutAChangeAndNeverCountsBelowZero) {
    auto &route = server.on("POST", "/api/v1/feed/posts/{id}/like").reply(200, "{}");
    // setLike takes the state that is wanted, unlike toggleLike, which flips the present one.
    // Asking for the state already shown still reaches the server, but must not move the count.
    EXPECT_TRUE(runTask(feed->setLike("p1", false)));
    EXPECT_EQ(route.hits(), 1);
    EXPECT_EQ(entry("p1").value("likesCount"), 0) << "no change, so untouched";
    EXPECT_FALSE(entry("p1").flag("viewerHasLiked"));
    // Liked with a count of 0 cannot add up, but stale server data could look like this. Unliking
    // would give -1, so the count is held at 0.
    entry("p2").set("likesCount", 0);
    entry("p2").set("viewerHasLiked", true);
    EXPECT_TRUE(runTask(feed->setLike("p2", false)));
    EXPECT_EQ(entry("p2").value("likesCount"), 0);
    server.on("POST", "/api/v1/feed/posts/{id}/like").reply(403, "{}");
    EXPECT_FALSE(runTask(feed->setLike("p2", true)));
    EXPECT_FALSE(entry("p2").flag("viewerHasLiked")) << "reverted";
}

TEST_F(JournalFeedEngagementTest, PostIdsTravelAsOneEncodedPathSegment) {
    // The slashes become %2F, so the id stays one segment of the path; left raw, it would change
    // which route is addressed.
    EXPECT_EQ(JournalFeedController::postPath("a/../b", "/like"), "/api/v1/feed/posts/a%2F..%2Fb/like");
    server.on("POST", "/api/v1/feed/posts/{id}/like").reply(200, "{}");
    // No such post is in the feed, so the request does not depend on a cached entry. Unencoded,
    // the question mark would start a query and the hash would cut off the rest, the /like
    // included.
    EXPECT_TRUE(runTask(feed->setLike("x?y#z", true)));
    const auto sent = server.requestsTo("POST", "/api/v1/feed/posts/{id}/like");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].params.value("id"), "x?y#z");
    EXPECT_TRUE(sent[0].query.isEmpty());
}

TEST_F(JournalFeedEngagementTest, AMusicLikeReachesTheMusicCollectionOnlyWhenTheServerTookIt) {
    admin.set("music/track1", {{"likeCount", 4}});
    server.on("POST", "/api/v1/feed/posts/{id}/like").reply(500, "{}");
    runTask(feed->toggleLike("m"));
    // Gives a wrongly started write time to land before its absence is checked.
    settle();
    EXPECT_FALSE(admin.read("music/track1/likes/u1")) << "a refused like leaves the track alone";
    server.on("POST", "/api/v1/feed/posts/{id}/like").reply(200, "{}");
    runTask(feed->toggleLike("m"));
    // The write to the track may end after toggleLike has returned, hence the wait. The count goes
    // from 4 to 5, and is read with no further wait once the like document is there.
    ASSERT_TRUE(waitUntil([&] { return admin.read("music/track1/likes/u1").has_value(); }));
    EXPECT_EQ(admin.read("music/track1")->value("likeCount").toInt(), 5);
}

TEST_F(JournalFeedEngagementTest, SharesCountOnceAndAFailedShareIsUndone) {
    server.on("POST", "/api/v1/feed/posts/{id}/share").reply(502, "{}");
    runTask(feed->recordShare("p1"));
    EXPECT_FALSE(entry("p1").flag("viewerHasShared"));
    EXPECT_EQ(entry("p1").value("shareCount"), 0);
    auto &ok = server.on("POST", "/api/v1/feed/posts/{id}/share").reply(200, "{}");
    // The failed share must have cleared viewerHasShared, or this one would not raise the count.
    // Of these two calls both are sent, but only the first counts, since the second finds the flag
    // set.
    runTask(feed->recordShare("p1"));
    runTask(feed->recordShare("p1"));
    EXPECT_EQ(ok.hits(), 2) << "sent again for an already shared post";
    EXPECT_EQ(entry("p1").value("shareCount"), 1);

    // The change is added as it is, so 0 and -1 give -1; the floor that likes have does not apply
    // here. An unknown id is ignored and must not create an entry.
    feed->updateCommentCount("p1", -1);
    EXPECT_EQ(entry("p1").value("commentsCount"), -1);
    feed->updateCommentCount("nowhere", 1);
    EXPECT_FALSE(feed->getEntry("nowhere"));
}

TEST_F(JournalFeedEngagementTest, DeletingNeedsTheServersSuccess) {
    // Status 200 is not enough: a body that says success is false keeps the post. An empty body
    // with 200, further down, does count as success.
    server.on("DELETE", "/api/v1/feed/posts/{id}").reply(200, R"({"success": false})");
    EXPECT_FALSE(runTask(feed->deletePost("p1")));
    EXPECT_TRUE(ids().contains("p1"));
    EXPECT_EQ(toast().text, "Failed to delete post.");
    server.on("DELETE", "/api/v1/feed/posts/{id}").reply(200, "");
    EXPECT_TRUE(runTask(feed->deletePost("p1")));
    EXPECT_FALSE(ids().contains("p1"));
    // Deleting clears the cached entry too, while blocking an author takes posts off the list and
    // leaves them in the cache.
    EXPECT_FALSE(feed->getEntry("p1"));
    EXPECT_EQ(toast().text, "Post deleted.");
    EXPECT_EQ(server.requestsTo("DELETE", "/api/v1/feed/posts/{id}").last().query.queryItemValue("permanent"), "true");
    EXPECT_FALSE(runTask(feed->deletePost("")));
}

TEST_F(JournalFeedEngagementTest, ReportingRemovesThePostAndTellsWhetherItWasNew) {
    // A reportId in the reply means that a new report was made. A 200 without one is taken as a
    // repeat, with another message, and any failure leaves the post where it was.
    server.on("POST", "/api/v1/feed/posts/{id}/hide").reply(200, R"({"reportId":"r1"})");
    runTask(feed->reportPost("p1", "spam"));
    EXPECT_EQ(toast().text, "Reported. A person will review it.");
    EXPECT_FALSE(ids().contains("p1"));
    server.on("POST", "/api/v1/feed/posts/{id}/hide").reply(200, "{}");
    runTask(feed->reportPost("p2", "spam"));
    EXPECT_EQ(toast().text, "You already reported this.");
    server.on("POST", "/api/v1/feed/posts/{id}/hide").reply(500, "{}");
    runTask(feed->reportPost("m", "spam"));
    EXPECT_EQ(toast().text, "Couldn't send the report. Please try again.");
    EXPECT_TRUE(ids().contains("m"));
}

TEST_F(JournalFeedEngagementTest, BlockingRemovesTheAuthorsPostsByPersonAndByAvatar) {
    // The call names only the avatar au1; the person behind it comes from the reply. Removing by
    // avatar alone would leave p2, and by person alone p1 and m.
    server.on("POST", "/api/v1/blocks").reply(200, R"({"blocked":"blocked-person"})");
    runTask(feed->blockAuthor("au1", "Nova"));
    EXPECT_TRUE(ids().isEmpty()) << "p2 by the person, p1 and m by the avatar";
    EXPECT_EQ(toast().text, "Nova is blocked.");
    EXPECT_TRUE(feed->getEntry("p1")) << "the cache keeps them";
    server.on("POST", "/api/v1/blocks").reply(404, "{}");
    runTask(feed->blockAuthor("zz", "Zed"));
    EXPECT_EQ(toast().text, "Couldn't block. Please try again.");
}

} // namespace
