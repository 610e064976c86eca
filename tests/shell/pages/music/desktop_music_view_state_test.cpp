// The desktop music page's decisions: columns, row states, the body, the header and the menu.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <QAbstractItemModel>
#include <QFile>
#include <functional>
#include <QQuickItem>
#include <QQuickWindow>

#include "clock_support.h"
#include "shell/pages/music/desktop_music_view_state.h"
#include "features/music/music_library_controller.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"
#include "services/music/scripted_audio_engine.h"

namespace qh {
namespace {

using namespace std::chrono_literals;

// The id serves as both name and musicId, while the title gets a "Song " prefix, so a text the
// page shows tells which field it came from, and a search for "song" matches every song built here
// unless a test changes its title.
MusicTrack viewSong(const QString &id) {
    MusicTrack t;
    t.name = id;
    t.title = QStringLiteral("Song ") + id;
    t.url = t.path = QStringLiteral("https://cdn.test/") + id + QStringLiteral(".mp3");
    t.musicId = id;
    t.avatarId = QStringLiteral("av1");
    t.status = QStringLiteral("completed");
    // A generating song counts as stalled once it is over half an hour old, so one stamped with
    // the current time starts out fresh. Under a manual clock its age then changes only when the
    // test moves the clock or this field.
    t.createdAt = platform::now();
    return t;
}

// Songs "0".."n-1", newest first, a minute apart.
QList<MusicTrack> songsAMinuteApart(int n) {
    QList<MusicTrack> list;
    for (int i = 0; i < n; ++i) {
        MusicTrack t = viewSong(QString::number(i));
        // The time is in microseconds, so 60'000'000 is one minute. The LL suffix keeps the
        // product in 64 bits: for song 149 it is 8,940,000,000, beyond a 32-bit int.
        t.createdAt = platform::Timestamp::fromMicros(platform::now().micros() - i * 60'000'000LL);
        list << t;
    }
    return list;
}

TEST(TrackTableColumns, DropMoodThenPlaysThenArtistAsThePageNarrows) {
    struct Case { double width; int set; };
    // Each break is tested from both sides, and the lower bound belongs to the wider set: 870
    // still has every column (set 0), 869 is set 1, 740 is still set 1 and 739 is set 2. Nothing
    // further is dropped below 669.
    for (const Case &c : {Case{870, 0}, Case{869, 1}, Case{740, 1}, Case{739, 2}, Case{670, 2}, Case{669, 3}, Case{100, 3}})
        EXPECT_EQ(DesktopMusicViewState::columnSet(c.width), c.set) << c.width;
    // Whole minutes are rounded up, so 61 seconds reads as 2 min and 121 as 3. Up to 60 seconds
    // the label is in words, without a number.
    EXPECT_EQ(DesktopMusicViewState::etaLabel(45), "about a minute");
    EXPECT_EQ(DesktopMusicViewState::etaLabel(60), "about a minute");
    EXPECT_EQ(DesktopMusicViewState::etaLabel(61), "about 2 min");
    EXPECT_EQ(DesktopMusicViewState::etaLabel(121), "about 3 min");
}

TEST(TrackTableRows, StateMarksAndCells) {
    // Time stands still for the whole test, so the age of the song being made changes only where
    // its createdAt is moved by hand.
    platform::ScopedManualClock clock;
    MusicTrack making = viewSong("m");
    making.status = QStringLiteral("generating");
    making.musicId = QStringLiteral("m");
    struct Stage { std::optional<QString> stage; const char *pill; };
    // A missing stage and an unknown one both read "Generating", so a stage name the page has
    // never heard of still gives a sensible pill.
    for (const Stage &s : {Stage{"writing_lyrics", "Lyrics"}, Stage{"composing", "Composing"}, Stage{"finishing", "Mastering"},
                           Stage{std::nullopt, "Generating"}, Stage{"other", "Generating"}}) {
        making.stage = s.stage;
        // With no current song passed in, a row cannot be marked current. These calls therefore
        // check only what comes from the song itself.
        const TrackTableRow r = DesktopMusicViewState::rowOf(making, std::nullopt, false);
        EXPECT_EQ(r.pillKind, "status");
        EXPECT_EQ(r.pillLabel, s.pill);
        EXPECT_FALSE(r.playable);
    }
    // The blanks around the label are trimmed before it is joined to the time left, and 90 seconds
    // rounds up to 2 min.
    making.stageLabel = QStringLiteral(" Writing words ");
    making.etaSeconds = 90;
    EXPECT_EQ(DesktopMusicViewState::rowOf(making, std::nullopt, false).pillTooltip, "Writing words · about 2 min");
    // An estimate of zero adds no text, not "about a minute". With the label gone too, nothing is
    // left for the tooltip.
    making.etaSeconds = 0;
    making.stageLabel.reset();
    EXPECT_EQ(DesktopMusicViewState::rowOf(making, std::nullopt, false).pillTooltip, "");

    // Stuck for over half an hour: failed, not a stage.
    making.createdAt = platform::Timestamp::fromMicros(platform::now().micros() - std::chrono::microseconds(31min).count());
    // The status still says "generating" here. Age alone, 31 minutes against a limit of half an
    // hour, turns the row into a failed one with a tooltip on what to do next.
    const TrackTableRow stalled = DesktopMusicViewState::rowOf(making, std::nullopt, false);
    EXPECT_EQ(stalled.pillLabel, "Failed");
    EXPECT_EQ(stalled.pillTooltip, "This track did not finish. Right-click to retry or clear.");

    MusicTrack plain = viewSong("p");
    plain.mood = QString();
    plain.genre = QStringLiteral("Jazz");
    plain.playCount = 0;
    // A length of zero is a known length and shows as 0:00. Only a song with no length at all, as
    // after the reset below, shows the dashes.
    plain.durationMs = 0;
    plain.isPublished = true;
    TrackTableRow r = DesktopMusicViewState::rowOf(plain, std::nullopt, false);
    EXPECT_EQ(r.mood, "—") << "an empty mood does not fall back to the genre";
    EXPECT_EQ(r.plays, "—");
    EXPECT_EQ(r.time, "0:00");
    EXPECT_TRUE(r.published);
    EXPECT_EQ(r.pillKind, "");
    plain.durationMs.reset();
    EXPECT_EQ(DesktopMusicViewState::rowOf(plain, std::nullopt, false).time, "—:—");

    // The current song: same library id, or the same path for a song without one.
    MusicTrack other = viewSong("o");
    // Both songs have an id and the ids differ ("p" and "o"), so the match below rests on the path
    // alone.
    other.path = plain.path;
    EXPECT_TRUE(DesktopMusicViewState::rowOf(plain, other, true).current) << "same path, other id";
    MusicTrack noId = plain;
    // The other half of the match: a song without an id is still found to be the current one, by
    // the path it shares with it.
    noId.musicId.reset();
    const TrackTableRow playing = DesktopMusicViewState::rowOf(noId, plain, true);
    EXPECT_TRUE(playing.current);
    EXPECT_TRUE(playing.playing);
    // This song shares neither id nor path with the current one, so the player being busy is not
    // enough to mark its row.
    EXPECT_FALSE(DesktopMusicViewState::rowOf(viewSong("x"), plain, true).current);
}

TEST(TrackMenu, EntriesFollowTheSongsStateAndOwnership) {
    platform::ScopedManualClock clock;
    // Reduces a menu to its keys in order, so each comparison checks which entries are there and
    // how they are arranged.
    const auto keys = [](const MusicTrack &t, bool own) {
        QStringList out;
        for (const auto &e : DesktopMusicViewState::menuOf(t, own)) out << e.key;
        return out;
    };
    MusicTrack failed = viewSong("f");
    failed.status = QStringLiteral("failed");
    EXPECT_EQ(keys(failed, true), (QStringList{"retry", "clear"}));
    EXPECT_EQ(keys(viewSong("a"), true), (QStringList{"play", "queue", "rename", "cover", "share", "publish", "video", "delete"}));
    MusicTrack generating = viewSong("g");
    generating.status = QStringLiteral("generating");
    EXPECT_EQ(keys(generating, true), keys(viewSong("a"), true)) << "still generating: the long list";
    // Compared with an unpublished song of one's own, "publish" becomes "unpublish", and "rename"
    // and "cover" disappear. For someone else's song "unpublish" and "delete" go as well.
    MusicTrack published = viewSong("p");
    published.isPublished = true;
    EXPECT_EQ(keys(published, true), (QStringList{"play", "queue", "share", "unpublish", "video", "delete"}));
    EXPECT_EQ(keys(published, false), (QStringList{"play", "queue", "share", "video"})) << "another person's song: nothing that changes it";
    // The question quotes "p", the song's name and id here, not its title "Song p". A published
    // song gets a longer text, since deleting it also takes it off the public catalogue.
    EXPECT_EQ(DesktopMusicViewState::deleteQuestion(published),
              "Delete \"p\"? It is published, so it also comes off Quarnhold. This cannot be undone.");
    EXPECT_EQ(DesktopMusicViewState::deleteQuestion(viewSong("a")), "Delete \"a\" from your library? This cannot be undone.");
    EXPECT_EQ(DesktopMusicViewState::renameResultText("Dawn", std::nullopt), "This track is now \"Dawn\".");
}

// Wires a real player and a real library controller to a scripted audio engine under a manual
// clock. The order of the fields matters: they are built from top to bottom and destroyed in
// reverse, so the view goes before the library and player it points to, and the clock is in force
// before anything can read the time.
class MusicViewTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // The player on the next line takes ownership of this object, so tests must not delete it. The
    // raw pointer is kept to act on the engine directly, and it has to be declared first because
    // the player's initialiser reads it.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    MusicLibraryController library{&player, MusicLibraryController::Prompts{}};
    std::unique_ptr<DesktopMusicViewState> view;

