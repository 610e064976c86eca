/*
 * Drives the reels feed, its comments sheet, the follow chip, the videos home and the series row
 * against a cloud double and a scripted HTTP server, reading the results back from both. Reels
 * reach the controllers through the shared ReelsRepository: a test fills its list, calls a
 * controller by reel index, then checks the same list together with the stored documents or the
 * recorded requests. Time runs on two clocks: waitUntil waits in real time for replies, while
 * advance moves the test clock that dwell times, retries and delayed saves follow. Navigators,
 * registry entries and the theme are process-wide, so a test that replaces one puts it back before
 * it ends.
 */
#include <gtest/gtest.h>
#include <functional>

#include <QProcess>

#include "features/music/music_library_controller.h"
#include "features/reels/reel_comments_controller.h"
#include "features/reels/reel_follow_state.h"
#include "features/reels/reels_feed_controller.h"
#include "base/api/home_controller_port.h"
#include "features/reels/videos_home_controller.h"
#include "services/publishing/videos_refresh_notifier.h"
#include "features/series/series_row_controller.h"
#include "base/state/app_state_service.h"
#include "base/config/env_config.h"
#include "features/home/home_controller.h"
#include "features/home/journal_feed_controller.h"
#include <QClipboard>
#include <QGuiApplication>
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "repositories/reels_repository.h"
#include "services/feed/feed_impressions.h"
#include <QQuickItem>
#include <QQuickWindow>
#include "message_capture.h"
#include "qml_harness.h"
#include "services/theme/app_theme_service.h"
#include "signed_in_cloud.h"
#include "temp_home.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// Builds the smallest reel the tests need. The video address is empty and the comment count starts
// at 0; tests add keys such as "feed_post_id" or "audioUrl" to the returned object before handing
// it to the repository.
Json reel(const char *id, int likes) {
    return Json{{"id", id}, {"video_url", ""}, {"thumbnail_url", "https://t/x.jpg"}, {"engagement", Json{{"likes", likes}, {"comments", 0}}}};
}

// Marks when a task left running has ended.
QCoro::Task<> noteEnd(QCoro::Task<> task, std::shared_ptr<bool> done) {
    // The task is a by-value parameter, so this coroutine's frame owns it until it ends. The flag
    // is shared because both the caller and this frame hold it, and it turns true only when the
    // awaited task returns normally.
    co_await std::move(task);
    *done = true;
}

// Signs in as "u1" before each test body, since gtest builds a new fixture for every test. That id
// is why likes are looked up at ".../likes/u1" and follows at ".../users/u1".
class ReelsScreensTest : public test::SignedInCloudTest {
protected:
    ReelsScreensTest() { signIn(QStringLiteral("u1")); }
};

TEST_F(ReelsScreensTest, ALikeWritesTheLikeAndItsCountTogetherOrNeither) {
    // Only "l1" gets a document. "gone" exists in the local list alone, which sets up the failing
    // like further down.
    admin.set("videos/l1", CloudMap{{"likeCount", CloudValue(0)}});
    auto repo = ReelsRepository::registered();
    repo->setVideos({reel("l1", 0), reel("gone", 4)}, 0);
    ReelsFeedController feed;

    // The like is a toggle: this call writes the like document and takes both counters from 0 to
    // 1, and the same call below removes the document and brings them back to 0.
    test::runTask(feed._onLike(0));
    EXPECT_TRUE(admin.read("videos/l1/likes/u1").has_value());
    EXPECT_EQ(admin.read("videos/l1")->value("likeCount").toInt(), 1);
    // The local list has to agree with the cloud, because the screen's heart and count are read
    // from the repository and not from the document.
    EXPECT_TRUE(json::isTrue(repo->videos()[0], "is_liked"));
    EXPECT_EQ(repo->videos()[0]["engagement"]["likes"], 1);

    test::runTask(feed._onLike(0));
    EXPECT_FALSE(admin.read("videos/l1/likes/u1").has_value()) << "unliked";
    EXPECT_EQ(admin.read("videos/l1")->value("likeCount").toInt(), 0);

    // The loop's document is gone: the counter cannot change, so the like is not written either.
    test::runTask(feed._onLike(1));
    EXPECT_FALSE(admin.read("videos/gone/likes/u1").has_value());
    EXPECT_FALSE(json::isTrue(repo->videos()[1], "is_liked")) << "taken back";
    // The count has to end on the 4 it started with; a 5 would mean the local step was kept after
    // the write failed.
    EXPECT_EQ(repo->videos()[1]["engagement"]["likes"], 4);

    signOut();
    // Reel 0 was unliked above, so "not liked, 0 likes" is its state before this call and must be
    // its state after it.
    test::runTask(feed._onLike(0));
    EXPECT_FALSE(json::isTrue(repo->videos()[0], "is_liked")) << "signed out: flips and flips back";
    EXPECT_EQ(repo->videos()[0]["engagement"]["likes"], 0);
}

