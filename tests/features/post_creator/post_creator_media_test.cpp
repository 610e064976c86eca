/*
 * Drives the creator's picture and video paths against a fake HTTP server and a cloud store: a
 * picked file is reserved, uploaded and put in the draft post, and with a list open it also gets a
 * stored record. The fixture holds the picker, the storage routes and the toast log. A test sets
 * picker.answer and its own replies first, runs a creator coroutine through runTask, then compares
 * the draft, the stored records and the toasts. Tests without the fixture check the pure parts:
 * ffmpeg source arguments, the reading of process documents and the workflow answer.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QUrl>

#include "features/post_creator/journal_post_creator_controller.h"
#include "features/post_creator/post_image_process.h"
#include "features/post_creator/composer/post_composer_rules.h"
#include "platform/async/fire_and_forget.h"
#include "services/posts/social_post_service.h"
#include "platform/media/video_thumbnails.h"
#include "platform/os/pickers.h"
#include "services/storage/storage_accounting.h"
#include "message_capture.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using namespace std::chrono_literals;
using platform::cloud::CloudMap;
using test::runTask;

// A one-second clip made by ffmpeg itself.
QString clip(const QString &path) {
    // Blocks until ffmpeg ends, and needs it on the PATH with libx264 built in. The lavfi source
    // draws the frames, so no input file is needed, and -f mov sets the container whatever the
    // path ends in. execute() gives a negative code when the program cannot start or crashes, so
    // those cases count as failures too.
    const int rc = QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=1920x1080:d=1",
                                                "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mov", path});
    return rc == 0 ? path : QString();
}

// The object path inside the bucket of a download address.
QString objectOf(const QString &url) {
    // Full decoding turns %2F back into slashes and path() leaves the query out, so
    // .../o/post_images%2Fu1%2Fx.jpg?alt=media gives post_images/u1/x.jpg and tests can match
    // folder prefixes.
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    const qsizetype at = path.indexOf(QLatin1String("/o/"));
    // A path without the marker gives a null string, so a prefix or suffix expectation fails on it
    // instead of passing by chance.
    return at < 0 ? QString() : path.mid(at + 3);
}

// Stands in for the system file dialog. It gives the same answer to every request until the test
// changes it; an empty answer plays a cancelled pick.
class OnePick : public platform::Pickers {
public:
    std::optional<QString> answer;
    QList<platform::FilePickRequest> asked;
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest request) override {
        asked << request;
        std::optional<QString> a = answer;
        co_return a;
    }
};

// Signs in as u1, makes its own picker the current one and allows reservations by default. The
// base fixture's server exists before the constructor registers routes on it; the handlers capture
// this, so they must not run once the fixture is gone.
class PostCreatorMedia : public test::SignedInCloudTest {
protected:
    // Resolved while the members are initialised, so a TempHome has to be current before the
    // constructor body starts.
    QString dir = test::TempHome::current()->path() + "/media";
    JournalPostCreatorController creator;
    OnePick picker;
    QStringList toasts;
    // Counted by the constructor's handler alone. A test that gives the reserve route its own
    // replies has to count through requestsTo instead.
    int reservations = 0;
    // Runs inside the reserve handler before the reply is made, which lets a test change the draft
    // while an upload is under way.
    std::function<void()> duringReserve;

    PostCreatorMedia() {
        QDir().mkpath(dir);
        server.on("POST", "/api/v2/storage/reserve").handle([this](const test::RecordedRequest &) {
            ++reservations;
            if (duringReserve) duringReserve();
            return test::FakeReply::json(200, R"({"allowed":true,"reservation_id":"r1"})");
        });
        server.on("POST", "/api/v2/storage/attest").reply(200, "{}");
        server.on("POST", "/api/v2/storage/release").reply(200, "{}");
        creator.setToastForTesting([this](const QString &kind, const QString &text) { toasts << kind + ": " + text; });
        platform::Pickers::setCurrent(&picker);
        signIn("u1");
        // The tests address post 0, so a draft has to exist before a test body starts.
        creator.addNewPost();
    }
    ~PostCreatorMedia() override {
        // The picker is a member of this fixture, so the global pointer is cleared before the
        // picker is destroyed.
        platform::Pickers::setCurrent(nullptr);
        // Waits until as many releases as attests have arrived, so storage calls still on their
        // way can reach the server before it goes. The result is dropped: after three seconds the
        // teardown goes on and no test fails. With none of either it passes at once.
        test::waitUntil([&] { return attests() == releases(); }, 3s);
    }
    int attests() const { return server.requestsTo("POST", "/api/v2/storage/attest").size(); }
    int releases() const { return server.requestsTo("POST", "/api/v2/storage/release").size(); }
    // The extension in the name chooses the format QImage writes, so p.png is a real PNG on disk.
    QString picture(const QString &name) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QString path = dir + "/" + name;
        image.save(path);
        return path;
    }
    // Opens a list in the creator. The document is written first because the load is given its
    // contents, and the load replaces the current thread, so drafts made earlier are gone
    // afterwards. Toasts are cleared last so that a test compares just its own.
    void attach(const QString &id) {
        admin.set("users/u1/post_lists/" + id, CloudMap{{"title", "Trip"}, {"total_posts", 1}});
        runTask(creator._loadPostList(PostListMetadata::fromFirestore(id, *admin.read("users/u1/post_lists/" + id))));
        toasts.clear();
    }
};

TEST_F(PostCreatorMedia, PicturesUploadInOrderWithWebAddressesKeptAndMissingFilesLeftOut) {
    // Three values go in and two come out: the web address passes through, the missing file is
    // skipped and the picture is uploaded. Its name still ends in _2, its place in the input, not
    // 1, its place in the result. The PNG is stored as .jpg, and the other two values take no
    // reservation.
    const QStringList out = runTask(creator._uploadImagesToStorage({"https://x/a.jpg", dir + "/missing.png", picture("p.png")}));
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0], "https://x/a.jpg");
    EXPECT_TRUE(objectOf(out[1]).startsWith("post_images/u1/")) << out[1].toStdString();
    EXPECT_TRUE(objectOf(out[1]).endsWith("_2.jpg")) << "the index is the value's place in the list";
    EXPECT_EQ(reservations, 1);

    signOut();
    // The address needs no upload, yet without a user it is dropped as well.
    EXPECT_TRUE(runTask(creator._uploadImagesToStorage({"https://x/a.jpg"})).isEmpty()) << "signed out: nothing at all";
}

TEST_F(PostCreatorMedia, AFullStorageStopsTheUploadsAfterWhatWentUp) {
    const QString first = picture("1.png"), second = picture("2.png"), third = picture("3.png");
    // Replies are given in order: the first reservation is allowed and the second refused.
    server.on("POST", "/api/v2/storage/reserve")
        .reply(200, R"({"allowed":true,"reservation_id":"r1"})")
        .reply(200, R"({"allowed":false,"reason":"quota"})");
    // The refusal leaves as an exception, so the caller gets no list, not even the address of the
    // picture that went up.
    EXPECT_THROW(runTask(creator._uploadImagesToStorage({first, second, third})), StorageFullException);
    EXPECT_EQ(server.requestsTo("POST", "/api/v2/storage/reserve").size(), 2) << "the third is not tried";
    EXPECT_TRUE(test::waitUntil([&] { return attests() == 1; }, 5s)) << "the first was stored and recorded";
}

TEST_F(PostCreatorMedia, VideosAreStoredUnderTheirOwnExtension) {
    // Opening for writing creates an empty file, and the temporary QFile closes at the end of the
    // statement. Empty is enough here, since the upload does not look for a playable video.
    QFile(dir + "/clip.MOV").open(QIODevice::WriteOnly);
    QFile(dir + "/video").open(QIODevice::WriteOnly);
    const struct {
        // The extension is lower-cased, and a file without one falls back to .mp4.
        QString file, extension;
    } cases[] = {{dir + "/clip.MOV", ".mov"}, {dir + "/video", ".mp4"}};
    for (const auto &c : cases) {
        const std::optional<QString> url = runTask(creator._uploadVideoToStorage(c.file));
        ASSERT_TRUE(url) << c.file.toStdString();
        EXPECT_TRUE(objectOf(*url).startsWith("post_videos/u1/"));
        EXPECT_TRUE(objectOf(*url).endsWith(c.extension)) << url->toStdString();
        // Moves the test clock on so that the two uploads do not share a timestamp.
        clock->advance(std::chrono::milliseconds(1));
    }
    // A missing file gives an empty result rather than an exception.
    EXPECT_FALSE(runTask(creator._uploadVideoToStorage(dir + "/none.mp4")));
}

TEST_F(PostCreatorMedia, AVideoAddressIsCheckedThenAddedEvenWithoutAThumbnail) {
    const struct {
        QString typed, toast;
    } refused[] = {{"", "warning: Please paste a video URL"},
                   {"ftp://host/v.mp4", "warning: Please enter a valid http/https URL"},
                   {"not a url", "warning: Please enter a valid http/https URL"}};
    // The log is compared whole, so each refusal must give exactly one toast. The ftp address is
    // well formed and fails on its scheme alone.
    for (const auto &r : refused) {
        toasts.clear();
        runTask(creator._addVideoUrlToPost(0, r.typed));
        EXPECT_EQ(toasts, QStringList{r.toast}) << r.typed.toStdString();
    }
    EXPECT_TRUE(creator.postAt(0)->videos().empty());

    // Nothing answers at this address, so no frame: the video still goes in, twice over.
    const QString address = server.url("/v.mp4").toString().replace("http://", "HTTP://");
    toasts.clear();
    // The longer limit leaves room for the attempt to take a frame, which has to fail before the
    // video is added.
    runTask(creator._addVideoUrlToPost(0, address), 60s);
    runTask(creator._addVideoUrlToPost(0, address), 60s);
    const auto &videos = creator.postAt(0)->videos();
    ASSERT_EQ(videos.size(), 2u);
    // The upper-case scheme passes the http check, and the address is kept as typed.
    EXPECT_EQ(videos[0].url, address);
    EXPECT_FALSE(videos[0].thumbnailUrl);
    // Entries with the same address still need different ids, or one could not be told from the
    // other.
    EXPECT_NE(videos[0].id, videos[1].id);
    EXPECT_EQ(toasts, (QStringList{"info: Video URL added!", "info: Video URL added!"}));
}

TEST_F(PostCreatorMedia, APickedVideoIsUploadedWithAFrameAsItsThumbnail) {
    const QString video = clip(dir + "/red.mov");
    // A computer without a working ffmpeg fails here, before the creator is involved.
    ASSERT_FALSE(video.isEmpty());
    picker.answer = video;
    runTask(creator._pickVideoFromGallery(0), 60s);
    ASSERT_EQ(picker.asked.size(), 1);
    EXPECT_EQ(picker.asked[0].nameFilters, JournalPostCreatorController::videoNameFilters());
    const auto &videos = creator.postAt(0)->videos();
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_TRUE(objectOf(videos[0].url).endsWith(".mov"));
    ASSERT_TRUE(videos[0].thumbnailUrl);
    // The frame is stored as a picture, so it lies under post_images and not beside the video.
    EXPECT_TRUE(objectOf(*videos[0].thumbnailUrl).startsWith("post_images/u1/"));
    EXPECT_EQ(toasts, (QStringList{"info: Uploading video...", "info: Video attached to post!"}));

    // A cancelled pick does nothing; a full storage says nothing of its own.
    toasts.clear();
    picker.answer.reset();
    runTask(creator._pickVideoFromGallery(0));
    picker.answer = video;
    // The refusal comes after the first toast, so that toast stays alone: neither a success nor an
    // error follows it, and the post keeps its one video.
    server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":false,"reason":"quota"})");
    runTask(creator._pickVideoFromGallery(0), 60s);
    EXPECT_EQ(toasts, QStringList{"info: Uploading video..."});
    EXPECT_EQ(creator.postAt(0)->videos().size(), 1u);
}

TEST_F(PostCreatorMedia, AGalleryPictureStaysLocalUntilAListIsOpenThenIsStoredOnce) {
    picker.answer = picture("g.png");
    runTask(creator._pickImageFromGallery(0));
    ASSERT_EQ(creator.postAt(0)->images().size(), 1u);
    EXPECT_TRUE(creator.postAt(0)->images()[0].isLocal);
    EXPECT_EQ(reservations, 0) << "no list open: nothing goes up";
    ASSERT_EQ(picker.asked.size(), 1);
    EXPECT_EQ(picker.asked[0].imageLimits, (platform::ImagePickLimits{80, 1024, 1024}));

    // Loading the list replaces the thread, so the local picture from above is gone and the count
    // below is one again, not two.
    attach("L");
    runTask(creator._pickImageFromGallery(0));
    const auto images = creator.postAt(0)->images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_FALSE(images[0].isLocal);
    // Stored posts are numbered from 1, so number 1 here is the creator's post 0.
    const auto stored = runTask(creator.postListService().loadPostImages("L", 1));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].sourceType, "gallery");
    EXPECT_EQ(stored[0].id, images[0].id) << "the entry carries its stored id, so removing it deletes the record";

    // The first index is the post and the second the picture; the awaited form returns with the
    // record deleted too.
    runTask(creator._removeImage(0, 0));
    EXPECT_TRUE(creator.postAt(0)->images().empty());
    EXPECT_TRUE(runTask(creator.postListService().loadPostImages("L", 1)).empty());
}

TEST_F(PostCreatorMedia, PicturesPickedBeforeThereWasAListGoWithTheFirstSave) {
    picker.answer = picture("early.png");
    runTask(creator._pickImageFromGallery(0));
    ASSERT_TRUE(creator.postAt(0)->images()[0].isLocal);
    // The fake server answers with an id and writes nothing, so the list document is seeded here.
    // A save into a list that does not exist throws.
    admin.set("users/u1/post_lists/N", CloudMap{{"post_list_id", "N"}, {"title", "Untitled Post"}, {"total_posts", 0}});
    server.on("POST", "/api/v1/post-lists").reply(201, R"({"post_list_id":"N"})");
    // One save does three things here: it asks for the list, uploads the local picture and writes
    // its record. The draft entry then carries the web address and the stored id.
    runTask(creator._saveAllPosts());

    const auto image = creator.postAt(0)->images().at(0);
    EXPECT_FALSE(image.isLocal);
    EXPECT_TRUE(objectOf(image.imageUrl).startsWith("post_images/u1/"));
    const auto stored = runTask(creator.postListService().loadPostImages("N", 1));
    ASSERT_EQ(stored.size(), 1u) << "stored once, by the picture's own step";
    EXPECT_EQ(stored[0].sourceType, "gallery");
    EXPECT_EQ(stored[0].id, image.id);
}

TEST_F(PostCreatorMedia, APictureRemovedWhileItUploadsIsNotStored) {
    attach("L");
    picker.answer = picture("g.png");
    // Takes the picture out of the draft after the upload has begun but before the reservation is
    // answered. The pick then has to notice that its entry is gone and write no record.
    duringReserve = [&] { creator.removeImage(0, 0); };
    runTask(creator._pickImageFromGallery(0));
    EXPECT_EQ(reservations, 1);
    EXPECT_TRUE(creator.postAt(0)->images().empty());
    EXPECT_TRUE(runTask(creator.postListService().loadPostImages("L", 1)).empty());
}

TEST_F(PostCreatorMedia, TheDetailSheetTagsAPictureAndKeepsItsWordsInMemoryOnly) {
    attach("L");
    // The address is already on the web, so the entry is made as not local.
    creator.postAt(0)->addImage(PostDraftImage("a", "https://x/a.jpg", false));
    creator.setImageTag(0, 0, "context");
    creator.setImageDescription(0, 0, "the lake at dawn");
    // Neither picture 5 nor post 3 exists. Both calls must be ignored, leaving the tag set above
    // as it was.
    creator.setImageTag(0, 5, "final");
    creator.setImageTag(3, 0, "final");
    const PostDraftImage image = creator.postAt(0)->images()[0];
    EXPECT_EQ(image.tag, ImageTag::context);
    EXPECT_EQ(image.description, "the lake at dawn");
    // A picture tagged context counts as a reference.
    EXPECT_EQ(creator.postAt(0)->referenceCount(), 1);
    const struct {
        int tagged;
        const char *title, *subtitle;
    } switches[] = {{0, "Use reference images (0 tagged)", "Tap images to tag as Reference first"},
                    {2, "Use reference images (2 tagged)", "AI uses 2 tagged image(s) as reference"}};
    for (const auto &w : switches) {
        EXPECT_EQ(PostComposerRules::referenceSwitchTitle(w.tagged), w.title);
        EXPECT_EQ(PostComposerRules::referenceSwitchSubtitle(w.tagged), w.subtitle);
    }

    // The save stores the picture and the load builds a new draft from the record, so whatever the
    // record does not hold comes back as its default.
    runTask(creator._saveAllPosts());
    runTask(creator._loadPostList(PostListMetadata::fromFirestore("L", *admin.read("users/u1/post_lists/L"))));
    ASSERT_EQ(creator.postAt(0)->images().size(), 1u);
    EXPECT_EQ(creator.postAt(0)->images()[0].tag, ImageTag::none) << "tags are not stored";
    EXPECT_TRUE(creator.postAt(0)->images()[0].description.isEmpty());
}

TEST_F(PostCreatorMedia, TheAvatarPictureNeedsAnAvatarWithOne) {
    // The fixture loads no avatar, so the call ends in the error toast and adds nothing.
    runTask(creator._addAvatarImageToPost(0));
    EXPECT_EQ(toasts, QStringList{"error: No avatar selected or avatar has no image"});
    EXPECT_TRUE(creator.postAt(0)->images().empty());
}

TEST_F(PostCreatorMedia, ALoopCoverPrefersTheThreadsThumbnailThenItsFirstPictureThatLoads) {
    server.on("GET", "/thumb.jpg").reply(test::FakeReply::text(200, "THUMB", "image/jpeg"));
    server.on("GET", "/gone.jpg").reply(404);
    server.on("GET", "/pic.jpg").reply(test::FakeReply::text(200, "PIC", "image/jpeg"));
    // An empty result becomes an empty path that cannot be opened, so a missing cover reads as no
    // bytes and fails the comparison without a crash.
    auto read = [](const std::optional<QString> &file) {
        QFile f(file.value_or(QString()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString thumb = server.url("/thumb.jpg").toString();
    const QString gone = server.url("/gone.jpg").toString();
    const QString pic = server.url("/pic.jpg").toString();
    // Both entries match the address once spaces are trimmed. The first has no thumbnail, so the
    // walk goes on to the second, whose thumbnail is trimmed as well.
    creator.postAt(0)->addVideo(PostDraftVideo{"v1", " https://x/v.mp4 ", false, std::nullopt});
    creator.postAt(0)->addVideo(PostDraftVideo{"v2", "https://x/v.mp4", false, " " + thumb + " "});
    EXPECT_EQ(creator._findDraftVideoThumbnailUrl("https://x/v.mp4"), thumb) << "a match without a thumbnail does not end the walk";
    // A blank address matches nothing.
    EXPECT_FALSE(creator._findDraftVideoThumbnailUrl("  "));

    // The given thumbnail wins although the picture would load too.
    EXPECT_EQ(read(runTask(creator._prepareLoopThumbnailFile({pic}, "/none.mp4", thumb))), "THUMB");
    // The 404 is passed over and the next picture in the list is taken.
    EXPECT_EQ(read(runTask(creator._prepareLoopThumbnailFile({gone, pic}, "/none.mp4", std::nullopt))), "PIC");
    // With no picture left, a frame of the video is the last source, and this video file does not
    // exist.
    const auto cover = runTask(creator._prepareLoopThumbnailFile({gone}, "/none.mp4", std::nullopt), 60s);
    EXPECT_FALSE(cover) << "no picture and no frame";
    EXPECT_TRUE(runTask(creator._prepareLoopThumbnailFile({gone, pic}, "/none.mp4", std::nullopt))->startsWith(
        JournalPostCreatorController::tempFolder()))
        << "downloads go in the creator's own folder";
}

TEST(VideoThumbnailSources, ASourceIsReadOnlyThroughItsOwnProtocol) {
    using platform::VideoThumbnails;
    // ffmpeg builds https on top of tcp and tls, so those must be allowed along with it. Leaving
    // file out keeps an address from leading to local files.
    EXPECT_EQ(VideoThumbnails::sourceArguments("https://h/v.mp4"),
              (QStringList{"-protocol_whitelist", "http,https,tcp,tls,crypto", "-i", "https://h/v.mp4"}));
    const struct {
        QString source, input;
    } files[] = {{"/a/v.mp4", "file:/a/v.mp4"}, {"concat:/a|/b", "file:concat:/a|/b"}, {"-y", "file:-y"}};
    // The file: prefix makes ffmpeg take the rest as a plain name. Without it concat:/a|/b would
    // be read as the concat protocol joining two files, and -y could pass for an option.
    for (const auto &f : files)
        EXPECT_EQ(VideoThumbnails::sourceArguments(f.source), (QStringList{"-protocol_whitelist", "file", "-i", f.input}))
            << f.source.toStdString();
}

} // namespace
} // namespace qh

namespace qh {
namespace {

TEST(PostImageProcessReading, TheProcessDocumentIsReadByItsKeysInOrder) {
    using K = PostImageProcess::Reading::Kind;
    // Status words are compared without regard to case, and a finished status without an address
    // still counts as running. Nested addresses are taken from result and output, not from data.
    // In the blank case the status and image_url count as missing, so url gives the address, and
    // an address without a status means finished.
    const struct {
        const char *why;
        Json data;
        K kind;
        QString text;
    } cases[] = {
        {"still running", {{"status", "Processing"}, {"image_url", "https://x/a.png"}}, K::running, ""},
        {"finished, upper case", {{"status", "COMPLETED"}, {"image_url", " https://x/a.png "}}, K::finished, "https://x/a.png"},
        {"no status but an address", {{"output_url", "https://x/o.png"}}, K::finished, "https://x/o.png"},
        {"address only in result", {{"state", "done"}, {"result", {{"url", "https://x/r.png"}}}}, K::finished, "https://x/r.png"},
        {"address only in output", {{"state", "ready"}, {"output", {{"media_url", "https://x/m.png"}}}}, K::finished, "https://x/m.png"},
        {"a nested map under another key", {{"status", "done"}, {"data", {{"url", "https://x/d.png"}}}}, K::running, ""},
        {"finished without address waits", {{"status", "success"}}, K::running, ""},
        {"another execution", {{"execution_id", "other"}, {"status", "failed"}}, K::running, ""},
        {"blank counts as missing", {{"status", "  "}, {"image_url", "  "}, {"url", "https://x/u.png"}}, K::finished, "https://x/u.png"},
        {"a number is no text", {{"status", 3}, {"image_url", 7}}, K::running, ""},
        {"failure text in error map", {{"status", "cancelled"}, {"error", {{"message", "no credits"}}}}, K::failed, "no credits"},
        {"failure text at the top", {{"status", "failed"}, {"reason", "busy"}}, K::failed, "busy"},
        {"no failure text", {{"status", "timed_out"}}, K::failed, "Image generation failed"},
    };
    for (const auto &c : cases) {
        // The second argument is the execution waited for. A document naming another one reads as
        // running even when it says failed; a document naming none is accepted.
        const PostImageProcess::Reading r = PostImageProcess::read(c.data, "e1");
        EXPECT_EQ(r.kind, c.kind) << c.why;
        // The text has a meaning for finished and failed readings, an address or a message, so it
        // is not compared for running ones.
        if (c.kind != K::running) EXPECT_EQ(r.text, c.text) << c.why;
    }
}

TEST(PostImageStart, TheWorkflowAnswerGivesTheExecutionIdOrTheFailureText) {
    EXPECT_EQ(SocialPostService::postImageAnswer(Json{{"success", true}, {"execution_id", "e1"}}), "e1");
    // success has to be the boolean true. The string "true" is refused even with an id beside it,
    // and without a message the general text is used.
    const struct {
        std::optional<Json> answer;
        const char *failure;
    } failures[] = {{std::nullopt, "Failed to start post image generation"},
                    {Json{{"success", false}, {"message", "Set IMAGE_API_URL first"}}, "Set IMAGE_API_URL first"},
                    {Json{{"success", "true"}, {"execution_id", "e1"}}, "Failed to start post image generation"},
                    {Json{{"success", true}}, "The post image answer has no execution id"}};
    for (const auto &f : failures) {
        try {
            SocialPostService::postImageAnswer(f.answer);
            // Reached when the call returns instead of throwing; the loop then goes on to the next
            // case.
            ADD_FAILURE() << f.failure;
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), f.failure);
        }
    }
}

TEST_F(PostCreatorMedia, AnAiImageArrivesThroughItsProcessDocumentAndIsStoredInTheOpenList) {
    attach("L");
    creator.postAt(0)->setText("A lake at dawn");
    server.on("POST", "/n8n/execute/post-image").reply(200, R"({"success":true,"execution_id":"e1","message":"ok"})");
    bool done = false;
    // The captures live in the lambda object, not in the coroutine frame, so the lambda is a named
    // local that has to outlast the coroutine it starts.
    auto generating = [&]() -> QCoro::Task<> {
        co_await creator._generateAiImage(0);
        done = true;
    };
    platform::fireAndForget(generating(), "[test] AI image");
    ASSERT_TRUE(server.waitForRequest("POST", "/n8n/execute/post-image"));
    const Json sent = server.requestsTo("POST", "/n8n/execute/post-image").front().json();
    EXPECT_EQ(sent["post_list_id"], "L");
    EXPECT_EQ(sent["post_number"], 1);
    EXPECT_EQ(sent["post_image_data"]["post_text"], "A lake at dawn");
    ASSERT_TRUE(test::waitUntil([&] { return creator.postAt(0)->isGeneratingImage(); }));

    admin.set("generation_processes/e1", CloudMap{{"execution_id", "e1"}, {"status", "processing"}});
    // Lets the document change reach the creator before checking that nothing ended; without it
    // the check could pass merely by being early.
    settle();
    EXPECT_FALSE(done);
    admin.set("generation_processes/e1", CloudMap{{"execution_id", "e1"}, {"status", "completed"}, {"image_url", "https://x/ai.png"}});
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_EQ(creator.postAt(0)->images().size(), 1u);
    // The draft takes the address from the process document as it stands.
    EXPECT_EQ(creator.postAt(0)->images()[0].imageUrl, "https://x/ai.png");
    EXPECT_FALSE(creator.postAt(0)->isGeneratingImage());
    const auto stored = runTask(creator.postListService().loadPostImages("L", 1));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].sourceType, "ai_generated");
    EXPECT_EQ(stored[0].id, creator.postAt(0)->images()[0].id);
    EXPECT_EQ(toasts, QStringList{"info: Image generated!"});
}

TEST_F(PostCreatorMedia, AnAiImageThatNeverComesOrCannotStartFailsWithTheToast) {
    server.on("POST", "/n8n/execute/post-image").reply(200, R"({"success":true,"execution_id":"e2"})");
    bool done = false;
    auto generating = [&]() -> QCoro::Task<> {
        co_await creator._generateAiImage(0);
        done = true;
    };
    // Set up before the start, since the log line is what shows that the workflow has answered.
    test::MessageCapture log;
    platform::fireAndForget(generating(), "[test] AI image");
    // The two minutes start once the workflow has answered.
    ASSERT_TRUE(test::waitUntil([&] { return log.texts().join('\n').contains("Image generation started, execution: e2"); }));
    // At 119 of the 120 seconds the wait must still be on; the next second ends it.
    advance(std::chrono::seconds(119));
    EXPECT_FALSE(done);
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(toasts, QStringList{"error: Image generation failed"});
    EXPECT_TRUE(creator.postAt(0)->images().empty());
    EXPECT_FALSE(creator.postAt(0)->isGeneratingImage());

    // No image endpoint on this computer: the server refuses and the same toast shows.
    toasts.clear();
    server.on("POST", "/n8n/execute/post-image").reply(501, R"({"detail":"Set an image endpoint"})");
    // The refused start ends the call at once, with no need to move the clock.
    runTask(creator._generateAiImage(0));
    EXPECT_EQ(toasts, QStringList{"error: Image generation failed"});
    EXPECT_FALSE(creator.postAt(0)->isGeneratingImage());
}

} // namespace
} // namespace qh
