// The library controller's live lists, search, selection and edits of the person's songs.
#include <gtest/gtest.h>

#include "clock_support.h"
#include "features/music/music_library_controller.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"
#include "services/music/music_shelves.h"
#include "services/music/scripted_audio_engine.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using platform::cloud::CloudMap;

// Builds a finished song of avatar "av1" unless told otherwise. url and path hold the same
// address, and no play count, creation time, artist or live name is set, so a test that depends on
// one of these sets it itself. The title is "Song " plus the id, which differs from the bare id
// that stored entries use as title.
MusicTrack listSong(const QString &id, const QString &avatar = QStringLiteral("av1")) {
    MusicTrack t;
    t.name = id;
    t.title = QStringLiteral("Song ") + id;
    t.url = t.path = QStringLiteral("https://cdn.test/") + id + QStringLiteral(".mp3");
    t.musicId = id;
    t.avatarId = avatar;
    t.status = QStringLiteral("completed");
    return t;
}

// Reduces a list to its ids so an expectation covers both membership and order. A song without an
// id shows up by its path, so it still takes its place in the comparison.
QStringList libraryIdsOf(const QList<MusicTrack> &tracks) {
    QStringList ids;
    for (const MusicTrack &t : tracks) ids << t.musicId.value_or(t.path);
    return ids;
}

// Stands in for the screen: it records what the controller would show or share and scripts what
// the controller gets back. The callbacks capture this, so an instance has to stay at its address
// and outlive the controller that was given its prompts.
struct ListShown {
    QStringList messages, shared;
    bool shareWorks = true;
    // What the song maker answers a retry: a reply, none, or a failure's text.
    std::optional<Json> answer = Json{{"execution_id", "x2"}};
    QString failure;
    QList<std::optional<QString>> retriedTitles;
    // Builds a fresh set of callbacks that all work on this one object. Tests can therefore change
    // answer, failure or shareWorks after the controller exists, and the next call sees the new
    // value.
    MusicLibraryController::Prompts prompts() {
        MusicLibraryController::Prompts p;
        p.startSongForTesting = [this](QString, QString, QString, std::optional<QString> title) -> QCoro::Task<std::optional<Json>> {
            // The title is noted before any failure is raised, so a refused retry leaves its title
            // here as well.
            retriedTitles << title;
            // The lambda is a coroutine because of its co_return, so this exception travels in the
            // task and surfaces where the task is awaited, not at the call itself.
            if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
            // A copy is handed out, so the scripted answer stays in place for the next retry until
            // a test changes it.
            std::optional<Json> a = answer;
            co_return a;
        };
        // Snackbars and toasts are written to the same list in the same "title: text" form. Tests
        // check what was said and in which order, not by which of the two means.
        p.snackbar = [this](QString title, QString text, QString, int) { messages << title + ": " + text; };
        p.toast = [this](QString title, QString text) { messages << title + ": " + text; };
        // The text is recorded even when sharing is scripted to fail, because shareWorks decides
        // the reply and not whether the attempt is seen.
        p.share = [this](QString text) {
            shared << text;
            return shareWorks;
        };
        p.showProgress = [] {};
        p.closeProgress = [] {};
        return p;
    }
};

// Fixture for lists that need no signed-in account. Member order matters: the controller takes a
// pointer to the player and callbacks into shown, so both are declared before it and destroyed
// after it, and the manual clock is in place before any of them.
class LibraryLists : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    BackgroundMusicService player{std::make_unique<test::ScriptedAudioEngine>()};
    ListShown shown;
    MusicLibraryController library{&player, shown.prompts()};
};

// The signature is the number of songs, a colon, then for each song its id, status, stage and
// error separated by bars, with four 0 or 1 digits at the end. A finished song with an address but
// no artwork, video or publication gives "m1|completed|||1000;". The title is no part of it, which
// the list tests below rely on.
TEST(LibrarySignature, CountsThenEachSongsIdStateAndFlags) {
    MusicTrack plain = listSong("m1");
    plain.status = QStringLiteral("completed");
    MusicTrack noId = listSong("x");
    noId.musicId.reset();
    // Only url is emptied. The path still holds the address, and that is what stands in for the
    // missing id in the expected text, while the first digit turns to 0.
    noId.url.clear();
    noId.status = QStringLiteral("failed");
    noId.errorMessage = QStringLiteral("boom");
    MusicTrack full = listSong("m2");
    full.stageLabel = QStringLiteral("Mixing");
    full.artworkUrl = QStringLiteral("https://a/c.jpg");
    full.videoUrl = QStringLiteral("https://a/v.mp4");
    full.isPublished = true;
    EXPECT_EQ(MusicLibraryController::librarySignature({plain}), "1:m1|completed|||1000;");
    EXPECT_EQ(MusicLibraryController::librarySignature({noId, full}),
              "2:https://cdn.test/x.mp3|failed||boom|0000;m2|completed|Mixing||1111;");
    EXPECT_EQ(MusicLibraryController::librarySignature({}), "0:");
}

// A list is compared by signature with the last one from the same source, and an equal one does
// not replace the songs. Play counts are the exception and are carried over. Library lists and
// optimistic lists each have their own last signature.
TEST_F(LibraryLists, AListRepeatingTheLastSignatureOfItsOwnSourceIsNotApplied) {
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    // Choosing an avatar leaves the controller loading until a list arrives; the first applied
    // list ends it.
    EXPECT_TRUE(library.isLoading());
    MusicTrack a = listSong("a");
    a.createdAt = platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 7), QTime(10, 0)));
    // The order matters for the date check: lastLoadedDate is read from the last song of the list,
    // here "b", which has no creation time. Further down the list ends with "a" and the date
    // becomes 2026-03-07.
    library.applyLibraryList({a, listSong("b", "av2")});
    EXPECT_FALSE(library.isLoading());
    EXPECT_EQ(libraryIdsOf(library.tracks()), (QStringList{"a", "b"}));
    EXPECT_EQ(libraryIdsOf(library.avatarTracks()), QStringList{"a"}) << "only the current avatar's songs";
    EXPECT_FALSE(library.lastLoadedDate()) << "the last song has no creation time";

    MusicTrack renamed = a;
    // The title is not in the signature, so both lists read
    // "2:a|completed|||1000;b|completed|||1000;" and the new title alone does not get through.
    renamed.title = QStringLiteral("Other title");
    renamed.playCount = 9;
    library.applyLibraryList({renamed, listSong("b", "av2")});
    EXPECT_EQ(library.tracks()[0].title, "Song a") << "a title alone is no new list";
    EXPECT_EQ(library.tracks()[0].playCount, 9) << "but a stored play still shows";
    EXPECT_EQ(library.avatarTracks()[0].playCount, 9);

    // The placeholder stream keeps its own last signature: the same list applies from it.
    library.applyOptimisticList({renamed, listSong("b", "av2")});
    EXPECT_EQ(library.tracks()[0].title, "Other title");

    library.applyLibraryList({listSong("c"), a});
    EXPECT_EQ(library.lastLoadedDate(), "2026-03-07");
    // The empty list has the signature "0:", which differs from the last one, so it is applied and
    // clears both lists.
    library.applyLibraryList({});
    EXPECT_TRUE(library.tracks().isEmpty());
    EXPECT_TRUE(library.avatarTracks().isEmpty());
    EXPECT_EQ(library.lastLoadedDate(), "2026-03-07") << "an empty list leaves the cursor";
}

