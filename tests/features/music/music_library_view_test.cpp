// The phone-layout music library: its texts, the page's bodies and lists, the home's sections,
// the cover tiles and the hero's colours.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QImage>
#include <QBuffer>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <QCoroSignal>

#include "features/music/music_artwork_state.h"
#include "features/music/music_hero_palette.h"
#include "features/music/music_library_controller.h"
#include "features/music/music_library_view_state.h"
#include "features/music/music_track_text.h"
#include "features/music/side_menu_routing.h"
#include "base/api/home_controller_port.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/registry/route.h"
#include "fake_server.h"
#include "fake_signed_in_user.h"
#include "platform/net/picture_cache.h"
#include "registered.h"
#include "run_task.h"
#include "scoped_time_zone.h"
#include "services/music/background_music_service.h"
#include "services/music/scripted_audio_engine.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using platform::Timestamp;

// Builds a finished song for the tests. Name, id, address and path all come from the one id, and
// the title is "Song " plus the id, so a search for "song" matches each song whose title a test
// leaves alone. The default avatar is the one the page fixture makes current.
MusicTrack song(const QString &id, const QString &avatar = QStringLiteral("av1")) {
    MusicTrack t;
    t.name = id;
    t.title = QStringLiteral("Song ") + id;
    t.url = t.path = QStringLiteral("https://cdn.test/") + id + QStringLiteral(".mp3");
    t.musicId = id;
    t.avatarId = avatar;
    t.status = QStringLiteral("completed");
    return t;
}

// Reads platform::now(), so with a manual clock in scope the age is measured from the test's own
// time. The arithmetic is in microseconds: 31 minutes go back 31 * 60'000'000 = 1'860'000'000.
Timestamp ago(std::chrono::minutes m) { return Timestamp::fromMicros(platform::now().micros() - m.count() * 60'000'000); }

// A QDateTime without a zone is local time, so the instant depends on the time zone in force when
// this is called; set the zone first.
Timestamp localAt(int y, int m, int d, int h, int min) { return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min))); }

TEST(MusicTrackText, CompactPlayCounts) {
    // The unit is chosen before rounding: 9999 becomes 9.999 and prints as 10.0K, 10000 and above
    // drop the decimal, and 999999 stays in thousands as 1000K instead of turning into 1.0M. A
    // missing count and a zero count read the same.
    const QList<std::pair<std::optional<qint64>, QString>> cases{
        {std::nullopt, "Fresh pick"}, {0, "Fresh pick"}, {1, "1 plays"}, {999, "999 plays"}, {1500, "1.5K plays"},
        {9999, "10.0K plays"}, {10000, "10K plays"}, {999999, "1000K plays"}, {1200000, "1.2M plays"}, {12000000, "12M plays"}};
    // A case without a count is reported as -1 when it fails, which keeps it apart from the zero
    // case.
    for (const auto &[count, text] : cases) EXPECT_EQ(MusicTrackText::compactPlayCount(count), text) << count.value_or(-1);
}

TEST(MusicTrackText, MoodColoursTakeTheFirstMatchingRow) {
    // The label holds words of two rows, so the result depends on the order of the table and not
    // on the order of the words in the label.
    EXPECT_EQ(MusicTrackText::moodColor("Sad but Energetic"), QColor(0xFF, 0xC1, 0x07)) << "the energy row comes before sadness";
    EXPECT_EQ(MusicTrackText::moodColor("Melancholy"), QColor(0x21, 0x96, 0xF3));
    // Matching ignores letter case.
    EXPECT_EQ(MusicTrackText::moodColor("CHILL"), QColor(0x00, 0x96, 0x88));
    EXPECT_EQ(MusicTrackText::moodColor("All moods"), QColor(0x00, 0xBC, 0xD4));
}

TEST(MusicTrackText, ContextAndCardLines) {
    MusicTrack t = song("a");
    // The blanks around the artist must be gone from the joined line.
    t.rawArtist = QStringLiteral("  Nova ");
    t.style = QStringLiteral("Lo-fi");
    t.mood = QStringLiteral("Calm");
    // Zero plays shows as "Fresh pick", but just when the second argument asks for the play count.
    t.playCount = 0;
    EXPECT_EQ(MusicTrackText::contextLine(t), "Nova • Lo-fi • Calm");
    EXPECT_EQ(MusicTrackText::contextLine(t, true), "Nova • Lo-fi • Calm • Fresh pick");
    // 185000 ms are 185 seconds, that is 3 minutes and 5 seconds; the seconds are padded to two
    // digits.
    t.durationMs = 185000;
    EXPECT_EQ(MusicTrackText::cardSubtitle(t), "Lo-fi • Calm • 3:05");
    t.durationMs = 3600000;
    EXPECT_EQ(MusicTrackText::cardSubtitle(t), "Lo-fi • Calm • 60:00") << "minutes are not folded into hours";

    MusicTrack bare = song("b");
    // With no artist, style, mood or content type the two lines differ: the context line falls
    // back to "Music", the card's subtitle to nothing.
    EXPECT_EQ(MusicTrackText::contextLine(bare), "Music");
    EXPECT_EQ(MusicTrackText::cardSubtitle(bare), "");
    // The content type stands in for the missing style and mood, and comes before the "Music"
    // fallback.
    bare.contentType = QStringLiteral("audio/mpeg");
    EXPECT_EQ(MusicTrackText::contextLine(bare), "audio/mpeg");
    EXPECT_EQ(MusicTrackText::cardSubtitle(bare), "audio/mpeg");
    bare.title = QString();
    EXPECT_EQ(MusicTrackText::titleOf(bare), "") << "an empty title stays empty";
}

