// Now Playing and the media keys over the executable's channel.
#include <gtest/gtest.h>

#include "../../services/music/scripted_audio_engine.h"
#include "clock_support.h"
#include "kit/player/desktop_media_session.h"
#include "platform/channels/messenger.h"
#include "platform/async/fire_and_forget.h"
#include "platform/channels/method_channel.h"
#include "run_task.h"
#include "services/music/background_music_service.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using platform::channels::Messenger;
using platform::channels::MethodChannel;
using platform::channels::MethodResult;

// Only name, path and URL are set, so title, artist, genre, style and length start out absent and
// each test adds what it needs.
MusicTrack sessionSong(const QString &path) {
    MusicTrack t;
    t.name = path;
    t.path = path;
    t.url = QStringLiteral("https://cdn.test/") + path;
    return t;
}

TEST(MediaSessionMessages, TheTrackIsAnnouncedWithItsFallbacks) {
    MusicTrack bare = sessionSong("bare.mp3");
    // With no length known, durationMs is still sent, as 0.
    QVariantMap m = DesktopMediaSession::metadataOf(bare, std::nullopt);
    EXPECT_EQ(m.value("title"), "bare.mp3");
    EXPECT_EQ(m.value("artist"), "Quarnhold");
    EXPECT_EQ(m.value("album"), "");
    // The key must be present and hold an invalid QVariant; checking the value alone would not
    // tell that from a missing key.
    EXPECT_TRUE(m.contains("artworkUrl"));
    EXPECT_FALSE(m.value("artworkUrl").isValid()) << "null, not an empty text";
    EXPECT_EQ(m.value("durationMs").toLongLong(), 0);

    MusicTrack full = bare;
    full.title = QStringLiteral("Rain");
    full.rawArtist = QStringLiteral("Kai");
    full.genre = QStringLiteral("jazz");
    full.artworkUrl = QStringLiteral("https://cdn.test/a.jpg");
    // 61,234,567 microseconds become 61,234 ms: the rest is cut off, not rounded up.
    m = DesktopMediaSession::metadataOf(full, 61'234'567us);
    EXPECT_EQ(m.value("title"), "Rain");
    EXPECT_EQ(m.value("artist"), "Kai");
    EXPECT_EQ(m.value("album"), "jazz") << "without a style, the genre";
    EXPECT_EQ(m.value("artworkUrl"), "https://cdn.test/a.jpg");
    EXPECT_EQ(m.value("durationMs").toLongLong(), 61'234);
    // The genre is still "jazz" here, so the album shows which of the two wins. With rawArtist
    // gone, rawAvatarName is next in line for the artist, before the fixed name the bare track
    // got.
    full.style = QStringLiteral("lofi");
    full.title = QString();
    full.rawArtist.reset();
    full.rawAvatarName = QStringLiteral("Nova");
    m = DesktopMediaSession::metadataOf(full, std::nullopt);
    EXPECT_EQ(m.value("title"), "bare.mp3") << "an empty title falls back to the name";
    EXPECT_EQ(m.value("album"), "lofi") << "the style before the genre";
    EXPECT_EQ(m.value("artist"), "Nova");
}

TEST(MediaSessionMessages, PlaybackStateAndAClampedPosition) {
    struct Case { bool track, playing; std::chrono::microseconds position; std::optional<std::chrono::microseconds> duration;
                  const char *state; qint64 positionMs, durationMs; };
    // 95 s into a 90 s song is sent as 90,000, and -1 s as 0. Without a duration there is nothing
    // to clamp to, so 5 s is sent as 0. 12,345,999 microseconds are cut to 12,345 ms. Without a
    // track the state is "stopped" even though playing is true, yet the position still goes out.
    const Case cases[] = {
        {true, true, 95s, 90s, "playing", 90'000, 90'000},
        {true, false, 12'345'999us, 90s, "paused", 12'345, 90'000},
        {true, true, 5s, std::nullopt, "playing", 0, 0},
        {true, true, -1s, 90s, "playing", 0, 90'000},
        {false, true, 5s, 90s, "stopped", 5'000, 90'000},
    };
    for (const Case &c : cases) {
        const QVariantMap m = DesktopMediaSession::playbackOf(c.track, c.playing, c.position, c.duration);
        EXPECT_EQ(m.value("state"), c.state);
        EXPECT_EQ(m.value("positionMs").toLongLong(), c.positionMs) << c.position.count();
        EXPECT_EQ(m.value("durationMs").toLongLong(), c.durationMs);
    }
}

// The executable's end: answers "enable", records the rest, and sends commands.
class MediaSessionTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // Owned by the player through the unique_ptr below; the tests keep this pointer to set load
    // time and length and to read the last seek.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    // The two ends of one channel: the session talks through app, and the fixture answers and
    // sends commands through executable.
    Messenger app, executable;
    QVariant enableAnswer = true;
    QStringList calls;
    // Filled together with calls, so sent[i] holds the arguments of calls[i]. A test that looks up
    // entries by index must clear both lists; clearing only calls is fine when just sent.last() is
    // read.
    QList<QVariantMap> sent;
    std::unique_ptr<DesktopMediaSession> session;

    MediaSessionTest() {
        app.pairWith(executable);
        // The handler is in place before the session exists, so none of its messages can go
        // unanswered.
        MethodChannel(DesktopMediaSession::ChannelName, executable)
            .setMethodCallHandler([this](const QString &method, const QVariant &args, MethodResult result) {
                calls << method;
                sent << args.toMap();
                result.success(method == u"enable" ? enableAnswer : QVariant());
            });
        session = std::make_unique<DesktopMediaSession>(app, player);
    }
    void run(QCoro::Task<> task) { test::runWithClock(clock.clock, std::move(task), 10ms); }
    // Delivering events can make timers due, and running those can queue new messages, hence the
    // second drain.
    void settle() {
        test::drainEvents();
        clock->runDue();
        test::drainEvents();
    }
    void command(QVariantMap args) {
        test::runTask(MethodChannel(DesktopMediaSession::ChannelName, executable).invokeMethod("command", args));
        settle();
        // Lets the player work set off by the command, such as loading the next song, run on under
        // the manual clock before the test looks at the result.
        run(platform::sleep(500ms));
    }
};

TEST_F(MediaSessionTest, DeclinedItSendsNothingUntilStartedAgain) {
    enableAnswer = false;
    run(session->start());
    EXPECT_FALSE(session->isEnabled());
    player.setPlaylist({sessionSong("a.mp3")});
    run(player.playTrack(sessionSong("a.mp3")));
    // Three seconds would cover several of the once-a-second updates, so the single "enable" shows
    // that the timer sends nothing either.
    clock->advance(3s);
    settle();
    EXPECT_EQ(calls, QStringList{"enable"});

    enableAnswer = true;
    run(session->start());
    EXPECT_TRUE(session->isEnabled());
    settle();
    // Later updates may add more calls, so only the minimum is fixed here. The index 0 call is the
    // declined "enable"; the three after it are compared in order.
    ASSERT_GE(calls.size(), 4);
    EXPECT_EQ(calls.mid(1, 3), (QStringList{"enable", "setMetadata", "setPlayback"})) << "the playing track at once";
    // Index 2 is the setMetadata call, since sent runs parallel to calls.
    EXPECT_EQ(sent[2].value("title"), "a.mp3");
}

TEST_F(MediaSessionTest, TheTrackAndStateFollowThePlayerAndEverySecond) {
    run(session->start());
    player.setPlaylist({sessionSong("a.mp3"), sessionSong("b.mp3")});
    run(player.playTrack(sessionSong("a.mp3")));
    settle();
    ASSERT_TRUE(calls.contains("setMetadata"));
    EXPECT_EQ(sent.last().value("state"), "playing");

    calls.clear();
    // One second of manual time must give exactly one setPlayback: none would freeze the shown
    // position, and two would mean a doubled timer.
    clock->advance(1s);
    settle();
    EXPECT_EQ(calls.count("setPlayback"), 1) << "the once-a-second update";

    calls.clear();
    run(player.stopAndClear());
    settle();
    ASSERT_TRUE(calls.contains("clear"));
    // Even with no song left the state is still reported, now as "stopped".
    clock->advance(1s);
    settle();
    EXPECT_EQ(sent.last().value("state"), "stopped");
}

// The executable keeps the length shown when told 0, so a switch never announces the song before's.
TEST_F(MediaSessionTest, ASwitchNeverAnnouncesThePreviousSongsLength) {
    run(session->start());
    MusicTrack b = sessionSong("b.mp3");
    // b.mp3 brings its own length, while c.mp3 has none; the loop below expects 42,000 for the
    // first and 0 for the second.
    b.durationMs = 42'000;
    player.setPlaylist({sessionSong("a.mp3"), b, sessionSong("c.mp3")});
    run(player.playTrack(sessionSong("a.mp3")));
    settle();
    // Set only after a.mp3 has loaded, so it is the following songs that stay in loading for 2 s.
    engine->loadTime = 2s;
    engine->length = 30s;
    const auto metadataSent = [&] {
        QList<QVariantMap> out;
        // Pairs the lists by index, which works because the loop clears both before each switch.
        for (qsizetype i = 0; i < calls.size(); ++i)
            if (calls[i] == u"setMetadata") out << sent[i];
        return out;
    };
    for (const auto &[next, expected] : {std::pair{b, qint64(42'000)}, std::pair{sessionSong("c.mp3"), qint64(0)}}) {
        calls.clear();
        sent.clear();
        // Waiting for playTrack here would run past the 2 s load; started and left, it lets
        // settle() catch what is announced while the song is still loading.
        platform::fireAndForget(player.playTrack(next), "[test]");
        settle();
        const QList<QVariantMap> announced = metadataSent();
        ASSERT_FALSE(announced.isEmpty()) << next.path.toStdString();
        EXPECT_EQ(announced.first().value("title"), next.path);
        EXPECT_EQ(announced.first().value("durationMs").toLongLong(), expected)
            << "its own length, or none while loading, never the 90 s of a.mp3";
        // 3 s outlasts the 2 s load, so the next switch starts from a song that is fully loaded
        // and has a length that could leak through.
        run(platform::sleep(3s));
        settle();
    }
}

TEST_F(MediaSessionTest, CommandsDriveThePlayer) {
    run(session->start());
    player.setPlaylist({sessionSong("a.mp3"), sessionSong("b.mp3")});
    run(player.playTrack(sessionSong("a.mp3")));
    ASSERT_TRUE(player.isPlaying());

    command({{"command", "play"}});
    EXPECT_TRUE(player.isPlaying()) << "play while playing does nothing";
    // From playing, toggle pauses; the pause that follows must leave it paused rather than flip it
    // back.
    command({{"command", "toggle"}});
    EXPECT_FALSE(player.isPlaying());
    command({{"command", "pause"}});
    EXPECT_FALSE(player.isPlaying());
    command({{"command", "play"}});
    EXPECT_TRUE(player.isPlaying());

    command({{"command", "seek"}, {"positionMs", 42'000}});
    EXPECT_EQ(engine->lastSeek, std::optional<std::chrono::microseconds>(42s));
    // A position before the start is raised to 0.
    command({{"command", "seek"}, {"positionMs", -500}});
    EXPECT_EQ(engine->lastSeek, std::optional<std::chrono::microseconds>(0s));
    // The seek before left 0 s here, so without this reset the next check would pass even if the
    // command were ignored.
    engine->lastSeek.reset();
    // A seek without positionMs counts as 0 and goes to the start.
    command({{"command", "seek"}});
    EXPECT_EQ(engine->lastSeek, std::optional<std::chrono::microseconds>(0s));

    command({{"command", "next"}});
    ASSERT_TRUE(player.currentTrack());
    EXPECT_EQ(player.currentTrack()->path, "b.mp3");
    command({{"command", "previous"}});
    EXPECT_EQ(player.currentTrack()->path, "a.mp3");
    // An unknown command must leave the current track as it is.
    command({{"command", "rewind"}});
    EXPECT_EQ(player.currentTrack()->path, "a.mp3");
    command({{"command", "stop"}});
    EXPECT_FALSE(player.currentTrack());
}

TEST_F(MediaSessionTest, AnotherSoundOfTheAppIsShownAndDrivenWhileItIsSet) {
    run(session->start());
    // The session ties the other sound to this object's lifetime; destroying it further down ends
    // the display without a call to clearOther.
    auto owner = std::make_unique<QObject>();
    QStringList commands;
    bool playing = true;
    DesktopMediaSession::OtherSound sound;
    sound.title = QStringLiteral("Evening calm");
    sound.artist = QStringLiteral("Quarnhold");
    // Read each time the session asks, so changing the local variable is enough to change the
    // reported state.
    sound.playing = [&] { return playing; };
    sound.position = [] { return std::chrono::microseconds(30s); };
    sound.duration = [] { return std::optional<std::chrono::microseconds>(600s); };
    sound.command = [&](const QString &c, std::chrono::microseconds) { commands << c; };
    // Both lists are emptied so that index 0 is the metadata and index 1 the playback state of the
    // new sound.
    calls.clear();
    sent.clear();
    session->showOther(owner.get(), sound);
    settle();
    ASSERT_EQ(calls, (QStringList{"setMetadata", "setPlayback"}));
    EXPECT_EQ(sent[0].value("title"), "Evening calm");
    EXPECT_EQ(sent[0].value("durationMs").toLongLong(), 600'000);
    EXPECT_EQ(sent[1].value("state"), "playing") << "not stopped for want of a song";
    EXPECT_EQ(sent[1].value("positionMs").toLongLong(), 30'000);
    playing = false;
    // Nobody tells the session that the sound paused; it finds out by asking at its next
    // one-second update.
    clock->advance(1s);
    settle();
    EXPECT_EQ(sent.last().value("state"), "paused");

    command({{"command", "toggle"}});
    // The command reaches the sound under its own name, and the music player is left alone.
    EXPECT_EQ(commands, QStringList{"toggle"});
    EXPECT_FALSE(player.isPlaying()) << "the media keys are the other sound's";

    // A different object, so clearOther has to compare owners and ignore this one.
    QObject stranger;
    session->clearOther(&stranger);
    EXPECT_TRUE(session->showsOther()) << "only its owner clears it";
    calls.clear();
    owner.reset();
    clock->advance(1s);
    settle();
    EXPECT_TRUE(calls.contains("clear")) << "its owner went: back to the (empty) music player";
    EXPECT_FALSE(session->showsOther());
}

} // namespace
} // namespace qh