TEST_F(ReelsScreensTest, TheFeedPausesWhileItsPageOrItsPaneIsCovered) {
    platform::Registry registry;
    platform::Navigator navigator(registry);
    navigator.setRoutes({platform::Route{.pattern = "/shell"}, platform::Route{.pattern = "/profile"}});
    // Code under test reaches the navigator through this static pointer, which does not own it.
    // The navigator lives on the stack, so the pointer is cleared at the end of the test before
    // the object goes away.
    platform::Navigator::setInstance(&navigator);
    navigator.push("/shell");
    // The feed watches one page by its id, so the id is taken while the shell is on top and before
    // another page is pushed.
    const int shell = navigator.top()->id;
    ReelsRepository::registered()->setVideos({reel("l1", 0)}, 0);
    ReelsFeedController feed;
    feed.observePage(shell);

    navigator.push("/profile");
    EXPECT_FALSE(feed.isActive()) << "a page over the feed's page pauses it";
    navigator.back();
    EXPECT_TRUE(feed.isActive());

    // Being covered by a pane and being under another page are two separate reasons to pause. With
    // both set, going back removes only the second, so the feed stays paused until
    // setCovered(false) removes the first.
    feed.setCovered(true);
    navigator.push("/profile");
    navigator.back();
    EXPECT_FALSE(feed.isActive()) << "the pane's own page still covers the feed";
    feed.setCovered(false);
    EXPECT_TRUE(feed.isActive());

    // An id of -1 ends the watching, so the push that follows no longer pauses the feed even
    // though it covers the shell.
    feed.observePage(-1);
    navigator.push("/profile");
    EXPECT_TRUE(feed.isActive()) << "no longer watching";
    platform::Navigator::setInstance(nullptr);
}

TEST_F(ReelsScreensTest, TheSoundChipPlaysTheSoundtrackAndOpensTheMusicLibrary) {
    const QString song = test::TempHome::current()->path() + "/song.m4a";
    // Makes a real two-second AAC tone, because the test needs a file that can actually be played.
    // It requires ffmpeg on the path: execute() returns the exit code, or a negative number when
    // the program cannot be started or crashes, and either stops the test here.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=2", "-c:a",
                                           "aac", song}),
              0);
    platform::Registry registry;
    platform::Navigator navigator(registry);
    navigator.setRoutes({platform::Route{.pattern = "/shell"}, platform::Route{.pattern = "/music-library"}});
    platform::Navigator::setInstance(&navigator);
    navigator.push("/shell");
    // The list holds one reel without "audioUrl" at index 0 and one with it at index 1, so the
    // same call can be tried on both.
    Json withSound = reel("l2", 0);
    withSound["audioUrl"] = toStd(song);
    withSound["audioTitle"] = "Night &amp; day";
    ReelsRepository::registered()->setVideos({reel("l1", 0), withSound}, 0);
    ReelsFeedController feed;

    feed.playSound(0);
    // Queued events are run first, so a navigation started by the call would have happened by the
    // time the top page is checked.
    test::drainEvents();
    EXPECT_EQ(navigator.top()->pattern, "/shell") << "a reel without a soundtrack has no sound to open";

    feed.playSound(1);
    // Opening the file takes real time, hence the long limit of 20 seconds; the test goes on as
    // soon as the page appears.
    ASSERT_TRUE(test::waitUntil([&] { return navigator.top()->pattern == "/music-library"; }, std::chrono::seconds(20)));
    MusicLibraryController &music = MusicLibraryController::getOrCreate();
    EXPECT_TRUE(music.playerShown());
    EXPECT_TRUE(music.playerExpanded()) << "the library opens with its player expanded";
    // The snackbar is where a failed sound is announced, so a silent one shows that the library
    // was reached by the success path.
    EXPECT_FALSE(navigator.snackbar().showing());
    platform::Navigator::setInstance(nullptr);
}

TEST_F(ReelsScreensTest, ASoundThatCannotOpenTheLibraryTellsThePerson) {
    platform::Registry registry;
    platform::Navigator navigator(registry);
    navigator.setRoutes({platform::Route{.pattern = "/shell"}});
    platform::Navigator::setInstance(&navigator);
    navigator.push("/shell");
    Json withSound = reel("l2", 0);
    // Nothing creates this file, so the sound cannot be played. The route table above has no
    // "/music-library" entry either, and the person must end up where they were, on "/shell".
    withSound["audioUrl"] = toStd(test::TempHome::current()->path() + "/missing.m4a");
    ReelsRepository::registered()->setVideos({withSound}, 0);
    ReelsFeedController feed;

    feed.playSound(0);
    // The failure arrives after playSound has returned, so the message is waited for and not read
    // at once.
    ASSERT_TRUE(test::waitUntil([&] { return navigator.snackbar().showing(); }, std::chrono::seconds(20)));
    EXPECT_EQ(navigator.snackbar().title(), "Error");
    EXPECT_EQ(navigator.snackbar().text(), "Failed to play audio track");
    EXPECT_EQ(navigator.snackbar().current().style.value("position").toString(), "bottom");
    EXPECT_EQ(navigator.top()->pattern, "/shell");
    platform::Navigator::setInstance(nullptr);
}

