/*
 * Tests the journal feed at three levels: the static text and rule helpers, the view states behind
 * the feed and its right rail, and the loaded desktop QML page. Tests on the signed-in fixture
 * script the fake server first and then complete a view state, because completing an unscoped one
 * starts the timeline load. They wait for rows to arrive, act on the state, and check rows,
 * requests, modals or the navigator's top page. Scoped views take another path: they read entries
 * registered in the shared feed controller and send no timeline request. The navigator and its
 * modal stack are reached through shared instances, so pages and modals that a test leaves open
 * can be seen by the next one.
 */
#include <gtest/gtest.h>
#include "platform/registry/route.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "features/home/home_controller.h"
#include "features/home/journal_feed_controller.h"
#include "features/journal/feed/journal_feed_item_rules.h"
#include "features/journal/feed/journal_feed_view_state.h"
#include "shell/pages/feed/feed_right_rail_state.h"
#include "gallery.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "services/feed/feed_impressions.h"
#include "services/music/background_music_service.h"
#include "../../../services/music/scripted_audio_engine.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;
using platform::cloud::CloudMap;
using Rules = JournalFeedItemRules;

namespace {

TEST(JournalFeedItemRules, CountsAndAges) {
    // The unit is chosen before rounding, so 999999 stays in thousands and reads "1000K" instead
    // of "1.0M". In thousands the decimal is kept below ten thousand and then dropped: 9999 gives
    // 9.999, shown as "10.0K", while 12345 gives "12K". Millions keep their decimal at 12.5.
    const std::pair<qint64, const char *> counts[] = {
        {0, "0"}, {999, "999"}, {1000, "1.0K"}, {1500, "1.5K"}, {9999, "10.0K"}, {12345, "12K"}, {999999, "1000K"},
        {1000000, "1.0M"}, {12500000, "12.5M"}};
    for (const auto &[n, text] : counts) EXPECT_EQ(Rules::formatCount(n), text) << n;

    // A fixed UTC instant, so the date case below does not depend on the day the test runs.
    const auto now = platform::Timestamp::fromMillis(QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    // Timestamps count in microseconds here, so 45 seconds is subtracted as 45,000,000.
    auto ago = [&](qint64 seconds) { return Rules::formatTimeAgo(platform::Timestamp::fromMicros(now.micros() - seconds * 1'000'000), now); };
    EXPECT_EQ(ago(45), "45s");
    EXPECT_EQ(ago(-30), "0s") << "a time in the future";
    // Ages are cut down to whole units, never rounded up: 3599 seconds is one second short of an
    // hour and still reads "59m".
    EXPECT_EQ(ago(59 * 60 + 59), "59m");
    EXPECT_EQ(ago(3600), "1h");
    // One second short of seven days, the last age given in days. From seven days on the text is a
    // date, as with 15 days before 20 March, which is 5 March.
    EXPECT_EQ(ago(86400 * 6 + 86399), "6d");
    EXPECT_EQ(ago(86400 * 15), "Mar 5") << "no year";
}

// The label depends on source and content type together: "news" with text is labelled, "news" with
// video is not, and an unknown source falls back to "Video" for a loop and "Post" for text.
TEST(JournalFeedItemRules, TheKindBadgeShowsOnlyForUnusualSources) {
    struct Case {
        const char *source;
        const char *content;
        const char *label;
    };
    const Case cases[] = {{"post", "text", ""},     {"journal", "loop", ""},   {"music", "text", ""},
                          {"news", "video", ""},    {"news", "text", "News"},  {"loop", "text", "Loop"},
                          {"ad", "text", "Sponsored"}, {"poll", "text", "Poll"}, {"other", "loop", "Video"},
                          {"other", "text", "Post"}};
    // Builds a post with just the two fields, so the label cannot come from anything else in it.
    for (const Case &c : cases)
        EXPECT_EQ(Rules::badge(Json{{"sourceType", c.source}, {"contentType", c.content}}).label, c.label) << c.source << "/" << c.content;
}

TEST(JournalFeedItemRules, NamesProfilesAndVideoPosts) {
    // An empty avatar name counts as absent, so the user name is next in line; with neither, the
    // placeholder "Anonymous" is returned.
    EXPECT_EQ(Rules::displayName(Json{{"avatarName", ""}, {"userName", "Sam"}}), "Sam");
    EXPECT_EQ(Rules::displayName(Json::object()), "Anonymous");
    const Json full = {{"userId", "u"}, {"avatarId", "a"}, {"userAvatar", "https://p"}, {"avatarName", "Nova"}};
    EXPECT_TRUE(Rules::hasProfile(full));
    // Removes one field at a time from a complete post, which proves that each of the three is
    // required by itself.
    for (const char *missing : {"userId", "avatarId", "userAvatar"}) {
        Json less = full;
        less.erase(missing);
        EXPECT_FALSE(Rules::hasProfile(less)) << missing;
    }
    // The placeholder name cancels the profile even when the ids and the picture are present.
    Json anonymous = full;
    anonymous["avatarName"] = "Anonymous";
    EXPECT_FALSE(Rules::hasProfile(anonymous));
    // A non-empty video address makes a video post even under another content type, and a source
    // type of "video" does so without an address. An empty address does not count.
    EXPECT_TRUE(Rules::isVideoPost(Json{{"contentType", "music"}, {"videoUrl", "https://v"}}));
    EXPECT_TRUE(Rules::isVideoPost(Json{{"sourceType", "video"}}));
    EXPECT_FALSE(Rules::isVideoPost(Json{{"contentType", "text"}, {"videoUrl", ""}}));
}

TEST(JournalFeedViewState, TheVisibleShareIsClippedByTheViewport) {
    EXPECT_DOUBLE_EQ(JournalFeedViewState::visibleShare(0, 100, 0, 400), 1.0);
    // The card spans 350 to 450 and the viewport ends at 400, so 50 of its 100 units show. In the
    // next case 40 units lie above the top, which leaves 60.
    EXPECT_DOUBLE_EQ(JournalFeedViewState::visibleShare(350, 100, 0, 400), 0.5);
    EXPECT_DOUBLE_EQ(JournalFeedViewState::visibleShare(-40, 100, 0, 400), 0.6);
    // A card wholly below the viewport gives 0, not a negative share.
    EXPECT_DOUBLE_EQ(JournalFeedViewState::visibleShare(500, 100, 0, 400), 0.0);
    // A card without height, as before its layout, gives 0 and not the result of dividing by zero.
    EXPECT_DOUBLE_EQ(JournalFeedViewState::visibleShare(0, 0, 0, 400), 0.0);
}

// Builds a post in the shape of the timeline reply. The avatar id is the author plus "Av", so
// "bob" gives "bobAv", which later checks on requests rely on. Authors other than "u1" are all
// named "Bobby", and the comment count is fixed at 2.
Json post(const QString &id, const QString &author, qint64 likes, bool liked = false) {
    return {{"postId", id.toStdString()}, {"userId", author.toStdString()}, {"avatarId", (author + "Av").toStdString()},
            {"avatarName", author == "u1" ? "Nova" : "Bobby"}, {"avatarImageUrl", ""}, {"content", "Post " + id.toStdString()},
            {"createdAt", "2026-01-02T03:04:05Z"}, {"likes", likes}, {"commentCount", 2}, {"viewerHasLiked", liked}};
}

// Fixture with "u1" signed in and "a1" as the current avatar. Tests add their own timeline reply
// before they open a view.
class JournalFeedViewTest : public SignedInCloudTest {
protected:
    void SetUp() override {
        // These two routes are scripted before signing in, so requests to them already have an
        // answer when the session and the feed start work.
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        server.on("POST", "/api/v1/feed/impressions").reply(200, "{}");
        signIn("u1");
        admin.set("avatars/a1", {{"userId", "u1"}, {"name", "Nova"}});
        // Makes "a1" the current avatar; the rail test later expects this id in its recommendation
        // request.
        admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "Nova"}}}});
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        // Lets the work started by signing in and by the new controller finish before a test
        // scripts its replies.
        settle();
    }
    // Returns the route itself, so a test can set its reply, replace that reply later, or count
    // its hits.
    FakeRoute &timeline() { return server.on("GET", "/api/v1/feed/timeline/home"); }
    // Calls by hand the two parser hooks that the QML engine calls around setting properties.
    // Tests that must set properties first, such as scoped ones, build the state themselves and
    // call the hooks afterwards.
    std::unique_ptr<JournalFeedViewState> open() {
        auto state = std::make_unique<JournalFeedViewState>();
        state->classBegin();
        state->componentComplete();
        return state;
    }
    // Holds the controller for as long as the test runs.
    std::shared_ptr<HomeController> home;
};

