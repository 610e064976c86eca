/*
 * Drives MusicVideoPlayer with fake video controllers and a real BackgroundMusicService on a
 * scripted engine. The player's factory makes a FakeVideo for each load; the fake waits on a
 * shared LoadGate, so a test decides when loading ends and whether it succeeds. What the player
 * asks of its videos lands in a VideoLog that outlives them. Tests pass new inputs through start()
 * and update(), move the audio with audioAt(), and then read the log and view().
 */
#include <gtest/gtest.h>
#include <QObject>
#include <qcorosignal.h>
#include <stdexcept>

#include "../../services/music/scripted_audio_engine.h"
#include "run_task.h"
#include "kit/player/music_video_player.h"
#include "services/music/background_music_service.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

// Opens a video load: ok, or a failure.
class LoadGate : public QObject {
    Q_OBJECT
public:
    void open(bool ok) { emit opened(ok); }
signals:
    void opened(bool ok);
};

// What the fake video controllers were asked, kept after they are gone.
struct VideoLog {
    // One entry for each controller the factory makes, so its size counts load attempts.
    QStringList made;  // URLs, in order
    int disposed = 0;
    int plays = 0, pauses = 0;
    QList<Micros> seeks;
    // Empty until setVolume is called, so comparing it with 0.0 also proves that the player muted
    // the video.
    std::optional<double> volume;
    bool looping = false;
    bool playing = false;
    // Tests write this directly to put the video at some time without it showing up as a seek.
    Micros position{0};
};

class FakeVideo : public MusicVideoController {
public:
    // Holds references only: the log and the gate must outlive every fake.
    FakeVideo(VideoLog &log, LoadGate &gate) : _log(log), _gate(gate) {}
    ~FakeVideo() override { ++_log.disposed; }
    QCoro::Task<> initialize() override {
        // The signal reaches every fake waiting at that moment, so one opening answers all pending
        // loads. After the wait only the local result is used and no member, which matters when
        // the player has let go of this video in the meantime.
        const bool ok = co_await qCoro(&_gate, &LoadGate::opened);
        if (!ok) throw std::runtime_error("no such video");
    }
    Micros position() const override { return _log.position; }
    void seekTo(Micros p) override {
        _log.seeks << p;
        // The video really moves, so the next drift is measured from the new place.
        _log.position = p;
    }
    void play() override {
        ++_log.plays;
        _log.playing = true;
    }
    void pause() override {
        ++_log.pauses;
        _log.playing = false;
    }
    void setVolume(double v) override { _log.volume = v; }
    void setLooping(bool on) override { _log.looping = on; }
    void setVideoSink(QObject *) override {}

private:
    VideoLog &_log;
    LoadGate &_gate;
};

class MusicVideoPlayerTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService audio{std::unique_ptr<AudioEngine>(engine)};
    VideoLog log;
    LoadGate gate;
    // Declared last and so destroyed first: its controller writes to the log on the way out and
    // still needs the log and the gate to be there.
    MusicVideoPlayer video{[this](const QUrl &url) {
        log.made << url.toString();
        return std::make_unique<FakeVideo>(log, gate);
    }};

    // Answers the loads waiting, and lets them go on.
    void openGate(bool ok) {
        // Only a load already waiting hears this, so a test must start the load first.
        gate.open(ok);
        test::drainEvents();
    }
    MusicVideoPlayer::Inputs inputs(bool active, bool playing, QString url = "https://cdn.test/a.mp4") {
        return {url, &audio, active, playing};
    }
    // The audio player reports `at` (each report far enough from the last to pass its throttle).
    void audioAt(Micros at) {
        clock->advance(1s);
        engine->reportPosition(at);
        // If the throttle swallowed the report, a later "no seek" check would pass for the wrong
        // reason.
        ASSERT_EQ(audio.position(), at);
    }
};

TEST_F(MusicVideoPlayerTest, TheViewGoesFromLoadingToASilentLoopingVideoThatPlaysWithTheAudio) {
    video.start(inputs(true, true));
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::Loading);
    EXPECT_EQ(log.plays, 0) << "nothing plays before the video is ready";
    openGate(true);
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::Video);
    EXPECT_EQ(log.volume, 0.0);
    EXPECT_TRUE(log.looping);
    EXPECT_TRUE(log.playing);
    EXPECT_TRUE(video.syncing());
}

TEST_F(MusicVideoPlayerTest, OnlyADriftOfMoreThan300MsSeeksTheVideoToTheAudio) {
    video.start(inputs(true, true));
    openGate(true);
    // Exactly 300 ms apart is still in step, in either direction; 301 ms is too much. Video at
    // 20.000 s with audio at 20.301 s seeks to 20.301 s, and a video that is 301 ms ahead is moved
    // back the same way.
    struct Case { Micros video, audio; bool seeks; };
    for (const Case c : {Case{10'000'000us, 10'300'000us, false}, Case{20'000'000us, 20'301'000us, true},
                         Case{30'300'000us, 30'000'000us, false}, Case{40'301'000us, 40'000'000us, true},
                         Case{50'000'000us, 50'100'000us, false}}) {
        // Each case sets both times afresh and starts from an empty list, so a seek from an
        // earlier case cannot count.
        log.seeks.clear();
        log.position = c.video;
        audioAt(c.audio);
        if (c.seeks) {
            EXPECT_EQ(log.seeks, QList<Micros>{c.audio}) << c.video.count() << " " << c.audio.count();
        } else {
            EXPECT_TRUE(log.seeks.isEmpty()) << c.video.count() << " " << c.audio.count();
        }
    }
}