TEST_F(ReelsScreensTest, RepliesAndDeletesGoToTheReelsThreadAndStepTheCounters) {
    // The two counters start apart, at 0 for the video and 3 for the post, so that a mix-up shows.
    // Through the test the video's local count goes 0, 1, 2, 1 and the post's goes 3, 4, 5, 4.
    admin.set("videos/v9", CloudMap{{"commentCount", CloudValue(0)}});
    // The post made from the video: its count follows the video's comments.
    admin.set("quarn_feed_posts/p1", CloudMap{{"commentCount", CloudValue(3)}, {"sourceCollection", "videos"}, {"sourceId", "v9"}});
    auto repo = ReelsRepository::registered();
    Json post = reel("r1", 0);
    // These three keys separate the reel from its thread: the reel is "r1", the post showing it is
    // "p1", and comments belong under "videos/v9". Code that built the path from the reel's own id
    // would write to "videos/r1" instead.
    post["feed_post_id"] = "p1";
    post["comment_collection"] = "videos";
    post["comment_parent_id"] = "v9";
    repo->setVideos({post}, 0);
    // The thread's comments by id.
    const auto comments = [&] {
        // Reads the whole subtree under the video and keeps only the direct children of
        // "comments". A path ending in "c1" is kept as "c1", while one ending in "c1/likes/u1"
        // still holds a slash after the prefix is cut and is left out.
        QMap<QString, CloudMap> out;
        const QString prefix = QStringLiteral("videos/v9/comments/");
        for (auto &[path, data] : admin.dump(QStringLiteral("videos/v9")))
            if (path.startsWith(prefix) && !path.mid(prefix.size()).contains(u'/')) out.insert(path.mid(prefix.size()), data);
        return out;
    };

    ReelCommentsController sheet;
    sheet.openFor(0, QStringLiteral("r1"));
    // The text is padded on purpose: what is stored must be "first", without the spaces around it.
    ASSERT_TRUE(test::runTask(sheet._submit(QStringLiteral("  first  "))));
    const bool one = test::waitUntil([&] { return comments().size() == 1; });
    ASSERT_TRUE(one) << "the linked video's thread, not videos/r1";
    // There is exactly one comment at this point, so the first key is its id. The reply and delete
    // steps below both need it.
    const QString first = comments().keys().value(0);
    EXPECT_EQ(comments().value(first).value("text").toString(), "first");
    EXPECT_EQ(repo->videos()[0]["engagement"]["comments"], 1);
    // The post's count is brought up separately from the comment itself, so it gets its own wait:
    // 3 plus this one comment is 4.
    EXPECT_TRUE(test::waitUntil([&] { return admin.read("quarn_feed_posts/p1")->value("commentCount").toInt() == 4; }))
        << "the post's own count follows a comment on the video it shows";

    // Reply mode holds the parent's id for the next submit and its author's name for the hint. The
    // next successful post uses it up, so a later comment does not become a reply by accident.
    sheet.startReply(first, QStringLiteral("Ann"));
    EXPECT_EQ(sheet.hint(), "Reply to Ann...");
    ASSERT_TRUE(test::runTask(sheet._submit(QStringLiteral("a reply"))));
    ASSERT_TRUE(test::waitUntil([&] { return comments().size() == 2; }));
    EXPECT_TRUE(sheet.replyToName().isEmpty()) << "a successful post leaves reply mode";
    EXPECT_EQ(sheet.hint(), "Add a comment...");
    QString reply;
    const QMap<QString, CloudMap> thread = comments();
    // The map is ordered by id, not by time of posting, so the reply is found by its text.
    for (auto it = thread.cbegin(); it != thread.cend(); ++it)
        if (it.value().value("text").toString() == "a reply") reply = it.key();
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_EQ(thread.value(reply).value("parentCommentId").toString(), first);
    // Once trimmed this text is empty, so the submit returns false and leaves the thread as it is.
    EXPECT_FALSE(test::runTask(sheet._submit(QStringLiteral("   ")))) << "white space posts nothing";

    // Deleting asks first; only "Delete" deletes.
    auto &modals = platform::Navigator::instance().modals();
    // A QCoro task starts running when it is called, so the removal is already waiting on its
    // dialog here. It is kept in a variable because the test has to answer the dialog before it
    // can await the result.
    auto cancelled = sheet._remove(first);
    ASSERT_TRUE(test::waitUntil([&] { return modals.count() == 1; }));
    // The value passed to closeTop is the dialog's answer: false makes the removal return false
    // with the comment still there, and true lets it go ahead.
    modals.closeTop(false);
    EXPECT_FALSE(test::runTask(std::move(cancelled)));
    EXPECT_TRUE(comments().contains(first));
    auto confirmed = sheet._remove(first);
    ASSERT_TRUE(test::waitUntil([&] { return modals.count() == 1; }));
    modals.closeTop(true);
    EXPECT_TRUE(test::runTask(std::move(confirmed)));
    EXPECT_TRUE(test::waitUntil([&] { return !comments().contains(first); }));
    // The deleted comment had a reply, yet the count drops by one only, from 2 to 1.
    EXPECT_EQ(repo->videos()[0]["engagement"]["comments"], 1);
    // The post's own count takes the same single step down, from 5 to 4.
    EXPECT_TRUE(test::waitUntil([&] { return admin.read("quarn_feed_posts/p1")->value("commentCount").toInt() == 4; }));
}

TEST_F(ReelsScreensTest, TheFollowChipChangesOnlyWhenTheDatabaseSaysSo) {
    admin.set("avatars/a9", CloudMap{{"name", CloudValue(QStringLiteral("Kit"))}, {"followersCount", CloudValue(0)}});
    ReelFollowState chip;
    chip.setAvatarId(QStringLiteral("a9"));
    EXPECT_FALSE(chip.following());
    // toggle() only starts the write. The line after it runs before any event is handled, so it
    // sees the old value; the chip turns only once the answer has come in.
    chip.toggle();
    EXPECT_FALSE(chip.following()) << "not before the database answers";
    ASSERT_TRUE(test::waitUntil([&] { return chip.following(); }));
    EXPECT_TRUE(admin.read("followers/a9/users/u1").has_value());
    chip.toggle();
    ASSERT_TRUE(test::waitUntil([&] { return !chip.following(); }));
    // The chip has turned back by now, so the follower's document must be gone as well: the chip
    // may not run ahead of the stored state.
    EXPECT_FALSE(admin.read("followers/a9/users/u1").has_value());
}