TEST(MusicTrackText, UnfinishedAndGeneratingLines) {
    // Time stands still until the test advances it, so the age of the song below is exact. The
    // clock has to exist before createdAt is taken from platform::now().
    platform::ScopedManualClock clock;
    MusicTrack t = song("g");
    t.status = QStringLiteral("generating");
    t.createdAt = platform::now();
    t.contentType = QStringLiteral("audio/mpeg");
    EXPECT_EQ(MusicTrackText::miniStatusLine(t), "audio/mpeg") << "no stage: the context line";
    EXPECT_EQ(MusicTrackText::generatingLine(t), "Working on your track\u2026");
    // A stage label is trimmed and replaces the context line while the song is still within its
    // time.
    t.stageLabel = QStringLiteral(" Mastering ");
    EXPECT_EQ(MusicTrackText::miniStatusLine(t), "Mastering");
    // The song is now 31 minutes old, past the limit of 30. The stage label is still set, so this
    // also shows that a stall wins over the stage.
    clock.clock.advance(31min);
    EXPECT_EQ(MusicTrackText::miniStatusLine(t), "Didn't finish.") << "stalled after 30 minutes";
    // An error of blanks counts as no error, so both lines keep their standard wording. The mini
    // line and the full line use different sentences.
    t.errorMessage = QStringLiteral("   ");
    EXPECT_EQ(MusicTrackText::miniStatusLine(t), "Didn't finish.");
    EXPECT_EQ(MusicTrackText::unfinishedLine(t), "This track didn\u2019t finish.");
    t.errorMessage = QStringLiteral("Out of credits");
    EXPECT_EQ(MusicTrackText::unfinishedLine(t), "Out of credits");
    // The estimate is in seconds and rounds up to whole minutes: 60 is one minute, 61 is already
    // two.
    EXPECT_EQ(MusicTrackText::etaLabel(60), "about a minute");
    EXPECT_EQ(MusicTrackText::etaLabel(61), "about 2 min");
}

TEST(MusicTrackText, DayLabelsCountCalendarDaysAcrossSummerTime) {
    // Must come before the first localAt call, which reads the local zone; the days tested below
    // change length only in a zone with these summer time dates.
    test::ScopedTimeZone berlin("Europe/Berlin");
    // Clocks went forward on 29 March 2026: that day had 23 hours.
    const QDate today(2026, 3, 30);
    // From midnight to midnight these two days are just 23 hours apart. Dividing elapsed time by
    // 24 hours would give 0 and the label "Today"; counting dates gives 1.
    EXPECT_EQ(MusicTrackText::dayLabel(localAt(2026, 3, 29, 0, 30), today), "Yesterday");
    EXPECT_EQ(MusicTrackText::dayLabel(localAt(2026, 3, 29, 23, 59), QDate(2026, 3, 30)), "Yesterday");
    EXPECT_EQ(MusicTrackText::dayLabel(localAt(2026, 3, 30, 0, 1), today), "Today");
    EXPECT_EQ(MusicTrackText::dayLabel(localAt(2026, 3, 31, 9, 0), today), "Today") << "a time in the future";
    // Three days back is near enough for the weekday's name. The expected text comes from QLocale,
    // so the test holds in whatever language it runs.
    EXPECT_EQ(MusicTrackText::dayLabel(localAt(2026, 3, 27, 12, 0), today), QLocale().toString(QDate(2026, 3, 27), "dddd"));
    // Eight days back is too far for a weekday name, which could be taken for the one a week
    // later, so the date is shown.
    EXPECT_EQ(MusicTrackText::dayLabel(localAt(2026, 3, 22, 12, 0), today), QLocale().toString(QDate(2026, 3, 22), "d MMM"));
    // Also eight days back, but across New Year: the year is added because it differs from
    // today's, not because of the distance.
    EXPECT_EQ(MusicTrackText::dayLabel(localAt(2025, 12, 30, 12, 0), QDate(2026, 1, 7)), QLocale().toString(QDate(2025, 12, 30), "d MMM yyyy"));
    EXPECT_EQ(MusicTrackText::dayLabel(std::nullopt, today), "Earlier");
    // In autumn the day back is 25 hours long.
    EXPECT_EQ(MusicTrackText::dayLabel(localAt(2026, 10, 24, 23, 30), QDate(2026, 10, 26)), QLocale().toString(QDate(2026, 10, 24), "dddd"));
}

TEST(SideMenuRouting, EachEntryOpensItsPage) {
    // The feed has no route of its own to push, hence the empty text; open() treats it separately,
    // as the second half of this test shows.
    EXPECT_EQ(SideMenuRouting::routeOf("feed"), "");
    EXPECT_EQ(SideMenuRouting::routeOf("musicStudio"), "/music-studio");
    EXPECT_EQ(SideMenuRouting::routeOf("reminders"), "/today");
    EXPECT_EQ(SideMenuRouting::routeOf("settings"), "/settings");

    // Opened with no tab shell: the feed swaps the library for the journal on its feed tab,
    // with the argument the journal's route reads; the other entries go on top.
    platform::Navigator nav{platform::Registry::instance()};
    // Only the patterns matter here: the test looks at names, arguments and depth on the stack and
    // shows no page.
    nav.setRoutes({platform::Route{.pattern = "/music-library"}, platform::Route{.pattern = "/journal"},
                   platform::Route{.pattern = "/music-studio"}});
    // SideMenuRouting::open takes no navigator, so it has to find this one through the shared
    // instance.
    platform::Navigator::setInstance(&nav);
    nav.push("/music-library");
    SideMenuRouting::open("feed");
    // Depth 1 proves a replacement: a push would have left the library below the journal and given
    // 2.
    ASSERT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.top()->name, "/journal");
    EXPECT_EQ(nav.top()->arguments.toMap(), (QVariantMap{{"initialTab", 1}}));
    SideMenuRouting::open("musicStudio");
    ASSERT_EQ(nav.depth(), 2);
    EXPECT_EQ(nav.top()->name, "/music-studio");
    nav.modals().clear();
    // The navigator is a local of this test, so the shared pointer has to be cleared before it
    // goes, or later tests would reach a destroyed object.
    platform::Navigator::setInstance(nullptr);
}

