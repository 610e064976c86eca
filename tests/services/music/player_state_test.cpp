// The player's saved state across restarts, and qualified plays.
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "clock_support.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "run_task.h"
#include "scripted_audio_engine.h"
#include "platform/cloud/db/cloud_map.h"
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using Repeat = BackgroundMusicService::RepeatMode;

// The url is on a host outside the storage, so it is playable as it stands. The name, path and
// music id all derive from the id, which lets a restored track be recognised.
MusicTrack savedSong(const QString &id) {
    MusicTrack t;
    t.name = id;
    t.path = "users/u/music/" + id + ".mp3";
    t.url = "https://cdn.test/" + id;
    t.musicId = id;
    t.title = "Song " + id;
    t.durationMs = 180000;
    t.isPublished = true;
    return t;
}

class PlayerStateTest : public ::testing::Test {
protected:
    PlayerStateTest() { MusicService::instance().clearCache(); }
    // The player owns the engine, and the raw pointer is kept for inspection only: it is valid
    // until that player is destroyed or replaced. All players share the same store, so a second
    // one reads what the first saved.
    std::unique_ptr<BackgroundMusicService> makePlayer() {
        engine = new test::ScriptedAudioEngine;
        return std::make_unique<BackgroundMusicService>(std::unique_ptr<AudioEngine>(engine), nullptr, &store);
    }
    void run(QCoro::Task<> task) { test::runWithClock(clock.clock, std::move(task), 10ms); }
    Json savedQueue() { return parseJson(store.getString("playlist").value_or(QString()).toUtf8()); }

    platform::ScopedManualClock clock;
    // Declared before the store, which keeps its file in this directory; destruction in reverse
    // order closes the store before the directory is removed.
    QTemporaryDir dir;
    platform::prefs::Prefs store{dir.filePath("prefs.sqlite")};
    test::ScriptedAudioEngine *engine = nullptr;
};

TEST_F(PlayerStateTest, ARestartBringsBackTheQueueTrackAndSettingsPaused) {
    {
        // The inner scope ends this player's life, leaving the store as the only link to the next
        // one.
        auto player = makePlayer();
        run(player->onInit());
        player->setPlaylist({savedSong("a"), savedSong("b"), savedSong("c")});
        run(player->playTrack(savedSong("b")));
        // The first toggle leads from no repeat to repeating a single track, the second to
        // repeating all.
        player->toggleRepeatMode();
        player->toggleRepeatMode();  // all
        player->toggleShuffle();
        // Saves are delayed, so the clock must pass the delay while the player is still alive to
        // have the last changes written.
        clock->advance(BackgroundMusicService::SaveDelay);
    }
    auto player = makePlayer();
    run(player->onInit());
    ASSERT_EQ(player->playlist().size(), 3);
    EXPECT_EQ(player->playlist()[2].title, "Song c");
    EXPECT_EQ(player->currentIndex(), 1);
    ASSERT_TRUE(player->currentTrack());
    EXPECT_EQ(player->currentTrack()->musicId, "b");
    EXPECT_TRUE(player->currentTrack()->isPublished);
    EXPECT_EQ(player->repeatMode(), Repeat::All);
    EXPECT_TRUE(player->isShuffleEnabled());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(engine->sources.isEmpty()) << "nothing is loaded until the first play";
}

TEST_F(PlayerStateTest, SavesComeOneSecondAfterTheLastChange) {
    auto player = makePlayer();
    player->setPlaylist({savedSong("a")});
    // At 1200 ms the first change is more than a second old, but the second is only 600 ms old and
    // has restarted the wait. Another 400 ms completes its full second, and the save holds both
    // songs.
    clock->advance(600ms);
    player->setPlaylist({savedSong("a"), savedSong("b")});
    clock->advance(600ms);
    EXPECT_FALSE(store.getString("playlist")) << "the first change's save was put off by the second";
    clock->advance(400ms);
    EXPECT_EQ(savedQueue().size(), 2u);
    EXPECT_EQ(savedQueue()[1]["musicId"], "b");
    EXPECT_EQ(savedQueue()[0].begin().key(), "name") << "keys in their saved order";
}

