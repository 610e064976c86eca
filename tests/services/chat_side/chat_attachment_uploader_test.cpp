/*
 * Runs the chat attachment uploader through picking, uploading and pasting, then checks the stored
 * metadata, the requests a test server recorded and the snackbar left on screen. Fixture tests
 * queue the server's answers, write the picked files under a temporary home and run each coroutine
 * to its end. A file that gets stored passes through a quota reservation, the storage put, an
 * attest call and a registration in the library. The calls after the put may arrive once the
 * upload has already returned, so the tests poll for them. The picker override and the snackbar
 * are shared by the whole process and have to be reset between tests.
 */
#include "side_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include "platform/cloud/storage/cloud_storage.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/agent/tools/attachment_library.h"
#include "services/chat/chat_attachment_uploader.h"
#include "services/storage/storage_accounting.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::cloud::CloudStorage;
using test::runTask;

namespace {

QByteArray png(int w, int h, bool noise) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Random pixels hardly compress, so a noisy 700 by 700 picture stays far above 307200 bytes as
    // a PNG, while a plain blue one of the sizes used here shrinks to almost nothing. This flag
    // decides which side of the re-encoding limit a picture falls on.
    if (noise)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.setPixel(x, y, QRandomGenerator::global()->generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Nobody is signed in by the fixture. A test calls signIn itself, which lets the signed-out paths
// use the same setup.
class ChatAttachmentUploaderTest : public test::SideServiceTest {
protected:
    QString dir = test::TempHome::current()->path() + "/picked";

    ChatAttachmentUploaderTest() {
        QDir().mkpath(dir);
        // These answers let an upload succeed. The last queued answer keeps being served, so one
        // reply covers several files, and a test that calls on() again for the same path replaces
        // what is set here.
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":true,"reservation_id":"r1"})");
        server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        server.on("POST", "/api/studio/attachment-registered").reply(200, "{}");
    }
    // Waits for at least as many releases as attests, for 3 s at most; a test without uploads
    // passes at once, since 0 >= 0. This body runs before the base class is torn down, so the
    // server is still there to receive the calls.
    ~ChatAttachmentUploaderTest() override {
        // The ledger's attest and release run in the background: let them reach this server.
        test::waitUntil([&] { return count("/api/v2/storage/release") >= count("/api/v2/storage/attest"); }, 3s);
        ChatAttachmentUploader::setFilePickerForTesting(nullptr);
        platform::Navigator::instance().snackbar().dismiss();
    }

    // Opening with WriteOnly truncates, so reusing a name replaces the earlier file. The bytes are
    // flushed when f is destroyed, which happens before the caller gets to use the returned path.
    PickedChatFile file(const QString &name, const QByteArray &bytes) {
        const QString path = dir + u'/' + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return {path, name};
    }
    // Counts only what has arrived so far. For calls sent in the background, poll this with
    // waitUntil instead of reading it once.
    int count(const char *path) const { return server.requestsTo("POST", QString::fromLatin1(path)).size(); }
    // Reads the object back from the bucket, so a content type is checked as it was stored and not
    // as the uploader reports it.
    platform::cloud::StorageMetadata metadataOf(const QString &path) {
        return runTask(project.storage().metadata(project.storage().bucket(), path));
    }
    const platform::MessageHost &snackbar() { return platform::Navigator::instance().snackbar(); }
};

// The extension is whatever follows the last dot: a.b.flac counts as flac, while the bare name png
// has no dot and therefore no kind, although png is a supported extension.
TEST(ChatAttachmentKinds, ExtensionsCompareInLowerCaseAfterTheLastDot) {
    // The picking test expects the same 20 extensions to be handed to the picker, so adding a kind
    // changes both tests.
    EXPECT_EQ(ChatAttachmentUploader::kinds().size(), 20);
    const struct {
        const char *name;
        const char *kind;
        const char *type;
    } cases[] = {{"Clip.MOV", "video", "video/quicktime"}, {"a.b.flac", "audio", "audio/flac"},
                 {"x.HEIC", "image", "image/heic"},      {"notes.txt", nullptr, nullptr},
                 {"README", nullptr, nullptr},           {"png", nullptr, nullptr}};
    for (const auto &c : cases) {
        const auto kind = ChatAttachmentUploader::kindOf(c.name);
        // A null kind in the table marks a name that must be refused. Settling this first keeps
        // the null pointers out of the text comparisons below.
        ASSERT_EQ(kind.has_value(), c.kind != nullptr) << c.name;
        if (kind) {
            EXPECT_EQ(kind->kind, c.kind);
            EXPECT_EQ(kind->contentType, c.type);
        }
    }
}

// The arguments are whether the files are called photos, how many were picked and how many were
// stored. With 3 picked and 2 stored, 1 is missing and the singular is used. When nothing is
// missing, or more were stored than picked as in the last case, there is no notice at all.
TEST(ChatAttachmentWords, MissedNoticeAndPortCleanUp) {
    EXPECT_EQ(ChatAttachmentUploader::missedUploadsNotice(false, 3, 2), "1 file could not be uploaded. Try again.");
    EXPECT_EQ(ChatAttachmentUploader::missedUploadsNotice(false, 4, 2), "2 files could not be uploaded. Try again.");
    EXPECT_EQ(ChatAttachmentUploader::missedUploadsNotice(true, 3, 0), "3 photos could not be uploaded. Try again.");
    EXPECT_EQ(ChatAttachmentUploader::missedUploadsNotice(true, 2, 2), std::nullopt);
    EXPECT_EQ(ChatAttachmentUploader::missedUploadsNotice(true, 1, 2), std::nullopt);
}

// 443 is the default port of https, so removing it leaves the address pointing to the same place,
// and the query behind the path has to survive the cut. Port 8443 is needed to reach its server
// and stays. Another host keeps even its :443.
TEST_F(ChatAttachmentUploaderTest, CleanStorageUrlDropsOnlyTheDefaultPortAfterTheStorageHost) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"https://files.storage.test:443/v0/b/x/o/a.jpg?t=1", "https://files.storage.test/v0/b/x/o/a.jpg?t=1"},
        {"https://files.storage.test/v0/b/x/o/a.jpg", "https://files.storage.test/v0/b/x/o/a.jpg"},
        {"https://files.storage.test:8443/v0/b/x", "https://files.storage.test:8443/v0/b/x"},
        {"https://other.test:443/a", "https://other.test:443/a"},
    };
    for (const auto &c : cases) EXPECT_EQ(ChatAttachmentUploader::cleanStorageUrl(c.in), c.out) << c.in;
}

