/*
 * Checks the post detail page at two levels: static helpers fed with fixed values, and whole page
 * states opened against a scripted server and a cloud store with user u1 signed in. The fixture
 * seeds the user's avatar, opens a post from plain JSON and records the notices and accepted
 * comments it emits. Much of what open() starts finishes later, so most tests wait for a visible
 * sign of it, such as a notice, an id or a comment list, before they go on. The follow pill,
 * sharing and impressions use the same fixture, and one test loads the real QML page to measure
 * its picture.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <QQuickItem>
#include <QTemporaryDir>

#include "features/home/home_controller.h"
#include "features/home/journal_feed_controller.h"
#include "features/journal/feed/feed_follow_button_state.h"
#include "features/journal/feed/journal_entry_detail_state.h"
#include "features/journal/feed/journal_feed_view_state.h"
#include "services/feed/feed_impressions.h"
#include <QClipboard>
#include <QGuiApplication>
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;
using Detail = JournalEntryDetailState;
using namespace std::chrono_literals;

namespace {

// Reads its arguments as local wall time, so that the 5th of March given here is also the day
// expected in the formatted text.
platform::Timestamp at(int y, int m, int d, int h, int min) {
    return platform::Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime));
}

TEST(JournalEntryDetailState, DatesTimesAndCommentAges) {
    // Hours 0 and 12 both print as 12, apart only by AM and PM; later hours lose 12, so 15 gives
    // 3. The minute keeps two digits.
    const std::pair<int, const char *> clock[] = {{0, "12:05 AM"}, {11, "11:05 AM"}, {12, "12:05 PM"}, {15, "3:05 PM"}, {23, "11:05 PM"}};
    for (const auto &[h, text] : clock) EXPECT_EQ(Detail::formatTime(QDateTime(QDate(2025, 3, 5), QTime(h, 5))), text) << h;
    EXPECT_EQ(Detail::formatFullDate(QDateTime(QDate(2025, 3, 5), QTime(15, 7))), "Mar 5, 2025");
    EXPECT_EQ(Detail::formatFullDate(QDateTime(QDate(2024, 12, 31), QTime(0, 0))), "Dec 31, 2024");

    const auto now = at(2025, 3, 20, 12, 0);
    // Timestamps count microseconds, hence the factor of 1'000'000. A negative argument gives a
    // moment after now.
    auto ago = [&](qint64 seconds) { return Detail::formatTimestamp(platform::Timestamp::fromMicros(now.micros() - seconds * 1'000'000), now); };
    // -120 is two minutes in the future and still reads "Just now". Units are cut off, not
    // rounded: 61 minutes are 1h, and 6 days 23 hours are 6d.
    const std::pair<qint64, const char *> ages[] = {{59, "Just now"}, {-120, "Just now"}, {60, "1m ago"}, {61 * 60, "1h ago"},
                                                    {6 * 86400 + 23 * 3600, "6d ago"}};
    for (const auto &[s, text] : ages) EXPECT_EQ(ago(s), text) << s;
    // Fifteen days back is too old for a relative age, so the date is printed.
    EXPECT_EQ(Detail::formatTimestamp(at(2025, 3, 5, 9, 0), now), "3/5/2025") << "no leading zeros";
}

// The post page rounds millions as it rounds thousands; the feed card keeps one decimal for millions.
TEST(JournalEntryDetailState, CountsRoundTheSameWayForThousandsAndMillions) {
    // The unit and the number of decimals are picked before rounding. 9999 is 9.999 thousand,
    // below ten, so it keeps a decimal and becomes 10.0K, while 10500 has none and becomes 11K.
    // 999999 is still counted in thousands and reads 1000K, not 1.0M.
    const std::pair<qint64, const char *> cases[] = {{999, "999"},       {1000, "1.0K"},       {1500, "1.5K"},     {9999, "10.0K"},
                                                     {10500, "11K"},     {999999, "1000K"},    {1000000, "1.0M"},  {2500000, "2.5M"},
                                                     {10500000, "11M"},  {25000000, "25M"}};
    for (const auto &[n, text] : cases) EXPECT_EQ(Detail::formatCount(n), text) << n;
}

TEST(JournalEntryDetailState, ChakraDotsTakeTheThreeStrongestByExactName) {
    // Strength is the size of the score whatever its sign: 0.9, 0.7 and 0.5 stay in that order,
    // and 0.1 is dropped. The bare name "Heart" is not one of the known names, so the second dot
    // gets the fallback grey.
    const Json post = {{"chakraScores",
                        {{{"name", "Crown Chakra"}, {"score", 0.1}}, {{"name", "Love Frequency"}, {"score", 0.5}},
                         {{"name", "Root Chakra"}, {"score", -0.9}}, {{"name", "Heart"}, {"score", -0.7}}}}};
    EXPECT_EQ(Detail::chakraDots(post, false), (QStringList{"#F44336", "#6B6B6B", "#4CAF50"}));
    EXPECT_EQ(Detail::chakraDots(post, true)[1], "#B3FFFFFF") << "an unknown name in dark mode";
    EXPECT_EQ(Detail::chakraColor("heart chakra", false), "#6B6B6B") << "case counts";
    EXPECT_TRUE(Detail::chakraDots(Json::object(), false).isEmpty());
}

// The author's id is "u" plus the comment's id, so viewer "uc1" below is the author of c1. The
// parent is left unset unless one is given.
LoopComment comment(const QString &id, const QString &parent = {}) {
    LoopComment c;
    c.id = id;
    c.creatorId = "u" + id;
    c.creatorName = "Name " + id;
    c.text = "text " + id;
    if (!parent.isEmpty()) c.parentCommentId = parent;
    return c;
}

TEST(JournalEntryDetailState, RepliesHangUnderTheirTopLevelCommentOnly) {
    // Ten comments: three answer c2; one answers a comment that is gone and one answers a reply.
    QList<LoopComment> thread{comment("c1"), comment("c2"), comment("r1", "c2"), comment("c3"), comment("r2", "c2"),
                              comment("c4"), comment("r3", "c2"), comment("x1", "gone"), comment("x2", "r1"), comment("c5")};
    thread[5].parentCommentId = QString();  // an empty parent is a top-level comment
    // Reduces each row to "kind:id". The "more" and "hide" rows carry the id of the comment whose
    // replies they open or close.
    auto kinds = [](const QVariantList &rows) {
        QStringList out;
        for (const QVariant &r : rows) out << r.toMap()["kind"].toString() + ":" + r.toMap()["commentId"].toString();
        return out;
    };
    const auto now = platform::Timestamp::fromMillis(0);
    // Nothing is expanded here. The three replies to c2 are scattered through the list but fold
    // into one row beneath it. x1 and x2 get no row and are in no count, because their parents are
    // not top-level comments.
    const QVariantList closed = Detail::threadRows(thread, {}, "uc1", now);
    EXPECT_EQ(kinds(closed), (QStringList{"comment:c1", "comment:c2", "more:c2", "comment:c3", "comment:c4", "comment:c5"}));
    EXPECT_EQ(closed[2].toMap()["text"], "View 3 replies");
    EXPECT_TRUE(closed[0].toMap()["own"].toBool());
    EXPECT_FALSE(closed[1].toMap()["own"].toBool());

    // With c2 expanded, its replies keep their list order and the "hide" row closes the group.
    // That puts it at index 5, after c1, c2 and three replies.
    const QVariantList open = Detail::threadRows(thread, {"c2"}, "uc1", now);
    EXPECT_EQ(kinds(open), (QStringList{"comment:c1", "comment:c2", "reply:r1", "reply:r2", "reply:r3", "hide:c2", "comment:c3",
                                        "comment:c4", "comment:c5"}));
    EXPECT_EQ(open[5].toMap()["text"], "Hide replies");

    // An empty viewer id means nobody is signed in, and it must not make a comment count as one's
    // own.
    const QVariantList one = Detail::threadRows({comment("c1"), comment("r1", "c1")}, {}, "", now);
    EXPECT_EQ(one[1].toMap()["text"], "View 1 reply");
    EXPECT_FALSE(one[0].toMap()["own"].toBool()) << "signed out: nothing is one's own";
}

// A reply under another person's comment of the same name is told apart by its handle.
TEST(JournalEntryDetailState, CommentersOfOneNameShowTheirHandles) {
    LoopComment theirs = comment("c1"), mine = comment("r1", "c1"), other = comment("c2");
    // The names are equal but the creator ids are uc1 and ur1, so both rows need the handle. The
    // name on c2 is unique and stays bare.
    theirs.creatorName = mine.creatorName = "Vera";
    const QVariantList rows = Detail::threadRows({theirs, mine, other}, {"c1"}, "ur1", platform::Timestamp::fromMillis(0));
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap()["name"], "Vera · @uc1");
    EXPECT_EQ(rows[1].toMap()["name"], "Vera · @ur1");
    EXPECT_EQ(rows.last().toMap()["name"], "Name c2");
}

// The avatar id wins, then the avatar name, and with neither there is no profile to open.
// "Anonymous" is no usable name, but an id still works beside it, as the last step shows.
TEST(JournalEntryDetailState, ACommentOpensTheProfileOfItsAvatar) {
    LoopComment c = comment("c1");
    EXPECT_EQ(Detail::commentProfileId(c), "");
    c.creatorAvatarName = "Nova";
    EXPECT_EQ(Detail::commentProfileId(c), "Nova") << "the name stands in for a missing id";
    c.creatorAvatarName = "Anonymous";
    EXPECT_EQ(Detail::commentProfileId(c), "");
    c.creatorAvatarId = "a9";
    EXPECT_EQ(Detail::commentProfileId(c), "a9");
}

// Signs in u1 with avatar a1 before each test, so a post by u1 is one's own and any other author
// is someone else.
class JournalEntryDetailTest : public SignedInCloudTest {
protected:
    void SetUp() override {
        // Registered before signIn() so that the reply is in place for any request the sign-in or
        // the controller sets off.
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
        // The avatar document and the user's currentAvatar describe the same avatar. Tests later
        // expect its picture beside the input and its id in a posted comment.
        admin.set("avatars/a1", {{"userId", "u1"}, {"name", "Nova"}, {"imageUrl", "https://img/nova.png"}});
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "Nova"}, {"imageUrl", "https://img/nova.png"}}}});
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
    }
    std::unique_ptr<Detail> open(Json post) {
        auto state = std::make_unique<Detail>();
        // Recording starts before open(), so a notice sent while the post is being opened is not
        // lost.
        record(*state);
        state->open(post);
        return state;
    }
    void putComment(const QString &path, Json data, qint64 ms) {
        // JSON has no timestamp type, so the time goes in as a tagged value before the whole map
        // is converted for the store.
        data["createdAt"] = platform::cloud::taggedTimestamp(platform::Timestamp::fromMillis(ms));
        admin.set(path, CloudMap::fromJson(data));
    }
    // A document that does not exist comes back as null JSON, not as an empty object.
    Json doc(const QString &path) {
        const auto map = admin.read(path);
        return map ? platform::cloud::toJson(*map) : Json();
    }
    // Compares the full path with its ids filled in, and does not look at the method.
    QList<RecordedRequest> sentTo(const QString &path) {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests())
            if (r.path == path) out << r;
        return out;
    }
    // The page's snackbar messages as "kind: text", and the taken comments.
    void record(Detail &state) {
        // The state is also the context object, so the connection ends with it. The signal's last
        // argument is not recorded.
        QObject::connect(&state, &Detail::notice, &state, [this](const QString &text, const QString &kind, int) { notices << kind + ": " + text; });
        QObject::connect(&state, &Detail::submitted, &state, [this] { ++sent; });
    }
    QStringList notices;
    int sent = 0;
    std::shared_ptr<HomeController> home;
};

// The post page's picture frame keeps the picture's own shape, within bounds.
TEST(JournalEntryDetailState, ThePictureFrameFollowsThePicturesShape) {
    struct Case { qreal width, w, h, expected; };
    // At width 400 an 800 × 600 picture gives 400 × 600 / 800 = 300. The flat 2000 × 200 one would
    // give 40 and is raised to 200; the tall 600 × 2000 one would give 1333 and is cut to 500. A
    // picture of unknown size gets 500 as well, and a frame without width has no height.
    for (const Case &c : {Case{400, 800, 600, 300}, Case{400, 0, 0, 500}, Case{400, 2000, 200, 200}, Case{400, 600, 2000, 500},
                          Case{400, 600, 600, 400}, Case{0, 800, 600, 0}})
        EXPECT_DOUBLE_EQ(Detail::mediaFrameHeight(c.width, c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST_F(JournalEntryDetailTest, AWidePictureIsShownWholeOnThePostPage) {
    QTemporaryDir dir;
    const QString file = dir.filePath("wide.png");
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(file));
    const QVariantMap post{{"id", "p1"}, {"avatarId", "a1"}, {"text", "Hello"}, {"mediaUrls", QStringList{QUrl::fromLocalFile(file).toString()}}};
    QmlHarness h;
    ASSERT_TRUE(h.load("features/journal/feed/JournalEntryDetailView.qml",
                       {{"width", 700}, {"height", 900}, {"postId", "p1"}, {"post", post}}))
        << h.errors().join('\n').toStdString();
    QQuickItem *pager = nullptr;
    // The pager is looked up again on each try because it may not exist yet, and its height is
    // right only once the picture's size is known. 600 / 800 = 0.75, with less than one pixel
    // allowed for rounding.
    ASSERT_TRUE(waitUntil([&] {
        pager = h.find<QQuickItem>("postMediaPager");
        return pager && pager->width() > 0 && std::abs(pager->height() - pager->width() * 0.75) < 1;
    })) << (pager ? pager->height() : -1) << " for " << (pager ? pager->width() : -1);
}

TEST_F(JournalEntryDetailTest, TheThreadLivesWhereThePostNamesIt) {
    // Two threads are seeded with different texts, so the text shown tells which one was read.
    admin.set("quarn_feed_posts/p1", {{"userId", "u2"}, {"content", "hello"}});
    putComment("videos/v1/comments/c1", {{"creatorId", "u2"}, {"creatorName", "Bob"}, {"text", "on the video"}}, 1000);
    putComment("quarn_feed_posts/p1/comments/c2", {{"creatorId", "u2"}, {"creatorName", "Bob"}, {"text", "on the post"}}, 1000);

    struct Case {
        Json extra;
        const char *collection;
        const char *item;
        const char *text;
    };
    // A post that names a source uses the source's thread. One with an empty sourceId falls back
    // to its own, just like a post that names none.
    const Case cases[] = {{Json::object(), "quarn_feed_posts", "p1", "on the post"},
                          {{{"sourceCollection", "videos"}, {"sourceId", "v1"}}, "videos", "v1", "on the video"},
                          {{{"sourceId", ""}}, "quarn_feed_posts", "p1", "on the post"}};
    for (const Case &c : cases) {
        Json post = {{"id", "p1"}, {"userId", "u2"}, {"content", "hello"}};
        post.update(c.extra);
        auto state = open(post);
        EXPECT_EQ(state->commentCollection(), c.collection);
        EXPECT_EQ(state->interactionId(), c.item);
        // The first row may be read only once the view says "list"; before that there may be no
        // rows to index.
        ASSERT_TRUE(waitUntil([&] { return state->commentsView() == "list"; })) << c.item;
        EXPECT_EQ(state->commentRows()[0].toMap()["text"], c.text);
    }
}

TEST_F(JournalEntryDetailTest, AnUnsyncedPostStaysReadableButRefusesLikesAndComments) {
    // No document "ghost" was seeded, so the lookup finds nothing on the server.
    auto state = open({{"id", "ghost"}, {"userId", "u2"}, {"content", "never published"}, {"userName", "Bob"}});
    // Waits for the warning first: the like and the comment are refused because of that lookup's
    // result, so it must be in before they are tried.
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices[0], "warning: This entry is not synced with the server. Comments and likes are disabled.");
    state->toggleLike();
    runTask(state->submitComment("hi"));
    EXPECT_EQ(notices.mid(1), (QStringList{"plain: Cannot like unsynced entry", "plain: Cannot comment on unsynced entry"}));
    EXPECT_TRUE(sentTo("/api/v1/feed/posts/ghost/comment").isEmpty());
    EXPECT_TRUE(waitUntil([&] { return state->commentsView() == "empty"; })) << "the thread still reads";
}

TEST_F(JournalEntryDetailTest, APostFoundByAuthorAndTextLendsItsIdButNotItsThread) {
    // Same author and same text as the post opened below, but another id. That pair is all that
    // links them, since no document "stale" exists.
    admin.set("quarn_feed_posts/real", {{"userId", "u2"}, {"content", "same words"}, {"likes", 4}});
    auto state = open({{"id", "stale"}, {"userId", "u2"}, {"content", "same words"}});
    ASSERT_TRUE(waitUntil([&] { return state->postId() == "real"; }));
    // Only the post's id is corrected. The thread stays under the id the page was opened with.
    EXPECT_EQ(state->interactionId(), "stale");
    EXPECT_EQ(json::text(state->localEntry(), "id"), "real");
}

TEST_F(JournalEntryDetailTest, AReplyGoesToTheServerAndCountsOnThePage) {
    admin.set("quarn_feed_posts/p1", {{"userId", "u2"}, {"content", "hello"}});
    server.on("POST", "/api/v1/feed/posts/p1/comment").replyJson(200, {{"commentId", "new1"}});
    auto state = open({{"id", "p1"}, {"userId", "u2"}, {"content", "hello"}, {"commentsCount", 2}, {"likesCount", 1}});
    // The picture shows that the user's avatar has loaded, and the request below must carry that
    // avatar's id.
    ASSERT_TRUE(waitUntil([&] { return state->inputPicture() == "https://img/nova.png"; }));
    EXPECT_EQ(state->likesNoun(), "Like") << "one like reads \"1 Like\"";
    state->setReplyMode("c7", "Bob");
    EXPECT_EQ(state->inputHint(), "Reply to Bob...");
    // The spaces around the text are there to be trimmed; the request must hold "thanks" alone.
    runTask(state->submitComment("  thanks  "));
    ASSERT_EQ(sent, 1) << notices.join("; ").toStdString();
    const QList<RecordedRequest> posted = sentTo("/api/v1/feed/posts/p1/comment");
    ASSERT_EQ(posted.size(), 1);
    const Json body = Json::parse(posted.front().body.toStdString());
    EXPECT_EQ(body["text"], "thanks");
    EXPECT_EQ(body["parentCommentId"], "c7");
    EXPECT_EQ(body["avatarId"], "a1");
    // 2 + 1 = 3: the page raises its own copy of the count once the comment is accepted.
    EXPECT_EQ(state->localEntry()["commentsCount"], 3);
    EXPECT_EQ(state->repliesNoun(), "Replies");
    EXPECT_EQ(state->inputHint(), "Add a comment...") << "the reply mode ends with the comment";
    EXPECT_FALSE(state->submitting());
    EXPECT_FALSE(doc("quarn_feed_posts/p1").contains("commentCount")) << "a feed post's own thread is not mirrored";
}

TEST_F(JournalEntryDetailTest, ARefusedCommentKeepsTheTextAndTheReplyMode) {
    admin.set("quarn_feed_posts/p1", {{"userId", "u2"}, {"content", "hello"}});
    auto state = open({{"id", "p1"}, {"userId", "u2"}, {"content", "hello"}});
    state->setReplyMode("c7", "Bob");
    // 2001 characters, one more than allowed. The reply target has to survive the refusal, so that
    // a shortened text still answers Bob.
    runTask(state->submitComment(QString(2001, 'a')));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), "error: Comments can be up to 2,000 characters. Please shorten it.");
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(state->replyTargetName(), "Bob");
    // If this flag stayed set after a refusal, the page would go on looking busy and the user
    // could not tell that a retry is possible.
    EXPECT_FALSE(state->submitting());

    // Now the text is fine and the server itself fails. The user gets a general message, and no
    // comment is reported as sent.
    server.on("POST", "/api/v1/feed/posts/p1/comment").reply(500, "{}");
    runTask(state->submitComment("hi"));
    EXPECT_EQ(notices.last(), "error: Couldn't post your comment. Please try again.");
    EXPECT_EQ(sent, 0);
}

TEST_F(JournalEntryDetailTest, ACommentOnAVideoPostIsMirroredIntoTheFeedPost) {
    // The thread belongs to videos/v1, but the feed post keeps a count of its own. Both start at
    // 1, and both must reach 2 after one comment.
    admin.set("quarn_feed_posts/p1", {{"userId", "u2"}, {"content", "clip"}, {"commentCount", 1}, {"sourceCollection", "videos"}, {"sourceId", "v1"}});
    admin.set("videos/v1", {{"commentCount", 1}});
    auto state = open({{"id", "p1"}, {"userId", "u2"}, {"content", "clip"}, {"sourceCollection", "videos"}, {"sourceId", "v1"}});
    runTask(state->submitComment("nice"));
    // Polled because the feed post's copy may be written after submitComment() has already
    // finished.
    EXPECT_TRUE(waitUntil([&] { return doc("quarn_feed_posts/p1").value("commentCount", 0) == 2; }));
    EXPECT_EQ(doc("videos/v1").value("commentCount", 0), 2) << "the video's own count, by the comment service";
    // The post was opened without commentsCount, so the page goes from 0 to 1, although the stored
    // count goes from 1 to 2.
    EXPECT_EQ(state->localEntry()["commentsCount"], 1) << "a missing count counts from 0";
}

} // namespace

namespace {

TEST_F(JournalEntryDetailTest, TheCountsRowUsesThePagesOwnRounding) {
    admin.set("quarn_feed_posts/p1", {{"userId", "u2"}, {"content", "hello"}});
    auto state = open({{"id", "p1"}, {"userId", "u2"}, {"content", "hello"}, {"commentsCount", 2500000}, {"likesCount", 10500000}});
    // Read straight after open() without waiting: the counts come from the post handed in, not
    // from the server. 10'500'000 is 10.5 million, above ten, so it loses its decimal and rounds
    // up to 11M.
    EXPECT_EQ(state->repliesCount(), "2.5M");
    EXPECT_EQ(state->likesCount(), "11M");
}

TEST_F(JournalEntryDetailTest, AMusicPostGivesThePagesPlayerItsSongAndOtherPostsNone) {
    admin.set("quarn_feed_posts/m1", {{"userId", "u2"}, {"content", "new song"}});
    // The music fields are in the JSON handed to open(), while the stored document has only an
    // author and a text.
    auto song = open(Json{{"id", "m1"}, {"userId", "u2"}, {"content", "new song"}, {"sourceType", "music"}, {"sourceId", "g7"},
                          {"audioUrl", "https://cdn.test/s.mp3"}, {"userName", "Bob"}, {"durationMs", 61000},
                          {"mediaUrls", Json::array({"https://cdn.test/cover.jpg"})}});
    const QVariantMap music = song->music();
    EXPECT_EQ(music.value("audioUrl"), "https://cdn.test/s.mp3");
    EXPECT_EQ(music.value("artist"), "Bob") << "no avatar name: the user's";
    EXPECT_EQ(music.value("sourceId"), "g7");
    EXPECT_EQ(music.value("cover"), "https://cdn.test/cover.jpg");
    EXPECT_EQ(music.value("durationMs").toDouble(), 61000);
    // The same id without sourceType and audioUrl gives no song, so the result depends on the
    // post's own fields and not on the page opened before.
    auto text = open(Json{{"id", "m1"}, {"userId", "u2"}, {"content", "new song"}});
    EXPECT_TRUE(text->music().isEmpty());
}

} // namespace

namespace {

TEST_F(JournalEntryDetailTest, TheFollowPillShowsOnlyForAnotherNavigableAuthor) {
    const Json other = {{"id", "p1"}, {"userId", "u2"}, {"avatarId", "b1"}, {"userName", "Bob"}, {"userAvatar", "https://img/b.png"}};
    struct Case {
        const char *what;
        Json change;
        bool followable;
    };
    // Each row changes at most one field of a post that can be followed, so a failing row points
    // to a single condition. u1 is the signed-in user.
    const Case cases[] = {{"another person's post", Json::object(), true},
                          {"one's own post", {{"userId", "u1"}}, false},
                          {"an anonymous author", {{"userName", "Anonymous"}}, false},
                          {"no picture", {{"userAvatar", ""}}, false}};
    for (const Case &c : cases) {
        Json post = other;
        post.update(c.change);
        auto state = open(post);
        EXPECT_EQ(state->followable(), c.followable) << c.what;
    }
}

TEST_F(JournalEntryDetailTest, ThePillWaitsForTheStatusAndGoesOnceFollowed) {
    admin.set("avatars/b1", {{"userId", "u2"}, {"name", "Bob"}, {"followersCount", 0}});
    // A follow is a document under the follower's id, keyed by the avatar. This one exists before
    // the button starts, so its first answer is already "following".
    admin.set("following/u1/avatars/c1", {{"avatarId", "c1"}});
    FeedFollowButtonState followed;
    followed.setAvatarId("c1");
    followed.componentComplete();
    FeedFollowButtonState pill;
    pill.setAvatarId("b1");
    pill.componentComplete();
    EXPECT_FALSE(pill.shown()) << "nothing until the first answer";
    ASSERT_TRUE(waitUntil([&] { return pill.shown(); }));
    // Hidden is also how a button starts, so checking at once would prove nothing. The wait gives
    // the status time to arrive first.
    settle();
    EXPECT_FALSE(followed.shown()) << "an avatar already followed gets no pill";

    // The toggle writes the follow document, and the pill then hides when the status reports it.
    pill.toggle();
    ASSERT_TRUE(waitUntil([&] { return !pill.shown(); })) << "the live status hides it";
    EXPECT_TRUE(admin.read("following/u1/avatars/b1").has_value());

    FeedFollowButtonState none;
    none.componentComplete();
    // Again a wait before checking for "hidden", so that a pill appearing late would be noticed.
    settle();
    EXPECT_FALSE(none.shown()) << "no avatar, no pill";
}

TEST_F(JournalEntryDetailTest, SharingNamesTheAuthorAndCountsAndTheAuthorRowCountsAnImpression) {
    server.on("POST", "/api/v1/feed/posts/{id}/share").reply(200, R"({"success":true})");
    server.on("POST", "/api/v1/feed/impressions").reply(200, "{}");
    admin.set("quarn_feed_posts/p1", {{"userId", "u2"}, {"content", "hello"}});
    auto state = open({{"id", "p1"}, {"userId", "u2"}, {"userName", "Bob"}, {"content", "hello"}});
    state->share();
    // The expected text is built with the feed view's own helpers, so the post page and the feed
    // must share the same wording and link.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), JournalFeedViewState::shareText(JournalFeedViewState::postLink("p1"), "Bob"));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->html().startsWith("<p><b>A post by Bob</b></p>"))
        << "the share's subject names the author";
    // The share is reported to the server separately from the clipboard, so the test waits for
    // that request.
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v1/feed/posts/{id}/share"));

    // 0.3 of the row for two seconds does not count, while 0.9 for one second does. The longer
    // first wait shows that the visible part, not the time, was what was lacking.
    state->authorRowVisibility(0.3);
    advance(2s);
    EXPECT_FALSE(FeedImpressions::instance().isCounted("p1")) << "too little of the row in view";
    state->authorRowVisibility(0.9);
    advance(1s);
    EXPECT_TRUE(FeedImpressions::instance().isCounted("p1"));
}

} // namespace
