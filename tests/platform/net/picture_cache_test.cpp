#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFileInfo>
#include <memory>
#include "fake_server.h"
#include "platform/net/picture_cache.h"
#include "run_task.h"

using qh::platform::net::PictureCache;
using qh::test::FakeReply;
using qh::test::FakeServer;
using qh::test::runTask;
using namespace std::chrono_literals;

namespace {

// What a QML view does: a plain GET on a manager the engine's factory made.
bool fetchAsAView(const QUrl &url) {
    std::unique_ptr<QNetworkAccessManager> manager(PictureCache::qmlFactory().create(nullptr));
    std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(url)));
    // The copy is stored just before the signal, after the reply already reads as finished.
    bool done = false;
    QObject::connect(reply.get(), &QNetworkReply::finished, [&] { done = true; });
    if (!qh::test::waitUntil([&] { return done; })) return false;
    return reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty();
}

} // namespace

TEST(PictureCache, BytesAViewFetchedAreReadFromDiskUntilCleared) {
    FakeServer server;
    // No freshness headers, as the covers' hosts send them: the copy still serves.
    auto &route = server.on("GET", "/covers/a.png").reply(FakeReply::text(200, "picture bytes", "image/png"));
    const QUrl url = server.url("/covers/a.png");

    ASSERT_TRUE(fetchAsAView(url));
    EXPECT_EQ(route.hits(), 1);
    EXPECT_EQ(QFileInfo(PictureCache::directory()).permissions() & 0x0077, 0) << "the folder is the person's alone";
    EXPECT_EQ(runTask(PictureCache::fetch(url, 5s)), std::optional<QByteArray>("picture bytes"));
    EXPECT_EQ(route.hits(), 1) << "the view's copy is read, not fetched again";

    PictureCache::clear();
    EXPECT_EQ(runTask(PictureCache::fetch(url, 5s)), std::optional<QByteArray>("picture bytes"));
    EXPECT_EQ(route.hits(), 2) << "a cleared cache fetches anew";
}

TEST(PictureCache, FailuresGiveNothing) {
    FakeServer server;
    server.on("GET", "/missing.png").reply(FakeReply::text(404, "not here"));
    server.on("GET", "/empty.png").reply(FakeReply::text(200, "", "image/png"));
    server.on("GET", "/slow.png").reply(FakeReply::text(200, "late", "image/png").after(10s));
    EXPECT_EQ(runTask(PictureCache::fetch(server.url("/missing.png"), 5s)), std::nullopt);
    EXPECT_EQ(runTask(PictureCache::fetch(server.url("/empty.png"), 5s)), std::nullopt);
    EXPECT_EQ(runTask(PictureCache::fetch(server.url("/slow.png"), 200ms)), std::nullopt);
}