TEST_F(PlayerStateTest, AFaultySavedStateRestoresWhatCanBeRead) {
    const Json good = BackgroundMusicService::trackToJson(savedSong("a"));
    struct Case {
        const char *name;
        Json queue;
        qint64 index, repeat;
        int size, restoredIndex;
        Repeat mode;
    };
    Json fraction = good;
    fraction["durationMs"] = 12.5;
    // Each row gives the saved queue, index and repeat number, then the expected size, index and
    // mode. An index wraps by the queue length: 7 in a queue of 3 becomes 1, and -1 in a queue of
    // 2 becomes 1. Repeat numbers outside the range go to its nearest end, 7 to All and -3 to
    // None.
    const Case cases[] = {
        {"a fraction fails the whole queue", {good, good, fraction}, 0, 0, 0, 0, Repeat::None},
        {"a bare string is skipped", {good, "x", good}, 1, 7, 2, 1, Repeat::All},
        {"an index past the queue wraps into it", {good, good, good}, 7, 1, 3, 1, Repeat::Single},
        {"a negative index wraps too", {good, good}, -1, -3, 2, 1, Repeat::None},
    };
    for (const Case &c : cases) {
        store.setString("playlist", QString::fromUtf8(dumpJson(c.queue)));
        store.setInt("current_index", c.index);
        store.setInt("repeat_mode", c.repeat);
        auto player = makePlayer();
        run(player->onInit());
        EXPECT_EQ(player->playlist().size(), c.size) << c.name;
        EXPECT_EQ(player->currentIndex(), c.restoredIndex) << c.name;
        EXPECT_EQ(player->repeatMode(), c.mode) << c.name;
    }
    // The current track is stored under its own key, apart from the queue, and is checked
    // separately here.
    store.setString("current_track", "{\"name\": 5}");
    auto player = makePlayer();
    run(player->onInit());
    EXPECT_FALSE(player->currentTrack()) << "a wrong type fails the saved track";
}

TEST_F(PlayerStateTest, TheRestoredQueuesUrlsAreLookedUpFiveAtOnceThenSpacedUntilTheQueueChanges) {
    Json queue = Json::array();
    for (int i = 0; i < 8; ++i) queue.push_back(BackgroundMusicService::trackToJson(savedSong(QStringLiteral("q%1").arg(i))));
    store.setString("playlist", QString::fromUtf8(dumpJson(queue)));
    // Reads the remembered URLs only and starts no look-up itself, so polling it cannot change the
    // outcome.
    const auto known = [](int i) { return MusicService::getCachedPlayableUrl(QStringLiteral("https://cdn.test/q%1").arg(i)).has_value(); };
    auto player = makePlayer();
    run(player->onInit());
    EXPECT_TRUE(test::waitUntil([&] { return known(0) && known(4); }));
    EXPECT_FALSE(known(5)) << "the sixth waits its turn";
    // One spacing interval releases one more look-up: the song at index 5 becomes known while the
    // one at index 6 still waits.
    clock->advance(BackgroundMusicService::StartupUrlSpacing);
    EXPECT_TRUE(test::waitUntil([&] { return known(5); }));
    EXPECT_FALSE(known(6));

    // A restored song then starts without a load step.
    engine->loadTime = 300ms;
    auto playing = player->playTrack(player->playlist()[2]);
    // Checked right after the call, before the task is run to its end, because that is when a load
    // step would show.
    EXPECT_FALSE(player->isLoading());
    run(std::move(playing));

    player->setPlaylist({savedSong("x")});
    // Moving the clock and draining the events gives a leftover look-up the chance to run, so that
    // its absence means something.
    clock->advance(1s);
    test::drainEvents();
    EXPECT_FALSE(known(6)) << "a new queue stops the look-ups of the old one";
    EXPECT_FALSE(known(7));
}

class PlayerArtistTest : public test::SignedInCloudTest {
protected:
    QTemporaryDir dir;
    platform::prefs::Prefs store{dir.filePath("prefs.sqlite")};
    // Declared after the store it points to, so it is destroyed first and cannot outlive it.
    BackgroundMusicService player{std::make_unique<test::ScriptedAudioEngine>(), nullptr, &store};
    void run(QCoro::Task<> task) { test::runWithClock(clock.clock, std::move(task), 10ms); }
};