TEST_F(JournalFeedViewTest, TheFirstPageBecomesCardsAndAShortPageEndsTheFeed) {
    timeline().replyJson(200, {{"posts", {post("p1", "bob", 1500), post("p2", "u1", 0, true)}}});
    auto state = open();
    // Waits for the rows and the view name together, since either alone could be seen in the
    // middle of an update.
    ASSERT_TRUE(waitUntil([&] { return state->postCount() == 2 && state->view() == "posts"; }));
    const FeedPostRow &first = state->rows().at(0);
    EXPECT_EQ(first.id, "p1");
    EXPECT_EQ(first.authorName, "Bobby");
    EXPECT_EQ(first.likesText, "1.5K");
    EXPECT_EQ(first.commentsText, "2");
    EXPECT_FALSE(first.own);
    EXPECT_TRUE(state->rows().at(1).own) << "u1's own post";
    // A count of zero gives empty text instead of "0", unlike formatCount itself.
    EXPECT_TRUE(state->rows().at(1).likesText.isEmpty()) << "no count at 0";
    // Two posts are fewer than the page asked for, which is how the state knows there is nothing
    // further to load.
    EXPECT_EQ(state->footer(), "end") << "fewer than a page";
    EXPECT_EQ(state->refreshLabel(), "Refresh");
}