    // The view is made on request rather than in the fixture, so a test can choose what the
    // library already holds when the view first reads it.
    void make() { view = std::make_unique<DesktopMusicViewState>(&library, &player); }
};

TEST_F(MusicViewTest, TheBodyFollowsLoadingSelectionAndSearch) {
    // The query has to be set before make(), because the check is that a new view picks up what
    // the library already has.
    library.setSearchQuery(QStringLiteral("earlier"));
    make();
    EXPECT_EQ(view->initialQuery(), "earlier") << "a query typed earlier shows in the field";
    // Removes the query so that the next check sees the plain state of a library that has not yet
    // been given a list, which is "loading".
    library.clearSearch();
    EXPECT_EQ(view->body(), "loading");
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    MusicTrack a = viewSong("a");
    a.playCount = 3;
    library.applyLibraryList({a});
    EXPECT_EQ(view->body(), "home");
    EXPECT_EQ(view->title(), "Home");
    EXPECT_EQ(view->subtitle(), "1 track  ·  3 plays");

    view->select(MusicLibraryController::AllTracks);
    EXPECT_EQ(view->body(), "table");
    EXPECT_EQ(view->title(), "All tracks");
    EXPECT_EQ(view->rows().count(), 1);
    // Three blanks are set while the table is showing. If they counted as a query, going back to
    // Home below would show search results instead of the shelves.
    view->setQuery(QStringLiteral("   "));
    EXPECT_FALSE(view->hasQuery());
    view->select(QString());
    EXPECT_EQ(view->body(), "home") << "blanks are no query";
    // A real query takes over from the home: the same selection now leads to the search's outcome,
    // which is "empty" since no title contains "zzz".
    view->setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(view->body(), "empty");
    EXPECT_EQ(view->emptyTitle(), "No matches");
    EXPECT_EQ(view->subtitle(), "0 tracks  ·  3 plays") << "the plays count the whole library";
    // This list replaces the earlier one, so the total drops from 3 plays to 1 and the singular
    // "play" is used. The query still stands, which is why the track count stays at 0.
    MusicTrack b = viewSong("b");
    b.playCount = 1;
    library.applyLibraryList({b});
    EXPECT_EQ(view->subtitle(), "0 tracks  ·  1 play");
}

TEST_F(MusicViewTest, PlayAllAndShuffleTakeOnlyReadySongs) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    // viewSong has given this song a url, so the status alone keeps it from being ready.
    MusicTrack making = viewSong("m");
    making.status = QStringLiteral("generating");
    library.applyLibraryList({making});
    make();
    view->select(MusicLibraryController::AllTracks);
    EXPECT_FALSE(view->canPlay()) << "Play all and Shuffle are off with nothing ready";
    // Both calls are made although canPlay() is false: they must do nothing by themselves and not
    // rely on the buttons being disabled.
    view->playAll();
    view->shuffle();
    EXPECT_FALSE(player.isShuffleEnabled()) << "nothing ready: the shuffle mode is left alone";
    EXPECT_TRUE(player.playlist().isEmpty());