// The body is decided in steps. Loading wins over everything. With no selection a query gives the
// search and no query the home. With a selection the tracks are shown, except that recently played
// without a query becomes the history.
TEST(MusicLibraryPage, BodyByLoadingSelectionAndQuery) {
    const QString all = MusicLibraryController::AllTracks, recent = MusicLibraryController::RecentlyPlayed;
    struct Case {
        bool loading;
        // No value stands for the home chip; a playlist is selected by its id, like "p1" below.
        std::optional<QString> selection;
        bool query;
        const char *body;
    };
    const QList<Case> cases{{true, std::nullopt, true, "loading"}, {true, all, false, "loading"}, {false, std::nullopt, true, "search"},
                            {false, std::nullopt, false, "home"},  {false, recent, false, "history"}, {false, recent, true, "tracks"},
                            {false, all, false, "tracks"},         {false, QStringLiteral("p1"), true, "tracks"}};
    for (const Case &c : cases) EXPECT_EQ(MusicLibraryViewState::bodyFor(c.loading, c.selection, c.query), c.body) << c.body;
}

TEST(MusicLibraryPage, NextPageNearTheEnd) {
    // The arguments are the scroll position, the furthest position, and whether the list can grow.
    // 850 of 1000 asks for more and 800 does not, so the limit lies between them, with 800 itself
    // still outside.
    EXPECT_TRUE(MusicLibraryViewState::wantsNextPage(850, 1000, true));
    EXPECT_FALSE(MusicLibraryViewState::wantsNextPage(800, 1000, true));
    // A list that fits the screen has a furthest position of 0, so no share of it can be computed;
    // any pull past the end counts instead.
    EXPECT_TRUE(MusicLibraryViewState::wantsNextPage(12, 0, true)) << "a short song list pulled past its end";
    EXPECT_FALSE(MusicLibraryViewState::wantsNextPage(12, 0, false)) << "search results and the home never do";
    EXPECT_FALSE(MusicLibraryViewState::wantsNextPage(0, 0, true)) << "a list at rest";
}

TEST(MusicLibraryPage, CardMenusAndDialogTexts) {
    // Reduces a menu to its labels, so that a failure prints readable text and both the order and
    // the entries are compared.
    const auto values = [](const QList<MusicLibraryViewState::MenuEntry> &menu) {
        QStringList out;
        for (const auto &e : menu) out << e.label;
        return out;
    };
    MusicTrack t = song("a");
    EXPECT_EQ(values(MusicLibraryViewState::cardMenuOf(t)),
              (QStringList{"Edit Title", "Regenerate Cover", "Publish Track", "Add to Playlist", "Share", "Delete"}));
    // Publishing removes title and cover editing from the menu and turns the publish entry into
    // its opposite; the other three entries stay.
    t.isPublished = true;
    EXPECT_EQ(values(MusicLibraryViewState::cardMenuOf(t)), (QStringList{"Unpublish Track", "Add to Playlist", "Share", "Delete"}));

    t.title = QString();
    EXPECT_EQ(MusicLibraryViewState::deleteQuestion(t), "Are you sure you want to delete \"\"? This action cannot be undone.");
    // No value means there is nothing to save: the text is trimmed first, and then it equals the
    // old title or is empty.
    EXPECT_EQ(MusicLibraryViewState::titleEdit("Rain", "  Rain "), std::nullopt);
    EXPECT_EQ(MusicLibraryViewState::titleEdit("Rain", "   "), std::nullopt);
    EXPECT_EQ(MusicLibraryViewState::titleEdit("Rain", " Snow "), QString("Snow"));
    EXPECT_EQ(MusicLibraryViewState::searchHeaderTitle(0, "Library"), "0 tracks found in Library");
    EXPECT_EQ(MusicLibraryViewState::searchHeaderTitle(1, "Library"), "1 track found in Library");
    // The name of the selection is put in lower case inside the sentence, while the query keeps
    // its own spelling.
    EXPECT_EQ(MusicLibraryViewState::tracksEmptyText("zz", "All tracks"), "No tracks match \"zz\" in all tracks.");
    EXPECT_EQ(MusicLibraryViewState::searchEmptyText("zz"), "No tracks matched \"zz\". Try a title, artist, mood, genre, or lyric phrase.");
}

// One library, its player and the page on top, under a clock the test controls. The order of the
// members matters: they are built from top to bottom and destroyed in reverse, so the page goes
// before the library and player it points to, and the clock is in place before the others are
// made.
class MusicLibraryPageTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    BackgroundMusicService player{std::make_unique<test::ScriptedAudioEngine>()};
    MusicLibraryController library{&player, MusicLibraryController::Prompts{}};
    MusicLibraryViewState page{&library, &player};

    MusicLibraryPageTest() {
        // The avatar comes first, as the library shows the songs of the current avatar. The empty
        // list then counts as the library's answer, so a test starts on the home and not on the
        // loading body.
        library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
        library.applyLibraryList({});
    }
    QStringList sections() const {
        QStringList ids;
        for (const MusicHomeSectionRow &r : page.sectionRows().rows()) ids << r.id;
        return ids;
    }
    // Null when the home has no such section. Callers that use the result directly depend on the
    // section being there, so a section that vanishes crashes the test instead of failing it.
    const MusicHomeSectionRow *section(const QString &id) const { return page.sectionRows().find(id); }
    // Makes finished songs s0, s1 and so on. s0 is an hour old with 10 plays, s1 two hours with 9,
    // so the order by date and the order by plays agree. From s10 on the count is zero and then
    // negative, which matters for lists longer than ten.
    QList<MusicTrack> ready(int n) {
        QList<MusicTrack> out;
        for (int i = 0; i < n; ++i) {
            MusicTrack t = song(QStringLiteral("s%1").arg(i));
            t.createdAt = ago(std::chrono::minutes(60 * (i + 1)));
            t.playCount = 10 - i;
            out << t;
        }
        return out;
    }
};