TEST_F(JournalFeedViewTest, ShownAgainACardsAgeIsCountedFromNow) {
    // The post is created at 03:04:05, so it is 55 seconds old here. At the second clock setting,
    // 03:17:05, it is exactly 13 minutes old.
    clock->setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 5, 0), Qt::UTC)));
    timeline().replyJson(200, {{"posts", {post("p1", "bob", 0)}}});
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return state->postCount() == 1; }));
    const QString before = state->rows().at(0).age;
    clock->setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 17, 5), Qt::UTC)));
    // The age is read straight after this call with no waiting, so the texts must be recomputed
    // before it returns.
    state->reshown();
    EXPECT_NE(state->rows().at(0).age, before) << "12 minutes later the card does not read as it did";
    // The expected text comes from the same helpers applied to the same post, so the row must
    // agree with the rules and not merely differ from its earlier text.
    EXPECT_EQ(state->rows().at(0).age, Rules::formatTimeAgo(Rules::createdAt(post("p1", "bob", 0), platform::now()), platform::now()));
}

// A post just published reads "0s" and counts on by itself while the feed stays open, with no
// refresh and no leaving the page.
TEST_F(JournalFeedViewTest, AFreshPostsAgeMovesOnByItself) {
    // Exactly the post's creation time, so the age starts at zero.
    clock->setNow(platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)));
    timeline().replyJson(200, {{"posts", {post("p1", "u1", 0)}}});
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return state->postCount() == 1; }));
    const auto age = [&] { return state->rows().at(0).age; };
    EXPECT_EQ(age(), "0s");
    // The steps add up: 5, 59, 60 and then 3600 seconds. They stop on both sides of the change
    // from seconds to minutes and then land on the first hour.
    const std::pair<std::chrono::seconds, const char *> steps[] = {{5s, "5s"}, {54s, "59s"}, {1s, "1m"}, {59min, "1h"}};
    for (const auto &step : steps) {
        const QString shown = QString::fromLatin1(step.second);
        // Nothing on the state is called after the clock moves; the new text has to come from the
        // state's own scheduled update, hence the wait.
        clock->advance(step.first);
        EXPECT_TRUE(waitUntil([&] { return age() == shown; })) << step.second << " after " << step.first.count() << " s: " << age().toStdString();
    }
}