    library.applyLibraryList({making, viewSong("a"), viewSong("b")});
    EXPECT_TRUE(view->canPlay());
    // Called twice because a plain toggle would pass with one call and end up switched off after
    // the second. The button must set the mode.
    view->shuffle();
    view->shuffle();
    EXPECT_TRUE(player.isShuffleEnabled()) << "a second shuffle does not switch it off";
    // The coroutine is empty: the call is there to let the work shuffle() started run before the
    // queue is read. The lambda captures nothing, so it does not matter that the closure is gone
    // once it has returned the task.
    test::runWithClock(clock.clock, []() -> QCoro::Task<> { co_return; }(), 10ms);
    EXPECT_EQ(player.playlist().size(), 2) << "the queue is the ready songs";
}

TEST_F(MusicViewTest, APlayedRowQueuesOnlyTheSongsThatCanPlay) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    MusicTrack failed = viewSong("f");
    failed.status = QStringLiteral("failed");
    // The failed song has no address to play from, so a queue that took it would have nothing to
    // load when it got there.
    failed.url.clear();
    library.applyLibraryList({viewSong("a"), failed, viewSong("b")});
    make();
    view->select(MusicLibraryController::AllTracks);
    // The table lists all three songs, the failed one too. Only the queue built from it below is
    // filtered, down to two.
    ASSERT_EQ(view->rows().count(), 3);
    view->play(QStringLiteral("a"));
    test::runWithClock(clock.clock, []() -> QCoro::Task<> { co_return; }(), 10ms);
    ASSERT_EQ(player.playlist().size(), 2) << "the failed take would end the queue in a spinner";
    for (const MusicTrack &t : player.playlist()) EXPECT_TRUE(t.isReady()) << t.musicId.value_or(QString()).toStdString();
}

TEST_F(MusicViewTest, TheSongRestoredAtStartUpTakesItsLyricsFromTheLibrary) {
    MusicTrack restored = viewSong("a");  // what the player keeps across a restart: no lyrics
    // Puts the player in the state it has after a restart: a current song with an id but without
    // lyrics. No view is made in this test, so the library controller must pass the lyrics on by
    // itself.
    player.refreshCurrentTrack(restored);
    MusicTrack listed = viewSong("a");
    listed.lyricsLrc = QStringLiteral("[00:00.00]One\n[00:08.63]Two");
    listed.lyricsPlain = QStringLiteral("One\nTwo");
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    // The entry for "a" has the id of the current song, so applying the list is what brings the
    // lyrics to the player.
    library.applyLibraryList({listed, viewSong("b")});
    ASSERT_TRUE(player.currentTrack());
    EXPECT_EQ(player.currentTrack()->lyricsLrc.value_or(QString()), *listed.lyricsLrc);
}

TEST_F(MusicViewTest, RowsFollowThePlayerWithoutANewList) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    library.applyLibraryList({viewSong("a"), viewSong("b")});
    make();
    view->select(MusicLibraryController::AllTracks);
    // The song passed here is a fresh copy, not the object in the library, so its row is
    // recognised by id or path. The list is not applied again: the marks have to come from the
    // view following the player.
    test::runWithClock(clock.clock, player.playTrack(viewSong("b")), 10ms);
    const TrackTableRow *b = view->rows().find("b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->current);
    EXPECT_TRUE(b->playing);
    EXPECT_FALSE(view->rows().find("a")->current);
    // The pause is made at the engine, below the player, so the change has to travel from the
    // engine through the player and the view to the row. The row is then looked up afresh instead
    // of through b, which was taken before the rows changed.
    engine->pause();
    EXPECT_FALSE(view->rows().find("b")->playing);
}

// What a model told its views: the rows of each dataChanged and every structural change.
struct ModelLog {
    // First and last row of each signal, in order of arrival. One signal covering rows 2 to 4 is
    // recorded as {2, 4}, while three separate signals give three pairs.
    QList<std::pair<int, int>> changed;
    int structural = 0;
    QList<QMetaObject::Connection> connections;

    // The connected lambda keeps this object's address, so a log must stay where it was built and
    // not be copied or moved.
    explicit ModelLog(QAbstractItemModel *m) {
        connections << QObject::connect(m, &QAbstractItemModel::dataChanged,
                                        [this](const QModelIndex &a, const QModelIndex &b) { changed.append({a.row(), b.row()}); });
        // Insertions, removals, moves, resets and layout changes share one counter, so a zero
        // means that none of them happened. A whole reset counts as one, just like the removal of
        // a single row.
        const auto count = [this] { ++structural; };
        connections << QObject::connect(m, &QAbstractItemModel::rowsInserted, count) << QObject::connect(m, &QAbstractItemModel::rowsRemoved, count)
                    << QObject::connect(m, &QAbstractItemModel::rowsMoved, count) << QObject::connect(m, &QAbstractItemModel::modelReset, count)
                    << QObject::connect(m, &QAbstractItemModel::layoutChanged, count);
    }
    // The model outlives the log. These connections have no receiver object to end them, so
    // without this step the next change to the model would write into a log that is already
    // destroyed.
    ~ModelLog() {
        for (const auto &c : connections) QObject::disconnect(c);
    }
};

TEST_F(MusicViewTest, OneSongsStatusChangeUpdatesOnlyItsRow) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    QList<MusicTrack> list = songsAMinuteApart(6);
    // Song 0 starts unfinished, with a stage and no url, so the first two cases can take it
    // through the next stage to finished.
    list[0].status = QStringLiteral("generating");
    list[0].stage = QStringLiteral("writing_lyrics");
    list[0].stageLabel = QStringLiteral("Writing lyrics");
    list[0].url.clear();
    library.applyLibraryList(list);
    make();
    view->select(MusicLibraryController::AllTracks);
    ASSERT_EQ(view->rows().count(), 6);

    // The number is both the song's place in the list and its id. Each change edits the shared
    // list in place, so the cases build on one another and every list applied differs from the one
    // before in a single song.
    struct Case {
        const char *what;
        int song;
        std::function<void(MusicTrack &)> change;
    };
    const Case cases[] = {
        {"the next stage", 0, [](MusicTrack &t) { t.stage = QStringLiteral("composing"), t.stageLabel = QStringLiteral("Composing"); }},
        {"finished", 0, [](MusicTrack &t) { t.status = QStringLiteral("completed"), t.url = QStringLiteral("https://cdn.test/0.mp3"); }},
        {"published", 3, [](MusicTrack &t) { t.isPublished = true; }},
        {"failed", 5, [](MusicTrack &t) { t.status = QStringLiteral("failed"), t.errorMessage = QStringLiteral("No voice"); }},
    };
    for (const Case &c : cases) {
        c.change(list[c.song]);
        // A new log for each case starts from zero, and it is attached before the list is applied
        // so that it sees the whole update.
        ModelLog log(qobject_cast<QAbstractItemModel *>(view->tracksModel()));
        library.applyLibraryList(list);
        const int row = view->rows().indexOf(QString::number(c.song));
        EXPECT_EQ(row, c.song) << c.what;
        // Exactly one signal, covering exactly one row, is accepted. A correct table refreshed
        // with a signal for {0, 5} would fail, since it makes the page redraw rows that did not
        // change.
        EXPECT_EQ(log.changed, (QList<std::pair<int, int>>{{row, row}})) << c.what;
        EXPECT_EQ(log.structural, 0) << c.what;
    }
    // Looks at the end state after all four cases: the signals alone would not show that the rows
    // hold the new values.
    EXPECT_EQ(view->rows().find("5")->pillKind, "failed");
    EXPECT_TRUE(view->rows().find("0")->playable);
}