TEST_F(ChatAttachmentUploaderTest, UploadsSupportedFilesInOrderWithTheirOwnTypes) {
    signIn("ann");
    const QByteArray smallPng = png(20, 10, false);
    // Two of these four cannot be stored: notes.txt has no supported kind, and gone.mp3 was never
    // written to disk. Neither ends the run nor reaches the quota, which is why only two
    // reservations are expected further down.
    const QList<PickedChatFile> picked{file("notes.txt", "text"),
                                       file("my Clip.MOV", QByteArray(5000, 'v')),
                                       file("beach photo.png", smallPng),
                                       {dir + "/gone.mp3", "gone.mp3"}};
    QList<double> progress;
    const auto stored = runTask(ChatAttachmentUploader::upload(picked, [&](double f) { progress << f; }));
    ASSERT_EQ(stored.size(), 2);
    // Skipped and unreadable files do not count as a refusal by the quota.
    EXPECT_FALSE(ChatAttachmentUploader::storageRefused());

    const auto &video = stored[0];
    EXPECT_EQ(video.type, "video");
    EXPECT_EQ(video.name, "my Clip.MOV");
    EXPECT_EQ(video.sizeBytes, 5000);
    EXPECT_TRUE(video.storagePath.startsWith("agent_chat_media/ann/")) << video.storagePath.toStdString();
    // The number is the position in the picked list, with skipped files counted: notes.txt is 0,
    // so the clip gets 1 and the photo 2. Spaces become underscores in the path, while the name
    // field keeps them.
    EXPECT_TRUE(video.storagePath.endsWith("_1_my_Clip.MOV"));
    EXPECT_EQ(metadataOf(video.storagePath).contentType, "video/quicktime");
    EXPECT_TRUE(video.url.startsWith("https://files.storage.test/")) << video.url.toStdString();

    // A small picture is stored as it is: its own extension and type, not a JPEG label.
    const auto &photo = stored[1];
    EXPECT_EQ(photo.type, "image");
    EXPECT_TRUE(photo.storagePath.startsWith("agent_chat_images/ann/"));
    EXPECT_TRUE(photo.storagePath.endsWith("_2_beach_photo.png")) << photo.storagePath.toStdString();
    EXPECT_EQ(metadataOf(photo.storagePath).contentType, "image/png");
    EXPECT_EQ(photo.sizeBytes, smallPng.size());

    EXPECT_EQ(ChatAttachmentUploader::missedUploadsNotice(false, picked.size(), stored.size()),
              "2 files could not be uploaded. Try again.");
    // Progress may repeat a value but not go back, and everything before the last report stays at
    // or below 0.999, so a caller can take 1.0 as the end of the run. The check for an empty list
    // must be an ASSERT, because last() needs at least one element.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 1.0);
    for (int i = 0; i + 1 < progress.size(); ++i) EXPECT_LE(progress[i], 0.999);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    EXPECT_EQ(count("/api/v2/storage/reserve"), 2);
    // Both calls go out in the background. registered[0] may be read only once this has held, and
    // it is expected to belong to the first stored file.
    ASSERT_TRUE(test::waitUntil([&] { return count("/api/v2/storage/attest") == 2 && count("/api/studio/attachment-registered") == 2; }));
    const auto registered = server.requestsTo("POST", "/api/studio/attachment-registered");
    EXPECT_EQ(registered[0].json(), (Json{{"path", video.storagePath.toStdString()},
                                          {"url", video.url.toStdString()},
                                          {"kind", "video"},
                                          {"name", "my Clip.MOV"},
                                          {"bytes", 5000},
                                          {"mime", "video/quicktime"},
                                          {"surface", "chat"}}));
    EXPECT_EQ(bearerUid(registered[0].header("Authorization")), "ann");
}