// The result is the time left until the age text reads differently, measured from the current age
// and not from the creation time.
TEST(JournalFeedItemRules, TheNextAgeChangeIsTheNextWholeUnit) {
    const auto now = platform::Timestamp::fromMillis(QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    const auto next = [&](qint64 ageMs) {
        return Rules::nextAgeChange(platform::Timestamp::fromMicros(now.micros() - ageMs * 1000), now);
    };
    EXPECT_EQ(next(0), std::chrono::seconds(1));
    EXPECT_EQ(next(-3000), std::chrono::seconds(1)) << "a time ahead of this clock reads 0s and is looked at again a second on";
    // At 59.5 seconds the text is "59s" and becomes "1m" after another 500 milliseconds.
    EXPECT_EQ(next(59'500), std::chrono::milliseconds(500));
    // At 90 seconds the text is "1m" and holds until 120 seconds, so 30 seconds remain.
    EXPECT_EQ(next(90'000), std::chrono::seconds(30));
    EXPECT_EQ(next(3'600'000), std::chrono::hours(1));
    EXPECT_EQ(next(6 * 86'400'000LL + 86'399'000), std::chrono::seconds(1)) << "then the date";
    // No value means there is nothing left to wait for, since the text is a date from seven days
    // on.
    EXPECT_EQ(next(7 * 86'400'000LL), std::nullopt) << "a date does not change";
}

TEST_F(JournalFeedViewTest, AnEmptyFeedShowsItsWelcomeAndALikeShowsAtOnce) {
    timeline().replyJson(200, {{"posts", Json::array()}});
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return state->view() == "empty"; }));

    // Replaces the empty reply before the refresh, so the second load finds one post.
    timeline().replyJson(200, {{"posts", {post("p1", "bob", 3)}}});
    state->refresh();
    ASSERT_TRUE(waitUntil([&] { return state->postCount() == 1; }));
    server.on("POST", "/api/v1/feed/posts/{id}/like").reply(200, R"({"success":true})");
    // The next two checks run without a wait, so the row must change inside this call: 3 likes
    // become 4 before any reply is handled.
    state->toggleLike("p1");
    EXPECT_TRUE(state->rows().at(0).liked) << "shown before the server answers";
    EXPECT_EQ(state->rows().at(0).likesText, "4");
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v1/feed/posts/{id}/like"));
}

TEST_F(JournalFeedViewTest, TheMenuBlocksAnotherPersonAfterAskingAndDeletesOnlyOnesOwnPost) {
    // This post keeps its user but loses its avatar id. Blocking works by avatar, so its menu must
    // not offer it.
    Json anonymous = post("p3", "cy", 0);
    anonymous.erase("avatarId");
    timeline().replyJson(200, {{"posts", {post("p1", "bob", 0), post("p2", "u1", 0), anonymous}}});
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return state->postCount() == 3; }));
    // Flattens each menu row to "key:label", so one comparison covers the entries, their texts and
    // their order.
    auto keys = [&](const QString &id) {
        QStringList out;
        for (const QVariant &row : state->menuFor(id)) out << row.toMap().value("key").toString() + ":" + row.toMap().value("label").toString();
        return out;
    };
    const QStringList always{"share:Share post via...", "copy:Copy link"};
    EXPECT_EQ(keys("p1"), (always + QStringList{"report:Report post", "block:Block Bobby"}));
    EXPECT_EQ(keys("p2"), (always + QStringList{"delete:Delete"})) << "never report or block one's own post";
    EXPECT_EQ(keys("p3"), (always + QStringList{"report:Report post"})) << "no avatar to block";

    auto &modals = platform::Navigator::instance().modals();
    server.on("POST", "/api/v1/blocks").replyJson(200, {{"blocked", "bob"}});
    state->menuChosen("p1", "block");
    ASSERT_TRUE(waitUntil([&] { return modals.count() == 1; }));
    EXPECT_EQ(modals.data(modals.index(0), platform::ModalHost::PropertiesRole).toMap().value("title"), "Block Bobby?");
    // Answers the question with no. The settle that follows gives a wrongly sent request time to
    // reach the server before its absence is checked.
    modals.closeTop(false);
    settle();
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/blocks").isEmpty()) << "cancelled: nothing sent";

    state->menuChosen("p1", "block");
    ASSERT_TRUE(waitUntil([&] { return modals.count() == 1; }));
    modals.closeTop(true);
    // The row goes only after the question is confirmed; the cancelled attempt above left the post
    // available to choose again.
    ASSERT_TRUE(waitUntil([&] { return !state->rows().find("p1"); })) << "the blocked person's post goes";
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/blocks").first().json()["avatarId"], "bobAv");

    // The menu does not offer this choice for one's own post, so it is passed in directly to show
    // that the handler refuses it too, without opening a question.
    state->menuChosen("p2", "block");
    settle();
    EXPECT_EQ(modals.count(), 0) << "one's own post is never blocked";
}

TEST_F(JournalFeedViewTest, CardsInViewForASecondAreCounted) {
    timeline().replyJson(200, {{"posts", {post("p1", "bob", 0)}}});
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return state->postCount() == 1; }));
    // Reports 70 percent of the card as visible; after a full second at that share the post counts
    // as seen.
    state->cardVisibility("p1", 0.7);
    advance(1s);
    EXPECT_TRUE(FeedImpressions::instance().isCounted("p1"));
}

TEST(FeedRightRailState, RowTexts) {
    RecommendedMusic track;
    track.musicTitle = "";
    EXPECT_EQ(FeedRightRailState::trackTitle(track), "Untitled");
    // The subtitle takes the artist first, then the style, then a fixed text. The test fills the
    // fields from the weakest to the strongest, so each step must override the one before.
    EXPECT_EQ(FeedRightRailState::trackSubtitle(track), "Quarnhold");
    track.style = "Lo-fi";
    EXPECT_EQ(FeedRightRailState::trackSubtitle(track), "Lo-fi");
    track.artist = "Nova";
    EXPECT_EQ(FeedRightRailState::trackSubtitle(track), "Nova");

    RecommendedAvatar a;
    a.id = "av9";
    // A description of spaces alone counts as blank, so the subtitle falls back to the avatar id.
    a.description = "   ";
    EXPECT_EQ(FeedRightRailState::avatarName(a), "Avatar");
    EXPECT_EQ(FeedRightRailState::avatarSubtitle(a), "@av9");
    // Forty characters are cut to 36 and an ellipsis is added, which makes 37. Exactly 36
    // characters fit and stay untouched, as the last case shows.
    a.description = QString(40, 'x');
    EXPECT_EQ(FeedRightRailState::avatarSubtitle(a), QString(36, 'x') + "…");
    a.description = QString(36, 'y');
    EXPECT_EQ(FeedRightRailState::avatarSubtitle(a), QString(36, 'y'));
}