// The table numbers rows by their place: a keystroke that takes one song out removes its row
// and changes none of the rows that move up.
TEST_F(MusicViewTest, AKeystrokeThatTakesOutOneSongLeavesTheOtherRowsAlone) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    QList<MusicTrack> list = songsAMinuteApart(20);
    // "Sonnet" contains "son" but not "song", while the other 19 titles contain both. One more
    // letter therefore takes out this song and no other.
    list[3].title = QStringLiteral("Sonnet");
    library.applyLibraryList(list);
    make();
    view->setQuery(QStringLiteral("son"));
    ASSERT_EQ(view->rows().count(), 20);
    // The row is looked up by id because a search has an order of its own, so song 3 need not be
    // at row 3. It must not be the last of the 20 rows either, or no row would have to move up.
    const int sonnet = view->rows().indexOf(QStringLiteral("3"));
    ASSERT_LT(sonnet, 19) << "rows must follow it";
    // Attached after the first query, so only the step from "son" to "song" is recorded.
    ModelLog log(qobject_cast<QAbstractItemModel *>(view->tracksModel()));
    view->setQuery(QStringLiteral("song"));
    EXPECT_EQ(view->rows().count(), 19);
    EXPECT_EQ(view->rows().indexOf(QStringLiteral("3")), -1);
    EXPECT_TRUE(log.changed.isEmpty());
    // One structural change and no dataChanged: the row is removed as such, not by a reset or by
    // rewriting the rows below it.
    EXPECT_EQ(log.structural, 1);
}

// A long library makes its first rows and more as the table nears its end; the counts, the
// order and what a search finds are the whole list's throughout.
TEST_F(MusicViewTest, ALongTableMakesItsRowsAsItIsScrolled) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    library.applyLibraryList(songsAMinuteApart(150));
    make();
    view->select(MusicLibraryController::AllTracks);
    auto shownIds = [&] {
        QStringList ids;
        for (const TrackTableRow &r : view->rows().rows()) ids << r.id;
        return ids;
    };
    // The library's filtered list sets the order the table must show. mid() stops at the end of
    // the list, so asking for more ids than there are gives all of them.
    auto expectedIds = [&](qsizetype n) {
        QStringList ids;
        for (const MusicTrack &t : library.getFilteredTracks()) ids << *t.musicId;
        return ids.mid(0, n);
    };
    const int first = DesktopMusicViewState::FirstRows;
    // One further page must still leave songs over. Otherwise a table that made all its rows at
    // the first scroll would pass the check for two pages.
    ASSERT_LT(first * 2, 150) << "the fixture must outgrow two pages";
    EXPECT_EQ(shownIds(), expectedIds(first));
    EXPECT_TRUE(view->subtitle().startsWith(QStringLiteral("150 tracks"))) << view->subtitle().toStdString();

    // With 2900 of 3000 still to go no rows are made. The call below leaves 300 and brings in one
    // more page, so the point where the table grows lies between the two.
    view->scrolled(100, 3000);  // far from the end
    EXPECT_EQ(view->rows().count(), first);
    view->scrolled(2700, 3000);
    EXPECT_EQ(shownIds(), expectedIds(2 * first));
    // The player moving keeps what was scrolled to.
    test::runWithClock(clock.clock, player.playTrack(library.getFilteredTracks().first()), 10ms);
    // Earlier checks show that the player updates the rows. That update must not throw the table
    // back to its first page, or the user would lose the place scrolled to.
    EXPECT_EQ(view->rows().count(), 2 * first);
    EXPECT_TRUE(view->rows().rows().front().current);
    // Two calls at the very end bring in all that is left of the 150. The one after them finds
    // nothing more to add and must leave the table as it is.
    view->scrolled(6000, 6000);
    view->scrolled(9000, 9000);
    EXPECT_EQ(shownIds(), expectedIds(150));
    view->scrolled(9000, 9000);
    EXPECT_EQ(view->rows().count(), 150);

    // A new search starts again at the first rows, its count still every match.
    view->setQuery(QStringLiteral("song"));
    const qsizetype matches = library.getFilteredTracks().size();
    // There must be more matches than one page holds, or a table that began again at its first
    // rows would look the same as one showing every match.
    ASSERT_GT(matches, first);
    EXPECT_EQ(shownIds(), expectedIds(first));
    EXPECT_TRUE(view->subtitle().startsWith(QString::number(matches) + QStringLiteral(" tracks")));
}

TEST_F(MusicViewTest, ASearchThatReordersTheTableShowsItsOrderWithoutRowMoves) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    QList<MusicTrack> list = songsAMinuteApart(60);
    // The counts run from 0 to 20 and start over, so songs 20 and 41 have the most plays and song
    // 0 has none. By date song 0 comes first, by plays it cannot, so the two orders are sure to
    // differ.
    for (int i = 0; i < 60; ++i) list[i].playCount = i % 21;  // the search ranks by plays, the table by date
    library.applyLibraryList(list);
    make();
    view->select(MusicLibraryController::AllTracks);
    int moves = 0;
    // Only row moves are counted. The view may reach the new order by other changes, such as
    // replacing rows, as long as the result is right.
    QObject::connect(qobject_cast<QAbstractItemModel *>(view->tracksModel()), &QAbstractItemModel::rowsMoved, view.get(), [&] { ++moves; });
    view->setQuery(QStringLiteral("song"));
    QStringList expected, shown;
    for (const MusicTrack &t : library.getFilteredTracks()) expected << *t.musicId;
    for (const TrackTableRow &r : view->rows().rows()) shown << r.id;
    // All 60 songs must match, so that the query changes nothing but the order.
    ASSERT_EQ(expected.size(), 60);
    EXPECT_NE(expected.first(), "0") << "the fixture must reorder";
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(moves, 0);
}

