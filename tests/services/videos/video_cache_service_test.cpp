/*
 * Covers two parts of the video services: the on-disk cache of downloaded videos, and the client
 * that reads the series catalogue. Cache tests either download from a fake server or plant files
 * of a chosen size and age, then look at what a lookup or a trim leaves in the folder. The age of
 * a file is its modification time measured against the manual clock, and a lookup that hits renews
 * it. The catalogue tests feed in untidy replies and compare the cards and request paths that
 * result.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include "fake_reply.h"
#include "fake_server.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/videos/series_browse_service.h"
#include "services/videos/video_cache_service.h"
#include "temp_home.h"
#include "base/config/env_config.h"

namespace qh {
namespace {

class VideoCacheTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    test::FakeServer server;
    // Must stay above the cache: members are initialized in the order of declaration, and the
    // cache is built from this path.
    QString folder = test::TempHome::current()->path() + QStringLiteral("/vc");
    VideoCacheService cache{folder};

    QString url(const char *path) { return server.url(QString::fromLatin1(path)).toString(); }
    // Counts back from the manual clock, not the system time. ReadWrite is used because the time
    // can be set only on an open file and this mode does not cut the content. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void age(const QString &path, std::chrono::seconds by) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(platform::now().millis(), Qt::UTC);
        ASSERT_TRUE(f.setFileTime(now.addSecs(-by.count()), QFileDevice::FileModificationTime));
    }
    // Puts a file where the cache would look for this address, without a download. It is closed
    // before its time is set, so no late write can move the time again.
    void plant(const QString &u, qint64 size, std::chrono::seconds old) {
        QDir().mkpath(folder);
        QFile f(cache._fileFor(u));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));  // sparse: the size counts, not the disk
        f.close();
        age(cache._fileFor(u), old);
    }
};

TEST_F(VideoCacheTest, TheKeyIsTheSha1OfTheAddress) {
    EXPECT_EQ(VideoCacheService::_key(QStringLiteral("https://v/a.mp4")),
              QString::fromLatin1(QCryptographicHash::hash("https://v/a.mp4", QCryptographicHash::Sha1).toHex()));
    // SHA-1 gives 20 bytes, hence 40 hex digits whatever the length of the address.
    EXPECT_EQ(VideoCacheService::_key(QStringLiteral("x")).size(), 40);
}

TEST_F(VideoCacheTest, DownloadsOnceAndKeepsOnlyCompleteSuccessfulAnswers) {
    server.on("GET", "/ok.mp4").reply(test::FakeReply::text(200, QByteArray(4096, 'v'), "video/mp4"));
    server.on("GET", "/missing.mp4").reply(test::FakeReply::text(404, "<html>not here</html>", "text/html"));
    server.on("GET", "/empty.mp4").reply(test::FakeReply::text(200, QByteArray(), "video/mp4"));

    auto first = cache.download(url("/ok.mp4"));
    // Asked for before the first result has been awaited, so the two calls overlap and must share
    // one transfer.
    auto second = cache.download(url("/ok.mp4"));
    const auto a = test::runTask(std::move(first));
    const auto b = test::runTask(std::move(second));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(server.requestsTo("GET", "/ok.mp4").size(), 1) << "one transfer for both callers";
    EXPECT_EQ(QFileInfo(*a).size(), 4096);
    EXPECT_EQ(cache.pathIfFresh(url("/ok.mp4")), a);

    EXPECT_FALSE(test::runTask(cache.download(url("/missing.mp4")))) << "an error page is never a video";
    EXPECT_FALSE(QFile::exists(cache._fileFor(url("/missing.mp4"))));
    EXPECT_FALSE(test::runTask(cache.download(url("/empty.mp4"))));
    EXPECT_FALSE(QFile::exists(cache._fileFor(url("/empty.mp4"))));
    // Checked after one success and two failures: none of them may leave a partial file behind.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "private to the person";
}

TEST_F(VideoCacheTest, FreshForSevenDaysFromTheLastUseAndNeverEmpty) {
    const QString u = QStringLiteral("https://v/seen.mp4");
    // Exactly at the limit: 604800 s old still counts as fresh, and one second more, as planted
    // further down, does not.
    plant(u, 100, std::chrono::seconds(7 * 24 * 3600));
    EXPECT_TRUE(cache.pathIfFresh(u)) << "exactly seven days is still fresh";
    // The file was planted a week back, so a time within 5 s of now can come only from the lookup
    // itself.
    EXPECT_GT(QFileInfo(cache._fileFor(u)).lastModified().toMSecsSinceEpoch(), platform::now().millis() - 5000) << "a hit counts as a use";

    // Planted anew because the hit above has just reset its age.
    plant(u, 100, std::chrono::seconds(7 * 24 * 3600 + 1));
    EXPECT_FALSE(cache.pathIfFresh(u));
    EXPECT_FALSE(QFile::exists(cache._fileFor(u))) << "a stale copy is deleted on lookup";

    // One second old, so its size of zero is the only reason to turn it down.
    plant(u, 0, std::chrono::seconds(1));
    EXPECT_FALSE(cache.pathIfFresh(u)) << "an empty file is never played";
}

TEST_F(VideoCacheTest, TrimmingRemovesTheLeastRecentlyUsedUntilTheFolderFits) {
    const qint64 mib = 1024 * 1024;
    // The planted files add up to 701 MiB. The stale one goes because of its age, which leaves
    // 700; removing the oldest leaves 500, and there the trimming stops.
    plant(QStringLiteral("https://v/oldest"), 200 * mib, std::chrono::seconds(5000));
    plant(QStringLiteral("https://v/older"), 200 * mib, std::chrono::seconds(4000));
    plant(QStringLiteral("https://v/newer"), 200 * mib, std::chrono::seconds(3000));
    plant(QStringLiteral("https://v/newest"), 100 * mib, std::chrono::seconds(2000));
    // Small and eight days old: it goes for passing the seven days, not to make room.
    plant(QStringLiteral("https://v/stale"), 1 * mib, std::chrono::seconds(8 * 24 * 3600));
    cache._evict();
    EXPECT_FALSE(QFile::exists(cache._fileFor(QStringLiteral("https://v/oldest"))));
    EXPECT_TRUE(QFile::exists(cache._fileFor(QStringLiteral("https://v/older")))) << "600 MiB left: it fits";
    EXPECT_TRUE(QFile::exists(cache._fileFor(QStringLiteral("https://v/newest"))));
    EXPECT_FALSE(QFile::exists(cache._fileFor(QStringLiteral("https://v/stale"))));
}

TEST_F(VideoCacheTest, AFolderOpenToOthersIsClosedBeforeUse) {
    QDir().mkpath(folder);
    // Set by an explicit chmod, because the mode mkpath gives depends on the umask of the process.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    plant(QStringLiteral("https://v/a"), 10, std::chrono::seconds(1));
    // The lookup tightens the folder and still returns the file already in it.
    EXPECT_TRUE(cache.pathIfFresh(QStringLiteral("https://v/a")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Looks only at the group and other bits, all of which must be gone.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// The catalogue client's reading rules.
TEST(SeriesCatalogue, CardsAndItemsReadTolerantly) {
    // Four entries give two cards: the one with an empty id and the one that is not a map are
    // dropped. In the first card " s1 " is trimmed, the store "podcasts" falls back to "videos", a
    // season count of 0 becomes 1, the text "12" is read as 12 and a blank date counts as none. In
    // the second, 3.9 is cut to 3 and the unreadable season count becomes 1.
    const Json reply = parseJson(R"({"series":[
        {"id":" s1 ","title":"Walks","itemStore":"podcasts","seasonCount":0,"itemCount":"12","updatedAt":"   "},
        {"id":"","title":"No id"},
        {"id":"s2","itemStore":"music","itemCount":3.9,"seasonCount":"x"},
        "not a map"]})");
    const QList<SeriesCard> cards = SeriesCard::listFromResponse(reply);
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].id, "s1");
    EXPECT_EQ(cards[0].itemStore, "videos");
    EXPECT_EQ(cards[0].format, "show");
    EXPECT_EQ(cards[0].seasonCount, 1);
    EXPECT_EQ(cards[0].itemCount, 12);
    EXPECT_FALSE(cards[0].updatedAt.has_value());
    EXPECT_EQ(cards[1].format, "audiobook");
    EXPECT_EQ(cards[1].itemCount, 3);
    EXPECT_EQ(cards[1].seasonCount, 1);
    // Writing a card out and reading it back must lose nothing, including the values filled in by
    // default.
    EXPECT_EQ(SeriesCard::fromJson(cards[1].toJson()), cards[1]);
    // The list has to sit under "series"; a bare array gives no cards, even with a usable entry in
    // it.
    EXPECT_TRUE(SeriesCard::listFromResponse(parseJson(R"([{"id":"s1"}])")).isEmpty());
    EXPECT_TRUE(SeriesEpisode::listFromResponse(parseJson(R"({"items":{}})")).isEmpty());

    EXPECT_EQ(SeriesBrowseService::browsePath(QStringLiteral("videos"), QStringLiteral("a&b")),
              "/api/series/browse?store=videos&avatarId=a%26b&limit=24");
    // An empty store and a missing avatar leave their parameters out instead of sending them
    // blank.
    EXPECT_EQ(SeriesBrowseService::browsePath(QString(), std::nullopt), "/api/series/browse?limit=24");
    // The slash is encoded, so the id stays a single path segment.
    EXPECT_EQ(SeriesBrowseService::episodesPath(QStringLiteral("s/1")), "/api/studio/collections/s%2F1?season=1&limit=50");
}

TEST(SeriesCatalogue, AFailedBrowseSaysItsStatus) {
    test::FakeServer server;
    // Points the configured addresses at the fake server for as long as this object lives, so it
    // must stand before the service is used.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), server.baseUrl().toString()};
    server.on("GET", "/api/series/browse").reply(500, "{}");
    SeriesBrowseService service;
    try {
        test::runTask(service.browse(QStringLiteral("videos")));
        // Reached only when browse() returns without throwing, which would otherwise let the test
        // pass unnoticed.
        FAIL() << "a 500 must fail";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Series browse failed: 500");
    }
    EXPECT_TRUE(server.requestsTo("GET", "/api/series/browse")[0].header("Authorization").isEmpty()) << "no token to the public catalogue";
}

} // namespace
} // namespace qh
