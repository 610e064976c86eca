/*
 * Moves feed video thumbnails through visibility changes and checks when they make, play, mute,
 * release and hand off their player. A factory installed by the fixture replaces the real video
 * backend and remembers each one made, so tests can count players and emit their ready or failed
 * signals by hand. A handed-off player comes back through a single slot in the shared
 * ReelsRepository, where a thumbnail of the same address can claim it. Creation is asynchronous,
 * so tests call settle() before they read its result, except where they look at the preparing
 * state itself.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "features/journal/feed/feed_video_thumbnail.h"
#include "platform/media/video_backend.h"
#include "platform/media/video_player_handle.h"
#include "repositories/reels_repository.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;

namespace {

// A video the test drives: it is ready only when told, and records what it was asked.
class ScriptedVideo : public VideoBackend {
public:
    explicit ScriptedVideo(QString source) : source(std::move(source)) {}
    void initialize() override {
        ++initializeCalls;
        // With readyAtOnce off, preparation stays open until the test emits initialized() or
        // failed() itself.
        if (readyAtOnce) emit initialized();
    }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void setLooping(bool l) override { looping = l; }
    void setVideoSink(QVideoSink *) override {}
    void seekTo(qint64 ms) override { position = ms; }
    void setVolume(double v) override { volume = v; }
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return 60'000; }
    double aspectRatio() const override { return 16.0 / 9.0; }

    QString source;
    bool readyAtOnce = true;
    int initializeCalls = 0;
    bool playing = false;
    bool looping = false;
    double volume = 1.0;
    qint64 position = 0;
};

class FeedVideoThumbnailTest : public ::testing::Test {
protected:
    test::TempHome home;
    // The backends are owned by whoever called the factory. QPointer turns null when one is
    // destroyed, so the list never holds a dangling pointer.
    QList<QPointer<ScriptedVideo>> made;
    // Copied into a backend when it is made, so it must be set before the visibility change that
    // creates the player; later changes affect only the next one.
    bool nextReady = true;
    std::shared_ptr<ReelsRepository> repo = std::make_shared<ReelsRepository>();
    static inline const QString Url = QStringLiteral("https://cdn.test/v1.mp4");

    FeedVideoThumbnailTest() {
        VideoBackend::setFactoryForTesting([this](bool, const QString &source) {
            auto b = std::make_unique<ScriptedVideo>(source);
            b->readyAtOnce = nextReady;
            made << b.get();
            return b;
        });
    }
    // The installed factory captures this fixture, so it has to be removed before the fixture goes
    // away.
    ~FeedVideoThumbnailTest() override { VideoBackend::setFactoryForTesting({}); }

    std::unique_ptr<FeedVideoThumbnail> make(const QString &url = Url) {
        auto t = std::make_unique<FeedVideoThumbnail>();
        t->setProperty("videoUrl", url);
        t->setProperty("postId", QStringLiteral("p1"));
        // All thumbnails of one test share the repository, and with it the hand-back slot.
        t->setRepository(repo);
        return t;
    }
    // Waits for the creation a visibility change started.
    void settle(FeedVideoThumbnail &t) { ASSERT_TRUE(test::waitUntil([&] { return !t.initialising(); })); }
    // The newest backend, or null when none was made or the newest has already been destroyed.
    ScriptedVideo *last() { return made.isEmpty() ? nullptr : made.last().data(); }
};

TEST_F(FeedVideoThumbnailTest, APlayerIsMadeFrom30PercentPlaysSilentlyFrom65PausesBelowAndGoesAtZero) {
    auto t = make();
    t->visibilityChanged(0.2);
    EXPECT_FALSE(t->player()) << "too little in view";
    t->visibilityChanged(0.4);
    settle(*t);
    ASSERT_TRUE(t->player());
    EXPECT_TRUE(t->ready());
    EXPECT_FALSE(last()->playing) << "made at 40 %, not played";
    EXPECT_TRUE(last()->looping);

    t->visibilityChanged(0.7);
    EXPECT_TRUE(last()->playing);
    EXPECT_EQ(last()->volume, 0.0) << "previews start silent";
    EXPECT_TRUE(t->muted());

    // 0.5 is below the 65 % needed to play but above zero, so the player pauses and is kept for a
    // quick return.
    t->visibilityChanged(0.5);
    EXPECT_FALSE(last()->playing);
    ASSERT_TRUE(t->player()) << "paused, still held";

    // A copy of the player is held because the thumbnail drops its own at zero, and the test still
    // has to ask whether it was disposed.
    const auto player = t->player();
    t->visibilityChanged(0.0);
    EXPECT_FALSE(t->player());
    EXPECT_FALSE(t->ready());
    EXPECT_TRUE(player->isDisposed());
    EXPECT_EQ(made.size(), 1);
}

TEST_F(FeedVideoThumbnailTest, NoAddressMeansNoPlayerAndAMuteButtonThatDoesNothing) {
    auto t = make(QString());
    t->visibilityChanged(1.0);
    settle(*t);
    EXPECT_FALSE(t->player());
    EXPECT_TRUE(made.isEmpty());
    t->toggleMute();
    EXPECT_TRUE(t->muted());

    // Before the player is ready the button changes nothing either.
    nextReady = false;
    auto u = make();
    // No settle() here: the backend will not become ready by itself, so the wait would time out.
    // The player is already visible from outside while ready() is still false.
    u->visibilityChanged(1.0);
    ASSERT_TRUE(u->player());
    EXPECT_FALSE(u->ready());
    u->toggleMute();
    EXPECT_TRUE(u->muted());
    // 1.0 is the scripted backend's starting volume, so neither muting nor the tap has reached it
    // yet.
    EXPECT_EQ(last()->volume, 1.0) << "nothing set on the player";

    // Readiness arrives while the card is fully in view, so playback starts without another
    // visibility report.
    emit last()->initialized();
    settle(*u);
    EXPECT_TRUE(u->ready());
    EXPECT_TRUE(last()->playing);
    u->toggleMute();
    EXPECT_FALSE(u->muted());
    EXPECT_EQ(last()->volume, 1.0);
    u->toggleMute();
    EXPECT_EQ(last()->volume, 0.0);
}

TEST_F(FeedVideoThumbnailTest, ReleasedWhilePreparingLeavesNoPlayerBehind) {
    nextReady = false;
    auto t = make();
    t->visibilityChanged(0.4);
    ASSERT_TRUE(t->player());
    const auto preparing = t->player();
    // The release comes in the middle of preparation, and initialized() is never emitted. settle()
    // shows that the pending creation still ends, and the late result must not put a player back.
    t->visibilityChanged(0.0);
    settle(*t);
    EXPECT_FALSE(t->player());
    EXPECT_TRUE(preparing->isDisposed());

    // A failing video is released and tried again at the next change at 30 % or more.
    auto u = make();
    u->visibilityChanged(0.8);
    // This backend was made with nextReady off, so it is still preparing when the failure arrives.
    emit last()->failed(QStringLiteral("no codec"));
    settle(*u);
    EXPECT_FALSE(u->player());
    EXPECT_FALSE(u->ready());
    // Only backends made from now on are ready at once, so a ready thumbnail below proves that a
    // second one was created.
    nextReady = true;
    u->visibilityChanged(0.9);
    settle(*u);
    EXPECT_TRUE(u->ready());
    EXPECT_TRUE(last()->playing);
}

TEST_F(FeedVideoThumbnailTest, AHandedOffPlayerIsLeftAloneAndTakenBackWhereTheScreenLeftIt) {
    auto t = make();
    std::optional<qint64> tappedAt;
    FeedVideoThumbnail::Player tappedWith;
    t->setTapActionForTesting([&](std::optional<qint64> at, FeedVideoThumbnail::Player p) {
        tappedAt = at;
        tappedWith = p;
    });
    t->visibilityChanged(1.0);
    settle(*t);
    ScriptedVideo *video = last();
    // Stands in for 12 s of playback; handOff() must pass this position on with the player.
    video->position = 12'000;
    const auto player = t->player();

    t->handOff();
    EXPECT_EQ(tappedAt, 12'000);
    EXPECT_EQ(tappedWith, player);
    EXPECT_TRUE(t->handedOff());

    // Covered by the video screen: the thumbnail keeps its hands off.
    t->visibilityChanged(0.0);
    EXPECT_FALSE(player->isDisposed());
    EXPECT_EQ(t->player(), player);
    t->toggleMute();
    EXPECT_TRUE(t->muted());

    // The screen played on to 40 s and returned the player to the slot.
    video->position = 40'000;
    // Stopped here so that playing being true further down shows the thumbnail restarted it.
    video->playing = false;
    repo->handBackController(player, Url, 40'000);
    t->visibilityChanged(0.5);
    EXPECT_TRUE(t->handedOff()) << "not back until 65 %";
    // Crossing 65 % takes the player from the slot and ends the hand-off: it plays on from 40 s,
    // not from the 12 s at which it was tapped.
    t->visibilityChanged(0.9);
    EXPECT_FALSE(t->handedOff());
    EXPECT_EQ(t->player(), player) << "the same player, not a new one";
    EXPECT_EQ(made.size(), 1);
    EXPECT_TRUE(video->playing);
    EXPECT_EQ(video->position, 40'000);
    EXPECT_EQ(video->volume, 0.0) << "follows the mute flag";
    EXPECT_FALSE(repo->returnedController) << "the slot is emptied by whoever takes the player";
}

TEST_F(FeedVideoThumbnailTest, AFreshThumbnailOfTheSameVideoReclaimsTheSlotWithSound) {
    auto first = make();
    first->visibilityChanged(1.0);
    settle(*first);
    const auto player = first->player();
    first->handOff();
    first.reset();
    EXPECT_FALSE(player->isDisposed()) << "removed while handed off: the screen owns the player";

    // made.first() and not last(), because the other card below adds a backend of its own.
    ScriptedVideo *video = made.first();
    video->playing = false;
    repo->handBackController(player, Url, 40'000);

    // Another video's card leaves the slot alone.
    auto other = make(QStringLiteral("https://cdn.test/other.mp4"));
    other->visibilityChanged(1.0);
    settle(*other);
    EXPECT_EQ(repo->returnedController, player);

    auto again = make();
    // A thumbnail that did not hand the player off itself takes it over with sound. The one in the
    // test before kept its own mute flag and stayed silent.
    again->visibilityChanged(1.0);
    settle(*again);
    EXPECT_EQ(again->player(), player);
    EXPECT_EQ(made.size(), 2) << "only the other video was made";
    EXPECT_EQ(video->position, 40'000);
    EXPECT_EQ(video->volume, 1.0);
    EXPECT_FALSE(again->muted());
    EXPECT_TRUE(video->playing);
    EXPECT_FALSE(repo->returnedController);

    // A disposed player in the slot is not taken: the card makes its own.
    auto stale = FeedVideoThumbnail::Player(platform::VideoPlayerHandle::create(true, QStringLiteral("https://cdn.test/v2.mp4")));
    // Disposed before it goes into the slot, so the address matches but the player is of no use.
    stale->dispose();
    repo->handBackController(stale, QStringLiteral("https://cdn.test/v2.mp4"), 5'000);
    auto fresh = make(QStringLiteral("https://cdn.test/v2.mp4"));
    fresh->visibilityChanged(1.0);
    settle(*fresh);
    ASSERT_TRUE(fresh->player());
    EXPECT_NE(fresh->player(), stale);
    // A newly made player starts muted, unlike a reclaimed one. The slot is emptied even though
    // its player was refused.
    EXPECT_TRUE(fresh->muted());
    EXPECT_FALSE(repo->returnedController);
}

TEST_F(FeedVideoThumbnailTest, TheHandBackSlotDisposesAnUnclaimedPlayerOnOverwriteAndOnClear) {
    auto a = platform::VideoPlayerHandle::create(true, QStringLiteral("https://cdn.test/a.mp4"));
    auto b = platform::VideoPlayerHandle::create(true, QStringLiteral("https://cdn.test/b.mp4"));
    test::runTask(a->prepare());
    test::runTask(b->prepare());
    repo->handBackController(a, QStringLiteral("https://cdn.test/a.mp4"), 1'000);
    // The slot has to notice that it already holds this very player; disposing the old content
    // blindly would destroy the one just handed in.
    repo->handBackController(a, QStringLiteral("https://cdn.test/a.mp4"), 2'000);
    EXPECT_FALSE(a->isDisposed()) << "the same player again is kept";
    repo->handBackController(b, QStringLiteral("https://cdn.test/b.mp4"), 3'000);
    EXPECT_TRUE(a->isDisposed()) << "nobody took it: its decoder is freed";
    EXPECT_EQ(repo->returnedController, b);
    // Asking with another address yields no player and leaves b in the slot, which is why
    // clearCache() can still dispose it below.
    EXPECT_FALSE(repo->takeReturnedController(QStringLiteral("https://cdn.test/a.mp4")).player);
    repo->clearCache();
    EXPECT_TRUE(b->isDisposed());
    EXPECT_FALSE(repo->returnedController);
    EXPECT_TRUE(repo->returnedVideoUrl.isEmpty());
}

} // namespace