// A keystroke over the same songs keeps each row's texts and what rows read from outside their
// songs (the avatar's name, a picture's data address): each build must still show what a fresh
// row shows now, whole.
TEST_F(MusicViewTest, EachBuildShowsTheAvatarsNameAndThePicturesAsTheyAreNow) {
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    MusicTrack own = viewSong("own");  // a picture of its own
    // The opening bytes decide the type in the data address: these give image/png, and the "GIF8"
    // written further down gives image/gif. The escape ends after 89 because P is not a hex digit;
    // a digit or a letter from A to F there would be read as part of it.
    own.artworkBytes = QByteArray("\x89PNG one");
    MusicTrack later = viewSong("later");  // its file's picture is found after the first build
    MusicTrack named = viewSong("named");  // shows the avatar's name as its artist
    // This is the name stored with the song, and it stays "Nova" to the end. The artist shown
    // later is "Skye", so the row takes the avatar's current name over the stored one.
    named.rawAvatarName = QStringLiteral("Nova");
    MusicTrack making = viewSong("making");  // stalls half an hour after it was started
    making.status = QStringLiteral("generating");
    library.applyLibraryList({own, later, named, making});
    make();
    // Searching the library itself: every keystroke searches the same list of songs.
    view->setQuery(QStringLiteral("song"));
    // Builds a row from scratch for each song and compares it with the one shown, so a text kept
    // from an earlier build shows up as a difference. A failed ASSERT leaves only this lambda, not
    // the test.
    const auto expectFresh = [&](const char *when) {
        const QList<MusicTrack> shown = library.getFilteredTracks();
        ASSERT_EQ(view->rows().count(), shown.size()) << when;
        for (int i = 0; i < shown.size(); ++i) {
            const TrackTableRow fresh = DesktopMusicViewState::rowOf(shown[i], player.currentTrack(), player.isPlaying());
            // Runs over every role of the row, so a role added later is compared as well without a
            // change here.
            for (int p = 0; p < TrackTableRow::roleNames().size(); ++p)
                EXPECT_EQ(view->rows().at(i).value(p).toString().toStdString(), fresh.value(p).toString().toStdString())
                    << when << " " << fresh.id.toStdString() << " " << TrackTableRow::roleNames()[p].toStdString();
        }
    };
    expectFresh("first");
    EXPECT_EQ(view->rows().find("own")->artworkUrl, "data:image/png;base64," + QByteArray("\x89PNG one").toBase64());
    EXPECT_EQ(view->rows().find("later")->artworkUrl, "");
    EXPECT_EQ(view->rows().find("named")->artist, "Nova");

    // The picture found and the avatar renamed, the songs unchanged: the next keystroke shows both.
    QFile art(MusicService::artCacheDir() + u'/' + MusicService::artFileNameForKey(MusicService::artKeyOf(later)));
    ASSERT_TRUE(art.open(QIODevice::WriteOnly));
    art.write("GIF8 found");
    // Closing writes out what is still buffered, so the lookup on the next line reads the whole
    // file.
    art.close();
    // The picture is looked up by the song's url alone and the song stays as it was. If nothing
    // were found, the row would have no new picture to show and the checks below would mean
    // nothing.
    ASSERT_TRUE(test::runTask(MusicService::getEmbeddedArtFromCacheOnly(later.url)));
    // Going back and forth between "son" and "song" gives a new query each time with the same
    // matches, since every title starts with "Song". That makes the view build its rows again over
    // unchanged songs.
    view->setQuery(QStringLiteral("son"));
    expectFresh("found");
    EXPECT_TRUE(view->rows().find("later")->artworkUrl.startsWith("data:image/gif;base64,"));
    LiveAvatarNames::remember(QStringLiteral("av1"), QStringLiteral("Skye"));
    view->setQuery(QStringLiteral("song"));
    expectFresh("renamed");
    EXPECT_EQ(view->rows().find("named")->artist, "Skye");

    // Half an hour on, the song being made has stalled.
    EXPECT_EQ(view->rows().find("making")->pillKind, "status");
    // The song was stamped with the clock's time at the start, so it is now 31 minutes old.
    // Nothing in it has changed: its row must turn to "Failed" through the passing of time alone.
    clock.clock.advance(31min);
    view->setQuery(QStringLiteral("son"));
    expectFresh("stalled");
    EXPECT_EQ(view->rows().find("making")->pillLabel, "Failed");

    // The song's own picture replaced.
    own.artworkBytes = QByteArray("\x89PNG two");
    // Same ids, new bytes, and no new query afterwards: the rows must follow the library's list
    // and not keep the picture they had for that id.
    library.setAvatarTracks({own, later, named, making});
    expectFresh("replaced");
    EXPECT_EQ(view->rows().find("own")->artworkUrl, "data:image/png;base64," + QByteArray("\x89PNG two").toBase64());
    // Remembered names are not part of the fixture and would outlast it, so other tests using
    // "av1" would see "Skye".
    LiveAvatarNames::forget(QStringLiteral("av1"));
}

TEST_F(MusicViewTest, TheSidebarCountsSongsAndListsPlaylists) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    make();
    QStringList labels;
    for (const MusicSidebarRow &r : view->sidebarRows().rows()) labels << r.label;
    EXPECT_EQ(labels, (QStringList{"LIBRARY", "Home", "All tracks", "Recently played"}));
    // A row's id is "item:" followed by the id that select() takes. Home has nothing after the
    // colon, and a playlist has its own id there.
    EXPECT_EQ(view->sidebarRows().find("item:__all__")->count, 0);

    library.applyLibraryList({viewSong("a"), viewSong("b")});
    // The playlist lists no songs, so its count stays 0 beside a library of two: each row counts
    // its own songs.
    library.setPlaylists({MusicPlaylist{"p1", "Road", {}, {}, 0}});
    EXPECT_EQ(view->sidebarRows().find("item:__all__")->count, 2);
    ASSERT_NE(view->sidebarRows().find("item:p1"), nullptr);
    EXPECT_EQ(view->sidebarRows().find("item:p1")->count, 0);
    view->select("p1");
    EXPECT_TRUE(view->sidebarRows().find("item:p1")->selected);
    EXPECT_FALSE(view->sidebarRows().find("item:")->selected);
    EXPECT_EQ(view->title(), "Road");
}