// A qualified play of a published song asks the catalogue to count a view: one request per play.
class QualifiedPlayTest : public PlayerArtistTest {
protected:
    // Must be declared before the player below, whose initialiser takes ownership of it. The
    // pointer stays usable for as long as that player lives.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService counted{std::unique_ptr<AudioEngine>(engine), nullptr, &store};
    qsizetype views() const { return server.requestsTo("POST", "/api/v1/content/music/{id}/view").size(); }
};

TEST_F(QualifiedPlayTest, APlayCountsOnceASessionAfterTenSecondsOrHalfAShortSong) {
    signIn(QStringLiteral("u1"));
    server.on("POST", "/api/v1/content/music/{id}/view").replyJson(200, {{"counted", true}});
    struct Case {
        std::optional<std::chrono::microseconds> length;
        std::chrono::seconds notYet, counted;
    };
    // The threshold is ten seconds or half the length, whichever is smaller: 180 s gives 10 s and
    // 14 s gives 7 s. An unknown length also gives 10 s.
    for (const Case &c : {Case{180s, 9s, 10s}, Case{14s, 6s, 7s}, Case{std::nullopt, 9s, 10s}}) {
        // Requests accumulate over the cases, so each case counts from where the previous one
        // ended.
        const qsizetype before = views();
        MusicTrack song = savedSong("a");
        song.globalMusicId = QStringLiteral("g-a");
        engine->length = c.length;
        run(counted.playTrack(song));
        engine->seek(c.notYet);
        engine->seek(c.counted);
        ASSERT_TRUE(test::waitUntil([&] { return views() == before + 1; }));
        // Going back and passing the threshold again belongs to the same session, so it adds no
        // view. Calling playTrack again, even with the same song, opens a new one.
        engine->seek(1s);
        engine->seek(c.counted + 2s);
        run(counted.playTrack(song));
        engine->seek(c.counted);
        ASSERT_TRUE(test::waitUntil([&] { return views() >= before + 2; })) << "a new play session counts again";
        // Lets any surplus request arrive before the final count, which would otherwise miss a
        // late one.
        settle();
        EXPECT_EQ(views(), before + 2) << "neither an early position nor seeking back counts";
    }
}

TEST_F(PlayerArtistTest, ARenamedAvatarRefreshesTheCurrentTrackOnce) {
    using platform::cloud::CloudMap;
    signIn(QStringLiteral("u1"));
    // The avatar document exists before the song is played, so the name "Nova" replaces the old
    // name stored in the track.
    admin.set(QStringLiteral("avatars/av1"), CloudMap::fromJson(Json{{"name", "Nova"}}));
    run(player.onInit());
    MusicTrack t = savedSong("a");
    t.avatarId = QStringLiteral("av1");
    t.rawAvatarName = QStringLiteral("Old name");
    run(player.playTrack(t));
    settle();
    ASSERT_EQ(player.currentTrack()->avatarName(), "Nova");

    int refreshes = 0;
    // Connected after the first name has arrived, so the counter sees only what the renaming
    // causes.
    QObject::connect(&player, &BackgroundMusicService::currentTrackChanged, [&] { ++refreshes; });
    admin.set(QStringLiteral("avatars/av1"), CloudMap::fromJson(Json{{"name", "Nova Two"}}));
    settle();
    EXPECT_EQ(refreshes, 1) << "one refresh for the new name, which does not feed itself";
    EXPECT_EQ(player.currentTrack()->avatarName(), "Nova Two");
    // The key joins the avatar id, the avatar's name and the artist. With no artist stored in the
    // track, both names follow the live one, so a rename changes the key.
    EXPECT_EQ(BackgroundMusicService::artistKeyOf(*player.currentTrack()), "av1|Nova Two|Nova Two");

    // The document changes but the name does not, so a refresh here would mean that the player
    // reacts to every write of the avatar.
    admin.set(QStringLiteral("avatars/av1"), CloudMap::fromJson(Json{{"name", "Nova Two"}, {"bio", "new"}}));
    settle();
    EXPECT_EQ(refreshes, 1) << "the same name refreshes nothing";
}

} // namespace
} // namespace qh
