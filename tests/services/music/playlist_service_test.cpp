#include <gtest/gtest.h>
#include "run_task.h"
#include "services/music/playlist_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

class Playlists : public test::SignedInCloudTest {
protected:
    Json playlist(const QString &id) { return admin.read("users/u1/playlists/" + id)->toJson(); }
    static QString refusal(QCoro::Task<> task) {
        try {
            test::runTask(std::move(task));
        } catch (const PlaylistService::Error &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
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
    EXPECT_EQ(refusedCreate(QStringLiteral("chill vibes")), "A playlist with this name already exists");
    EXPECT_EQ(refusedCreate(QStringLiteral("Recently Played")), "A playlist with this name already exists")
        << "the system playlist's id, even before it exists";
    EXPECT_FALSE(admin.read("users/u1/playlists/recently_played"));
    EXPECT_EQ(refusedCreate(QStringLiteral("?!")), "Give the playlist a name with letters or digits");
    signOut();
    EXPECT_EQ(refusedCreate(QStringLiteral("x")), "User not authenticated");
}

TEST_F(Playlists, AddAndRemoveChangeOnlyTheirSong) {
    signIn(QStringLiteral("u1"));
    test::runTask(PlaylistService::createPlaylist(QStringLiteral("Mix")));
    auto first = PlaylistService::addTrackToPlaylist(QStringLiteral("mix"), QStringLiteral("a"));
    auto second = PlaylistService::addTrackToPlaylist(QStringLiteral("mix"), QStringLiteral("b"));
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    EXPECT_EQ(playlist("mix")["track_ids"], (Json{"a", "b"})) << "overlapping adds both land";
    test::runTask(PlaylistService::addTrackToPlaylist(QStringLiteral("mix"), QStringLiteral("a")));
    EXPECT_EQ(playlist("mix")["track_count"], 2);
    test::runTask(PlaylistService::removeTrackFromPlaylist(QStringLiteral("mix"), QStringLiteral("a")));
    EXPECT_EQ(playlist("mix")["track_ids"], (Json{"b"}));
    EXPECT_EQ(refusal(PlaylistService::addTrackToPlaylist(QStringLiteral("none"), QStringLiteral("a"))), "Playlist not found");
}

} // namespace
} // namespace qh
