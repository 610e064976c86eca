/*
 * Checks the upload of journal pictures and videos, the re-encoding before it, and video
 * thumbnails, using small clips that ffmpeg makes on the spot. The fixture signs in u1 and gives
 * default answers to the reserve, attest and release calls, so an upload can run to its end; a
 * test then looks the object up in cloud storage under a name built from the clock. Both ffmpeg
 * with libx264 and ffprobe have to be on the PATH.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>

#include "platform/cloud/storage/cloud_storage.h"
#include "platform/media/video_thumbnails.h"
#include "services/media_tools/ffmpeg_wrapper.h"
#include "services/journal/journal_media_upload.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// A one-second clip made by ffmpeg itself: a plain colour picture with a tone.
QString clip(const QString &path, const QString &size, const char *colour = "red") {
    // The call blocks until ffmpeg exits and gives a negative number if it cannot start, so any
    // result but 0 becomes an empty string that a test can assert on. The mov container is forced
    // whatever the path ends in.
    const int rc = QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                QString("color=c=%1:s=%2:d=1").arg(colour, size), "-f", "lavfi", "-i",
                                                "sine=d=1", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mov", path});
    return rc == 0 ? path : QString();
}

QSize sizeOf(const QString &video) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0", video});
    probe.waitForFinished(20000);
    // The csv output without section names is one line such as 1280,720. Anything that does not
    // split in two gives an invalid QSize, which matches no expected size.
    const QStringList wh = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(',');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

class JournalMedia : public SignedInCloudTest {
protected:
    QString dir = TempHome::current()->path() + "/media";
    JournalMedia() {
        QDir().mkpath(dir);
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
        server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        signIn("u1");
    }
    // Attest and release calls may still be under way when a test body ends. Waiting here, while
    // the base class and its server still exist, lets them finish; without uploads both counts are
    // 0 and the wait ends at once.
    ~JournalMedia() override { waitUntil([&] { return attests() == releases(); }, 3s); }
    int attests() const { return server.requestsTo("POST", "/api/v2/storage/attest").size(); }
    int releases() const { return server.requestsTo("POST", "/api/v2/storage/release").size(); }
    QString picture() {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString path = dir + "/p.png";
        image.save(path);
        return path;
    }
    QString contentTypeOf(const QString &object) {
        return runTask(project.storage().metadata(project.storage().bucket(), object)).contentType;
    }
};

} // namespace

TEST_F(JournalMedia, PicturesAndVideosGoUnderThePersonsJournalFolders) {
    // Read once for both names: the clock stands still until a test advances it, so the video
    // object carries the same milliseconds despite the encoding in between.
    const QString ms = QString::number(platform::now().millis());
    const auto image = runTask(JournalMediaUpload::uploadImageFromPath(picture()));
    ASSERT_TRUE(image.url) << "uploaded";
    EXPECT_FALSE(image.failed);
    // The source is a PNG, yet the object name ends in .jpg. The lookup serves as an existence
    // check here.
    EXPECT_NO_THROW(contentTypeOf("journal_images/u1/" + ms + ".jpg"));

    const QString video = clip(dir + "/Clip.MOV", "320x240");
    ASSERT_FALSE(video.isEmpty());
    const auto uploaded = runTask(JournalMediaUpload::uploadVideoFromPath(video));
    ASSERT_TRUE(uploaded.url);
    // The re-encoded copy is an mp4 whatever the picked file was.
    EXPECT_EQ(contentTypeOf("journal_videos/u1/" + ms + ".mp4"), "video/mp4");
    // The attest call can arrive after the upload task has returned, so the count is polled
    // instead of compared at once.
    ASSERT_TRUE(waitUntil([&] { return attests() == 2; }));

    // A mov extension is kept and lower-cased; webm and a path with no extension both become mp4.
    const struct {
        const char *path;
        const char *ext;
    } extensions[] = {{"/a/Clip.MOV", "mov"}, {"/a/clip.mp4", "mp4"}, {"/a/clip.webm", "mp4"}, {"/a/clip", "mp4"}};
    for (const auto &e : extensions) EXPECT_EQ(JournalMediaUpload::videoExtension(e.path), e.ext) << e.path;
}

TEST_F(JournalMedia, AMediumThatCannotGoIsDroppedQuietlyUnlessTheUploadFailed) {
    EXPECT_FALSE(runTask(JournalMediaUpload::uploadImageFromPath(dir + "/missing.png")).url);
    EXPECT_FALSE(runTask(JournalMediaUpload::uploadImageFromPath(dir + "/missing.png")).failed);

    // Registered after the fixture's default, this answer takes over for the next reservation.
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":false,"reason":"quota"})");
    const auto refused = runTask(JournalMediaUpload::uploadImageFromPath(picture()));
    EXPECT_FALSE(refused.url);
    EXPECT_FALSE(refused.failed) << "a refused reservation is no upload error";

    signOut();
    EXPECT_FALSE(runTask(JournalMediaUpload::uploadVideoFromPath(picture())).url);
}

TEST_F(JournalMedia, CompressionFitsTheVideoAndFallsBackToTheOriginal) {
    const QString odd = clip(dir + "/odd.mov", "1001x601");
    const QString wide = clip(dir + "/wide.mov", "1920x1080");
    ASSERT_FALSE(odd.isEmpty() || wide.isEmpty());
    const QString small = runTask(FFmpegWrapper::compressForUpload(odd), 60s);
    EXPECT_TRUE(small.contains("zq_compressed_")) << small.toStdString();
    EXPECT_EQ(sizeOf(small), QSize(1000, 600)) << "never enlarged, even sides";
    // Moves the standing clock so that the two compressions do not share a timestamp.
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(sizeOf(runTask(FFmpegWrapper::compressForUpload(wide), 60s)), QSize(1280, 720));

    // The temporary QFile creates an empty file and closes it at the end of the statement. With no
    // video in it, the compressor has to hand back the input path.
    const QString notAVideo = picture() + ".txt";
    QFile(notAVideo).open(QIODevice::WriteOnly);
    EXPECT_EQ(runTask(FFmpegWrapper::compressForUpload(notAVideo), 60s), notAVideo);
}

TEST_F(JournalMedia, AThumbnailIsTheFirstFrameAtMost640Wide) {
    const QString wide = clip(dir + "/red.mov", "1920x1080");
    ASSERT_FALSE(wide.isEmpty());
    const QByteArray jpeg = runTask(platform::VideoThumbnails::jpegOfFrame(wide, 0ms, 640, 60), 60s);
    QImage frame;
    ASSERT_TRUE(frame.loadFromData(jpeg, "JPEG"));
    // The height follows the aspect ratio: 1080 * 640 / 1920 = 360.
    EXPECT_EQ(frame.size(), QSize(640, 360));
    // Video and JPEG coding both shift colours a little, so the middle pixel is compared with
    // margins instead of exact red.
    const QColor middle = frame.pixelColor(320, 180);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);

    // 640 is an upper limit: a clip 320 wide keeps its width.
    const QString narrow = clip(dir + "/narrow.mov", "320x240", "blue");
    EXPECT_EQ(QImage::fromData(runTask(platform::VideoThumbnails::jpegOfFrame(narrow, 0ms, 640, 60), 60s)).width(), 320);
    EXPECT_THROW(runTask(platform::VideoThumbnails::jpegOfFrame(dir + "/none.mov", 0ms, 640, 60), 60s),
                 platform::VideoThumbnailError);
}
