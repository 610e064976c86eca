/*
 * Drives the music library controller through playing, publishing, unpublishing, music videos,
 * covers and the playlist picker, and checks what the person, the player and the server end up
 * seeing. Two fixtures carry most tests: one with a scripted audio engine and a private saved
 * state, the other on top of a signed-in cloud with fake server routes and one stored song. Both
 * give the controller callbacks from a shared recorder, whose fields are set before a call to
 * script the person's answers and read afterwards to see what was shown. Coroutines run either
 * under a manual clock, so waits take no real time, or in real time.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "features/music/music_library_controller.h"
#include "features/music/music_library_view_state.h"
#include "services/music/playlist_service.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"
#include "services/storage/storage_accounting.h"
#include "services/music/scripted_audio_engine.h"
#include <QQuickItem>
#include <QTemporaryDir>
#include "platform/prefs/prefs.h"
#include <QQuickWindow>
#include "qml_harness.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using platform::cloud::CloudMap;

// The id gives both texts: librarySong("a", ...) is named and titled "Song a". An empty id is
// still a set id, so a test that needs a song without one resets the field. An empty address gives
// a song that cannot play.
MusicTrack librarySong(const QString &musicId, const QString &url) {
    MusicTrack t;
    // emplace returns a reference to the new title, which is then copied into the name. Tests that
    // later change the title alone can tell from a message which of the two fields it was built
    // from.
    t.name = t.title.emplace(QStringLiteral("Song ") + musicId);
    t.url = t.path = url;
    t.musicId = musicId;
    return t;
}

// What the publish flows showed the person.
struct ShownPrompts {
    // Left unset, this is a dialog closed without a choice. The same holds for clip and
    // coverAnswer below, so a fresh recorder cancels those three dialogs while it agrees to the
    // unpublish question.
    std::optional<MusicLibraryController::PublishChoice> choice;
    bool confirm = true;
    QList<MusicLibraryController::PublishAsk> asked;
    QStringList confirmed, snackbars, toasts, shared, trimmed;
    bool shareWorks = true;
    std::optional<QVariantMap> clip;
    // Counts open progress indicators: up on show, down on close. Zero after a flow means that
    // none was left on screen, whether or not one was ever shown.
    int progress = 0;
    QString videoChoice;
    QStringList choicesAsked, routes, lyricsRead;
    QList<QVariant> routeArguments;
    // Makes openRoute throw before it records anything, so a failed opening adds nothing to routes
    // or routeArguments.
    bool routeFails = false;
    LyricsDataPtr lyrics = LyricsData::empty();
    QStringList chats, followed;
    std::optional<MusicCoverPromptState::Answer> coverAnswer;

    // The callbacks hold a pointer to this struct, so it must outlive the controller and must not
    // move. They read the answers when called, not when built, which lets a test change choice or
    // clip after the controller exists and have the next call see it.
    MusicLibraryController::Prompts prompts() {
        MusicLibraryController::Prompts p;
        // This callback and the other coroutine ones never await anything. QCoro starts a task at
        // once, so the answer is ready by the time the controller awaits it and no clock step is
        // needed.
        p.askPublish = [this](MusicLibraryController::PublishAsk ask) -> QCoro::Task<std::optional<MusicLibraryController::PublishChoice>> {
            asked << ask;
            co_return choice;
        };
        p.confirmUnpublish = [this](QString title) -> QCoro::Task<bool> {
            confirmed << title;
            co_return confirm;
        };
        p.showProgress = [this] { ++progress; };
        p.closeProgress = [this] { --progress; };
        // Title and message are joined as "Error: text", the form the expectations compare. The
        // last two arguments are dropped, so no test here depends on them.
        p.snackbar = [this](QString title, QString message, QString, int) { snackbars << title + ": " + message; };
        p.toast = [this](QString title, QString message) { toasts << title + ": " + message; };
        p.share = [this](QString text) {
            shared << text;
            return shareWorks;
        };
        p.askTrim = [this](MusicTrack t) -> QCoro::Task<std::optional<QVariantMap>> {
            // Records the name, not the title: the song from rain() shows up as "Song m1" although
            // its title is "Rain".
            trimmed << t.name;
            co_return clip;
        };
        p.askVideoChoice = [this](QString name) -> QCoro::Task<QString> {
            choicesAsked << name;
            co_return videoChoice;
        };
        p.openRoute = [this](QString route, QVariant arguments) {
            if (routeFails) throw std::runtime_error("no page");
            routes << route;
            routeArguments << arguments;
        };
        p.lyricsOf = [this](QString url) -> QCoro::Task<LyricsDataPtr> {
            lyricsRead << url;
            co_return lyrics;
        };
        p.openVideoChat = [this](QString user, QString assistant, QString id) { chats << id + "|" + user + "|" + assistant; };
        p.followVideoJob = [this](QString id) { followed << id; };
        p.askCoverPrompt = [this](MusicTrack, QString) -> QCoro::Task<std::optional<MusicCoverPromptState::Answer>> { co_return coverAnswer; };
        return p;
    }
};

// Member order matters. The folder must exist before the preferences file in it is opened, and the
// player takes the engine and the preferences as it is built. The controller comes last because it
// uses the player and the recorder, and C++ destroys members in reverse, so it goes first.
class LibraryPlayTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // A play runs the player's start-up, which reads the saved state: each test has its own.
    QTemporaryDir stateDir;
    platform::prefs::Prefs state{stateDir.filePath("prefs.sqlite")};
    // The player's unique_ptr owns this object from the next line on. The raw pointer is only a
    // view of it, so a test must not delete it or use it after the player is gone.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine), nullptr, &state};
    ShownPrompts shown;
    MusicLibraryController library{&player, shown.prompts()};

    // Runs one play to its end under the manual clock, then lets queued events be handled, so that
    // the expectations see the settled state and not one between two signals.
    void play(const MusicTrack &t, bool expand = true, bool skip = false) {
        test::runWithClock(clock.clock, library.play(t, expand, skip), 10ms);
        test::drainEvents();
    }
};

// Two songs are refused first, one still generating and one with an empty address. Neither may
// become the current song or use up the one automatic expansion.
TEST_F(LibraryPlayTest, OnlyReadySongsPlayAndOnlyTheFirstPlayMayExpand) {
    MusicTrack generating = librarySong("g", "https://cdn.test/g.mp3");
    generating.status = QStringLiteral("generating");
    play(generating);
    play(librarySong("e", ""));
    EXPECT_FALSE(player.currentTrack());
    EXPECT_FALSE(library.hasAutoExpanded());

    // Played with expansion off, this still counts as the first play. That is why the next song,
    // played with expansion on, leaves the player collapsed.
    play(librarySong("a", "https://cdn.test/a.mp3"), false);
    EXPECT_FALSE(library.playerExpanded());
    play(librarySong("b", "https://cdn.test/b.mp3"), true);
    EXPECT_FALSE(library.playerExpanded()) << "the first play used up the automatic expansion";
    EXPECT_EQ(player.currentTrack()->musicId, "b");
}

TEST_F(LibraryPlayTest, APlayDuringStartUpWaitsForThePlayersSetUp) {
    QTemporaryDir dir;
    platform::prefs::Prefs store{dir.filePath("prefs.sqlite")};
    // The saved song is written before the player is built, so the start-up has something to
    // restore. Without it the test could not tell a late restore from none at all.
    store.setString("current_track", R"({"name": "Saved", "url": "https://cdn.test/saved.mp3", "path": "saved"})");
    BackgroundMusicService starting{std::make_unique<test::ScriptedAudioEngine>(), nullptr, &store};
    MusicLibraryController early{&starting, shown.prompts()};
    // Nobody has called onInit yet, so the play itself has to bring the player's set-up to its
    // end. The isInitialized check below shows that it did.
    test::runWithClock(clock.clock, early.play(librarySong("a", "https://cdn.test/a.mp3"), false), 10ms);
    EXPECT_TRUE(starting.isInitialized());
    // The start-up's own call comes later and must not bring back the saved song.
    test::runWithClock(clock.clock, starting.onInit(), 10ms);
    // If the second start-up restored the saved song again, the current song here would be
    // "Saved", which has no library id, in place of "a".
    ASSERT_TRUE(starting.currentTrack());
    EXPECT_EQ(starting.currentTrack()->musicId, "a");
}

TEST_F(LibraryPlayTest, TheQueueBecomesTheLibraryListUnlessSkipped) {
    auto ofAvatar = [](MusicTrack t, const char *avatar) {
        t.avatarId = QString::fromLatin1(avatar);
        return t;
    };
    // Starts at 4 plays so that the single play below must give exactly 5. A count that was reset,
    // or raised twice, would show.
    MusicTrack a = ofAvatar(librarySong("a", "https://cdn.test/a.mp3"), "av1");
    a.playCount = 4;
    MusicTrack harbour = ofAvatar(librarySong("h", "https://cdn.test/h.mp3"), "av1");
    harbour.title = QStringLiteral("Harbour");
    library.setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    const MusicTrack b = ofAvatar(librarySong("b", "https://cdn.test/b.mp3"), "av1");
    // The full library holds four songs, the avatar's list three. The queue size of 3 further down
    // therefore tells which of the two lists it was made from.
    library.setTracks({a, b, ofAvatar(librarySong("c", "https://cdn.test/c.mp3"), "av2"), harbour});
    library.setAvatarTracks({a, b, harbour});
    // Same library id at a different address. The controller has to match it to the entry in its
    // list by id; matching by address would miss it, and neither the play count nor the queue of
    // three would come out right.
    MusicTrack sameSongOtherUrl = a;
    sameSongOtherUrl.url = QStringLiteral("https://mirror.test/a.mp3");
    play(sameSongOtherUrl);
    EXPECT_TRUE(library.playerExpanded());
    ASSERT_EQ(player.playlist().size(), 3) << "the avatar's list, the same library id being the same song";
    for (const MusicTrack &t : player.playlist()) EXPECT_NE(t.musicId, "c") << "another avatar's song is not in this list";
    EXPECT_EQ(library.tracks()[0].playCount, 5);
    EXPECT_TRUE(library.tracks()[0].lastPlayed);

    // A search narrows the list the queue is made of.
    library.setSearchQuery(QStringLiteral("harbour"));
    // The search word is in lower case and stands only in this song's title, since its name is
    // still "Song h". So the match ignores case and looks at the title, and the queue shrinks to
    // one song.
    play(harbour);
    ASSERT_EQ(player.playlist().size(), 1);
    EXPECT_EQ(player.playlist()[0].musicId, "h");
    library.clearSearch();

    player.setPlaylist({librarySong("x", "https://cdn.test/x.mp3")});
    // With the skip flag set, the library list is not loaded into the queue. The song is added
    // behind "x", which was there before, and becomes current at index 1.
    play(librarySong("agent", "https://cdn.test/agent.mp3"), false, true);
    ASSERT_EQ(player.playlist().size(), 2) << "the card's take joins the queue it found";
    EXPECT_EQ(player.playlist()[0].musicId, "x");
    EXPECT_EQ(player.currentIndex(), 1);
}

// Departs on purpose from a queue of songs that cannot play: "Play all" plays the first song
// that can, with the playable ones as its queue, and leaves the queue alone when none can.
TEST_F(LibraryPlayTest, PlayAllStartsAtTheFirstPlayableSongAndQueuesOnlyThose) {
    MusicTrack generating = librarySong("g", "https://cdn.test/g.mp3");
    generating.status = QStringLiteral("generating");
    const MusicTrack noAddress = librarySong("e", "");
    // A queue that was there before the call. It has to survive the first playAll, whose two songs
    // are both unplayable.
    player.setPlaylist({librarySong("x", "https://cdn.test/x.mp3")});
    test::runWithClock(clock.clock, library.playAll({generating, noAddress}), 10ms);
    EXPECT_FALSE(player.currentTrack());
    ASSERT_EQ(player.playlist().size(), 1) << "nothing playable: the queue stays";

    // Four songs go in and two come out: "g" is still generating and "e" has no address, so the
    // queue is a, b and the play starts at "a", the second song of the input.
    test::runWithClock(clock.clock,
                       library.playAll({generating, librarySong("a", "https://cdn.test/a.mp3"), noAddress,
                                        librarySong("b", "https://cdn.test/b.mp3")}),
                       10ms);
    test::drainEvents();
    ASSERT_TRUE(player.currentTrack());
    EXPECT_EQ(player.currentTrack()->musicId, "a");
    ASSERT_EQ(player.playlist().size(), 2);
    EXPECT_EQ(player.playlist()[1].musicId, "b");
}

// The first song's id picks the rule, so the order of the arguments matters. withId against noId
// compares "a" with nothing and fails although both paths are "u1"; the other way round there is
// no id to go by, the paths are compared and they match.
TEST(MusicLibrarySameTrack, ByLibraryIdElseByPath) {
    MusicTrack withId = librarySong("a", "u1");
    MusicTrack noId = librarySong("", "u1");
    noId.musicId.reset();
    EXPECT_TRUE(MusicLibraryController::isSameTrack(withId, librarySong("a", "other")));
    EXPECT_FALSE(MusicLibraryController::isSameTrack(withId, noId));
    EXPECT_TRUE(MusicLibraryController::isSameTrack(noId, withId));
    EXPECT_EQ(MusicLibraryController::unpublishQuestion("Rain"), "Remove \"Rain\" from public?");
}

// A song played from the library raises the shared player; the song form stays, since the
// desktop shows a raised player in its own now-playing layer and the phone's overlay is empty.
TEST(MusicStudioScreenView, TheSongFormStaysWhileTheLibrarysPlayerIsExpanded) {
    BackgroundMusicService player{std::make_unique<test::ScriptedAudioEngine>()};
    auto &registry = platform::Registry::instance();
    // The registry is shared by the whole process, which is how a controller put here can be
    // reached by code that is never handed it. It is built with empty prompts, so this test must
    // not start a flow that asks the person something.
    const auto library = registry.put(std::make_shared<MusicLibraryController>(&player, MusicLibraryController::Prompts{}));
    {
        // The harness lives in its own block so that the screen is destroyed before the registry
        // is emptied below. Otherwise the screen could outlive the registration it was loaded
        // under.
        test::QmlHarness h;
        ASSERT_NE(h.load("MusicStudioScreen.qml", {{"width", 1000}, {"height", 700}}), nullptr) << h.errors().join('\n').toStdString();
        library->expandPlayer();
        test::drainEvents();
        auto *form = h.find<QQuickItem>("musicStudioForm");
        ASSERT_TRUE(form);
        EXPECT_TRUE(form->isVisible());
        // An item can be visible and still take up no room, so the height is checked as well.
        EXPECT_GT(form->height(), 0);
        EXPECT_EQ(h.find("fullScreenMusicPlayer"), nullptr) << "nothing empty takes the form's place";
        EXPECT_TRUE(h.find<QQuickItem>("musicStudioCreate")->isVisible());
    }
    // Leaves nothing registered for later tests in the same process. The controller refers to a
    // player that ends with this function.
    registry.clear();
}

TEST(UnpublishMusicDialogView, AsksAboutTheSongByName) {
    test::QmlHarness h;
    // The question comes from the same function the controller offers, so the dialog and the
    // wording rule are checked together. The last expectation also fails on QML errors that did
    // not stop the dialog from loading.
    QObject *dialog = h.load("UnpublishMusicDialog.qml", {{"question", MusicLibraryController::unpublishQuestion("Rain")}});
    ASSERT_NE(dialog, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find("unpublishQuestion")->property("text").toString(), "Remove \"Rain\" from public?");
    EXPECT_EQ(h.find("unpublishConfirm")->property("text").toString(), "Unpublish");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

class LibraryPublishTest : public test::SignedInCloudTest {
protected:
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    ShownPrompts shown;
    // Empty until make() is called, so that each test decides whether the person is signed in
    // before the controller exists.
    std::unique_ptr<MusicLibraryController> library;

    LibraryPublishTest() {
        server.on("POST", "/api/music/embedding/generate").replyJson(200, Json{{"success", true}});
        server.on("DELETE", "/api/music/embedding/{id}").replyJson(200, Json::object());
        // The stored library entry for the song from rain(). Songs lie in one document per day,
        // and the date in this path has to agree with that song's createdAt, or a lookup by day
        // finds no entry.
        admin.set(QStringLiteral("users/u1/music/2026-02-01"),
                  CloudMap::fromJson(Json{{"songs", Json::array({Json{{"music_id", "m1"}, {"title", "Rain"}}})}}));
    }
    MusicTrack rain() {
        MusicTrack t = librarySong("m1", "https://cdn.test/rain.mp3");
        // Title and name now differ: "Rain" and "Song m1". The expectations rely on it, since
        // share texts and questions use the title while toasts and snackbars use the name.
        t.title = QStringLiteral("Rain");
        t.rawArtist = QStringLiteral("Ava");
        // Noon local time keeps the date at 1 February even after a conversion to UTC, for offsets
        // of less than twelve hours. It must stay the date of the stored day document.
        t.createdAt = platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
        return t;
    }
    void make() { library = std::make_unique<MusicLibraryController>(&player, shown.prompts()); }
    // Drives a task under the manual clock. Flows that wait for an answer from the fake server's
    // own thread may need real time instead; those tests call test::runTask directly.
    bool run(QCoro::Task<bool> t) { return test::runWithClock(clock.clock, std::move(t)); }
    bool catalogueHas(const QString &id) { return test::runTask(db.doc(QStringLiteral("music/") + id).get()).exists(); }
};

// The studio's placeholders reach the library at once, and the first songs to arrive that way
// also fetch which catalogue songs the person liked.
TEST_F(LibraryPublishTest, TheMergedListEndsLoadingAndAsksOnceForTheLikedSongs) {
    // One like that counts and two decoys: p3 was liked by someone else, and p2 lies under posts
    // and not under music. Just p1 may come back, so both the user and the parent collection have
    // to be checked.
    admin.set(QStringLiteral("music/p1/likes/a"), CloudMap::fromJson(Json{{"userId", "u1"}}));
    admin.set(QStringLiteral("music/p3/likes/b"), CloudMap::fromJson(Json{{"userId", "u2"}}));
    admin.set(QStringLiteral("posts/p2/likes/c"), CloudMap::fromJson(Json{{"userId", "u1"}}));
    signIn(QStringLiteral("u1"));
    // The music service is a single shared instance, so songs cached by an earlier test would end
    // up in this list. The clearing at the end does the same for the tests that follow.
    MusicService::instance().clearCache();
    make();
    library->setCurrentAvatar(QStringLiteral("av1"), QStringLiteral("Nova"));
    library->applyMergedSnapshotFromMusicService();
    EXPECT_FALSE(library->isLoading());
    EXPECT_TRUE(library->avatarTracks().isEmpty());
    test::drainEvents();
    EXPECT_TRUE(library->likedPublishedMusicIds().isEmpty()) << "an empty list asks for nothing";

    // One run puts two placeholders in the list, hence the size of 2 below. They carry the avatar
    // id "av1", the one set as current above, so they show up among the avatar's songs.
    MusicService::upsertExecutionPlaceholders(QStringLiteral("run1"), false, QStringLiteral("pop"), QStringLiteral("Harbour"),
                                              QStringLiteral("av1"), QStringLiteral("Nova"));
    library->applyMergedSnapshotFromMusicService();
    EXPECT_EQ(library->avatarTracks().size(), 2);
    // The likes are fetched in the background after the list has been applied, so the test waits
    // for them here. The list itself can be checked at once.
    ASSERT_TRUE(test::waitUntil([&] { return !library->likedPublishedMusicIds().isEmpty(); }));
    EXPECT_EQ(library->likedPublishedMusicIds(), QStringList{QStringLiteral("p1")});

    // Asked once: a like added later shows only after a refresh.
    admin.set(QStringLiteral("music/p4/likes/d"), CloudMap::fromJson(Json{{"userId", "u1"}}));
    library->applyMergedSnapshotFromMusicService();
    test::drainEvents();
    EXPECT_EQ(library->likedPublishedMusicIds(), QStringList{QStringLiteral("p1")});
    MusicService::instance().clearCache();
}

TEST_F(LibraryPublishTest, AClosedDialogPublishesNothing) {
    signIn(QStringLiteral("u1"));
    make();
    // choice is unset, so the dialog counts as closed. The question was still asked, with the text
    // it would publish, and "Avatar" stands in for a name because no current avatar was set.
    EXPECT_FALSE(run(library->publishMusic(rain())));
    ASSERT_EQ(shown.asked.size(), 1);
    EXPECT_EQ(shown.asked[0].description, "Rain by Ava");
    EXPECT_EQ(shown.asked[0].avatarName, "Avatar");
    EXPECT_EQ(shown.progress, 0);
    EXPECT_FALSE(catalogueHas("m1"));
    EXPECT_TRUE(shown.snackbars.isEmpty());
}

TEST_F(LibraryPublishTest, APublishUpdatesTheLibraryThePlayerAndSharesOutside) {
    signIn(QStringLiteral("u1"));
    make();
    library->setAvatarTracks({rain()});
    // The player holds its own copy of the song. Playing it first lets the test check that a
    // publish updates that copy as well as the library's list.
    test::runWithClock(clock.clock, player.playTrack(rain()));
    // Two destinations, as ids and as names to show, followed by two blank texts. The blanks do
    // not reach the shared text, which still opens with title and artist.
    shown.choice = MusicLibraryController::PublishChoice{{"quarnhold", "x"}, {"Quarnhold", "X"}, "  ", ""};

    EXPECT_TRUE(run(library->publishMusic(rain())));
    EXPECT_TRUE(catalogueHas("m1"));
    EXPECT_EQ(shown.progress, 0);
    EXPECT_TRUE(library->avatarTracks()[0].isPublished);
    EXPECT_EQ(library->avatarTracks()[0].globalMusicId, "m1");
    EXPECT_TRUE(player.currentTrack()->isPublished) << "the song playing shows its new state at once";
    EXPECT_EQ(shown.toasts, QStringList{"Music Published: Publishing Song m1 to Quarnhold, X"});
    ASSERT_EQ(shown.shared.size(), 1);
    EXPECT_TRUE(shown.shared[0].startsWith("Rain by Ava\n\nListen: https://"));
    EXPECT_TRUE(shown.shared[0].endsWith("/music/m1"));

    shown.choice = MusicLibraryController::PublishChoice{{"quarnhold"}, {"Quarnhold"}, "", ""};
    // The recorder is not cleared between the two publishes, so a count that stays at 1 means this
    // one shared nothing, although it succeeded.
    EXPECT_TRUE(run(library->publishMusic(rain())));
    EXPECT_EQ(shown.shared.size(), 1) << "only the product's own feed: nothing to share";
}

TEST_F(LibraryPublishTest, FailuresEndInTheErrorSnackbar) {
    make();
    // Nobody is signed in. The failure comes back as false plus a snackbar, not as an exception
    // that the caller has to catch.
    EXPECT_FALSE(run(library->publishMusic(rain())));
    EXPECT_EQ(shown.snackbars, QStringList{"Error: Failed to publish music: Exception: User not authenticated"});

    signIn(QStringLiteral("u1"));
    shown.snackbars.clear();
    MusicTrack noId = rain();
    noId.musicId.reset();
    EXPECT_FALSE(run(library->publishMusic(noId)));
    EXPECT_EQ(shown.snackbars, QStringList{"Error: Failed to publish music: Exception: Track has no music ID"});
}

TEST_F(LibraryPublishTest, UnpublishAsksFirstAndFindsAnUnrecordedPublication) {
    signIn(QStringLiteral("u1"));
    make();
    library->setTracks({rain()});  // the person's own song
    // Neither the song nor the catalogue says it is published, so the flow stops before the
    // question; the empty confirmed list shows that.
    EXPECT_FALSE(run(library->unpublishMusic(rain())));
    EXPECT_EQ(shown.snackbars, QStringList{"Error: This track is not published"});
    EXPECT_TRUE(shown.confirmed.isEmpty());

    // Now the catalogue has an entry while the song passed in still says it is unpublished. The
    // question appears all the same, so the controller looks in the catalogue and does not go by
    // the song's flag alone.
    admin.set(QStringLiteral("music/m1"), CloudMap::fromJson(Json{{"creatorId", "u1"}}));
    shown.confirm = false;
    EXPECT_FALSE(run(library->unpublishMusic(rain())));
    EXPECT_EQ(shown.confirmed, QStringList{"Rain"});
    EXPECT_TRUE(catalogueHas("m1"));

    shown.confirm = true;
    shown.snackbars.clear();
    MusicTrack published = rain();
    published.isPublished = true;
    // Gives the list a song marked as published, so the expectation that the flag is gone
    // afterwards tests a real change.
    library->setAvatarTracks({published});
    EXPECT_TRUE(run(library->unpublishMusic(published)));
    EXPECT_FALSE(catalogueHas("m1"));
    EXPECT_FALSE(library->avatarTracks()[0].isPublished);
    EXPECT_EQ(shown.snackbars, QStringList{"Music Unpublished: Song m1 is now private"});
}

TEST_F(LibraryPublishTest, AMusicVideoAsksForTheClipAndShowsTheServersRefusal) {
    signIn(QStringLiteral("u1"));
    make();
    EXPECT_FALSE(run(library->createMusicVideo(rain())));
    EXPECT_EQ(shown.trimmed, QStringList{"Song m1"});
    EXPECT_TRUE(shown.snackbars.isEmpty()) << "cancelled: nothing asked, nothing shown";
    EXPECT_TRUE(server.requestsTo("POST", "/video/generate-music-video").isEmpty());

    // The message is nested inside "detail". The snackbar must show that inner text alone, without
    // the JSON around it.
    server.on("POST", "/video/generate-music-video")
        .replyJson(501, Json{{"detail", {{"message", "Music videos need a video model, which this computer does not have."}}}});
    // A clip from 30 s to 60 s, in milliseconds, with an empty brief. The start and end go out
    // unchanged, and the empty brief is replaced by a default sentence.
    shown.clip = QVariantMap{{"start_ms", 30000}, {"end_ms", 60000}, {"duration_ms", 30000}, {"creative_brief", ""}};
    // Real time: the answer crosses to the server's thread; the manual clock would time it out.
    EXPECT_FALSE(test::runTask(library->createMusicVideo(rain())));
    EXPECT_EQ(shown.snackbars, QStringList{"Error: Music videos need a video model, which this computer does not have."});
    const auto sends = server.requestsTo("POST", "/video/generate-music-video");
    ASSERT_EQ(sends.size(), 1);
    const Json sent = sends[0].json();
    EXPECT_EQ(sent["trim_start_ms"], 30000);
    EXPECT_EQ(sent["trim_end_ms"], 60000);
    EXPECT_EQ(sent["custom_context"], "Create a cinematic music video that tells a visual story");
    // The key is left out altogether and not sent as an empty string.
    EXPECT_FALSE(sent.contains("lyrics_plain")) << "no lyrics in the file, none stored";
}

// Wraps a call that returns no value in a task of bool, the type run() takes. The controller is
// passed as a plain pointer and must outlive the task; the song is taken by value, so it lives in
// the coroutine itself.
QCoro::Task<bool> videoChoice(MusicLibraryController *library, MusicTrack track) {
    co_await library->showMusicVideoOptionsDialog(std::move(track));
    co_return true;
}

// The same wrapper for the queue step, so the failing route can be tested without going through
// the choice dialog.
QCoro::Task<bool> toQueue(MusicLibraryController *library, MusicTrack track) {
    co_await library->addMusicTrackToQueue(std::move(track));
    co_return true;
}

TEST_F(LibraryPublishTest, TheVideoChoiceOpensTheStudioQueueOrTheTrimAndAStartSeedsTheChat) {
    signIn(QStringLiteral("u1"));
    make();
    // Closed: nothing.
    run(videoChoice(library.get(), rain()));
    EXPECT_EQ(shown.choicesAsked, QStringList{"Song m1"});
    EXPECT_TRUE(shown.trimmed.isEmpty());
    EXPECT_TRUE(shown.routes.isEmpty());

    // The queue: the studio with the song; no length known is a minute.
    shown.videoChoice = "queue";
    // The song has stored lyrics but no length. The stored "la la" goes to the studio here, and
    // further down it has to give way to the lyrics read from the file.
    MusicTrack song = rain();
    song.lyricsPlain = "la la";
    run(videoChoice(library.get(), song));
    ASSERT_EQ(shown.routes, QStringList{"/video-studio"});
    const QVariantMap args = shown.routeArguments[0].toMap();
    EXPECT_TRUE(args.value("autoGenerateScenes").toBool());
    const QVariantMap track = args.value("musicTrack").toMap();
    EXPECT_EQ(track.value("id"), "m1");
    EXPECT_EQ(track.value("title"), "Rain");
    EXPECT_EQ(track.value("artist"), "Ava");
    EXPECT_EQ(track.value("lyrics"), "la la");
    EXPECT_EQ(track.value("lyricsLrc"), "");
    EXPECT_EQ(track.value("audioUrl"), "https://cdn.test/rain.mp3");
    EXPECT_EQ(track.value("duration").toLongLong(), 60000);
    EXPECT_EQ(track.value("durationMs").toLongLong(), 60000);
    // takeLast removes the entry it checks, so the next check cannot pass on an old message.
    EXPECT_EQ(shown.snackbars.takeLast(), "Video Studio: Create scenes, then add to automation queue");
    shown.routeFails = true;
    run(toQueue(library.get(), song));
    EXPECT_EQ(shown.snackbars.takeLast(), "Error: Failed to open video studio: no page");

    // Now: the trim dialog, the file's lyrics, the job and the chat on it.
    shown.videoChoice = "now";
    shown.clip = QVariantMap{{"start_ms", 0}, {"end_ms", 30000}, {"duration_ms", 30000}, {"creative_brief", "Neon rain"}};
    auto lyrics = std::make_shared<LyricsData>();
    // One timed line at one second. It has to reach the server in two forms: the bare words, and
    // the timed text that lrcText makes of the same data.
    lyrics->lines << LyricsLine{std::chrono::seconds(1), "Falling down", {}};
    shown.lyrics = lyrics;
    server.on("POST", "/video/generate-music-video").replyJson(200, Json{{"success", true}, {"execution_id", "ex42"}});
    // Run in real time because the request is answered by the fake server. The advance calls
    // further down drive the manual clock again, for the delay before the job is followed.
    test::runTask(videoChoice(library.get(), song));
    EXPECT_EQ(shown.lyricsRead, QStringList{"https://cdn.test/rain.mp3"});
    const auto sends = server.requestsTo("POST", "/video/generate-music-video");
    ASSERT_EQ(sends.size(), 1);
    const Json sent = sends[0].json();
    EXPECT_EQ(sent["custom_context"], "Neon rain");
    EXPECT_EQ(sent["lyrics_plain"], "Falling down") << "the file's lyrics over the stored ones";
    EXPECT_EQ(sent["lyrics_lrc"], lyrics->lrcText().toStdString());
    EXPECT_EQ(shown.snackbars.takeLast(), "Processing: Music video request received. Processing has started!");
    ASSERT_EQ(shown.chats.size(), 1);
    EXPECT_EQ(shown.chats[0], QString("ex42|Generate a music video for \"Song m1\" by Ava.|") +
                                  "🎬 Music video request received for \"Song m1\". Processing has started — scenes are being generated "
                                  "and video rendering will begin automatically. You'll see it here when ready!");
    // The seeded thread is saved and follows the job only once the chat has had its moment.
    advance(400ms);
    // Nothing after 400 ms and the job followed at 500 ms: the delay is longer than the first and
    // no longer than the second. A change to it outside that range fails one of the two checks.
    EXPECT_TRUE(shown.followed.isEmpty());
    advance(100ms);
    EXPECT_EQ(shown.followed, QStringList{"ex42"});
}

TEST(LibraryCover, OneKeyPerStoredPictureAndSafeIdsAndPaths) {
    // The same picture under two kinds of address: one with an encoded object path and a query,
    // the other with a plain path and a capital letter. Both become bucket plus path, decoded and
    // in lower case.
    const QString token = "https://storage.test/v0/b/bkt/o/music_cover_images%2Fu1%2Fa.jpg?alt=media&token=x";
    const QString plain = "https://" + StorageAccounting::DirectObjectHost + "/bkt/music_cover_images/u1/A.jpg";
    EXPECT_EQ(MusicLibraryController::mediaKey(token), "bkt/music_cover_images/u1/a.jpg");
    EXPECT_EQ(MusicLibraryController::mediaKey(plain), "bkt/music_cover_images/u1/a.jpg");
    // For other hosts the key is host plus path: decoded, in lower case, without query or
    // fragment.
    EXPECT_EQ(MusicLibraryController::mediaKey("https://Pics.test/x%20y.png?v=2#top"), "pics.test/x y.png");
    // Of the four entries one remains: the first is the portrait under its other address, the
    // second is empty, and the last two differ only in spaces and case. The first of that pair is
    // kept, trimmed.
    EXPECT_EQ(MusicLibraryController::dedupeContextImages(" " + plain + " ", {token, "", " https://pics.test/b.png ", "https://PICS.test/b.png"}),
              QStringList{"https://pics.test/b.png"})
        << "the avatar's portrait travels once, as itself; two addresses of one picture count once";
    EXPECT_TRUE(MusicLibraryController::dedupeContextImages("https://a.test/p.png", {}).isEmpty());

    MusicTrack t;
    t.name = "rain";
    EXPECT_EQ(MusicLibraryController::defaultCoverPrompt(t), "Album cover for \"rain\", style: modern, mood: artistic");
    // Month and day are padded to two digits, the year is not: 987 stays three digits long.
    EXPECT_EQ(MusicLibraryController::formatDateDocId(QDate(987, 3, 7)), "987-03-07");

    // Only the first of these is accepted. Empty text, slashes, dots and spaces are refused, so an
    // accepted id cannot climb out of a folder when it becomes part of a path.
    for (const auto &[id, ok] : {std::pair{"music_cover_ab-12", true}, {"", false}, {"../x", false}, {"a/b", false}, {"a b", false}})
        EXPECT_EQ(MusicLibraryController::isCoverExecutionId(id), ok) << id;
    // A cover may be removed only from the person's own cover folder, and the rest of the path
    // must be one file name. That rules out another user's folder, the bare folder, a subfolder, a
    // song file and "..".
    for (const auto &[path, ok] : {std::pair{"music_cover_images/u1/music_cover_image_x.jpg", true}, {"music_cover_images/u2/x.jpg", false},
                                  {"music_cover_images/u1/", false}, {"music_cover_images/u1/a/b.jpg", false},
                                  {"users/u1/music/song.mp3", false}, {"music_cover_images/u1/..", false}})
        EXPECT_EQ(MusicLibraryController::isRemovableCoverPath(path, "u1"), ok) << path;
}

TEST_F(LibraryPublishTest, ACoverIsAskedOnlyForOnesOwnFinishedUnpublishedSongs) {
    signIn(QStringLiteral("u1"));
    make();
    library->setTracks({rain()});
    // Starts with no pictures and neither optional value set, so the accepted request below shows
    // what the controller fills in by itself. A refusal gives a result that tests as false.
    const auto start = [&](MusicTrack t) {
        return test::runTask(library->startCoverRegeneration(std::move(t), {}, std::nullopt, std::nullopt));
    };
    MusicTrack published = rain();
    published.isPublished = true;
    EXPECT_FALSE(start(published));
    // This song was never put in the library list, unlike the one from rain(), so it is refused
    // before a request goes out.
    MusicTrack other = librarySong("x9", "https://cdn.test/x9.mp3");
    EXPECT_FALSE(start(other));
    EXPECT_EQ(shown.snackbars, (QStringList{"Error: Cannot edit published tracks", "Error: This track is not in your library."}));
    EXPECT_TRUE(server.requestsTo("POST", "/api/music/generate-cover").isEmpty());

    server.on("POST", "/api/music/generate-cover").replyJson(200, Json{{"success", true}, {"execution_id", "music_cover_7"}});
    ASSERT_EQ(start(rain()), "music_cover_7") << shown.snackbars.join(" | ").toStdString();
    const Json sent = server.requestsTo("POST", "/api/music/generate-cover").last().json();
    EXPECT_EQ(sent["prompt"], "Album cover for \"Rain\", style: modern, mood: artistic");
    EXPECT_EQ(sent["track_style"], "Modern");
    EXPECT_EQ(sent["music_id"], "m1");
    EXPECT_EQ(sent["user_id"], "u1");
    EXPECT_FALSE(sent.contains("context_images"));

    // Registering the same route again replaces its answer. The three replies show a start, a
    // refusal whose text is passed on, and status 402, which gets a title of its own.
    server.on("POST", "/api/music/generate-cover").replyJson(501, Json{{"detail", "Set QUARNHOLD_IMAGE_MODEL to make pictures."}});
    EXPECT_FALSE(start(rain()));
    EXPECT_EQ(shown.snackbars.last(), "Error: Failed to start cover generation: Exception: Set QUARNHOLD_IMAGE_MODEL to make pictures.");
    server.on("POST", "/api/music/generate-cover").replyJson(402, Json::object());
    EXPECT_FALSE(start(rain()));
    EXPECT_EQ(shown.snackbars.last(), "Insufficient Credits: Insufficient credits");
}

TEST_F(LibraryPublishTest, KeepingACoverRefusesUnsafeIdsAndSongsWithNoEntry) {
    signIn(QStringLiteral("u1"));
    make();
    // In the library list, but its id is not in the stored day document, which holds just "m1". It
    // passes the list and fails only when its stored entry is looked up.
    MusicTrack lost = rain();
    lost.musicId = QStringLiteral("m-gone");
    library->setTracks({rain(), lost});
    const auto keep = [&](MusicTrack t, QString id) {
        return test::runTask(library->confirmCoverImage(std::move(t), server.url("/pic.jpg").toString(), std::move(id)));
    };
    // At this point the picture address has no reply registered. The message names the id, so the
    // id was rejected first and not the download.
    EXPECT_FALSE(keep(rain(), "../../users/u1/music/x"));
    EXPECT_EQ(shown.snackbars.last(), "Error: Failed to save cover art: Exception: Invalid execution ID");
    // From here on the picture can be fetched, so the next failure has to come from the lost
    // song's entry.
    server.on("GET", "/pic.jpg").reply(test::FakeReply::text(200, QByteArray("\xFF\xD8\xFF\xE0 not much of a picture", 25), "image/jpeg"));
    EXPECT_FALSE(keep(lost, "music_cover_8"));
    EXPECT_TRUE(shown.snackbars.last().startsWith("Error: Failed to save cover art: Exception: Track document not found"))
        << shown.snackbars.last().toStdString();
    EXPECT_FALSE(shown.snackbars.contains("Success: Cover art updated!"));
}

TEST_F(LibraryPublishTest, ThePickerFollowsThePlaylistsLiveAndATapTogglesTheSong) {
    signIn(QStringLiteral("u1"));
    make();
    library->setTracks({rain()});
    library->setAvatarTracks({rain()});
    MusicLibraryViewState page{library.get(), &player};
    const QString key = MusicLibraryViewState::keyOf(rain());
    // Flattens the rows to text for comparison: name, count, and "|in" when the playlist holds the
    // song, as in "Road|1 track|in".
    const auto rows = [&] {
        QStringList out;
        for (const PlaylistPickerRow &r : page.pickerRows().rows()) out << r.name + "|" + r.count + (r.contained ? "|in" : "");
        return out;
    };

    page.openPicker(key);
    EXPECT_TRUE(page.pickerNoPlaylists()) << "the controller knows no playlist: the offer to make one";
    EXPECT_FALSE(page.pickerWaiting());

    // The service files the playlist "Road" under the id "road", which the next calls and the
    // document path below use.
    test::runTask(PlaylistService::createPlaylist(QStringLiteral("Road")));
    test::runTask(PlaylistService::addTrackToPlaylist(QStringLiteral("road"), QStringLiteral("m1")));
    // The controller is told about the playlist by hand. Whether the page offers to make one
    // depends on this list, while the rows come from the live cloud query, so the two can disagree
    // for a moment.
    library->setPlaylists({MusicPlaylist{"road", "Road", {"m1"}, {}, 1}});
    EXPECT_FALSE(page.pickerNoPlaylists()) << "the open picker follows the controller's playlists";
    EXPECT_TRUE(page.pickerWaiting()) << "a spinner until the live list answers";
    settle();
    EXPECT_FALSE(page.pickerWaiting());
    EXPECT_EQ(rows(), QStringList{"Road|1 track|in"});

    // Made on another device while the picker is open.
    test::runTask(PlaylistService::createPlaylist(QStringLiteral("Gym")));
    settle();
    EXPECT_EQ(rows().size(), 2);
    EXPECT_TRUE(rows().contains("Gym|0 tracks"));

    page.togglePlaylist(QStringLiteral("road"));
    settle();
    // Taking out the last song leaves an empty array in the document, not a missing field.
    EXPECT_EQ(admin.read("users/u1/playlists/road")->toJson()["track_ids"], Json::array()) << "a song in the playlist comes out";
    // A tap closes the picker, so it has to be opened again before the second playlist can be
    // tapped.
    page.openPicker(key);
    settle();
    page.togglePlaylist(QStringLiteral("gym"));
    settle();
    EXPECT_EQ(admin.read("users/u1/playlists/gym")->toJson()["track_ids"], (Json{"m1"}));

    // Closed: no longer followed.
    test::runTask(PlaylistService::createPlaylist(QStringLiteral("Later")));
    settle();
    EXPECT_FALSE(rows().contains("Later|0 tracks"));

    // The controller still lists playlists, the live list answers none: an empty body.
    signOut();
    page.openPicker(key);
    settle();
    // Three states have to stay apart: no playlists known, still waiting, and answered with
    // nothing. Here it is the third, so there is neither an offer nor a spinner that never ends.
    EXPECT_FALSE(page.pickerNoPlaylists());
    EXPECT_FALSE(page.pickerWaiting());
    EXPECT_TRUE(rows().isEmpty());
}

// Stands in for a refresh that takes two seconds of clock time and then either succeeds or throws,
// so that both endings can be checked at the same moment.
QCoro::Task<> slowRefresh(bool fails) {
    co_await platform::sleep(2s);
    if (fails) throw std::runtime_error("offline");
}

TEST_F(LibraryPublishTest, APullShowsItsIndicatorUntilTheRefreshEndsEvenWhenItFails) {
    make();
    MusicLibraryViewState page{library.get(), &player};
    // Both passes use the same page, so the second also shows that the indicator can start again
    // after an earlier pull.
    for (const bool fails : {false, true}) {
        // The task is kept in a variable because the test must look at the page while the pull is
        // still going on; running it to the end here would hide that state.
        auto pulling = page.pulled(slowRefresh(fails));
        EXPECT_TRUE(page.refreshing());
        advance(1s);
        EXPECT_TRUE(page.refreshing()) << "still waiting for the answer";
        // One second plus one second reaches the two of the refresh, so this step ends it.
        advance(1s);
        EXPECT_FALSE(page.refreshing()) << (fails ? "a failed refresh ends it too" : "answered");
        test::runTask(std::move(pulling));
    }
}

TEST(MusicCoverPrompt, ThePortraitLeadsTheReferencesAndGoesOnlyWhileKept) {
    // The first id that is not empty wins, in the order of the arguments, and "track" is the last
    // resort.
    EXPECT_EQ(MusicCoverPromptState("up", "m1", "").scopeId(), "up");
    EXPECT_EQ(MusicCoverPromptState("", "m1", "").scopeId(), "m1");
    EXPECT_EQ(MusicCoverPromptState("", "", "").scopeId(), "track");

    MusicCoverPromptState plain("", "m1", "av1");
    plain.seedAvatarPortrait("file:///home/p.png");
    EXPECT_TRUE(plain.references().isEmpty()) << "only a web address is offered";
    EXPECT_EQ(plain.infoLine(), "Added images steer the look of the cover.");
    const auto none = plain.answer("   ");
    // A prompt of nothing but spaces counts as none. includeAvatar has three states: unset when no
    // portrait was offered, true while it is kept, false once it has been removed.
    EXPECT_FALSE(none.prompt);
    EXPECT_FALSE(none.includeAvatar) << "no portrait offered: the server decides";

    MusicCoverPromptState state("", "m1", "av1");
    state.setReferences({"https://pics.test/b.png"});
    // Seeded after the other picture was set, yet placed before it. Seeding the same address again
    // adds nothing, so the count stays at 2.
    state.seedAvatarPortrait("https://pics.test/ava.png");
    EXPECT_EQ(state.references(), (QStringList{"https://pics.test/ava.png", "https://pics.test/b.png"}));
    EXPECT_EQ(state.infoLine(), "Your avatar is added by default \u2014 remove it above if you don't want it in the art.");
    state.seedAvatarPortrait("https://pics.test/ava.png");
    EXPECT_EQ(state.references().size(), 2) << "offered once";
    EXPECT_EQ(state.answer(" Neon ").includeAvatar, true);
    EXPECT_EQ(state.answer(" Neon ").prompt, QString("Neon"));
    // Replacing the list without the portrait is how its removal is noticed. The answer turns to
    // false, not back to unset, because the portrait had been offered.
    state.setReferences({"https://pics.test/b.png"});
    // Goes through the map that generate returns and back, so this also checks that a false
    // includeAvatar and a missing prompt survive the conversion.
    const auto without = MusicCoverPromptState::fromMap(state.generate(""));
    EXPECT_EQ(without.includeAvatar, false) << "taken out again";
    EXPECT_EQ(without.images, QStringList{"https://pics.test/b.png"});
    EXPECT_FALSE(without.prompt);
}

TEST_F(LibraryPublishTest, TheCoverDialogsPicturesAndPromptReachTheRequest) {
    signIn(QStringLiteral("u1"));
    make();
    library->setTracks({rain()});
    server.on("POST", "/api/music/generate-cover").replyJson(200, Json{{"success", true}, {"execution_id", "music_cover_9"}});
    // coverAnswer is still unset, which is a cancelled dialog, so no request may go out. It is set
    // afterwards on the same recorder, and the second call picks it up.
    test::runTask(library->showMusicCoverRegen(rain()));
    EXPECT_TRUE(server.requestsTo("POST", "/api/music/generate-cover").isEmpty()) << "cancelled: nothing asked";

    shown.coverAnswer = MusicCoverPromptState::Answer{QString("Neon rain"), {"https://pics.test/b.png"}, false};
    test::runTask(library->showMusicCoverRegen(rain()));
    const auto sends = server.requestsTo("POST", "/api/music/generate-cover");
    ASSERT_EQ(sends.size(), 1);
    const Json sent = sends[0].json();
    EXPECT_EQ(sent["prompt"], "Neon rain");
    EXPECT_EQ(sent["context_images"], (Json{"https://pics.test/b.png"}));
    // Declining the portrait is sent as an empty address, so the request says outright that none
    // is wanted.
    EXPECT_EQ(sent["avatar_image_url"], "");
}

} // namespace
} // namespace qh