// A new person: nothing published anywhere. The home ends on its empty state, not on an error
// and not on a skeleton for ever; a server that keeps failing ends on the error.
TEST_F(ReelsScreensTest, TheVideosHomeOfANewPersonEndsEmptyAndAFailingOneOnTheError) {
    // Stands in for the signed-in person's home. The avatar's id is what ends up in the address of
    // the recommendations request, so "me-avatar" must match the path scripted below.
    struct Me : HomeControllerPort {
        bool hasCurrentAvatar() const override { return true; }
        QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return Json{{"id", "me-avatar"}, {"name", "Me"}}; }
        QString getCombinedUserId() const override { return {}; }
        QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
    };
    platform::Registry::instance().put<HomeControllerPort>(std::make_shared<Me>());
    // Both rounds send the same body with an empty list, so the status alone decides the outcome:
    // 200 must end on "empty" and 500 on "error".
    for (const auto &[status, body] : {std::pair{200, "empty"}, std::pair{500, "error"}}) {
        server.on("GET", "/videos/recommendations/me-avatar")
            .replyJson(status, Json{{"videos", Json::array()}, {"total_count", 0}, {"recommendation_type", "popular"}, {"user_profile_used", false}});
        VideosHomeController home;
        home.start();
        // The replies come over the wire (real time), the retries on the test's clock.
        const auto settledNow = [&] { return home.body() != u"loading"; };
        // Each round gives the network up to 100 ms of real time and then moves the test clock by
        // 500 ms. Sixty rounds allow about 6 real seconds and 30 seconds of retry delays, so a
        // home stuck on its skeleton fails the check below and does not hang.
        for (int i = 0; i < 60 && !settledNow(); ++i) {
            test::waitUntil(settledNow, std::chrono::milliseconds(100));
            advance(std::chrono::milliseconds(500));
        }
        EXPECT_EQ(home.body(), body) << "status " << status;
    }
    platform::Registry::instance().remove<HomeControllerPort>({}, true);
}

// A loop published from the post creator joins an open videos home without its refresh button.
TEST_F(ReelsScreensTest, TheVideosHomeLoadsAgainWhenALoopIsPublished) {
    // Gives the home an avatar, so that its request goes to the "me-avatar" address whose calls
    // are counted below.
    struct Me : HomeControllerPort {
        bool hasCurrentAvatar() const override { return true; }
        QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return Json{{"id", "me-avatar"}, {"name", "Me"}}; }
        QString getCombinedUserId() const override { return {}; }
        QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
    };
    platform::Registry::instance().put<HomeControllerPort>(std::make_shared<Me>());
    server.on("GET", "/videos/recommendations/me-avatar")
        .replyJson(200, Json{{"videos", Json::array()}, {"total_count", 0}, {"recommendation_type", "popular"}, {"user_profile_used", false}});
    VideosHomeController home;
    home.start();
    // Waiting for isLoading() to end as well matters here: a request still under way from the
    // first load could otherwise be counted as the reload.
    const auto settledNow = [&] { return home.body() != u"loading" && !home.isLoading(); };
    for (int i = 0; i < 60 && !settledNow(); ++i) {
        test::waitUntil(settledNow, std::chrono::milliseconds(100));
        advance(std::chrono::milliseconds(500));
    }
    ASSERT_EQ(home.body(), "empty");
    const auto asked = [&] { return server.requestsTo("GET", "/videos/recommendations/me-avatar").size(); };
    // The first load may have asked more than once, so the test compares with the count taken just
    // before the announcement and not with a fixed number.
    const auto before = asked();
    VideosRefreshNotifier::instance().announce(QStringLiteral("Me"), QStringLiteral("loop1"));
    EXPECT_TRUE(test::waitUntil([&] { return asked() > before; }));
    platform::Registry::instance().remove<HomeControllerPort>({}, true);
}

// Nothing to show after the start-up's two tries is the failed state, with its own words and a
// way to try again.
TEST_F(ReelsScreensTest, TheFeedThatFoundNothingSaysSoAndTriesAgain) {
    // With the cache emptied, the feed has no kept list to fall back on and has to load.
    ReelsRepository::registered()->clearCache();
    ReelsFeedController feed;
    feed.start(0, true);
    const auto settledNow = [&] { return feed.situation() != u"loading"; };
    // Each round moves the test clock by a whole RetryDelay, so the second try comes due without
    // waiting for it in real time.
    for (int i = 0; i < 40 && !settledNow(); ++i) {
        test::waitUntil(settledNow, std::chrono::milliseconds(100));
        advance(ReelsFeedController::RetryDelay);
    }
    ASSERT_EQ(feed.situation(), "empty");
    EXPECT_TRUE(feed.loadFailed());
    EXPECT_EQ(feed.emptyTitle(), "Something went wrong");
    EXPECT_EQ(feed.emptyLine(), "Unable to load videos. Please try again.");
    feed.tryAgain();
    // Read straight after the call with no event handled in between, so tryAgain() itself must
    // switch the state back to loading.
    EXPECT_EQ(feed.situation(), "loading") << "Try Again loads afresh";
}

// The empty feed in either look: the page colour and dark ink in light mode, white on black in dark.
TEST_F(ReelsScreensTest, TheEmptyFeedFollowsTheLook) {
    AppThemeService &look = AppThemeService::fromRegistry();
    // The theme service outlives this test, so the mode found here is put back at the end.
    const int was = look.brightnessModeIndex();
    for (const AppBrightnessMode mode : {AppBrightnessMode::light, AppBrightnessMode::dark}) {
        SCOPED_TRACE(int(mode));
        look.setBrightnessModeIndex(int(mode));
        // Both rounds start from an empty repository and a new harness, so nothing loaded or drawn
        // in light mode carries over into the dark one.
        ReelsRepository::registered()->clearCache();
        test::QmlHarness h;
        auto *root = qobject_cast<QQuickItem *>(h.load("features/reels/ReelsFeedScreen.qml"));
        ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
        auto *feed = h.find<ReelsFeedController>("reelsFeedController");
        ASSERT_TRUE(feed);
        const auto settledNow = [&] { return feed->situation() != u"loading"; };
        for (int i = 0; i < 40 && !settledNow(); ++i) {
            test::waitUntil(settledNow, std::chrono::milliseconds(100));
            advance(ReelsFeedController::RetryDelay);
        }
        // The colours below belong to the empty state, so the checks make sense only once loading
        // has ended.
        ASSERT_EQ(feed->situation(), "empty");
        root->setSize(QSizeF(720, 560));
        h.window()->resize(720, 560);
        const bool light = mode == AppBrightnessMode::light;
        QObject *backdrop = h.find<QObject>("reelsBackdrop");
        ASSERT_TRUE(backdrop);
        EXPECT_EQ(backdrop->property("color").value<QColor>(),
                  light ? look.solidBackgroundColor() : QColor(Qt::black));
        EXPECT_EQ(root->property("stateInk").value<QColor>(), light ? look.textPrimary() : QColor(Qt::white));
        auto *picture = h.find<QQuickItem>("reelsBackdropPicture");
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->isVisible());
        // A veil of 93 % leaves 1 - 0.93 = 0.07 of the picture on the light page, while the dark
        // page shows it in full. The comparison has a tolerance because these are floating-point
        // values.
        EXPECT_NEAR(picture->opacity(), light ? 0.07 : 1.0, 1e-6) << "veiled at 93 % on the light page";
        EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
    }
    look.setBrightnessModeIndex(was);
}

