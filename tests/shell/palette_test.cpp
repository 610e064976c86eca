/*
 * Checks how the command palette turns typed text into rows and what choosing a row does, from
 * matching and ranking to selection, running and Escape. Most tests drive the process-wide palette
 * through show, setQuery, move and run, then read its rows and the shell's current section. Pure
 * matching goes through the static resultsFor, which takes the songs as an argument and needs no
 * open palette. Because the palette outlives each test, the fixture resets it on both sides, and a
 * test that opens a destination registers a shell first.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include "kit/core/zq_shortcut_label.h"
#include "shell/command_palette.h"
#include "shell/desktop_shortcuts.h"
#include "shell/shell_controller.h"
#include <QScopeGuard>
#include "features/music/music_library_controller.h"
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"

using namespace qh;

namespace {

// Reduces rows to their titles, so one comparison checks both which rows matched and their order.
QStringList titles(const QList<PaletteItem> &items) {
    QStringList out;
    for (const PaletteItem &i : items) out << i.title;
    return out;
}

// The id joins title and file name, so a song without a title still gets one: an empty title with
// "lib_take.mp3" has the id "lib_take.mp3".
PaletteSong paletteSong(const QString &title, const QString &artist = {}, const QString &file = {}, const QString &avatar = {}) {
    return PaletteSong{.id = title + file, .title = title, .fileName = file, .artist = artist, .avatarName = avatar};
}

// The process-wide palette, closed and without songs before and after each test.
class PaletteTest : public ::testing::Test {
protected:
    PaletteTest() { reset(); }
    ~PaletteTest() override { reset(); }
    // The empty source drops any callbacks a test installed and puts the palette back on the
    // registered music library, which the test of the library's ready songs relies on.
    static void reset() {
        palette().close();
        palette().setSongSourceForTesting({});
    }
    static ZqCommandPalette &palette() { return ZqCommandPalette::instance(); }
    // Each call builds another controller, but over the same box, so a section stored through one
    // call can be restored by the next.
    DesktopShellController &shell() {
        return *platform::Registry::instance().put(std::make_shared<DesktopShellController>(box), {.permanent = true});
    }
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
};

} // namespace

TEST(ZqShortcutLabel, MacAndLinuxForms) {
    struct Case {
        QString chord, mac, linux;
    };
    // Every chord goes through both conversions. Input may separate keys with a space or a plus,
    // in any letter case, and modifiers come out in a fixed order: "option+shift+cmd+esc" gives
    // Option, Shift, Command on the Mac and Ctrl, Shift, Alt on Linux, where cmd becomes Ctrl and
    // option becomes Alt.
    const std::vector<Case> cases{
        {"Ctrl+1", "⌘1", "Ctrl+1"},
        {"Ctrl K", "⌘K", "Ctrl+K"},
        {"Ctrl + Enter", "⌘↩", "Ctrl+Enter"},
        {"Shift+Ctrl+P", "⇧⌘P", "Ctrl+Shift+P"},
        {"option+shift+cmd+esc", "⌥⇧⌘⎋", "Ctrl+Shift+Alt+Esc"},
        {"Ctrl+space", "⌘Space", "Ctrl+Space"},
        {"Ctrl+Backspace", "⌘⌫", "Ctrl+Backspace"},
        {"Ctrl+tab", "⌘⇥", "Ctrl+Tab"},
        {"Ctrl+F12", "⌘F12", "Ctrl+F12"},
        {"Hyper+K", "Hyper+K", "Hyper+K"},  // an unknown modifier: unchanged
        {"K", "K", "K"},                    // a single key: unchanged
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZqShortcutLabel::toMac(c.chord), c.mac) << c.chord.toStdString();
        EXPECT_EQ(ZqShortcutLabel::of(c.chord), c.linux) << c.chord.toStdString();
    }
    // A missing chord stays missing and does not become an empty label.
    EXPECT_EQ(ZqShortcutLabel::maybe(std::nullopt), std::nullopt);
}

TEST_F(PaletteTest, AnEmptyQueryListsEveryDestinationAndEnterOpensActivity) {
    shell();
    // The source does hold a ready song, so the count of 15 below proves that an empty query
    // leaves songs out, not that there were none to show.
    palette().setSongSourceForTesting({.readySongs = [] { return QList<PaletteSong>{paletteSong("Night")}; }, .playInContext = {}});
    palette().show();
    const QList<PaletteItem> items = palette().results();
    ASSERT_EQ(items.size(), 15) << "no songs without a query";
    EXPECT_EQ(items.first().title, "Activity");
    // The subtitle joins "Go to" with the destination's chord. Row 5, Media Library, has no chord,
    // so the separator goes too.
    EXPECT_EQ(items.first().subtitle, "Go to  ·  Ctrl+1");
    EXPECT_EQ(items.at(5).subtitle, "Go to");
    EXPECT_EQ(items.at(8).glyph, "lotus");
    EXPECT_EQ(palette().selectedIndex(), 0);

    palette().run();
    EXPECT_FALSE(palette().isOpen());
    EXPECT_EQ(shell().current(), ZqDest::reminders);
}

TEST_F(PaletteTest, SongsFollowDestinationsByRankAndAreCappedAtTwelve) {
    const QList<PaletteSong> library{paletteSong("Alibi", "Sam"), paletteSong("Library Song"), paletteSong("Other", "Liberty"),
                                     paletteSong("", "", "lib_take.mp3"), paletteSong("Nope", "Nobody")};
    const QList<PaletteItem> items = ZqCommandPalette::resultsFor("  LIB ", library);
    // The query is trimmed and its case ignored. The destination leads, then the songs by rank:
    // title start, file name standing in for an empty title, text inside a title (A-lib-i), and
    // last the artist (Liberty). Alibi is first in the library yet third among the songs, so rank
    // outweighs library order.
    EXPECT_EQ(titles(items), QStringList({"Media Library", "Library Song", "lib_take.mp3", "Alibi", "Other"}));
    EXPECT_EQ(items.at(1).subtitle, "Play  ·  Quarnhold") << "no artist and no avatar name";
    EXPECT_EQ(items.at(3).subtitle, "Play  ·  Sam");
    EXPECT_EQ(items.at(1).icon, "play_arrow_rounded");

    QList<PaletteSong> nights;
    // Twenty songs match equally well, which exceeds the limit and leaves library order as the
    // only way to choose among them. The limit does not cut the list for an empty query, which has
    // 15 rows.
    for (int i = 0; i < 20; ++i) nights << paletteSong(QString("Night %1").arg(i), {}, {}, "Avatar");
    const QList<PaletteItem> capped = ZqCommandPalette::resultsFor("night", nights);
    ASSERT_EQ(capped.size(), 12);
    EXPECT_EQ(capped.first().title, "Night 0") << "equal ranks keep library order";
    EXPECT_EQ(capped.first().subtitle, "Play  ·  Avatar");

    EXPECT_EQ(titles(ZqCommandPalette::resultsFor("lib", std::nullopt)), QStringList({"Media Library"}))
        << "without a music library only destinations";
}

TEST_F(PaletteTest, SelectionWrapsTypingResetsItAndNoMatchKeepsThePaletteOpen) {
    shell();
    palette().show();
    // There are 15 rows here, so one step up from row 0 lands on 14 and one step down from 14
    // lands on 0.
    palette().move(-1);
    EXPECT_EQ(palette().selectedIndex(), 14) << "Up on the first row selects the last";
    palette().move(1);
    EXPECT_EQ(palette().selectedIndex(), 0) << "Down on the last row selects the first";
    // Moves off row 0 first; otherwise the check after typing would pass even if the selection
    // were not reset.
    palette().move(1);
    palette().setQuery("e");
    EXPECT_EQ(palette().selectedIndex(), 0);

    palette().setQuery("zzz");
    EXPECT_TRUE(palette().results().isEmpty());
    // With no rows, wrapping has no row count to divide by and Enter has no row to run. Both calls
    // must do nothing and leave the palette open for another query.
    palette().move(1);
    palette().run();
    EXPECT_TRUE(palette().isOpen());

    palette().close();
    palette().show();
    EXPECT_EQ(palette().query(), "") << "each opening starts afresh";

    // The chord again while open: a new search, not more of the old one.
    palette().setQuery("mus");
    palette().move(1);
    palette().show();
    EXPECT_TRUE(palette().isOpen());
    EXPECT_EQ(palette().query(), "");
    EXPECT_EQ(palette().selectedIndex(), 0);
}

TEST_F(PaletteTest, PagesAreFoundByTheWordsAPersonTypes) {
    // Some of these titles, such as Recordings and Life Model, are not rows of the rail, so typing
    // reaches more pages than the rail shows. Settings is found by "dark mode" although its title
    // has neither word. Only presence is checked, so the ranking may change freely.
    const struct {
        const char *query;
        const char *title;
    } cases[] = {{"standing", "Your Standing"}, {"connections", "Connections"}, {"record", "Recordings"}, {"life model", "Life Model"},
                 {"dark mode", "Settings"}, {"appearance", "Settings"}};
    for (const auto &c : cases) EXPECT_TRUE(titles(ZqCommandPalette::resultsFor(c.query, std::nullopt)).contains(c.title)) << c.query;
}

TEST_F(PaletteTest, WordsMatchFromTheirStartAndPagesNamedByTheQueryComeFirst) {
    // Pages match from the start of a word, unlike songs, where "lib" finds Alibi. Characters &
    // Scenes has no "story" in its title and is found by its search words, so it comes after Story
    // Chats.
    const QStringList story = titles(ZqCommandPalette::resultsFor("story", std::nullopt));
    EXPECT_FALSE(story.contains("Notifications")) << "\"story\" is not a word of \"history\"";
    ASSERT_FALSE(story.isEmpty());
    EXPECT_EQ(story.first(), "Story Chats");
    EXPECT_TRUE(story.contains("Characters & Scenes"));
    const QStringList chats = titles(ZqCommandPalette::resultsFor("chat", std::nullopt));
    ASSERT_GE(chats.size(), 2);
    EXPECT_EQ(chats.first(), "Story Chats") << "named by the query, ahead of Messages found by its words";
}

TEST_F(PaletteTest, RunningASongPlaysItWithTheReadySongsAsQueue) {
    QString played;
    qsizetype queue = 0;
    // Both songs are ready but the query leaves only Beta. The queue is still expected to hold 2,
    // because playback gets the whole ready list and not the filtered rows.
    palette().setSongSourceForTesting({.readySongs = [] { return QList<PaletteSong>{paletteSong("Alpha"), paletteSong("Beta")}; },
                             .playInContext = [&](const PaletteSong &s, const QList<PaletteSong> &all) {
                                 played = s.title;
                                 queue = all.size();
                             }});
    palette().show();
    palette().setQuery("beta");
    // Row 0 is the song only because no page matches "beta"; pages are listed ahead of songs.
    palette().runAt(0);
    EXPECT_EQ(played, "Beta");
    EXPECT_EQ(queue, 2);
    EXPECT_FALSE(palette().isOpen());
}

// By default the songs are the registered library's ready ones; without a library there are none.
TEST_F(PaletteTest, TheSongsAreTheLibrarysReadyOnes) {
    // Looks only at rows that carry a song, so a page with the same title would not count.
    const auto hasSong = [&](const QString &title) {
        for (const PaletteItem &item : palette().results())
            if (item.song && item.song->title == title) return true;
        return false;
    };
    palette().setQuery("night");
    EXPECT_FALSE(hasSong("Night Drive")) << "no library registered";
    auto library = std::make_shared<MusicLibraryController>();
    platform::Registry::instance().put(library);
    // The registry is shared by the whole process, so a library left in it would supply songs to
    // later tests that use the default source.
    const auto cleanup = qScopeGuard([] { platform::Registry::instance().remove<MusicLibraryController>(); });
    MusicTrack ready;
    ready.name = QStringLiteral("night.mp3");
    ready.path = QStringLiteral("users/u1/music/night.mp3");
    ready.url = QStringLiteral("https://cdn.example/night.mp3");
    ready.title = QStringLiteral("Night Drive");
    // Differs from the ready track in path, title and URL. Both titles start with "Night", so the
    // query matches either and only the empty URL keeps this one out.
    MusicTrack making = ready;
    making.path = QStringLiteral("users/u1/music/night2.mp3");
    making.title = QStringLiteral("Night Shift");
    making.url.clear();
    library->setTracks({ready, making});
    // The query is already "night" from the check above. Going through a trailing space makes the
    // next call a real change of query, made after the tracks are in place.
    palette().setQuery("night ");
    palette().setQuery("night");
    EXPECT_TRUE(hasSong("Night Drive"));
    EXPECT_FALSE(hasSong("Night Shift")) << "a song without its file yet is not offered";
}

TEST_F(PaletteTest, EscapePeelsOneLayerAtATime) {
    DesktopShellController &s = shell();
    EXPECT_FALSE(DesktopShortcuts::hasLayer());
    EXPECT_FALSE(DesktopShortcuts::dismissTopLayer()) << "nothing open: the key goes on";

    QQmlEngine engine;
    QQmlComponent panel(&engine);
    // The panel opens before the palette, so two layers are up. The first dismissal takes the
    // palette and the second the panel, each returning true because something closed.
    s.showContextRail("Queue", &panel);
    palette().show();
    EXPECT_TRUE(DesktopShortcuts::dismissTopLayer());
    EXPECT_FALSE(palette().isOpen());
    EXPECT_EQ(s.contextRailTitle(), "Queue") << "only the palette closes";
    EXPECT_TRUE(DesktopShortcuts::dismissTopLayer());
    EXPECT_EQ(s.contextRailChild(), nullptr);
    EXPECT_FALSE(DesktopShortcuts::hasLayer());
}
