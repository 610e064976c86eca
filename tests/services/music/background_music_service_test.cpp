/*
 * Runs the background music player against a scripted engine and a manual clock, so that loads,
 * failures, song ends and position reports come when a test asks for them. A command such as
 * playTrack sets the player's flags at once and returns a task, which run() carries to its end
 * while turning the clock; the engine's reports then correct the flags. The engine's record of
 * sources, plays, pauses and seeks tells a reload from a resume or a swap. A second fixture adds a
 * factory for a spare engine that holds the next song, and the last two tests use the QtMultimedia
 * engine with real audio.
 */
#include <gtest/gtest.h>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "clock_support.h"
#include "run_task.h"
#include "scripted_audio_engine.h"
#include "services/music/background_music_service.h"
#include "services/music/lyrics_extractor.h"
#include "platform/media/id3_tags.h"
#include "fake_server.h"
#include "services/music/media_player_audio_engine.h"
#include "platform/net/network.h"
#include "platform/net/server_trust.h"
#include "tls_test_server.h"
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include "services/music/music_service.h"

namespace qh {
namespace {

using namespace std::chrono_literals;

MusicTrack song(const QString &path, const QString &url = {}) {
    MusicTrack t;
    t.name = path;
    t.path = path;
    t.url = url.isEmpty() ? QStringLiteral("https://cdn.test/") + path : url;
    return t;
}

class PlayerTest : public ::testing::Test {
protected:
    // Playable URLs found by an earlier test would take the known-URL path.
    PlayerTest() { MusicService::instance().clearCache(); }
    // Members are destroyed in reverse order, so the clock, declared first, outlives the player
    // that runs on it.
    platform::ScopedManualClock clock;
    // Owned by the player through the unique_ptr below; the raw pointer is valid only as long as
    // the player lives.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};

