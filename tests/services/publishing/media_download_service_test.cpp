/*
 * Checks how generated media is named and saved to a Downloads folder. The naming tests call
 * static helpers directly; the `MediaDownload` fixture runs real saves against a fake server and a
 * temporary directory. The service is a singleton, so the fixture redirects its folder lookup
 * before each test and puts the platform lookup back afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "clock_support.h"
#include "fake_server.h"
#include "run_task.h"
#include "services/publishing/media_download_service.h"

using namespace qh;
using qh::test::FakeReply;
using qh::test::FakeServer;
using qh::test::runTask;

namespace {

TEST(MediaFileName, StemsAndExtensions) {
    const struct {
        // The title becomes lower-case words joined by dashes, with the apostrophe dropped and not
        // turned into a dash. Long titles are cut between words: thirteen two-letter words make 38
        // characters and fit, while a fourteenth would make 41. A single first word of 41
        // characters leaves nothing, so the fallback name is used.
        std::optional<QString> title;
        // Letter case and parameters such as "; charset=binary" are ignored. A type that names no
        // particular format, like application/octet-stream, leaves the choice to the address.
        std::optional<QString> type;
        // Supplies the fallbacks: "image" gives quarnhold-picture and png, "audio" gives
        // quarnhold-song and mp3, and "video" gives mp4.
        const char *kind;
        // The extension is read from the path after percent-decoding and without the query, so
        // "s%2Eflac" gives flac. A bare ".mov" counts as a name without an extension, and "exe" is
        // not accepted; both fall back to mp4.
        const char *url;
        const char *name;
    } cases[] = {
        {QString("Don\u2019t Stop Me Now!"), QString("audio/mpeg"), "music", "", "dont-stop-me-now.mp3"},
        {QString("aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo"), std::nullopt, "image", "", "aa-bb-cc-dd-ee-ff-gg-hh-ii-jj-kk-ll-mm.png"},
        {QString("?!* ///"), std::nullopt, "image", "", "quarnhold-picture.png"},
        {QString(41, 'x') + " short", std::nullopt, "audio", "", "quarnhold-song.mp3"},
        {QString("../../etc/passwd"), QString("image/png"), "image", "", "etc-passwd.png"},
        {std::nullopt, QString("image/JPEG; charset=binary"), "image", "", "quarnhold-picture.jpg"},
        {QString("Pic"), QString("application/octet-stream"), "image", "https://h/a/photo.JPEG?x=1", "pic.jpg"},
        {QString("Clip"), std::nullopt, "video", "https://h/a/clip", "clip.mp4"},
        {QString("Clip"), std::nullopt, "video", "https://h/a/.mov", "clip.mp4"},
        {QString("Clip"), std::nullopt, "video", "https://h/a/x.exe", "clip.mp4"},
        {QString("Song"), std::nullopt, "music", "https://h/a/s%2Eflac", "song.flac"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MediaDownloadService::mediaFileName(c.title, c.type, c.kind, c.url), c.name) << c.name;
}

TEST(MediaFileName, UniqueCountsPastTakenNames) {
    QTemporaryDir dir;
    for (const char *n : {"sunset.png", "sunset (2).png", ".hidden"}) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The bare name and "(2)" are taken, so counting goes on to 3; the first number tried is 2.
    EXPECT_EQ(MediaDownloadService::unique(dir.path(), "sunset.png"), dir.filePath("sunset (3).png"));
    EXPECT_EQ(MediaDownloadService::unique(dir.path(), "other.png"), dir.filePath("other.png"));
    // The leading dot does not start an extension, so the number goes at the end.
    EXPECT_EQ(MediaDownloadService::unique(dir.path(), ".hidden"), dir.filePath(".hidden (2)"));
}

class MediaDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // Neither level exists yet, so a successful save also shows that the service creates the
        // whole path.
        folder = dir.filePath("Downloads/nested");
        service().setFolderLookupForTesting([this] { return std::optional<QString>(folder); });
    }
    // Needed because the lookup set above captures this fixture, and the singleton outlives it. It
    // also undoes a lookup that a test body has replaced.
    void TearDown() override { service().setFolderLookupForTesting(&MediaDownloadService::platformDownloadsFolder); }
    static MediaDownloadService &service() { return MediaDownloadService::instance(); }

    // An empty result means the save succeeded, so an unexpected success shows up as a text
    // mismatch. Exceptions of other types pass through and fail the test.
    QString failureOf(const QString &url) {
        try {
            runTask(service().saveToDownloads("image", QString("x"), url));
        } catch (const MediaDownloadException &e) {
            return e.message();
        }
        return {};
    }
    // Hidden entries are included so that a leftover dot-named temporary file is noticed. A folder
    // that does not exist lists as empty.
    QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    QString folder;
    FakeServer server;
};

TEST_F(MediaDownload, SavesUnderFreeNamesAndNeverOverwrites) {
    server.on("GET", "/m/1").reply(FakeReply::text(200, "first", "image/png"));
    server.on("GET", "/m/2").reply(FakeReply::text(200, "second", "image/png"));
    const QString a = runTask(service().saveToDownloads("image", QString("Sunset"), server.url("/m/1").toString()));
    const QString b = runTask(service().saveToDownloads("image", QString("Sunset"), server.url("/m/2").toString()));
    EXPECT_EQ(a, folder + "/sunset.png");
    EXPECT_EQ(b, folder + "/sunset (2).png");
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), "first");
    EXPECT_EQ(fb.readAll(), "second");
    EXPECT_EQ(files(), (QStringList{"sunset (2).png", "sunset.png"}));  // no temporary file left
    // Files written first under a temporary name often start out readable by their owner alone;
    // the finished one must be readable by others too.
    EXPECT_TRUE(QFile::permissions(a) & QFile::ReadOther);
}

TEST_F(MediaDownload, FailuresSpeakToThePersonAndWriteNothing) {
    server.on("GET", "/missing").reply(404, "{}");
    server.on("GET", "/empty").reply(FakeReply::text(200, "", "image/png"));
    server.on("GET", "/drop").reply(FakeReply{.drop = true});
    EXPECT_EQ(failureOf("ftp://h/x.png"), "This file has no download link yet. Try again once it has finished.");
    EXPECT_EQ(failureOf(""), "This file has no download link yet. Try again once it has finished.");
    EXPECT_EQ(failureOf(server.url("/missing").toString()), "Couldn't download the file (the server answered 404).");
    EXPECT_EQ(failureOf(server.url("/empty").toString()), "The download came back empty.");
    EXPECT_EQ(failureOf(server.url("/drop").toString()), "Couldn't download the file. Check your connection and try again.");
    EXPECT_TRUE(files().isEmpty());

    service().setFolderLookupForTesting([] { return std::nullopt; });
    // This same address gave the 404 text above. With no folder known, the folder message wins
    // over the server's answer.
    EXPECT_EQ(failureOf(server.url("/missing").toString()), "Couldn't find your Downloads folder.");
}

TEST_F(MediaDownload, AFolderThatCannotBeMadeIsAWriteFailure) {
    server.on("GET", "/ok").reply(FakeReply::text(200, "bytes", "image/png"));
    // "Downloads" is now a plain file, so "Downloads/nested" cannot be created beneath it.
    QFile blocker(dir.filePath("Downloads"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    EXPECT_EQ(failureOf(server.url("/ok").toString()), "Couldn't save the file to your Downloads folder.");
}

TEST_F(MediaDownload, ASilentServerRunsOutAfterTwoMinutes) {
    platform::ScopedManualClock clock;
    server.on("GET", "/slow").never();
    try {
        // Time is simulated and moves in steps of one second, so the two-minute wait costs little
        // real time.
        test::runWithClock(clock.clock, service().saveToDownloads("video", std::nullopt, server.url("/slow").toString()),
                           std::chrono::seconds(1));
        FAIL() << "expected a failure";
    } catch (const MediaDownloadException &e) {
        EXPECT_EQ(e.message(), "The download took too long. Check your connection and try again.");
    }
    // Allows 120,000 ms for the limit plus one step of 1,000 ms, since the timeout may be noticed
    // one step late.
    EXPECT_LE(clock.clock.now().millis() - 1'780'000'000'000, 121'000);
}

} // namespace
