/*
 * Drives Music::execute with JSON arguments against an in-memory player and checks both the JSON
 * that comes back and the calls the player received. A test sets fields on the player, sends
 * actions through the fixture's run(), then compares the answer with the log, the queue and the
 * position. The player lives for one test, so consecutive run() calls build on each other's state,
 * and the log is cleared where only the next action's calls matter. The rules for which addresses
 * count as own audio are passed in with each call.
 */
#include <gtest/gtest.h>

#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/media/device_music_control.h"

using namespace qh;
using test::runTask;
using Music = DeviceMusicControl;

namespace {

// The spaces around title and artist let the status test see them trimmed to "Title m1" and "Ann";
// name has none and is the fallback for a blank title. A status other than completed keeps the
// song out of the playable library.
Music::Track song(const QString &id, const QString &status = "completed") {
    Music::Track t;
    t.musicId = id;
    t.name = "Song " + id;
    t.title = " Title " + id + " ";
    t.artist = " Ann ";
    t.url = "https://quarnhold.example/audio/" + id + ".mp3";
    t.path = t.url;
    t.status = status;
    return t;
}

// An in-memory player: a queue with an index, modes, a position and a log of what it was told.
class FakePlayer : public Music::Player {
public:
    std::optional<Music::Track> loaded;
    bool playing = false;
    bool shuffled = false;
    Music::Repeat repeatMode = Music::Repeat::none;
    qint64 position = 0;
    std::optional<qint64> duration;
    QList<Music::Track> queued;
    int index = 0;
    bool idle = true;
    // What the library gives at once, without a fetch. The tests fill only this list and leave
    // listed empty, so a song missing here is not found by a fetch either.
    QList<Music::Track> snapshot;
    QList<Music::Track> listed;
    // Holds one force flag per listUserMusic call, so a test can check both how many fetches were
    // made and in which order.
    QList<bool> listForced;
    QStringList log;
    int opened = 0;

    std::optional<Music::Track> current() const override { return loaded; }
    bool isPlaying() const override { return playing; }
    bool shuffle() const override { return shuffled; }
    Music::Repeat repeat() const override { return repeatMode; }
    qint64 positionMs() const override { return position; }
    std::optional<qint64> durationMs() const override { return duration; }
    QList<Music::Track> queue() const override { return queued; }
    bool isIdle() const override { return idle; }

