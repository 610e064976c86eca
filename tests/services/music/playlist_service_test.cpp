/*
 * Runs the playlist service against the signed-in test cloud and checks what was stored, reading
 * the documents back through admin instead of trusting the returned values. Tasks are driven to
 * their end with runTask, and a refusal is turned into its message so that it can be compared as
 * text. Live lists are tested by collecting what the callbacks receive and waiting until the
 * wanted list shows up, because deliveries may come later than the call that caused them. Where a
 * watch is opened after admin writes, settle() comes in between.
 */
#include <gtest/gtest.h>
#include <QThread>
#include "run_task.h"
#include "services/music/playlist_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

class Playlists : public test::SignedInCloudTest {
protected:
    // Dereferences the result of the read unchecked, so the document must exist; a test for
    // absence has to call admin.read itself.
    Json playlist(const QString &id) { return admin.read("users/u1/playlists/" + id)->toJson(); }
    // Gives the message of a PlaylistService::Error, or an empty string when the task succeeds, so
    // an unexpected success fails the comparison with the expected text. Other exceptions pass
    // through to the test.
    static QString refusal(QCoro::Task<> task) {
        try {
            test::runTask(std::move(task));
        } catch (const PlaylistService::Error &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    // Takes a name because createPlaylist yields a MusicPlaylist, so its task does not fit the
    // Task<> parameter of refusal().
    static QString refusedCreate(const QString &name) {
        try {
            test::runTask(PlaylistService::createPlaylist(name));
        } catch (const PlaylistService::Error &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
};

TEST(PlaylistIds, CleanNamesIntoOneSegment) {
    // A run of blanks becomes one underscore, but removing a sign does not merge its neighbours:
    // the blanks on both sides of & each leave one, hence rock__roll. Outer blanks and letters
    // outside ASCII are dropped, so Ünïcode ends as ncode. The slash has to go because it would
    // split the document path.
    const std::pair<const char *, const char *> cases[] = {
        {"Chill  Vibes", "chill_vibes"}, {"Rock & Roll!", "rock__roll"}, {"  Ünïcode Song ", "ncode_song"}, {"!!!", ""}, {"a/b", "ab"}};
    for (const auto &[name, id] : cases) EXPECT_EQ(PlaylistService::sanitizeDocumentId(QString::fromUtf8(name)), id) << name;
    EXPECT_EQ(PlaylistService::sanitizeDocumentId(QString(60, u'x')).size(), 50);
}

TEST_F(Playlists, CreateRefusesTakenReservedAndEmptyIds) {
    signIn(QStringLiteral("u1"));
    const MusicPlaylist made = test::runTask(PlaylistService::createPlaylist(QStringLiteral("Chill  Vibes")));
    EXPECT_EQ(made.id, "chill_vibes");
    EXPECT_EQ(playlist("chill_vibes")["name"], "Chill  Vibes");
    EXPECT_EQ(playlist("chill_vibes")["is_system"], false);
    // The clash is on the id, not on the shown name: one blank and lower case still give
    // chill_vibes.
    EXPECT_EQ(refusedCreate(QStringLiteral("chill vibes")), "A playlist with this name already exists");
    EXPECT_EQ(refusedCreate(QStringLiteral("Recently Played")), "A playlist with this name already exists")
        << "the system playlist's id, even before it exists";
    // The refusal must come before any write, so no document may be left behind under the reserved
    // id.
    EXPECT_FALSE(admin.read("users/u1/playlists/recently_played"));
    // Both signs are dropped, which leaves an empty id that cannot name a document.
    EXPECT_EQ(refusedCreate(QStringLiteral("?!")), "Give the playlist a name with letters or digits");
    signOut();
    EXPECT_EQ(refusedCreate(QStringLiteral("x")), "User not authenticated");
}

TEST_F(Playlists, AddAndRemoveChangeOnlyTheirSong) {
    signIn(QStringLiteral("u1"));
    test::runTask(PlaylistService::createPlaylist(QStringLiteral("Mix")));
    // A QCoro task starts running when it is called, so both adds are under way before the first
    // one is waited for. An add that wrote back its own copy of the whole list could lose the
    // other song here.
    auto first = PlaylistService::addTrackToPlaylist(QStringLiteral("mix"), QStringLiteral("a"));
    auto second = PlaylistService::addTrackToPlaylist(QStringLiteral("mix"), QStringLiteral("b"));
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    EXPECT_EQ(playlist("mix")["track_ids"], (Json{"a", "b"})) << "overlapping adds both land";
    // Adding a song that is already there keeps it once, so the count stays 2.
    test::runTask(PlaylistService::addTrackToPlaylist(QStringLiteral("mix"), QStringLiteral("a")));
    EXPECT_EQ(playlist("mix")["track_count"], 2);
    test::runTask(PlaylistService::removeTrackFromPlaylist(QStringLiteral("mix"), QStringLiteral("a")));
    EXPECT_EQ(playlist("mix")["track_ids"], (Json{"b"}));
    EXPECT_EQ(refusal(PlaylistService::addTrackToPlaylist(QStringLiteral("none"), QStringLiteral("a"))), "Playlist not found");
}

} // namespace
} // namespace qh

namespace qh {
namespace {

using platform::cloud::CloudMap;

TEST_F(Playlists, TheLiveListIsThePersonsOwnNewestFirstAndListenersShareIt) {
    QList<QList<MusicPlaylist>> signedOut;
    // Signed out, the empty list arrives before the call returns, which is why it is checked
    // without waiting.
    PlaylistService::watchPlaylists([&](const QList<MusicPlaylist> &l) { signedOut << l; });
    ASSERT_EQ(signedOut.size(), 1);
    EXPECT_TRUE(signedOut[0].isEmpty());

    signIn(QStringLiteral("u1"));
    test::runTask(PlaylistService::createPlaylist(QStringLiteral("Older")));
    QThread::msleep(5);  // a later creation time
    test::runTask(PlaylistService::createPlaylist(QStringLiteral("Newer")));
    // Written through admin because createPlaylist refuses this id.
    admin.set("users/u1/playlists/recently_played",
              CloudMap::fromJson(Json{{"name", "Recently played"}, {"is_system", true}, {"track_ids", Json::array({"m1"})}}));
    admin.set("users/u1/playlists/legacy", CloudMap::fromJson(Json{{"name", "No flag"}}));
    settle();

    QList<QList<MusicPlaylist>> first, second;
    // Held until the end of the test, so the second listener joins while the first is still
    // subscribed.
    platform::Subscription a = PlaylistService::watchPlaylists([&](const QList<MusicPlaylist> &l) { first << l; });
    ASSERT_TRUE(test::waitUntil([&] { return !first.isEmpty(); }));
    QStringList ids;
    for (const MusicPlaylist &p : first.last()) ids << p.id;
    EXPECT_EQ(ids, (QStringList{"newer", "older"})) << "no system playlist, nothing without the flag";
    platform::Subscription b = PlaylistService::watchPlaylists([&](const QList<MusicPlaylist> &l) { second << l; });
    ASSERT_TRUE(test::waitUntil([&] { return !second.isEmpty(); })) << "a newcomer gets the latest list";
    EXPECT_EQ(second.last().size(), 2);

    test::runTask(PlaylistService::addTrackToPlaylist(QStringLiteral("older"), QStringLiteral("m9")));
    // Waits for the content, since second already holds a list from before the add. Newest first
    // puts older at index 1, and the size is tested before that index is used.
    ASSERT_TRUE(test::waitUntil([&] { return second.last().size() == 2 && second.last()[1].trackIds == QStringList{"m9"}; }));
}

TEST_F(Playlists, TheRecentlyPlayedStreamIsNoneUntilWrittenAndAnswersTheIds) {
    signIn(QStringLiteral("u1"));
    QList<std::optional<MusicPlaylist>> seen;
    platform::Subscription sub = PlaylistService::watchRecentlyPlayedPlaylist(
        [&](const std::optional<MusicPlaylist> &p) { seen << p; });
    ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }));
    // A missing document is delivered as an empty optional, so a listener can tell "nothing yet"
    // from "no answer so far".
    EXPECT_FALSE(seen.last());
    admin.set("users/u1/playlists/recently_played",
              CloudMap::fromJson(Json{{"name", "Recently played"}, {"is_system", true}, {"track_ids", Json::array({"m2", "m1"})}}));
    ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty() && seen.last(); }));
    EXPECT_EQ(seen.last()->trackIds, (QStringList{"m2", "m1"}));
    // The document holds no track_count; the 2 comes from its two ids.
    EXPECT_EQ(seen.last()->trackCount, 2);
    EXPECT_EQ(test::runTask(PlaylistService::recentlyPlayedIds()), (QStringList{"m2", "m1"}));
}

TEST_F(Playlists, AFieldOfTheWrongKindFailsTheRead) {
    signIn(QStringLiteral("u1"));
    // is_system is false so that the document passes the list's filter and its numeric name is
    // really read.
    admin.set("users/u1/playlists/bad", CloudMap::fromJson(Json{{"name", 3}, {"is_system", false}}));
    settle();
    QStringList errors;
    platform::Subscription sub = PlaylistService::watchPlaylists([](const QList<MusicPlaylist> &) {},
                                                                 [&](std::exception_ptr e) {
                                                                     try {
                                                                         std::rethrow_exception(e);
                                                                     } catch (const std::exception &x) {
                                                                         errors << QString::fromUtf8(x.what());
                                                                     }
                                                                 });
    ASSERT_TRUE(test::waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first(), "\"name\" is not a text");
}

} // namespace
} // namespace qh
