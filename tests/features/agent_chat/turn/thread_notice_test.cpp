/*
 * Checks the notices a chat thread shows when media is saved, using a local fake server, a
 * temporary folder in place of Downloads and a message host owned by the test. A save reports
 * through the host unless the view that asked for it is gone, and the file is written either way.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include "fake_server.h"
#include "features/agent_chat/turn/steps/thread_notice.h"
#include "platform/registry/message_host.h"
#include "run_task.h"
#include "services/publishing/media_download_service.h"

using namespace qh;

namespace {

class ThreadNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaDownloadService::instance().setFolderLookupForTesting([this] { return std::optional<QString>(dir.path()); });
    }
    // The service is a shared instance and the lookup set above holds this fixture, so the
    // platform lookup must be back before the temporary folder goes away.
    void TearDown() override { MediaDownloadService::instance().setFolderLookupForTesting(&MediaDownloadService::platformDownloadsFolder); }
    QTemporaryDir dir;
    test::FakeServer server;
    platform::MessageHost host;
};

TEST_F(ThreadNoticeTest, ASaveReportsWithAnOpenAction) {
    server.on("GET", "/song").reply(test::FakeReply::text(200, "ID3", "audio/mpeg"));
    QObject view;
    test::runTask(ThreadNotice::downloadMediaFromThread(&view, "audio", QString("My Song"), server.url("/song").toString(), &host));
    ASSERT_TRUE(host.showing());
    EXPECT_EQ(host.text(), "Saved to Downloads");
    EXPECT_EQ(host.actionLabel(), "Open");
    EXPECT_EQ(host.current().duration, std::chrono::seconds(6));
    EXPECT_FALSE(host.style().value("error").toBool());
    // The title becomes a lower-case, hyphenated file name. The address has no extension, so .mp3
    // can't have come from there.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("my-song.mp3")));
}

TEST_F(ThreadNoticeTest, FailuresAreErrorNoticesAndAViewThatLeftHearsNothing) {
    server.on("GET", "/gone").reply(410, "{}");
    QObject view;
    test::runTask(ThreadNotice::downloadMediaFromThread(&view, "image", std::nullopt, server.url("/gone").toString(), &host));
    EXPECT_EQ(host.text(), "Couldn't download the file (the server answered 410).");
    EXPECT_TRUE(host.style().value("error").toBool());
    EXPECT_TRUE(host.actionLabel().isEmpty());

    // Clears the error notice first; otherwise the check that nothing is showing would see the old
    // one.
    host.dismiss();
    server.on("GET", "/ok").reply(test::FakeReply::text(200, "png", "image/png"));
    auto *leaving = new QObject;
    auto save = ThreadNotice::downloadMediaFromThread(leaving, "image", QString("pic"), server.url("/ok").toString(), &host);
    // The view goes away while the save is still pending, so the task has to notice that before it
    // reports and must not touch the deleted object.
    delete leaving;
    test::runTask(std::move(save));
    EXPECT_FALSE(host.showing());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("pic.png")));  // the file is still saved
}

TEST_F(ThreadNoticeTest, ALabelWithoutAnActionShowsNoButton) {
    ThreadNotice::show(host, "Hello", "Undo");
    // A button needs something to run: a label without a callback is dropped instead of showing a
    // dead button.
    EXPECT_TRUE(host.actionLabel().isEmpty());
    bool ran = false;
    ThreadNotice::show(host, "Hello", "Undo", false, [&] { ran = true; });
    EXPECT_EQ(host.actionLabel(), "Undo");
    host.triggerAction();
    EXPECT_TRUE(ran);
}

} // namespace