TEST_F(ChatAttachmentUploaderTest, ALargePictureIsReencodedAsJpeg) {
    signIn("ann");
    const QByteArray big = png(700, 700, true);
    // Checks the input itself: if the picture came out smaller, the test would no longer exercise
    // re-encoding. 307200 is 300 * 1024, the same bound the stored JPEG is held to below.
    ASSERT_GT(big.size(), 307200);
    const auto stored = runTask(ChatAttachmentUploader::upload({file("big.png", big)}));
    ASSERT_EQ(stored.size(), 1);
    // The new extension is added behind the full name and does not replace .png. The 0 is the
    // position of the only picked file.
    EXPECT_TRUE(stored[0].storagePath.endsWith("_0_big.png.jpg")) << stored[0].storagePath.toStdString();
    const auto meta = metadataOf(stored[0].storagePath);
    EXPECT_EQ(meta.contentType, "image/jpeg");
    EXPECT_LE(meta.size, 307200);
    // The attachment still reports the size of the picked file, although the stored object is
    // smaller.
    EXPECT_EQ(stored[0].sizeBytes, big.size());
    // The quota is reserved for what is uploaded, not for the picked file.
    EXPECT_EQ(server.requestsTo("POST", "/api/v2/storage/reserve").first().json()["declared_bytes"], meta.size);
}