// A play is added to the shown count before the stored count catches up. Until then a list
// carrying the older stored number must not lower what is shown, so the larger of the two wins:
// shown 2 against stored 1 stays 2, and stored 3 then replaces it.
TEST_F(LibraryLists, APlayShownForThePlayingSongIsNotTakenBackByAListReadBeforeItQualified) {
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    MusicTrack a = listSong("a");
    a.playCount = 1;
    library.applyLibraryList({a, listSong("b")});
    // The track is taken from the library's own list with its count of 1, and playing it raises
    // the shown count to 2.
    test::runWithClock(clock.clock, library.play(library.tracks()[0], false), 10ms);
    EXPECT_EQ(library.tracks()[0].playCount, 2) << "the play shows at once";

    // The library read again before the play was stored: same songs, and again with a new one.
    library.applyLibraryList({a, listSong("b")});
    EXPECT_EQ(library.tracks()[0].playCount, 2);
    // The new song in front changes the signature, so this list replaces the old one entirely, and
    // "a" moves to index 1. The shown count has to survive that replacement, not just a skipped
    // list.
    library.applyLibraryList({listSong("c"), a, listSong("b")});
    EXPECT_EQ(library.tracks()[1].playCount, 2);
    EXPECT_EQ(library.avatarTracks()[1].playCount, 2);

    // The stored count overtakes the shown one; other songs follow their stored counts.
    a.playCount = 3;
    MusicTrack b = listSong("b");
    // "b" was never played here, so there is no shown count to protect and its stored 4 is taken
    // as it is.
    b.playCount = 4;
    library.applyLibraryList({listSong("c"), a, b});
    EXPECT_EQ(library.tracks()[1].playCount, 3);
    EXPECT_EQ(library.tracks()[2].playCount, 4);
}

// No avatar is chosen in this test. The full list still takes the song, while the list for the
// current avatar stays empty instead of falling back to everything.
TEST_F(LibraryLists, WithoutAKnownAvatarNoSongIsListed) {
    library.applyLibraryList({listSong("a")});
    EXPECT_EQ(library.tracks().size(), 1);
    EXPECT_TRUE(library.avatarTracks().isEmpty());
}

// Text is lowercased, dashes and underscores become blanks, runs of white space shrink to one
// blank and the ends are trimmed. "Lo-Fi__Beats" becomes "lo fi beats", while "-_-" has nothing
// left and counts as an empty query, just like a missing one.
TEST(LibrarySearchText, NormalizesCaseDashesAndBlanks) {
    struct Case { std::optional<QString> in; const char *out; };
    for (const Case &c : {Case{std::nullopt, ""}, Case{"   ", ""}, Case{"Lo-Fi__Beats", "lo fi beats"},
                          Case{"  Rain \t on\nme ", "rain on me"}, Case{"-_-", ""}})
        EXPECT_EQ(MusicLibraryController::normalizeSearchText(c.in), c.out) << c.in.value_or("none").toStdString();
}

// Points are added up for the whole query, for its words and for plays. Plays bring 6 points each
// up to 120, so 3 plays give 18, and 20 and 25 plays score the same.
TEST(LibrarySearchScore, WholeTitleTokensAndPlays) {
    MusicTrack t = listSong("x");
    t.title = QStringLiteral("Rain Song");
    // Without an avatar id no live avatar name can add points, so the sum depends on the title,
    // the artist and the plays set here.
    t.avatarId.reset();
    t.rawArtist = QStringLiteral("Zed");
    t.playCount = 3;
    EXPECT_EQ(MusicLibraryController::searchMatchScore(t, "rain song", {"rain", "song"}), 700 + 95 + 60 + 18);
    t.playCount = 25;
    const int capped = MusicLibraryController::searchMatchScore(t, "rain song", {"rain", "song"});
    t.playCount = 20;
    EXPECT_EQ(capped, MusicLibraryController::searchMatchScore(t, "rain song", {"rain", "song"})) << "plays count up to 120";
    t.mood = QStringLiteral("calm");
    // No field holds "rain calm" as a whole, but "rain" is in the title and "calm" in the mood,
    // which is enough for a match.
    EXPECT_GT(MusicLibraryController::searchMatchScore(t, "rain calm", {"rain", "calm"}), 0) << "tokens spread over fields";
    // Each word of the query has to be found somewhere. "snow" is in no field, so the result is -1
    // although "rain" matches and the song has plays; a negative score means no match.
    EXPECT_EQ(MusicLibraryController::searchMatchScore(t, "rain snow", {"rain", "snow"}), -1);
    // In "lofi" both words are found, yet the query "lo fi" with its blank is not. The tag "lo fi"
    // adds the points for the whole query, and the difference is exactly 200.
    t.tags = {QStringLiteral("lofi")};
    const int together = MusicLibraryController::searchMatchScore(t, "lo fi", {"lo", "fi"});
    t.tags = {QStringLiteral("lo fi")};
    EXPECT_EQ(MusicLibraryController::searchMatchScore(t, "lo fi", {"lo", "fi"}) - together, 200)
        << "only the tags holding the words apart match the whole query";
}

// The search keeps each song's text between keystrokes: what it finds must still follow a
// song changed under the same key and an avatar renamed while no song changed.
TEST_F(LibraryLists, TheSearchFollowsChangedSongsAndRenamedAvatars) {
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    MusicTrack a = listSong("a");
    a.title = QStringLiteral("Harbour Lights");
    MusicTrack b = listSong("b");
    b.rawArtist = QStringLiteral("Zed");
    library.applyLibraryList({a, b});
    library.setSearchQuery(QStringLiteral("harbour"));
    EXPECT_EQ(libraryIdsOf(library.getFilteredTracks()), QStringList{"a"});

    a.title = QStringLiteral("Low Tide");
    // A changed title leaves the signature equal, so applyLibraryList would keep the old one.
    // setAvatarTracks puts the changed songs in place directly.
    library.setAvatarTracks({a, b});
    // The query is still "harbour" and is not set again, so the result has to be worked out anew
    // because the songs changed.
    EXPECT_TRUE(library.getFilteredTracks().isEmpty()) << "the old title is not found any more";
    library.setSearchQuery(QStringLiteral("tide"));
    EXPECT_EQ(libraryIdsOf(library.getFilteredTracks()), QStringList{"a"});

    // The live names are shared by the whole process, not held by the controller. A test that
    // remembers a name has to forget it again, or later tests would find songs by it.
    LiveAvatarNames::remember(QStringLiteral("av1"), QStringLiteral("Skye Harper"));
    library.setSearchQuery(QStringLiteral("harper"));
    EXPECT_EQ(libraryIdsOf(library.getFilteredTracks()), (QStringList{"a", "b"})) << "the new name, both songs";
    // "a" has no artist, so the avatar's name counts once as its artist and once as avatar name.
    // "b" has the artist "Zed", and there the name counts only as avatar name.
    const int asArtist = MusicLibraryController::searchMatchScore(a, "harper", {"harper"});
    EXPECT_GT(asArtist, MusicLibraryController::searchMatchScore(b, "harper", {"harper"}))
        << "a song with no artist of its own shows the avatar's name as its artist";
    LiveAvatarNames::forget(QStringLiteral("av1"));
    // Neither the songs nor the query changed since the last result, only the remembered name, and
    // the search still has to notice.
    EXPECT_TRUE(library.getFilteredTracks().isEmpty()) << "the name gone, no match";
}

// Covers how search, playlist selection and avatar work together: the avatar's songs are the base,
// the selection narrows them and a query ranks what is left.
TEST_F(LibraryLists, TheSearchRanksTheAvatarsSongsAndTheSelectionNarrowsThem) {
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    MusicTrack rain = listSong("rain");
    rain.title = QStringLiteral("Rain");
    MusicTrack rainy = listSong("rainy");
    rainy.title = QStringLiteral("Rainy days");
    MusicTrack making = listSong("making");
    making.title = QStringLiteral("Rainy days");
    // "making" and "rainy" share a title and so score the same for "rain". The generating state
    // alone puts "making" ahead, although it comes later in the given list.
    making.status = QStringLiteral("generating");
    MusicTrack other = listSong("other", "av2");
    other.title = QStringLiteral("Rain");
    library.applyLibraryList({rainy, rain, making, other});

    library.setSearchQuery(QStringLiteral("rain"));
    EXPECT_EQ(libraryIdsOf(library.getFilteredTracks()), (QStringList{"rain", "making", "rainy"}))
        << "exact title first, then the generating one of an equal score; the other avatar's never";
    // A blank query normalizes to nothing, so there is no search and the list goes back to its
    // usual order with generating songs on top.
    library.setSearchQuery(QStringLiteral("  "));
    EXPECT_FALSE(library.hasSearchQuery());
    EXPECT_EQ(libraryIdsOf(library.getFilteredTracks()).first(), "making") << "generating songs first";

    // The playlist names one song of each avatar. Selecting it shows "rain" alone, because a
    // selection narrows the current avatar's songs and never adds to them.
    library.setPlaylists({MusicPlaylist{QStringLiteral("p1"), QStringLiteral("Mine"), {"rain", "other"}, {}, 2}});
    library.selectPlaylist(QStringLiteral("p1"));
    EXPECT_EQ(library.selectedPlaylistLabel(), "Mine");
    EXPECT_EQ(libraryIdsOf(library.getFilteredTracks()), QStringList{"rain"}) << "the other avatar's song is not listed";
    // An id that no playlist has gives a general label and an empty list. It does not fall back to
    // all tracks.
    library.selectPlaylist(QStringLiteral("gone"));
    EXPECT_EQ(library.selectedPlaylistLabel(), "Playlist");
    EXPECT_TRUE(library.getFilteredTracks().isEmpty());
    library.selectPlaylist(MusicLibraryController::AllTracks);
    EXPECT_EQ(library.selectedPlaylistLabel(), "All tracks");
    // The three songs of "av1" are back; the fourth belongs to "av2".
    EXPECT_EQ(library.getFilteredTracks().size(), 3);
}

