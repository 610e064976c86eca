/*
 * Checks the desktop lyrics panel in two layers: its static helpers on plain values, then a live
 * panel attached to a real BackgroundMusicService whose audio engine is scripted. Positions reach
 * the panel by way of the engine and the player, while songs come in through playTrack or
 * refreshCurrentTrack. The last test adds a fake HTTP server, so the lyrics inside one song's file
 * can be held back until another song plays. Time is a manual clock, so player tasks are driven
 * through run().
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "../../services/music/scripted_audio_engine.h"
#include "kit/player/desktop_lyrics_panel_state.h"
#include "services/music/background_music_service.h"
#include <QFile>
#include "fake_server.h"
#include "fake_stream.h"
#include "platform/media/id3_tags.h"
#include "run_task.h"
#include "services/music/lyrics_extractor.h"
#include "services/music/lyrics_parser.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using Panel = DesktopLyricsPanelState;

TEST(DesktopLyricsPanelState, CleansLinesForDisplay) {
    struct Case { const char *in, *out; };
    for (const Case &c : {Case{"(Chorus) [x2] Hello, World!", "Hello world!"}, Case{"WAKE UP", "Wake up"},
                          Case{"  it\u2019s  \u201Cfine\u201D; ok.  ", "Its fine ok"}, Case{"[Verse 1]", ""},
                          Case{"(oh) (oh)", ""}, Case{"a (b] c", "A b c"},
                          Case{"My sister and I", "My sister and I"}, Case{"IF I RUN", "If I run"}, Case{"hi, iris", "Hi iris"}})
        EXPECT_EQ(Panel::cleanForDisplay(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(DesktopLyricsPanelState, TheHighlightIsTheLastLineStartedAtOrBeforeThePosition) {
    const QList<Panel::DisplayLine> lines{{1s, "a"}, {3s, "b"}, {5s, "c"}};
    struct Case { std::chrono::microseconds at; int index; };
    // At 999 ms no line has started, so the index is -1; at exactly 1 s the first line counts. 4 s
    // falls between the lines at 3 s and 5 s and gives 1, and 60 s stays on the last line.
    for (const Case c : {Case{0s, -1}, Case{999ms, -1}, Case{1s, 0}, Case{4s, 1}, Case{5s, 2}, Case{60s, 2}})
        EXPECT_EQ(Panel::lineIndexAt(lines, c.at), c.index) << c.at.count();
    EXPECT_EQ(Panel::lineIndexAt({}, 3s), -1);
    // Lines that clean to nothing are left out, so every shown line is a real one.
    const LyricsDataPtr lyrics = LyricsParser::parseLrc("[00:01.00](Intro)\n[00:02.00]First line\n[00:04.00][Bridge]");
    ASSERT_TRUE(lyrics && lyrics->hasLyrics());
    const QList<Panel::DisplayLine> shown = Panel::displayLinesOf(*lyrics);
    // "(Intro)" and "[Bridge]" both clean to nothing, so one of three lines is left. It keeps its
    // own 2 s rather than moving up to the time of the dropped first line.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, "First line");
    EXPECT_EQ(shown[0].timestamp, 2s);
}

class LyricsPanelTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // The player owns the engine through the unique_ptr below; this raw pointer is only for
    // scripting it and is valid as long as the player lives.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    void run(QCoro::Task<> task) { test::runWithClock(clock.clock, std::move(task), 10ms); }
    static MusicTrack song(const QString &path) {
        MusicTrack t;
        t.name = path;
        t.path = path;
        t.url = QStringLiteral("https://cdn.test/") + path;
        return t;
    }
};

TEST_F(LyricsPanelTest, FollowsTheSongsLyricsAndThePosition) {
    Panel panel(&player);
    EXPECT_FALSE(panel.loading());
    EXPECT_FALSE(panel.hasLyrics()) << "no song: no lyrics";

    // A line-timed LRC keeps its lines, each lit from its own time; the song's own LRC wins
    // over its plain text.
    MusicTrack timed = song("timed");
    timed.lyricsLrc = "[00:01.00]Morning light\n[00:04.00]Open the window";
    timed.lyricsPlain = "ignored when there is LRC";
    run(player.playTrack(timed));
    ASSERT_TRUE(panel.hasLyrics());
    EXPECT_EQ(panel.lines(), (QStringList{"Morning light", "Open the window"}));
    // 4.5 s is past the second line's 4 s, so index 1 is lit.
    engine->reportPosition(4500ms);
    EXPECT_EQ(panel.currentLine(), 1);

    MusicTrack plain = song("plain");
    plain.lyricsPlain = "First\nSecond\nThird";
    run(player.playTrack(plain));
    EXPECT_EQ(panel.lines(), (QStringList{"First", "Second", "Third"}));
    engine->seek(0s);
    EXPECT_EQ(panel.currentLine(), 0);
    engine->reportPosition(6500ms);
    EXPECT_EQ(panel.currentLine(), 2);
    engine->seek(3s);  // back: the highlight follows
    EXPECT_EQ(panel.currentLine(), 1);

    // A song without any lyrics must also drop those of the song before it.
    run(player.playTrack(song("bare")));
    EXPECT_FALSE(panel.hasLyrics());
    run(player.stopAndClear());
    EXPECT_FALSE(panel.hasLyrics());
    EXPECT_FALSE(panel.loading());
}

// After a restart the player holds its last song without lyrics; the library's record of it
// brings the song's own line times, and the panel takes them over the file's untimed text.
TEST_F(LyricsPanelTest, TheSameSongWithItsLyricsLaterIsReadAgain) {
    Panel panel(&player);
    MusicTrack restored = song("r");
    restored.lyricsPlain = "By the river\nMy sister and I\nCarry the day";
    run(player.playTrack(restored));
    engine->reportPosition(6500ms);
    // 6.5 s divided by 3 s a line gives index 2, a different answer from the timed one below, so
    // the test can tell which text the panel uses.
    ASSERT_EQ(panel.currentLine(), 2) << "plain text steps every 3 s";
    MusicTrack fuller = restored;
    fuller.lyricsLrc = "[00:00.00]By the river\n[00:08.00]My sister and I\n[00:16.00]Carry the day";
    // No position is reported after this call, so the panel has to work out the highlight again
    // from the 6.5 s it already has.
    player.refreshCurrentTrack(fuller);
    EXPECT_EQ(panel.lines(), (QStringList{"By the river", "My sister and I", "Carry the day"}));
    EXPECT_EQ(panel.currentLine(), 0) << "6.5 s into a song whose second line starts at 8 s";
}

QByteArray taggedMp3(const QString &lyrics) {
    platform::media::Id3TagContent tags;
    tags.lyrics = lyrics;
    // The tag goes in front of the audio bytes, where an ID3v2 reader looks for it.
    return platform::media::writeId3v24(tags) + QByteArray("\xFF\xFB\x40\xC0", 4) + QByteArray(300, '\x55');
}

TEST_F(LyricsPanelTest, ASongWithoutLyricsTextShowsTheLyricsOfItsFileOnlyWhileItPlays) {
    // Lyrics cached by an earlier run would answer without a download, and would satisfy the wait
    // for A's cache file too early.
    LyricsExtractor::clearCache();
    test::FakeServer server;
    // A's file arrives only when released, after B has started.
    server.on("GET", "/a.mp3").stream(test::FakeStream().contentType("audio/mpeg").raw(taggedMp3("Lyrics of a")).hold());
    server.on("GET", "/b.mp3").reply(test::FakeReply::text(200, taggedMp3("Lyrics of b\nSecond of b"), "audio/mpeg"));
    Panel panel(&player);
    MusicTrack a = song("a"), b = song("b");
    a.url = server.url("/a.mp3").toString();
    b.url = server.url("/b.mp3").toString();

    run(player.playTrack(a));
    EXPECT_TRUE(panel.loading()) << "the file is being read";
    EXPECT_FALSE(panel.hasLyrics());
    // Makes sure A's download is under way before the switch, so B really does overtake it.
    ASSERT_TRUE(server.waitForRequest("GET", "/a.mp3"));

    run(player.playTrack(b));
    ASSERT_TRUE(test::waitUntil([&] { return !panel.loading(); }));
    EXPECT_EQ(panel.lines(), (QStringList{"Lyrics of b", "Second of b"}));

    server.release();
    // The panel shows no sign of A finishing, so the cache file its extraction writes is what the
    // test waits for.
    const QString aFile = LyricsExtractor::lyricsCacheDir() + u'/' +
                          LyricsExtractor::lyricsFileNameForKey(LyricsExtractor::stableStoragePathFromUrlOrPath(a.url));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(aFile); })) << "A's extraction ended";
    // Gives A's answer the chance to reach the panel before checking that nothing changed.
    test::drainEvents();
    EXPECT_EQ(panel.lines(), (QStringList{"Lyrics of b", "Second of b"})) << "A's late answer is dropped";


    // Back to A: its lyrics come from the cache at once.
    run(player.playTrack(a));
    ASSERT_TRUE(test::waitUntil([&] { return !panel.loading(); }));
    EXPECT_EQ(panel.lines(), (QStringList{"Lyrics of a"}));
    EXPECT_EQ(server.requestsTo("GET", "/a.mp3").size(), 1) << "one download for A, though the player reports it more than once";
    LyricsExtractor::clearCache();
}

} // namespace
} // namespace qh