// The music row's button follows the player: pause on the current track while it plays, which
// pauses it in place; any other row's button plays that row.
TEST(FeedRightRailState, ThePlayButtonFollowsThePlayer) {
    struct Case {
        const char *current;
        bool playing;
        const char *row;
        bool pauses;
    };
    // Pause needs both the same track and a playing player. The last case matters when nothing is
    // current: two empty ids are equal, yet they must not count as a match.
    for (const Case &c : {Case{"m1", true, "m1", true}, Case{"m1", false, "m1", false}, Case{"m1", true, "m2", false},
                          Case{"", true, "", false}})
        EXPECT_EQ(FeedRightRailState::showsPause(c.current, c.playing, c.row), c.pauses) << c.current << "/" << c.row;
    EXPECT_EQ(FeedRightRailState::playTooltip(true), "Pause");
    EXPECT_EQ(FeedRightRailState::playTooltip(false), "Play");

    // Declared before the rail, which holds a pointer to it, so the rail is destroyed first.
    BackgroundMusicService player{std::make_unique<test::ScriptedAudioEngine>()};
    FeedRightRailState rail(&player);
    int told = 0;
    QObject::connect(&rail, &FeedRightRailState::playerChanged, [&] { ++told; });
    MusicTrack song;
    song.name = "Rain";
    song.url = "https://a/rain.mp3";
    song.path = "music/rain.mp3";
    song.musicId = "m1";
    runTask(player.playTrack(song));
    EXPECT_EQ(rail.currentMusicId(), "m1");
    EXPECT_TRUE(rail.playerPlaying());
    EXPECT_GT(told, 0) << "the rows hear of the player";
    // The row is the current track and is playing, so the button pauses it.
    rail.playButton("m1");
    ASSERT_TRUE(waitUntil([&] { return !rail.playerPlaying(); }));
    EXPECT_EQ(rail.currentMusicId(), "m1") << "paused in place, same track";
    // The playlist still holds one track, so pausing did not queue the song a second time.
    EXPECT_EQ(player.playlist().size(), 1);
}

// Builds a recommended track in the reply's own field names; number 3 becomes "m3", "Song 3" and
// an address ending in "3.mp3".
Json track(int i) {
    return {{"music_id", "m" + std::to_string(i)}, {"music_title", "Song " + std::to_string(i)}, {"artist", "Bobby"},
            {"music_url", "https://a/" + std::to_string(i) + ".mp3"}};
}

TEST_F(JournalFeedViewTest, TheRailListsFourTracksAndThreeAvatars) {
    Json tracks = Json::array();
    // One track more than the rail shows, so the limit of four is really reached.
    for (int i = 0; i < 5; ++i) tracks.push_back(track(i));
    server.on("GET", "/api/music/recommendations/{id}").replyJson(200, {{"music", tracks}});
    // Two avatars are served and both are listed. The second has no description, so its subtitle
    // is built from its id.
    server.on("GET", "/avatars/recommendations/{id}")
        .replyJson(200, {{"avatars", {{{"id", "bobAv"}, {"name", "Bobby"}, {"userId", "bob"}, {"description", "Songs about rain"}},
                                      {{"id", "cyAv"}, {"name", ""}, {"userId", "cy"}}}}});
    FeedRightRailState rail;
    rail.classBegin();
    rail.componentComplete();
    // Loading must already be true when the hooks return; otherwise the wait below could end
    // before the requests were answered.
    EXPECT_TRUE(rail.loading());
    ASSERT_TRUE(waitUntil([&] { return !rail.loading(); }));
    ASSERT_EQ(rail.music().size(), 4) << "five recommended, four shown";
    EXPECT_EQ(rail.music().at(0).toMap().value("subtitle"), "Bobby");
    ASSERT_EQ(rail.avatars().size(), 2);
    EXPECT_EQ(rail.avatars().at(1).toMap().value("subtitle"), "@cyAv");
    // The recommendations are asked for by the current avatar, set up in the fixture, and not by
    // the user id.
    EXPECT_EQ(server.requestsTo("GET", "/api/music/recommendations/{id}").first().params.value("id"), "a1");

    // An avatar row opens that avatar's profile.
    auto &nav = platform::Navigator::instance();
    // The navigator needs a route for this path before the rail can open it.
    nav.addRoute(platform::Route{.pattern = QStringLiteral("/profile")});
    rail.viewAvatar(0);
    ASSERT_TRUE(waitUntil([&] { return nav.top() && nav.top()->name == "/profile"; }));
    EXPECT_EQ(nav.top()->arguments.toMap().value("avatarId"), "bobAv");
    EXPECT_EQ(nav.top()->arguments.toMap().value("userId"), "bob");
    // Leaves the profile page again, so it does not stay on the shared navigator.
    nav.back();
    settle();
}