// Each case gives songs in library order and the ids in list order. Songs of equal time keep the
// order they came in, so x, y and z stay as they are, and a song without a creation time goes
// after the dated ones.
TEST(LibraryListOrder, GeneratingFirstThenNewestAndTiesAsGiven) {
    const auto song = [](const char *id, std::optional<qint64> hoursAgo, bool generating = false) {
        MusicTrack t = listSong(QString::fromLatin1(id));
        // Times count back from a fixed instant, so the cases do not depend on a clock. A larger
        // hoursAgo is an older song.
        if (hoursAgo) t.createdAt = platform::Timestamp::fromMillis(1'780'000'000'000 - *hoursAgo * 3'600'000);
        if (generating) t.status = QStringLiteral("generating");
        return t;
    };
    const struct {
        QList<MusicTrack> songs;
        QStringList order;
    } cases[] = {
        {{song("a", 5), song("b", 1), song("c", 3)}, {"b", "c", "a"}},
        {{song("old", 9), song("new", 1, true), song("mid", 2)}, {"new", "mid", "old"}},
        {{song("x", 2), song("y", 2), song("z", 2)}, {"x", "y", "z"}},
        {{song("undated", std::nullopt), song("dated", 10)}, {"dated", "undated"}},
        {{song("first", 1), song("second", 2)}, {"first", "second"}},
        {{}, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(libraryIdsOf(MusicLibraryController::sortTracksForList(c.songs)), c.order);
    }
}

// The plain rules, song by song with nothing kept: each song scored from its own fields,
// best first, ties in the library's order.
QStringList plainSearch(const QList<MusicTrack> &songs, const QString &text) {
    const QString query = MusicLibraryController::normalizeSearchText(text);
    // Splitting an empty text would yield one empty word; skipping empty parts leaves none.
    // Queries such as "  " or "-_-" therefore take the branch that lists all songs in their usual
    // order.
    const QStringList tokens = query.split(u' ', Qt::SkipEmptyParts);
    if (tokens.isEmpty()) return libraryIdsOf(MusicLibraryController::sortTracksForList(songs));
    std::vector<std::pair<int, MusicTrack>> kept;
    // A score of 0 is kept, since only a negative one means no match.
    for (const MusicTrack &t : songs)
        if (const int score = MusicLibraryController::searchMatchScore(t, query, tokens); score >= 0) kept.emplace_back(score, t);
    // The time is read once so that each comparison in the sort uses the same moment. The library
    // score depends on it, and a time moving on during the sort could make the ordering contradict
    // itself.
    const platform::Timestamp now = platform::now();
    // Higher scores come first, and equal scores are decided by the library score. Where that is
    // equal too, neither song counts as smaller and the stable sort keeps their given order.
    std::stable_sort(kept.begin(), kept.end(), [&](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : MusicShelves::compareByLibraryScore(a.second, b.second, now) < 0;
    });
    QStringList ids;
    for (const auto &k : kept) ids << k.second.musicId.value_or(k.second.path);
    return ids;
}

// Varied songs: case, dashes, artists of their own or the avatar's, a stored avatar name
// only, generating songs, play counts past the cap, equal scores, words past the lyrics' cut.
QList<MusicTrack> searchFixture() {
    const char *titles[] = {"Window Seat", "window", "Low-Tide", "Rain_on_the_Window", "Paper Boats", "WIND song", "Glass City"};
    const char *moods[] = {"calm", "Bright", "", "wild winds"};
    QList<MusicTrack> out;
    for (int i = 0; i < 36; ++i) {
        MusicTrack t = listSong(QStringLiteral("s%1").arg(i));
        t.title = QString::fromLatin1(titles[i % 7]);
        // Songs 4, 13, 22 and 31 have no title and can be found only through their other fields.
        if (i % 9 == 4) t.title.reset();
        t.mood = QString::fromLatin1(moods[i % 4]);
        if (i % 3 == 0) t.rawArtist = QStringLiteral("Zed Window");
        // This comes after the "Zed Window" line on purpose of order: song 6 meets both conditions
        // and ends up with the artist "Nova".
        if (i % 5 == 1) t.rawArtist = t.rawAvatarName = QStringLiteral("Nova");
        if (i % 6 == 2) {
            // The avatar id is present but empty, so no live name belongs to these songs and the
            // stored "Old Wind" is the name they have. Song 26 was given "Nova" just above; here
            // its stored avatar name is replaced and its artist stays.
            t.avatarId = QString();
            t.rawAvatarName = QStringLiteral("Old Wind");
        }
        if (i % 4 == 3) t.tags = {QStringLiteral("lo-fi"), QStringLiteral("night drive")};
        // The word "window" stands behind 330 letters, so for these songs it lies beyond the part
        // of the lyrics that is searched. The songs of the next line get short lyrics, where
        // "window" and "inside" can be found.
        t.lyricsPlain = QString(330, u'a') + QStringLiteral(" window");
        if (i % 7 == 5) t.lyricsPlain = QStringLiteral("Rain on the window\nI stay inside");
        t.energy = i % 2 ? QStringLiteral("high") : QStringLiteral("low-key");
        // Counts run from 0 to 29 and so fall on both sides of the 20 plays at which the points
        // stop growing: song 3 has 21, song 7 has 19.
        t.playCount = (i * 7) % 30;
        if (i % 11 == 10) t.status = QStringLiteral("generating");
        // Times repeat every eight songs, so songs 0, 8 and 16 share one. They are relative to the
        // current time because the library score is too.
        t.createdAt = platform::Timestamp::fromMicros(platform::now().micros() - qint64(i % 8) * 3'600'000'000LL);
        out << t;
    }
    return out;
}

// The search keeps each song's text and rank between keystrokes: typed on and taken back,
// across a changed song and a renamed avatar, it lists exactly what the plain rules give.
TEST_F(LibraryLists, TheKeptSearchListsWhatThePlainRulesGive) {
    LiveAvatarNames::remember(QStringLiteral("av1"), QStringLiteral("Nova Window"));
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    QList<MusicTrack> songs = searchFixture();
    library.applyLibraryList(songs);
    // The order is part of the test: a word is typed letter by letter, shortened again, then
    // replaced by others. "low tide" and "low_tide" normalize to the same query, and "  " and
    // "-_-" to none.
    const QStringList queries{"w", "wi", "win", "wind", "window", "Window Seat", "wind", "w", "low tide", "low_tide", "rain-on",
                              "calm zed", "nova", "old wind", "night drive", "lofi", "lo fi", "high", "key", "inside",
                              "aaaa window", "zzz", "  ", "-_-", "s1"};
    // The expected list is worked out from the songs the controller holds at that moment.
    // ASSERT_EQ leaves only this lambda, so a mismatch ends one pass and the passes after it still
    // run.
    const auto expectPlain = [&](const char *when) {
        for (const QString &q : queries) {
            library.setSearchQuery(q);
            ASSERT_EQ(libraryIdsOf(library.getFilteredTracks()), plainSearch(library.avatarTracks(), q)) << when << ": " << q.toStdString();
        }
    };
    expectPlain("first");
    // Nothing changed since the first pass, so this one runs on what the search has already kept.
    expectPlain("again");
    songs[0].title = QStringLiteral("Harbour");
    // The count goes from 19 to 29, which lifts the play points from 114 to the limit of 120. Only
    // a rank shifts here; no text of the song changes.
    songs[7].playCount = 29;
    songs[8].mood = QStringLiteral("window");
    library.setAvatarTracks(songs);
    expectPlain("after the songs changed");
    // No song is touched, yet the text of those that carry the avatar's name is different from
    // here on.
    LiveAvatarNames::remember(QStringLiteral("av1"), QStringLiteral("Skye"));
    expectPlain("after the avatar's new name");
    // Two songs under one id: each is still searched by its own words.
    MusicTrack seat = listSong("twin"), harbour = listSong("twin");
    seat.title = QStringLiteral("Window Twin");
    harbour.title = QStringLiteral("Harbour Twin");
    songs << seat << harbour;
    library.setAvatarTracks(songs);
    expectPlain("two songs under one id");
    LiveAvatarNames::forget(QStringLiteral("av1"));
}

// Typing on searches only the songs the last keystroke matched; between keystrokes a song may be
// added or removed, an avatar renamed (also for a song without an id), or the query changed to
// words that do not narrow it: each keystroke still lists what the plain rules give.
TEST_F(LibraryLists, TypingOnListsWhatThePlainRulesGive) {
    LiveAvatarNames::remember(QStringLiteral("av1"), QStringLiteral("Nova"));
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    QList<MusicTrack> songs = searchFixture();
    MusicTrack keyless = listSong("k");
    // With no id, address or path there is nothing to recognise this song by. It still belongs to
    // "av1", so a new avatar name changes what it matches.
    keyless.musicId.reset();
    keyless.url = keyless.path = QString();
    keyless.title = QStringLiteral("Paper");
    songs << keyless;
    library.applyLibraryList(songs);
    const auto expectPlain = [&](const QString &q, const char *when) {
        library.setSearchQuery(q);
        EXPECT_EQ(libraryIdsOf(library.getFilteredTracks()), plainSearch(library.avatarTracks(), q)) << when << ": " << q.toStdString();
    };
    // One keystroke: before, where set, runs ahead of the query, so the change falls between two
    // keystrokes. when names the step in a failure message.
    struct Step {
        const char *query;
        std::function<void()> before;
        const char *when;
    };
    // The steps depend on their order, since each starts from the matches of the one before. With
    // "pa" the avatar becomes "Pablo", so songs that did not match "p" under "Nova" match now and
    // have to come back although the query merely grew by a letter.
    const std::vector<Step> steps{
        {"w", {}, "first"},
        {"wi", {}, "typing on"},
        {"wind", {}, "typing on"},
        {"wind s", {}, "a second word"},
        {"wind so", {}, "typing on"},
        {"wind", {}, "taken back"},
        {"windo",
         [&] {
             MusicTrack added = listSong("added");
             // "Windows" matches "windo" but was not there when "wind" was searched, so it is
             // missing from the earlier matches.
             added.title = QStringLiteral("Windows");
             songs.prepend(added);
             library.applyLibraryList(songs);
         },
         "a song added"},
        {"window",
         [&] {
             // Index 0 is the song added in the step before, so this removes "s0", titled "Window
             // Seat". It matched the last query and must not linger in the results.
             songs.removeAt(1);
             library.applyLibraryList(songs);
         },
         "a song removed"},
        {"n", {}, "a new word"},
        {"no", [&] { LiveAvatarNames::remember(QStringLiteral("av1"), QStringLiteral("Skye")); }, "the avatar renamed"},
        {"sky", {}, "a word that does not narrow"},
        {"skye", [&] { LiveAvatarNames::remember(QStringLiteral("av1"), QStringLiteral("Nova")); }, "renamed back"},
        {"p", {}, "a new word"},
        {"pa", [&] { LiveAvatarNames::remember(QStringLiteral("av1"), QStringLiteral("Pablo")); }, "renamed under a song without an id"},
        {"pab", {}, "typing on"},
    };
    for (const Step &step : steps) {
        if (step.before) step.before();
        expectPlain(QString::fromLatin1(step.query), step.when);
    }
    // By the last step the query is "pab" and the name is "Pablo", so each song of "av1" matches
    // through its avatar, the one without an id included. The count is taken from the test's own
    // list and does not rest on the plain search.
    const qsizetype ofAvatar = std::count_if(songs.cbegin(), songs.cend(), [](const MusicTrack &t) { return t.avatarId == "av1"; });
    EXPECT_EQ(library.getFilteredTracks().size(), ofAvatar) << "every song under the new name, none filed under \"Old Wind\"";
    LiveAvatarNames::forget(QStringLiteral("av1"));
}

// One word scores each field once, by its first place there: a word in several fields, twice in
// one, only in the energy or only in the avatar's name. (The kept-search test compares the
// search with this scorer, so the scorer's own figures are checked here.)
TEST_F(LibraryLists, AOneWordSearchScoresEachFieldOnce) {
    MusicTrack full = listSong("full");
    full.title = QStringLiteral("Window Seat");
    full.rawArtist = QStringLiteral("Zed Window");
    full.mood = QStringLiteral("calm");
    full.tags = {QStringLiteral("lo-fi")};
    // "window" occurs twice, at the start and at the end. Only the first place counts, so the
    // lyrics add 82 and nothing for the repeat.
    full.lyricsPlain = QStringLiteral("window to the window");
    full.energy = QStringLiteral("window");
    MusicTrack energyOnly = listSong("energy");
    energyOnly.energy = QStringLiteral("low-key");
    MusicTrack own = listSong("own");  // no artist of its own: the avatar's name stands for it
    MusicTrack none = listSong("none");
    // The blank splits the word, so "window" is not found and the song scores -1. "dow" lies
    // inside the lyrics and brings 50 + 12.
    none.lyricsPlain = QStringLiteral("win dow");
    const struct {
        // The cases refer to the songs above and do not copy them, so the songs have to stay alive
        // and unchanged while the loop runs.
        const MusicTrack &song;
        const char *avatar, *query;
        int score;
    } cases[] = {
        // title prefix 480+95, artist inside 260+44, lyrics at its start 70+12, energy 18
        {full, "nova", "window", 979},
        {full, "window", "window", 979 + 320 + 34},  // the avatar's name, exact, as well
        {energyOnly, "nova", "key", 18},
        {own, "nova", "nova", 560 + 72 + 320 + 34},  // artist and avatar name, both exact
        {own, "nova", "ova", 260 + 44 + 170 + 34},
        {none, "nova", "window", -1},
        {none, "nova", "dow", 50 + 12},
    };
    for (const auto &c : cases) {
        const QString query = QString::fromLatin1(c.query);
        // This form of the scorer takes the song's prepared text and the avatar's name as
        // arguments. The names are given in lower case already, and no remembered live name is
        // needed.
        EXPECT_EQ(MusicLibraryController::searchMatchScore(c.song, MusicLibraryController::searchTextOf(c.song), QString::fromLatin1(c.avatar),
                                                           query, {query}),
                  c.score)
            << c.song.musicId->toStdString() << " / " << c.query;
    }
}

// Of the counts 4, 9 and 7 only the 4 is added: the 9 belongs to a failed song and the 7 to
// another avatar. "b" has no count and adds 0.
TEST_F(LibraryLists, TotalPlaysCountTheAvatarsReadySongsOnly) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    MusicTrack a = listSong("a");
    a.playCount = 4;
    MusicTrack failed = listSong("f");
    failed.status = QStringLiteral("failed");
    failed.playCount = 9;
    MusicTrack theirs = listSong("t", "av2");
    theirs.playCount = 7;
    library.applyLibraryList({a, failed, theirs, listSong("b")});
    EXPECT_EQ(library.totalPlayCount(), 4);
}

// The shelves are kept between builds of the home: after each change of the songs, the clock
// or what is excluded, they are what the shelf rules give over the songs as they are then.
TEST_F(LibraryLists, TheKeptShelvesFollowTheSongsTheClockAndTheExclusions) {
    constexpr qint64 kHour = 3'600'000'000LL;
    // Counts back from the clock's time at the moment of the call, so the same argument gives
    // another instant after the clock has moved.
    const auto ago = [&](qint64 hours) { return platform::Timestamp::fromMicros(platform::now().micros() - hours * kHour); };
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    // "near" was played 47 hours ago: its recency bonus steps down in an hour and "far" (3 days,
    // with lyrics) then ranks above it. The rest, older and never played, share moods, styles
    // and some dates.
    MusicTrack near = listSong("near"), far = listSong("far");
    near.lastPlayed = ago(47);
    far.lastPlayed = ago(72);
    far.hasLyrics = true;
    // Both were made 100 hours ago and the rest at least 960 hours ago, so these two share one age
    // and differ in last play and lyrics.
    near.createdAt = far.createdAt = ago(100);
    QList<MusicTrack> songs{near, far};
    for (int i = 0; i < 24; ++i) {
        MusicTrack t = listSong(QStringLiteral("s%1").arg(i));
        t.mood = i % 3 ? QStringLiteral("calm") : QStringLiteral("Bright");
        t.style = QStringLiteral("folk");
        t.hasLyrics = i % 2;
        if (i % 5 == 1) t.videoUrl = QStringLiteral("https://cdn.test/v.mp4");
        // Only five different times are spread over 24 songs, so many tie and their order rests on
        // the rule for ties.
        t.createdAt = ago(40 * 24 + i % 5);
        if (i % 7 == 3) t.status = QStringLiteral("failed");
        if (i == 5) t.globalMusicId = QStringLiteral("g5");
        songs << t;
    }
    library.applyLibraryList(songs);
    // The ids cover the special cases: "g5" is the global id of "s5", "gone" belongs to no song
    // and "s2" appears twice. What remains is s2, s5 and far, in the playlist's order.
    library.setRecentlyPlayedPlaylist(MusicPlaylist{MusicLibraryController::RecentlyPlayed, {}, {"s2", "g5", "gone", "s2", "far"}, {}, 5});

    // Compares the controller's shelves with the shelf rules applied afresh to its current songs.
    // It also recounts the plays over the ready songs, so failed ones are left out of the total.
    const auto expectRules = [&](const char *when) {
        const QList<MusicTrack> now = library.avatarTracks();
        // The empty set comes first and again last. After two other exclusions the shelf for no
        // exclusion has to be right again, not a leftover of the set before it.
        for (const QSet<QString> &ex : {QSet<QString>{}, QSet<QString>{"near", "s1"}, QSet<QString>{"far"}, QSet<QString>{}}) {
            EXPECT_EQ(libraryIdsOf(library.getQuickPicks(ex)), libraryIdsOf(MusicShelves::quickPicks(now, ex))) << when;
            EXPECT_EQ(libraryIdsOf(library.getRecentlyAdded(ex)), libraryIdsOf(MusicShelves::recentlyAdded(now, ex, library.recentlyAddedLimit())))
                << when;
        }
        EXPECT_EQ(libraryIdsOf(library.getRecentlyAdded()), libraryIdsOf(MusicShelves::recentlyAdded(now, std::nullopt, library.recentlyAddedLimit())))
            << when;
        EXPECT_EQ(libraryIdsOf(library.getRecentlyPlayed(2)), libraryIdsOf(MusicShelves::recentlyPlayed(now, library.recentlyPlayedPlaylist()->trackIds, 2)))
            << when;
        EXPECT_EQ(library.getTotalRecentlyAddedCount(), MusicShelves::ready(now).size()) << when;
        qint64 plays = 0;
        for (const MusicTrack &t : MusicShelves::ready(now)) plays += t.playCount.value_or(0);
        EXPECT_EQ(library.totalPlayCount(), plays) << when;
    };
    expectRules("first");
    EXPECT_EQ(library.getQuickPicks().first().musicId, "near");
    EXPECT_EQ(libraryIdsOf(library.getRecentlyPlayed()), (QStringList{"s2", "s5", "far"}));

    // "near" is now 49 hours past its last play and "far" 74. No list was applied in between, so
    // time alone has to make the kept shelves outdated.
    clock->advance(std::chrono::hours(2));
    expectRules("two hours on");
    EXPECT_EQ(library.getQuickPicks().first().musicId, "far") << "the bonus stepped down while the songs stayed the same";
    // The clock stands two hours past the start, so three hours back is one hour before it. "near"
    // is then 46 hours old and leads again; shelves built for a later time must not be used for an
    // earlier one.
    clock->setNow(ago(3));
    expectRules("the clock set back");
    EXPECT_EQ(library.getQuickPicks().first().musicId, "near");

    songs = library.avatarTracks();
    songs[4].playCount = 9;  // s2, played
    // Only a play count changed, which the signature does not contain, so the songs are set
    // directly.
    library.setAvatarTracks(songs);
    expectRules("a play counted");
    EXPECT_EQ(library.getQuickPicks().first().musicId, "s2");

    MusicTrack fresh = listSong("fresh");
    fresh.createdAt = platform::now();
    songs.prepend(fresh);
    library.applyLibraryList(songs);
    expectRules("a song added");
    EXPECT_EQ(library.getRecentlyAdded().first().musicId, "fresh");
    // The first removal takes out "fresh", which moves the others back by one. Index 4 is then
    // "s2" again, behind near, far, s0 and s1.
    songs.removeAt(0);
    songs.removeAt(4);
    library.applyLibraryList(songs);
    expectRules("two songs removed");
    // The playlist still names "s2", but an id without a song in the library shows nothing.
    EXPECT_FALSE(libraryIdsOf(library.getRecentlyPlayed()).contains("s2"));
    // Changes how many songs the recently added shelf may hold. The rules are given the
    // controller's current limit, so both sides follow it.
    library.loadMoreRecentlyAdded();
    expectRules("more recently added");
}

// Fixture for edits that reach the database: the controller works as the signed-in user while
// admin arranges and reads the stored documents. As in the other fixture, player and shown precede
// the controller that uses them.
class LibraryEdits : public test::SignedInCloudTest {
protected:
    BackgroundMusicService player{std::make_unique<test::ScriptedAudioEngine>()};
    ListShown shown;
    MusicLibraryController library{&player, shown.prompts()};

    LibraryEdits() {
        // Registers the reply for the embedding request of a song, whatever its id, so that this
        // request succeeds in each test of the fixture.
        server.on("DELETE", "/api/music/embedding/{id}").replyJson(200, Json::object());
        signIn(QStringLiteral("u1"));
        library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    }
    // A song as a day document stores it. The title is the bare id, so a stored "a" can be told
    // from the "Song a" of the list, while the address is the same as in listSong.
    static Json entry(const char *id) { return Json{{"music_id", id}, {"title", id}, {"music_url", std::string("https://cdn.test/") + id + ".mp3"}}; }
    // Sets a whole day at once: the document named by the day holds its songs in one array.
    // Calling it again for the same day replaces what was there.
    void bucket(const QString &day, Json songs) { admin.set("users/u1/music/" + day, CloudMap::fromJson(Json{{"songs", std::move(songs)}})); }
    // Gives null when the day has no document, which differs from a day whose list of songs is
    // empty.
    Json songsIn(const QString &day) {
        const auto doc = admin.read("users/u1/music/" + day);
        return doc ? doc->toJson()["songs"] : Json();
    }
    template <typename T> T run(QCoro::Task<T> t) { return test::runWithClock(clock.clock, std::move(t)); }
};

// A song is stored twice, as an entry in its day and as a document of its own under music_tracks.
// A delete has to clear both, or the song would still be found in the other.
TEST_F(LibraryEdits, ADeleteTakesTheEntryOutThenTheMirror) {
    bucket("2026-02-01", Json::array({entry("a"), entry("b")}));
    bucket("2026-02-02", Json::array({entry("c")}));
    admin.set("users/u1/music_tracks/a", CloudMap::fromJson(Json{{"title", "a"}}));
    MusicTrack a = listSong("a");
    // Names the day that holds the song. "c" is given neither this nor a creation time, so its day
    // has to be searched for.
    a.documentId = QStringLiteral("2026-02-01");
    MusicTrack c = listSong("c");
    library.applyLibraryList({a, listSong("b"), c});

    EXPECT_TRUE(run(library.deleteTrack(a)));
    EXPECT_EQ(songsIn("2026-02-01"), Json::array({entry("b")}));
    EXPECT_FALSE(admin.read("users/u1/music_tracks/a"));
    EXPECT_EQ(libraryIdsOf(library.tracks()), (QStringList{"b", "c"}));
    EXPECT_EQ(shown.messages.last(), "Success: Track deleted successfully");

    EXPECT_TRUE(run(library.deleteTrack(c))) << "found outside its hinted day";
    EXPECT_FALSE(admin.read("users/u1/music/2026-02-02")) << "the last song takes its day document along";
}

// A song no day document holds (no library id, or its entry already gone on another device)
// changes nothing in the database, loses its files and is reported deleted.
TEST_F(LibraryEdits, ASongNoDayHoldsLosesItsFilesAndIsDeleted) {
    bucket("2026-02-01", Json::array({entry("a")}));
    platform::cloud::CloudStorage &files = project.storage();
    // Uploads a small file and hands back its path, so a song can be given a storage path that
    // really exists in place of a web address.
    const auto stored = [&](const QString &path) {
        run(files.ref(path).putData("mp3")->result());
        return path;
    };
    MusicTrack gone = listSong("gone");
    gone.path = stored("users/u1/music/gone.mp3");
    MusicTrack local = listSong("local");
    local.musicId.reset();
    local.path = stored("users/u1/music/local.mp3");
    library.applyLibraryList({listSong("a"), gone, local});

    for (const MusicTrack &t : {gone, local}) {
        EXPECT_TRUE(run(library.deleteTrack(t))) << t.path.toStdString();
        EXPECT_EQ(shown.messages.last(), "Success: Track deleted successfully");
        // Asking for the metadata of a missing file throws, so the exception is the proof that the
        // file was removed.
        EXPECT_THROW(run(files.ref(t.path).getMetadata()), std::exception) << "the file is gone: " << t.path.toStdString();
    }
    EXPECT_EQ(libraryIdsOf(library.tracks()), QStringList{"a"});
    EXPECT_EQ(songsIn("2026-02-01"), Json::array({entry("a")}));
}

// One malformed entry in a day the search scans does not stop a delete found elsewhere.
TEST_F(LibraryEdits, AMalformedEntryInAScannedDayDoesNotStopADelete) {
    bucket("2026-01-31", Json::array({"not a song", entry("x")}));
    bucket("2026-02-01", Json::array({entry("a"), entry("b")}));
    MusicTrack a = listSong("a");
    // There is no document for this day, so the hint leads nowhere and the search also passes the
    // day with the malformed entry.
    a.documentId = QStringLiteral("2026-01-30");  // a stale hint: the search scans every day
    library.applyLibraryList({a, listSong("b"), listSong("x")});
    EXPECT_TRUE(run(library.deleteTrack(a)));
    EXPECT_EQ(songsIn("2026-02-01"), Json::array({entry("b")}));
    EXPECT_TRUE(run(library.deleteTrack(listSong("x"))));
    // The day keeps its document because one entry is left, even though that entry is no song.
    EXPECT_EQ(songsIn("2026-01-31"), Json::array({"not a song"})) << "the malformed entry is left alone";
}

// Each of the three edits first asks whether the song is in the library. The list holds only "a",
// so "s" is turned away and the stored day stays as it was.
TEST_F(LibraryEdits, OtherPeoplesSongsAreRefused) {
    bucket("2026-02-01", Json::array({entry("a")}));
    library.applyLibraryList({listSong("a")});
    MusicTrack stranger = listSong("s");  // a recently played song of someone else
    EXPECT_FALSE(run(library.deleteTrack(stranger)));
    EXPECT_EQ(shown.messages.last(), "Error: Failed to delete track");
    // Without an id the song can be told only by its address, which is not in the library either.
    MusicTrack strangersFile = stranger;
    strangersFile.musicId.reset();
    EXPECT_FALSE(run(library.deleteTrack(strangersFile))) << "no library id is no pass";
    EXPECT_EQ(run(library.updateTrackTitle(stranger, QStringLiteral("Mine now"))), "This track is not in your library.");
    EXPECT_FALSE(run(library.unpublishMusic(stranger)));
    EXPECT_EQ(songsIn("2026-02-01"), Json::array({entry("a")}));
}

TEST_F(LibraryEdits, TheSweepOfFailedSongsSaysHowManyOrThatItFailed) {
    Json failed = entry("f1");
    failed["status"] = "failed";
    bucket("2026-02-01", Json::array({entry("a"), failed}));
    run(library.cleanupAllFailedTracks());
    EXPECT_EQ(songsIn("2026-02-01"), Json::array({entry("a")}));
    EXPECT_EQ(shown.messages.last(), "Cleanup Complete: Removed 1 failed tracks");

    bucket("2026-02-02", Json::array({failed}));
    // Reading stays allowed, so the sweep can find the failed song and fails when it tries to
    // store the day without it.
    admin.denyPath(QStringLiteral("users/u1/music"), /*reads=*/false, /*writes=*/true);
    run(library.cleanupAllFailedTracks());
    EXPECT_TRUE(shown.messages.last().startsWith("Cleanup Failed: Could not remove failed tracks: ")) << shown.messages.last().toStdString();
    // A write that failed must not be reported as a sweep that found nothing to remove.
    EXPECT_FALSE(shown.messages.contains("Cleanup Complete: Removed 0 failed tracks"));
}

// updateTrackTitle returns no value on success and otherwise the sentence to show. The four songs
// cover the cases: stored in both places, published, stored in the mirror only, and stored
// nowhere.
TEST_F(LibraryEdits, ARenameWritesBothStoresOrSaysWhyNot) {
    bucket("2026-02-01", Json::array({entry("a")}));
    admin.set("users/u1/music_tracks/a", CloudMap::fromJson(Json{{"title", "a"}}));
    admin.set("users/u1/music_tracks/m", CloudMap::fromJson(Json{{"title", "m"}}));
    MusicTrack a = listSong("a");
    a.createdAt = platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
    MusicTrack published = listSong("p");
    published.isPublished = true;
    library.applyLibraryList({a, published, listSong("m"), listSong("none")});

    // This song is in no store either, yet the answer is about its being published, so that check
    // comes before the stores are looked at.
    EXPECT_EQ(run(library.updateTrackTitle(published, QStringLiteral("New"))), MusicLibraryController::renameRefusalPublished());
    // The list on screen has this song but neither store does, so being listed is not enough for a
    // rename to succeed.
    EXPECT_EQ(run(library.updateTrackTitle(listSong("none"), QStringLiteral("New"))),
              "That track is not in your library any more — it may have been deleted on another device.");

    EXPECT_EQ(run(library.updateTrackTitle(a, QStringLiteral("Morning"))), std::nullopt);
    EXPECT_EQ(songsIn("2026-02-01")[0]["title"], "Morning");
    EXPECT_EQ(admin.read("users/u1/music_tracks/a")->toJson()["title"], "Morning");
    EXPECT_EQ(library.tracks()[0].title, "Morning");
    EXPECT_EQ(shown.messages.last(), "Renamed: Morning");

    // No day holds "m". A rename that finds the mirror document alone still counts as done.
    EXPECT_EQ(run(library.updateTrackTitle(listSong("m"), QStringLiteral("Mirror only"))), std::nullopt);
    EXPECT_EQ(admin.read("users/u1/music_tracks/m")->toJson()["title"], "Mirror only");
}

// Offline a rename is queued like every other write: the screen and this computer have it at
// once, and the server once the link is back; a song added to the same day elsewhere meanwhile
// stays, and the renamed song is there once.
TEST_F(LibraryEdits, ARenameMadeOfflineIsQueuedAndReachesTheServerLater) {
    bucket("2026-02-01", Json::array({entry("a"), entry("b")}));
    admin.set("users/u1/music_tracks/a", CloudMap::fromJson(Json{{"title", "a"}}));
    MusicTrack a = listSong("a");
    a.createdAt = platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
    library.applyLibraryList({a, listSong("b")});
    // Reading both documents while online puts them in the local cache, which is what the rename
    // has to work from once the link is gone.
    run(db.doc("users/u1/music/2026-02-01").get());  // the library was read here before
    run(db.doc("users/u1/music_tracks/a").get());

    admin.goOffline();
    // Success is reported without waiting for the server, which cannot be reached at this point.
    EXPECT_EQ(run(library.updateTrackTitle(a, QStringLiteral("Morning"))), std::nullopt);
    EXPECT_EQ(shown.messages.last(), "Renamed: Morning");
    const auto shownA = std::find_if(library.tracks().begin(), library.tracks().end(), [](const MusicTrack &t) { return t.musicId == "a"; });
    ASSERT_NE(shownA, library.tracks().end());
    EXPECT_EQ(shownA->title, "Morning");
    EXPECT_GT(db.unsentWriteCount(), 0) << "queued";
    // Reads from the cache alone, so it shows what this computer holds while the write is still
    // queued.
    const Json here = run(db.doc("users/u1/music/2026-02-01").get(platform::cloud::Source::Cache)).data().toJson()["songs"];
    EXPECT_TRUE(std::any_of(here.begin(), here.end(), [](const Json &e) { return e["music_id"] == "a" && e["title"] == "Morning"; }))
        << here.dump();
    EXPECT_EQ(songsIn("2026-02-01")[0]["title"], "a") << "not on the server yet";

    // The server's copy of the day changes while the rename waits. Sending the whole list as it
    // was cached would drop "c", so the queued write has to touch the renamed song alone.
    bucket("2026-02-01", Json::array({entry("a"), entry("b"), entry("c")}));  // a new song, made elsewhere
    admin.goOnline();
    run(db.waitForPendingWrites());
    const Json server = songsIn("2026-02-01");
    QStringList ids;
    for (const Json &e : server) ids << QString::fromStdString(e["music_id"].get<std::string>() + "=" + e["title"].get<std::string>());
    // Sorted because only the contents matter here; the rename may change the place of its entry
    // in the day.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"a=Morning", "b=b", "c=c"}));
    EXPECT_EQ(admin.read("users/u1/music_tracks/a")->toJson()["title"], "Morning");
}

// The player follows the library: a song deleted while it plays stops and leaves the queue, a
// renamed one shows its new name, and the next start of the player brings back neither the
// deleted song nor the old name.
TEST_F(LibraryEdits, ThePlayersQueueAndSavedStateFollowADeleteAndARename) {
    bucket("2026-02-01", Json::array({entry("a"), entry("b"), entry("c")}));
    QList<MusicTrack> songs;
    for (const char *id : {"a", "b", "c"}) {
        MusicTrack t = listSong(QString::fromLatin1(id));
        t.documentId = QStringLiteral("2026-02-01");
        t.createdAt = platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
        songs << t;
    }
    library.applyLibraryList(songs);
    player.setPlaylist(songs);
    // The middle song is played, so after its removal there is a song on either side and the
    // choice of the next one can be seen.
    run(player.playTrack(songs[1]));
    ASSERT_TRUE(player.isPlaying());

    // The song renamed is waiting in the queue, not playing. The new name has to reach the queue's
    // own copy, and from there the song that becomes current after the delete.
    EXPECT_EQ(run(library.updateTrackTitle(songs[2], QStringLiteral("Evening"))), std::nullopt);
    EXPECT_EQ(player.playlist()[2].title, "Evening");
    EXPECT_TRUE(run(library.deleteTrack(songs[1])));
    QStringList queued;
    for (const MusicTrack &t : player.playlist()) queued << t.musicId.value_or(QString());
    EXPECT_EQ(queued, (QStringList{"a", "c"}));
    EXPECT_FALSE(player.isPlaying()) << "the deleted song stopped";
    ASSERT_TRUE(player.currentTrack());
    // The current song moves on to the one after the deleted one, but playback does not start with
    // it.
    EXPECT_EQ(player.currentTrack()->musicId, "c");
    EXPECT_EQ(player.currentTrack()->title, "Evening");

    // The next start of the application.
    BackgroundMusicService restarted{std::make_unique<test::ScriptedAudioEngine>()};
    run(restarted.onInit());
    queued.clear();
    for (const MusicTrack &t : restarted.playlist()) queued << t.musicId.value_or(QString()) + "=" + t.title.value_or(QString());
    EXPECT_EQ(queued, (QStringList{"a=Song a", "c=Evening"}));
    ASSERT_TRUE(restarted.currentTrack());
    EXPECT_EQ(restarted.currentTrack()->musicId, "c");
    EXPECT_EQ(restarted.currentTrack()->title, "Evening");
}

// "Your song is ready" names the song and its address: once the person deleted it, its Play
// (the notification's button, its history row) says so and plays nothing, also after a restart;
// a song still in the library plays from the same kind of notification.
TEST_F(LibraryEdits, ANotificationDoesNotPlayASongDeletedAfterIt) {
    bucket("2026-02-01", Json::array({entry("a"), entry("b")}));
    MusicTrack b = listSong("b");
    b.documentId = QStringLiteral("2026-02-01");
    library.applyLibraryList({listSong("a"), b});
    ASSERT_TRUE(run(library.deleteTrack(b)));
    // Builds arguments like those of a notification, with the same text as id, global id and title
    // and an address that follows listSong's pattern. The address alone would be enough to play
    // the song, so the deletion has to be checked as well.
    auto fromNotification = [](const char *id) {
        return QVariant(QVariantMap{{"fromNotification", true}, {"showAllTracks", true}, {"musicId", id}, {"globalMusicId", id},
                                    {"trackTitle", id}, {"trackUrl", QStringLiteral("https://cdn.test/%1.mp3").arg(id)}});
    };

    run(library.handleNavigationArguments(fromNotification("b")));
    EXPECT_FALSE(player.isPlaying());
    // Another song or none at all is acceptable as the current one; it just must not be the
    // deleted one.
    EXPECT_FALSE(player.currentTrack() && player.currentTrack()->musicId == "b");
    EXPECT_EQ(shown.messages.last(), "Song deleted: You deleted this song, so it can no longer be played.");

    BackgroundMusicService restarted{std::make_unique<test::ScriptedAudioEngine>()};
    // Asked of a new player before onInit has run, so the record of deleted songs is kept outside
    // the first player and is available from construction.
    EXPECT_TRUE(restarted.wasDeleted(QStringLiteral("b")));
    EXPECT_FALSE(restarted.wasDeleted(QStringLiteral("a")));

    run(library.handleNavigationArguments(fromNotification("a")));
    ASSERT_TRUE(player.currentTrack());
    EXPECT_EQ(player.currentTrack()->musicId, "a");
}

TEST_F(LibraryEdits, PlaylistOperationsSayHowTheyWent) {
    ASSERT_TRUE(run(library.createPlaylist(QStringLiteral("Road Trip"))));
    EXPECT_EQ(shown.messages.last(), "Playlist Created: Road Trip created successfully");
    // Names are compared without regard to case, so "road trip" collides with "Road Trip".
    EXPECT_FALSE(run(library.createPlaylist(QStringLiteral("road trip"))));
    EXPECT_EQ(shown.messages.last(), "Error: A playlist with this name already exists");

    EXPECT_TRUE(run(library.addTrackToPlaylist(QStringLiteral("road_trip"), listSong("a"))));
    // Adding a song a second time reports success as well but does not store its id again.
    EXPECT_TRUE(run(library.addTrackToPlaylist(QStringLiteral("road_trip"), listSong("a"))));
    EXPECT_EQ(admin.read("users/u1/playlists/road_trip")->toJson()["track_ids"], Json::array({"a"}));
    MusicTrack noId = listSong("x");
    noId.musicId.reset();
    // A playlist stores ids, so a song without one has nothing to be stored under.
    EXPECT_FALSE(run(library.addTrackToPlaylist(QStringLiteral("road_trip"), noId)));
    EXPECT_EQ(shown.messages.last(), "Error: Failed to add track: Track has no music ID");

    run(library.shareMusic(listSong("a")));
    EXPECT_EQ(shown.messages.last(), "Cannot Share: This track must be published before sharing");
    EXPECT_TRUE(shown.shared.isEmpty());

    MusicTrack published = listSong("a");
    published.isPublished = true;
    // The blank in the global id shows that the id is encoded for the link: "g 1" ends up as
    // "g%201".
    published.globalMusicId = QStringLiteral("g 1");
    published.title.reset();
    run(library.shareMusic(published));
    ASSERT_EQ(shown.shared.size(), 1);
    EXPECT_TRUE(shown.shared[0].startsWith("Check out \"a\" by ")) << "the name stands in for a missing title";
    EXPECT_TRUE(shown.shared[0].endsWith("/music/g%201"));
    // The sharing itself fails from here on, which has to end in a message instead of passing
    // silently.
    shown.shareWorks = false;
    run(library.shareMusic(published));
    EXPECT_EQ(shown.messages.last(), "Error: Failed to share music: the clipboard is not available");
}

// The global id goes before the plain one, and a blank text counts as missing, so " " gives way to
// "m2". A number is ignored, and the word "null" is read as no value.
TEST(LibraryLinks, ReadTheLinksFieldsAndOnlyWebOrStorageAddresses) {
    EXPECT_EQ(MusicLibraryController::extractIncomingMusicId(QVariant(QStringLiteral(" m1 "))), "m1");
    EXPECT_EQ(MusicLibraryController::extractIncomingMusicId(QVariantMap{{"globalMusicId", " "}, {"musicId", "m2"}}), "m2");
    EXPECT_EQ(MusicLibraryController::extractIncomingMusicId(QVariantMap{{"globalMusicId", "g"}, {"musicId", "m2"}}), "g");
    EXPECT_EQ(MusicLibraryController::extractIncomingMusicId(QVariantMap{{"musicId", 5}}), std::nullopt) << "only a text counts";
    EXPECT_EQ(MusicLibraryController::strArg(QVariantMap{{"trackUrl", "null"}}, "trackUrl"), std::nullopt);
    struct Case { const char *address; bool playable; };
    // https in either case and gs are accepted. File, script and ftp addresses are refused, and so
    // is a bare path with no scheme at all.
    for (const Case &c : {Case{"https://a.test/x.mp3", true}, Case{"HTTP://a.test/x.mp3", true}, Case{"gs://bucket/x.mp3", true},
                          Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false}, Case{"ftp://a.test/x", false},
                          Case{"/home/me/x.mp3", false}})
        EXPECT_EQ(MusicLibraryController::isPlayableLinkAddress(QString::fromLatin1(c.address)), c.playable) << c.address;
}