// A pull shows its spinner over whichever body was pulled, the home as well as the lists,
// until the refresh is answered.
TEST_F(MusicLibraryPageTest, APullShowsItsSpinnerOnTheHomeToo) {
    // The timer plays the server's answer: the refresh stays pending until it fires, so the test
    // can look at the spinner in between.
    QTimer answered;
    answered.setSingleShot(true);
    // The timer is passed as a parameter because parameters are kept in the coroutine's own frame;
    // a capture would live in the lambda object instead.
    auto refresh = [](QTimer *gate) -> QCoro::Task<> { co_await qCoro(gate, &QTimer::timeout); };
    // An empty selection is the home; the second round does the same on a list.
    for (const QString &selection : {QString(), MusicLibraryController::AllTracks}) {
        page.select(selection);
        // A QCoro task runs at once up to its first wait, so the spinner is already due here,
        // before anyone awaits the task.
        auto pulling = page.pulled(refresh(&answered));
        EXPECT_TRUE(page.refreshIndicatorShown()) << page.body().toStdString();
        // Started only after the refresh is waiting, since a timeout fired earlier would be
        // missed. With 0 ms it fires as soon as runTask turns the event loop.
        answered.start(0);
        test::runTask(std::move(pulling));
        EXPECT_FALSE(page.refreshIndicatorShown()) << page.body().toStdString();
    }
}

TEST_F(MusicLibraryPageTest, SearchOpensWithItsTitleAndClosingClearsIt) {
    EXPECT_EQ(page.title(), "Library");
    page.openSearch();
    EXPECT_EQ(page.title(), "Search library");
    page.setQuery("  ");
    EXPECT_FALSE(page.showClear()) << "only more than blanks shows the clear icon";
    // The body changes with the query, not with the opening of the search field alone.
    page.setQuery("rain");
    EXPECT_TRUE(page.showClear());
    EXPECT_EQ(page.body(), "search");
    page.closeSearch();
    EXPECT_FALSE(page.searchOpen());
    EXPECT_EQ(page.query(), "");
    EXPECT_EQ(page.body(), "home") << "closing the search brings the home back";
}

// The search ranks by plays, the selection by date: a keystroke reorders the cards, which the
// list shows without thousands of single-row moves (a move costs each view a pass).
TEST_F(MusicLibraryPageTest, ASearchThatReordersTheCardsShowsItsOrderWithoutRowMoves) {
    QList<MusicTrack> list;
    for (int i = 0; i < 60; ++i) {
        MusicTrack t = song(QString::number(i));
        t.createdAt = ago(std::chrono::minutes(i));
        // The plays run 0 to 20 and start over, while the date falls steadily with the index. Song
        // 0 is the newest but has no plays, so it leads by date and cannot lead by plays.
        t.playCount = i % 21;
        list << t;
    }
    library.applyLibraryList(list);
    page.select(MusicLibraryController::AllTracks);
    int moves = 0;
    // Connected after the selection, so that the counter sees just what the keystroke causes.
    QObject::connect(qobject_cast<QAbstractItemModel *>(page.cardsModel()), &QAbstractItemModel::rowsMoved, &page, [&] { ++moves; });
    // Every title contains "song", so the query drops no row and the change is purely one of
    // order.
    page.setQuery(QStringLiteral("song"));
    QStringList expected, shown;
    for (const MusicTrack &t : library.getFilteredTracks()) expected << *t.musicId;
    for (const LibraryCardRow &r : page.cardRows().rows()) shown << r.id;
    ASSERT_EQ(expected.size(), 60);
    EXPECT_NE(expected.first(), "0") << "the fixture must reorder";
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(moves, 0);
    // A duplicate key among the songs shows once.
    library.applyLibraryList(list + QList<MusicTrack>{list[3]});
    EXPECT_EQ(page.cardRows().count(), 60);
}

// Keystrokes over the same songs keep each card's texts: every card still equals a fresh one,
// after a song changed and once a song being made has stalled.
TEST_F(MusicLibraryPageTest, KeptCardsEqualFreshOnesAcrossKeystrokes) {
    QList<MusicTrack> list = ready(6);
    list[1].style = QStringLiteral("folk");
    list[2].durationMs = 61'000;
    list[3].status = QStringLiteral("generating");
    list[3].createdAt = ago(std::chrono::minutes(1));
    library.applyLibraryList(list);
    page.openSearch();
    // Compares the shown cards, role by role, with cards built at this moment from the same songs
    // and player state. Going through the role names by index takes in a role added later.
    // ASSERT_EQ leaves only this lambda, so the test itself goes on after a wrong count.
    const auto expectFresh = [&](const char *when) {
        const QList<MusicTrack> shown = library.getFilteredTracks();
        ASSERT_EQ(page.cardRows().count(), shown.size()) << when;
        for (int i = 0; i < shown.size(); ++i) {
            const LibraryCardRow fresh = MusicLibraryViewState::cardOf(shown[i], player.currentTrack(), player.isPlaying());
            for (int p = 0; p < LibraryCardRow::roleNames().size(); ++p)
                EXPECT_EQ(page.cardRows().at(i).value(p).toString().toStdString(), fresh.value(p).toString().toStdString())
                    << when << " " << fresh.id.toStdString() << " " << LibraryCardRow::roleNames()[p].toStdString();
        }
    };
    page.setQuery(QStringLiteral("song"));
    expectFresh("first");
    // "son" matches the same songs as "song", so this keystroke is one where the earlier texts can
    // be kept.
    page.setQuery(QStringLiteral("son"));
    expectFresh("again");
    // One change shows in the subtitle and the other in the title; a card kept by its id alone
    // would go on showing the old text.
    list[1].style = QStringLiteral("jazz");
    list[2].title = QStringLiteral("Song renamed");
    library.setAvatarTracks(list);
    page.setQuery(QStringLiteral("song"));
    expectFresh("after the songs changed");
    EXPECT_EQ(page.cardRows().find("s2")->title, "Song renamed");
    // Song s3 was one minute old at the start and is now 32, past the limit of 30. Nothing in the
    // song itself has changed, so comparing song data would not notice it.
    clock.clock.advance(std::chrono::minutes(31));
    page.setQuery(QStringLiteral("son"));
    expectFresh("stalled");
    EXPECT_EQ(page.cardRows().find("s3")->state, "unfinished");
}