TEST_F(JournalFeedViewTest, TheFeedPageInLightAndDark) {
    timeline().replyJson(200, {{"posts", {post("p1", "bob", 1500, true), post("p2", "u1", 0)}}});
    server.on("GET", "/api/music/recommendations/{id}").replyJson(200, {{"music", {track(1), track(2)}}});
    server.on("GET", "/avatars/recommendations/{id}").replyJson(200, {{"avatars", Json::array()}});
    JournalFeedController::obtain();
    renderGalleryBoth("shell/pages/feed/DesktopFeedView.qml", "desktop-feed", {}, [&](QmlHarness &h) {
        h.window()->resize(1200, 700);
        // The root item gets the same size as the window, so the page is laid out for 1200 by 700.
        qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(1200, 700));
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("feedPost_p1") != nullptr; }));
        // The rail loads separately from the posts, so both are awaited before the frames are
        // drawn and the properties read.
        ASSERT_TRUE(waitUntil([&] { return h.find<QObject>("feedRailState") && !h.find<QObject>("feedRailState")->property("loading").toBool(); }));
        h.waitForFrames(3);
        EXPECT_EQ(h.find<QQuickItem>("feedRefresh")->property("label").toString(), "Refresh");
        auto *likes = h.find<QQuickItem>("feedPost_p1")->findChild<QQuickItem *>("feedPostLike");
        ASSERT_TRUE(likes);
        EXPECT_EQ(likes->property("count").toString(), "1.5K");
    });
}

} // namespace

namespace {

TEST_F(JournalFeedViewTest, AScopedViewShowsOnlyItsPostsFromTheSharedEntries) {
    // Keeps the route so its hits can be counted; the reply is scripted although a scoped view
    // must not ask for it.
    auto &route = timeline().replyJson(200, {{"posts", Json::array()}});
    auto feed = JournalFeedController::obtain();
    // Registers three entries but lists two of them below, so "other" shows that the shared
    // entries are filtered by id.
    for (const char *id : {"s1", "s2", "other"})
        feed->getOrRegisterEntry(Json{{"id", id}, {"feedId", id}, {"userId", "bob"}, {"userName", "Bobby"}, {"avatarName", "Bobby"},
                                      {"avatarId", "bobAv"}, {"content", std::string("Post ") + id},
                                      {"createdAt", "2026-01-02T03:04:05Z"}, {"likesCount", 3}, {"commentsCount", 0}});
    JournalFeedViewState state;
    // Set before the hooks run, because a view completed without it loads the timeline.
    state.setProperty("scoped", true);
    state.setPostIds({"s2", "s1"});
    state.classBegin();
    state.componentComplete();
    // Checked without waiting: the rows come from entries already held, not from a request.
    ASSERT_EQ(state.postCount(), 2);
    EXPECT_EQ(state.rows().at(0).id, "s2") << "in the order given";
    EXPECT_EQ(state.rows().at(1).likesText, "3");
    // Gives a request time to arrive, so that zero hits means none was sent.
    settle();
    EXPECT_EQ(route.hits(), 0) << "a scoped view never asks for the timeline";
    // Changing the ids after completion rebuilds the rows at once, and the unknown id is skipped
    // without leaving a gap.
    state.setPostIds({"s1", "missing"});
    ASSERT_EQ(state.postCount(), 1) << "an id the feed holds no entry for shows nothing";
    EXPECT_EQ(state.rows().at(0).id, "s1");
}

} // namespace