TEST_F(LibraryLists, ALinksAddressPlaysOnceAndOtherSchemesNever) {
    const auto handle = [&](QVariantMap args) {
        test::runWithClock(clock.clock, library.handleNavigationArguments(args), 10ms);
        // Runs an empty task for another 10 ms, so that work the handler started without waiting
        // for it gets its turn before the checks.
        test::runWithClock(clock.clock, []() -> QCoro::Task<> { co_return; }(), 10ms);
    };
    handle({{"trackUrl", "file:///home/me/secret.mp3"}, {"trackTitle", "Secret"}});
    EXPECT_FALSE(player.currentTrack()) << "a file address never reaches the player";

    handle({{"trackUrl", "https://cdn.test/shared.mp3"}, {"trackTitle", "Shared"}, {"showAllTracks", true}});
    ASSERT_TRUE(player.currentTrack());
    EXPECT_EQ(player.currentTrack()->name, "Shared");
    EXPECT_TRUE(library.playerExpanded());
    EXPECT_EQ(library.selectedPlaylistId(), MusicLibraryController::AllTracks);

    // Clears the current song first, so that a second start of the same link would show up as a
    // current song again.
    test::runWithClock(clock.clock, player.stopAndClear(), 10ms);
    // showAllTracks is missing this time, yet the call is still taken as the same link, so the
    // comparison is not made over all arguments.
    handle({{"trackUrl", "https://cdn.test/shared.mp3"}, {"trackTitle", "Shared"}});
    EXPECT_FALSE(player.currentTrack()) << "the same link twice in a row is handled once";
}