TEST_F(MusicLibraryPageTest, TheStripSelectsOneChipAtMost) {
    library.setPlaylists({MusicPlaylist{"p1", "Road", {"s0"}, {}, 1}});
    const auto selected = [&] {
        QStringList out;
        for (const LibraryChipRow &r : page.chipRows().rows())
            if (r.selected) out << r.label;
        return out;
    };
    // One of the four chips is the playlist just set.
    EXPECT_EQ(page.chipRows().count(), 4);
    EXPECT_EQ(selected(), QStringList{"Home"});
    page.select("p1");
    EXPECT_EQ(selected(), QStringList{"Road"});
    // An id that no playlist has is accepted as a selection: no chip lights up, and the page shows
    // an empty track list rather than going back to the home.
    page.select("gone");
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_EQ(page.body(), "tracks");
    EXPECT_EQ(page.cardRows().count(), 0);
    EXPECT_FALSE(page.createPlaylist("   ", true)) << "a blank name keeps the dialog open";
}

TEST_F(MusicLibraryPageTest, CardsShowEachSongsState) {
    MusicTrack making = song("making");
    making.status = QStringLiteral("generating");
    making.createdAt = platform::now();
    MusicTrack stuck = song("stuck");
    stuck.status = QStringLiteral("generating");
    // One minute past the limit, with the same status as the song above, so age alone separates
    // the two.
    stuck.createdAt = ago(31min);
    MusicTrack done = song("done");
    done.style = QStringLiteral("Lo-fi");
    library.applyLibraryList({making, stuck, done});
    page.select(MusicLibraryController::AllTracks);
    const LibraryCardRow *m = page.cardRows().find("making");
    const LibraryCardRow *s = page.cardRows().find("stuck");
    const LibraryCardRow *d = page.cardRows().find("done");
    // The rows are read through these pointers below, so a missing one has to end the test here.
    ASSERT_TRUE(m && s && d);
    EXPECT_EQ(m->state, "generating");
    EXPECT_EQ(m->subtitle, "Working on your track\u2026");
    EXPECT_FALSE(m->menuEnabled);
    EXPECT_EQ(s->state, "unfinished") << "stuck over 30 minutes is unfinished, not generating";
    EXPECT_EQ(s->subtitle, "This track didn\u2019t finish.");
    EXPECT_FALSE(s->menuEnabled);
    // The menu is refused by key too, not just through the flag on the card.
    EXPECT_TRUE(page.cardMenu("stuck").isEmpty());
    EXPECT_EQ(d->state, "ready");
    EXPECT_EQ(d->subtitle, "Lo-fi");
    EXPECT_TRUE(d->menuEnabled);

    page.openSearch();
    page.setQuery("zz");
    EXPECT_EQ(page.emptyText(), "No tracks match \"zz\" in all tracks.");
    // Back to the home with the query still "zz", which makes the body the search: its header
    // counts over the whole library, not over the former selection.
    page.select(QString());
    EXPECT_TRUE(page.hasHeader());
    EXPECT_EQ(page.headerTitle(), "0 tracks found in Library");
}

TEST_F(MusicLibraryPageTest, TheHomeListsItsSectionsInOrder) {
    // No song: the discovery card, and trending once there is some.
    EXPECT_EQ(sections(), (QStringList{"discovery", "series"}));
    RecommendedMusic trend;
    trend.musicId = QStringLiteral("t1");
    trend.musicUrl = QStringLiteral("https://cdn.test/t1.mp3");
    library.setTrendingMusic({trend});
    EXPECT_EQ(sections(), (QStringList{"discovery", "series", "trending"}));
    EXPECT_TRUE(section("discovery")->payload.value("text").toString().startsWith("Start with what is trending across"));

    // Only songs being made: no hero (it is picked among ready songs).
    MusicTrack making = song("making");
    making.status = QStringLiteral("generating");
    making.createdAt = platform::now();
    // A song being made is enough to remove the discovery card, although no song can be played
    // yet.
    library.applyLibraryList({making});
    EXPECT_EQ(sections(), (QStringList{"creating", "series", "trending"}));

    QList<MusicTrack> list = ready(6);
    // The unfinished song stands first in the list, and the hero must still come out on top.
    list.prepend(making);
    library.applyLibraryList(list);
    const QStringList ids = sections();
    EXPECT_EQ(ids.first(), "hero");
    // From here on only relative order is checked, as other shelves may stand between these.
    EXPECT_LT(ids.indexOf("creating"), ids.indexOf("series"));
    EXPECT_LT(ids.indexOf("series"), ids.indexOf("speeddial"));
    EXPECT_LT(ids.indexOf("trending"), ids.indexOf("added"));
    EXPECT_EQ(section("hero")->title, "Best of Nova");
    EXPECT_EQ(section("hero")->payload.value("badge"), "Made for Nova");
    EXPECT_EQ(section("hero")->payload.value("mood"), "") << "no mood held by two songs";
}