RecommendedMusic trendingSong(const QString &id, const QString &title) {
    RecommendedMusic r;
    r.musicId = id;
    r.musicTitle = title;
    r.musicUrl = QStringLiteral("https://catalogue.test/") + id + QStringLiteral(".mp3");
    return r;
}

// Reads a shelf as the ids of its cards in order, with the path standing in for a song that has no
// id.
QStringList cardKeys(const DesktopMusicViewState::HomeShelf &shelf) {
    QStringList out;
    for (const MusicTrack &t : shelf.tracks) out << t.musicId.value_or(t.path);
    return out;
}

TEST_F(MusicViewTest, TheHomesShelvesFollowTheLibraryTrendingAndWhatWasPlayed) {
    // The avatar's name is blank, so the shelf made for it reads "Made for Your avatar" below
    // rather than showing a gap.
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("  "));
    make();
    EXPECT_EQ(view->shelfRows().count(), 0) << "nothing at all: the empty library";

    // No song of one's own, but trending ones: the trending shelf alone, one card per title.
    library.setTrendingMusic({trendingSong("t1", "Glow"), trendingSong("t2", " glow "), trendingSong("t3", "Drift")});
    auto shelves = DesktopMusicViewState::homeShelvesOf(library);
    ASSERT_EQ(shelves.size(), 1);
    EXPECT_EQ(shelves[0].title, "Trending on Quarnhold");
    EXPECT_EQ(cardKeys(shelves[0]), (QStringList{"t1", "t3"}));
    EXPECT_EQ(view->shelfRows().count(), 1) << "the page follows the trending list";
    EXPECT_FALSE(view->menuFor("t1").isEmpty()) << "a trending card, no one's in the library, has its song's menu";

    // Own songs: a picked-up song shows in no later shelf of one's own.
    library.setTrendingMusic({});
    QList<MusicTrack> mine;
    for (int i = 0; i < 8; ++i) mine << viewSong(QString::number(i));
    library.applyLibraryList(mine);
    // Songs 2 and 5 are the ones played, so they make up the first shelf. The 2 at the end is the
    // playlist's count.
    library.setRecentlyPlayedPlaylist(MusicPlaylist{"recently_played", "Recently played", {"2", "5"}, {}, 2});
    shelves = DesktopMusicViewState::homeShelvesOf(library);
    QStringList titles;
    for (const auto &s : shelves) titles << s.title;
    EXPECT_EQ(titles, (QStringList{"Pick up where you left off", "Made for Your avatar", "Recently added"}));
    EXPECT_EQ(cardKeys(shelves[0]), (QStringList{"2", "5"}));
    for (const auto &s : shelves.mid(1)) {
        EXPECT_FALSE(cardKeys(s).contains("2")) << s.title.toStdString();
        EXPECT_FALSE(cardKeys(s).contains("5")) << s.title.toStdString();
    }
    EXPECT_EQ(shelves[2].tracks.size(), 4) << "recently added holds four until more are asked for";
    // Raises the limit from four to eight. Of the eight songs, 2 and 5 are already on the first
    // shelf, which leaves six cards.
    library.loadMoreRecentlyAdded();
    EXPECT_EQ(DesktopMusicViewState::homeShelvesOf(library).last().tracks.size(), 6) << "eight asked for, six left once the picked-up go";

    // Play all queues exactly that shelf's cards.
    view->playShelf("pickup");
    test::runWithClock(clock.clock, []() -> QCoro::Task<> { co_return; }(), 10ms);
    ASSERT_EQ(player.playlist().size(), 2);
    // The queue follows the order of the cards, and playing starts at the first of them.
    EXPECT_EQ(player.playlist()[0].musicId, "2");
    EXPECT_EQ(player.currentTrack()->musicId, "2");

    // A shelf holds one card per title: a second song under a title already on it is left out,
    // while a take titled apart ("… (Ver. 2)") has a card of its own.
    QList<MusicTrack> sameTitle = songsAMinuteApart(4);
    // Songs 0, 1 and 2 now share a title. Song 2 is still in the played list and goes to the first
    // shelf; song 5 is in that list too but no longer in the library. Of 0 and 1 only one gets a
    // card among the recently added, and song 3 gets the other.
    for (MusicTrack &t : sameTitle) t.title = QStringLiteral("Kettle Rain");
    sameTitle[3].title = QStringLiteral("Kettle Rain (Ver. 2)");
    library.applyLibraryList(sameTitle);
    shelves = DesktopMusicViewState::homeShelvesOf(library);
    ASSERT_FALSE(shelves.isEmpty());
    EXPECT_EQ(cardKeys(shelves.first()), QStringList{"2"}) << "the one played earlier, picked up";
    EXPECT_EQ(shelves.last().key, "added");
    QStringList addedTitles;
    for (const MusicTrack &t : shelves.last().tracks) addedTitles << t.title.value_or(QString());
    // Sorted because only the set of titles matters here, not the order of the cards.
    addedTitles.sort();
    EXPECT_EQ(addedTitles, (QStringList{"Kettle Rain", "Kettle Rain (Ver. 2)"}));

    // Every song played: the later shelves keep them rather than going away.
    library.applyLibraryList(songsAMinuteApart(2));
    library.setRecentlyPlayedPlaylist(MusicPlaylist{"recently_played", "Recently played", {"0", "1"}, {}, 2});
    titles.clear();
    for (const auto &s : DesktopMusicViewState::homeShelvesOf(library)) titles << s.title;
    EXPECT_EQ(titles, (QStringList{"Pick up where you left off", "Made for Your avatar", "Recently added"}));
}