// The mark is a bracket at the very end with a number, "Ver." or "track", in either case. "(Live)"
// is part of the title and stays, and of two marks only the last goes. A title that is nothing but
// a mark, such as "(3)", becomes empty.
TEST(LibraryRetryTitle, DropsOneTrailingVersionMark) {
    struct Case { const char *title; const char *retried; };
    for (const Case &c : {Case{"Night Drive (Ver. 2)", "Night Drive"}, Case{"Night Drive (track 1)", "Night Drive"},
                          Case{"Night Drive (Live)", "Night Drive (Live)"}, Case{"(3)", ""}, Case{"  Dawn (TRACK)  ", "Dawn"},
                          Case{"Dawn (Ver. 2) (Ver. 3)", "Dawn (Ver. 2)"}}) {
        MusicTrack t;
        t.title = QString::fromUtf8(c.title);
        EXPECT_EQ(MusicLibraryController::retryTitleFor(t), c.retried) << c.title;
    }
}

TEST_F(LibraryLists, ClearingTakesTheUnfinishedRowsOfTheSameRequest) {
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    MusicTrack failed = listSong("v1");
    failed.status = QStringLiteral("failed");
    failed.executionId = QStringLiteral("run1");
    MusicTrack making = listSong("v2");
    making.status = QStringLiteral("generating");
    // The blanks around the id are deliberate input: request ids are compared trimmed, so this row
    // belongs to the same request as the first.
    making.executionId = QStringLiteral(" run1 ");
    MusicTrack done = listSong("v3");
    done.executionId = QStringLiteral("run1");
    library.applyLibraryList({failed, making, done, listSong("other")});
    test::runWithClock(clock.clock, library.clearUnfinishedTrack(failed), 10ms);
    EXPECT_EQ(libraryIdsOf(library.tracks()), (QStringList{"v3", "other"})) << "a finished row of the request stays";
    EXPECT_EQ(shown.messages.last(), "Cleared: Unfinished track removed.");
    shown.messages.clear();
    // With no request id there are no related rows to look for, so the song itself is the one
    // removed.
    MusicTrack noRun = listSong("lonely");
    noRun.status = QStringLiteral("failed");
    library.applyLibraryList({noRun, listSong("other")});
    test::runWithClock(clock.clock, library.clearUnfinishedTrack(noRun, true), 10ms);
    EXPECT_EQ(libraryIdsOf(library.tracks()), QStringList{"other"});
    EXPECT_TRUE(shown.messages.isEmpty()) << "quiet";
}