TEST_F(MusicLibraryPageTest, MadeForYouSkipsWhatTheOtherShelvesShow) {
    library.applyLibraryList(ready(14));
    // s13 is the oldest song and the last by plays, so it is the play history, not its rank, that
    // gives the pickup shelf something to show.
    library.setRecentlyPlayedPlaylist(MusicPlaylist{MusicLibraryController::RecentlyPlayed, "Recently Played", {"s13"}, {}, 1});
    QSet<QString> shown;
    // Gathers the song keys of both shelves, going through columns and then tiles; the shelf made
    // for the avatar must share none of them.
    for (const QString &id : {QStringLiteral("pickup"), QStringLiteral("speeddial")}) {
        const MusicHomeSectionRow *row = section(id);
        ASSERT_TRUE(row) << id.toStdString();
        for (const QVariant &column : row->payload.value("columns").toList())
            for (const QVariant &tile : column.toList()) shown.insert(tile.toMap().value("key").toString());
    }
    const MusicHomeSectionRow *made = section("madefor");
    ASSERT_TRUE(made) << sections().join(",").toStdString();
    EXPECT_EQ(made->title, "Made for Nova");
    for (const QVariant &column : made->payload.value("columns").toList())
        for (const QVariant &tile : column.toList()) EXPECT_FALSE(shown.contains(tile.toMap().value("key").toString()));
    // Speed dial in columns of three, numbered across them.
    const QVariantList dial = section("speeddial")->payload.value("columns").toList();
    // Four columns of three mean the dial holds 10 to 12 of the 14 songs, which leaves some for
    // the shelf checked above.
    ASSERT_EQ(dial.size(), 4);
    // The first column has the numbers 1 to 3 and the second 4 to 6, so index 1 of the second is
    // 5.
    EXPECT_EQ(dial[1].toList()[1].toMap().value("number"), 5) << "5 is the middle tile of the second column";
}

TEST_F(MusicLibraryPageTest, CreatingNowShowsFourAndRecentlyAddedGrowsByFour) {
    QList<MusicTrack> list;
    // Five songs being made, one more than the shelf shows. They are at most 4 minutes old, so
    // none counts as stalled.
    for (int i = 0; i < 5; ++i) {
        MusicTrack t = song(QStringLiteral("g%1").arg(i));
        t.status = QStringLiteral("generating");
        t.createdAt = ago(std::chrono::minutes(i));
        t.etaSeconds = 61;
        list << t;
    }
    list << ready(10);
    library.applyLibraryList(list);
    const QVariantList cards = section("creating")->payload.value("cards").toList();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards[0].toMap().value("eta"), "about 2 min");

    // Looks the section up again on each call and returns a copy of its payload, so each check
    // reads the page as it is after the last step.
    const auto added = [&] { return section("added")->payload; };
    EXPECT_EQ(added().value("tiles").toList().size(), 4);
    EXPECT_TRUE(added().value("showLoadMore").toBool()) << "songs being made do not count";
    page.loadMoreRecentlyAdded();
    EXPECT_EQ(added().value("tiles").toList().size(), 8);
    page.loadMoreRecentlyAdded();
    // Ten finished songs grow as 4, 8, 10: the last step adds the two that remain, and the button
    // then goes away.
    EXPECT_EQ(added().value("tiles").toList().size(), 10);
    EXPECT_FALSE(added().value("showLoadMore").toBool());
}

TEST_F(MusicLibraryPageTest, MoodGroupsNeedTwoSongsAndSearchingAMoodOpensTheSearch) {
    QList<MusicTrack> list = ready(4);
    list[0].mood = list[1].mood = QStringLiteral("Calm");
    // Three songs share the word, but one is in lower case, so the group "Calm" has two songs.
    // "calm" and "Dark" have one each and fall short.
    list[2].mood = QStringLiteral("calm");
    list[3].mood = QStringLiteral("Dark");
    library.applyLibraryList(list);
    EXPECT_EQ(library.getTopMoodLabels(3), QStringList{"Calm"}) << "letter case makes another group; one song makes none";
    EXPECT_EQ(section("hero")->payload.value("mood"), "Calm");
    library.applyLibraryList(ready(2));
    // With no group left the label falls back to this text, while the hero's own mood field is
    // empty in that case, as the test of the home's sections shows.
    EXPECT_EQ(library.topMoodLabel(), "All moods");
    // Blanks do not open the search; otherwise the user would get a search field with nothing to
    // look for.
    page.searchMood("  ");
    EXPECT_FALSE(page.searchOpen());
    page.searchMood(" Calm ");
    EXPECT_TRUE(page.searchOpen());
    EXPECT_EQ(page.query(), "Calm");
}

// A home controller whose current avatar the test changes.
class SwitchingHome final : public QObject, public HomeControllerPort {
    Q_OBJECT
public:
    // Changing this value tells nobody; the test has to emit avatarVersionChanged afterwards.
    Json avatar = {{"id", "av1"}, {"name", "Nova"}};
    bool hasCurrentAvatar() const override { return true; }
    // Answers with a copy, so a later change of the field does not alter an answer already given.
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override {
        std::optional<Json> a = avatar;
        co_return a;
    }
    // Joins the user and avatar ids with an underscore, for example "u1_av2". The user part must
    // match the user the test signs in.
    QString getCombinedUserId() const override { return QStringLiteral("u1_") + QString::fromStdString(avatar["id"].get<std::string>()); }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }
signals:
    void avatarVersionChanged();
};