    // Loads and retries sleep on the manual clock, so a task that waits on them ends only if
    // something moves that clock on.
    void run(QCoro::Task<> task) { test::runWithClock(clock.clock, std::move(task), 10ms); }
};

TEST_F(PlayerTest, PlayingATrackQueuesItByPathAndLoadsIt) {
    player.setPlaylist({song("a"), song("b")});
    // This b has the queued path but another address. The match goes by path, while the address
    // that loads is the one given with the command.
    run(player.playTrack(song("b", "https://other.test/b")));
    EXPECT_EQ(player.playlist().size(), 2) << "a queued path is selected, whatever its url";
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_EQ(engine->sources.last().toString(), "https://other.test/b");
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(player.isLoading());
    EXPECT_EQ(player.durationMs(), 90'000);

    // No queued track has the path c, so it is appended at index 2 and selected there.
    run(player.playTrack(song("c")));
    EXPECT_EQ(player.playlist().size(), 3);
    EXPECT_EQ(player.currentIndex(), 2);
    EXPECT_EQ(player.currentTrack()->path, "c");
}

TEST_F(PlayerTest, FlagsGoAheadOfTheAudioAndTheNewestLoadWins) {
    engine->loadTime = 500ms;
    auto first = player.playTrack(song("a"));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.isLoading());
    clock->advance(100ms);
    auto second = player.playTrack(song("b"));
    // Song a would be ready at 500 ms and b, asked for at 100 ms, at 600 ms. The clock now stands
    // at 550 ms, between the two ends.
    clock->advance(450ms);
    EXPECT_TRUE(player.isLoading()) << "the older load ending does not end the newer one";
    run(std::move(second));
    // The overtaken task still has to finish, and must change neither the flags nor the current
    // track when it does.
    run(std::move(first));
    EXPECT_FALSE(player.isLoading());
    EXPECT_EQ(player.currentTrack()->path, "b");
}

TEST_F(PlayerTest, AFailedLoadIsTriedTwiceThenLeavesTheTrackCurrent) {
    engine->failing << "https://cdn.test/bad";
    const auto started = clock->now();
    run(player.playTrack(song("bad")));
    EXPECT_EQ(engine->sources.size(), 2);
    // micros() counts microseconds, so 200'000 means that at least 200 ms of clock time pass over
    // the two tries.
    EXPECT_GE(clock->now().micros() - started.micros(), 200'000);
    EXPECT_FALSE(player.isLoading());
    EXPECT_EQ(player.currentTrack()->path, "bad");
    EXPECT_TRUE(player.isPlaying()) << "the command's flag stays";
}

// Turns the clock until the player rests on a song (a bounded wait).
QCoro::Task<> settledOn(BackgroundMusicService &p, QString path) {
    // 3000 turns of 10 ms bound the wait to 30 s of clock time, so a player that never settles
    // fails the checks and does not hang. The path is compared as well, because isLoading may be
    // false for a moment between a failed song and the next. The path is a copy kept by the
    // coroutine, but p is a reference: the player must outlive the task.
    for (int i = 0; i < 3000 && (p.isLoading() || !p.currentTrack() || p.currentTrack()->path != path); ++i)
        co_await platform::sleep(10ms);
}

TEST_F(PlayerTest, FailedSongsTheQueueReachesAreSkippedThreeInARowAtMost) {
    struct Case { const char *name; QStringList failing; QString restsOn; };
    // With b and c failing, the end of a leads past both and rests on d. With b, c and d failing,
    // the third failure in a row stops the skipping, so d stays current and e is not tried.
    for (const Case &c : {Case{"one bad song", {"b"}, "c"}, Case{"two", {"b", "c"}, "d"}, Case{"three stop the skipping", {"b", "c", "d"}, "d"}}) {
        auto *e = new test::ScriptedAudioEngine;
        for (const QString &name : c.failing) e->failing << "https://cdn.test/" + name;
        BackgroundMusicService p{std::unique_ptr<AudioEngine>(e)};
        p.setPlaylist({song("a"), song("b"), song("c"), song("d"), song("e")});
        run(p.playTrack(song("a")));
        // Skipping applies to songs the queue reaches by itself, so the failures have to follow
        // the end of a song and not a command.
        e->finishTrack();
        run(settledOn(p, c.restsOn));
        EXPECT_EQ(p.currentTrack()->path, c.restsOn) << c.name;
        EXPECT_FALSE(p.isLoading()) << c.name;
        EXPECT_EQ(e->sources.last().toString(), "https://cdn.test/" + c.restsOn) << c.name;
    }
    // A song the person chose stays, though the queue holds others. Its URL is known from the
    // cases above: the known URL fails, then the load's two tries.
    engine->failing << "https://cdn.test/b";
    player.setPlaylist({song("a"), song("b"), song("c")});
    run(player.playTrack(song("b")));
    // With a known address playTrack can end before the load behind it has used its tries; the 2 s
    // let those finish.
    clock->advance(2s);
    EXPECT_EQ(player.currentTrack()->path, "b");
    EXPECT_FALSE(player.isLoading());
    EXPECT_EQ(engine->sources.size(), 3);
}

TEST_F(PlayerTest, LyricsInTheSongsFileReachTheCurrentTrackFourSecondsIn) {
    // The extractor's cache is shared by the tests in this process. It is emptied before and
    // after, since an entry left in it could supply lyrics without the request that is checked
    // here.
    LyricsExtractor::clearCache();
    test::FakeServer server;
    platform::media::Id3TagContent tags;
    tags.lyrics = QStringLiteral("One\nTwo");
    server.on("GET", "/a.mp3").reply(test::FakeReply::text(200, platform::media::writeId3v24(tags) + QByteArray(200, 'a'), "audio/mpeg"));
    server.on("GET", "/b.mp3").reply(test::FakeReply::text(200, platform::media::writeId3v24(tags) + QByteArray(200, 'b'), "audio/mpeg"));
    player.setLyricsPrefetch(true);
    MusicTrack a = song("a", server.url("/a.mp3").toString());
    a.lyricsLrc = QStringLiteral("[00:07.86]One\n[00:15.72]Two");
    run(player.playTrack(a));
    clock->advance(3900ms);
    // Lets a request sent too early arrive at the server, so that an empty request list really
    // means none was made.
    test::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty()) << "not before 4 s";
    clock->advance(100ms);
    // The file is read through the event loop and not by the manual clock, so after the 4 s mark
    // the result has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return player.currentTrack()->hasLyrics; }));
    // Untimed lines in the file are plain text: the song's own line times stay.
    EXPECT_EQ(player.currentTrack()->lyricsPlain, "One\nTwo");
    EXPECT_EQ(player.currentTrack()->lyricsLrc, a.lyricsLrc);

    // A song left before its 4 s is not read.
    run(player.playTrack(song("b", server.url("/b.mp3").toString())));
    // c takes over long before b has played 4 s. A read of b after the next 5 s would mean that
    // its timer outlived the song.
    run(player.playTrack(song("c")));
    clock->advance(5s);
    test::drainEvents();
    EXPECT_TRUE(server.requestsTo("GET", "/b.mp3").isEmpty());
    EXPECT_FALSE(player.currentTrack()->hasLyrics);
    LyricsExtractor::clearCache();
}

TEST_F(PlayerTest, ASongWhoseUrlIsKnownStartsWithoutALoadStep) {
    engine->loadTime = 300ms;
    // These two full loads teach the player the addresses of a and b; without them the play of a
    // below would take the ordinary load.
    run(player.playTrack(song("a")));
    run(player.playTrack(song("b")));
    const qsizetype before = engine->sources.size();
    // A QCoro task runs from the call up to its first suspension. It is held here without being
    // awaited, so the checks below see what playTrack did at once, before any clock time passed.
    auto again = player.playTrack(song("a"));
    EXPECT_FALSE(player.isLoading()) << "no load step for a known URL";
    EXPECT_EQ(player.currentTrack()->url, "https://cdn.test/a");
    EXPECT_EQ(engine->sources.size(), before + 1);
    EXPECT_TRUE(engine->playing()) << "asked to play as the source is handed over";
    run(std::move(again));
    EXPECT_EQ(player.currentIndex(), 0);

    // A remembered URL that no longer plays falls back to the ordinary load, which tries twice.
    engine->failing << "https://cdn.test/b";
    const qsizetype known = engine->sources.size();
    run(player.playTrack(song("b")));
    clock->advance(2s);
    // Three more sources: one try of the remembered address, then the two tries of the ordinary
    // load.
    EXPECT_EQ(engine->sources.size(), known + 3);
    EXPECT_EQ(player.currentTrack()->path, "b");
    EXPECT_FALSE(player.isLoading());
}

TEST_F(PlayerTest, TogglePausesResumesAndReloadsAnIdlePlayer) {
    // With no current track and no queue there is nothing to resume or load, so the toggle must
    // not reach the engine.
    run(player.togglePlayPause());
    EXPECT_TRUE(engine->sources.isEmpty()) << "nothing current, empty queue: nothing happens";

    run(player.playTrack(song("a")));
    run(player.togglePlayPause());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(engine->pauses, 1);
    run(player.togglePlayPause());
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(engine->sources.size(), 1) << "a loaded track resumes without loading again";

    engine->stop();  // idle, as after start-up
    // The engine is idle but the track is still current. Turning the flag off first makes the next
    // toggle mean play; with the flag still on it would mean pause.
    run(player.setPlaying(false));
    run(player.togglePlayPause());
    // An idle engine holds no source to resume, so play has to hand the address over again: 1 + 1
    // = 2.
    EXPECT_EQ(engine->sources.size(), 2) << "an idle player loads the current track again";
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(PlayerTest, SetPlayingOnlyActsWhenThereIsSomethingToChange) {
    run(player.setPlaying(false));
    EXPECT_EQ(engine->pauses, 0);
    run(player.setPlaying(true));
    EXPECT_TRUE(engine->sources.isEmpty());

    player.setPlaylist({song("a"), song("b")});
    // With a queue but no current track, play starts at the first song.
    run(player.setPlaying(true));
    EXPECT_EQ(player.currentTrack()->path, "a");
    run(player.setPlaying(true));
    // The one play is from the start of a; the second setPlaying(true) finds the flag already on
    // and adds none.
    EXPECT_EQ(engine->plays, 1) << "already playing: nothing";
    run(player.setPlaying(false));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(engine->pauses, 1);
}

TEST_F(PlayerTest, ReportsCorrectThePlayingFlag) {
    engine->loadTime = 300ms;
    auto loading = player.playTrack(song("a"));
    engine->pause();  // the old player silenced at a track change
    EXPECT_TRUE(player.isPlaying()) << "a pause while loading keeps the optimistic flag";
    // The load is run to its end here, which also ends the time in which a pause report is
    // ignored.
    run(std::move(loading));
    EXPECT_TRUE(player.isPlaying());
    // The engine has to be playing first, so that the pause after it is a real change and is
    // reported.
    engine->play();
    engine->pause();
    EXPECT_FALSE(player.isPlaying()) << "a pause after playing turns the flag off";
    engine->play();
    // The queue holds only a and repeat is off, so no next song turns the flag on again.
    engine->finishTrack();
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(PlayerTest, NextAndPreviousMoveAlongTheQueue) {
    player.setPlaylist({song("a"), song("b"), song("c")});
    run(player.playTrack(song("a")));
    run(player.playNext());
    EXPECT_EQ(player.currentTrack()->path, "b");
    run(player.playNext());
    EXPECT_EQ(player.currentTrack()->path, "c");
    run(player.playNext());
    EXPECT_EQ(player.currentTrack()->path, "a") << "the last song wraps to the first";
    run(player.playPrevious());
    EXPECT_EQ(player.currentTrack()->path, "c") << "the first goes back to the last";
    EXPECT_EQ(player.currentIndex(), 2);

    // Early in a song, previous goes back one; later it restarts the song.
    clock->advance(1s);
    // The clock is moved before each report because one within 200 ms of the last may be dropped,
    // which would leave an old position to decide by.
    engine->reportPosition(3s);
    run(player.playPrevious());
    EXPECT_EQ(player.currentTrack()->path, "b");
    clock->advance(1s);
    // The limit is 3 s, itself still early: at 3000 ms previous went from c to b, at 3001 ms it
    // seeks b to 0.
    engine->reportPosition(3001ms);
    run(player.playPrevious());
    EXPECT_EQ(player.currentTrack()->path, "b");
    EXPECT_EQ(engine->lastSeek, 0ms);
    // The restart also put the known position back to 0, so a second press counts as early and
    // moves on to a.
    run(player.playPrevious());
    EXPECT_EQ(player.currentTrack()->path, "a");
}

TEST_F(PlayerTest, TakesWithoutAFileArePassedOverBothWays) {
    MusicTrack failed = song("failed");
    failed.url.clear();  // a queue kept from before the take failed still lists it
    // The failed take sits between a and b, so a step in either direction has to cross it.
    player.setPlaylist({song("a"), failed, song("b")});
    run(player.playTrack(song("a")));
    run(player.playNext());
    EXPECT_EQ(player.currentTrack()->path, "b") << "the end of a song would load the failed take for ever";
    run(player.playPrevious());
    EXPECT_EQ(player.currentTrack()->path, "a");

    MusicTrack alsoFailed = failed;
    alsoFailed.path = alsoFailed.name = QStringLiteral("failed2");
    // No track in this queue has an address. The search for a playable one has to end without a
    // pick, and the current song a stays although the queue no longer lists it.
    player.setPlaylist({failed, alsoFailed});
    run(player.playNext());
    EXPECT_EQ(player.currentTrack()->path, "a") << "nothing in the queue has sound: the player stays";
}

TEST_F(PlayerTest, APausedSkipMovesWithoutPlaying) {
    player.setPlaylist({song("a"), song("b")});
    run(player.playTrack(song("a")));
    run(player.togglePlayPause());
    ASSERT_FALSE(player.isPlaying());
    // Counted after a has started, so that any further play could only come from the skip.
    const int plays = engine->plays;
    run(player.playNext());
    EXPECT_EQ(player.currentTrack()->path, "b");
    EXPECT_FALSE(player.isPlaying());
    // The paused skip still selects b, but the engine must not be asked to play it.
    EXPECT_EQ(engine->plays, plays);
}

TEST_F(PlayerTest, ShuffledSkipsNeverLandOnTheCurrentSongAndTheEndKeepsTheOrder) {
    player.setPlaylist({song("a"), song("b"), song("c"), song("d")});
    run(player.playTrack(song("b")));
    player.toggleShuffle();
    // A pick among all four songs would hit the current one once in four on average. Twenty such
    // picks missing it by luck has a chance of about 0.3 percent, so a pass means that it is
    // excluded. Odd rounds skip forward and even ones back.
    for (int i = 0; i < 20; ++i) {
        const int before = player.currentIndex();
        run(i % 2 ? player.playNext() : player.playPrevious());
        EXPECT_NE(player.currentIndex(), before);
    }
    // The end of a song goes to the next in the queue, shuffle or not (repeat all: the last wraps).
    player.toggleRepeatMode();
    // The mode goes from none to single to all, so two toggles are needed.
    player.toggleRepeatMode();
    const int before = player.currentIndex();
    engine->finishTrack();
    // finishTrack returns no task to wait for. Running an empty one gives the work it started a
    // turn.
    run([]() -> QCoro::Task<> { co_return; }());
    // The modulo covers the wrap: from index 3 the next is (3 + 1) % 4 = 0.
    EXPECT_EQ(player.currentIndex(), (before + 1) % 4);
}

TEST_F(PlayerTest, TheEndOfASongFollowsTheRepeatMode) {
    // A row gives the mode as a number of toggles, the index that starts, then the index, flag and
    // restart expected after the end. {1, 2, 2, true, true} is repeat single: c ends at index 2,
    // stays there, keeps playing and is sought back to 0.
    struct Case { int toggles; int startAt; int endIndex; bool playing; bool restarted; };
    // none: the next song, and a pause after the last; single: the same song again; all: wraps.
    for (const Case c : {Case{0, 0, 1, true, false}, Case{0, 2, 2, false, false}, Case{1, 2, 2, true, true},
                         Case{2, 2, 0, true, false}}) {
        test::ScriptedAudioEngine *e = new test::ScriptedAudioEngine;
        BackgroundMusicService p{std::unique_ptr<AudioEngine>(e)};
        for (int i = 0; i < c.toggles; ++i) p.toggleRepeatMode();
        p.setPlaylist({song("a"), song("b"), song("c")});
        run(p.playTrack(p.playlist()[c.startAt]));
        // Drops any seek recorded up to now, so that only one caused by the song's end counts.
        e->lastSeek.reset();
        e->finishTrack();
        run([]() -> QCoro::Task<> { co_return; }());
        EXPECT_EQ(p.currentIndex(), c.endIndex) << c.toggles << "/" << c.startAt;
        EXPECT_EQ(p.isPlaying(), c.playing) << c.toggles << "/" << c.startAt;
        // An empty optional means no seek at all, which differs from one holding 0; comparing
        // whole optionals keeps the two apart.
        EXPECT_EQ(e->lastSeek == std::optional<std::chrono::microseconds>(0ms), c.restarted) << c.toggles;
    }
}

TEST_F(PlayerTest, PositionReportsAreThrottled) {
    run(player.playTrack(song("a")));
    engine->reportPosition(100ms);
    EXPECT_EQ(player.positionMs(), 100);
    // The clock has not moved since the first report and 150 ms further on is no jump, so this
    // report is dropped.
    engine->reportPosition(250ms);
    EXPECT_EQ(player.positionMs(), 100) << "within 200 ms and no jump";
    clock->advance(200ms);
    engine->reportPosition(300ms);
    EXPECT_EQ(player.positionMs(), 300);
    // There is no clock step before this one: 40 s lies far enough from 300 ms to get past the
    // throttle by itself.
    engine->reportPosition(40s);
    EXPECT_EQ(player.positionMs(), 40'000) << "a jump shows at once";
}

TEST_F(PlayerTest, SeekVolumeAndStopAndClear) {
    player.seek(12s);
    EXPECT_EQ(engine->lastSeek, std::chrono::microseconds(12s));
    // Volume is clamped to the range 0 to 1: 1.7 becomes 1.0, and -0.2 becomes 0.0 on the engine
    // too.
    player.setVolume(1.7);
    EXPECT_EQ(player.volume(), 1.0);
    player.setVolume(-0.2);
    EXPECT_EQ(engine->level, 0.0);

    engine->loadTime = 500ms;
    auto loading = player.playTrack(song("a"));
    // The clear overtakes a load that is still running. That load's task has to end as well, and
    // its late result must not bring the track, the length or a flag back.
    run(player.stopAndClear());
    run(std::move(loading));
    EXPECT_FALSE(player.currentTrack());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isLoading());
    EXPECT_TRUE(player.playlist().isEmpty());
    EXPECT_EQ(player.durationMs(), 0);
}

TEST_F(PlayerTest, QuickSkipsDuringALoadLoadOnlyTheLastOne) {
    player.setPlaylist({song("a"), song("b"), song("c"), song("d")});
    engine->loadTime = 500ms;
    // The queue's own addresses are looked up ahead; this one is new, so it loads.
    auto first = player.playTrack(song("a", "https://cdn.test/fresh-a"));
    // The skips come 0, 50 and 100 ms into the 500 ms load and move the target from b to c to d.
    // Each counts from the song last chosen, not from the one loading; counted from a, all three
    // would land on b.
    auto skip1 = player.playNext();
    clock->advance(50ms);
    auto skip2 = player.playNext();
    clock->advance(50ms);
    auto skip3 = player.playNext();
    // The tasks are run out newest first. The overtaken ones must end too, without handing b or c
    // to the engine.
    run(std::move(skip3));
    run(std::move(skip2));
    run(std::move(skip1));
    run(std::move(first));
    QStringList loaded;
    for (const QUrl &u : engine->sources) loaded << u.toString();
    EXPECT_EQ(loaded, (QStringList{"https://cdn.test/fresh-a", "https://cdn.test/d"}));
    EXPECT_EQ(player.currentTrack()->path, "d");
    EXPECT_FALSE(player.isLoading());

    // Going back during a load folds the same way.
    auto next = player.playNext();
    // The skip before this wraps from d to a and starts loading at once, as nothing else loads.
    // The two steps back go from a to d and then to c, and only c is loaded.
    auto back1 = player.playPrevious();
    auto back2 = player.playPrevious();
    run(std::move(back2));
    run(std::move(back1));
    run(std::move(next));
    EXPECT_EQ(player.currentTrack()->path, "c");
    EXPECT_EQ(engine->sources.last().toString(), "https://cdn.test/c");
    EXPECT_EQ(engine->sources.size(), 4) << "a, d, then the skip begun with no load running, then c";
}

TEST_F(PlayerTest, LoadThenSeekSeeksOnceTheNewTrackIsReady) {
    struct Case { const char *name; QString loads; std::chrono::microseconds at; bool fails; bool seeks; };
    // A target of 0 needs no seek, since a fresh load starts there. In the third row the command
    // loads b, so the 30 s meant for a must not be applied. In the last a never gets ready, so the
    // wait has to run out.
    for (const Case &c : {Case{"ready", "a", 30s, false, true}, Case{"at the start", "a", 0us, false, false},
                          Case{"another song", "b", 30s, false, false}, Case{"never ready", "a", 30s, true, false}}) {
        auto *e = new test::ScriptedAudioEngine;
        e->loadTime = 100ms;
        if (c.fails) e->failing << "https://cdn.test/a";
        BackgroundMusicService p{std::unique_ptr<AudioEngine>(e)};
        const auto started = clock->now();
        // The callback starts the load and returns its task, so any command can be used. Its
        // captures are references, which hold because run() ends before p goes away.
        run(p.loadThenSeek(song("a"), c.at, [&] { return p.playTrack(song(c.loads)); }));
        EXPECT_EQ(e->lastSeek == std::optional<std::chrono::microseconds>(c.at), c.seeks) << c.name;
        if (c.fails)
            EXPECT_GE(clock->now().micros() - started.micros(), 8'000'000) << "gives up after 8 s";
    }
}

// A player with a spare: the next song is loaded on it while this one plays.
class SparePlayerTest : public PlayerTest {
protected:
    // The factory adds each engine the service asks for, so an empty list means that no spare was
    // made. The service owns the engines, and these pointers are valid only while it lives. The
    // list is declared before the player because the factory writes to it.
    QList<test::ScriptedAudioEngine *> spares;
    // The base fixture's engine belongs to its own player; this one is the first engine of
    // `spared`, and becomes the spare after a swap.
    test::ScriptedAudioEngine *mainEngine = new test::ScriptedAudioEngine;
    BackgroundMusicService spared{std::unique_ptr<AudioEngine>(mainEngine), nullptr, nullptr, [this] {
                                      auto *e = new test::ScriptedAudioEngine;
                                      spares << e;
                                      return std::unique_ptr<AudioEngine>(e);
                                  }};
    // Preparing the spare goes on after the command's task has ended, and no task for it is
    // returned. An empty task gives that work a turn.
    void settle() { run([]() -> QCoro::Task<> { co_return; }()); }
};

TEST_F(SparePlayerTest, TheNextSongIsReadyOnTheSpareAndTheSkipSwapsToIt) {
    spared.setPlaylist({song("a"), song("b"), song("c")});
    run(spared.playTrack(song("a")));
    settle();
    ASSERT_EQ(spares.size(), 1);
    test::ScriptedAudioEngine *spare = spares[0];
    ASSERT_EQ(spare->sources.size(), 1);
    EXPECT_EQ(spare->sources[0].toString(), "https://cdn.test/b");
    EXPECT_EQ(spare->plays, 0) << "the spare stays silent while it is the spare";

    // On a skip the two engines trade places. The old one should get exactly one more source, c as
    // the next song; a reload of b would make it two.
    const int mainSources = int(mainEngine->sources.size());
    run(spared.playNext());
    settle();
    EXPECT_EQ(spared.currentTrack()->path, "b");
    EXPECT_FALSE(mainEngine->playing()) << "the old song stops";
    EXPECT_TRUE(spare->playing());
    EXPECT_TRUE(spared.isPlaying());
    EXPECT_FALSE(spared.isLoading());
    ASSERT_EQ(mainEngine->sources.size(), mainSources + 1) << "no reload of b; the former main player now holds c";
    EXPECT_EQ(mainEngine->sources.last().toString(), "https://cdn.test/c");

    // Only the player being heard drives the flags.
    mainEngine->finishTrack();
    // The main engine is the spare by now. If the end it reports were heard, the player would move
    // on to c.
    settle();
    EXPECT_EQ(spared.currentTrack()->path, "b");
    EXPECT_TRUE(spared.isPlaying());
    // The same kind of report from the engine being heard does count, so the flag goes off.
    spare->pause();
    EXPECT_FALSE(spared.isPlaying());
}

TEST_F(SparePlayerTest, ClearingStopsTheSpareAndForgetsItsSong) {
    spared.setPlaylist({song("a"), song("b")});
    run(spared.playTrack(song("a")));
    settle();
    ASSERT_EQ(spares.size(), 1);
    // Without a loaded spare the checks after the clear would pass for no reason, so this has to
    // hold first.
    ASSERT_EQ(spares[0]->state(), AudioEngine::State::Ready) << "b waits on the spare";
    run(spared.stopAndClear());
    EXPECT_EQ(spares[0]->state(), AudioEngine::State::Idle);
    EXPECT_FALSE(spares[0]->playing());

    // A new queue whose next song has b's address is loaded afresh, not taken from the spare.
    MusicTrack x = song("x"), other = song("b");
    // This track has b's path and address and differs in name only, so a spare matched by address
    // alone would look right for it.
    other.name = QStringLiteral("another b");
    spared.setPlaylist({x, other});
    // Counted over both engines, as it does not matter which one loads what. Loading x adds one; a
    // total above before + 1 therefore shows that the other track was loaded too.
    const int before = int(spares[0]->sources.size()) + int(mainEngine->sources.size());
    run(spared.playTrack(x));
    settle();
    EXPECT_GT(int(spares[0]->sources.size()) + int(mainEngine->sources.size()), before + 1) << "b loaded again for the new queue";
}

TEST_F(SparePlayerTest, TheSwappedInPlayerPlaysAtTheChosenVolume) {
    // Mute after the spare was made, and a lowered level before it was.
    for (const bool muteLate : {true, false}) {
        // The engines of the round before went with that round's player, so the old pointers are
        // dropped before the factory adds new ones.
        spares.clear();
        test::ScriptedAudioEngine *e = new test::ScriptedAudioEngine;
        BackgroundMusicService p{std::unique_ptr<AudioEngine>(e), nullptr, nullptr, [this] {
                                     auto *s = new test::ScriptedAudioEngine;
                                     spares << s;
                                     return std::unique_ptr<AudioEngine>(s);
                                 }};
        // Set before the first play and so before the spare exists: an engine made later has to be
        // given the level already chosen.
        if (!muteLate) p.setVolume(0.3);
        p.setPlaylist({song("a"), song("b"), song("c")});
        run(p.playTrack(song("a")));
        settle();
        // The spare already holds b here, so a level that went only to the engine being heard
        // would let b start at full volume after a mute.
        if (muteLate) p.setVolume(0.0);
        ASSERT_EQ(spares.size(), 1);
        run(p.playNext());
        settle();
        ASSERT_TRUE(spares[0]->playing()) << muteLate;
        EXPECT_DOUBLE_EQ(spares[0]->level, muteLate ? 0.0 : 0.3) << "muteLate " << muteLate;
        // And back: the first player takes over again on the next skip.
        p.setVolume(0.6);
        // The first engine holds c as the spare when the level changes to 0.6, so it must have
        // that level and not its earlier one when it takes over.
        run(p.playNext());
        settle();
        ASSERT_TRUE(e->playing());
        EXPECT_DOUBLE_EQ(e->level, 0.6);
    }
}

TEST_F(SparePlayerTest, NothingIsPreparedForARepeatedOrShuffledQueue) {
    spared.toggleRepeatMode();
    spared.toggleRepeatMode();  // all: the last song's next is the first
    spared.setPlaylist({song("a"), song("b")});
    // b is the last of the two songs, so it has a next one only because the queue repeats: index 1
    // leads to 0, which is a.
    run(spared.playTrack(song("b")));
    settle();
    ASSERT_EQ(spares.size(), 1);
    EXPECT_EQ(spares[0]->sources.last().toString(), "https://cdn.test/a") << "the end wraps to the first";


    // A repeated song needs no next one; a shuffled skip may go anywhere.
    for (const bool shuffled : {false, true}) {
        spares.clear();
        BackgroundMusicService p{std::make_unique<test::ScriptedAudioEngine>(), nullptr, nullptr, [this] {
                                     auto *s = new test::ScriptedAudioEngine;
                                     spares << s;
                                     return std::unique_ptr<AudioEngine>(s);
                                 }};
        if (shuffled) p.toggleShuffle();
        else p.toggleRepeatMode();
        // Makes sure that each round has a single reason to prepare nothing: shuffle with repeat
        // off, or repeat single with shuffle off.
        ASSERT_EQ(p.repeatMode(), shuffled ? BackgroundMusicService::RepeatMode::None : BackgroundMusicService::RepeatMode::Single);
        p.setPlaylist({song("a"), song("b")});
        run(p.playTrack(song("a")));
        settle();
        // The factory is not even called, so no engine is made that would sit unused.
        EXPECT_TRUE(spares.isEmpty()) << "shuffled " << shuffled;
    }
}

TEST_F(SparePlayerTest, ANewQueueOrAFailedPreloadFallsBackToALoad) {
    spared.setPlaylist({song("a"), song("b")});
    run(spared.playTrack(song("a")));
    settle();
    spared.setPlaylist({song("a"), song("b")});  // the same songs, but the spare is forgotten
    run(spared.playNext());
    settle();
    EXPECT_EQ(spared.currentTrack()->path, "b");
    // b followed a in the old queue as well and was loaded on the spare. Only a forgotten spare
    // makes the main engine load it.
    EXPECT_EQ(mainEngine->sources.last().toString(), "https://cdn.test/b") << "loaded on the main player";
    EXPECT_TRUE(mainEngine->playing());

    // This empties the list only; `spared` still owns its engine. After it, spares[0] means the
    // spare of p.
    spares.clear();
    test::ScriptedAudioEngine *e = new test::ScriptedAudioEngine;
    BackgroundMusicService p{std::unique_ptr<AudioEngine>(e), nullptr, nullptr, [this] {
                                 auto *s = new test::ScriptedAudioEngine;
                                 // Only the spare refuses this address and the main engine accepts
                                 // it, so the song plays unless the failed preload is held against
                                 // it.
                                 s->failing << "https://cdn.test/bad";
                                 spares << s;
                                 return std::unique_ptr<AudioEngine>(s);
                             }};
    p.setPlaylist({song("a"), song("bad"), song("c")});
    run(p.playTrack(song("a")));
    settle();
    run(p.playNext());
    settle();
    // The skip must not pass over the song to c: a failed preload does not count as a failed song.
    EXPECT_EQ(p.currentTrack()->path, "bad");
    EXPECT_EQ(e->sources.last().toString(), "https://cdn.test/bad") << "tried on the main player";
    EXPECT_EQ(spares[0]->plays, 0);
}

TEST_F(SparePlayerTest, LoadThenSeekSeeksTheSwappedInPlayer) {
    spared.setPlaylist({song("a"), song("b")});
    run(spared.playTrack(song("a")));
    settle();
    ASSERT_EQ(spares.size(), 1);
    // playNext changes the engine being heard while loadThenSeek is at work. The seek has to go to
    // the engine in use after the swap; the one in use at the call still belongs to a.
    run(spared.loadThenSeek(song("b"), 20s, [&] { return spared.playNext(); }));
    EXPECT_EQ(spares[0]->lastSeek, std::optional<std::chrono::microseconds>(20s));
}

// The QtMultimedia engine over a real file made by ffmpeg.
TEST(MediaPlayerAudioEngineTest, LoadsARealFileAndRefusesABrokenOne) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.mp3"));
    // ffmpeg makes a 2 s tone; -y lets it overwrite without asking, as a question would hang the
    // test. An exit code other than 0 ends the test here.
    ASSERT_EQ(QProcess::execute(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", tone}), 0);
    const QString broken = dir.filePath(QStringLiteral("broken.mp3"));
    {
        // The inner scope closes the file, so its bytes are written out before the engine opens
        // it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not audio");
    }

    MediaPlayerAudioEngine engine;
    const std::optional<std::chrono::microseconds> length = test::runTask(engine.setSource(QUrl::fromLocalFile(tone)));
    ASSERT_TRUE(length);
    // The count is in microseconds, so it is divided by 1e6. MP3 sound is stored in whole frames,
    // so the length is only near 2 s and gets 0.2 s of room.
    EXPECT_NEAR(double(length->count()) / 1e6, 2.0, 0.2);
    EXPECT_EQ(engine.state(), AudioEngine::State::Ready);
    // The same engine loads the broken file after a good one, so the state left by the first load
    // must not hide the failure. The error leaves the task as an exception.
    EXPECT_THROW(test::runTask(engine.setSource(QUrl::fromLocalFile(broken))), AudioEngine::LoadError);
}

// A person's own server shows a certificate that only the app trusts (the one kept at sign-in);
// the player's own HTTP stack knows nothing of it, and still the song loads. Play is asked for
// while the body is still on its way, as the player service does, and the song plays once here.
TEST(MediaPlayerAudioEngineTest, PlaysASongFromAServerWhoseCertificateWasKept) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.mp3"));
    ASSERT_EQ(QProcess::execute(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", tone}), 0);
    QFile file(tone);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const test::PinTestCertificate made = test::makePinTestCertificate(dir.path(), QStringLiteral("server"));
    test::PinTestTlsServer server(made);
    server.serve(file.readAll(), "audio/mpeg");
    // The default TLS configuration belongs to the whole process. It is saved before the
    // certificate is kept and put back below, so that later tests start from the old one.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    ASSERT_TRUE(platform::net::ServerTrust().keep(server.origin(), made.certificate));

    MediaPlayerAudioEngine engine;
    // Filled from two places: the result of setSource, which may be empty, and the durationChanged
    // signal, which can come later.
    std::optional<std::chrono::microseconds> length;
    std::chrono::microseconds position{0};
    QObject::connect(&engine, &AudioEngine::durationChanged, [&](std::optional<std::chrono::microseconds> d) { length = d; });
    QObject::connect(&engine, &AudioEngine::positionChanged, [&](std::chrono::microseconds at) { position = at; });
    // The call starts the load and returns at its first wait. The task is kept so that play()
    // below reaches an engine that is still loading.
    auto loading = engine.setSource(QUrl(server.origin().toString() + QStringLiteral("/v0/b/songs/o/take.mp3")));
    engine.play();
    EXPECT_NO_THROW(length = test::runTask(std::move(loading)));
    EXPECT_EQ(engine.state(), AudioEngine::State::Ready);
    // Over HTTP the player may learn the length a moment after it has loaded.
    test::waitUntil([&] { return length.has_value() && position > std::chrono::milliseconds(500); });
    // Put back before the ASSERT below, which would leave the test early if it failed.
    QSslConfiguration::setDefaultConfiguration(before);
    // Open connections were accepted under the configuration just replaced; clearing them makes
    // later requests connect anew.
    platform::net::Network::manager().clearConnectionCache();
    ASSERT_TRUE(length);
    EXPECT_NEAR(double(length->count()) / 1e6, 2.0, 0.2);
    // A position past 500 ms shows that the song really runs, which the Ready state alone does
    // not.
    EXPECT_GT(position, std::chrono::milliseconds(500)) << "the song never played on";
}

} // namespace
} // namespace qh