    QCoro::Task<> play() override {
        log << "play";
        playing = true;
        co_return;
    }
    QCoro::Task<> setPlaying(bool on) override {
        // The bool is formatted as a number, so the log reads "setPlaying 1" or "setPlaying 0".
        log << QString("setPlaying %1").arg(on);
        playing = on;
        co_return;
    }
    QCoro::Task<> togglePlayPause() override {
        log << "toggle";
        playing = !playing;
        co_return;
    }
    QCoro::Task<> playNext() override {
        // Next and previous leave index and loaded as they are; a test can check only that the
        // call arrived.
        log << "next";
        co_return;
    }
    QCoro::Task<> playPrevious() override {
        log << "previous";
        co_return;
    }
    QCoro::Task<> seek(qint64 ms) override {
        log << QString("seek %1").arg(ms);
        position = ms;
        co_return;
    }
    // Resets the position to 0, so a start position has to be applied after this call. An index
    // outside the list loads a default Track through value(), which shows up as a wrong trackId
    // instead of a crash.
    QCoro::Task<> setPlaylist(QList<Music::Track> q, int i) override {
        log << QString("setPlaylist %1 at %2").arg(q.size()).arg(i);
        queued = q;
        index = i;
        loaded = q.value(i);
        idle = false;
        playing = true;
        position = 0;
        co_return;
    }
    QCoro::Task<> playTrack(Music::Track t) override {
        log << "playTrack";
        loaded = t;
        co_return;
    }
    // The loader runs before the seek, because setPlaylist would put the position back to 0. The
    // seek is skipped for position 0, and also when the loader left another song loaded than the
    // one asked for.
    QCoro::Task<> loadThenSeek(Music::Track t, qint64 ms, std::function<QCoro::Task<>()> loader) override {
        log << QString("loadThenSeek %1").arg(ms);
        co_await loader();
        if (ms > 0 && loaded && Music::idOf(*loaded) == Music::idOf(t)) co_await seek(ms);
    }
    QCoro::Task<> toggleShuffle() override {
        log << "toggleShuffle";
        shuffled = !shuffled;
        co_return;
    }
    QCoro::Task<> toggleRepeatMode() override {
        log << "toggleRepeat";
        // Cycles none, single, all and back to none. This is the only way to change the mode, so
        // reaching a wanted one takes zero to two calls.
        repeatMode = repeatMode == Music::Repeat::none ? Music::Repeat::single
                     : repeatMode == Music::Repeat::single ? Music::Repeat::all
                                                          : Music::Repeat::none;
        co_return;
    }
    QList<Music::Track> mergedLibrarySnapshot() const override { return snapshot; }
    QCoro::Task<QList<Music::Track>> listUserMusic(int limit, bool force) override {
        // Checked inside the fake, so every test that reaches a library fetch checks the limit as
        // well.
        EXPECT_EQ(limit, 100);
        listForced << force;
        co_return listed;
    }
    // Counted apart from the log, so the expected call lists need not mention it.
    void openNowPlaying() override { ++opened; }
};

Music::Addresses addresses() {
    Music::Addresses a;
    // A plain prefix match on one bucket path: another host under storage.test does not pass it.
    a.isOurStorage = [](const QString &url) { return url.startsWith("https://files.storage.test/v0/b/bucket/o/"); };
    a.apiDomain = "storage.test";
    a.webDomains = {"quarnhold.example", "api.quarnhold.example"};
    return a;
}

class DeviceMusicControlTest : public ::testing::Test {
protected:
    FakePlayer player;
    // Runs the coroutine to its end before returning. The player is passed by reference and keeps
    // what the action did, and an exception from execute reaches the caller, as EXPECT_THROW
    // needs.
    Json run(const Json &arguments) { return runTask(Music::execute(arguments, player, addresses())); }
    // Puts a song in the player without a log entry. Clearing idle belongs to it, as setPlaylist
    // does the same.
    void load(const Music::Track &t) {
        player.loaded = t;
        player.idle = false;
    }
};

TEST_F(DeviceMusicControlTest, StateOfThePlayer) {
    // The action is trimmed and lowercased, and the answer carries the cleaned word. With no song
    // loaded the track keys are absent rather than null, which the comparison of the whole object
    // checks.
    EXPECT_EQ(run(Json{{"action", " STATUS "}}),
              (Json{{"ok", true}, {"action", "status"}, {"isPlaying", false}, {"shuffle", false}, {"repeat", "none"}}));
    Music::Track t = song("m1");
    t.artworkUrl = " https://x/art.png ";
    load(t);
    player.position = 1500;
    player.duration = 90000;
    player.playing = true;
    // Comparing the dumped text also fixes the order of the keys, and shows title, artist and
    // artwork address trimmed.
    EXPECT_EQ(dumpJson(run(Json{{"action", "status"}})),
              R"({"ok":true,"action":"status","isPlaying":true,"shuffle":false,"repeat":"none","trackId":"m1",)"
              R"("title":"Title m1","artist":"Ann","artworkUrl":"https://x/art.png","positionMs":1500,"durationMs":90000})");
    // Each missing value has its own rule: a blank title falls back to name, an empty musicId to
    // globalMusicId, while a missing artist or duration leaves its key out.
    t.title = "  ";
    t.artist.reset();
    t.musicId.clear();
    t.globalMusicId = "g1";
    load(t);
    player.duration.reset();
    const Json state = run(Json{{"action", "status"}});
    EXPECT_EQ(state["title"], "Song m1");
    EXPECT_EQ(state["trackId"], "g1");
    EXPECT_FALSE(state.contains("artist") || state.contains("durationMs"));
}

TEST_F(DeviceMusicControlTest, SimpleActions) {
    load(song("m1"));
    EXPECT_EQ(run(Json{{"action", "previous"}})["action"], "prev");
    EXPECT_EQ(run(Json{{"action", "next"}})["ok"], true);
    EXPECT_EQ(run(Json{{"action", "pause"}})["isPlaying"], false);
    EXPECT_EQ(run(Json{{"action", "resume"}})["isPlaying"], true);
    // Resume left the player playing, so this toggle pauses it.
    EXPECT_EQ(run(Json{{"action", "toggle"}})["isPlaying"], false);
    EXPECT_EQ(player.log, QStringList({"previous", "next", "setPlaying 0", "setPlaying 1", "toggle"}));
    EXPECT_EQ(player.opened, 3);  // prev, next, resume; not a toggle that paused
    EXPECT_EQ(run(Json{{"action", "dance"}}),
              (Json{{"ok", false},
                    {"error", "Unknown music action \"dance\". Use play, pause, resume, toggle, next, prev, seek, mode or status."}}));
    // A value of the wrong JSON type throws, whereas an unknown word is answered with ok false.
    EXPECT_THROW(run(Json{{"action", 3}}), std::invalid_argument);
    EXPECT_THROW(run(Json{{"action", "play"}, {"trackId", 7}}), std::invalid_argument);
}

TEST_F(DeviceMusicControlTest, SeekNeedsASongAndAPosition) {
    EXPECT_EQ(run(Json{{"action", "seek"}, {"positionMs", 10}})["ok"], false);  // nothing loaded
    load(song("m1"));
    EXPECT_EQ(run(Json{{"action", "seek"}})["ok"], false);
    EXPECT_EQ(run(Json{{"action", "seek"}, {"positionMs", -1}})["ok"], false);
    // All three refusals come before the player is touched.
    EXPECT_TRUE(player.log.isEmpty());
    // The fraction is cut off, not rounded: 2500.9 becomes 2500.
    EXPECT_EQ(run(Json{{"action", "seek"}, {"positionMs", 2500.9}})["positionMs"], 2500);
    const Json wrong = run(Json{{"action", "seek"}, {"positionMs", "soon"}});
    EXPECT_EQ(wrong["ok"], false);
    EXPECT_EQ(wrong["action"], "seek") << "the seek's own answer, marked not done";
    EXPECT_EQ(wrong["positionMs"], 2500) << "the player did not move";
    EXPECT_EQ(wrong["error"], "positionMs must be a number of milliseconds");
}

TEST_F(DeviceMusicControlTest, Modes) {
    // steps is the number of toggleRepeat calls expected on the way from one mode to the other.
    struct Case { Music::Repeat from; const char *wanted; int steps; Music::Repeat to; };
    // From none, "all" takes two steps by way of single; from all, "single" takes two by way of
    // none. An unknown word such as "loop" leaves the mode alone.
    const Case cases[] = {
        {Music::Repeat::none, "all", 2, Music::Repeat::all},
        {Music::Repeat::all, "single", 2, Music::Repeat::single},
        {Music::Repeat::single, "single", 0, Music::Repeat::single},
        {Music::Repeat::none, "loop", 0, Music::Repeat::none},
    };
    for (const Case &c : cases) {
        player.log.clear();
        player.repeatMode = c.from;
        run(Json{{"action", "mode"}, {"repeat", c.wanted}});
        EXPECT_EQ(player.log.count("toggleRepeat"), c.steps) << c.wanted;
        EXPECT_EQ(player.repeatMode, c.to);
    }
    run(Json{{"action", "mode"}, {"shuffle", true}});
    // The second request finds shuffle already on; toggling again would turn it off.
    run(Json{{"action", "mode"}, {"shuffle", true}});
    EXPECT_EQ(player.log.count("toggleShuffle"), 1);
    run(Json{{"action", "mode"}, {"shuffle", "false"}});  // not a bool: ignored
    EXPECT_TRUE(player.shuffled);
}

TEST_F(DeviceMusicControlTest, PlayResumesOrSeeksTheLoadedSong) {
    EXPECT_EQ(json::text(run(Json{{"action", "play"}}), "error"),
              "Nothing is loaded to play. Name a track from the library (trackId) to start one.");
    load(song("m1"));
    // Without a trackId the position is ignored, so no seek appears in the log. Shuffle is set
    // before playback starts.
    const Json resumed = run(Json{{"action", "play"}, {"shuffle", true}, {"positionMs", 999}});
    EXPECT_EQ(player.log, QStringList({"toggleShuffle", "play"}));
    EXPECT_EQ(resumed["shuffle"], true);

    player.log.clear();
    // Naming the loaded song together with a position seeks in place and keeps the queue.
    run(Json{{"action", "play"}, {"trackId", "m1"}, {"positionMs", 4000}});
    EXPECT_EQ(player.log, QStringList({"seek 4000", "setPlaying 1"}));

    // Without a position the same song is loaded again from the start with a new queue.
    player.log.clear();
    player.snapshot = {song("m0"), song("m1")};
    // The spelling track_id is accepted too. The song is second of two in the snapshot, hence
    // "setPlaylist 2 at 1".
    run(Json{{"action", "play"}, {"track_id", "m1"}});
    EXPECT_EQ(player.log, QStringList({"loadThenSeek 0", "setPlaylist 2 at 1"}));
}

TEST_F(DeviceMusicControlTest, PlayBuildsTheQueue) {
    for (int i = 0; i < 300; ++i) player.snapshot << song(QString("s%1").arg(i));
    player.snapshot << song("busy", "generating");
    Json ids = Json::array();
    for (int i = 0; i < 300; ++i) ids.push_back(toStd(QString("s%1").arg(i % 150)));  // repeats
    const Json state = run(Json{{"action", "play"}, {"trackId", "s299"}, {"ids", ids}, {"positionMs", 1200}});
    EXPECT_EQ(state["trackId"], "s299");
    // The first 200 ids are s0 to s149 and then s0 to s49 again, which leaves 150 distinct. s299
    // is not among them and is put in front, giving 151 with the start index at 0.
    EXPECT_EQ(player.queued.size(), 151);  // 150 distinct ids of the first 200, the chosen song first
    EXPECT_EQ(Music::idOf(player.queued.first()), "s299");
    EXPECT_EQ(player.index, 0);
    // Still 1200 after the new queue, because the seek follows setPlaylist.
    EXPECT_EQ(player.position, 1200);
    EXPECT_EQ(player.opened, 1);

    // Without ids the whole library (ready songs only) is the queue, from the chosen song.
    run(Json{{"action", "play"}, {"trackId", "s5"}});
    // The snapshot holds 301 songs; the one still generating is left out, and naming it below gets
    // the same answer as an unknown song.
    EXPECT_EQ(player.queued.size(), 300);
    EXPECT_EQ(player.index, 5);
    EXPECT_EQ(json::text(run(Json{{"action", "play"}, {"trackId", "busy"}}), "error"),
              "That track is not in this computer's library yet. It may still be syncing — try again shortly.");
}

TEST_F(DeviceMusicControlTest, ASongOutsideTheLibraryMustBeOurOwnAudio) {
    // The song is in no library list, but its address is on a listed web domain, so it plays as a
    // queue of one. The blank title turns into the name "Untitled".
    const Json ours = run(Json{{"action", "play"}, {"trackId", "new1"}, {"url", "https://api.quarnhold.example/a.mp3"}, {"title", " "}});
    EXPECT_EQ(ours["ok"], true);
    EXPECT_EQ(player.loaded->name, "Untitled");
    EXPECT_EQ(player.loaded->musicId, "new1");
    EXPECT_EQ(player.queued.size(), 1);
    EXPECT_TRUE(player.listForced.isEmpty() || player.listForced == QList<bool>{false});

    player.listForced.clear();
    // With a foreign address the library is the only way left: it is fetched normally, then once
    // with force, before the request is refused.
    const Json theirs = run(Json{{"action", "play"}, {"trackId", "new2"}, {"url", "https://evil.example/a.mp3"}});
    EXPECT_EQ(theirs, (Json{{"ok", false},
                            {"error", "That track is not in this computer's library yet. It may still be syncing — try again shortly."},
                            {"trackId", "new2"}}));
    EXPECT_EQ(player.listForced, (QList<bool>{false, true}));  // one forced refresh

    // Only https passes, without a user part, and the host must be the domain itself or a name
    // below it. So cdn.quarnhold.example passes, while notquarnhold.example merely ends in the
    // same letters and the last host merely begins with them.
    const struct { const char *url; bool ours; } urls[] = {
        {"https://quarnhold.example/a.mp3", true},
        {"https://cdn.quarnhold.example/a.mp3", true},
        {"https://notquarnhold.example/a.mp3", false},
        {"http://quarnhold.example/a.mp3", false},
        {"https://user@quarnhold.example/a.mp3", false},
        {"https://files.storage.test/v0/b/bucket/o/a.mp3", true},
        {"https://quarnhold.example.storage.test/a.mp3", false},
    };
    for (const auto &u : urls) EXPECT_EQ(Music::_isQuarnholdAudio(u.url, addresses()), u.ours) << u.url;
}

} // namespace
