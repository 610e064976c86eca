/*
 * Records plays through the shared MusicHistory and checks both what lands in the cloud and what
 * its own list shows. A play writes one document per song and puts the song's id at the front of
 * the recently played playlist, which is a read followed by a write, so plays close together must
 * take turns. Other tests write history documents directly through admin, then check paging, the
 * loading signals and noteFront. Since the history object outlives a test, those that count its
 * entries first call loadFirst(true).
 */
#include <gtest/gtest.h>
#include "platform/cloud/db/cloud_map.h"
#include "run_task.h"
#include "services/music/music_history.h"
#include "services/music/playlist_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;

// The padded title and the ftp artwork address are there on purpose: the stored document must have
// the title trimmed and the artwork blank.
MusicTrack heardSong(const QString &id) {
    MusicTrack t;
    t.name = "file " + id;
    t.title = " Song " + id + " ";
    t.url = t.path = "https://s/" + id;
    t.artworkUrl = "ftp://nope";
    t.musicId = id;
    t.durationMs = 1000;
    return t;
}

class History : public test::SignedInCloudTest {
protected:
    MusicHistory &history = MusicHistory::instance();
    // Reads the playlist document through admin, not through the history object, so it shows what
    // was really stored. It must not be called before a play has created the document.
    Json recent() { return admin.read("users/u1/playlists/recently_played")->toJson(); }
};

TEST_F(History, APlayReplacesTheSongsEntryAndPutsItFirstInRecentlyPlayed) {
    signIn(QStringLiteral("u1"));
    test::runTask(history.loadFirst(true));
    test::runTask(history.record(heardSong("a")));
    test::runTask(history.record(heardSong("b")));
    // The second play of "a" must move its id and not add another: after a, b, a the list is a, b.
    test::runTask(history.record(heardSong("a")));
    EXPECT_EQ(recent()["track_ids"], (Json{"a", "b"}));
    EXPECT_EQ(recent()["name"], "Recently played");
    EXPECT_EQ(recent()["is_system"], true);
    const Json doc = admin.read("users/u1/music_history/a")->toJson();
    EXPECT_EQ(doc["title"], "Song a");
    EXPECT_EQ(doc["artwork_url"], "");
    EXPECT_EQ(doc["duration_ms"], 1000);
    EXPECT_EQ(admin.dump("users/u1/music_history").size(), 2u) << "one document per song";
    ASSERT_EQ(history.entries().size(), 2);
    EXPECT_EQ(history.entries()[0].id, "a") << "at the top at once";
}

TEST_F(History, ClosePlaysOfOnePersonAllReachTheFront) {
    signIn(QStringLiteral("u1"));
    // Both plays are created before either is awaited. If both read the empty playlist before
    // writing, the later write would hold just its own id and the other play would be lost.
    auto first = history.record(heardSong("x"));
    auto second = history.record(heardSong("y"));
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    EXPECT_EQ(recent()["track_ids"], (Json{"y", "x"})) << "the second read waited for the first write";
}

// The music page listens to the playlist while songs play: each play still adds to what the
// last one wrote, and the page's count follows.
TEST_F(History, PlaysWhileThePlaylistIsWatchedAllStayInIt) {
    signIn(QStringLiteral("u1"));
    std::optional<MusicPlaylist> seen;
    platform::Subscription watching =
        PlaylistService::watchRecentlyPlayedPlaylist([&](const std::optional<MusicPlaylist> &p) { seen = p; });
    settle();
    test::runTask(history.record(heardSong("x")));
    test::runTask(history.record(heardSong("y")));
    // The play of "z" is still held here while "w" is recorded, so two plays overlap under a live
    // listener. The expected order still follows the order in which they were made, with "w" in
    // front.
    auto close = history.record(heardSong("z"));
    test::runTask(history.record(heardSong("w")));
    test::runTask(std::move(close));
    EXPECT_EQ(recent()["track_ids"], (Json{"w", "z", "y", "x"}));
    // The watcher hears of a write some time after it is done, so the test waits for the fourth id
    // and does not check at once. The test of seen comes first because it is empty until a
    // playlist arrives.
    ASSERT_TRUE(test::waitUntil([&] { return seen && seen->trackIds.size() == 4; }))
        << "the watcher holds " << (seen ? seen->trackIds.join(',').toStdString() : std::string("nothing"));
    // The callback writes to the local variable seen, so listening has to stop while that still
    // exists.
    watching.cancel();
}

