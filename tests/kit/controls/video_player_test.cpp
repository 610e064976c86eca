/*
 * Drives the video player controller, and the QML widget around it, through a fake backend that
 * finishes loading only when a test emits initialized or failed. The fixture installs a factory
 * that notes each backend it makes, so a test sets a source, takes the last one made and plays the
 * decoder's part. What comes of it is read from the controller's view, playing and progress
 * values, or from the widget's items. The final test installs no factory and plays a real clip,
 * waiting in real time.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "message_capture.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "temp_home.h"
#include "platform/media/video_backend.h"
#include "kit/controls/video_player_controller.h"

using namespace qh;

namespace {

using test::click;
using test::mouse;
using test::move;
using test::press;
using test::release;

// A video controller the test drives: it settles when told, and records what it was asked.
class FakeVideoBackend : public VideoBackend {
public:
    // Inside the brackets the name is the parameter, outside it is the member, so each member is
    // set from the argument of the same name.
    FakeVideoBackend(bool network, QString source) : network(network), source(std::move(source)) {}
    // Only counts and emits nothing, so a player stays in its loading view until the test sends
    // the result.
    void initialize() override { ++initializeCalls; }
    void play() override { playing = true; emit valueChanged(); }
    void pause() override { playing = false; emit valueChanged(); }
    void setLooping(bool l) override { looping = l; }
    void setVideoSink(QVideoSink *s) override { sink = s; }
    // Records the target without moving the position. A test that needs another position calls
    // advance.
    void seekTo(qint64 ms) override { seeks << ms; }
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return duration; }
    double aspectRatio() const override { return aspect; }

    // Both values are set before the one signal, so a listener cannot see the new position against
    // the old length.
    void advance(qint64 pos, qint64 dur) { position = pos; duration = dur; emit valueChanged(); }

    bool network;
    QString source;
    int initializeCalls = 0;
    bool playing = false;
    bool looping = false;
    qint64 position = 0, duration = 0;
    QList<qint64> seeks;
    double aspect = 2;
    QVideoSink *sink = nullptr;
};

struct VideoFixture : ::testing::Test {
    // The player owns the backends and this list only watches them. An entry turns null when its
    // backend is destroyed, which the test of a replaced source relies on.
    QList<QPointer<FakeVideoBackend>> made;
    void SetUp() override {
        VideoBackend::setFactoryForTesting([this](bool network, const QString &source) {
            auto b = std::make_unique<FakeVideoBackend>(network, source);
            // The pointer is noted before the return hands ownership to the caller.
            made << b.get();
            return b;
        });
    }
    // The factory captures this fixture, so it has to be taken out before the fixture is gone.
    void TearDown() override { VideoBackend::setFactoryForTesting({}); }
};

} // namespace

TEST_F(VideoFixture, WebPrefixesChooseTheNetworkControllerAndEverythingElseAFile) {
    const struct { const char *source; bool network; } cases[] = {
        {"https://cdn.example.com/a.mp4", true}, {"http://host/v.webm", true},
        {"HTTPS://cdn.example.com/a.mp4", false}, {"/home/me/clip.mp4", false},
        {"clip.mp4", false}, {"ftp://host/a.mp4", false}};
    for (const auto &c : cases) {
        EXPECT_EQ(VideoPlayerController::isNetworkSource(c.source), c.network) << c.source;
        VideoPlayerController player;
        player.setSource(c.source);
        ASSERT_FALSE(made.isEmpty());
        EXPECT_EQ(made.last()->network, c.network) << c.source;
        EXPECT_EQ(made.last()->source, c.source);
    }
}

TEST_F(VideoFixture, LoadsThenPlaysWithTheHostsOptionsAndLogsTheSource) {
    test::MessageCapture log;
    VideoPlayerController player;
    // Both options are set before the source, and their effect is checked once the backend has
    // reported that it is ready.
    player.setProperty("looping", true);
    player.setProperty("autoPlay", true);
    player.setSource("https://cdn.example.com/a.mp4");
    EXPECT_EQ(player.view(), "loading");
    EXPECT_TRUE(log.texts().contains(QStringLiteral("🎬 [VIDEO PLAYER] Loading from URL: https://cdn.example.com/a.mp4")));
    FakeVideoBackend *b = made.last();
    EXPECT_EQ(b->initializeCalls, 1);
    emit b->initialized();
    EXPECT_EQ(player.view(), "player");
    EXPECT_TRUE(b->looping);
    EXPECT_TRUE(player.playing());

    // Looping is not set on this player, so the last check also covers its default, off.
    VideoPlayerController still;
    still.setProperty("autoPlay", false);
    still.setSource("/tmp/clip.mp4");
    EXPECT_TRUE(log.texts().contains(QStringLiteral("🎬 [VIDEO PLAYER] Loading from file: /tmp/clip.mp4")));
    emit made.last()->initialized();
    EXPECT_FALSE(still.playing());
    EXPECT_FALSE(made.last()->looping);
}

TEST_F(VideoFixture, TapTogglesAndTheProgressNeedsAKnownDuration) {
    VideoPlayerController player;
    player.togglePlayPause();  // no controller yet: nothing
    player.setSource("/tmp/clip.mp4");
    FakeVideoBackend *b = made.last();
    emit b->initialized();
    // autoPlay was not set here, so the player starts by itself as soon as the backend is ready.
    ASSERT_TRUE(player.playing());
    player.togglePlayPause();
    EXPECT_FALSE(player.playing());
    player.togglePlayPause();
    EXPECT_TRUE(player.playing());

    EXPECT_FALSE(player.progressShown());
    // A position without a length must give progress 0 rather than a division by zero.
    b->advance(500, 0);
    EXPECT_FALSE(player.progressShown());
    EXPECT_EQ(player.progress(), 0);
    b->advance(2500, 10000);
    EXPECT_TRUE(player.progressShown());
    EXPECT_DOUBLE_EQ(player.progress(), 0.25);
}

TEST_F(VideoFixture, FailureShowsTheReasonAndANewSourceTriesAgain) {
    test::MessageCapture log;
    VideoPlayerController player;
    player.setSource("/missing.mp4");
    emit made.last()->failed("Resource not found");
    EXPECT_EQ(player.view(), "error");
    EXPECT_EQ(player.errorMessage(), "Resource not found");
    EXPECT_TRUE(log.texts().contains(QStringLiteral("❌ [VIDEO PLAYER] Error initializing video: Resource not found")));
    // The error is cleared by setting the source, before the new backend has reported anything.
    player.setSource("/other.mp4");
    EXPECT_EQ(player.view(), "loading");
    EXPECT_FALSE(player.hasError());
    EXPECT_EQ(player.errorMessage(), "");
}

TEST_F(VideoFixture, NewSourceReleasesTheOldControllerAndIgnoresItsLateLoad) {
    VideoPlayerController player;
    player.setSource("/a.mp4");
    // A guarded pointer is needed because the next setSource destroys this backend.
    QPointer<FakeVideoBackend> first = made.last();
    emit first->initialized();
    ASSERT_TRUE(first->playing);
    player.setSource("/b.mp4");
    EXPECT_TRUE(first.isNull());  // stopped and released
    EXPECT_EQ(player.view(), "loading");
    // Replaces a backend that is still loading, where the change before it replaced one that was
    // playing.
    player.setSource("/c.mp4");
    QPointer<FakeVideoBackend> third = made.last();
    emit third->initialized();
    EXPECT_EQ(player.controller(), third.data());
    EXPECT_EQ(player.view(), "player");
    player.setSource("/c.mp4");  // the same source again changes nothing
    EXPECT_EQ(player.controller(), third.data());
}

TEST_F(VideoFixture, ViewShowsEachStateWithItsKeyedItems) {
    test::QmlHarness h;
    QObject *root = h.load("VideoPlayerWidget.qml", {{"source", "/tmp/clip.mp4"}, {"width", 320}, {"height", 180}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    // Looks the item up anew at each call and counts a missing one as not visible, so a false
    // result covers both an absent and a hidden item.
    auto visible = [&](const char *name) {
        auto *item = h.find<QQuickItem>(name);
        return item && item->isVisible();
    };
    EXPECT_TRUE(visible("videoPlayerLoading"));
    EXPECT_FALSE(visible("videoPlayerView"));

    FakeVideoBackend *b = made.last();
    // The frames go to the widget's own video output, which it makes by address.
    EXPECT_NE(b->sink, nullptr);
    b->playing = false;
    emit b->initialized();
    // The ready signal starts playback, so the pause has to come after it to bring up the play
    // mark.
    b->pause();
    EXPECT_TRUE(visible("videoPlayerView"));
    EXPECT_TRUE(visible("videoPlayerPlayMark"));
    EXPECT_TRUE(visible("videoPlayerProgress"));
    // The length is still 0, so the track is there but its filled part is not.
    EXPECT_FALSE(visible("videoPlayerProgressValue"));

    b->advance(1000, 4000);
    EXPECT_TRUE(visible("videoPlayerProgressValue"));
    // 1000 of 4000 ms is a quarter, and a quarter of the 320 px width is 80.
    EXPECT_DOUBLE_EQ(h.find<QQuickItem>("videoPlayerProgressValue")->width(), 80);

    // A tap on the video plays it and the mark goes away; another pauses it.
    click(h.window(), QPoint(60, 60));
    test::drainEvents();
    EXPECT_TRUE(b->playing);
    EXPECT_FALSE(visible("videoPlayerPlayMark"));
    click(h.window(), QPoint(60, 60));
    test::drainEvents();
    EXPECT_FALSE(b->playing);

    // The change of source releases the backend behind b, so b must not be used from here on and
    // the failure goes through made.last().
    root->setProperty("source", "/tmp/broken.mp4");
    emit made.last()->failed("Could not demux the stream: a long reason that goes on and on and on and on and on and "
                             "on and on and on and on and on and on and on and on and on and on and on and on and on and "
                             "on and on and on and on and on and on and on and on and on and on and on and on and on");
    EXPECT_TRUE(visible("videoPlayerError"));
    EXPECT_EQ(h.find<QObject>("videoPlayerErrorTitle")->property("text").toString(), "Failed to load video");
    auto *message = h.find<QQuickItem>("videoPlayerErrorMessage");
    // The reason is far longer than the space for it: it is cut at three lines instead of pushing
    // the layout apart.
    EXPECT_EQ(message->property("lineCount").toInt(), 3);
    EXPECT_TRUE(message->property("truncated").toBool());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST_F(VideoFixture, SeekGoesToTheRoundedPointOfAKnownLength) {
    VideoPlayerController player;
    player.seekToFraction(0.5);  // no controller: nothing
    player.setSource("/tmp/clip.mp4");
    FakeVideoBackend *b = made.last();
    emit b->initialized();
    player.seekToFraction(0.5);
    // The earlier seek was dropped, not kept for when the length is known, so it does not appear
    // in the final list either.
    EXPECT_TRUE(b->seeks.isEmpty());  // the length is still 0 ms
    b->advance(1200, 10001);
    EXPECT_EQ(player.positionMs(), 1200);
    EXPECT_EQ(player.durationMs(), 10001);
    player.seekToFraction(0.5);
    player.seekToFraction(1.5);
    player.seekToFraction(-1);
    // 0.5 * 10001 is 5000.5 and rounds to 5001. Fractions outside 0 to 1 are clamped, so 1.5 gives
    // the full length and -1 gives 0.
    EXPECT_EQ(b->seeks, (QList<qint64>{5001, 10001, 0}));
}

// The real player on a clip made by ffmpeg: its length is known once loaded, and a seek moves
// the position there.
TEST(VideoPlayerOnAFile, SeeksAClipMadeByFfmpeg) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    const QString clip = test::TempHome::current()->path() + "/clip.webm";
    // Makes three seconds of test picture at ten frames a second. execute waits for ffmpeg and
    // returns its exit code, where 0 means the clip was written.
    ASSERT_EQ(QProcess::execute(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=3:s=160x90:r=10", "-c:v",
                                         "libvpx", "-b:v", "200k", clip}),
              0);
    VideoPlayerController player;
    // Without playback the position can only change through the seek, which keeps the checks below
    // steady.
    player.setProperty("autoPlay", false);
    player.setSource(clip);
    // Runs the event loop until the condition holds, for at most 600 rounds. With 5 ms of sleep in
    // each, giving up takes at least 3 s. The condition is asked once more at the end, so the last
    // round counts.
    const auto settle = [&](const std::function<bool()> &done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return done();
    };
    // Being initialised does not have to mean that the length is known, so both are awaited.
    ASSERT_TRUE(settle([&] { return player.isInitialized() && player.durationMs() > 0; })) << player.errorMessage().toStdString();
    EXPECT_NEAR(double(player.durationMs()), 3000.0, 150.0);
    EXPECT_LT(player.positionMs(), 200);
    player.seekToFraction(0.5);
    // Half of about 3000 ms is 1500. The seek may land from 1200 to 1700 ms, which leaves room for
    // a decoder that does not stop exactly there.
    EXPECT_TRUE(settle([&] { return player.positionMs() >= 1200; })) << player.positionMs();
    EXPECT_LE(player.positionMs(), 1700);
    EXPECT_NEAR(player.progress(), 0.5, 0.1);
}