TEST_F(MusicVideoPlayerTest, PausedAudioOrAnotherTabPausesTheVideoAndStopsFollowing) {
    video.start(inputs(true, true));
    openGate(true);
    struct Step { bool active, playing; };
    for (const Step s : {Step{true, false}, Step{false, true}, Step{false, false}}) {
        // Starts every round from a playing video, so that each of the three combinations is seen
        // to pause it.
        video.update(inputs(true, true));
        ASSERT_TRUE(log.playing);
        video.update(inputs(s.active, s.playing));
        EXPECT_FALSE(log.playing) << s.active << s.playing;
        EXPECT_FALSE(video.syncing());
        log.seeks.clear();
        // Puts the video 60 s behind the audio, far beyond the tolerance, so a player that still
        // followed would have to seek.
        log.position = 0us;
        audioAt(60s);
        EXPECT_TRUE(log.seeks.isEmpty()) << "a paused video does not follow the audio";
    }
    // Back to the tab with the audio playing: in step again, then playing.
    log.position = 1s;
    video.update(inputs(true, true));
    EXPECT_TRUE(log.playing);
    audioAt(70s);
    // Exactly one seek is allowed over the return to the tab and the report after it, straight to
    // the newest audio time.
    EXPECT_EQ(log.seeks, QList<Micros>{70s});
    EXPECT_EQ(log.made.size(), 1) << "the same video throughout";
}

TEST_F(MusicVideoPlayerTest, AnInactivePlayerLoadsNothingUntilTheTabIsShown) {
    video.start(inputs(false, true));
    EXPECT_TRUE(log.made.isEmpty());
    // The view says Loading although no controller has been made yet; the load itself waits for
    // the tab.
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::Loading);
    // A change of the audio alone must not start the load either.
    video.update(inputs(false, false));
    EXPECT_TRUE(log.made.isEmpty());
    video.update(inputs(true, true));
    EXPECT_EQ(log.made, QStringList{"https://cdn.test/a.mp4"});
    openGate(true);
    EXPECT_TRUE(log.playing);
}

TEST_F(MusicVideoPlayerTest, ANewVideoUrlDisposesOfTheOldVideoAndLoadsTheNewOneOnlyWhenShown) {
    video.start(inputs(true, true));
    openGate(true);
    video.update(inputs(true, true, "https://cdn.test/b.mp4"));
    // The old controller is destroyed at the switch itself, not when the new one is ready.
    EXPECT_EQ(log.disposed, 1);
    EXPECT_EQ(log.made, (QStringList{"https://cdn.test/a.mp4", "https://cdn.test/b.mp4"}));
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::Loading);
    openGate(true);
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::Video);

    video.update(inputs(false, true, "https://cdn.test/c.mp4"));
    EXPECT_EQ(log.disposed, 2);
    EXPECT_EQ(log.made.size(), 2) << "not shown: the new video waits for the tab";
    // An empty URL means there is no video at all, which differs from one that waits to be shown.
    video.update(inputs(false, true, ""));
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::NoVideo);
}

TEST_F(MusicVideoPlayerTest, AFailedVideoSaysSoStaysFailedForItsUrlAndANewUrlTriesAgain) {
    // The error is printed while the gate is opened, so the capture has to start before that and
    // end right after it.
    testing::internal::CaptureStdout();
    video.start(inputs(true, true));
    openGate(false);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::Failed);
    EXPECT_EQ(video.errorMessage(), "Failed to load video");
    EXPECT_EQ(QString::fromStdString(printed),
              QString::fromUtf8("🎬 MusicVideoPlayer: Error initializing video: no such video\n"));
    EXPECT_EQ(log.plays, 0);

    // Leaving the tab and coming back is what starts a waiting load, so here it must not restart a
    // failed one.
    video.update(inputs(false, true));
    video.update(inputs(true, true));
    EXPECT_EQ(log.made.size(), 1) << "the failed video is not tried again";

    video.update(inputs(true, true, "https://cdn.test/b.mp4"));
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::Failed) << "the failure stays up while the new one loads";
    openGate(true);
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::Video);
}

TEST_F(MusicVideoPlayerTest, AVideoLetGoWhileLoadingNeverTakesOver) {
    video.start(inputs(true, true));
    // Replaces a.mp4 while its load is still waiting, before the gate has opened once.
    video.update(inputs(true, true, "https://cdn.test/b.mp4"));
    // Both loads are waiting on the gate; the first to answer is the abandoned one's too.
    openGate(true);
    EXPECT_EQ(video.view(), MusicVideoPlayer::View::Video);
    // Both fakes hear the same opening, so a second play would come from the abandoned one.
    EXPECT_EQ(log.plays, 1) << "only the current video plays";
}

TEST_F(MusicVideoPlayerTest, ANewPositionSourceIsFollowedInsteadOfTheOld) {
    auto *otherEngine = new test::ScriptedAudioEngine;
    BackgroundMusicService other{std::unique_ptr<AudioEngine>(otherEngine)};
    video.start(inputs(true, true));
    openGate(true);
    // The URL is unchanged, so the video stays loaded and only the audio source is swapped.
    video.update({"https://cdn.test/a.mp4", &other, true, true});
    log.seeks.clear();
    audioAt(80s);
    EXPECT_TRUE(log.seeks.isEmpty()) << "the old source is let go";
    // audioAt() drives the fixture's own engine, so the second source needs its clock step and
    // report written out.
    clock->advance(1s);
    otherEngine->reportPosition(90s);
    EXPECT_EQ(log.seeks, QList<Micros>{90s});
}

} // namespace
} // namespace qh

#include "music_video_player_test.moc"