// While the first page loads: two shimmering placeholder pages that cannot be swiped.
TEST_F(ReelsScreensTest, TheLoadingFeedShowsTwoShimmeringPagesThatCannotBeSwiped) {
    ReelsRepository::registered()->clearCache();
    test::QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("features/reels/ReelsFeedScreen.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    root->setSize(QSizeF(720, 560));
    auto *feed = h.find<ReelsFeedController>("reelsFeedController");
    ASSERT_TRUE(feed);
    // Checked right after loading the screen, before the test clock moves, so the feed is still on
    // its first try.
    ASSERT_EQ(feed->situation(), "loading");
    auto *bones = h.find<QQuickItem>("reelsSkeleton");
    ASSERT_TRUE(bones);
    EXPECT_TRUE(bones->isVisible());
    EXPECT_EQ(bones->property("count").toInt(), 2);
    EXPECT_FALSE(bones->property("interactive").toBool());
    int shimmers = 0;
    // The lambda calls itself, so it needs a named std::function type. It walks childItems(), the
    // visual tree, because items made by a view's delegate need not be its QObject children.
    const std::function<void(QQuickItem *)> count = [&](QQuickItem *item) {
        if (item->objectName() == u"gatedShimmer") ++shimmers;
        for (QQuickItem *child : item->childItems()) count(child);
    };
    count(bones);
    EXPECT_EQ(shimmers, 2) << "each placeholder page sits under a shimmer";
    EXPECT_FALSE(h.find<QQuickItem>("reelsBackdropPicture")->isVisible());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST_F(ReelsScreensTest, TheVideosHomeNeverPaintsThePreviousPersonsGrid) {
    auto repo = ReelsRepository::registered();
    // These reels are appended and so form the feed's own list, unlike the setVideos call further
    // down, which puts a playlist in its place.
    repo->appendVideos({reel("a1", 0), reel("a2", 0), reel("a3", 0)});
    {
        VideosHomeController home;
        // Fills the home from what is already on the device, without calling start(), so the body
        // can be checked at once with no reply to wait for.
        home._hydrateFromLocalSources();
        EXPECT_EQ(home.body(), "content");
        EXPECT_EQ(home.recommended()->count(), 1);
        EXPECT_EQ(home.trending()->count(), 1);
    }
    {
        VideosHomeController again;
        // The playlist replaces the repository's list before the second home reads it. Finding
        // "a1" first, and not "playlist", shows that the home took its own kept grid.
        repo->setVideos({reel("playlist", 0)}, 0);  // a playlist is never the home's grid
        again._hydrateFromLocalSources();
        EXPECT_EQ(json::string(again.allVideos().value(0), "id"), "a1") << "the grid kept from before";
    }
    // The repository is emptied before the change of person, so whatever the third home could
    // still show would have to come from data kept for "u1".
    repo->clearCache();
    signOut();
    signIn(QStringLiteral("u2"));
    VideosHomeController other;
    other._hydrateFromLocalSources();
    EXPECT_TRUE(other.allVideos().isEmpty()) << "another person: neither the kept grid nor the first person's snapshot";
    // With nothing of their own on the device, the new person starts on the skeleton and not on an
    // empty page.
    EXPECT_EQ(other.body(), "loading");
}

// After two seconds on a reel its feed post counts as seen; a reel that is itself the feed post
// sends no view report of its own.
TEST_F(ReelsScreensTest, ALingeredReelCountsItsFeedPostAndReportsTheViewUnlessThePostIsTheVideo) {
    // Both addresses get a working reply, including the one that must not be called, so the
    // missing "rp2" report is the feed's own choice and not the result of a failed request.
    server.on("POST", "/api/v1/content/videos/rv1/view").replyJson(200, Json{{"counted", true}});
    server.on("POST", "/api/v1/content/videos/rp2/view").replyJson(200, Json{{"counted", true}});
    // Runs one reel through the whole dwell: the task starts at once, the test clock jumps by
    // ViewDwell, and the flag tells when the task is over. The end has to be awaited inside the
    // lambda because the task works on the local feed.
    const auto track = [&](Json item) {
        ReelsRepository::registered()->setVideos({std::move(item)}, 0);
        ReelsFeedController feed;
        auto done = std::make_shared<bool>(false);
        auto running = noteEnd(feed._trackVideoView(0), done);
        advance(ReelsFeedController::ViewDwell);
        EXPECT_TRUE(test::waitUntil([&] { return *done; }));
    };
    FeedImpressions &seen = FeedImpressions::instance();

    Json video = reel("rv1", 0);
    video["feed_post_id"] = "rp1";
    // The length is what the watched share is worked out from: two seconds of dwell in 5000 ms is
    // 2000 / 5000, the 40 % expected in the log line below.
    video["duration_ms"] = 5000;
    // Set up before the reel is tracked, so that the message written during the dwell is caught.
    test::MessageCapture log;
    track(video);
    EXPECT_TRUE(seen.isCounted("rp1"));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/content/videos/rv1/view").size(), 1);
    EXPECT_TRUE(log.texts().contains("View tracked: rv1 (40% watched)")) << log.texts().join('\n').toStdString();

    // Here the reel's id and its "feed_post_id" are the same, which marks the reel as the post
    // itself. In the case above they differ ("rv1" and "rp1"), and both the post and the view were
    // counted.
    Json post = reel("rp2", 0);
    post["feed_post_id"] = "rp2";
    track(post);
    EXPECT_TRUE(seen.isCounted("rp2"));
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/content/videos/rp2/view").isEmpty()) << "the impression stands for the view";
}

} // namespace
} // namespace qh