TEST_F(MusicLibraryPageTest, AnotherAvatarBringsItsOwnSongs) {
    test::FakeSignedInUser user;
    // Signed in as the same user that the home's combined id names, before the library asks for
    // the current avatar.
    user.signIn("u1");
    auto home = std::make_shared<SwitchingHome>();
    // Keeps the home registered for the length of this scope, so that the library finds it without
    // being given it.
    test::Registered<HomeControllerPort> registered(home);
    // The list holds songs of both avatars. Only the one of av1 shows at first, and no second list
    // is applied later, so the other song must be kept by the library for the switch.
    library.applyLibraryList({song("mine"), song("theirs", "av2")});
    test::runTask(library.syncCurrentAvatarFromHomeController());
    ASSERT_EQ(library.avatarTracks().size(), 1);
    home->avatar = {{"id", "av2"}, {"name", "Orion"}};
    emit home->avatarVersionChanged();
    // The library asks for the new avatar in a coroutine, so the change arrives some time after
    // the signal and has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return library.currentAvatarId() == QStringLiteral("av2"); }));
    ASSERT_EQ(library.avatarTracks().size(), 1);
    EXPECT_EQ(library.avatarTracks().first().musicId, "theirs");
    EXPECT_EQ(page.sectionRows().find("hero")->title, "Best of Orion");
}