namespace {

TEST_F(JournalFeedViewTest, ACardCarriesThePostsOwnWordOnTheAuthorsMarkOrNone) {
    timeline().replyJson(200, {{"posts", Json::array()}});
    auto feed = JournalFeedController::obtain();
    // Three states are covered: true, false and unknown. The null value stands for a post that
    // does not carry the field.
    const std::pair<const char *, Json> posts[] = {{"v1", true}, {"v2", false}, {"v3", Json()}};
    QStringList ids;
    for (const auto &[id, verified] : posts) {
        Json map{{"id", id}, {"userId", "bob"}, {"avatarName", "Bobby"}, {"content", "x"}};
        // Leaves the key out altogether for the third post instead of storing a null.
        if (!verified.is_null()) map["authorVerified"] = verified;
        feed->getOrRegisterEntry(map);
        ids << id;
    }
    JournalFeedViewState state;
    state.setProperty("scoped", true);
    state.setPostIds(ids);
    state.classBegin();
    state.componentComplete();
    ASSERT_EQ(state.postCount(), 3);
    // A row's value is read by the position of its name in the list of role names.
    const int role = static_cast<int>(FeedPostRow::roleNames().indexOf("authorVerified"));
    EXPECT_EQ(state.rows().at(0).value(role), QVariant(true));
    EXPECT_EQ(state.rows().at(1).value(role), QVariant(false));
    // An invalid value differs from false: false is an answer given by the post, while invalid
    // leaves the question open.
    EXPECT_FALSE(state.rows().at(2).value(role).isValid()) << "no word: the mark asks the lookup";
}

TEST(JournalFeedViewState, ShareLinksAndTexts) {
    const QString link = JournalFeedViewState::postLink(QStringLiteral("a b/c"));
    EXPECT_TRUE(link.startsWith("https://")) << link.toStdString();
    // The space becomes "%20" and the slash "%2F", so an id containing a slash cannot split the
    // path into two segments.
    EXPECT_TRUE(link.endsWith("/p/a%20b%2Fc")) << "one encoded segment: " << link.toStdString();
    EXPECT_EQ(JournalFeedViewState::shareText("https://x/p/1", "  Nova "), "Check out this post by Nova on Quarnhold:\n\nhttps://x/p/1");
    // The name is trimmed first, so one made of spaces counts as missing and the "by" part is
    // dropped as well.
    EXPECT_EQ(JournalFeedViewState::shareText("https://x/p/1", "   "), "Check out this post on Quarnhold:\n\nhttps://x/p/1");
}

TEST_F(JournalFeedViewTest, CopyingALinkAndSharingCountAShareAndReportingAsksForAReason) {
    timeline().replyJson(200, {{"posts", {post("p1", "bob", 0)}}});
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return state->postCount() == 1; }));
    server.on("POST", "/api/v1/feed/posts/{id}/share").reply(200, R"({"success":true})");

    state->menuChosen("p1", "copy");
    // The clipboard is read at once, while the share count goes to the server afterwards.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), JournalFeedViewState::postLink("p1"));
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v1/feed/posts/{id}/share"));

    state->shareFromCard("p1");
    // The card's button copies the whole text with the author's name, unlike the menu entry, which
    // copies the bare link.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), JournalFeedViewState::shareText(JournalFeedViewState::postLink("p1"), "Bobby"))
        << "the action bar names the author";

    auto &modals = platform::Navigator::instance().modals();
    // A report is sent to the post's "hide" route, so this is the route watched for requests.
    server.on("POST", "/api/v1/feed/posts/{id}/hide").replyJson(200, {{"reportId", "r1"}});
    state->menuChosen("p1", "report");
    ASSERT_TRUE(waitUntil([&] { return modals.count() == 1; }));
    EXPECT_EQ(modals.data(modals.index(0), platform::ModalHost::PropertiesRole).toMap().value("title"), "Report post");
    // An empty value means the modal was closed without a reason, which must send nothing.
    modals.closeTop(QVariant());
    settle();
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/feed/posts/{id}/hide").isEmpty()) << "dismissed: nothing sent";

    state->menuChosen("p1", "report");
    ASSERT_TRUE(waitUntil([&] { return modals.count() == 1; }));
    // The value the modal closes with is passed on as the "reason" of the request.
    modals.closeTop(QStringLiteral("spam"));
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v1/feed/posts/{id}/hide"));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/feed/posts/{id}/hide").first().json()["reason"], "spam");
    EXPECT_TRUE(waitUntil([&] { return !state->rows().find("p1"); })) << "a reported post leaves the feed";
}

TEST_F(JournalFeedViewTest, TheComposerReloadsTheFeedHoweverTheCreatorIsLeftAndACardTapFollowsItsKind) {
    Json video = post("v1", "bob", 0);
    // The video address and the poster sit inside the media item and not at the top level, so the
    // row has to take both from there.
    video["mediaItems"] = Json::array({Json{{"type", "video"}, {"url", "https://cdn.test/v1.mp4"}, {"thumbnailUrl", "https://cdn.test/v1.jpg"}}});
    video["contentType"] = "video";
    timeline().replyJson(200, {{"posts", {post("p1", "bob", 0), video}}});
    auto state = open();
    ASSERT_TRUE(waitUntil([&] { return state->postCount() == 2; }));
    const FeedPostRow *row = state->rows().find("v1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->videoUrl, "https://cdn.test/v1.mp4");
    EXPECT_EQ(row->posterUrl, "https://cdn.test/v1.jpg") << "no pictures: the video's own poster";

    auto &nav = platform::Navigator::instance();
    for (const char *name : {"/feed-home", "/post-creator", "/feed-post", "/feed-video-player"})
        if (!nav.resolve(QString::fromLatin1(name))) nav.addRoute(platform::Route{QString::fromLatin1(name)});
    auto topName = [&] { return nav.top() ? nav.top()->name : QString(); };
    // Gives the navigator a page below the composer, so that going back has somewhere to land.
    platform::fireAndForget(nav.push("/feed-home"), "base");
    ASSERT_TRUE(waitUntil([&] { return topName() == "/feed-home"; }));
    // Requests are counted rather than expected to be one, so the check below only asks for a
    // further load after the composer is left.
    const int firstLoads = int(server.requestsTo("GET", "/api/v1/feed/timeline/home").size());
    state->openComposer();
    ASSERT_TRUE(waitUntil([&] { return topName() == "/post-creator"; }));
    nav.back();
    ASSERT_TRUE(waitUntil([&] { return int(server.requestsTo("GET", "/api/v1/feed/timeline/home").size()) > firstLoads; }))
        << "left without publishing: the first page again";
    ASSERT_TRUE(waitUntil([&] { return state->postCount() == 2; }));

    // A text post opens the post page; the same call for the video post below opens the player
    // instead.
    state->postTapped("p1");
    ASSERT_TRUE(waitUntil([&] { return topName() == "/feed-post"; }));
    nav.back();
    state->postTapped("v1");
    ASSERT_TRUE(waitUntil([&] { return topName() == "/feed-video-player"; }));
    EXPECT_EQ(nav.top()->arguments.toMap().value("post").toMap().value("videoUrl"), "https://cdn.test/v1.mp4");
    EXPECT_LT(nav.top()->arguments.toMap().value("seekPositionMs").toDouble(), 0) << "a card tap hands over no player";
    nav.back();
}

} // namespace