namespace qh {
namespace {

// Opened on the kept list at a feed post, the feed counts that post as seen after the dwell, as
// a page change would, and the app remembers Videos as the last screen.
TEST_F(ReelsScreensTest, AFeedOpenedOnTheKeptListCountsItsFirstFeedPost) {
    // Another value is stored first, so that reading "videos" below proves that start() wrote it.
    AppStateService::saveLastScreen(QStringLiteral("journal"));
    Json first = reel("rv7", 0);
    first["feed_post_id"] = "rp7";
    ReelsRepository::registered()->setVideos({first, reel("rv8", 0)}, 0);
    ReelsFeedController feed;
    feed.start(0, true);
    EXPECT_EQ(AppStateService::getLastScreen(), "videos");
    ASSERT_TRUE(test::waitUntil([&] { return feed.situation() == u"feed"; }));
    // Queued work is finished before the clock moves, so the dwell is measured from a feed that
    // has fully opened.
    settle();
    advance(ReelsFeedController::ViewDwell);
    // No pageChanged call was made in this test: opening the feed on the post has to start the
    // dwell by itself.
    EXPECT_TRUE(test::waitUntil([&] { return FeedImpressions::instance().isCounted("rp7"); }));
}

// Paged to later in the list, a feed post's reel counts once it has stayed current for two
// seconds on end; leaving and coming back within them starts the wait again and reports once.
TEST_F(ReelsScreensTest, APagedToFeedPostCountsAfterTwoSecondsOnEnd) {
    server.on("POST", "/api/v1/content/videos/rv2/view").replyJson(200, Json{{"counted", true}});
    Json post = reel("rv2", 0);
    post["feed_post_id"] = "rp2";
    ReelsRepository::registered()->setVideos({reel("rv1", 0), post, reel("rv3", 0)}, 0);
    ReelsFeedController feed;
    feed.start(0, true);
    ASSERT_TRUE(test::waitUntil([&] { return feed.situation() == u"feed"; }));
    settle();
    FeedImpressions &seen = FeedImpressions::instance();

    // The reel is current for 1500 ms, then left and returned to with no time in between, then
    // current for 1000 ms. That is 2500 ms in all but only 1000 since the return, so it must not
    // count yet; the next 1000 ms complete the two seconds.
    feed.pageChanged(1);
    advance(std::chrono::milliseconds(1500));
    feed.pageChanged(2);
    feed.pageChanged(1);
    advance(std::chrono::milliseconds(1000));
    settle();
    EXPECT_FALSE(seen.isCounted("rp2")) << "two seconds, but not on end";
    advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(test::waitUntil([&] { return seen.isCounted("rp2"); }));
    EXPECT_TRUE(test::waitUntil([&] { return !server.requestsTo("POST", "/api/v1/content/videos/rv2/view").isEmpty(); }));
    settle();
    // The wait above stops at the first request. Settling afterwards gives a second report, from
    // the landing that was cut short, the chance to show up before the count is checked.
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/content/videos/rv2/view").size(), 1) << "one landing, one view";
}

// A reel that stands for a feed post is liked and shared as that post, through the feed's
// controller; a plain loop shares its own link and records nothing.
TEST_F(ReelsScreensTest, AFeedPostReelIsLikedAndSharedAsItsPost) {
    Json post = reel("rv9", 2);
    post["feed_post_id"] = "fp9";
    auto repo = ReelsRepository::registered();
    repo->setVideos({post, reel("plain", 0)}, 0);
    ReelsFeedController feed;
    // The share links are built from the host alone, in lower case and with https in front, so any
    // port or path in the configured origin is left out.
    const QString host = QStringLiteral("https://") + QUrl(EnvConfig::websiteOrigin()).host().toLower();

    // No feed controller registered: the heart flips back and nothing is written.
    platform::Registry::instance().remove<JournalFeedController>({}, true);
    test::runTask(feed._onLike(0));
    EXPECT_FALSE(json::isTrue(repo->videos()[0], "is_liked"));
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/feed/posts/fp9/like").isEmpty());

    server.on("POST", "/api/v1/feed/posts/fp9/like").replyJson(200, Json{{"ok", true}});
    server.on("POST", "/api/v1/feed/posts/fp9/share").replyJson(200, Json{{"ok", true}});
    platform::Registry::instance().put(std::make_shared<HomeController>());
    // From here on a feed controller is available, so the same _onLike call that failed above goes
    // through as a like on the post.
    auto controller = JournalFeedController::obtain();
    test::runTask(feed._onLike(0));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/feed/posts/fp9/like").size(), 1);
    EXPECT_TRUE(json::isTrue(repo->videos()[0], "is_liked"));
    // The reel was made with 2 likes, so one like gives 3. It also shows that the failed attempt
    // above left nothing behind in the count.
    EXPECT_EQ(repo->videos()[0]["engagement"]["likes"], 3);
    EXPECT_FALSE(admin.read("videos/rv9/likes/u1").has_value()) << "the post is liked, not the video";

    // The link is copied and the message returned at once, while the share is reported to the
    // server afterwards, which is why the request is waited for below.
    EXPECT_EQ(feed.copyShareLink(0), "Loop link copied to clipboard");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), host + "/p/fp9");
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("POST", "/api/v1/feed/posts/fp9/share").size() == 1; }));
    EXPECT_EQ(feed.shareVia(1), "Copied to the clipboard, ready to paste");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Check out this video on Quarnhold: " + host + "/video/plain");
    // Lets a wrongly sent share reach the server before the count is compared, as the check could
    // otherwise pass too early.
    settle();
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/feed/posts/fp9/share").size(), 1) << "a plain loop records no share";
}

