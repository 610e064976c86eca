// The player that music_control drives, as the app registers it.
#include <gtest/gtest.h>

#include "app/app_bindings.h"
#include "platform/cloud/db/cloud_map.h"
#include "services/device/media/device_music_control.h"
#include "services/music/music_service.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

class MusicPlayerHooksTest : public test::SignedInCloudTest {
protected:
    MusicPlayerHooksTest() { MusicService::instance().clearCache(); }
    ~MusicPlayerHooksTest() override { MusicService::instance().clearCache(); }

    void bucket(const QString &day, const char *musicId, const char *created) {
        const Json song{{"music_id", musicId}, {"status", "completed"}, {"created_at", created}, {"title", musicId},
                        {"music_url", std::string("https://a/") + musicId + ".mp3"}};
        admin.set(QStringLiteral("users/u1/music/") + day,
                  platform::cloud::CloudMap::fromJson(Json{{"songs", Json::array({song})}}));
        settle();
    }
    static QStringList idsOf(const QList<DeviceMusicControl::Track> &tracks) {
        QStringList ids;
        for (const DeviceMusicControl::Track &t : tracks) ids << DeviceMusicControl::idOf(t);
        return ids;
    }
};

// A song made on another device since the library was read is found by the forced read that
// "play" falls back on; an ordinary read still answers from what is held.
TEST_F(MusicPlayerHooksTest, AForcedLibraryReadFindsASongMadeSinceTheLibraryWasHeld) {
    signIn(QStringLiteral("u1"));
    bucket(QStringLiteral("2026-12-18"), "old", "2026-12-18T10:00:00Z");
    ASSERT_EQ(test::runTask(MusicService::listUserMusic(100, true)).size(), 1);
    bucket(QStringLiteral("2026-12-19"), "new", "2026-12-19T10:00:00Z");

    AppBindings::installPlayerHooks();
    const auto player = platform::Registry::instance().tryFind<DeviceMusicControl::Player>();
    ASSERT_TRUE(player);
    EXPECT_EQ(idsOf(test::runTask(player->listUserMusic(100, false))), QStringList{"old"});
    EXPECT_EQ(idsOf(test::runTask(player->listUserMusic(100, true))), (QStringList{"new", "old"}));
}

} // namespace