namespace {

// A tap on a card's bare space opens the post; the parts with taps of their own keep them,
// and a tap on a video thumbnail opens one video screen, not two.
TEST_F(JournalFeedViewTest, ACardTapOpensThePostOnceWhereverItFalls) {
    // This video has no poster, yet its thumbnail must still be there to tap.
    Json video = post("v1", "bob", 0);
    video["mediaItems"] = Json::array({Json{{"type", "video"}, {"url", "https://cdn.test/v1.mp4"}}});
    video["contentType"] = "video";
    timeline().replyJson(200, {{"posts", {post("p1", "bob", 0), video}}});
    server.on("GET", "/api/music/recommendations/{id}").replyJson(200, {{"music", Json::array()}});
    server.on("GET", "/avatars/recommendations/{id}").replyJson(200, {{"avatars", Json::array()}});
    auto &nav = platform::Navigator::instance();
    for (const char *name : {"/feed-home", "/feed-post", "/feed-video-player", "/profile"})
        if (!nav.resolve(QString::fromLatin1(name))) nav.addRoute(platform::Route{QString::fromLatin1(name)});
    platform::fireAndForget(nav.push("/feed-home"), "base");
    ASSERT_TRUE(waitUntil([&] { return nav.top() && nav.top()->name == "/feed-home"; }));
    // The shared navigator may hold pages from earlier tests, so depths are compared with this one
    // and not with a fixed number.
    const int base = nav.depth();
    JournalFeedController::obtain();

    QmlHarness h;
    ASSERT_TRUE(h.load("shell/pages/feed/DesktopFeedView.qml")) << h.errors().join('\n').toStdString();
    h.window()->resize(1200, 900);
    qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(1200, 900));
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("feedPost_p1") && h.find<QQuickItem>("feedPost_v1"); }));
    h.waitForFrames(3);
    // Takes a point in the item's own coordinates and maps it to the scene for the click. A failed
    // check in here leaves only this lambda, not the test, so the items are also checked before
    // the cases run.
    const auto clickAt = [&](QQuickItem *item, QPointF at) {
        ASSERT_TRUE(item);
        click(h.window(), item->mapToScene(at).toPoint());
        settle();
    };
    QQuickItem *text = h.find<QQuickItem>("feedPost_p1")->findChild<QQuickItem *>("feedPostText");
    QQuickItem *age = h.find<QQuickItem>("feedPost_p1")->findChild<QQuickItem *>("feedPostAge");
    QQuickItem *picture = h.find<QQuickItem>("feedPost_p1")->findChild<QQuickItem *>("feedPostPicture");
    QQuickItem *thumb = h.find<QQuickItem>("feedPost_v1")->findChild<QQuickItem *>("feedVideoThumbnail");
    ASSERT_TRUE(text && age && picture && thumb);

    // Each tap is stored as a function and runs when its case is reached. The header case clicks
    // 40 units to the right of the age label, outside the label itself, to hit the empty part of
    // the header.
    const struct {
        const char *what;
        std::function<void()> tap;
        QString opens;  // empty: nothing opens
    } cases[] = {
        {"the text", [&] { clickAt(text, {4, text->height() / 2}); }, "/feed-post"},
        {"the header's bare space", [&] { clickAt(age, {age->width() + 40, age->height() / 2}); }, "/feed-post"},
        {"the picture of a post without a profile", [&] { clickAt(picture, {20, 20}); }, QString()},
        {"the video thumbnail", [&] { clickAt(thumb, {thumb->width() / 2, thumb->height() / 2}); }, "/feed-video-player"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.tap();
        if (c.opens.isEmpty()) {
            // The click has already settled, so a page opened by mistake would show in the depth.
            EXPECT_EQ(nav.depth(), base);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return nav.top() && nav.top()->name == c.opens; }));
        // The expected page may be on top before a second one is pushed; settling again lets a
        // double opening show up in the depth.
        settle();
        EXPECT_EQ(nav.depth(), base + 1) << "one page, not two";
        while (nav.depth() > base) nav.back();
    }
}

} // namespace