TEST_F(LibraryLists, ARetryAsksAgainAndReplacesTheOldSongOnlyOnceStarted) {
    // The service is shared by all tests in the process, so songs left by an earlier one would
    // otherwise be counted here. The same call at the end removes the placeholders this test
    // leaves.
    MusicService::instance().clearCache();
    library.setCurrentAvatar(QStringLiteral("av1"), std::nullopt);
    MusicTrack failed = listSong("old");
    failed.status = QStringLiteral("failed");
    failed.title = QStringLiteral("Sunrise (Ver. 2)");
    const auto retry = [&] { test::runWithClock(clock.clock, library.retryUnfinishedTrack(failed), 10ms); };
    // Counts the placeholder songs in the merged library by the prefix of their ids. A song
    // without an id adds nothing.
    const auto placeholders = [] {
        int n = 0;
        for (const MusicTrack &t : MusicService::mergedLibrarySnapshot()) n += t.musicId && t.musicId->startsWith("optimistic_");
        return n;
    };

    // No reply and no exception means the start did not happen. The placeholders have to be gone
    // again and the person is told that no credits were used.
    shown.answer.reset();
    retry();
    EXPECT_EQ(shown.retriedTitles.last(), "Sunrise");
    EXPECT_EQ(placeholders(), 0) << "a retry that did not start leaves no placeholder";
    EXPECT_EQ(shown.messages.last(), "Couldn't start generation: Your credits were not used. Please try again.");

    shown.answer.reset();
    shown.failure = QStringLiteral("Rate limit exceeded");
    // Emptied so that the next check can compare the whole list: the opening message and nothing
    // after it.
    shown.messages.clear();
    retry();
    EXPECT_EQ(shown.messages, QStringList{"Trying again: Generating 2 tracks..."}) << "a refusal for the rate says nothing more";
    EXPECT_EQ(placeholders(), 0);

    shown.failure.clear();
    // A reply with an execution id counts as started. The two placeholders then stay, one for each
    // of the two tracks announced.
    shown.answer = Json{{"execution_id", "x3"}};
    retry();
    EXPECT_EQ(placeholders(), 2);
    EXPECT_EQ(shown.messages.last(), "Music Generation Started: Tracks will appear in your library shortly!");
    MusicService::instance().clearCache();
}

} // namespace
} // namespace qh
