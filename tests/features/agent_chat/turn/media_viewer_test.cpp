/*
 * Runs the full-screen image viewer against a loopback server: one picture loads and is downloaded
 * to disk, another gets a 404 and must show the failure notice. Loading and saving are
 * asynchronous, so the tests poll through waitUntil, which keeps frames and events moving. The
 * download service is a shared instance whose folder lookup is replaced for the test and put back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include "fake_server.h"
#include "features/agent_chat/turn/media/media_saver.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "services/publishing/media_download_service.h"

using namespace qh;

namespace {

// A real picture made by ffmpeg, served from the loopback server.
QByteArray ffmpegPicture(const QString &dir) {
    const QString path = dir + "/frame.png";
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=1", "-frames:v", "1", path});
    // Waits up to 30 seconds. If ffmpeg is absent or fails there is no file to read, and the empty
    // result is caught by the caller's assertion.
    p.waitForFinished(30'000);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives up after 200 rounds of one frame each, so the limit is a number of rounds and not a fixed
// time. The condition is checked once more at the end.
bool waitUntil(test::QmlHarness &h, const std::function<bool()> &done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        h.waitForFrames(1);
        QCoreApplication::processEvents();
    }
    return done();
}

TEST(FullScreenImageViewer, ShowsTheSavedPictureAndSavesIt) {
    QTemporaryDir dir;
    const QByteArray png = ffmpegPicture(dir.path());
    ASSERT_FALSE(png.isEmpty());
    test::FakeServer server;
    server.on("GET", "/pic.png").reply(test::FakeReply::text(200, png, "image/png"));
    // The lambda refers to the local dir, so it must be replaced before this test returns.
    MediaDownloadService::instance().setFolderLookupForTesting([&] { return std::optional<QString>(dir.path() + "/Downloads"); });

    test::QmlHarness h;
    QObject *viewer = h.load("FullScreenImageViewer.qml", {{"url", server.url("/pic.png").toString()},
                                                          {"title", "generated image"}, {"downloadTitle", "  Test card "}});
    ASSERT_NE(viewer, nullptr) << h.errors().join('\n').toStdString();
    auto *picture = h.find<QQuickItem>("viewerPicture");
    ASSERT_TRUE(waitUntil(h, [&] { return picture->property("status").toInt() == 1; }));  // Image.Ready
    EXPECT_EQ(picture->property("sourceSize").toSize(), QSize(320, 180));
    EXPECT_FALSE(h.find<QQuickItem>("viewerFailed")->isVisible());

    test::clickItem(h.find<QQuickItem>("viewerDownload"));
    // The file name comes from downloadTitle, not title: "  Test card " is trimmed, lowercased and
    // hyphenated, and .png is added.
    ASSERT_TRUE(waitUntil(h, [&] { return QFile::exists(dir.path() + "/Downloads/test-card.png"); }));
    MediaDownloadService::instance().setFolderLookupForTesting(&MediaDownloadService::platformDownloadsFolder);
    EXPECT_EQ(MediaSaver::downloadTitle("generated image", "  "), "generated image");
}

TEST(FullScreenImageViewer, APictureThatFailsSaysSo) {
    test::FakeServer server;
    server.on("GET", "/gone.png").reply(404, "{}");
    test::QmlHarness h;
    ASSERT_NE(h.load("FullScreenImageViewer.qml", {{"url", server.url("/gone.png").toString()}}), nullptr);
    auto *failed = h.find<QQuickItem>("viewerFailed");
    EXPECT_TRUE(waitUntil(h, [&] { return failed->isVisible(); }));
}

} // namespace
