/*
 * Checks the list of video takes, the poster cache, frame extraction and the copy to the videos
 * folder, working on real files below a temporary home. Scripts and takes are put as JSON into an
 * in-memory box that the store reads, while the video files are made separately, so a test can
 * have a take without its file. Coroutines are run to their end by runTask, except where two
 * poster requests are meant to overlap. The frame test also runs the ffmpeg program, so that must
 * be installed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include "message_capture.h"
#include "platform/async/sleep_for.h"
#include "platform/prefs/key_value_store.h"
#include "run_task.h"
#include "services/recordings/teleprompter_store.h"
#include "services/recordings/video_takes_library.h"
#include "services/storage/local_media_store.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// The bytes reach the disk when the QFile goes out of scope, so the file is complete on return.
// Opening creates the file but no folders, so the parent must exist. A failed ASSERT leaves only
// this helper, not the test that called it.
void touch(const QString &path, const QByteArray &bytes = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Member order matters: home is built before anything that touches the disk, and box before store,
// which is given its address.
class VideoTakesTest : public ::testing::Test {
protected:
    TempHome home;
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test]")};
    TeleprompterStore store{&box};
    QString dir;
    void SetUp() override { dir = runTask(TeleprompterStore::takesDir()); }
    void put(const char *json) { box.setString(TeleprompterStore::BoxKey, QString::fromUtf8(json)); }
    // Sets just the id and the stored path. The path may be a bare name or one from elsewhere: t1
    // with /elsewhere/t1.mp4 is still found as t1.mp4 in the takes folder.
    TeleprompterTake take(const QString &id, const QString &file) {
        TeleprompterTake t;
        t.id = id;
        t.storedPath = file;
        return t;
    }
};

TEST_F(VideoTakesTest, TakesOfAllScriptsAreNumberedWithinTheirScriptAndListedNewestFirst) {
    // Script a: three takes, newest first as stored; script b: one take that falls between them.
    put(R"([{"id":"a","title":"Pitch","takes":[
              {"id":"a3","filePath":"a3.mp4","createdAt":"2026-03-03T10:00:00.000","sizeBytes":300},
              {"id":"a2","filePath":"/old/install/a2.mp4","createdAt":"2026-03-01T10:00:00.000","sizeBytes":200},
              {"id":"a1","filePath":"a1.mp4","createdAt":"2026-02-01T10:00:00.000","sizeBytes":100}]},
            {"id":"b","title":"Intro","takes":[
              {"id":"b1","scriptId":"elsewhere","filePath":"b1.mp4","createdAt":"2026-03-02T10:00:00.000","sizeBytes":7}]},
            {"id":"c","title":"Empty"}])");
    VideoTakesLibrary library(&store);
    const QList<VideoTakeEntry> all = library.all();
    QStringList order;
    // Flattens an entry to id:number/total:script. The oldest take of a script is number 1, so a3,
    // the newest of three, reads a3:3/3:a. The script id shown for b1 is b, its holder, although
    // its own JSON says elsewhere.
    for (const VideoTakeEntry &e : all) order << QStringLiteral("%1:%2/%3:%4").arg(e.take.id).arg(e.takeNumber).arg(e.takeTotal).arg(e.scriptId);
    EXPECT_EQ(order, (QStringList{"a3:3/3:a", "b1:1/1:b", "a2:2/3:a", "a1:1/3:a"}));
    EXPECT_EQ(all[1].scriptTitle, "Intro");

    // Only takes whose file is here count; a stored path from another install is found by its name.
    touch(dir + "/a3.mp4");
    touch(dir + "/a2.mp4");
    touch(dir + "/b1.mp4");
    QList<VideoTakeEntry> here = runTask(library.allExisting());
    order.clear();
    for (const VideoTakeEntry &e : here) order << e.take.id;
    EXPECT_EQ(order, (QStringList{"a3", "b1", "a2"}));
    // 300 + 7 + 200 = 507, while the three files on disk hold one byte each. The 100 of a1 is left
    // out because its file was never made.
    EXPECT_EQ(VideoTakesLibrary::totalBytes(here), 507) << "the stored sizes, not the files'";
    EXPECT_EQ(VideoTakesLibrary::totalBytes({}), 0);

    // Delete and star go to the holding script, not the take's own script id.
    library.setFavourite(here[1], true);
    EXPECT_TRUE(store.byId("b")->takes[0].favourite);
    runTask(library.remove(here[1]));
    EXPECT_TRUE(store.byId("b")->takes.isEmpty());
    EXPECT_FALSE(QFile::exists(dir + "/b1.mp4"));
}

TEST_F(VideoTakesTest, APosterIsMadeOnceATimeRememberedAndReusedFromDisk) {
    int calls = 0;
    bool fail = false;
    // The maker counts its calls and then pauses for 30 ms, which keeps the first request open
    // while the second arrives. It captures calls and fail by reference, so the test can switch it
    // to failing later on.
    TakeThumbnails thumbs([&](QString video, QString poster) -> QCoro::Task<std::optional<QString>> {
        ++calls;
        co_await platform::sleepFor(30ms);
        if (fail) throw std::runtime_error("no decoder");
        EXPECT_TRUE(video.endsWith("/t1.mp4"));
        // Opening for writing is enough to create the empty poster that a later run finds. The
        // test makes no thumbs folder itself, so the folder has to be there before the maker is
        // called.
        QFile f(poster);
        f.open(QIODevice::WriteOnly);
        co_return poster;
    });
    touch(dir + "/t1.mp4");
    const QString poster = dir + "/thumbs/t1.jpg";

    // Two callers before the first answer: one frame is made and both get it.
    auto first = thumbs.forTake(take("t1", "t1.mp4"));
    // QCoro tasks run up to their first suspension as soon as they are called, so both requests
    // are under way before runTask waits for either.
    auto second = thumbs.forTake(take("t1", "t1.mp4"));
    EXPECT_EQ(runTask(std::move(first)), poster);
    EXPECT_EQ(runTask(std::move(second)), poster);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(runTask(thumbs.forTake(take("t1", "t1.mp4"))), poster);
    EXPECT_EQ(calls, 1) << "remembered";

    // A fresh run finds the file on disk and makes nothing.
    TakeThumbnails nextRun([&](QString, QString) -> QCoro::Task<std::optional<QString>> {
        ++calls;
        co_return std::nullopt;
    });
    EXPECT_EQ(runTask(nextRun.forTake(take("t1", "t1.mp4"))), poster);
    EXPECT_EQ(calls, 1);

    // forget drops the memory and the file.
    thumbs.forget("t1");
    EXPECT_FALSE(QFile::exists(poster));
    EXPECT_FALSE(thumbs.remembered("t1").has_value());

    // A failure is logged and remembered as none: no new attempt this run.
    fail = true;
    {
        MessageCapture log;
        EXPECT_EQ(runTask(thumbs.forTake(take("t1", "t1.mp4"))), std::nullopt);
        EXPECT_TRUE(log.texts().contains("[thumbs] t1 failed: no decoder")) << log.texts().join('\n').toStdString();
    }
    EXPECT_EQ(runTask(thumbs.forTake(take("t1", "t1.mp4"))), std::nullopt);
    // The throwing maker counted its call before it failed, which takes calls from 1 to 2. The
    // repeated request leaves it at 2.
    EXPECT_EQ(calls, 2);
    // A take without its video gets none without asking.
    EXPECT_EQ(runTask(thumbs.forTake(take("gone", "gone.mp4"))), std::nullopt);
    EXPECT_EQ(calls, 2);
    // There are two optionals here: the outer says whether an answer is remembered, the inner
    // holds the poster. For gone the outer is set and the inner empty, whereas after forget the
    // outer was empty.
    ASSERT_TRUE(thumbs.remembered("gone").has_value()) << "remembered as none";
    EXPECT_FALSE(thumbs.remembered("gone")->has_value());
}

TEST_F(VideoTakesTest, DeletingATakeForgetsItsPosterInTheProcessMemory) {
    put(R"([{"id":"s","takes":[{"id":"p1","filePath":"p1.mp4"}]}])");
    touch(dir + "/p1.mp4");
    QDir().mkpath(dir + "/thumbs");
    // With the poster already on disk, the shared instance answers from the file and remembers it.
    // No frame is extracted, which the one-byte video could not provide.
    touch(dir + "/thumbs/p1.jpg");
    EXPECT_EQ(runTask(TakeThumbnails::instance().forTake(take("p1", "p1.mp4"))), dir + "/thumbs/p1.jpg");
    runTask(store.deleteTake("s", "p1"));
    EXPECT_FALSE(TakeThumbnails::instance().remembered("p1").has_value());
    EXPECT_FALSE(QFile::exists(dir + "/thumbs/p1.jpg"));
}

TEST_F(VideoTakesTest, FfmpegWritesAFrameAtMost480Wide) {
    const QString video = dir + "/wide.mp4";
    const int made = QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=10:duration=1",
                                                  "-pix_fmt", "yuv420p", video});
    ASSERT_EQ(made, 0) << "ffmpeg is needed for this test";
    const QString poster = dir + "/thumbs/wide.jpg";
    // ffmpeg does not create missing output folders, so the folder is made before the call.
    QDir().mkpath(dir + "/thumbs");
    EXPECT_EQ(runTask(TakeThumbnails::ffmpegFrame(video, poster)), poster);
    const QImage image(poster);
    EXPECT_EQ(image.width(), 480);
    // The proportions are kept: 360 * 480 / 640 = 270.
    EXPECT_EQ(image.height(), 270);
    // Not a video: the run fails and says so.
    touch(dir + "/broken.mp4", "not a video");
    EXPECT_THROW(runTask(TakeThumbnails::ffmpegFrame(dir + "/broken.mp4", dir + "/thumbs/broken.jpg")), std::runtime_error);
}

TEST_F(VideoTakesTest, SaveToPhotosCopiesIntoTheVideosFolderAlbumOrSaysWhy) {
    // The person's videos folder is named by their desktop's user folders file.
    QDir().mkpath(home.path() + "/.config");
    touch(home.path() + "/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
    const QString album = home.path() + "/Films/Quarnhold";
    EXPECT_EQ(TakeExport::albumDir(), album);

    EXPECT_EQ(runTask(TakeExport::saveToGallery(take("m", "missing.mp4"))), QString("That take's file is missing."));
    EXPECT_FALSE(QDir(album).exists()) << "nothing asked for before the file is known";

    touch(dir + "/t1.mp4", "video bytes");
    // An empty result means the copy was saved, while a string is the message for the person.
    EXPECT_EQ(runTask(TakeExport::saveToGallery(take("t1", "/elsewhere/t1.mp4"))), std::nullopt);
    EXPECT_EQ(runTask(TakeExport::saveToGallery(take("t1", "t1.mp4"))), std::nullopt);
    QFile copy(album + "/t1.mp4");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "video bytes");
    EXPECT_TRUE(QFile::exists(album + "/t1 (2).mp4")) << "a second save never overwrites the first";

    touch(dir + "/notes.txt", "text");
    EXPECT_EQ(runTask(TakeExport::saveToGallery(take("n", "notes.txt"))), QString("Could not save to your photos: Unsupported file formats."));

    // An album that cannot be made is a refused permission.
    touch(home.path() + "/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/blocked\"\n");
    touch(home.path() + "/blocked");
    EXPECT_EQ(runTask(TakeExport::saveToGallery(take("t1", "t1.mp4"))), QString("Quarnhold needs permission to save to your photos."));
}

} // namespace