// A tapped video series becomes the feed's playlist; a series with nothing playable says so in
// the bottom snackbar under the row's own title. Signed cover addresses lose their signature.
TEST_F(ReelsScreensTest, ASeriesRowPlaysItsVideosOrSaysItCouldNotOpenTheSeries) {
    // Points the website at the test server for as long as this object lives, so it needs a name
    // and has to stay in scope for the whole test.
    EnvConfig::ScopedOverride website{server.baseUrl().toString(), server.baseUrl().toString()};
    const QString signedCover = QStringLiteral("https://storage.googleapis.com/b/c.jpg?GoogleAccessId=x&Signature=y");
    server.on("GET", "/api/series/browse")
        .replyJson(200, Json{{"series", Json::array({Json{{"id", "s1"}, {"title", "Show"}, {"coverUrl", signedCover.toStdString()}},
                                                     Json{{"id", "s2"}, {"title", "Empty"}}})}});
    // Only "One" has a "videoUrl". "Two" is in the list to show that an item without an address is
    // dropped and does not end up as a reel that cannot play.
    server.on("GET", "/api/studio/collections/s1")
        .replyJson(200, Json{{"items", Json::array({Json{{"id", "e1"}, {"title", "One"}, {"videoUrl", "https://v/1.mp4"}},
                                                    Json{{"id", "e2"}, {"title", "Two"}}})}});
    server.on("GET", "/api/studio/collections/s2").replyJson(200, Json{{"items", Json::array({Json{{"id", "e3"}}})}});
    SeriesRowController row;
    row.load();
    ASSERT_TRUE(test::waitUntil([&] { return row.cards().size() == 2; }));
    // Everything from the question mark on is cut from the cover's address, leaving the plain path
    // to the picture.
    EXPECT_EQ(row.cards()[0].toMap().value("coverUrl").toString(), "https://storage.googleapis.com/b/c.jpg");
    EXPECT_EQ(row.cards()[1].toMap().value("coverUrl").toString(), "") << "no cover: the row draws its placeholder";

    int opened = 0;
    QObject::connect(&row, &SeriesRowController::openFeed, [&] { ++opened; });
    row.open(QStringLiteral("s1"));
    // openingId() holds the series being opened, so it becomes empty when the attempt is over, and
    // the signal count and playlist can then be read.
    ASSERT_TRUE(test::waitUntil([&] { return row.openingId().isEmpty(); }));
    EXPECT_EQ(opened, 1);
    auto repo = ReelsRepository::registered();
    ASSERT_EQ(repo->videos().size(), 1) << "only the item with a video address";
    EXPECT_EQ(json::string(repo->videos()[0], "id"), "e1");
    // The repository has to know that this list is a playlist, so that it is not taken for the
    // person's own feed.
    EXPECT_TRUE(repo->isCustomPlaylist());

    platform::MessageHost &messenger = platform::Navigator::instance().messenger();
    // Clears any message left on the shared host, so the one waited for below can only come from
    // opening "s2".
    messenger.dismiss();
    row.open(QStringLiteral("s2"));
    ASSERT_TRUE(test::waitUntil([&] { return messenger.showing(); }));
    EXPECT_EQ(messenger.title(), "Series");
    EXPECT_EQ(messenger.text(), "Could not open this series. Please try again.");
    // The count is still 1: a series that could not be opened must not send the person to the
    // feed.
    EXPECT_EQ(opened, 1);
    messenger.dismiss();
}

// The author's picture or name opens their profile, fading in over the sheet.
TEST_F(ReelsScreensTest, ACommentOpensItsAuthorsProfileFadingIn) {
    auto &nav = platform::Navigator::instance();
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/profile")});
    ReelsRepository::registered()->setVideos({reel("r2", 0)}, 0);
    // The author has a user id, "u7", and a different avatar id, "av7". The profile has to open
    // with the avatar's id, so the two are kept apart here.
    admin.set("videos/r2/comments/c1", CloudMap{{"text", CloudValue(QStringLiteral("hi"))},
                                                {"creatorId", CloudValue(QStringLiteral("u7"))},
                                                {"creatorAvatarId", CloudValue(QStringLiteral("av7"))},
                                                {"createdAt", CloudValue(platform::now())}});
    ReelCommentsController sheet;
    sheet.openFor(0, QStringLiteral("r2"));
    // openProfile() is given only the comment's id and has to find the author from the loaded
    // thread, so the comment must be in the model first.
    ASSERT_TRUE(test::waitUntil([&] { return sheet.model()->count() == 1; }));
    sheet.openProfile(QStringLiteral("c1"));
    ASSERT_TRUE(test::waitUntil([&] { return nav.top() && nav.top()->name == "/profile"; }));
    const QVariantMap arguments = nav.top()->arguments.toMap();
    EXPECT_EQ(arguments.value("avatarId"), "av7");
    EXPECT_EQ(arguments.value("transition"), "fade");
    // This navigator is shared between tests, so the profile page is taken off again.
    nav.back();
}