TEST_F(ChatAttachmentUploaderTest, AQuotaRefusalStopsTheRun) {
    signIn("ann");
    // The first reservation is granted and the second is answered with 402. So a.mp3 is stored,
    // b.mp3 is refused and c.mp3 is not even asked for, which gives two reserve calls for three
    // files.
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r1"})").reply(402, "{}");
    const auto stored = runTask(ChatAttachmentUploader::upload(
        {file("a.mp3", "aaa"), file("b.mp3", "bbb"), file("c.mp3", "ccc")}));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].name, "a.mp3");
    EXPECT_TRUE(ChatAttachmentUploader::storageRefused());
    EXPECT_EQ(count("/api/v2/storage/reserve"), 2);

    // Replaces the queue that ended in 402, so the next run can get its reservation and show that
    // the refusal flag was cleared.
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"r2"})");
    runTask(ChatAttachmentUploader::upload({file("d.mp3", "d")}));
    EXPECT_FALSE(ChatAttachmentUploader::storageRefused()) << "each run starts afresh";
}

TEST_F(ChatAttachmentUploaderTest, AFailedUploadReleasesItsReservationAndTheRunGoesOn) {
    signIn("ann");
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"reservation_id":"lost"})").reply(200, R"({"reservation_id":"kept"})");
    // The next put is the one for a.wav, and it fails after the reservation "lost" has been
    // granted. Unlike a 402, such a failure costs only this file, and b.wav is still tried.
    project.storage().failNext(CloudStorage::Operation::Put);
    const auto stored = runTask(ChatAttachmentUploader::upload({file("a.wav", "aaa"), file("b.wav", "bbb")}));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].name, "b.wav");
    // Searches for the id instead of counting releases, because a successful upload may release
    // its own reservation as well.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto &r : server.requestsTo("POST", "/api/v2/storage/release"))
            if (r.json()["reservation_id"] == "lost") return true;
        return false;
    }));
    // Only the stored file may be attested, so the single attest has to carry the path of b.wav.
    ASSERT_TRUE(test::waitUntil([&] { return count("/api/v2/storage/attest") == 1; }));
    EXPECT_EQ(server.requestsTo("POST", "/api/v2/storage/attest").first().json()["path"], stored[0].storagePath.toStdString());
}

TEST_F(ChatAttachmentUploaderTest, SignedOutUploadsShowTheirSnackbars) {
    // Without a session both entry points return nothing and show their own notice. They give up
    // before touching the quota, hence the zero reservations below.
    EXPECT_TRUE(runTask(ChatAttachmentUploader::upload({file("a.mp3", "a")})).isEmpty());
    EXPECT_EQ(snackbar().current().kind, "error");
    EXPECT_EQ(snackbar().title(), "Upload Failed");
    EXPECT_EQ(snackbar().text(), "Please sign in to attach files.");

    EXPECT_FALSE(runTask(ChatAttachmentUploader::uploadImageBytes(png(4, 4, false))));
    EXPECT_EQ(snackbar().title(), "Sign in to attach");
    EXPECT_EQ(snackbar().text(), "Please sign in to paste an image.");
    EXPECT_EQ(count("/api/v2/storage/reserve"), 0);

    // The earlier notice has to go first, or showing() would still report it. Empty bytes are then
    // dropped silently even though nobody is signed in, so the check for emptiness has to come
    // before the one for a session.
    platform::Navigator::instance().snackbar().dismiss();
    EXPECT_FALSE(runTask(ChatAttachmentUploader::uploadImageBytes({})));
    EXPECT_FALSE(snackbar().showing());
}