TEST_F(History, PagesOfTwentyAndWhatIsNotRecorded) {
    signIn(QStringLiteral("u1"));
    for (int i = 0; i < 19; ++i)
        admin.set(QStringLiteral("users/u1/music_history/h%1").arg(i),
                  CloudMap{{QStringLiteral("title"), QStringLiteral("t%1").arg(i)},
                           {QStringLiteral("played_at"), platform::Timestamp::fromMillis(1'000'000 + i)}});
    // This is the twentieth document, so the first page is exactly full. A full page cannot tell
    // whether more follows: hasMore stays true until loadMore reads an empty page. With the lowest
    // time, it also sorts last.
    admin.set("users/u1/music_history/untitled", CloudMap{{QStringLiteral("played_at"), platform::Timestamp::fromMillis(1)}});
    test::runTask(history.loadFirst(true));
    ASSERT_EQ(history.entries().size(), 20);
    EXPECT_EQ(history.entries()[0].id, "h18") << "newest first";
    EXPECT_TRUE(history.hasMore());
    test::runTask(history.loadMore());
    EXPECT_EQ(history.entries().size(), 20);
    EXPECT_FALSE(history.hasMore()) << "an empty page ends it";
    const MusicTrack untitled = history.entries().last().toTrack();
    EXPECT_EQ(untitled.name, "Untitled");
    // "Untitled" is filled in as the name to show, while the title stays unset, so a missing title
    // can still be told from a real one.
    EXPECT_FALSE(untitled.title);

    // An empty musicId falls back to globalMusicId. An id with a slash is refused, because in a
    // document path it would count as two segments; outer spaces are trimmed, so " g " gives "g".
    MusicTrack slashed = heardSong("");
    slashed.musicId = "";
    slashed.globalMusicId = "a/b";
    EXPECT_FALSE(MusicHistory::idFor(slashed));
    slashed.globalMusicId = " g ";
    EXPECT_EQ(MusicHistory::idFor(slashed), "g");

    signOut();
    test::runTask(history.record(heardSong("z")));
    // The same person signs in again before the check, so the play made while signed out has not
    // been written later either.
    signIn(QStringLiteral("u1"));
    EXPECT_FALSE(admin.read("users/u1/music_history/z")) << "signed out, nothing is written";
}

// A view rebuilds on these signals: it must see the load start, and see it ended by the time
// the list is announced, or its spinner row stays up.
TEST_F(History, LoadingIsAnnouncedAndOverWhenTheListIs) {
    signIn(QStringLiteral("u1"));
    admin.set("users/u1/music_history/h1", CloudMap{{QStringLiteral("title"), QStringLiteral("t")},
                                                    {QStringLiteral("played_at"), platform::Timestamp::fromMillis(5)}});
    // Each list notes the value of loading() at the moment its signal fires, not after the load,
    // since the order of signal and state is what matters here.
    QList<bool> seen;
    QList<bool> atList;
    const auto a = QObject::connect(&history, &MusicHistory::loadingChanged, [&] { seen << history.loading(); });
    const auto b = QObject::connect(&history, &MusicHistory::entriesChanged, [&] { atList << history.loading(); });
    test::runTask(history.loadFirst(true));
    // The history object lives on after this test, and the lambdas refer to its local lists, so a
    // later signal would reach variables that are gone.
    QObject::disconnect(a);
    QObject::disconnect(b);
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    ASSERT_FALSE(atList.isEmpty());
    // Just the last announcement is checked, which leaves room for the list to be announced
    // earlier while the load still runs.
    EXPECT_FALSE(atList.last()) << "the list arrives with the load over";
    EXPECT_FALSE(history.loading());
}

TEST_F(History, ASongPlayedElsewhereComesToTheTopOnceRead) {
    signIn(QStringLiteral("u1"));
    // Writes the history document directly and bypasses record(), so the history object knows
    // nothing of the play until it is told.
    const auto played = [&](const char *id, qint64 at) {
        admin.set(QStringLiteral("users/u1/music_history/") + id,
                  CloudMap{{QStringLiteral("title"), QString::fromLatin1(id)}, {QStringLiteral("played_at"), platform::Timestamp::fromMillis(at)}});
    };
    played("old", 1000);
    played("new", 2000);
    test::runTask(history.loadFirst(true));
    ASSERT_EQ(history.entries().size(), 2);
    EXPECT_EQ(history.entries()[0].id, "new");

    history.noteFront(QStringLiteral("old"));
    // noteFront reads the entry before the list changes, hence the wait. The stored time of "old"
    // is still 1000, below the 2000 of "new", so it reaches the top by being named and not by
    // sorting.
    ASSERT_TRUE(test::waitUntil([&] { return history.entries()[0].id == "old"; }));
    EXPECT_EQ(history.entries().size(), 2) << "moved, not repeated";

    played("elsewhere", 3000);
    history.noteFront(QStringLiteral("elsewhere"));
    ASSERT_TRUE(test::waitUntil([&] { return history.entries()[0].id == "elsewhere"; }));
    EXPECT_EQ(history.entries()[0].title, "elsewhere");
    EXPECT_EQ(history.entries().size(), 3) << "an entry not loaded yet is added at the top";

    // Ids that name no entry of this person change nothing.
    for (const QString id : {QString(), QStringLiteral("missing"), QStringLiteral("users/u2/music_history/x")}) history.noteFront(id);
    // An id that changes nothing leaves nothing to wait for, so a real entry is noted after them.
    // Once it is at the top the size is checked: 3 + 1 = 4.
    played("late", 4000);
    history.noteFront(QStringLiteral("late"));
    ASSERT_TRUE(test::waitUntil([&] { return history.entries()[0].id == "late"; }));
    EXPECT_EQ(history.entries().size(), 4) << "the missing one added nothing";
}

} // namespace
} // namespace qh