// A home tile is named by its song and shelf, and offers its song's menu to the keyboard, by
// the menu key and by Shift+F10; the menu holds the song's entries (a trending song's too).
TEST(MusicHomeKeys, ATilesSongMenuOpensFromTheKeyboard) {
    // This is the one shared controller, which the loaded page uses as well, so filling it here
    // fills the page. It outlives the test, which is why the trending list is emptied at the end.
    MusicLibraryController &library = MusicLibraryController::getOrCreate();
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    library.setTrendingMusic({trendingSong("t1", "Glow")});
    {
        // The inner block destroys the page before the shared library is changed back, so no page
        // is left to react to that.
        test::QmlHarness h;
        ASSERT_TRUE(h.load("DesktopMusicView.qml", {{"width", 1200}, {"height", 800}})) << h.errors().join('\n').toStdString();
        h.waitForFrames(2);
        // A tile's object name is made of the shelf's key and the song's id, so a song shown on
        // two shelves can still be found on either.
        auto *tile = h.find<QQuickItem>("musicHomeCard_trending_t1");
        QObject *menu = h.findObject("trackMenu");
        ASSERT_TRUE(tile && menu);
        // The same song may sit on two shelves: its tile says which one it plays from.
        EXPECT_EQ(tile->property("accessibleName").toString(), "Play Glow from Trending on Quarnhold");
        for (const bool shiftF10 : {false, true}) {
            SCOPED_TRACE(shiftF10 ? "Shift+F10" : "the menu key");
            // A key press goes to the item with the active focus, so the tile is given it again on
            // each pass, after the menu has been open.
            tile->forceActiveFocus(Qt::TabFocusReason);
            if (shiftF10) test::keyClick(h.window(), Qt::Key_F10, Qt::ShiftModifier);
            else test::keyClick(h.window(), Qt::Key_Menu);
            ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
            EXPECT_FALSE(menu->property("entries").toList().isEmpty());
            QMetaObject::invokeMethod(menu, "close");
            // "visible" turns false only when the menu has finished closing. Waiting for that
            // keeps the second key from being sent to a menu still on its way out.
            ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }));
        }
    }
    library.setTrendingMusic({});
}

// A song's menu opened by a tile at the window's bottom right corner, on a small window: the
// whole menu lies inside the window, its last entry too.
TEST(MusicHomeKeys, ASongsMenuOpensWhereItFitsInASmallWindow) {
    MusicLibraryController &library = MusicLibraryController::getOrCreate();
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    library.setTrendingMusic({trendingSong("t1", "Glow")});
    {
        test::QmlHarness h;
        ASSERT_TRUE(h.load("DesktopMusicView.qml", {{"width", 1000}, {"height", 700}})) << h.errors().join('\n').toStdString();
        // The sizes passed to load() are for the page. The window is set to the same size because
        // the menu is measured against 1000 by 700 below.
        h.window()->resize(1000, 700);
        h.waitForFrames(2);
        auto *tile = h.find<QQuickItem>("musicHomeCard_trending_t1");
        QObject *menu = h.findObject("trackMenu");
        ASSERT_TRUE(tile && menu);
        const QString key = QStringLiteral("t1");
        // The window's content item fills it from the top left, so the points below are window
        // coordinates.
        QQuickItem *corner = h.window()->contentItem();
        // The first point leaves too little room both to the right and below, the second only to
        // the right and the third only below, so each direction is also tested by itself.
        for (const QPointF at : {QPointF(990, 690), QPointF(990, 10), QPointF(5, 690)}) {
            SCOPED_TRACE(QStringLiteral("opened at %1,%2").arg(at.x()).arg(at.y()).toStdString());
            // A QML function without declared types takes its parameters as QVariant, so every
            // argument is wrapped as one; the call would not find the function otherwise.
            QMetaObject::invokeMethod(menu, "openFor", Q_ARG(QVariant, key), Q_ARG(QVariant, QVariant::fromValue(corner)),
                                      Q_ARG(QVariant, at.x()), Q_ARG(QVariant, at.y()));
            ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
            h.waitForFrames(2);
            // The entries as laid out, whatever the menu's frame says.
            auto *entries = qvariant_cast<QQuickItem *>(menu->property("contentItem"));
            ASSERT_TRUE(entries);
            const QRectF box = entries->mapRectToScene(QRectF(0, 0, entries->implicitWidth(), entries->implicitHeight()));
            // A menu with next to nothing in it would fit anywhere, so its height is checked
            // before its place.
            EXPECT_GT(box.height(), 80) << "the menu holds hardly any entry";
            EXPECT_TRUE(QRectF(0, 0, 1000, 700).contains(box)) << "the menu's entries lie at " << box.x() << "," << box.y() << " "
                                                               << box.width() << "x" << box.height();
            QMetaObject::invokeMethod(menu, "close");
            ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }));
        }
    }
    library.setTrendingMusic({});
}

TEST_F(MusicViewTest, ShelvesHeldUnderThePointerKeepTheirCardsUntilItLeaves) {
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    library.applyLibraryList(songsAMinuteApart(3));
    make();
    // Writes each shelf as its id and the keys of its cards, such as "pickup:1", so one comparison
    // covers the shelves, their cards and the order of both.
    const auto shown = [&] {
        QStringList out;
        for (int i = 0; i < view->shelfRows().count(); ++i) {
            const MusicShelfRow &row = view->shelfRows().at(i);
            QStringList keys;
            for (const QVariant &card : row.cards) keys << card.toMap().value("key").toString();
            out << row.id + u':' + keys.join(u',');
        }
        return out;
    };
    const QStringList before = shown();
    ASSERT_FALSE(before.isEmpty());

    // A card played under the pointer: it would move up to "Pick up where you left off".
    view->holdShelves(true);
    library.setRecentlyPlayedPlaylist(MusicPlaylist{"recently_played", "Recently played", {"1"}, {}, 1});
    EXPECT_EQ(shown(), before);
    view->holdShelves(false);
    const QStringList after = shown();
    ASSERT_FALSE(after.isEmpty());
    EXPECT_TRUE(after.first().startsWith("pickup:1")) << after.join(" | ").toStdString();

    // Held while the home is empty: the first songs show at once.
    view->holdShelves(true);
    library.applyLibraryList({});
    library.setRecentlyPlayedPlaylist(MusicPlaylist{"recently_played", "Recently played", {}, {}, 0});
    // Letting go for a moment lets the empty library through, since the old cards would otherwise
    // stay. The hold that follows then begins with no cards on show.
    view->holdShelves(false);
    view->holdShelves(true);
    EXPECT_EQ(view->shelfRows().count(), 0);
    library.applyLibraryList(songsAMinuteApart(1));
    // The hold protects cards under the pointer. With none there, waiting would only leave the
    // page empty, so the new shelves appear although the hold is still on.
    EXPECT_GT(view->shelfRows().count(), 0);
}

