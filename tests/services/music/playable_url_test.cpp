#include <gtest/gtest.h>
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "run_task.h"
#include "services/music/music_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

class PlayableUrls : public test::SignedInCloudTest {
protected:
    platform::cloud::CloudStorage &storage() { return project.storage(); }
    // Waits for the upload to finish before asking for the download URL, since the file must exist
    // by then.
    QString put(const QString &path) {
        auto upload = storage().ref(path).putData(QByteArray("ID3 song"), platform::cloud::SettableMetadata{QStringLiteral("audio/mpeg"), std::nullopt, {}});
        test::runTask(upload->result());
        return test::runTask(storage().ref(path).getDownloadURL());
    }
    static QString playable(const QString &url) { return test::runTask(MusicService::ensurePlayableUrl(url)); }
};

TEST_F(PlayableUrls, EveryStoredFormBecomesTheDownloadUrl) {
    // This fixture does not clear the service's remembered URLs, so the time in the name keeps the
    // path distinct from earlier ones.
    const QString path = QStringLiteral("music/u1/song_%1.mp3").arg(QString::number(QDateTime::currentMSecsSinceEpoch()));
    const QString download = put(path);
    ASSERT_TRUE(download.contains("token="));
    EXPECT_EQ(MusicService::getCachedPlayableUrl(download), download) << "a tokenised URL is playable as it is";
    EXPECT_EQ(playable(download), download);

    const QString tokenless = storage().publicUrlFor(path);
    ASSERT_FALSE(tokenless.contains("token="));
    EXPECT_FALSE(MusicService::getCachedPlayableUrl(tokenless));
    EXPECT_EQ(playable(tokenless), download);
    EXPECT_EQ(MusicService::getCachedPlayableUrl(tokenless), download) << "remembered";

    EXPECT_EQ(playable(path), download) << "a storage path";
    EXPECT_EQ(playable("gs://" + storage().bucket() + "/" + path), download);

    // Both tasks are created before either is awaited, so the second request arrives while the
    // first is pending. The suffix makes a key that the steps above have not resolved.
    auto first = MusicService::ensurePlayableUrl(path + "?x");
    auto second = MusicService::ensurePlayableUrl(path + "?x");
    EXPECT_EQ(test::runTask(std::move(first)), test::runTask(std::move(second))) << "one resolution shared";

    const QString elsewhere = QStringLiteral("https://cdn.example.org/a.mp3");
    EXPECT_EQ(playable(elsewhere), elsewhere);
    EXPECT_EQ(MusicService::getCachedPlayableUrl(elsewhere), elsewhere);

    const QString missing = QStringLiteral("music/u1/none.mp3");
    EXPECT_EQ(playable(missing), missing) << "a failed lookup gives the url back";
    EXPECT_FALSE(MusicService::getCachedPlayableUrl(missing)) << "and is tried again next time";
}

} // namespace
} // namespace qh
