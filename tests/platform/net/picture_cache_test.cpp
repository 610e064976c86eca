#include <gtest/gtest.h>

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>
#include "fake_server.h"
#include "picture_bytes.h"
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

// A view is told of a picture once: one asked while its server is away (503) is asked again
// until it comes, while a refusal of the picture itself is told at once, and a view that gives
// up (abort) is told so without waiting for the next try.
TEST(PictureCache, AViewsPictureIsAskedAgainWhileItsServerIsAway) {
    FakeServer server;
    int asked = 0;
    server.on("GET", "/away.png").handle([&](const qh::test::RecordedRequest &) {
        return ++asked < 3 ? FakeReply::text(503, "The database cannot be reached") : FakeReply::text(200, "picture bytes", "image/png");
    });
    auto &missing = server.on("GET", "/missing.png").reply(FakeReply::text(404, "not here"));
    // Apart from /away.png, whose copy the disk cache may serve once it came.
    auto &down = server.on("GET", "/down.png").reply(FakeReply::text(503, "The database cannot be reached"));
    std::unique_ptr<QNetworkAccessManager> manager(PictureCache::qmlFactory().create(nullptr));
    const auto ask = [&](const char *path) {
        auto reply = std::unique_ptr<QNetworkReply>(manager->get(QNetworkRequest(server.url(QString::fromLatin1(path)))));
        auto finishes = std::make_shared<int>(0);
        QObject::connect(reply.get(), &QNetworkReply::finished, [finishes] { ++*finishes; });
        return std::pair{std::move(reply), finishes};
    };

    auto [away, awayFinishedCount] = ask("/away.png");
    const std::shared_ptr<int> awayFinished = awayFinishedCount;
    ASSERT_TRUE(qh::test::waitUntil([&] { return *awayFinished > 0; }));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(*awayFinished, 1);
    EXPECT_EQ(away->error(), QNetworkReply::NoError);
    EXPECT_EQ(away->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(away->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
    EXPECT_EQ(away->readAll(), QByteArray("picture bytes"));

    auto [gone, goneFinishedCount] = ask("/missing.png");
    const std::shared_ptr<int> goneFinished = goneFinishedCount;
    ASSERT_TRUE(qh::test::waitUntil([&] { return *goneFinished > 0; }));
    EXPECT_EQ(missing.hits(), 1);
    EXPECT_EQ(gone->error(), QNetworkReply::ContentNotFoundError);

    auto [dropped, droppedFinishedCount] = ask("/down.png");
    const std::shared_ptr<int> droppedFinished = droppedFinishedCount;
    ASSERT_TRUE(qh::test::waitUntil([&] { return down.hits() == 1; }));
    dropped->abort();
    EXPECT_EQ(*droppedFinished, 1);
    EXPECT_EQ(dropped->error(), QNetworkReply::OperationCanceledError);
}

// The same as a view meets it: an Image whose picture came after two 503s is shown.
TEST(PictureCache, AnImageDrawnDuringAnOutageShowsThePictureOnceItComes) {
    const QByteArray png = qh::test::pngBytes(4, 4);
    FakeServer server;
    int asked = 0;
    server.on("GET", "/face.png").handle([&](const qh::test::RecordedRequest &) {
        return ++asked < 3 ? FakeReply::text(503, "The database cannot be reached") : FakeReply::text(200, png, "image/png");
    });
    QQmlEngine engine;
    engine.setNetworkAccessManagerFactory(&PictureCache::qmlFactory());
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nImage { asynchronous: true }", QUrl());
    std::unique_ptr<QObject> image(component.create());
    ASSERT_TRUE(image) << component.errorString().toStdString();
    image->setProperty("source", server.url("/face.png"));
    const auto status = [&] { return image->property("status").toInt(); };  // 1 Ready, 3 Error
    ASSERT_TRUE(qh::test::waitUntil([&] { return status() == 1 || status() == 3; }));
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(4, 4));
}