TEST(MusicHomeCards, BlankTitlesReadUntitledAndNoArtistMeansNoSecondLine) {
    MusicTrack t = viewSong("a");
    t.title = QStringLiteral("   ");
    // The artist and the avatar are both cleared, since a song without an artist of its own can
    // show its avatar's name instead.
    t.rawArtist.reset();
    t.avatarId.reset();
    const QVariantMap card = DesktopMusicViewState::cardOf(t);
    EXPECT_EQ(card.value("title"), "Untitled");
    EXPECT_EQ(card.value("artist"), "");
    t.title = QStringLiteral(" Dawn ");
    t.rawArtist = QStringLiteral(" Nia ");
    EXPECT_EQ(DesktopMusicViewState::cardOf(t).value("title"), "Dawn");
    EXPECT_EQ(DesktopMusicViewState::cardOf(t).value("artist"), "Nia");
}

TEST(MusicLibraryShelves, GeneratingRowsAndTheTopTrack) {
    platform::ScopedManualClock clock;
    // Declared before the library that points to it, so it is destroyed after it.
    BackgroundMusicService player{std::make_unique<test::ScriptedAudioEngine>()};
    MusicLibraryController library{&player, MusicLibraryController::Prompts{}};
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    // Makes a song of a given status and age. The time is in milliseconds here, hence the factor
    // of 1000.
    const auto made = [&](const QString &id, const QString &status, qint64 secondsAgo) {
        MusicTrack t = viewSong(id);
        t.status = status;
        t.createdAt = platform::Timestamp::fromMillis(platform::now().millis() - secondsAgo * 1000);
        return t;
    };
    const auto ids = [](const QList<MusicTrack> &list) {
        QStringList out;
        for (const MusicTrack &t : list) out << *t.musicId;
        return out;
    };
    MusicTrack placeholder = made("optimistic_1", "generating", 10);
    // The server's row is 60 seconds old and the placeholder 10, both generating. Only the real
    // one is listed, so the same song does not appear twice while it is being made.
    library.applyLibraryList({made("real", "generating", 60), placeholder});
    EXPECT_EQ(ids(library.getGeneratingTracks()), QStringList{"real"}) << "the server's own row replaces the placeholder";
    // Two placeholders differ only in id and age: the one 10 seconds old stays, the one 300
    // seconds old is dropped. The failed row is still listed, after the placeholder.
    library.applyLibraryList({made("bad", "failed", 60), placeholder, made("optimistic_old", "generating", 300)});
    EXPECT_EQ(ids(library.getGeneratingTracks()), (QStringList{"optimistic_1", "bad"})) << "a failed row keeps the placeholder";

    // The library holds only a failed song and unfinished ones at this point, so there is no top
    // track and the result is empty.
    EXPECT_FALSE(library.getTopTrack());
    MusicTrack a = made("a", "completed", 100), b = made("b", "completed", 50);
    // Equal plays leave the choice to the next rule. Without likes that is the date, and b at 50
    // seconds is more recent than a at 100.
    a.playCount = b.playCount = 3;
    a.globalMusicId = QStringLiteral("g-a");
    library.applyLibraryList({a, b});
    EXPECT_EQ(library.getTopTrack()->musicId, "b") << "no likes: the most recent";
    // The like is matched by the catalogue id "g-a", not by the library id "a", and it outweighs b
    // being more recent.
    library.setLikedPublishedMusicIds({"g-a"});
    EXPECT_EQ(library.getTopTrack()->musicId, "a") << "a liked catalogue song first";
    // The id is the part between "music" and "likes". The post's path is left out, the second like
    // of x adds nothing, and the last path counts although another part comes before "music".
    EXPECT_EQ(MusicLibraryController::likedIdsFromPaths({"music/x/likes/u1", "posts/p/likes/u1", "music/x/likes/u2", "a/music/y/likes/z"}),
              (QStringList{"x", "y"}));
}

} // namespace
} // namespace qh

// The header's parts never lie on one another: the title, its counts, the search field and
// the actions, on a wide page and on a narrow one, at the usual font and at twice its size (as
// QT_FONT_DPI=192 makes it, which the offscreen platform leaves alone: the application's font
// is doubled instead, and the page is as narrow as the sidebar's bigger font leaves it).
TEST(MusicHeaderAtAnyFont, TheTitleCountsSearchAndActionsLieApart) {
    // The font belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QFont usual = QGuiApplication::font();
    struct Case { int width; qreal fontScale; };
    for (const Case c : {Case{1100, 1}, Case{1100, 2}, Case{420, 2}}) {
        SCOPED_TRACE(QStringLiteral("%1 wide, font x%2").arg(c.width).arg(c.fontScale).toStdString());
        QFont big = usual;
        big.setPointSizeF(usual.pointSizeF() * c.fontScale);
        // Set before the page is loaded, so that its items are laid out with the larger font from
        // the start.
        QGuiApplication::setFont(big);
        const int width = c.width;
        test::QmlHarness h;
        ASSERT_TRUE(h.load("DesktopMusicView.qml", {{"width", width}, {"height", 700}})) << h.errors().join('\n').toStdString();
        h.waitForFrames(2);
        QStringList names{"musicViewTitle", "musicViewSubtitle", "musicSearchField", "musicPlayAll", "musicShuffle", "musicRefresh"};
        QList<QRectF> boxes;
        for (const QString &name : names) {
            // The temporary byte array lives until the end of this statement, so the pointer into
            // it is valid for the whole search.
            auto *item = h.find<QQuickItem>(name.toLatin1().constData());
            ASSERT_TRUE(item) << name.toStdString();
            // Text as tall and wide as it draws, a field or a button as big as it is.
            const bool text = item->inherits("QQuickText");
            // A text squeezed into an item narrower than its words keeps its full implicit width,
            // so its box reaches over its neighbour here even where the items themselves do not
            // touch.
            const QSizeF size = text ? QSizeF(item->implicitWidth(), item->implicitHeight()) : item->size();
            boxes << item->mapRectToScene(QRectF(QPointF(0, 0), size));
        }
        // The header is found as the parent of the search field. All six boxes are in scene
        // coordinates, so they can be compared with it and with one another whatever their own
        // parents are.
        QQuickItem *header = h.find<QQuickItem>("musicSearchField")->parentItem();
        const QRectF whole = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(whole.contains(boxes[i])) << names[i].toStdString() << " runs out of the header";
            // Starting at i + 1 looks at each pair once and never at a box with itself: 15 pairs
            // for six parts. Boxes that only share an edge do not count as intersecting.
            for (qsizetype j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].intersects(boxes[j])) << names[i].toStdString() << " lies on " << names[j].toStdString();
        }
    }
    QGuiApplication::setFont(usual);
}