// A fresh load plays its first reel without reporting a view: the first report comes with the
// first page change, whatever the pager says while it fills.
TEST_F(ReelsScreensTest, AFreshFeedReportsNoViewForItsFirstReel) {
    struct Me : HomeControllerPort {
        bool hasCurrentAvatar() const override { return true; }
        QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return Json{{"id", "me-avatar"}}; }
        QString getCombinedUserId() const override { return {}; }
        QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
    };
    platform::Registry::instance().put<HomeControllerPort>(std::make_shared<Me>());
    ReelsRepository::registered()->clearCache();
    // The recommendations scripted below carry empty video addresses; these documents hold the
    // addresses for the same two ids.
    for (const char *id : {"f1", "f2"}) admin.set(QStringLiteral("videos/") + id, CloudMap{{"videoUrl", CloudValue(QStringLiteral("https://v/x.mp4"))}});
    server.on("GET", "/videos/recommendations/me-avatar")
        .replyJson(200, Json{{"videos", Json::array({Json{{"video_id", "f1"}, {"video_url", ""}}, Json{{"video_id", "f2"}, {"video_url", ""}}})},
                             {"total_count", 2}, {"recommendation_type", "vector"}, {"user_profile_used", true}});
    for (const char *id : {"f1", "f2"})
        server.on("POST", QStringLiteral("/api/v1/content/videos/%1/view").arg(QLatin1String(id))).replyJson(200, Json{{"counted", true}});
    test::QmlHarness h;
    ASSERT_TRUE(h.load("features/reels/ReelsFeedScreen.qml")) << h.errors().join('\n').toStdString();
    auto *feed = h.find<ReelsFeedController>("reelsFeedController");
    ASSERT_TRUE(feed);
    ASSERT_TRUE(test::waitUntil([&] { return feed->situation() == u"feed"; }));
    // Drawing a few frames lets the pager create its pages and send any index changes of its own,
    // which must not be taken for the person turning a page.
    ASSERT_TRUE(h.waitForFrames(2));
    settle();
    // A full dwell passes on the first reel, so a report for it would be due by now and would be
    // found by the last check.
    advance(ReelsFeedController::ViewDwell);
    settle();
    ASSERT_EQ(feed->model()->count(), 2);
    feed->pageChanged(1);
    advance(ReelsFeedController::ViewDwell);
    EXPECT_TRUE(test::waitUntil([&] { return server.requestsTo("POST", "/api/v1/content/videos/f2/view").size() == 1; }))
        << "the first page change reports";
    // Pending work is finished before testing that a request is absent, since a late one would
    // otherwise slip through.
    settle();
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/content/videos/f1/view").isEmpty()) << "the first reel of a fresh load";
    platform::Registry::instance().remove<HomeControllerPort>({}, true);
}

// Opened on the kept feed, the screen starts at the saved page and stays there while its pager fills.
TEST_F(ReelsScreensTest, TheKeptFeedOpensAtItsSavedPage) {
    auto repo = ReelsRepository::registered();
    repo->clearCache();
    repo->appendVideos({reel("k1", 0), reel("k2", 0), reel("k3", 0)});
    // Page 2, counted from 0, is the last of the three reels; a feed that ignored the saved page
    // would open at 0.
    repo->saveState(2, 0);
    // The save is delayed, so the clock is moved past PersistDelay before the screen is loaded.
    advance(ReelsRepository::PersistDelay);
    test::QmlHarness h;
    ASSERT_TRUE(h.load("features/reels/ReelsFeedScreen.qml")) << h.errors().join('\n').toStdString();
    auto *feed = h.find<ReelsFeedController>("reelsFeedController");
    ASSERT_TRUE(feed);
    ASSERT_TRUE(test::waitUntil([&] { return feed->situation() == u"feed"; }));
    ASSERT_TRUE(h.waitForFrames(3));
    settle();
    // The controller, the pager in the screen and the repository each hold the index. All three
    // must still be 2, because a pager reporting page 0 while it fills could overwrite the saved
    // page.
    EXPECT_EQ(feed->currentIndex(), 2);
    EXPECT_EQ(h.find<QObject>("reelsPager")->property("currentIndex").toInt(), 2);
    EXPECT_EQ(repo->lastIndex(), 2);
}

} // namespace
} // namespace qh

TEST_F(ReelsScreensTest, TheSideMenusFeedOpensTheJournalOnItsFeedTab) {
    platform::Registry registry;
    platform::Navigator navigator(registry);
    navigator.setRoutes({platform::Route{.pattern = "/shell"}, platform::Route{.pattern = "/reels"},
                         platform::Route{.pattern = "/journal"}, platform::Route{.pattern = "/messages"}});
    platform::Navigator::setInstance(&navigator);
    navigator.push("/shell");
    navigator.push("/reels");
    ReelsFeedController feed;

    feed.menuSelected("feed");
    test::drainEvents();
    // The stack held the shell and the reels page. Two pages with the journal on top means the
    // reels page was swapped out; a plain push would have made three.
    ASSERT_EQ(navigator.pages().size(), 2) << "the feed's page is replaced";
    EXPECT_EQ(navigator.top()->pattern, "/journal");
    EXPECT_EQ(navigator.top()->arguments.toMap().value("initialTab"), QVariant(1)) << "the argument the journal's route reads";

    feed.menuSelected("messages");
    test::drainEvents();
    EXPECT_EQ(navigator.top()->pattern, "/messages");
    EXPECT_EQ(navigator.top()->arguments.toMap().value("transition").toString(), "fade");
    platform::Navigator::setInstance(nullptr);
}