QByteArray png(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The lower 30 of 90 rows take the second colour: 2700 of 8100 pixels, a third, against two thirds
// for the first. That makes clear which colour is dominant.
QImage twoColours(QColor big, QColor small) {
    QImage image(90, 90, QImage::Format_ARGB32);
    image.fill(big);
    for (int y = 60; y < 90; ++y)
        for (int x = 0; x < 90; ++x) image.setPixelColor(x, y, small);
    return image;
}

TEST(MusicHeroPalette, DominantIsTheLargestAreaAndAccentTheVividOne) {
    // The large area is a nearly grey dark tone and the small one a strong red, so area and
    // vividness point to different colours.
    const auto c = MusicHeroPalette::extract(twoColours(QColor(40, 40, 48), QColor(230, 40, 60)));
    ASSERT_TRUE(c.dominant);
    // Allows each way a drift of up to 5, as the extracted colour need not be the exact pixel
    // value.
    EXPECT_LT(qAbs(c.dominant->red() - 40), 6) << c.dominant->name().toStdString();
    ASSERT_TRUE(c.vibrant);
    EXPECT_GT(c.vibrant->red(), 200) << c.vibrant->name().toStdString();
    // A null image gives an empty result instead of an error.
    EXPECT_FALSE(MusicHeroPalette::extract(QImage()).dominant);
}

TEST(MusicHeroPalette, OneCoverIsReadOnceAndAnIncompletePaletteNotKept) {
    // Both this counter and the served bytes are captured by reference, so they are declared
    // before the palettes and outlive them.
    int loads = 0;
    QByteArray served = png(twoColours(QColor(20, 90, 200), QColor(250, 200, 30)));
    const MusicHeroPalette::Loader loader = [&](QString) -> QCoro::Task<std::optional<QByteArray>> {
        ++loads;
        std::optional<QByteArray> b = served;
        co_return b;
    };
    MusicHeroPalette first(loader);
    first.setTrack(QStringLiteral("https://cdn.test/shared-cover.png"), "https://cdn.test/a.mp3", {});
    ASSERT_TRUE(test::waitUntil([&] { return first.ready(); }));
    EXPECT_TRUE(first.dominantColor().isValid());
    MusicHeroPalette second(loader);
    // Another song with the same cover address: the palette is kept by cover, and shared between
    // separate objects.
    second.setTrack(QStringLiteral("https://cdn.test/shared-cover.png"), "https://cdn.test/b.mp3", {});
    ASSERT_TRUE(test::waitUntil([&] { return second.ready(); }));
    EXPECT_EQ(loads, 1) << "the second hero of the same cover reads the cache";
    EXPECT_EQ(second.dominantColor(), first.dominantColor());

    // White only: a dominant colour, neither vibrant nor muted.
    served = png(twoColours(Qt::white, Qt::white));
    // Counts as load 2. Its palette has a dominant colour but no accent, so it is not kept.
    MusicHeroPalette plain(loader);
    plain.setTrack(QStringLiteral("https://cdn.test/plain-cover.png"), "", {});
    ASSERT_TRUE(test::waitUntil([&] { return plain.ready(); }));
    EXPECT_TRUE(plain.dominantColor().isValid());
    EXPECT_FALSE(plain.accentColor().isValid());
    // Load 3: the same address as before goes to the loader again, unlike the shared cover above.
    MusicHeroPalette again(loader);
    again.setTrack(QStringLiteral("https://cdn.test/plain-cover.png"), "", {});
    ASSERT_TRUE(test::waitUntil([&] { return again.ready(); }));
    EXPECT_EQ(loads, 3) << "an incomplete palette is read again";

    // No cover at all: ready at once, no colours.
    MusicHeroPalette none(loader);
    none.setTrack(std::nullopt, "https://cdn.test/c.mp3", {});
    ASSERT_TRUE(test::waitUntil([&] { return none.ready(); }));
    EXPECT_FALSE(none.dominantColor().isValid());
    // Still 3: without a cover address the loader is not called.
    EXPECT_EQ(loads, 3);
}

TEST(MusicHeroPalette, ReadsTheCoverTheViewsAlreadyFetched) {
    test::FakeServer server;
    // Kept by reference so that the hits can be counted later.
    auto &route = server.on("GET", "/covers/hero.png")
                      .reply(test::FakeReply::text(200, png(twoColours(QColor(30, 120, 60), QColor(240, 60, 200))), "image/png"));
    const QUrl url = server.url("/covers/hero.png");
    {
        // The hero's own tile, loaded as every QML view loads a picture.
        std::unique_ptr<QNetworkAccessManager> views(platform::net::PictureCache::qmlFactory().create(nullptr));
        // Declared after the manager and so destroyed before it. Both are gone at the end of the
        // block, which leaves the picture cache as the one thing that can still hold the picture.
        std::unique_ptr<QNetworkReply> tile(views->get(QNetworkRequest(url)));
        bool done = false;
        QObject::connect(tile.get(), &QNetworkReply::finished, [&] { done = true; });
        // The reply must be finished before the block ends; destroying it midway would leave no
        // complete picture to share.
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }
    ASSERT_EQ(route.hits(), 1);
    // Made without a loader, so it uses its built-in way of getting covers, which is what this
    // test is about.
    MusicHeroPalette hero;
    hero.setTrack(url.toString(), "https://cdn.test/hero.mp3", {});
    ASSERT_TRUE(test::waitUntil([&] { return hero.ready(); }));
    EXPECT_TRUE(hero.dominantColor().isValid());
    EXPECT_EQ(route.hits(), 1) << "the palette reads the shared copy, not a second download";
}

TEST(MusicArtwork, DecodesAtTheShownSize) {
    // The edge is the shown size times the pixel ratio, 40 * 2 = 80, held between two limits: 10 *
    // 2 = 20 is raised to 48, and 600 * 2 = 1200 is cut to 1024.
    EXPECT_EQ(MusicArtworkState::decodeEdgeFor(40, 2), 80);
    EXPECT_EQ(MusicArtworkState::decodeEdgeFor(10, 2), 48);
    EXPECT_EQ(MusicArtworkState::decodeEdgeFor(600, 2), 1024);
}

// Counts the lookups and supplies their answers. The functions it hands out point back to this
// object, so it has to outlive the states that use them; the answers are read at the time of the
// call, so a test can change them in between.
struct ArtCalls {
    int cacheOnly = 0, fetch = 0;
    std::optional<QByteArray> cached, fetched;
    MusicArtworkState::Lookup lookup() {
        // Neither of these coroutines waits for anything, so each runs to its end within the call
        // and does not depend on the lambda afterwards.
        return {[this](QString) -> QCoro::Task<std::optional<QByteArray>> {
                    ++cacheOnly;
                    std::optional<QByteArray> c = cached;
                    co_return c;
                },
                [this](QString) -> QCoro::Task<std::optional<QByteArray>> {
                    ++fetch;
                    std::optional<QByteArray> f = fetched;
                    co_return f;
                },
                [](std::optional<QString>) { return std::optional<MusicTrack>(); }};
    }
};

TEST(MusicArtwork, BytesThenCacheThenAddressThenTheFile) {
    ArtCalls calls;
    MusicArtworkState given(calls.lookup());
    // The first bytes are the start of the PNG signature, and the image type in the source is
    // taken from them, not from a name.
    given.setArtworkBytes("\x89PNGxx");
    given.setMusicUrl("https://cdn.test/a.mp3");
    ASSERT_TRUE(test::waitUntil([&] { return !given.loading(); }));
    EXPECT_TRUE(given.source().startsWith("data:image/png;base64,"));
    EXPECT_EQ(calls.cacheOnly + calls.fetch, 0) << "given bytes touch nothing";

    // These bytes match no PNG signature and are labelled as JPEG. A cover address is set as well,
    // so the test shows which of the two wins.
    calls.cached = QByteArray("JPEGBYTES");
    MusicArtworkState cached(calls.lookup());
    cached.setArtworkUrl("https://cdn.test/cover.jpg");
    cached.setMusicUrl("https://cdn.test/a.mp3");
    ASSERT_TRUE(test::waitUntil([&] { return !cached.loading(); }));
    EXPECT_TRUE(cached.source().startsWith("data:image/jpeg")) << "cached art before the cover address";
    EXPECT_EQ(calls.fetch, 0);

    // Now neither the cache nor the fetch has an answer, and there is no cover address: all steps
    // are tried and the source stays empty.
    calls.cached.reset();
    MusicArtworkState none(calls.lookup());
    none.setMusicUrl("https://cdn.test/b.mp3");
    ASSERT_TRUE(test::waitUntil([&] { return !none.loading(); }));
    EXPECT_EQ(none.source(), "") << "the music-note at full strength";
    EXPECT_EQ(calls.fetch, 1);
    none.setMusicUrl("https://cdn.test/b.mp3");
    // Gives a reload that was queued the chance to start; without it the checks below would pass
    // before anything could happen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(none.loading()) << "the same inputs again reload nothing";
    EXPECT_EQ(calls.fetch, 1);
}

TEST(MusicArtwork, TheCreatorFromTheSong) {
    MusicTrack a;
    // The creator id is split at the underscore into user and avatar.
    a.creatorId = QStringLiteral("u1_a1");
    EXPECT_EQ(MusicArtworkState::creatorOf(a), std::pair(QString("u1"), QString("a1")));
    MusicTrack b;
    // Without a creator id the user is the folder between "music" and the file name, and the
    // avatar comes from the song.
    b.path = QStringLiteral("music/u2/song.mp3");
    b.avatarId = QStringLiteral("a2");
    EXPECT_EQ(MusicArtworkState::creatorOf(b), std::pair(QString("u2"), QString("a2")));
    MusicTrack c;
    // There is no user folder in this path, and an avatar without its user is not enough, so there
    // is no creator at all.
    c.path = QStringLiteral("music/song.mp3");
    c.avatarId = QStringLiteral("a3");
    EXPECT_EQ(MusicArtworkState::creatorOf(c), std::nullopt);
}

} // namespace
} // namespace qh

#include "music_library_view_test.moc"
