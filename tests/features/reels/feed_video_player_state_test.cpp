/*
 * Runs the screen that opens a feed post's video in the reels player, over a video backend that
 * only stores numbers. A factory set by the fixture puts that backend under each player handle and
 * keeps a weak pointer to it, so tests can set and read position, volume and play state. The
 * screen maps the post to a reels item, gives it to the repository as the playlist together with
 * any player handed over, and on its end leaves that player in the repository's returned fields
 * for the card to take back.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "features/journal/feed/feed_video_thumbnail.h"
#include "features/reels/feed_video_player_state.h"
#include "platform/json_fields.h"
#include "platform/media/video_backend.h"
#include "platform/media/video_player_handle.h"
#include "repositories/reels_repository.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;

namespace {

// Position never advances by itself; it changes only through seekTo() or a direct write, which
// lets a test expect exactly 40'000 ms on return.
class SteadyVideo : public VideoBackend {
public:
    // Reports readiness within the call, so prepare() can succeed without any media.
    void initialize() override { emit initialized(); }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void setLooping(bool) override {}
    void setVideoSink(QVideoSink *) override {}
    void seekTo(qint64 ms) override { position = ms; }
    void setVolume(double v) override { volume = v; }
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return 60'000; }
    double aspectRatio() const override { return 0.5625; }
    bool playing = false;
    double volume = 1.0;
    qint64 position = 0;
};

class FeedVideoPlayerStateTest : public ::testing::Test {
protected:
    test::TempHome home;
    // Weak pointers: the handles own the backends, and an entry turns null once its backend is
    // destroyed. The newest is last.
    QList<QPointer<SteadyVideo>> made;
    // Shared with the screens and held by the fixture, so its returned fields can still be read
    // after a screen is gone.
    std::shared_ptr<ReelsRepository> repo = std::make_shared<ReelsRepository>();
    FeedVideoPlayerStateTest() {
        // The factory is static and captures this fixture, so the destructor has to clear it;
        // otherwise a later test would call into a destroyed object. The raw pointer is noted
        // before ownership passes to the caller.
        VideoBackend::setFactoryForTesting([this](bool, const QString &) {
            auto b = std::make_unique<SteadyVideo>();
            made << b.get();
            return b;
        });
    }
    ~FeedVideoPlayerStateTest() override { VideoBackend::setFactoryForTesting({}); }

    FeedVideoPlayerState::Player prepared(const QString &url) {
        auto p = platform::VideoPlayerHandle::create(true, url);
        // EXPECT and not ASSERT, since gtest's fatal checks cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(test::runTask(p->prepare()));
        return p;
    }
    // Follows the order in which QML builds an element: properties first, componentComplete()
    // last, because the screen works from the repository, post and hand-off it has by then.
    std::unique_ptr<FeedVideoPlayerState> open(const Json &post, FeedVideoPlayerState::Player existing = nullptr) {
        auto s = std::make_unique<FeedVideoPlayerState>();
        s->setRepository(repo);
        s->setPost(post);
        // The card's running player comes the way the feed hands it over.
        if (existing) s->setProperty("handOff", QVariant::fromValue<QObject *>(new FeedVideoHandOff(std::move(existing))));
        s->componentComplete();
        return s;
    }
};

Json videoPost(const char *id, const char *url) {
    return Json{{"id", id}, {"videoUrl", url}, {"content", "Sunset run"}, {"avatarId", "a2"}, {"avatarName", "Nova"}};
}

TEST(FeedVideoPlayerMapping, IdsCommentsAndFallbacks) {
    using S = FeedVideoPlayerState;
    // For a post of kind video the source takes over the identity: post fp1 with source loop9
    // becomes item loop9 with its comments under videos/loop9, and fp1 survives only as
    // feed_post_id.
    const Json video = *S::mapSingleToReelsVideo(Json{{"id", "fp1"}, {"videoUrl", "https://v/1.mp4"}, {"sourceType", "video"},
                                                       {"sourceId", "loop9"}, {"sourceCollection", "videos"}, {"likesCount", 4},
                                                       {"commentCount", 2}, {"viewerHasLiked", true}, {"audioTitle", "Tide"}});
    EXPECT_EQ(json::text(video, "id"), "loop9");
    EXPECT_EQ(json::text(video, "feed_post_id"), "fp1");
    EXPECT_EQ(json::text(video, "comment_collection"), "videos");
    EXPECT_EQ(json::text(video, "comment_parent_id"), "loop9");
    EXPECT_EQ(video["engagement"]["likes"], 4);
    EXPECT_EQ(video["engagement"]["comments"], 2);
    // The post carries no view count, so the item gets 0 instead of lacking the key.
    EXPECT_EQ(video["engagement"]["views"], 0);
    EXPECT_TRUE(video["is_liked"].get<bool>());
    EXPECT_EQ(json::text(video, "audioTitle"), "Tide");
    EXPECT_FALSE(video.contains("audioUrl")) << "absent stays absent";
    EXPECT_EQ(json::text(video["creator"], "name"), "Anonymous");
    EXPECT_EQ(video["similarity_score"], 1.0);

    // Without a kind the post keeps its own id; comments still go under the source.
    const Json post = *S::mapSingleToReelsVideo(Json{{"id", "fp2"}, {"videoUrl", "https://v/2.mp4"}, {"sourceId", "j7"},
                                                      {"content", "Hi"}, {"userName", "Sam"}, {"userId", "u2"},
                                                      {"viewerHasLiked", "true"}});
    EXPECT_EQ(json::text(post, "id"), "fp2");
    EXPECT_EQ(json::text(post, "comment_parent_id"), "j7");
    // No sourceCollection was given, so the feed's own collection stands in even though the parent
    // id is the source's j7.
    EXPECT_EQ(json::text(post, "comment_collection"), "quarn_feed_posts");
    EXPECT_EQ(json::text(post, "title"), "Hi") << "no title: the text";
    EXPECT_EQ(json::text(post["creator"], "id"), "u2");
    EXPECT_EQ(json::text(post["creator"], "name"), "Sam");
    EXPECT_FALSE(post["is_liked"].get<bool>()) << "only the boolean true counts";

    // An empty address counts as no video: the result is empty, and the screen has nothing to put
    // in a playlist.
    EXPECT_FALSE(S::mapSingleToReelsVideo(Json{{"id", "fp3"}, {"videoUrl", ""}}));
    EXPECT_FALSE(S::mapSingleToReelsVideo(Json{{"videoUrl", "https://v/4.mp4"}})) << "no id";
}

TEST_F(FeedVideoPlayerStateTest, TheCardsPlayerPlaysOnAsTheOnlyVideoAndGoesBackPausedWhereItGot) {
    auto player = prepared(QStringLiteral("https://v/1.mp4"));
    SteadyVideo *video = made.last();
    // Mimics a card in the feed: running, but muted. The screen has to raise the volume on this
    // same player.
    video->volume = 0.0;
    video->playing = true;
    auto screen = open(videoPost("fp1", "https://v/1.mp4"), player);
    EXPECT_TRUE(screen->ready());
    ASSERT_EQ(repo->videos().size(), 1);
    EXPECT_EQ(json::text(repo->videos().front(), "id"), "fp1");
    EXPECT_TRUE(repo->isCustomPlaylist());
    EXPECT_EQ(repo->getControllerSync(0), player) << "no second load of the video";
    EXPECT_EQ(video->volume, 1.0) << "full screen plays with sound";

    video->position = 40'000;
    // Destroying the screen is what gives the player back. The position is taken at that moment,
    // and the player is paused but not disposed, so the card can go on from 40 seconds.
    screen.reset();
    EXPECT_EQ(repo->returnedController, player);
    EXPECT_EQ(repo->returnedPositionMs, 40'000);
    EXPECT_EQ(repo->returnedVideoUrl, "https://v/1.mp4");
    EXPECT_FALSE(video->playing);
    EXPECT_FALSE(player->isDisposed());
    // The repository no longer counts the player among its controllers; it is kept only in the
    // returned slot.
    EXPECT_EQ(repo->controllerCount(), 0);
}

TEST_F(FeedVideoPlayerStateTest, ALinkWithoutAPlayerOrAPostWithoutVideoOpensWithoutAHandOff) {
    // A playlist is already there, to show that a post without video neither replaces nor clears
    // it.
    repo->setVideos({Json{{"id", "kept"}, {"video_url", "https://v/k.mp4"}}}, 0);
    auto none = open(Json{{"id", "fp4"}, {"content", "text only"}});
    EXPECT_TRUE(none->ready());
    ASSERT_EQ(repo->videos().size(), 1);
    EXPECT_EQ(json::text(repo->videos().front(), "id"), "kept") << "the existing playlist stays";
    none.reset();
    EXPECT_FALSE(repo->returnedController);

    // A link: no player handed over, the reels player loads the video itself.
    auto link = open(videoPost("fp5", "https://v/5.mp4"));
    EXPECT_EQ(json::text(repo->videos().front(), "id"), "fp5");
    EXPECT_FALSE(repo->getControllerSync(0));
    // The explicit way out; the test above ends the screen by destroying it. With no player
    // prepared, the returned slot has to stay empty.
    link->close();
    EXPECT_FALSE(repo->returnedController) << "nothing prepared, nothing returned";
}

TEST_F(FeedVideoPlayerStateTest, AHandOffHolderGivesItsPlayerToTheScreenOnce) {
    auto player = prepared(QStringLiteral("https://v/6.mp4"));
    // The screen is set up by hand here because open() keeps its holder to itself, and this test
    // has to watch the holder's end.
    QPointer<FeedVideoHandOff> holder = new FeedVideoHandOff(player);
    FeedVideoPlayerState screen;
    screen.setRepository(repo);
    screen.setPost(videoPost("fp6", "https://v/6.mp4"));
    screen.setProperty("handOff", QVariant::fromValue<QObject *>(holder.data()));
    screen.componentComplete();
    EXPECT_EQ(repo->getControllerSync(0), player);
    // The holder may go only when the event loop turns, so the test waits for the weak pointer to
    // become null instead of reading it once.
    EXPECT_TRUE(test::waitUntil([&] { return holder.isNull(); })) << "the holder is done with";
}

TEST_F(FeedVideoPlayerStateTest, ASecondReturnDisposesTheFirstUnclaimedPlayer) {
    auto first = prepared(QStringLiteral("https://v/1.mp4"));
    // Opens and ends a screen in one go, leaving its player in the returned slot unclaimed. There
    // is one slot, so the second return pushes the first player out, and it has to be disposed
    // then; the test's own reference only lets it ask.
    open(videoPost("fp1", "https://v/1.mp4"), first).reset();
    ASSERT_EQ(repo->returnedController, first);
    auto second = prepared(QStringLiteral("https://v/2.mp4"));
    open(videoPost("fp2", "https://v/2.mp4"), second).reset();
    EXPECT_EQ(repo->returnedController, second);
    EXPECT_TRUE(first->isDisposed()) << "an overwritten occupant must not live on";
}

} // namespace
