/*
 * Follows a journal entry from the composer to the home controller, with and without a picture,
 * and checks the timers that rescue entries whose analysis never comes or fails. Text alone is
 * handed on at once, while a picture first gets a temporary placeholder until its upload is
 * settled. The storage and journal endpoints are scripted to refuse, and the timer tests move a
 * manual clock. The entry text is the key that links a stored picture URL, a timer and an entry.
 * The last test stands apart and runs ffmpeg to check how attachments handle late video
 * thumbnails.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "features/home/home_controller.h"
#include "features/journal/journal_attachments.h"
#include "features/journal/journal_submit_path.h"
#include "platform/registry/registry.h"
#include "signed_in_cloud.h"
#include "widgets/dialogs/image_popup.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

class SubmitPath : public SignedInCloudTest {
protected:
    std::shared_ptr<HomeController> home;
    // Stands for the visible journal screen. Setting the path's screen to nullptr plays the part
    // of a closed one, after which the path shows no toasts and leaves timed-out placeholders
    // alone.
    QObject screen;
    JournalSubmitPath path;
    QStringList toasts;

    SubmitPath() {
        signIn("u1");
        // Refusing the reservation means a picture never gets a URL, so tests of the upload take
        // the drop route. The 500 from the journal endpoint turns a sent entry into an error
        // entry. Both replies are set before the controller exists.
        server.on("POST", "/api/v2/storage/reserve").reply(200, R"({"allowed":false,"reason":"quota"})");
        server.on("POST", "/journal").reply(500, R"({"detail":"no model"})");
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        // The controller's first load replaces its list: let it finish before the test adds entries.
        waitUntil([&] { return !home->isLoading(); });
        settle();
        path.setScreen(&screen);
        QObject::connect(&path, &JournalSubmitPath::errorToast, [this](const QString &m) { toasts << m; });
    }

    // The timers look an entry up by its text, so that must equal the string given to the monitor
    // call. The id decides whether it counts as this path's own placeholder ("temp_") or not.
    std::shared_ptr<Analysis> pending(const char *id, const char *text) {
        auto e = std::make_shared<Analysis>();
        e->id = id;
        e->date = EntryDate::utc(platform::now());
        e->title = QString::fromLatin1(Analysis::PendingTitle);
        e->entry = text;
        return e;
    }
    bool anyTemporary() const {
        for (const auto &e : home->entries())
            if (e->id.value_or("").startsWith("temp_")) return true;
        return false;
    }
};

} // namespace

TEST_F(SubmitPath, TextAloneGoesStraightToTheHomeController) {
    path.send("A long day");
    // No upload to wait for: the home controller's own placeholder is there at once.
    ASSERT_EQ(home->entries().size(), 1);
    EXPECT_FALSE(anyTemporary());
    EXPECT_TRUE(home->isProcessing(*home->entries()[0]->id));
    ASSERT_TRUE(waitUntil([&] { return !server.requestsTo("POST", "/journal").isEmpty(); }));
    // The list is checked for emptiness first because this runs repeatedly while the controller
    // may be swapping its contents. Ending with one entry shows that the error replaced the
    // placeholder and was not added beside it.
    ASSERT_TRUE(waitUntil([&] { return !home->entries().isEmpty() && home->entries()[0]->isError; }));
    EXPECT_EQ(home->entries().size(), 1);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SubmitPath, APictureWithoutRoomIsDroppedWithOneToast) {
    const QString picture = TempHome::current()->path() + "/p.png";
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(picture);
    // The doubled backslash is one character at run time, so the text sent holds "picture\," and
    // has to lose that backslash.
    path.send("With a picture\\, and a comma", picture);
    // The picture is on its way: this screen's own placeholder shows meanwhile.
    ASSERT_EQ(home->entries().size(), 1);
    const Analysis &shown = *home->entries()[0];
    EXPECT_TRUE(shown.id->startsWith("temp_"));
    EXPECT_EQ(shown.title, Analysis::PendingTitle);
    EXPECT_EQ(shown.entry, "With a picture, and a comma") << "backslashes removed";
    EXPECT_EQ(shown.source, "MOBILE");
    ASSERT_TRUE(shown.chakras && shown.chakras->size() == 1);
    EXPECT_EQ(shown.chakras->at(0).name, "Loading");

    ASSERT_TRUE(waitUntil([&] { return !server.requestsTo("POST", "/journal").isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{JournalSubmitPath::ImageDropped});
    const Json body = Json::parse(server.requestsTo("POST", "/journal")[0].body.toStdString());
    // A missing key and an explicit null both mean no picture. The order matters: the lookup runs
    // only once the key is known to exist.
    EXPECT_TRUE(!body.contains("image_url") || body["image_url"].is_null());

    // Without the screen, nothing is said.
    toasts.clear();
    path.setScreen(nullptr);
    path.send("Again with a picture", picture);
    // The server keeps the first request of this test, so the second send brings the count to two.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", "/journal").size() == 2; }));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SubmitPath, APlaceholderNobodyAnalysesBecomesARetryableErrorAfter30Seconds) {
    home->insertEntry(pending("temp_1", "slow upload"));
    // The URL is filed under the text before the timeout fires, which lets the error entry carry
    // the picture.
    path._storeImageUrlForEntry("slow upload", "https://store.example/p.jpg");
    path._monitorProcessingTimeout("slow upload");
    advance(29s);
    EXPECT_EQ(home->entries()[0]->title, Analysis::PendingTitle);
    // 29 s plus 1 s is exactly the limit. The entry keeps its id while title, analysis and error
    // flag change, so it fails in place.
    advance(1s);
    const std::shared_ptr<Analysis> failed = home->entries()[0];
    EXPECT_EQ(failed->id, "temp_1");
    EXPECT_EQ(failed->title, "Unable to analyze entry");
    EXPECT_EQ(failed->analysis, "Analysis timed out. Tap retry to try again.");
    EXPECT_TRUE(failed->isError);
    EXPECT_EQ(failed->picture, "https://store.example/p.jpg");
    EXPECT_EQ(failed->source, "MOBILE");
    EXPECT_TRUE(home->wrongIndex().contains("temp_1"));

    // With the screen gone the placeholder is left as it is.
    path.setScreen(nullptr);
    home->insertEntry(pending("temp_2", "closed screen"));
    path._monitorProcessingTimeout("closed screen");
    advance(31s);
    // The new placeholder was inserted at the front, so index 0 is temp_2 and not the entry that
    // failed above.
    EXPECT_EQ(home->entries()[0]->title, Analysis::PendingTitle);
}

TEST_F(SubmitPath, TheErrorWatcherGivesAnErrorEntryItsPictureForAMinute) {
    path._storeImageUrlForEntry("lost picture", "https://store.example/q.jpg");
    path._monitorForErrorEntries("lost picture");
    // Five seconds pass with nothing to find, which shows the watcher keeps looking. The error
    // entry then arrives and has its picture one second later.
    advance(5s);
    auto failed = pending("e1", "lost picture");
    failed->isError = true;
    failed->title = "Unable to analyze entry";
    home->insertEntry(failed);
    advance(1s);
    // The entry is swapped for a changed copy, so the pointer kept in failed still refers to the
    // one without the picture.
    ASSERT_NE(home->entries()[0], failed) << "a copy takes its place";
    EXPECT_EQ(home->entries()[0]->picture, "https://store.example/q.jpg");
    EXPECT_EQ(home->entries()[0]->title, "Unable to analyze entry");
    EXPECT_TRUE(home->entries()[0]->isError);

    // A watcher stops after its 61st second.
    path._storeImageUrlForEntry("too late", "https://store.example/r.jpg");
    path._monitorForErrorEntries("too late");
    advance(61s);
    auto late = pending("e2", "too late");
    late->isError = true;
    home->insertEntry(late);
    // Two more seconds would be ample for a running watcher, so the missing picture shows that it
    // has stopped.
    advance(2s);
    EXPECT_FALSE(home->entries()[0]->picture);
}

TEST(JournalAttachmentsState, PictureAndVideoStayTogetherAndLateThumbnailsAreDropped) {
    const QString dir = TempHome::current()->path();
    const QString first = dir + "/first.MOV";
    const QString second = dir + "/second.mp4";
    JournalAttachments attachments;
    // Makes two one-second clips of 320x240 in a single colour each, so a thumbnail's colour tells
    // which video it came from. The container is forced to mp4 because the name .MOV would
    // otherwise choose another.
    for (const auto &[p, colour] : {std::pair{first, "red"}, std::pair{second, "blue"}})
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                               QString("color=c=%1:s=320x240:d=1").arg(colour), "-c:v", "libx264", "-pix_fmt",
                                               "yuv420p", "-f", "mp4", p}),
                  0);
    const auto thumbnailIsBlue = [&] {
        // Samples the middle of the 320x240 frame. The limits are loose because video and JPEG
        // compression both shift a pure blue slightly.
        const QColor c = QImage::fromData(attachments.thumbnail(), "JPEG").pixelColor(160, 120);
        return c.blue() > 200 && c.red() < 60;
    };
    attachments.apply(MediaResult{first, ImagePopup::_looksLikeVideo(first)});
    EXPECT_EQ(attachments.videoPath(), first) << "upper-case .MOV is a video";
    attachments.apply(MediaResult{dir + "/p.png", false});
    // A second video before the first thumbnail arrives: only the second one's is kept.
    attachments.apply(MediaResult{second, true});
    EXPECT_EQ(attachments.imagePath(), dir + "/p.png") << "a video leaves the picture";
    // Thumbnails are made asynchronously, so nothing can be there straight after apply.
    EXPECT_TRUE(attachments.thumbnail().isEmpty());
    // The first video's thumbnail finishes last: it is thrown away.
    ASSERT_TRUE(waitUntil([&] { return !attachments.thumbnail().isEmpty(); }, 30s));
    // Running the first video's job after the second has finished stands in for a slow one. Its
    // result is dropped because the first video is no longer the attached one.
    runTask(attachments._generateVideoThumb(first), 60s);
    EXPECT_TRUE(thumbnailIsBlue()) << "only the second video's thumbnail is shown";
    EXPECT_TRUE(attachments.thumbnailUrl().startsWith("data:image/jpeg;base64,"));

    attachments.removeVideo();
    EXPECT_TRUE(attachments.videoPath().isEmpty());
    EXPECT_TRUE(attachments.thumbnail().isEmpty());
    // With no video attached, even the thumbnail of the video just removed must not come back. The
    // picture is untouched by all this.
    runTask(attachments._generateVideoThumb(second), 60s);
    EXPECT_TRUE(attachments.thumbnail().isEmpty()) << "removed while it was being made";
    EXPECT_EQ(attachments.imagePath(), dir + "/p.png");
}