TEST_F(ChatAttachmentUploaderTest, PastedBytesKeepTheirTypeAndRegisterOnlyInTheLibrary) {
    signIn("ann");
    const QByteArray bytes = png(8, 8, false);
    const auto pasted = runTask(ChatAttachmentUploader::uploadImageBytes(bytes));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->name, "Pasted image");
    EXPECT_EQ(pasted->type, "image");
    EXPECT_EQ(pasted->sizeBytes, bytes.size());
    EXPECT_TRUE(pasted->storagePath.startsWith("agent_chat_images/ann/"));
    // Neither a file name nor a type was passed in. The path ends in a fixed word instead of a
    // position and a name, and its extension agrees with the PNG bytes.
    EXPECT_TRUE(pasted->storagePath.endsWith("_paste.png")) << pasted->storagePath.toStdString();
    EXPECT_EQ(metadataOf(pasted->storagePath).contentType, "image/png");
    // Settles the request of the first paste, so that the count of 1 further down refers to this
    // one.
    ASSERT_TRUE(server.waitForRequest("POST", "/api/studio/attachment-registered"));

    // The false argument turns registration off for this paste, and the last argument replaces the
    // default name "Pasted image".
    const auto quiet = runTask(ChatAttachmentUploader::uploadImageBytes(png(9, 9, false), false, "Clip"));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->name, "Clip");
    // Registering is decided before the upload returns; the request itself goes out later.
    EXPECT_TRUE(AttachmentLibrary::isRegistered(pasted->storagePath));
    EXPECT_FALSE(AttachmentLibrary::isRegistered(quiet->storagePath));
    EXPECT_EQ(count("/api/studio/attachment-registered"), 1);

    // A refused paste returns nothing but leaves storageRefused() false, so a caller cannot learn
    // of this refusal from that flag.
    server.on("POST", "/api/v2/storage/reserve").reply(402, "{}");
    EXPECT_FALSE(runTask(ChatAttachmentUploader::uploadImageBytes(bytes)));
    EXPECT_FALSE(ChatAttachmentUploader::storageRefused());
}

TEST_F(ChatAttachmentUploaderTest, PickingNamesFilesAndReportsAPickerThatCannotOpen) {
    QStringList asked;
    // asked is captured by reference, so this picker must not run after the test body has ended.
    // The pickers below replace it, and the fixture's destructor removes the last one.
    ChatAttachmentUploader::setFilePickerForTesting([&](ChatAttachmentSource, QStringList extensions) -> QCoro::Task<std::optional<QStringList>> {
        asked = extensions;
        // The empty entry has to be dropped. The display name is the part behind the last slash,
        // with its space kept.
        co_return QStringList{"/tmp/a b.png", "", "/tmp/clip.mp4"};
    });
    EXPECT_EQ(runTask(ChatAttachmentUploader::pick(ChatAttachmentSource::files)),
              (QList<PickedChatFile>{{"/tmp/a b.png", "a b.png"}, {"/tmp/clip.mp4", "clip.mp4"}}));
    EXPECT_EQ(asked.size(), 20);
    EXPECT_EQ(asked.first(), "jpg");
    EXPECT_EQ(asked.last(), "flac");

    // A picker that returns no value gives an empty list and no snackbar, unlike one that throws.
    ChatAttachmentUploader::setFilePickerForTesting([](ChatAttachmentSource, QStringList) -> QCoro::Task<std::optional<QStringList>> {
        co_return std::nullopt;
    });
    EXPECT_TRUE(runTask(ChatAttachmentUploader::pick(ChatAttachmentSource::gallery)).isEmpty());
    EXPECT_FALSE(snackbar().showing());

    ChatAttachmentUploader::setFilePickerForTesting([](ChatAttachmentSource, QStringList) -> QCoro::Task<std::optional<QStringList>> {
        throw std::runtime_error("denied");
        // Never reached, but the co_return makes this lambda a coroutine. The exception is
        // therefore stored in the task and surfaces when pick awaits it.
        co_return std::nullopt;
    });
    EXPECT_TRUE(runTask(ChatAttachmentUploader::pick(ChatAttachmentSource::files)).isEmpty());
    EXPECT_EQ(snackbar().current().kind, "warning");
    EXPECT_EQ(snackbar().title(), "Could not open");
    EXPECT_EQ(snackbar().text(), "Could not open the picker. Check the app's permissions.");
    // The same throwing picker is still installed. The camera source has its own sentence for the
    // failure.
    EXPECT_TRUE(runTask(ChatAttachmentUploader::pick(ChatAttachmentSource::camera)).isEmpty());
    EXPECT_EQ(snackbar().text(), "Camera unavailable. Check the app's camera permission.");
}

} // namespace
